// Numeric helpers: line fit against an independent centred regression,
// intersections, maxima, boxes, eigen pairs, thresholds, steps.
#include "analysis/qy/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The mean squared offset of the points from A x + B y + C = 0.
double meanSquare(const std::vector<QYPoint> &p, double a, double b, double c)
{
    // The offsets are not divided by hypot(a, b): with b = 1 they are vertical distances, with a =
    // 1 horizontal ones. An empty vector would divide zero by zero, so callers pass at least one
    // point.
    double sum = 0;
    for (const QYPoint &q : p)
        sum += (a * q.x + b * q.y + c) * (a * q.x + b * q.y + c);
    return sum / double(p.size());
}

TEST(QYNumeric, FitLineCases)
{
    struct Case {
        std::vector<QYPoint> points;
        int32_t mode;
        int32_t result;
        double a, b, c;
        int64_t score;
    };
    // The coefficient that equals 1 shows which regression was kept. The diagonal gives -x + y = 0
    // in mode 3, where both fits have no residual and y on x wins the tie, but x - y = 0 in mode
    // 1. The vertical points have no spread in x and must come out as x - 4 = 0. Identical points
    // have no spread at all and are refused, as are a single point and mode 4.
    const Case cases[] = {
        {{{0, 0}, {1, 1}, {2, 2}}, 3, 0, -1, 1, 0, 100},
        {{{4, 0}, {4, 5}, {4, 9}}, 3, 0, 1, 0, -4, 100},
        {{{0, 7}, {3, 7}, {9, 7}}, 3, 0, 0, 1, -7, 100},
        {{{2, 2}, {2, 2}, {2, 2}}, 3, -1, 0, 0, 0, 0},
        {{{2, 2}}, 3, -1, 0, 0, 0, 0},
        {{{0, 0}, {1, 1}}, 4, -1, 0, 0, 0, 0},
        {{{0, 0}, {1, 1}, {2, 2}}, 1, 0, 1, -1, 0, 100},
    };
    for (const Case &c : cases) {
        // The starting values match no expected result, so an output that a successful call left
        // unwritten would show up below.
        double a = 9, b = 9, cc = 9;
        int64_t score = -1;
        ASSERT_EQ(QYFitLine(c.points.data(), int32_t(c.points.size()), &a, &b, &cc, c.mode, &score), c.result);
        // For a refused fit only the return value is compared; its outputs are left open.
        if (c.result != 0)
            continue;
        EXPECT_NEAR(a, c.a, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
        EXPECT_NEAR(cc, c.c, 1e-12);
        EXPECT_EQ(score, c.score);
    }
}

TEST(QYNumeric, FitLineMatchesAnIndependentRegressionAndScore)
{
    // The fixed seed repeats the same raw sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<QYPoint> points;
        const double slope = std::uniform_real_distribution<>(-3, 3)(random);
        for (int i = 0; i < 12; ++i) {
            const int x = int(random() % 200);
            // Noise of -4 to 4 is added before the cut to int: slope 1.5, x = 10 and a draw of 8
            // give 15 + 8 - 4 = 19.
            points.push_back({x, int(slope * x + int(random() % 9) - 4)});
        }
        // Centred least squares of y on x and of x on y.
        double mx = 0, my = 0;
        for (const QYPoint &p : points)
            mx += p.x, my += p.y;
        mx /= double(points.size()), my /= double(points.size());
        double sxx = 0, syy = 0, sxy = 0;
        for (const QYPoint &p : points)
            sxx += (p.x - mx) * (p.x - mx), syy += (p.y - my) * (p.y - my), sxy += (p.x - mx) * (p.y - my);
        // Both spreads are divisors below, so a round whose points share one x or one y must stop
        // the test here.
        ASSERT_GT(sxx, 0);
        ASSERT_GT(syy, 0);
        // Both lines pass through the centroid. For (0,0), (1,1), (2,2) the means are 1 and sxx =
        // sxy = 2, so ayx = -1 and cyx = -(1 - 1) = 0, the line -x + y = 0.
        const double ayx = -sxy / sxx, cyx = -(my + ayx * mx);
        const double bxy = -sxy / syy, cxy = -(mx + bxy * my);
        // Each residual is measured along its own dependent axis, y for the first and x for the
        // second. Mode 3 is expected to keep the smaller of the two.
        const double ryx = meanSquare(points, ayx, 1, cyx), rxy = meanSquare(points, 1, bxy, cxy);
        double a = 0, b = 0, c = 0;
        int64_t score = 0;
        ASSERT_EQ(QYFitLine(points.data(), int32_t(points.size()), &a, &b, &c, 3, &score), 0);
        // The comparison is strict so that equal residuals keep y on x, the same tie rule as the
        // diagonal in FitLineCases.
        const bool xOnY = rxy < ryx;
        EXPECT_NEAR(a, xOnY ? 1 : ayx, 1e-6);
        EXPECT_NEAR(b, xOnY ? bxy : 1, 1e-6);
        EXPECT_NEAR(c, xOnY ? cxy : cyx, 1e-6);
        const double r = xOnY ? rxy : ryx;
        // 100 - 5 r is whole exactly where r is a multiple of 0.2, and there a tiny rounding
        // difference moves the truncated score by one. Such values are also multiples of 1e-6, so
        // this filter catches them.
        if (std::fabs(r - std::round(r * 1e6) / 1e6) < 1e-9)
            continue; // truncation at an exact boundary is not worth comparing
        // The score is cut, not rounded: r = 3.3 gives 83.5 and so 83. From r = 20 on the formula
        // would reach zero or less, hence the floor at 0.
        EXPECT_EQ(score, r >= 20 ? 0 : int64_t(100 - 5 * r)) << r;
    }
}

