// The last stages of the edge partition on the worked values of their
// rules: thresholds, the sampling window and its grid, the angle search,
// and the extent checks and write-backs of both backings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "multidoc/refinement.h"

namespace {

using namespace lv::mcd;

struct Img {
    int64_t w, h;
    std::vector<uint8_t> px;
    Img(int64_t width, int64_t height, uint8_t v) : w(width), h(height), px(size_t(width * height), v) {}
    // [x0, x1) x [y0, y1)
    void fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t v)
    {
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x)
                px[size_t(y * w + x)] = v;
    }
    GrayView view() const { return {px.data(), w, h}; }
};

TEST(MultidocThresholds, ChosenFromTheBacking)
{
    struct Case {
        bool black;
        int passport, level, colourSwitch, mode;
        Thresholds out;
    } cases[] = {
        {true, 1, 70, 0, 2, {70, 0, 3}},    {true, 1, 60, 0, 2, {100, 0, 3}},    {true, 0, 26, 0, 2, {26, 0, 5}},
        {true, 0, 40, 0, 2, {40, 0, 5}},    {true, 0, 41, 0, 2, {40, 0, 5}},     {true, 0, 25, 0, 4, {40, 0, 5}},
        {false, 0, 130, 1, 4, {100, 0, 3}}, {false, 0, 130, 1, 2, {90, 150, 5}}, {false, 1, 130, 0, 4, {90, 150, 5}},
    };
    for (const Case &c : cases) {
        ThresholdInput in;
        in.black = c.black, in.passportScanner = c.passport, in.backgroundLevel = c.level;
        in.colourSwitch = c.colourSwitch, in.scanMode = c.mode, in.diffGradient = 90, in.diffGradientUpper = 150;
        const Thresholds t = backgroundThresholds(in);
        EXPECT_EQ(t.D, c.out.D) << c.black << " " << c.level;
        EXPECT_EQ(t.U, c.out.U) << c.black << " " << c.level;
        EXPECT_EQ(t.m, c.out.m) << c.black << " " << c.level;
    }
}

TEST(MultidocSampling, GridAndLineStepping)
{
    const Grid narrow = gridOf(0, 249); // 250 wide: every third line
    EXPECT_EQ(narrow.gap, 3);
    EXPECT_EQ(narrow.half, 1);
    EXPECT_EQ(lineAt(5, 40, narrow, 249), 40);
    const Grid tall = gridOf(101, 1100); // 1000 high
    EXPECT_EQ(tall.gap, 11);
    EXPECT_EQ(tall.half, 5);
    EXPECT_EQ(tall.diff, 935);
    EXPECT_EQ(tall.late, 165);
    struct Case {
        int k;
        int64_t v, out;
    } cases[] = {{1, 101, 101},  {1, 300, 295},    {2, 112, 107},  {11, 200, 195},
                 {12, 600, 605}, {71, 1098, 1093}, {72, 900, 895}, {72, 160, 160}};
    for (const Case &c : cases)
        EXPECT_EQ(lineAt(c.k, c.v, tall, 1100), c.out) << "visit " << c.k << " at " << c.v;
}

// A page whose top three rows are bright (200), rows 3 to 6 lighter gray
// (150) and row 7 dark (90); the document's window reaches the top.
RefineInput topTouchingInput(const Img &img)
{
    RefineInput in;
    in.g = img.view();
    in.resX = 300;
    in.black = false;
    in.th = {100, 160, 5};
    in.ML = in.MT = in.MR = in.MB = 20;
    in.lminX = 30, in.lminY = 1, in.lmaxX = 60, in.lmaxY = 60;
    in.lw = 140, in.lh = 110;
    in.sx = in.sy = 3;
    in.strX = 90, in.strY = 0, in.endX = 180, in.endY = 150;
    return in;
}

