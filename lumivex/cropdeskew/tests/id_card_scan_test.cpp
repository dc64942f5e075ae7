// The whole ID-card search on 300-dpi colour scans drawn here: a card's
// front (red print) or rear (green and dark print) lying turned by a few
// degrees on the scanner's dark backing, and pages that hold no card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cropdeskew/detection/id_card.h"
#include "cropdeskew/engine/engine_state.h"
#include "families/cropdeskew.h"

namespace {

constexpr double kLong = 3.14, kShort = 1.89;

struct Rgb {
    uint8_t r, g, b;
};

// A block of print on the card, in inches along (u) and across (v) the
// card from its top-left corner.
struct Block {
    double u0, u1, v0, v1;
    Rgb colour;
};

constexpr Rgb kFace{225, 235, 255}, kRed{205, 35, 45}, kGreen{60, 150, 70}, kInk{45, 45, 50};

std::vector<Block> frontLayout()
{
    std::vector<Block> b = {{0.34, 0.58, 0.18, 0.34, kRed},
                            {1.06, 1.40, 0.18, 0.34, kRed},
                            {0.05, 0.58, 0.30, 0.54, kRed},
                            {2.20, 3.06, 1.60, 1.86, kRed}};
    for (double v = 0.8; v < 1.4; v += 0.12) // lines of text
        b.push_back({0.7, 2.0, v, v + 0.05, kInk});
    return b;
}

std::vector<Block> rearLayout()
{
    std::vector<Block> b = {{0.26, 1.87, 1.55, 1.86, kGreen}, {2.06, 2.80, 1.74, 1.86, kGreen}};
    for (double v = 0.3; v < 1.2; v += 0.15)
        b.push_back({0.3, 2.8, v, v + 0.06, kInk});
    return b;
}

struct Scan {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> px; // R, G, B
    // The bands the turned card's sides sweep, in pixels: from the
    // bounding box (outer) to the box of their innermost points (inner).
    double outer[4] = {0, 0, 0, 0}, inner[4] = {0, 0, 0, 0}; // left, top, right, bottom
};

// A card turned by `degrees` about its centre, which lies at (cx, cy)
// inches on a scan of w x h inches at 300 dpi over a backing of level 30.
Scan drawScan(double w, double h, double cx, double cy, double degrees, const std::vector<Block> &print,
              bool card = true)
{
    const int dpi = 300;
    Scan s;
    s.width = int32_t(std::lround(w * dpi));
    s.height = int32_t(std::lround(h * dpi));
    s.px.assign(size_t(s.width) * size_t(s.height) * 3, 0);
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> jitter(-3, 3);
    const double a = degrees * 3.14159265358979 / 180, ca = std::cos(a), sa = std::sin(a);
    // Each side's band runs from the bounding box to the box through the
    // sides' midpoints mirrored across it.
    double box[2][4] = {{1e9, 1e9, -1e9, -1e9}, {1e9, 1e9, -1e9, -1e9}};
    const double corners[4][2] = {
        {kLong / 2, kShort / 2}, {-kLong / 2, kShort / 2}, {kLong / 2, -kShort / 2}, {-kLong / 2, -kShort / 2}};
    const double mids[4][2] = {{kLong / 2, 0}, {-kLong / 2, 0}, {0, kShort / 2}, {0, -kShort / 2}};
    for (int k = 0; k < 2; ++k)
        for (const auto &m : k == 0 ? corners : mids) {
            const double x = (cx + m[0] * ca - m[1] * sa) * dpi, y = (cy + m[0] * sa + m[1] * ca) * dpi;
            box[k][0] = std::min(box[k][0], x), box[k][2] = std::max(box[k][2], x);
            box[k][1] = std::min(box[k][1], y), box[k][3] = std::max(box[k][3], y);
        }
    for (int i = 0; i < 4; ++i) {
        s.outer[i] = box[0][i];
        s.inner[i] = 2 * box[1][i] - box[0][i];
    }
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            const double dx = (x + 0.5) / dpi - cx, dy = (y + 0.5) / dpi - cy;
            const double u = dx * ca + dy * sa + kLong / 2, v = -dx * sa + dy * ca + kShort / 2;
            Rgb c{30, 30, 30};
            if (card && u >= 0 && u < kLong && v >= 0 && v < kShort) {
                c = kFace;
                for (const Block &b : print)
                    if (u >= b.u0 && u < b.u1 && v >= b.v0 && v < b.v1)
                        c = b.colour;
            } else if (!card && u >= 0 && u < kLong && v >= 0 && v < kShort) {
                c = {245, 245, 245}; // a white slip with no print
            }
            uint8_t *p = &s.px[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
            const int n = jitter(noise);
            p[0] = uint8_t(std::clamp(c.r + n, 0, 255));
            p[1] = uint8_t(std::clamp(c.g + n, 0, 255));
            p[2] = uint8_t(std::clamp(c.b + n, 0, 255));
        }
    return s;
}

struct Result {
    int32_t code, doGetDoc, docType, x, y, sx, sy;
};

Result search(const Scan &s, int expand = 0)
{
    Result r{};
    r.code = cdcTaiwanIDCard(s.px.data(), 3, 1, s.width, s.height, s.width * 3, 300, 300, expand, &r.doGetDoc,
                             &r.docType, &r.x, &r.y, &r.sx, &r.sy);
    return r;
}

// Each side of the found rectangle lies in the band the turned card's side
// sweeps, give or take 0.05 inch.
void expectCard(const Result &r, const Scan &s, int32_t docType)
{
    const double tol = 0.05 * 300;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.doGetDoc, 1);
    EXPECT_EQ(r.docType, docType);
    const double found[4] = {double(r.x), double(r.y), double(r.x + r.sx), double(r.y + r.sy)};
    const char *names[4] = {"left", "top", "right", "bottom"};
    for (int i = 0; i < 4; ++i) {
        const double lo = std::min(s.outer[i], s.inner[i]) - tol, hi = std::max(s.outer[i], s.inner[i]) + tol;
        EXPECT_TRUE(found[i] >= lo && found[i] <= hi)
            << names[i] << " " << found[i] << " outside " << lo << " .. " << hi;
    }
}

