// Two sides of form paper run from two threads at once: each call holds
// the family's runner flag, so each side gets exactly its own pages.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "carrier/form_paper/front.h"
#include "families/carrier.h"
#include "fanfold.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

// Feeds two drawn fanfold runs through ContFormPaper on two threads, one per side, and compares
// the page heights each side gets back with those its own drawing records. feedSide cuts a run
// into strips of random height and keeps calling until the status leaves SS_CONTINUE, gathering
// heights, failures and the last status in this struct. A second test holds a runner object while
// another thread calls cfpStop.
struct SideRun {
    std::vector<long> heights;
    long lastStatus = 0, failures = 0;
};

// One side's run through the export, strip by strip, then the flush.
SideRun feedSide(const lv::cfp::test::Fanfold &run, uint8_t scanType, unsigned seed)
{
    SideRun out;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> rows(30, 300);
    NIDATA base{};
    base.InImage.ScanType = scanType;
    base.InImage.ScanMode = 2;
    base.InImage.BitsPerPixel = 8;
    base.InImage.Pixel = uint32_t(run.width);
    base.InImage.BytesPerLine = uint32_t(run.stride);
    base.InImage.XRes = base.InImage.YRes = 150;
    base.InImage.BackgroundColor = 40;
    void *page = nullptr;
    int32_t y = 0;
    long status = SS_CONTINUE;
    // Strips are 30 to 300 rows, the last one cut to what remains. Later calls pass a null source,
    // zero rows and a final flag that stays 1, so they only flush. The cap of 500 ends the loop
    // even if the status never changes.
    for (int call = 0; call < 500 && status == SS_CONTINUE; ++call) {
        NIDATA ni = base;
        const int32_t h = std::max(0, std::min(rows(gen), run.height - y));
        void *src = h > 0 ? const_cast<uint8_t *>(run.row(y)) : nullptr;
        ni.InImage.Line = uint32_t(h);
        y += h;
        long got = 0;
        if (ContFormPaper(src, &page, &ni, &got, &status, y >= run.height ? 1 : 0, 6.0f, 0, 0, 0) != 0)
            ++out.failures;
        if (got != 0)
            out.heights.push_back(long(ni.OutImage.ImageHeight));
    }
    FreeMemory(page);
    out.lastStatus = status;
    return out;
}

TEST(FormPaperThreads, TwoSidesAtOnceGetTheirOwnPages)
{
    lv::cfp::test::FanfoldDrawing front, rear;
    front.pages = 3;
    rear.pages = 2;
    rear.pageInches = 6.0;
    const auto frontRun = lv::cfp::test::drawFanfold(front), rearRun = lv::cfp::test::drawFanfold(rear);
    long status = 0;
    ContFormPaper(nullptr, nullptr, nullptr, nullptr, &status, 0, 6.0f, 0, 0, 0); // both sides reset
    SideRun a, b;
    // Each thread writes only its own SideRun, and the results are read after both joins, so the
    // test needs no lock.
    std::thread t1([&] { a = feedSide(frontRun, 1, 1); });
    std::thread t2([&] { b = feedSide(rearRun, 3, 2); });
    t1.join();
    t2.join();
    EXPECT_EQ(a.failures, 0);
    EXPECT_EQ(b.failures, 0);
    EXPECT_EQ(a.lastStatus, SS_OK);
    EXPECT_EQ(b.lastStatus, SS_OK);
    ASSERT_EQ(a.heights.size(), frontRun.pageRows.size());
    ASSERT_EQ(b.heights.size(), rearRun.pageRows.size());
    for (size_t i = 0; i < a.heights.size(); ++i)
        EXPECT_NEAR(double(a.heights[i]), frontRun.pageRows[i], 0.01 * frontRun.pageRows[i]);
    for (size_t i = 0; i < b.heights.size(); ++i)
        EXPECT_NEAR(double(b.heights[i]), rearRun.pageRows[i], 0.01 * rearRun.pageRows[i]);
    EXPECT_FALSE(lv::cfp::formPaperBusy());
}

TEST(FormPaperThreads, StopFromAnotherThreadLeavesTheRunItsOwner)
{
    // The object stays in scope past the check, so the flag must still be set after the stop.
    lv::cfp::FormPaperRun run;
    std::thread other([] { cfpStop(); });
    other.join();
    EXPECT_TRUE(lv::cfp::formPaperBusy());
}

} // namespace