TEST(MultidocSampling, WindowEdgeAtTheTopBorder)
{
    Img img(400, 300, 120);
    img.fill(0, 0, 400, 3, 200);
    img.fill(0, 3, 400, 7, 150);
    img.fill(0, 7, 400, 8, 90);
    struct Case {
        const char *what;
        int resX;
        bool black;
        bool spansWidth;
        int32_t strY;
    } cases[] = {
        {"non-black: pinned on the dark row, not moved in", 300, false, false, 7},
        {"spanning the page: not examined, raw edge plus 4", 300, false, true, 6},
        {"black, quiet border: the margin plus 4", 300, true, false, 24},
        {"low resolution, bright border: the margin", 100, false, false, 20},
    };
    for (const Case &c : cases) {
        RefineInput in = topTouchingInput(img);
        in.resX = c.resX;
        in.black = c.black;
        if (c.spansWidth)
            in.strX = 0, in.endX = 399;
        Samples sm;
        Window w;
        sampleBoundary(in, &sm, &w);
        EXPECT_EQ(w.strY, c.strY) << c.what;
    }
    // The other sides of the first case: 4 in from the raw window.
    RefineInput in = topTouchingInput(img);
    Samples sm;
    Window w;
    sampleBoundary(in, &sm, &w);
    EXPECT_EQ(w.strX, 59);
    EXPECT_EQ(w.endX, 211);
    EXPECT_EQ(w.endY, 211);
}

// A scan stops where the four pixels after it pass without a step from it
// only when its two companions pass too: the row below (left scans), the
// row above (right), the next two columns (top), the column before
// (bottom). Black backing, D 100: 105 passes, 95 does not, and 10 is no
// step. The four passing pixels follow position 20 of line 20 alone, so
// no other position can stop the scan.
TEST(MultidocSampling, AHitWithoutAStepNeedsBothCompanions)
{
    struct Case {
        Side side;
        int dir;
        int companions[2][2]; // (along, across) from (20, 20)
    } const cases[] = {
        {kLeft, 1, {{1, 1}, {2, 1}}},
        {kRight, -1, {{-1, -1}, {-2, -1}}},
        {kTop, 1, {{1, 1}, {1, 2}}},
        {kBottom, -1, {{-1, -1}, {-2, -1}}},
    };
    for (const Case &c : cases)
        for (int failing = -1; failing < 2; ++failing) {
            const bool alongRow = c.side == kLeft || c.side == kRight;
            Img img(48, 48, 95);
            auto set = [&](int64_t along, int64_t across) {
                img.fill(alongRow ? along : across, alongRow ? across : along, (alongRow ? along : across) + 1,
                         (alongRow ? across : along) + 1, 105);
            };
            for (int k = 1; k <= 4; ++k)
                set(20 + c.dir * k, 20);
            for (int n = 0; n < 2; ++n)
                if (n != failing)
                    set(20 + c.companions[n][0], 20 + c.companions[n][1]);
            RefineInput in;
            in.g = img.view();
            in.black = true;
            in.th = {100, 0, 5};
            int32_t x = -1, y = -1;
            const bool hit = scanHigh(in, {c.side, 20 - 8 * c.dir, 20 + 15 * c.dir, 20}, &x, &y);
            EXPECT_EQ(hit, failing < 0) << "side " << c.side << " failing companion " << failing;
            if (hit) {
                EXPECT_EQ(x, alongRow ? 20 + c.dir : 20) << "side " << c.side;
                EXPECT_EQ(y, alongRow ? 20 : 20 + c.dir) << "side " << c.side;
            }
        }
}

