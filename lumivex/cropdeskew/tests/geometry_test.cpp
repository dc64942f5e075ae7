// Output geometry, the private generator and the skew vote on small,
// exactly known inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "cropdeskew/detection/private_random.h"
#include "cropdeskew/detection/skew_angle.h"
#include "cropdeskew/engine/output_builder.h"
#include "cropdeskew/engine/output_geometry.h"

namespace {

using namespace lv::cdc;

TEST(OutputQuadrant, SnapsEveryAngleToAQuarter)
{
    const std::pair<int, int> cases[] = {{-30, 0},   {0, 0},     {44, 0},  {45, 90}, {134, 90},  {135, 180}, {224, 180},
                                         {225, 270}, {314, 270}, {315, 0}, {359, 0}, {-90, 270}, {450, 90}};
    for (const auto &[angle, quadrant] : cases)
        EXPECT_EQ(outputQuadrant(angle), quadrant) << angle;
}

GeometryInput straightDocument()
{
    GeometryInput in;
    in.xres = in.yres = 300;
    in.width = 3000;
    in.height = 4000;
    in.haveEdges = true;
    in.top = 100;
    in.bottom = 3600;
    in.left = 200;
    in.right = 2680;
    return in;
}

TEST(OutputGeometry, WindowSizeMarginAndQuadrant)
{
    struct Case {
        double margin;
        int rotate;
        int begX, endX, begY, endY, width, height;
    };
    const Case cases[] = {
        {0, 0, 200, 2680, 100, 3600, 2480, 3500},
        // 0.1 inch at 300 dpi: 30 pixels on every side, 60 on each size.
        {0.1, 0, 170, 2710, 70, 3630, 2540, 3560},
        // A quarter turn swaps the sizes; the x margin still goes to the width.
        {0.1, 90, 170, 2710, 70, 3630, 3560, 2540},
    };
    for (const Case &c : cases) {
        GeometryInput in = straightDocument();
        in.margin = c.margin;
        in.rotateAngle = c.rotate;
        Geometry g;
        ASSERT_EQ(cdcGetOutputImageSize(in, &g), 1);
        EXPECT_EQ(g.begX, c.begX);
        EXPECT_EQ(g.endX, c.endX);
        EXPECT_EQ(g.begY, c.begY);
        EXPECT_EQ(g.endY, c.endY);
        EXPECT_EQ(g.width, c.width);
        EXPECT_EQ(g.height, c.height);
    }
}

// Where the document's bottom edge lies for the next strip, counted from
// the row after this one: where its line meets column 0, and the lower
// corner's row; a document without edges leaves both 0.
TEST(OutputGeometry, BottomPositionsForTheNextStrip)
{
    const struct {
        double angle, adjust;
        int32_t bottomLeft, bottom;
    } cases[] = {{0, 0.02, -94, -94}, {3, 0.02, -91, -101}, {-3, 0, -96, -52}, {0.02, 0, -101, -101}};
    for (const auto &c : cases) {
        GeometryInput in = straightDocument();
        in.height = 3000;
        in.top = 100;
        in.bottom = 2900;
        in.left = 50;
        in.right = 1000;
        in.angle = c.angle;
        in.cropHeightAdjust = c.adjust;
        Geometry g;
        ASSERT_EQ(cdcGetOutputImageSize(in, &g), 1) << c.angle;
        EXPECT_EQ(g.lastBottomLeft, c.bottomLeft) << c.angle;
        EXPECT_EQ(g.lastBottom, c.bottom) << c.angle;
    }
    GeometryInput none = straightDocument();
    none.haveEdges = false;
    Geometry g;
    g.lastBottom = g.lastBottomLeft = 7;
    EXPECT_EQ(cdcGetOutputImageSize(none, &g), 102);
    EXPECT_EQ(g.lastBottomLeft, 0);
    EXPECT_EQ(g.lastBottom, 0);
}

TEST(OutputGeometry, TooSmallOrMissingDocumentGivesTheWholeStrip)
{
    GeometryInput in = straightDocument();
    in.topRows = 12;
    in.right = in.left + 239; // below 0.8 inch
    Geometry g;
    EXPECT_EQ(cdcGetOutputImageSize(in, &g), 102);
    EXPECT_EQ(g.begX, 0);
    EXPECT_EQ(g.endX, 3000);
    EXPECT_EQ(g.begY, -12);
    EXPECT_EQ(g.endY, 4000);
    EXPECT_EQ(g.width, 3000);
    EXPECT_EQ(g.height, 4012);
    EXPECT_EQ(g.outAngle, 0);
    in = straightDocument();
    in.haveEdges = false;
    EXPECT_EQ(cdcGetOutputImageSize(in, &g), 102);
}

TEST(OutputGeometry, DeskewOnlyAtAngleZeroIsTheStripItself)
{
    GeometryInput in = straightDocument();
    in.doCrop = false;
    Geometry g;
    ASSERT_EQ(cdcGetOutputImageSize(in, &g), 1);
    EXPECT_EQ(g.begX, 0);
    EXPECT_EQ(g.endX, 3000);
    EXPECT_EQ(g.begY, 0);
    EXPECT_EQ(g.endY, 4000);
}

TEST(OutputGeometry, ASmallSkewWithoutDeskewIsDropped)
{
    GeometryInput in = straightDocument();
    in.doDeskew = false;
    in.angle = 0.03;
    Geometry g;
    ASSERT_EQ(cdcGetOutputImageSize(in, &g), 1);
    EXPECT_EQ(g.outAngle, 0);
    EXPECT_EQ(g.begX, 200);
    EXPECT_EQ(g.endY, 3600);
}

TEST(PrivateRandom, FollowsTheLibrarySequenceWithoutTouchingIt)
{
    for (const unsigned seed : {0u, 1u, 17u, 123456u}) {
        std::srand(seed);
        std::vector<int> expected;
        for (int i = 0; i < 50; ++i)
            expected.push_back(std::rand());
        std::srand(99);
        const int before = std::rand();
        std::srand(99);
        PrivateRandom mine{seed};
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(mine.next(), expected[size_t(i)]) << seed << " " << i;
        // The process's generator went on where it was.
        EXPECT_EQ(std::rand(), before);
    }
}

// An edge map holding one straight rectangle outline turned by a known
// slope: every sampled pair agrees.
EdgeMap rectangleMap(int w, int h, int x0, int y0, int x1, int y1, int rise)
{
    EdgeMap m;
    m.width = w;
    m.height = h;
    m.edge.assign(size_t(w) * h, 0);
    // Top edge falls by `rise` rows over its length (rise < 0: rises).
    for (int x = x0; x < x1; ++x) {
        const int y = y0 + rise * (x - x0) / (x1 - x0);
        m.edge[size_t(y) * w + x] = kEdgeByte;
    }
    for (int y = y0; y < y1; ++y) {
        m.edge[size_t(y) * w + x0] = kEdgeByte;
        m.edge[size_t(y) * w + x1 - 1] = kEdgeByte;
    }
    m.top = y0 - std::abs(rise);
    m.left = x0;
    m.right = x1;
    m.bottom = y1;
    return m;
}

TEST(SkewAngle, StepRulesAndAStraightDocument)
{
    const EdgeMap straight = rectangleMap(600, 800, 50, 50, 550, 750, 0);
    SkewRequest req;
    req.angleLen = 60;
    double angle = 99;
    ASSERT_EQ(cdcGetSkewedAngle(straight, req, &angle), 1);
    EXPECT_EQ(angle, 0.0);
    req.angleStep = 45;
    angle = 99;
    EXPECT_EQ(cdcGetSkewedAngle(straight, req, &angle), 0);
    EXPECT_EQ(angle, 99);
    // Too few votes for the expected length: no angle.
    req.angleStep = 0.1f;
    req.angleLen = 100000;
    EXPECT_EQ(cdcGetSkewedAngle(straight, req, &angle), 0);
}

TEST(SkewAngle, TheSameMapAlwaysGivesTheSameAngle)
{
    // A top edge that rises by 20 rows over 500 columns: about 2.3 degrees.
    EdgeMap m = rectangleMap(600, 800, 50, 60, 550, 750, -20);
    SkewRequest req;
    req.angleLen = 60;
    double a1 = 0, a2 = 0;
    ASSERT_EQ(cdcGetSkewedAngle(m, req, &a1), 1);
    ASSERT_EQ(cdcGetSkewedAngle(m, req, &a2), 1);
    EXPECT_EQ(a1, a2);
    EXPECT_GT(a1, 1.5);
    EXPECT_LT(a1, 3.0);
}

TEST(SkewVote, BinsAndBorderDamping)
{
    const int n = 450;
    std::vector<int32_t> tanStore(2 * n + 3), votesStore(2 * n + 3, 0);
    int32_t *tan = tanStore.data() + n + 1, *votes = votesStore.data() + n + 1;
    const float s = 0.01745329f * (45.0f * (1.0f / n));
    for (int k = 1; k <= n; ++k) {
        tan[k] = int32_t(std::tan(float(k) * s) * 16384.0f + 0.5f);
        tan[-k] = -tan[k];
    }
    tan[n + 1] = int32_t(std::tan(45.1f * 0.01745329f) * 16384.0f + 0.5f);
    tan[-(n + 1)] = -tan[n + 1];
    // Ten points on a straight line in the first rows: 45 pairs in bin 0,
    // all inside the band, so bin 0 counts round(0.15 x 45) = 7.
    std::vector<int32_t> a(10), b(10, 2);
    for (int i = 0; i < 10; ++i)
        a[size_t(i)] = i * 10;
    cdcGetTanMtx(a.data(), b.data(), 10, votes, tan, n, 5, -6, 6);
    EXPECT_EQ(votes[0], 7);
    // The same line away from the border counts in full.
    std::fill(votesStore.begin(), votesStore.end(), 0);
    std::fill(b.begin(), b.end(), 40);
    cdcGetTanMtx(a.data(), b.data(), 10, votes, tan, n, 5, -6, 6);
    EXPECT_EQ(votes[0], 45);
    // Pairs closer than the least distance do not vote.
    std::fill(votesStore.begin(), votesStore.end(), 0);
    cdcGetTanMtx(a.data(), b.data(), 10, votes, tan, n, 1000, -6, 6);
    EXPECT_EQ(votes[0], 0);
}

// Without skew the builder copies the window's source pixels exactly (all
// weights 0); places outside the source take the pad colour, and the
// colour order of the target is honoured.
TEST(OutputBuilder, StraightWindowIsAnExactCopyAndOutsideIsPadded)
{
    const int w = 40, h = 30;
    std::vector<uint8_t> src(size_t(w) * h * 3);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i * 7 + 3);
    SourceView view;
    view.strip = src.data();
    view.bytesPerLine = w * 3;
    view.width = w;
    view.height = h;
    view.channels = 3;
    view.order[0] = 0;
    view.order[1] = 1;
    view.order[2] = 2;
    Geometry g;
    g.begX = 30;
    g.endX = 45; // 5 columns beyond the source
    g.begY = 20;
    g.endY = 26;
    std::vector<uint8_t> out(size_t(15) * 6 * 3, 0);
    OutputTarget t;
    t.pixels = out.data();
    t.bytesPerLine = 15 * 3;
    t.channels = 3;
    t.order[0] = 2; // BGR out
    t.order[1] = 1;
    t.order[2] = 0;
    t.fill[0] = 11;
    t.fill[1] = 22;
    t.fill[2] = 33;
    renderWindow(view, g, t);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 15; ++x) {
            const uint8_t *o = &out[(size_t(y) * 15 + x) * 3];
            if (30 + x < w) {
                const uint8_t *s = &src[(size_t(20 + y) * w + 30 + x) * 3];
                ASSERT_EQ(o[2], s[0]) << x << "," << y;
                ASSERT_EQ(o[1], s[1]);
                ASSERT_EQ(o[0], s[2]);
            } else {
                ASSERT_EQ(o[2], 11);
                ASSERT_EQ(o[1], 22);
                ASSERT_EQ(o[0], 33);
            }
        }
}

} // namespace
