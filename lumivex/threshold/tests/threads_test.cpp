// Pages through DoScanEye on two threads at once give what they give one
// after the other: two pages of the block threshold (mode 0), and for the
// region threshold (mode 10) a page levelled through the region tables
// beside one levelled as flat regions. The program the ThreadSanitizer run
// takes; the engine's single-threaded pages are in pages_test.cpp and
// region_pages_test.cpp.
#include <gtest/gtest.h>

#include <thread>

#include "synthetic_pages.h"

using namespace synthetic;

namespace {

constexpr uint8_t kRegionMode = 10;

} // namespace

TEST(DoScanEyePages, TwoPagesOnTwoThreads)
{
    GrayPage a(1200, 900, 220), b(800, 1100, 60);
    a.text(3, 21, 40, 1);
    a.noise(6, 2);
    b.rect(100, 100, 600, 900, 210, false);
    b.text(3, 21, 20, 3);
    b.noise(6, 4);
    const Result soloA = threshold(a, 300, 20), soloB = threshold(b, 600, 35);
    Result ta, tb;
    for (int round = 0; round < 3; ++round) {
        std::thread first([&] { ta = threshold(a, 300, 20); });
        std::thread second([&] { tb = threshold(b, 600, 35); });
        first.join();
        second.join();
        EXPECT_EQ(ta.bits, soloA.bits);
        EXPECT_EQ(tb.bits, soloB.bits);
    }
}

TEST(RegionThresholdPages, TwoPagesOnTwoThreads)
{
    // A page levelled through the region tables and one levelled as flat
    // regions, each on its own thread at the same time.
    GrayPage a(1200, 900, 220);
    a.text(3, 21, 40, 1);
    a.noise(6, 2);
    const GrayPage b = dashes(600, 400);
    const Result soloA = threshold(a, 300, 20, kRegionMode), soloB = threshold(b, 150, 35, kRegionMode);
    ASSERT_EQ(soloA.result, 0);
    ASSERT_EQ(soloB.result, 0);
    Result ta, tb;
    for (int round = 0; round < 3; ++round) {
        std::thread first([&] { ta = threshold(a, 300, 20, kRegionMode); });
        std::thread second([&] { tb = threshold(b, 150, 35, kRegionMode); });
        first.join();
        second.join();
        EXPECT_EQ(ta.bits, soloA.bits);
        EXPECT_EQ(tb.bits, soloB.bits);
    }
}
