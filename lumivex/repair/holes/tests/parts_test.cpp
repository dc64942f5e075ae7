/*
 * parts_test.cpp - the steps of punch-hole detection and repair on small
 * hand-made inputs: templates, shape scores, the verification's step
 * limit, the preprocessing tools, the row completion, and the repair's
 * hole shapes and interpolation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "primitives/contour_store.h"
#include "repair/holes/punch_holes.h"

namespace {

using namespace lv::phr;

struct Mask {
    int32_t w, h;
    std::vector<uint8_t> bytes;
    Mask(int32_t width, int32_t height) : w(width), h(height), bytes(size_t(width) * height, 0) {}
    HoleMask view() { return {bytes.data(), w, h}; }
    void set(int32_t x, int32_t y, uint8_t v = kMaskEdge) { bytes[size_t(y) * w + x] = v; }
};

struct Templates {
    PHRTemplateTable table;
    explicit Templates(int32_t stride) { EXPECT_EQ(PHRBuildTemplates(&table, stride), 0); }
    ~Templates() { PHRFreeTemplates(&table); }
};

TEST(PunchHoleTemplates, HoldTheBlockSizesAndShapes)
{
    // 2744236 bytes of offsets and 5488472 of points: one entry each.
    EXPECT_EQ(templateEntryCount(), 686059);
    Templates t(200);
    const PHRTemplateList &ring = t.table.get(30, kRingFull), &disk = t.table.get(30, kDiskFull);
    EXPECT_GT(ring.count, 0);
    EXPECT_GT(disk.count, ring.count);
    for (int32_t i = 0; i < ring.count; ++i) {
        const TemplatePoint p = ring.points[i];
        EXPECT_EQ(ring.offsets[i], p.x + p.y * 200);
        const int32_t s = (2 * p.x - 29) * (2 * p.x - 29) + (2 * p.y - 29) * (2 * p.y - 29);
        EXPECT_TRUE(24 * 24 < s && s <= 30 * 30);
    }
    // Bottom and right halves are anchored at the bottom-right pixel.
    const PHRTemplateList &bottom = t.table.get(31, kRingBottom);
    for (int32_t i = 0; i < bottom.count; ++i) {
        EXPECT_LE(bottom.points[i].x, 0);
        EXPECT_LE(bottom.points[i].y, 0);
        EXPECT_GE(2 * (bottom.points[i].y + 30), 30) << "rows with 2y >= d - 1";
    }
    EXPECT_EQ(t.table.get(19, kRingFull).count, 0);
    EXPECT_EQ(t.table.get(91, kDiskFull).count, 0);
}

TEST(PunchHoleShapes, CircleScoreNeedsHalfTheRingAndRewardsAnEmptyInside)
{
    Templates t(80);
    Mask m(80, 80);
    const PHRTemplateList &ring = t.table.get(40, kRingFull);
    auto setRing = [&](int32_t share) {
        std::fill(m.bytes.begin(), m.bytes.end(), 0);
        for (int32_t i = 0; i < ring.count * share / 100; ++i)
            m.set(10 + ring.points[i].x, 10 + ring.points[i].y);
    };
    setRing(100);
    EXPECT_EQ(PHRCircleScore(10, 10, 40, t.table, m.view(), {512, 1024}, {1382, 1638}), 1382);
    setRing(40);
    EXPECT_EQ(PHRCircleScore(10, 10, 40, t.table, m.view(), {512, 1024}, {1382, 1638}), 0);
    // The fit finds the drawn ring.
    setRing(100);
    const FitResult f = PHRFitCircle({12, 12, 47, 47}, t.table, 30, 80, m.view(), {1024, 1024});
    EXPECT_EQ(f.box.left, 10);
    EXPECT_EQ(f.box.top, 10);
    EXPECT_EQ(f.box.width(), 40);
    EXPECT_EQ(f.score, 1024);
}

TEST(PunchHoleShapes, SquareFitFindsAFrameAndIgnoresSizesOutOfItsClasses)
{
    Mask m(120, 120);
    auto frame = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        std::fill(m.bytes.begin(), m.bytes.end(), 0);
        for (int32_t y = t; y <= b; ++y)
            for (int32_t x = l; x <= r; ++x)
                if (y < t + 3 || y > b - 3 || x < l + 3 || x > r - 3)
                    m.set(x, y);
    };
    frame(20, 20, 59, 49); // 40 x 30
    const FitResult f = PHRFitSquare({20, 20, 59, 49}, m.view(), {1024, 1024});
    EXPECT_EQ(f.box.left, 20);
    EXPECT_EQ(f.box.top, 20);
    EXPECT_EQ(f.box.right, 59);
    EXPECT_EQ(f.box.bottom, 49);
    EXPECT_EQ(f.score, 1024);
    frame(20, 20, 74, 74); // 55 x 55: both sides above 50
    EXPECT_EQ(PHRFitSquare({20, 20, 74, 74}, m.view(), {1024, 1024}).score, 0);
    frame(20, 20, 44, 44); // 25 x 25: both below 30
    EXPECT_EQ(PHRFitSquare({20, 20, 44, 44}, m.view(), {1024, 1024}).score, 0);
    // Under half the frame set scores 0.
    frame(20, 20, 59, 49);
    for (int32_t y = 20; y <= 49; ++y)
        for (int32_t x = 20; x <= 59; ++x)
            if (x > 25)
                m.set(x, y, 0);
    EXPECT_EQ(PHRSquareScore({20, 20, 59, 49}, m.view(), {1024, 1024}), 0);
}

TEST(PunchHoleShapes, VerificationCountsStepsAboveFifty)
{
    Templates t(60);
    Mask m(60, 60);
    std::vector<uint8_t> gray(60 * 60, 100), colour(60 * 60, 0), back(60 * 60, 0);
    PHRBackgroundInfo bg;
    bg.pColorPlane = colour.data();
    bg.pBackgroundPlane = back.data();
    const VerifyContext c{&t.table, m.view(), gray.data(), &bg};
    // A 10-pixel-wide stripe pattern: 1 strong column in 10 is 10 % of the
    // interior, far above the limit of 28/1024.
    for (int step : {50, 51}) {
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                gray[size_t(y) * 60 + x] = static_cast<uint8_t>(100 + ((x / 5) % 2) * step);
        EXPECT_EQ(PHRVerifySquare({5, 5, 54, 54}, c), step == 50 ? 1 : 0) << step;
        // The oblong's interior is held to the same limit.
        EXPECT_EQ(PHRVerifyEllipse({2, 5, 57, 49}, c), step == 50 ? 1 : 0) << step;
        EXPECT_EQ(PHRVerifyCircle({5, 5, 54, 54}, c), step == 50 ? 1 : 0) << step;
    }
    // With the colour checks on, an interior without backing colour fails.
    std::fill(gray.begin(), gray.end(), 100);
    bg.ColorCheck = 1;
    EXPECT_EQ(PHRVerifySquare({5, 5, 54, 54}, c), 0);
    std::fill(back.begin(), back.end(), 255);
    EXPECT_EQ(PHRVerifySquare({5, 5, 54, 54}, c), 1);
}

TEST(PunchHoleTools, MarkBackingColourAndNeutralGray)
{
    const int32_t w = 20, h = 1;
    std::vector<uint8_t> gray(w), colourPlane(w, 7), backPlane(w, 0);
    PHRBackgroundInfo bg;
    bg.BackgroundGray = 255;
    bg.pColorPlane = colourPlane.data();
    bg.pBackgroundPlane = backPlane.data();
    bg.BandTop = 150, bg.BandBottom = -150, bg.BandLeft = 150, bg.BandRight = -150; /* every pixel in the band */
    const int values[w] = {155, 156, 157, 158, 159, 200, 201, 202, 203, 204,
                           250, 251, 252, 253, 254, 255, 100, 101, 102, 103};
    for (int i = 0; i < w; ++i)
        gray[i] = static_cast<uint8_t>(values[i]);
    // One row: the 3 x 3 opening works across it only; a row of 1 keeps
    // nothing after the erosion, so look at the marking alone first.
    std::vector<uint8_t> row3(size_t(w) * 3);
    for (int y = 0; y < 3; ++y)
        std::memcpy(&row3[size_t(y) * w], gray.data(), w);
    std::vector<uint8_t> back3(size_t(w) * 3, 0);
    bg.pBackgroundPlane = back3.data();
    PHRMarkBackgroundColor(row3.data(), w, 3, 2, bg);
    for (int i = 2; i < 14; ++i)
        EXPECT_EQ(back3[size_t(w) + i], 255) << "value " << values[i] << " lies in 156..255";
    EXPECT_EQ(back3[size_t(w) + 17], 0);
    (void)h;

    // Neutral: (200, 210, 230) is, (200, 200, 250) is not.
    uint8_t rgb[6] = {200, 210, 230, 200, 200, 250};
    std::vector<uint8_t> plane(2, 9), none(2, 0);
    bg.pColorPlane = plane.data();
    bg.pBackgroundPlane = none.data();
    uint8_t *out = nullptr;
    ASSERT_EQ(PHRColorToGrayNeutral(rgb, 2, 1, &out, bg), 0);
    EXPECT_EQ(plane[0], 0);
    EXPECT_EQ(plane[1], 255);
    EXPECT_EQ(out[0], (10 * 200 + 19 * 210 + 3 * 230) >> 5);
    FreeMemory(out);
}