// A row scanned from the left over a neighbour (columns 30 to 49) to the
// document's own edge (column 70), label pixels the size of gray pixels,
// window margin m = 3. The outlines carry label 7 (the neighbour's
// columns 30 and 49) and 9 (the document's column 70). An edge beside
// another document's outline is passed over with that document's pixels;
// one beside this document's outline, or beside a label no document
// holds (an area dropped or merged: printing, noise), is taken. A scan
// that starts inside the neighbour, away from its outlines, is inside
// the document whose outline lies behind it.
TEST(MultidocSampling, AnEdgeOfAnotherDocumentIsPassedOver)
{
    struct Case {
        const char *what;
        LabelOwner owner7;
        bool labels;
        int64_t from;
        int32_t x;
    } const cases[] = {
        {"neighbour's edge", LabelOwner::kOther, true, 20, 70},
        {"an outline of this document", LabelOwner::kThis, true, 20, 30},
        {"a label no document holds", LabelOwner::kNone, true, 20, 30},
        {"one document on the page", LabelOwner::kNone, false, 20, 30},
        {"starting inside the neighbour", LabelOwner::kOther, true, 40, 70},
        {"starting inside this document", LabelOwner::kThis, true, 40, 41},
    };
    Img img(120, 40, 10), label(120, 40, 255);
    img.fill(30, 0, 50, 40, 200);
    img.fill(70, 0, 111, 40, 200);
    label.fill(30, 0, 31, 40, 7);
    label.fill(49, 0, 50, 40, 7);
    label.fill(70, 0, 71, 40, 9);
    for (const Case &c : cases) {
        RefineInput in;
        in.g = img.view();
        in.black = true;
        in.th = {40, 0, 3};
        in.lw = 120, in.lh = 40;
        in.sx = in.sy = 1;
        if (c.labels) {
            in.label = label.px.data();
            in.owner[7] = c.owner7;
            in.owner[9] = LabelOwner::kThis;
        }
        int32_t x = -1, y = -1;
        ASSERT_TRUE(scanHigh(in, {kLeft, c.from, 115, 20}, &x, &y)) << c.what;
        EXPECT_EQ(x, c.x) << c.what;
        EXPECT_EQ(y, 20) << c.what;
    }
}

TEST(MultidocSampling, LeftHitInsideTheMarginGoesToThePageEdge)
{
    // Background inside the band (130), the document (220) from column 6,
    // the page's first column outside the band (50).
    Img img(300, 200, 130);
    img.fill(6, 40, 201, 160, 220);
    img.fill(0, 0, 1, 200, 50);
    RefineInput in;
    in.g = img.view();
    in.resX = 300;
    in.black = false;
    in.th = {100, 160, 5};
    in.ML = in.MT = in.MR = in.MB = 12;
    in.lminX = 1, in.lminY = 12, in.lmaxX = 70, in.lmaxY = 55;
    in.lw = 100, in.lh = 70;
    in.sx = in.sy = 3;
    in.strX = 6, in.strY = 40, in.endX = 200, in.endY = 159;
    Samples sm;
    Window w;
    sampleBoundary(in, &sm, &w);
    EXPECT_EQ(w.strX, 6);
    // Rows inside the document give the left and right samples; the top
    // and bottom scans end on its first and last row.
    int left = 0, right = 0;
    for (int i = 0; i < sm.n; ++i) {
        ASSERT_TRUE(sm.y[i] >= 40 && sm.y[i] < 160) << sm.x[i] << "," << sm.y[i];
        if (sm.y[i] == 40 || sm.y[i] == 159)
            continue;
        if (sm.x[i] < 100) {
            EXPECT_EQ(sm.x[i], 0) << "row " << sm.y[i];
            ++left;
        } else {
            EXPECT_EQ(sm.x[i], 200) << "row " << sm.y[i];
            ++right;
        }
    }
    EXPECT_GT(left, 20);
    EXPECT_GT(right, 20);
}

// The outline of a large upright document: 26 samples on its left side
// at x 10000, 40 a little inside at 10012, one stray at 9990, and 30 on
// each other side. Its sides are long enough that any turn of 0.001
// spreads them over many values.
Samples uprightOutline(int *stray)
{
    Samples sm;
    for (int i = 0; i < 26; ++i)
        sm.add(10000, 10000 + 800 * i);
    for (int i = 0; i < 40; ++i)
        sm.add(10012, 10010 + 500 * i);
    *stray = sm.n;
    sm.add(9990, 20000);
    for (int i = 0; i < 30; ++i)
        sm.add(26000, 10000 + 680 * i);
    for (int i = 0; i < 30; ++i)
        sm.add(11000 + 500 * i, 9000);
    for (int i = 0; i < 30; ++i)
        sm.add(11000 + 500 * i, 31000);
    return sm;
}

RefineInput searchInput(const Img &img, double theta, int isIDCard)
{
    RefineInput in;
    in.g = img.view();
    in.resX = 300;
    in.black = true;
    in.theta = theta;
    in.isIDCard = isIDCard;
    in.strX = 10, in.strY = 20, in.endX = 300, in.endY = 400;
    return in;
}

