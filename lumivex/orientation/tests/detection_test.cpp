// The detection entry on pages of drawn characters, upright and turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "families/orientation.h"

namespace {

// The published outline of the sans-serif "2", 0-99 both ways.
const int kTwo[21][2] = {{38, 0},  {66, 1},  {93, 15}, {90, 42}, {66, 60}, {38, 77}, {37, 87},
                         {65, 87}, {93, 87}, {89, 99}, {61, 99}, {33, 99}, {5, 99},  {9, 80},
                         {36, 62}, {64, 46}, {76, 21}, {50, 10}, {23, 19}, {2, 25},  {38, 0}};

// Fills the outline scaled to w x h at (left, top), even-odd by rows.
void drawTwo(std::vector<uint8_t> &page, int pageWidth, int left, int top, int w, int h, bool turned)
{
    for (int y = 0; y < h; ++y) {
        const double v = (y + 0.5) * 99.0 / h;
        std::vector<double> xs;
        for (int i = 0; i < 20; ++i) {
            const double y0 = kTwo[i][1], y1 = kTwo[i + 1][1];
            if ((y0 <= v) != (y1 <= v))
                xs.push_back(kTwo[i][0] + (v - y0) * (kTwo[i + 1][0] - kTwo[i][0]) / (y1 - y0));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2)
            for (int x = 0; x < w; ++x) {
                const double u = (x + 0.5) * 99.0 / w;
                if (u >= xs[k] && u <= xs[k + 1]) {
                    const int px = turned ? w - 1 - x : x, py = turned ? h - 1 - y : y;
                    page[size_t(top + py) * pageWidth + left + px] = 15;
                }
            }
    }
}

// A 1200 x 1200 gray page at 300 dpi: twelve lines of twelve digits.
std::vector<uint8_t> digitPage(bool turned)
{
    std::vector<uint8_t> page(1200 * 1200, 240);
    for (int line = 0; line < 12; ++line)
        for (int k = 0; k < 12; ++k)
            drawTwo(page, 1200, 60 + 90 * k, 60 + 90 * line, 40, 60, turned);
    return page;
}

long detect(const std::vector<uint8_t> &page, uint8_t bpp, long angleType, long aoMode, int64_t *angle,
            long *resultWidth = nullptr)
{
    return AODetectOrientation(page.data(), angle, bpp, 1200, 1200, 1200, 300, resultWidth, nullptr, angleType,
                               aoMode, 0, 0, 0, 0);
}

class Detection : public ::testing::Test {
protected:
    void TearDown() override { AOGetTemplateTable(1); }
};

TEST_F(Detection, DrawnDigitsGiveTheirTurn)
{
    const struct {
        bool turned;
        long angleType;
        long aoMode;
        int64_t angle;
    } cases[] = {
        {false, 0, 0, 0}, {true, 0, 0, 23040}, {true, 1, 0, 23040}, {false, 1, 0, -1}, // type 1 reads 0 as none
        {true, 0, 7, 23040}, {true, 0, 1, 23040},
    };
    const std::vector<uint8_t> upright = digitPage(false), turned = digitPage(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.turned << " type " << c.angleType << " mode " << c.aoMode);
        int64_t angle = 99;
        long resultWidth = 77;
        ASSERT_EQ(detect(c.turned ? turned : upright, 8, c.angleType, c.aoMode, &angle, &resultWidth), 0);
        EXPECT_EQ(angle, c.angle);
        EXPECT_EQ(resultWidth, 77) << "logged, never written";
    }
}

TEST_F(Detection, BlankPagesAndBadDepths)
{
    const std::vector<uint8_t> blank(1200 * 1200 * 3, 240);
    int64_t angle = 99;
    EXPECT_EQ(detect(blank, 8, 0, 0, &angle), 0);
    EXPECT_EQ(angle, -1);
    angle = 99;
    EXPECT_EQ(detect(blank, static_cast<uint8_t>(280 & 0xFF), 0, 0, &angle), 0) << "280 is read as 24";
    EXPECT_EQ(angle, -1);
    angle = 99;
    EXPECT_EQ(detect(blank, 16, 0, 0, &angle), -4003);
    EXPECT_EQ(angle, 99);
    EXPECT_EQ(AODetectOrientation(nullptr, &angle, 8, 1200, 1200, 1200, 300, nullptr, nullptr, 0, 0, 0, 0, 0, 0),
              -4003);
    EXPECT_EQ(AODetectOrientation(blank.data(), &angle, 1, 1200, 1200, 100, 300, nullptr, nullptr, 0, 0, 0, 0, 0, 0),
              -4003)
        << "a bilevel line shorter than the width";
    EXPECT_EQ(angle, 99);
    EXPECT_EQ(AOEngineReady(), 0);
}

} // namespace