TEST(PunchHoleTools, BridgeReachesTenPixelsAndNoFarther)
{
    const int32_t w = 5, h = 30;
    for (int gap : {10, 11}) {
        std::vector<uint8_t> edge(size_t(w) * h, 0), back(size_t(w) * h, 0), bridged(size_t(w) * h, 0);
        back[size_t(5) * w + 2] = 255;     // a background pixel whose region ends below it
        edge[size_t(5 + gap) * w + 2] = 1; // the edge mask further down
        PHRBackgroundInfo bg;
        bg.pBackgroundPlane = back.data();
        bg.pBridgedPlane = bridged.data();
        PHRBridgeBackground(edge.data(), w, h, bg);
        EXPECT_EQ(bridged[size_t(5 + gap) * w + 2], gap == 10 ? 255 : 0) << gap;
        EXPECT_EQ(bridged[size_t(6) * w + 2], gap == 10 ? 255 : 0) << gap;
    }
}

TEST(PunchHoleTools, NoiseContoursAreTooLongOrStandStill)
{
    std::vector<ContourPoint> pts;
    for (int i = 0; i < 100; ++i)
        pts.push_back({i, 0});
    ContourRecord c{};
    c.Points = pts.data();
    c.PointCount = 100;
    c.Width = 100, c.Height = 20;
    EXPECT_EQ(PHRIsNoiseContour(c), 1) << "5 : 1";
    c.Width = 80;
    EXPECT_EQ(PHRIsNoiseContour(c), 0) << "4 : 1 and always moving";
    for (auto &p : pts)
        p = {0, 0};
    EXPECT_EQ(PHRIsNoiseContour(c), 1) << "no progress";
    // A diagonal shares no coordinate over three points; a straight
    // column advances by two every two points.
    for (int i = 0; i < 100; ++i)
        pts[i] = {i, i};
    EXPECT_EQ(PHRIsStairContour(c), 0);
    for (int i = 0; i < 100; ++i)
        pts[i] = {0, i};
    EXPECT_EQ(PHRIsStairContour(c), 1);
}