TEST(MultidocAngleSearch, WithoutSamplesTheEstimateAndTheBoxStay)
{
    Img img(300, 330, 0); // only its size is read, by the border counts
    const Samples none;
    const Window win{950, 850, 2650, 3150};
    for (double theta : {0.01, -0.02, 0.0}) {
        SearchResult r;
        angleSearch(searchInput(img, theta, 0), none, win, &r);
        EXPECT_EQ(r.a, -theta) << theta;
        EXPECT_EQ(r.best, 0);
        EXPECT_EQ(r.ori.strX, 10);
        EXPECT_EQ(r.ori.strY, 20);
        EXPECT_EQ(r.ori.endX, 300);
        EXPECT_EQ(r.ori.endY, 400);
    }
}

// The outline of a w x h document turned by phi about (cx, cy): n samples
// on each side, truncated to pixels as the sampling finds them.
Samples turnedOutline(double w, double h, double phi, double cx, double cy, int n)
{
    Samples sm;
    const double c = std::cos(phi), s = std::sin(phi);
    const double u[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    for (int side = 0; side < 4; ++side) {
        const double *p = u[side], *q = u[(side + 1) % 4];
        for (int i = 1; i <= n; ++i) {
            const double t = double(i) / (n + 1);
            const double x = p[0] + t * (q[0] - p[0]), y = p[1] + t * (q[1] - p[1]);
            sm.add(int32_t(cx + x * c - y * s), int32_t(cy + x * s + y * c));
        }
    }
    return sm;
}

// A small document keeps every sample within the side tolerance over a
// stretch of about ten angles. The middle of that stretch is taken, not
// its last angle nor an estimate that happens to lie inside it.
TEST(MultidocAngleSearch, SmallDocumentTakesTheMiddleOfItsBestStretch)
{
    Img img(300, 300, 0); // only its size is read, by the border counts
    const Window win{500, 500, 2500, 2500};
    struct Case {
        double w, h, phi, estimateOff;
    } cases[] = {
        {709, 472, 0.5449, 0.0},   {709, 472, 0.5449, 0.004},  {709, 472, 0.5449, -0.004},
        {709, 472, -0.2799, 0.02}, {472, 709, 0.1712, -0.015}, {1011, 638, -0.0873, 0.003},
    };
    for (const Case &c : cases) {
        const Samples sm = turnedOutline(c.w, c.h, c.phi, 1500, 1500, 60);
        SearchResult r;
        angleSearch(searchInput(img, c.phi + c.estimateOff, 0), sm, win, &r);
        // The chosen turn undoes phi to within one and a half steps.
        EXPECT_NEAR(r.a, -c.phi, 0.0015) << c.w << " x " << c.h << " at " << c.phi << ", estimate off by "
                                         << c.estimateOff;
        int onSides = 0;
        for (int i = 0; i < sm.n; ++i)
            onSides += std::abs(r.bx[i] - r.ori.strX) < 3 || std::abs(r.bx[i] - r.ori.endX) < 3 ||
                       std::abs(r.by[i] - r.ori.strY) < 3 || std::abs(r.by[i] - r.ori.endY) < 3;
        EXPECT_EQ(onSides, sm.n) << "every sample lies on a side of the extent at the chosen turn";
    }
}

TEST(MultidocAngleSearch, SidesAreTheOutermostValuesSharedByManySamples)
{
    Img img(300, 300, 0);
    int stray = 0;
    const Samples sm = uprightOutline(&stray);
    const Window win{9500, 8500, 26500, 31500};
    struct Case {
        const char *what;
        double theta;
        int isIDCard;
        bool upright;
    } cases[] = {
        {"estimate right", 0.0, 0, true},
        {"estimate 0.004 off", -0.004, 0, true},
        {"card: the range widened to reach 0", -0.05, 1, true},
        {"no card: the range stops at 0.02", -0.05, 0, false},
    };
    for (const Case &c : cases) {
        SearchResult r;
        angleSearch(searchInput(img, c.theta, c.isIDCard), sm, win, &r);
        if (!c.upright) {
            EXPECT_GT(r.a, 0.0195) << c.what;
            continue;
        }
        EXPECT_EQ(r.a, 0.0) << c.what;
        EXPECT_EQ(r.best, 116) << c.what;
        // 9990 has one sample, 10000 has 26: the side stops there although
        // 10012 further in has 40.
        EXPECT_EQ(r.ori.strX, 10000) << c.what;
        EXPECT_EQ(r.ori.endX, 26000) << c.what;
        EXPECT_EQ(r.ori.strY, 9000) << c.what;
        EXPECT_EQ(r.ori.endY, 31000) << c.what;
        EXPECT_EQ(r.ext[kLeft].index, stray) << c.what;
        EXPECT_EQ(r.ext[kLeft].value, 9990) << c.what;
        EXPECT_EQ(r.bMinX, 9990) << c.what;
        EXPECT_EQ(r.bx[stray], 9990) << c.what;
    }
}

TEST(MultidocExtent, CornersTurnedBackAndTruncated)
{
    DocResult out;
    writeCorners({100, 50, 900, 600}, 0.002, &out);
    const double px[4] = {100, 101, 900, 901}, py[4] = {49, 599, 48, 598};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out.px[k], px[k]) << k;
        EXPECT_EQ(out.py[k], py[k]) << k;
    }
    EXPECT_EQ(out.minX, 100);
    EXPECT_EQ(out.maxX, 901);
    EXPECT_EQ(out.minY, 48);
    EXPECT_EQ(out.maxY, 599);
    EXPECT_TRUE(out.corners);
}