TEST(QYNumeric, ScoreFollowsTheResidualOfTheKeptFit)
{
    // A zig-zag about y = 0: the y-on-x fit keeps a residual between 0 and 20.
    const std::vector<QYPoint> points = {{0, 2}, {1, -2}, {2, 2}, {3, -2}, {0, -1}, {1, 1}, {2, -1}, {3, 1}};
    // For y on x the slope is -2 / 10 = -0.2 and the squared residuals sum to 20 - 0.4 = 19.6.
    // Over 8 points r is 2.45, and 100 - 12.25 = 87.75 is cut to 87.
    double a = 0, b = 0, c = 0;
    int64_t score = 0;
    ASSERT_EQ(QYFitLine(points.data(), 8, &a, &b, &c, 2, &score), 0);
    const double r = meanSquare(points, a, b, c);
    ASSERT_GT(r, 0);
    ASSERT_LT(r, 20);
    EXPECT_EQ(score, int64_t(100 - 5 * r));
    // Here the slope is -4 and the squared residuals sum to 400 - 80 = 320, so r = 80. Unclamped,
    // the score would be -300.
    const std::vector<QYPoint> far = {{0, 10}, {1, -10}, {2, 10}, {3, -10}};
    ASSERT_EQ(QYFitLine(far.data(), 4, &a, &b, &c, 2, &score), 0);
    EXPECT_EQ(score, 0) << "a residual of 20 or more";
}

TEST(QYNumeric, IntersectionsAndAngles)
{
    double out[2] = {0, 0};
    // The crossing (5, 0) lies beyond the segment from (0, 0) to (1, 0): the point pairs define
    // endless lines, not segments.
    ASSERT_EQ(QYIntersectLines({0, 0}, {1, 0}, {5, -1}, {5, 1}, out), 0);
    EXPECT_DOUBLE_EQ(out[0], 5);
    EXPECT_DOUBLE_EQ(out[1], 0);
    ASSERT_EQ(QYIntersectLines({0, 0}, {1, 1}, {0, 4}, {4, 0}, out), 0);
    EXPECT_DOUBLE_EQ(out[0], 2);
    EXPECT_DOUBLE_EQ(out[1], 2);
    // Two vertical lines never meet, which is reported as unusable data and not as a bad
    // parameter.
    EXPECT_EQ(QYIntersectLines({0, 0}, {0, 2}, {5, -1}, {5, 1}, out), QY_UNUSABLE);
    double angle = 0;
    // The arguments are the coefficients a and b of the line: a = 3 with b = 0 is vertical and
    // must give exactly 90, while a = -1 with b = 1 is y = x.
    EXPECT_EQ(QYLineAngle(&angle, 3, 0), 0);
    EXPECT_EQ(angle, 90);
    EXPECT_EQ(QYLineAngle(&angle, -1, 1), 0);
    EXPECT_NEAR(angle, 45, 1e-12);
    EXPECT_EQ(QYLineAngle(nullptr, -1, 1), QY_PARAERROR);
}