TEST(PunchHoleRows, SixHolesWithOneMissingGainTheGapAndTheEnds)
{
    // Six equal boxes down a left edge, 60 apart, one missing.
    std::vector<PUNCHHOLE_BOX> boxes(kListCapacity);
    int32_t n = 0;
    for (int i = 0; i < 7; ++i)
        if (i != 3)
            boxes[n++] = {10, 100 + i * 100, 49, 139 + i * 100, 0};
    const int32_t height = 900;
    ASSERT_EQ(PHRCompleteHoleRow(300, height, 1, boxes.data(), &n), 1);
    std::vector<int32_t> tops;
    for (int i = 0; i < n; ++i)
        tops.push_back(boxes[i].Top);
    // Gaps of 61 (next top - this bottom): predicted boxes before the
    // first, in the gap (its bottom one pitch above the next box) and after
    // the last, on the row's own pitch.
    EXPECT_EQ(tops, (std::vector<int32_t>{0, 100, 200, 300, 400, 500, 600, 700, 800}));
    // Four holes are no row.
    n = 4;
    EXPECT_EQ(PHRCompleteHoleRow(300, height, 1, boxes.data(), &n), 0);
    // A row covering 60 % of the side is none either.
    n = 0;
    for (int i = 0; i < 6; ++i)
        boxes[n++] = {10, 100 + i * 100, 49, 139 + i * 100, 0};
    EXPECT_EQ(PHRCompleteHoleRow(300, 1000, 1, boxes.data(), &n), 0);
}

