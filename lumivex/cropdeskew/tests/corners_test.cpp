// Corners of a cropped card at 300 dpi: profiles, shapes, fill, and
// corners left outside a document mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/detection/corners.h"

namespace {

constexpr int32_t kRes = 300, kPositions = 120, kMargin = 18, kDepthLimit = 90, kOffsetLimit = 6;

// A gray card of 200 with a dark area where dark(x, y) holds.
template <typename Dark>
std::vector<uint8_t> card(int32_t w, int32_t h, Dark dark)
{
    std::vector<uint8_t> px(size_t(w * h), 200);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (dark(x, y))
                px[size_t(y * w + x)] = 20;
    return px;
}

struct Profile {
    std::vector<int32_t> v = std::vector<int32_t>(size_t(kPositions + 3 * kMargin), -1);
    int32_t *at() { return v.data() + kMargin; }
    int32_t operator[](int32_t i) const { return v[size_t(i + kMargin)]; }
};

int32_t detect(const std::vector<uint8_t> &img, int32_t w, int32_t h, int type, Profile *p, int32_t *has)
{
    return cdcDetectCornerOfImage(has, type, p->at(), {img.data(), 1, nullptr, w, h, 1, w, kRes, kRes},
                                  {kPositions, kMargin, kDepthLimit, kOffsetLimit});
}

TEST(Corners, AStraightCutGivesItsDepthProfileAndPassesTheShapeTest)
{
    const int32_t w = 400, h = 300;
    const auto img = card(w, h, [](int32_t x, int32_t y) { return x + y < 60; });
    Profile p;
    int32_t has = 0;
    ASSERT_EQ(detect(img, w, h, 2, &p, &has), 1);
    ASSERT_EQ(has, 1);
    for (int32_t i = 0; i < kPositions + kMargin; ++i)
        ASSERT_EQ(p[i], std::max(0, 60 - i)) << i;
    Profile f;
    ASSERT_EQ(cdcCreateCornerFilter(2, f.at(), p.at(), kPositions, kMargin, kDepthLimit, 30, 30), 1);
    EXPECT_EQ(f[0], 62) << "cut depth from the profile: 41 levels + 21";
    EXPECT_EQ(f[60], 1);
    EXPECT_EQ(f[61], 0);
    int32_t checked = 0;
    ASSERT_EQ(cdcCheckCorner(&checked, 2, p.at(), kPositions, kDepthLimit, f.at(), {1.0, 3, 3, 18, 18, 3, 3, 70, 80}),
              1);
    EXPECT_EQ(checked, 1);
}

TEST(Corners, ABandAlongTheEdgeIsNoCorner)
{
    const int32_t w = 400, h = 300;
    const auto img = card(w, h, [](int32_t, int32_t y) { return y < 100; });
    Profile p;
    int32_t has = 0;
    ASSERT_EQ(detect(img, w, h, 2, &p, &has), 1);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(p.v, std::vector<int32_t>(p.v.size(), 0)) << "the profile comes back all 0, margins included";
}

TEST(Corners, ARisingProfileIsRejectedByItsTrend)
{
    // The profile against itself matches perfectly; only the trend test of
    // the rounded and cut shapes turns it down.
    Profile p;
    for (int32_t i = -kMargin; i < kPositions + 2 * kMargin; ++i)
        p.at()[i] = std::clamp(i / 2, 0, 60);
    for (int type : {0, 1, 2}) {
        int32_t checked = 0;
        ASSERT_EQ(cdcCheckCorner(&checked, type, p.at(), kPositions, 60, p.at(), {1.0, 3, 3, 18, 18, 3, 3, 70, 80}), 1);
        EXPECT_EQ(checked, type == 0 ? 1 : 0) << "type " << type;
    }
}

TEST(Corners, FilterShapes)
{
    struct Case {
        int type;
        int32_t positions, depth;
        std::vector<int32_t> want;
    } cases[] = {
        {1, 10, 10, {10, 6, 4, 3, 2, 1, 1, 0, 0, 0}},
        {2, 10, 5, {5, 4, 4, 3, 3, 2, 2, 1, 1, 0}},
        {0, 10, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> f(size_t(c.positions + 3 * 4), -1);
        ASSERT_EQ(cdcCreateCornerFilter(c.type, f.data() + 4, nullptr, c.positions, 4, c.depth, 1, 1), 1);
        EXPECT_EQ(std::vector<int32_t>(f.begin() + 4, f.begin() + 4 + c.positions), c.want) << "type " << c.type;
        EXPECT_EQ(f[0], c.want[0]) << "the margin repeats entry 0";
        EXPECT_EQ(f.back(), 0);
    }
    std::vector<int32_t> f(40);
    EXPECT_EQ(cdcCreateCornerFilter(3, f.data() + 4, nullptr, 10, 4, 5, 1, 1), -2);
}

TEST(Corners, FillPaintsTheDepths)
{
    const int32_t w = 20, h = 20;
    std::vector<uint8_t> img(size_t(w * h), 0);
    std::vector<int32_t> prof = {0, 0, 3, 2, 1, 0, 0, 0, 0};
    const uint8_t white = 255;
    ASSERT_EQ(cdcFillCornerOfImage(prof.data() + 2, img.data(), 1, w, h, 1, w, 5, &white, 0), 1);
    for (int32_t x = 0; x < 6; ++x)
        for (int32_t y = 0; y < 4; ++y)
            EXPECT_EQ(img[size_t(y * w + x)], (x < 3 && y < 3 - x) ? 255 : 0) << x << "," << y;
    // Bottom-right corner: steps backwards from the last pixel.
    std::vector<uint8_t> img2(size_t(w * h), 0);
    ASSERT_EQ(cdcFillCornerOfImage(prof.data() + 2, &img2[size_t(w * h - 1)], 1, w, h, -1, -w, 5, &white, 0), 1);
    EXPECT_EQ(img2[size_t(w * h - 1)], 255);
    EXPECT_EQ(img2[size_t(w * h - 1 - 2 * w)], 255);
    EXPECT_EQ(img2[size_t(w * h - 1 - 3 * w)], 0);
}

TEST(Corners, DarkTopLinesSwitchDetectionOff)
{
    const int32_t w = 100;
    for (bool dark : {true, false}) {
        std::vector<uint8_t> img(size_t(w * 10), dark ? 30 : 200);
        int32_t d1 = 1, d2 = 1;
        ASSERT_EQ(cdcCheckBorderColor(&d1, &d2, {img.data(), 1, nullptr, w, 10, 1, w}, {0.8, 9, 85}), 1);
        EXPECT_EQ(d1, dark ? 0 : 1);
        EXPECT_EQ(d2, dark ? 0 : 1);
    }
}

TEST(Corners, MaskCornersOutsideTheDocument)
{
    const int32_t w = 200, h = 150;
    struct Case {
        const char *what;
        int32_t size; // triangle legs of zeros in the corner
        bool right, bottom;
        int32_t want;
    } cases[] = {{"no zeros", 0, false, false, 0},
                 {"a 40-pixel cut at the top left", 40, false, false, 1},
                 {"a 30-pixel cut is too small", 30, false, false, 0},
                 {"a 40-pixel cut at the bottom right", 40, true, true, 1}};
    for (const Case &c : cases) {
        std::vector<uint8_t> mask(size_t(w * h), 255);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t cx = c.right ? w - 1 - x : x, cy = c.bottom ? h - 1 - y : y;
                if (cx + cy < c.size)
                    mask[size_t(y * w + x)] = 0;
            }
        int32_t cut = -1;
        ASSERT_EQ(cdcDetectOutOfDocumentCorners(&cut, mask.data(), w, h, w, 40, 1.0, 40), 1);
        EXPECT_EQ(cut, c.want) << c.what;
    }
    int32_t cut = -1;
    EXPECT_EQ(cdcDetectOutOfDocumentCorners(&cut, nullptr, w, h, w, 40, 1.0, 40), -2);
    EXPECT_EQ(cut, 0);
}

} // namespace