// A page whose first column is dark (30) above and below the document's
// rows 100..199 and bright (200) beside it; inside the background band
// (150) elsewhere.
Img leftBorderPage()
{
    Img img(400, 300, 150);
    img.fill(0, 0, 1, 300, 30);
    img.fill(0, 100, 1, 200, 200);
    return img;
}

TEST(MultidocExtent, NonBlackBackingSnapsToABorderItRunsInto)
{
    const Img img = leftBorderPage();
    struct Case {
        const char *what;
        int singleFull;
        int32_t oriStrX;
        double a;
        int32_t strX;
        bool corners;
    } cases[] = {
        {"runs into the left border", 0, 6, 0, 0, true},
        {"left side refined on its extreme sample: kept", 1, 20, 0, 5, true},
        {"turned too far: the search's extent as it is", 1, 20, 0.007, 20, true},
    };
    for (const Case &c : cases) {
        RefineInput in;
        in.g = img.view();
        in.resX = 300;
        in.black = false;
        in.th = {100, 180, 5};
        in.ML = in.MT = in.MR = in.MB = 10;
        in.strX = 5, in.strY = 100, in.endX = 300, in.endY = 200;
        in.singleFull = c.singleFull;
        Samples sm;
        sm.add(5, 150); // every side's extreme sample
        SearchResult r;
        r.a = c.a;
        r.ori = {c.oriStrX, 100, 300, 200};
        const DocResult out = refineNonBlack(in, sm, r);
        EXPECT_EQ(out.strX, c.strX) << c.what;
        EXPECT_EQ(out.strY, 100) << c.what;
        EXPECT_EQ(out.endX, 300) << c.what;
        EXPECT_EQ(out.endY, 200) << c.what;
        EXPECT_EQ(out.angle, -c.a) << c.what;
        EXPECT_EQ(out.corners, c.corners) << c.what;
    }
    // Several documents, away from every margin: the search's extent, as
    // for a document alone.
    RefineInput in;
    in.g = img.view();
    in.th = {100, 180, 5};
    in.ML = in.MT = in.MR = in.MB = 10;
    in.strX = 50, in.strY = 60, in.endX = 300, in.endY = 250;
    in.theta = 0.01;
    Samples sm;
    SearchResult r;
    r.a = -0.0105;
    r.ori = {48, 58, 302, 251};
    const DocResult out = refineNonBlack(in, sm, r);
    EXPECT_EQ(out.strX, 48);
    EXPECT_EQ(out.endY, 251);
    EXPECT_EQ(out.angle, 0.0105);
    EXPECT_TRUE(out.corners);
}

