// Two merges of two jobs at once, and a merge beside a carrier-sheet crop:
// the crop engine's runner flag makes them run one after the other, so
// each gives what it gives alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "carrier_page.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;

CarrierPage sideOf(double w, double h, double angle)
{
    CarrierPageDesign d;
    d.sheet = false;
    d.backing = 30;
    d.docX = 0.5;
    d.docY = 0.8;
    d.docW = w;
    d.docH = h;
    d.docAngle = angle;
    return lv::cs::test::drawCarrierPage(d);
}

NIDATA recordOf(const CarrierPage &p, int scanType)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = uint8_t(scanType);
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.bytesPerLine);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    ni.InImage.CurPages = 1;
    ni.InImage.BackgroundColor = 128;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Rotate = 1;
    ni.OutImage.AutoCrop = 0x51;
    ni.OutImage.Merge2Side = 0x01;
    return ni;
}

struct Outcome {
    long result = 1, status = 1;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Outcome &o) const
    {
        return result == o.result && status == o.status && w == o.w && h == o.h && pixels == o.pixels;
    }
};

Outcome merge(CarrierPage &front, CarrierPage &rear)
{
    NIDATA ni = recordOf(front, 2);
    void *des = nullptr;
    Outcome o;
    o.result = Merge2Side(front.pixels.data(), &des, &ni, rear.pixels.data(), &o.status);
    o.w = ni.OutImage.ImageWidth;
    o.h = ni.OutImage.ImageHeight;
    if (des != nullptr)
        o.pixels.assign(static_cast<uint8_t *>(des), static_cast<uint8_t *>(des) + size_t(o.w) * o.h);
    FreeMemory(des);
    return o;
}

Outcome crop(CarrierPage &page)
{
    NIDATA ni = recordOf(page, 1);
    ni.OutImage.AutoCrop = 0x01; // the carrier-sheet road
    ni.OutImage.Merge2Side = 0;
    void *des = nullptr;
    Outcome o;
    o.result = DeskewCrop(page.pixels.data(), &des, &ni, nullptr, &o.status);
    o.w = ni.OutImage.ImageWidth;
    o.h = ni.OutImage.ImageHeight;
    if (des != nullptr)
        o.pixels.assign(static_cast<uint8_t *>(des), static_cast<uint8_t *>(des) + size_t(o.w) * o.h);
    FreeMemory(des);
    return o;
}

TEST(MergeThreads, TwoJobsAtOnceGiveWhatEachGivesAlone)
{
    ASSERT_EQ(InitializeLibEx2(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    CarrierPage f1 = sideOf(2.2, 3.0, 3.0), r1 = sideOf(2.0, 2.6, -2.0);
    CarrierPage f2 = sideOf(1.8, 2.4, -4.0), r2 = sideOf(2.1, 2.9, 1.5);
    const Outcome a = merge(f1, r1), b = merge(f2, r2), c = crop(f2);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(c.result, 0);
    Outcome ta, tb, tc;
    std::thread one([&] { ta = merge(f1, r1); });
    std::thread two([&] { tb = merge(f2, r2); });
    std::thread three([&] { tc = crop(f2); });
    one.join();
    two.join();
    three.join();
    EXPECT_TRUE(ta == a);
    EXPECT_TRUE(tb == b);
    EXPECT_TRUE(tc == c);
    TerminateLib();
}

} // namespace
