// Two jobs at once and the two sides of a duplex job: the runner flag keeps
// the engine's calls apart, and every output is still the right document
// (run under ThreadSanitizer with the "threads" label).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "engine_waiter.h"
#include "families/cropdeskew.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "synthetic_page.h"

namespace {

using croppage::Page;
using croppage::PageDesign;

Page smallPage(double angle, uint32_t seed)
{
    PageDesign s;
    s.dpi = 200;
    s.docW = 3.0;
    s.docH = 4.0;
    s.angle = angle;
    s.channels = 3;
    s.seed = seed;
    return croppage::makePage(s);
}

NIDATA recordFor(const Page &p, int scanType, uint16_t page)
{
    NIDATA ni{};
    ni.InImage.ScanType = uint8_t(scanType);
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width * 3);
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.InImage.CurPages = page;
    ni.OutImage.OutMode = 4;
    ni.OutImage.AutoCrop = 0x11;
    ni.OutImage.Rotate = 1;
    return ni;
}

bool isDocumentSize(const NIDATA &ni, const Page &p)
{
    return std::abs(int(ni.OutImage.ImageWidth) - p.docWidthPx) <= p.docWidthPx / 100 + 1 &&
           std::abs(int(ni.OutImage.ImageHeight) - p.docHeightPx) <= p.docHeightPx / 100 + 1;
}

TEST(TwoJobs, RunWholePagesAtOnce)
{
    const Page pages[2] = {smallPage(5, 1), smallPage(-8, 2)};
    std::atomic<int> good{0};
    auto job = [&](int k) {
        for (int round = 0; round < 3; ++round) {
            NIDATA ni = recordFor(pages[k], 1, 1);
            void *des = nullptr;
            long status = 0;
            DOCUMENTINFO info{};
            const long r = DeskewCrop(const_cast<uint8_t *>(pages[k].pixels.data()), &des, &ni, &info, &status);
            if (r == 0 && des != nullptr && isDocumentSize(ni, pages[k]) &&
                std::fabs(info.fSkewedAngle + (k == 0 ? 5 : -8)) <= 0.1)
                ++good;
            FreeMemory(des);
        }
    };
    std::thread a(job, 0), b(job, 1);
    a.join();
    b.join();
    EXPECT_EQ(good.load(), 6);
}

// Duplex: front and rear analysed one after the other, then read back in
// the other order; each side keeps its own result (two documents, each
// side cropped on its own: AutoCrop bit 6).
TEST(TwoSides, KeepTheirOwnResults)
{
    const Page front = smallPage(3, 3), rear = smallPage(-4, 4);
    long status = 0, request = 0;
    NIDATA reset{};
    ASSERT_EQ(DeskewCropCont(nullptr, nullptr, &reset, nullptr, &status, &request), 0);
    NIDATA nf = recordFor(front, 2, 1), nr = recordFor(rear, 2, 2);
    nf.OutImage.AutoCrop = nr.OutImage.AutoCrop = 0x51;
    DOCUMENTINFO inf{}, inr{};
    ASSERT_EQ(DeskewCropCont(const_cast<uint8_t *>(front.pixels.data()), nullptr, &nf, &inf, &status, &request), 0);
    ASSERT_EQ(DeskewCropCont(const_cast<uint8_t *>(rear.pixels.data()), nullptr, &nr, &inr, &status, &request), 0);
    EXPECT_NEAR(inf.fSkewedAngle, -3, 0.1);
    EXPECT_NEAR(inr.fSkewedAngle, 4, 0.1);
    void *dr = nullptr, *df = nullptr;
    // Read-backs on two threads: they take turns on the engine.
    std::thread tr([&] {
        long st = 0;
        EXPECT_EQ(GetDeskewCropContImage(const_cast<uint8_t *>(rear.pixels.data()), &dr, &nr, nullptr, &st, 0), 0);
    });
    std::thread tf([&] {
        long st = 0;
        EXPECT_EQ(GetDeskewCropContImage(const_cast<uint8_t *>(front.pixels.data()), &df, &nf, nullptr, &st, 0), 0);
    });
    tr.join();
    tf.join();
    EXPECT_TRUE(isDocumentSize(nf, front));
    EXPECT_TRUE(isDocumentSize(nr, rear));
    FreeMemory(df);
    FreeMemory(dr);
}

// The whole-page mode a single-page crop sets lasts for its own calls: a
// strip-wise image cut between the bottom corners afterwards still asks for
// the next image's lines, and a mode set by hand ends with the next call.
TEST(WholePageMode, LastsOneCall)
{
    const Page page = smallPage(6, 5);
    NIDATA whole = recordFor(page, 1, 1);
    void *des = nullptr;
    long status = 0, request = -1;
    ASSERT_EQ(DeskewCrop(const_cast<uint8_t *>(page.pixels.data()), &des, &whole, nullptr, &status), 0);
    FreeMemory(des);
    EXPECT_EQ(cdcGetPageMode(), 0);
    EXPECT_EQ(cdcGetSwitchBgMode(), 0);
    Page first = page;
    first.height = page.height - 100 - int(std::sin(6 * M_PI / 180) * 3.0 * 200 / 2);
    NIDATA ni = recordFor(first, 1, 1);
    DOCUMENTINFO info{};
    cdcSetSwitchBgMode(1);
    ASSERT_EQ(DeskewCropCont(const_cast<uint8_t *>(page.pixels.data()), nullptr, &ni, &info, &status, &request), 0);
    EXPECT_GT(request, 0);
    EXPECT_EQ(cdcGetSwitchBgMode(), 0);
    NIDATA reset{};
    EXPECT_EQ(DeskewCropCont(nullptr, nullptr, &reset, nullptr, &status, &request), 0);
}

// Library initialisation on another thread while a job holds the engine:
// its reset never hands the engine to a third caller mid-run.
TEST(Lifecycle, InitialisationDuringARunKeepsTheRunnersFlag)
{
    cdcRun();
    std::atomic<bool> entered{false};
    std::thread init([] {
        InitializeLibEx2(nullptr, nullptr, nullptr, nullptr, nullptr);
        TerminateLib();
    });
    init.join();
    std::thread waiter([&] {
        cdcRun();
        entered = true;
        cdcStop();
    });
    // The waiter either blocks (the flag is still the test's) or gets in.
    EXPECT_TRUE(waitUntilOneWaitsForTheEngine(entered));
    EXPECT_FALSE(entered.load());
    cdcStop();
    waiter.join();
    EXPECT_TRUE(entered.load());
}

} // namespace
