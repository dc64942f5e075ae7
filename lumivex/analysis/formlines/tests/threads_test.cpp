// Two pages on two threads at once: each thread's work is filed in its own
// pool records, and the pages come out as they do one at a time.
#include <gtest/gtest.h>

#include <thread>

#include "analysis/formlines/flr_main.h"
#include "lumivex/lumivex.h"
#include "synthetic_form.h"

namespace {

std::vector<uint8_t> removeLines(const flrtest::Form &form)
{
    uint8_t *out = nullptr;
    uint16_t stride = 0;
    const int32_t result =
        FLRmain(form.bits.data(), form.width, form.height, form.bytesPerRow, 300, &out, &stride, 3, -1);
    std::vector<uint8_t> page;
    if (result == 0 && out)
        page.assign(out, out + size_t(form.height) * stride);
    FreeMemory(out);
    return page;
}

TEST(FormLineThreads, TwoPagesOnTwoThreadsMatchTheirSerialResults)
{
    flrtest::FormDesign first;
    first.width = 1240;
    first.height = 1754;
    flrtest::FormDesign second = first;
    second.skewDegrees = 1.5;
    second.thickness = 2;
    second.seed = 99;
    const flrtest::Form a = flrtest::paintForm(first);
    const flrtest::Form b = flrtest::paintForm(second);
    const std::vector<uint8_t> serialA = removeLines(a);
    const std::vector<uint8_t> serialB = removeLines(b);
    ASSERT_FALSE(serialA.empty());
    ASSERT_FALSE(serialB.empty());
    std::vector<uint8_t> parallelA, parallelB;
    std::thread one([&] { parallelA = removeLines(a); });
    std::thread two([&] { parallelB = removeLines(b); });
    one.join();
    two.join();
    EXPECT_EQ(parallelA, serialA);
    EXPECT_EQ(parallelB, serialB);
}

} // namespace