TEST(PunchHoleRepair, InterpolationChoosesAgreeingNeighbours)
{
    struct Row {
        int right;
        int expected;
    };
    // Up 100 at 3, down 104 at 5, left 40 at 2, right at 4.
    const int32_t dist[4] = {3, 5, 2, 4};
    for (const Row r : {Row{61, (5 * 100 + 3 * 104) / 8}, Row{59, -1}}) {
        const uint8_t up = 100, down = 104, left = 40, right = static_cast<uint8_t>(r.right);
        const uint8_t *n[4] = {&up, &down, &left, &right};
        uint8_t out = 0;
        PHRFillHolePixel(dist, n, 1, &out);
        if (r.expected >= 0) {
            EXPECT_EQ(out, 101);
        } else {
            // All four: weights d2d3d4, d1d3d4, d1d2d4, d1d2d3.
            const uint32_t w[4] = {5 * 2 * 4, 3 * 2 * 4, 3 * 5 * 4, 3 * 5 * 2};
            const uint32_t v = (w[0] * 100 + w[1] * 104 + w[2] * 40 + w[3] * 59) / (w[0] + w[1] + w[2] + w[3]);
            EXPECT_EQ(out, v);
        }
    }
    // Colour agreement needs every channel within 19.
    const uint8_t a[3] = {100, 100, 100}, b[3] = {110, 119, 81}, c[3] = {100, 100, 120};
    const int32_t two[4] = {1, 1, 0, 0};
    uint8_t out[3] = {};
    const uint8_t *ab[4] = {a, b, a, a};
    PHRFillHolePixel(two, ab, 3, out);
    EXPECT_EQ(out[1], (100 + 119) / 2);
    const uint8_t *ac[4] = {a, c, a, a};
    PHRFillHolePixel(two, ac, 3, out);
    EXPECT_EQ(out[2], 110) << "no pair agrees: every available neighbour";
    // Paper on one side only: that neighbour.
    const int32_t one[4] = {0, 0, 0, 7};
    const uint8_t *only[4] = {a, a, a, c};
    PHRFillHolePixel(one, only, 3, out);
    EXPECT_EQ(out[2], 120);
}

