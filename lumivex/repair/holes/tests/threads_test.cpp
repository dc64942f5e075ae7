/*
 * threads_test.cpp - two pages on two threads: each removal gives what it
 * gives alone, including the first read of the fill-colour settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "lumivex/lumivex.h"
#include "repair/holes/tests/hole_pages.h"

namespace {

using phrtest::Shape;

// Rows are described without padding, as drawPage packs them: a 40 mm page at 200 dpi is 315
// pixels wide, so a line takes 315 bytes in gray and 945 in colour.
NIDATA recordOf(const phrtest::Page &p)
{
    NIDATA ni{};
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = p.channels == 1 ? 8 : 24;
    ni.InImage.Pixel = static_cast<uint32_t>(p.width);
    ni.InImage.Line = static_cast<uint32_t>(p.height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(p.width * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(p.dpi);
    ni.InImage.BackgroundColor = 255; /* the settings' colour: white when none is set */
    return ni;
}

// Returns a copy of the output, or an empty vector when none was handed back. The copy takes
// page.pixels.size() bytes, so the output must be as large as the input, and it must be made
// before FreeMemory.
std::vector<uint8_t> removeHoles(phrtest::Page &page, long *result)
{
    NIDATA ni = recordOf(page);
    long status = 1;
    void *out = nullptr;
    *result = PunchHoleRemoval(page.data(), &out, &ni, nullptr, &status);
    std::vector<uint8_t> copy;
    if (out != nullptr)
        copy.assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + page.pixels.size());
    FreeMemory(out);
    return copy;
}

TEST(PunchHoleThreads, TwoPagesOnTwoThreadsAsAlone)
{
    // The double punch is two 6 mm circles centred 2.25 mm above and below y = 55, so they
    // overlap.
    phrtest::Page pages[2] = {
        phrtest::drawPage({40,
                           110,
                           200,
                           1,
                           {246, 246, 246},
                           {255, 255, 255},
                           {{Shape::Circle, 10, 25, 6, 6}, {Shape::Circle, 10, 85, 6, 6}}}),
        phrtest::drawPage({40, 110, 200, 3, {236, 228, 200}, {255, 255, 255}, {{Shape::Double, 10, 55, 6, 4.5}}}),
    };
    std::vector<uint8_t> together[2];
    // Starting at 1 makes a result that was never stored fail the check for 0.
    long results[2] = {1, 1};
    // The threads run before the single calls, which would otherwise read the settings first. Each
    // thread has its own page and slots.
    std::thread a([&] { together[0] = removeHoles(pages[0], &results[0]); });
    std::thread b([&] { together[1] = removeHoles(pages[1], &results[1]); });
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i], 0);
        long alone = 1;
        // Reuses the same page buffer, so equality also relies on the first removal leaving its
        // input unchanged.
        EXPECT_EQ(removeHoles(pages[i], &alone), together[i]) << "page " << i;
        EXPECT_NE(together[i], pages[i].pixels) << "page " << i << " was repaired";
    }
}

} // namespace