TEST(QYNumeric, MaximaAndPointBoxes)
{
    // All values are negative, so a search that started from 0 would wrongly return 0.
    int32_t values[] = {-5, -2, -9};
    QYBuffer buffer{reinterpret_cast<uint8_t *>(values), 12, 3, 0, 0};
    int32_t status = 1;
    EXPECT_EQ(QYBufferMax(&buffer, &status), -2);
    EXPECT_EQ(status, 0);
    buffer.iDataNumber = 0;
    // The error code comes back through the same int as a maximum, so a caller has to read the
    // status to tell the two apart.
    EXPECT_EQ(QYBufferMax(&buffer, &status), QY_UNUSABLE);
    EXPECT_EQ(status, QY_UNUSABLE);
    // Four values need 16 bytes and the buffer has 12; the count must be checked against the
    // capacity before reading.
    buffer.iDataNumber = 4; // more than its capacity holds
    EXPECT_EQ(QYBufferMax(&buffer, &status), QY_UNUSABLE);
    EXPECT_EQ(QYBufferMax(nullptr, &status), QY_PARAERROR);
    EXPECT_EQ(QYMaxOfInts(values, 3, &status), -2);
    EXPECT_EQ(QYMaxOfInts(values, 0, &status), QY_PARAERROR);
    EXPECT_EQ(status, QY_PARAERROR);

    // The array holds x, y pairs: (1.5, -2), (-3, 4) and (0, 9).
    const double points[] = {1.5, -2, -3, 4, 0, 9};
    double minY = 0, maxY = 0, minX = 0, maxX = 0;
    // The y limits come before the x limits. All four are double pointers, so a swapped order
    // would still compile.
    ASSERT_EQ(QYPointsBoundingBox(points, 3, &minY, &maxY, &minX, &maxX), 0);
    EXPECT_EQ(minX, -3);
    EXPECT_EQ(maxX, 1.5);
    EXPECT_EQ(minY, -2);
    EXPECT_EQ(maxY, 9);
    EXPECT_EQ(QYPointsBoundingBox(points, 0, &minY, &maxY, &minX, &maxX), QY_PARAERROR);
}

TEST(QYNumeric, FindBoundingBoxAgainstAPlainScan)
{
    std::mt19937 random(3);
    const int w = 97, h = 31;
    std::vector<uint8_t> pixels(size_t(w * h));
    for (int round = 0; round < 100; ++round) {
        for (uint8_t &p : pixels)
            p = (random() % 50 == 0) ? 7 : 1;
        QYImage image{pixels.data(), w, h, 0, 0, 8, w, 0, 0};
        // The fields run left, right, top, bottom. Left is 0 to 39 and right 50 to 96, top 0 to 9
        // and bottom 15 to 30, so the rectangle is never empty and stays inside the 97 x 31 image.
        const QYRect search{int(random() % 40), 50 + int(random() % 47), int(random() % 10), 15 + int(random() % 16)};
        for (const int32_t mode : {1, 2}) {
            // The box starts inverted so that the first match sets all four sides; iRight still at
            // -1 afterwards means no pixel matched.
            QYRect expected{INT32_MAX, -1, INT32_MAX, -1};
            // Mode 1 bounds the pixels equal to 7, mode 2 those that differ from it. Both sides of
            // the search rectangle are inclusive.
            for (int y = search.iTop; y <= search.iBottom; ++y)
                for (int x = search.iLeft; x <= search.iRight; ++x)
                    if ((pixels[size_t(y * w + x)] == 7) == (mode == 1)) {
                        expected = {std::min(expected.iLeft, x), std::max(expected.iRight, x),
                                    std::min(expected.iTop, y), std::max(expected.iBottom, y)};
                    }
            QYRect box{};
            const int32_t result = QYFindBoundingBox(&image, &search, &box, 7, mode);
            if (expected.iRight < 0) {
                EXPECT_EQ(result, QY_NOTHING);
                continue;
            }
            ASSERT_EQ(result, 0);
            EXPECT_EQ(box.iLeft, expected.iLeft);
            EXPECT_EQ(box.iRight, expected.iRight);
            EXPECT_EQ(box.iTop, expected.iTop);
            EXPECT_EQ(box.iBottom, expected.iBottom);
        }
    }
    QYImage colour{pixels.data(), w, h, 0, 0, 24, w, 0, 0};
    const QYRect all{0, w - 1, 0, h - 1};
    QYRect box{};
    EXPECT_EQ(QYFindBoundingBox(&colour, &all, &box, 7, 1), QY_PARAERROR);
    QYImage gray{pixels.data(), w, h, 0, 0, 8, w, 0, 0};
    EXPECT_EQ(QYFindBoundingBox(&gray, &all, &box, 7, 3), QY_PARAERROR);
    const QYRect beyond{-5, w + 10, -5, h + 10};
    EXPECT_NE(QYFindBoundingBox(&gray, &beyond, &box, 1, 1), QY_PARAERROR) << "clipped to the image";
}

