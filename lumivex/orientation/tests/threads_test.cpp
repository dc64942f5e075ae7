// Detections on two threads at once share only the template table.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "drawn_pages.h"
#include "families/orientation.h"

namespace {

// Runs the detection on an upright digit page and a turned one at the same time, each thread with
// its own page, angle and result slot, and compares both answers once the threads have ended.
TEST(OrientationThreads, TwoPagesOnTwoThreads)
{
    const std::vector<uint8_t> upright = orienttest::digitPage(false), turned = orienttest::digitPage(true);
    int64_t angles[2] = {99, 99};
    long results[2] = {1, 1};
    const std::vector<uint8_t> *pages[2] = {&upright, &turned};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            results[i] = AODetectOrientation(pages[i]->data(), &angles[i], 8, 1200, 1200, 1200, 300, nullptr, nullptr,
                                             0, 0, 0, 0, 0, 0);
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(angles[0], 0);
    // A half turn: 180 degrees at 128 units a degree is 23040.
    EXPECT_EQ(angles[1], 23040);
    AOGetTemplateTable(1);
}

} // namespace