TEST(MultidocExtent, OutliersTrimmedByWalkingInward)
{
    Img img(100, 100, 0);
    struct Case {
        const char *what;
        int resX, isIDCard;
        std::vector<int32_t> outside; // x' left of the extent
        int inside;                   // samples at OriStrX and beyond
        int32_t oriStrX, out;
    } cases[] = {
        {"8 of 100 outside: kept", 300, 0, std::vector<int32_t>(8, 400), 92, 500, 500},
        {"9 of 100 outside: moved to them", 300, 0, std::vector<int32_t>(9, 400), 91, 500, 400},
        {"an identity card is never trimmed", 300, 1, std::vector<int32_t>(9, 400), 91, 500, 500},
        {"isolated values skipped", 64, 0, {10, 12, 40, 41, 42}, 35, 60, 40},
        {"a minimum below 0 walks from the last slot", 300, 0, {-200, -100, -99, -98, -97}, 15, 100, -100},
    };
    for (const Case &c : cases) {
        RefineInput in;
        in.g = img.view();
        in.resX = c.resX;
        in.isIDCard = c.isIDCard;
        Samples sm;
        SearchResult r;
        r.ori = {c.oriStrX, 0, 10000, 10000};
        int n = 0;
        for (int32_t v : c.outside)
            r.bx[n++] = v;
        for (int i = 0; i < c.inside; ++i)
            r.bx[n++] = c.oriStrX + i;
        sm.n = n;
        r.bMinX = *std::min_element(r.bx, r.bx + n);
        r.bMaxX = *std::max_element(r.bx, r.bx + n);
        r.bMaxY = 10000;
        const Marks m = trimAndExtendBlack(in, sm, r);
        EXPECT_EQ(r.ori.strX, c.out) << c.what;
        EXPECT_FALSE(m.side[kLeft]) << c.what;
    }
}

TEST(MultidocExtent, StraightEdgeExtendedToItsExtremeSample)
{
    struct Case {
        const char *what;
        int32_t xe;
        uint8_t beside;
        double a;
        int singleFull;
        int32_t strX;
    } cases[] = {
        {"3 outside the tolerance 2: examined", 197, 200, 0, 1, 197},
        {"2 outside: not examined", 198, 200, 0, 1, 200},
        {"150 outside, mean 31 over the limit 30", 50, 31, 0, 1, 50},
        {"150 outside, mean 30", 50, 30, 0, 1, 200},
        {"60 outside, mean 81 over the limit 80", 140, 81, 0, 1, 140},
        {"60 outside, mean 80", 140, 80, 0, 1, 200},
        {"turned by 0.0025: no extension", 140, 81, 0.0025, 1, 200},
        {"several documents: no extension", 140, 81, 0, 0, 200},
    };
    for (const Case &c : cases) {
        Img img(400, 300, 0);
        img.fill(c.xe, 150, c.xe + 1, 151, 100);           // the sample is document
        img.fill(c.xe + 1, 150, c.xe + 11, 155, c.beside); // its 35 neighbours
        RefineInput in;
        in.g = img.view();
        in.resX = 300;
        in.th = {40, 0, 5};
        in.singleFull = c.singleFull;
        in.isIDCard = 1; // no trimming
        Samples sm;
        sm.add(c.xe, 150);
        SearchResult r;
        r.a = c.a;
        r.ori = {200, 50, 350, 250};
        const Marks m = trimAndExtendBlack(in, sm, r);
        EXPECT_EQ(r.ori.strX, c.strX) << c.what;
        EXPECT_EQ(m.side[kLeft], c.strX != 200) << c.what;
        EXPECT_EQ(r.ori.strY, 50) << c.what;
        EXPECT_EQ(r.ori.endX, 350) << c.what;
        EXPECT_EQ(r.ori.endY, 250) << c.what;
    }
}