TEST(PunchHoleRepair, FillsOnlyTheShapesPixels)
{
    // A 10 x 10 circle at (100, 200) on a gray page.
    const int32_t w = 130, h = 230;
    std::vector<uint8_t> img(size_t(w) * h, 7);
    const PUNCHHOLE_BOX circle{100, 200, 109, 209, 0};
    RepairImage ri{img.data(), w, h, 200, 2};
    ASSERT_EQ(PHRRepairHoles(ri, &circle, 1, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    // Uniform paper stays uniform: nothing changes value, but the corners
    // must not even be written, which a marked page shows.
    std::vector<uint8_t> marked(size_t(w) * h, 50);
    marked[size_t(200) * w + 100] = 0;   // corner
    marked[size_t(209) * w + 109] = 0;   // corner
    marked[size_t(204) * w + 104] = 200; // centre
    RepairImage rm{marked.data(), w, h, 200, 2};
    ASSERT_EQ(PHRRepairHoles(rm, &circle, 1, nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(marked[size_t(200) * w + 100], 0);
    EXPECT_EQ(marked[size_t(209) * w + 109], 0);
    EXPECT_EQ(marked[size_t(204) * w + 104], 50);

    // Mode 16 keeps the first byte of a filled pixel, mode 8 the last.
    for (uint8_t mode : {uint8_t{8}, uint8_t{16}}) {
        std::vector<uint8_t> px(size_t(w) * h * 4, 90);
        const size_t centre = (size_t(204) * w + 104) * 4;
        for (int k = 0; k < 4; ++k)
            px[centre + k] = 3;
        RepairImage rc{px.data(), w, h, 200, mode};
        ASSERT_EQ(PHRRepairHoles(rc, &circle, 1, nullptr, 0, nullptr, 0, nullptr, 0), 0);
        const size_t kept = mode == 16 ? 0 : 3;
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(px[centre + k], k == kept ? 3 : 90) << int(mode) << " byte " << k;
    }
}

TEST(PunchHoleRepair, BoxesBeyondTheWorkSquareOrThePageStayInside)
{
    // A box wider than 30 mm and one reaching past the page's corner.
    const int32_t w = 400, h = 100;
    std::vector<uint8_t> img(size_t(w) * h, 80);
    for (int x = 5; x <= 390; ++x)
        img[size_t(50) * w + x] = 10;
    img[size_t(50) * w + 395] = 10;
    const PUNCHHOLE_BOX boxes[2] = {{5, 40, 390, 60, 0}, {-20, -20, 30, 30, 0}};
    RepairImage ri{img.data(), w, h, 200, 2};
    ASSERT_EQ(PHRRepairHoles(ri, nullptr, 0, boxes, 2, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(img[size_t(50) * w + 200], 80) << "the line inside the square is filled from the paper";
    EXPECT_EQ(img[size_t(50) * w + 395], 10) << "outside every box nothing changes";
}

} // namespace

namespace {

TEST(PunchHoleDrawing, OutlinesAndBitsStayInsideAndMatchTheShapes)
{
    Templates t(100);
    std::vector<uint8_t> rgb(size_t(100) * 60 * 3, 0);
    const DrawTarget target{rgb.data(), 100, 60};
    auto at = [&](int x, int y) { return rgb[(size_t(y) * 100 + x) * 3]; };
    PHRDrawSquare({10, 10, 39, 29}, target, 300, 0, -5);
    EXPECT_EQ(at(10, 10), 255) << "components clamped";
    EXPECT_EQ(at(12, 20), 255);
    EXPECT_EQ(at(13, 20), 0) << "three pixels of frame";
    PHRDrawCircle({70, 30, 109, 69}, t.table, target, 200, 0, 0); // cut at the right and bottom edges
    EXPECT_EQ(at(89, 30), 200) << "top of the ring";
    EXPECT_EQ(at(89, 40), 0) << "inside the ring";
    std::fill(rgb.begin(), rgb.end(), 0);
    PHRDrawEllipse({0, 0, 79, 39}, t.table, target, 100, 0, 0);
    EXPECT_EQ(at(40, 0), 100) << "straight top side";
    EXPECT_EQ(at(40, 39), 100) << "straight bottom side";
    EXPECT_EQ(at(40, 20), 0);
    std::fill(rgb.begin(), rgb.end(), 0);
    PHRDrawDoublePunch({10, 10, 49, 49}, {30, 10, 69, 49}, t.table, target, 90, 0, 0);
    EXPECT_EQ(at(10, 30), 90) << "left of the first circle";
    EXPECT_EQ(at(67, 30), 90) << "right of the second circle";
    EXPECT_EQ(at(30, 30), 0) << "the rings inside the other circle are left out";

    Mask m(20, 20);
    PHRSetRectBits({-5, -5, 4, 4}, kMaskHole | kMaskRow, m.view());
    EXPECT_EQ(m.bytes[0], kMaskHole | kMaskRow);
    EXPECT_EQ(m.bytes[5], 0);
    PHRClearRectBits({0, 0, 30, 30}, kMaskRow, m.view());
    EXPECT_EQ(m.bytes[0], kMaskHole);
}

} // namespace