TEST(IdCardScan, FrontAndRearAreFoundOnADarkBacking)
{
    cdcResetBgRefValue();
    struct Case {
        bool front;
        double w, h, cx, cy, degrees;
    };
    const Case cases[] = {
        {true, 3.6, 2.3, 1.8, 1.15, 0},    {true, 3.6, 2.3, 1.75, 1.2, 2},   {true, 3.6, 2.3, 1.85, 1.1, -3},
        {true, 3.6, 2.3, 1.8, 1.15, 182},  {true, 2.3, 3.6, 1.15, 1.8, 92},  {true, 2.3, 3.6, 1.15, 1.8, -88},
        {false, 3.6, 2.3, 1.8, 1.15, 0},   {false, 3.6, 2.3, 1.75, 1.2, 2},  {false, 3.6, 2.3, 1.85, 1.1, -3},
        {false, 3.6, 2.3, 1.8, 1.15, 178}, {false, 2.3, 3.6, 1.15, 1.8, 92}, {false, 2.3, 3.6, 1.15, 1.8, -88},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.front ? "front" : "rear") << " at " << c.degrees << " degrees");
        const Scan s = drawScan(c.w, c.h, c.cx, c.cy, c.degrees, c.front ? frontLayout() : rearLayout());
        expectCard(search(s), s, c.front ? 1 : 2);
    }
}

TEST(IdCardScan, ExpansionGrowsTheCardByATenthOfAnInch)
{
    const Scan s = drawScan(3.6, 2.3, 1.8, 1.15, 1, frontLayout());
    const Result plain = search(s), grown = search(s, 1);
    ASSERT_EQ(plain.doGetDoc, 1);
    ASSERT_EQ(grown.doGetDoc, 1);
    // The wider allowance may move an edge by a sample; the growth is 30
    // pixels on each side.
    EXPECT_NEAR(grown.x, plain.x - 30, 3);
    EXPECT_NEAR(grown.y, plain.y - 30, 3);
    EXPECT_NEAR(grown.sx, plain.sx + 60, 6);
    EXPECT_NEAR(grown.sy, plain.sy + 60, 6);
}

TEST(IdCardScan, PagesWithoutACardAreRefusedOrLeftWhole)
{
    struct Case {
        const char *what;
        Scan scan;
        int32_t code;
    };
    const Case cases[] = {
        {"a white slip of the card's size", drawScan(3.6, 2.3, 1.8, 1.15, 2, {}, false), 1},
        {"a card without its print", drawScan(3.6, 2.3, 1.8, 1.15, 2, {}), 1},
        {"a scan too wide for a card", drawScan(4.5, 2.9, 2.25, 1.45, 0, frontLayout()), 106},
        {"a scan narrower than a card", drawScan(3.0, 1.8, 1.5, 0.9, 0, frontLayout()), 106},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = search(c.scan);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.doGetDoc, 0);
        EXPECT_EQ(r.docType, 0);
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.sx, c.scan.width);
        EXPECT_EQ(r.sy, c.scan.height);
    }
}

TEST(IdCardScan, ArgumentRules)
{
    const Scan s = drawScan(3.6, 2.3, 1.8, 1.15, 0, frontLayout());
    int32_t get = 7, type = 7, x = 7, y = 7, sx = 7, sy = 7;
    struct Case {
        const uint8_t *image;
        int channels, sequence;
        int32_t bpl, res;
        int32_t *getDoc;
        int32_t code;
    };
    const Case cases[] = {
        {s.px.data(), 1, 1, s.width, 300, &get, 106},     // a gray scan
        {s.px.data(), 3, 0, s.width * 3, 300, &get, 106}, // sequence outside 1..5
        {s.px.data(), 3, 6, s.width * 3, 300, &get, 106},
        {nullptr, 3, 1, s.width * 3, 300, &get, -2},
        {s.px.data(), 3, 1, s.width * 3, 300, nullptr, -2},
        {s.px.data(), 3, 1, s.width * 3 - 1, 300, &get, -2}, // rows shorter than their pixels
        {s.px.data(), 3, 1, s.width * 3, 49, &get, -4},
    };
    for (const Case &c : cases) {
        get = type = x = y = sx = sy = 7;
        EXPECT_EQ(cdcTaiwanIDCard(c.image, c.channels, c.sequence, s.width, s.height, c.bpl, c.res, c.res, 0, c.getDoc,
                                  &type, &x, &y, &sx, &sy),
                  c.code);
        EXPECT_EQ(type, 0);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(sx, s.width);
        EXPECT_EQ(sy, s.height);
    }
    // The type pointer may be left out.
    EXPECT_EQ(cdcTaiwanIDCard(s.px.data(), 3, 1, s.width, s.height, s.width * 3, 300, 300, 0, &get, nullptr, &x, &y,
                              &sx, &sy),
              1);
    EXPECT_EQ(get, 1);
}

} // namespace
