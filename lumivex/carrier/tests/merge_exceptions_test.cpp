// Merge2Side answers an exception out of the merge as every export answers
// one, and a merge that threw is reset like any failed one: the merge that
// follows gives what a merge of a fresh run gives. The exception comes from
// the orientation entry, which the merge asks for the turn of the sides.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "carrier_page.h"
#include "frame/orientation_entry.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;

enum class Thrown {
    OutOfRange,
    LengthError,
    BadAlloc
};
Thrown g_thrown = Thrown::OutOfRange;

long throwingDetect(const uint8_t *, int64_t *, uint8_t, long, long, long, long, long *, long *, long, long, long, long,
                    long, long)
{
    switch (g_thrown) {
    case Thrown::OutOfRange: throw std::out_of_range("orientation");
    case Thrown::LengthError: throw std::length_error("orientation");
    case Thrown::BadAlloc: throw std::bad_alloc();
    }
    return 0;
}

long ready() { return 0; }

CarrierPage sideOf(double angle)
{
    CarrierPageDesign d;
    d.sheet = false;
    d.backing = 30;
    d.docX = 0.5;
    d.docY = 0.8;
    d.docW = 2.2;
    d.docH = 3.0;
    d.docAngle = angle;
    return lv::cs::test::drawCarrierPage(d);
}

// Both sides of a duplex sheet, deskewed and merged; Rotate 2 asks the
// orientation entry for each turn.
NIDATA recordOf(const CarrierPage &p, uint8_t rotate)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 2;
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
    ni.OutImage.Rotate = rotate;
    ni.OutImage.AutoCrop = 0x51;
    ni.OutImage.Merge2Side = 0x01;
    return ni;
}

struct Outcome {
    long result = 1, status = 1;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
};

Outcome merge(CarrierPage &front, CarrierPage &rear, uint8_t rotate)
{
    NIDATA ni = recordOf(front, rotate);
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

TEST(MergeExceptions, AnExceptionIsAnsweredAndTheMergeReset)
{
    const lv::OrientationEntry saved = lv::orientationEntry();
    CarrierPage front = sideOf(3.0), rear = sideOf(-2.0);
    const Outcome fresh = merge(front, rear, 1);
    ASSERT_EQ(fresh.result, LV_OK);
    ASSERT_FALSE(fresh.pixels.empty());
    const struct {
        const char *name;
        Thrown thrown;
        long result, status;
    } cases[] = {
        {"std::out_of_range", Thrown::OutOfRange, ERR_EXCEPTION, SS_EXCEPTION},
        {"std::length_error", Thrown::LengthError, ERR_LOWMEMORY, SS_LOWMEMORY},
        {"std::bad_alloc", Thrown::BadAlloc, ERR_LOWMEMORY, SS_LOWMEMORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_thrown = c.thrown;
        lv::installOrientationEntry(&throwingDetect, &ready);
        Outcome thrown;
        EXPECT_NO_THROW(thrown = merge(front, rear, 2));
        lv::installOrientationEntry(saved.detect, saved.ready);
        EXPECT_EQ(thrown.result, c.result);
        EXPECT_EQ(thrown.status, c.status);
        EXPECT_TRUE(thrown.pixels.empty());
        // The merge was reset: the same sheet again starts a new run.
        const Outcome again = merge(front, rear, 1);
        EXPECT_EQ(again.result, fresh.result);
        EXPECT_EQ(again.w, fresh.w);
        EXPECT_EQ(again.h, fresh.h);
        EXPECT_TRUE(again.pixels == fresh.pixels);
    }
}

} // namespace
