// Two merges of two jobs at once, and a merge beside a carrier-sheet crop:
// the crop engine's runner flag makes them run one after the other, so
// each gives what it gives alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "merged_sides.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::MergeOutcome;
using lv::cs::test::mergeSides;
using lv::cs::test::sideOf;

MergeOutcome crop(CarrierPage &page)
{
    NIDATA ni = lv::cs::test::mergeRecord(page, 1, 1);
    ni.OutImage.AutoCrop = 0x01; // the carrier-sheet road
    ni.OutImage.Merge2Side = 0;
    void *des = nullptr;
    long status = 1;
    const long result = DeskewCrop(page.pixels.data(), &des, &ni, nullptr, &status);
    return lv::cs::test::outputOf(result, status, des, ni);
}

TEST(MergeThreads, TwoJobsAtOnceGiveWhatEachGivesAlone)
{
    ASSERT_EQ(InitializeLibEx2(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    CarrierPage f1 = sideOf(2.2, 3.0, 3.0), r1 = sideOf(2.0, 2.6, -2.0);
    CarrierPage f2 = sideOf(1.8, 2.4, -4.0), r2 = sideOf(2.1, 2.9, 1.5);
    const MergeOutcome a = mergeSides(f1, r1, 1), b = mergeSides(f2, r2, 1), c = crop(f2);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(c.result, 0);
    MergeOutcome ta, tb, tc;
    std::thread one([&] { ta = mergeSides(f1, r1, 1); });
    std::thread two([&] { tb = mergeSides(f2, r2, 1); });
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