TEST(QYNumeric, EigenPairsSatisfyTheirEquations)
{
    // The two diagonal matrices put the larger value on either axis, which catches a vector
    // formula that collapses when the off-diagonal is 0. The last one has determinant 0, so its
    // values are 5 and 0.
    const double matrices[][4] = {{2, 1, 1, 3}, {5, 0, 0, 1}, {1, 0, 0, 5}, {4, -2, -2, 1}};
    for (const auto &m : matrices) {
        double l1 = 0, l2 = 0, v1[2], v2[2];
        ASSERT_EQ(QYEigenValues2x2(m, &l1, &l2), 0);
        ASSERT_EQ(QYEigenVectors2x2(m, v1, v2, l1, l2), 0);
        EXPECT_GE(l1, l2);
        for (const auto &[l, v] : {std::pair{l1, v1}, std::pair{l2, v2}}) {
            EXPECT_NEAR(m[0] * v[0] + m[1] * v[1], l * v[0], 1e-9);
            EXPECT_NEAR(m[2] * v[0] + m[3] * v[1], l * v[1], 1e-9);
            // The zero vector would satisfy both equations above, so unit length is checked as
            // well.
            EXPECT_NEAR(std::hypot(v[0], v[1]), 1, 1e-12);
        }
    }
    // The off-diagonal entries 2 and 3 differ, and both functions must refuse a matrix that is not
    // symmetric.
    const double skew[4] = {1, 2, 3, 4};
    double l1, l2, v[2];
    EXPECT_EQ(QYEigenValues2x2(skew, &l1, &l2), QY_PARAERROR);
    EXPECT_EQ(QYEigenVectors2x2(skew, v, v, 1, 1), QY_PARAERROR);
}

TEST(QYNumeric, ResampleToIntsCases)
{
    const double input[] = {1, 2, 4, 3};
    int32_t out[8];
    // The results are scaled so that the largest becomes 100: the input maximum 4 maps to 100 and
    // 1 maps to 25.
    ASSERT_EQ(QYResampleToInts(out, 4, 100, input, 4, 10), 0);
    EXPECT_EQ((std::vector<int32_t>(out, out + 4)), (std::vector<int32_t>{25, 50, 100, 75}));
    // n = 8 from m = 4: weights in eighths, the input periodic at the end.
    ASSERT_EQ(QYResampleToInts(out, 8, 1000, input, 4, 10), 0);
    std::vector<int64_t> raw;
    // At i = 1 the weights are 4 and 4, giving 4 * 20 + 4 * 10 = 120; the largest is 8 * 40 = 320,
    // so out[1] is 375. At i = 7 the right neighbour wraps to input[0], giving 160 and 500.
    for (int i = 0; i < 8; ++i) {
        const int p = i * 4 / 8, f = (i * 4) % 8;
        raw.push_back(int64_t(f) * int32_t(input[(p + 1) % 4] * 10) + int64_t(8 - f) * int32_t(input[p] * 10));
    }
    const int64_t largest = *std::max_element(raw.begin(), raw.end());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], 1000 * raw[size_t(i)] / largest) << i;
    EXPECT_EQ(QYResampleToInts(out, 0, 1, input, 4, 1), QY_PARAERROR);
    // With a maximum of 0 there is nothing to scale by, which is a different error from an output
    // length of 0.
    const double zeros[] = {0, 0};
    EXPECT_EQ(QYResampleToInts(out, 2, 1, zeros, 2, 1), QY_UNUSABLE);
}