TEST(MultidocExtent, SideOutToThePageBorderOverABrightStrip)
{
    for (uint8_t strip : {81, 80}) {
        Img img(100, 1600, 0);
        img.fill(0, 0, 3, 1600, strip);
        RefineInput in;
        in.g = img.view();
        in.resX = 300;
        in.th = {40, 0, 5};
        in.singleFull = 1;
        in.isIDCard = 1;
        Samples sm;
        sm.add(0, 700); // on the first column
        SearchResult r;
        r.a = 0.0015; // 1500 rows: tolerance trunc(2.25) + 2 = 4
        r.ori = {3, 10, 60, 1510};
        const Marks m = trimAndExtendBlack(in, sm, r);
        EXPECT_EQ(r.ori.strX, strip == 81 ? int32_t(-700 * std::sin(0.0015)) : 3) << int(strip);
        EXPECT_EQ(m.side[kLeft], strip == 81);
        EXPECT_EQ(r.ori.strY, 10);
        EXPECT_EQ(r.ori.endY, 1510);
    }
}

TEST(MultidocExtent, BlackBackingBorderCheck)
{
    struct Case {
        const char *what;
        uint8_t a, b, S;
        bool refined, bit7;
        int32_t boxStrX;
        double a_star, theta, margin;
        int32_t left;
    } cases[] = {
        {"dark beyond, bright beside: onto the border", 40, 40, 120, false, false, 5, 0, 0, 10, 0},
        {"refined side keeps its value", 40, 40, 120, true, false, 5, 0, 0, 10, 6},
        {"bright all along: the earlier box", 100, 104, 120, false, false, 5, 0, 0, 10, 5},
        {"bit 7: a and b 4 apart is not bright", 100, 104, 120, false, true, 5, 0, 0, 10, 6},
        {"S 65 is dark", 40, 40, 65, false, false, 5, 0, 0, 10, 6},
        {"a 65: neither bright nor snapped", 65, 40, 120, false, false, 5, 0, 0, 10, 6},
        {"box from column 0: no check", 40, 40, 120, false, false, 0, 0, 0, 10, 6},
        {"turned by 0.002: no check", 40, 40, 120, false, false, 5, 0.002, 0, 10, 6},
        {"margins 40 with an upright estimate: snapped", 40, 40, 120, false, false, 5, 0, 0, 40, 0},
        {"margins replaced by the rotated top margin", 40, 40, 120, false, false, 5, 0, 0.1, 40, 20},
    };
    for (const Case &c : cases) {
        Img img(400, 300, 0);
        img.fill(0, 0, 1, 50, c.a);
        img.fill(0, 50, 1, 100, c.b);
        img.fill(0, 100, 1, 200, c.S);
        img.fill(0, 200, 1, 300, c.b);
        RefineInput in;
        in.g = img.view();
        in.resX = 300;
        in.ML = in.MT = in.MR = in.MB = c.margin;
        in.strX = c.boxStrX, in.strY = 100, in.endX = 300, in.endY = 200;
        in.theta = c.theta;
        const double cx[4] = {300, 300, 5, 5};
        std::copy(cx, cx + 4, in.cornerX);
        in.multiDocument = c.bit7;
        SearchResult r;
        r.a = c.a_star;
        r.ori = {c.margin == 40 ? 20 : 6, 100, 300, 200};
        Marks m;
        m.side[kLeft] = c.refined;
        const DocResult out = borderCheckBlack(in, r, m);
        EXPECT_EQ(out.strX, c.left) << c.what;
        EXPECT_EQ(out.strY, 100) << c.what;
        EXPECT_EQ(out.endX, 300) << c.what;
        EXPECT_EQ(out.endY, 200) << c.what;
        EXPECT_EQ(out.angle, -c.a_star) << c.what;
    }
    // An upright document: corners (left, top), (left, bottom), (right,
    // top), (right, bottom) and its bounds.
    Img img(400, 300, 0);
    RefineInput in;
    in.g = img.view();
    in.strX = 5, in.strY = 100, in.endX = 300, in.endY = 200;
    SearchResult r;
    r.ori = {7, 101, 298, 199};
    const DocResult out = borderCheckBlack(in, r, Marks{});
    const double px[4] = {7, 7, 298, 298}, py[4] = {101, 199, 101, 199};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out.px[k], px[k]);
        EXPECT_EQ(out.py[k], py[k]);
    }
    EXPECT_EQ(out.minX, 7);
    EXPECT_EQ(out.maxX, 298);
    EXPECT_EQ(out.minY, 101);
    EXPECT_EQ(out.maxY, 199);
}

} // namespace
