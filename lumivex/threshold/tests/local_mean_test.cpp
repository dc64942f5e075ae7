// The local-mean pass in strips: the means of a strip against window
// sums worked out directly, the decision alike whatever the strip height,
// and the two stages' lines in the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame/tests/test_support.h"
#include "threshold/edge_maps.h"
#include "threshold/local_mean.h"

using namespace lv::threshold;

namespace {

// Output row k is compared with the window centred about source row k + a, so its values belong a
// rows further down in src than their own index.
TEST(LocalMeanStrips, MeansAreTheWindowAverages)
{
    struct Case {
        // The 8-wide case with a 4 leaves no column to compare (4 up to 3), so it only runs the
        // call at that size.
        int64_t width;
        int a, loopLine;
    } cases[] = {{9, 1, 1}, {12, 2, 5}, {31, 4, 7}, {8, 4, 3}, {40, 3, 20}};
    std::mt19937 rng(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, a " << c.a << ", " << c.loopLine << " rows");
        // The last output row, loopLine - 1, reads down to source row loopLine - 1 + 2a, which is
        // the last of these rows.
        const int64_t rows = 2 * c.a + c.loopLine;
        std::vector<uint8_t> src(size_t(rows * c.width));
        for (uint8_t &v : src)
            v = uint8_t(rng() % 256);
        // A mean of bytes cannot be negative, so a compared cell that was left unwritten still
        // holds -1 and fails.
        std::vector<int32_t> out(size_t((rows + 1) * c.width), -1);
        AroundPixelValue(src.data(), out.data(), c.width, c.a, c.loopLine);
        for (int64_t k = 0; k < c.loopLine; ++k)
            for (int64_t col = c.a; col <= c.width - 1 - c.a; ++col) {
                int64_t sum = 0;
                // The window is 2a by 2a and lopsided: a - 1 columns left of col and a to its
                // right. With a 2 and col 5 it takes columns 4 to 7, 16 pixels in all.
                for (int64_t y = k + 1; y <= k + 2 * c.a; ++y)
                    for (int64_t x = col - c.a + 1; x <= col + c.a; ++x)
                        sum += src[size_t(y * c.width + x)];
                ASSERT_EQ(out[size_t(k * c.width + col)], sum / (4 * c.a * c.a)) << "row " << k << ", column " << col;
            }
    }
}

// A random page of w x h with margin m, its region levels and edge classes.
struct StripPage {
    // P and L are the sides with the margin on both ends: 37 by 29 with margin 3 gives 43 by 35.
    // They must stay declared ahead of the vectors, because members are initialised in declaration
    // order and the vectors are sized from P * L.
    int64_t w, h, m, P, L;
    std::vector<uint8_t> buffer, region, edge;
    StripPage(int64_t width, int64_t height, int64_t margin, unsigned seed)
        : w(width), h(height), m(margin), P(width + 2 * margin), L(height + 2 * margin), buffer(size_t(P * L)),
          region(size_t(P * L)), edge(size_t(P * L))
    {
        std::mt19937 rng(seed);
        // About a quarter of the pixels are dark (0 to 89), the rest light (150 to 249).
        for (uint8_t &v : buffer)
            v = uint8_t(rng() % 4 == 0 ? rng() % 90 : 150 + rng() % 100);
        const uint8_t levels[] = {255, 127, 100, 254, 128, 180};
        const uint8_t classes[] = {kNoEdge, kEdge3x3, kEdge5x5};
        for (uint8_t &v : region)
            v = levels[rng() % 6];
        for (uint8_t &v : edge)
            v = classes[rng() % 3];
    }
    std::vector<uint8_t> decide(ImageArea area, int64_t strip) const
    {
        // The result has no margin, and each run starts from the same fill, so leftovers of an
        // earlier run cannot hide a difference.
        std::vector<uint8_t> out(size_t(w * h), 7);
        DecisionInput in{buffer.data(), region.data(), edge.data(), w, h, m, 1, P, area, 20};
        in.stripRows = strip;
        DecidePage(in, out.data());
        return out;
    }
};

TEST(LocalMeanStrips, DecisionDoesNotDependOnTheStripHeight)
{
    const StripPage page(37, 29, 3, 11);
    struct Case {
        const char *name;
        ImageArea area;
    } cases[] = {
        {"the whole page", {0, 0, 37, 29}},
        {"paper inside the page", {5, 4, 30, 21}},
        {"an empty span", {20, 2, 20, 27}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> whole = page.decide(c.area, 0);
        // On the whole page of 29 rows a strip of 28 leaves a single row over, and 100 exceeds the
        // page.
        for (const int64_t strip : {1, 2, 5, 8, 28, 100})
            EXPECT_EQ(page.decide(c.area, strip), whole) << "strip of " << strip;
        // Rows above and below the paper keep their gray values.
        for (int64_t y = 0; y < c.area.top; ++y)
            for (int64_t x = 0; x < page.w; ++x)
                ASSERT_EQ(whole[size_t(y * page.w + x)], page.buffer[size_t((y + 3) * page.P + x + 3)]);
    }
}

TEST(LocalMeanStrips, EachStripIsLoggedWithItsRows)
{
    const StripPage page(16, 10, 2, 3);
    struct Case {
        int64_t strip;
        std::vector<int> lengths; // the strips of rows 1 .. 8
    } cases[] = {{3, {3, 3, 2}}, {8, {8}}, {5, {5, 3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.strip);
        lvtest::LogCapture capture(1);
        // The area's bottom is exclusive: 1 to 9 is eight rows, which strips of 3 split into 3, 3
        // and 2.
        page.decide({0, 1, 16, 9}, c.strip);
        const std::string log = capture.log();
        size_t at = 0;
        for (const int n : c.lengths) {
            for (const std::string &line :
                 {"AroundPixelValue in - loopLine:" + std::to_string(n) + "\n", std::string("AroundPixelValue out\n"),
                  "ProcessThresholdFast in - length:" + std::to_string(n) + "\n",
                  std::string("ProcessThresholdFast out\n")}) {
                // Searching on from the last match enforces the order of the lines, and the
                // newline after the number makes the length match in full.
                at = log.find("] " + line, at);
                ASSERT_NE(at, std::string::npos) << line << log;
            }
        }
        // The search starts at the last strip's closing line, so one strip too many fails here.
        EXPECT_EQ(log.find("AroundPixelValue in", at), std::string::npos);
        EXPECT_NE(log.find("0:[lThreshold:"), std::string::npos);
    }
}

} // namespace