TEST(QYNumeric, HistogramsAndIntermeans)
{
    const uint8_t pixels[] = {0, 5, 5, 200, 255, 5};
    const uint8_t mask[] = {1, 0, 1, 1, 0, 1};
    int32_t histogram[256] = {};
    int32_t count = 0;
    // Both range ends are inclusive: 5 and 200 are counted, 0 and 255 are not.
    ASSERT_EQ(QYHistogramInRange(pixels, 3, 2, histogram, 5, 200), 0);
    EXPECT_EQ(histogram[5], 3);
    EXPECT_EQ(histogram[200], 1);
    EXPECT_EQ(histogram[0] + histogram[255], 0);
    // The mask lets through 0, 5, 200 and 5. The two fives are added to the three already in the
    // bin.
    ASSERT_EQ(QYMaskedHistogram(pixels, mask, 1, 3, 2, histogram, &count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(histogram[5], 5) << "not cleared first";
    ASSERT_EQ(QYHistogram(pixels, 3, 2, histogram, &count), 0);
    // The count is a running total too: 4 from the masked call plus the 6 pixels of this one.
    EXPECT_EQ(count, 10);
    EXPECT_EQ(QYHistogramInRange(nullptr, 3, 2, histogram, 0, 255), QY_PARAERROR);

    struct Case {
        std::vector<std::pair<int, int>> bins;
    };
    for (const Case &c : {Case{{{10, 100}, {200, 100}}}, Case{{{10, 500}, {200, 20}}}, Case{{{40, 7}, {41, 3}, {220, 9}}}}) {
        std::vector<int32_t> h(256, 0);
        int lowBin = 255, highBin = 0;
        for (const auto &[bin, n] : c.bins)
            h[size_t(bin)] = n, lowBin = std::min(lowBin, bin), highBin = std::max(highBin, bin);
        // The exact threshold is left open. Above the lowest bin and at most the highest, it
        // always leaves occupied bins both below it and from it upwards, even with counts as
        // uneven as 500 and 20.
        const int32_t t = QYIntermeansThreshold(h.data(), 256);
        EXPECT_GT(t, lowBin);
        EXPECT_LE(t, highBin);
    }
}

TEST(QYNumeric, StepAlongAngle)
{
    struct Case {
        int32_t angle;
        QYPoint expected;
    };
    // Rounding adds 0.5 before truncating (-99.5 gives -99); the 45-degree
    // slope is 0.9999... in ten-thousandths: 71 * 9999 / 10000 = 70.
    const QYPoint from{10, 20};
    // Angles are in thousandths of a degree, and the arguments 10 and 254 make a step of 100. At
    // 45 degrees x moves by 70.7 + 0.5, cut to 71, and y follows from the cut x, which gives (81,
    // 90).
    for (const Case c : {Case{0, {110, 20}}, Case{90000, {10, 120}}, Case{180000, {-89, 20}}, Case{45000, {81, 90}}}) {
        QYPoint to{};
        ASSERT_EQ(QYStepAlongAngle(&from, &to, 10, c.angle, 254), 0);
        EXPECT_EQ(to.x, c.expected.x) << c.angle;
        EXPECT_EQ(to.y, c.expected.y) << c.angle;
    }
    EXPECT_EQ(QYStepAlongAngle(nullptr, nullptr, 10, 0, 254), QY_PARAERROR);
}

} // namespace
