// The polar angle signature: winding, rotation, quantisation and the check.
#include "orientation/angle_signature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/qy/tracked_alloc.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "shape_fixtures.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The buffer borrows the vector's storage: nothing is copied, so the vector must outlive the
// buffer and must not grow while it is in use. The byte size is 8 per double, so 64 angles give
// 512, with the count beside it.
QYBuffer plainBuffer(std::vector<double> &values)
{
    return {reinterpret_cast<uint8_t *>(values.data()), int32_t(values.size() * 8), int32_t(values.size()), 0,
            QY_ALLOC_PLAIN};
}

TEST(AngleSignature, SequenceWindsOnceClockwiseFromTheTemplatesBase)
{
    // A square traced clockwise on the page, from its top middle.
    std::vector<QYPoint> square;
    for (int x = 10; x < 20; ++x)
        square.push_back({x, 0});
    for (int y = 0; y < 20; ++y)
        square.push_back({20, y});
    for (int x = 20; x > 0; --x)
        square.push_back({x, 20});
    for (int y = 20; y > 0; --y)
        square.push_back({0, y});
    for (int x = 0; x < 10; ++x)
        square.push_back({x, 0});
    const auto n = int32_t(square.size());
    QYCentroid c{};
    const QYOwnerTag owner = 0xA11;
    QYBuffer seq{nullptr, 0, 0, owner, QY_ALLOC_TRACKED};
    // The flag picks the angle given to a start straight above the centre: 0 when it is 1, pi when
    // it is 0. The rest of the sequence shifts with it.
    for (const int above : {1, 0}) {
        ASSERT_EQ(AOPolarAngleSequence(square.data(), n, &c, &seq, 0, above, 0), 0);
        EXPECT_EQ(c.iValid, 1u) << "the centre is computed on demand";
        const auto *s = reinterpret_cast<const double *>(seq.cpBuf);
        const double base = above ? 0 : kPi;
        EXPECT_EQ(s[0], base);
        EXPECT_NEAR(s[20], base + kPi / 2, 1e-12) << "straight right of the centre";
        // The last point, (9, 0), stops one cell short of the start, so the angle is atan(1/10),
        // about 0.1, under a full turn.
        EXPECT_NEAR(s[n - 1], base + 2 * kPi, 0.2) << "one turn on";
    }
    EXPECT_EQ(AOPolarAngleSequence(square.data(), 0, &c, &seq, 0, 1, 0), QY_NOTHING);
    EXPECT_EQ(AOPolarAngleSequence(square.data(), -1, &c, &seq, 0, 1, 0), QY_PARAERROR);
    EXPECT_EQ(AOPolarAngleSequence(square.data(), n, &c, nullptr, 0, 1, 0), QY_PARAERROR);
    // The fixed twin: 1/1024 radian, a full turn 6434.
    ASSERT_EQ(AOPolarAngleSequenceFixed(square.data(), n, &c, &seq, 0, 1, 0), 0);
    const auto *f = reinterpret_cast<const int32_t *>(seq.cpBuf);
    EXPECT_EQ(f[0], 0);
    EXPECT_NEAR(f[n - 1], 6434, 200);
    QYFreeOwned(0, 0, owner);
}

TEST(AngleSignature, PointOnTheCentroidTakesNoTurn)
{
    // Corners of a square with its centre in the middle of the list; the
    // centroid stays at the centre.
    const std::vector<QYPoint> points = {{0, 0}, {20, 0}, {10, 10}, {20, 20}, {0, 20}};
    const QYOwnerTag owner = 0xA12;
    QYBuffer seq{nullptr, 0, 0, owner, QY_ALLOC_TRACKED};
    QYCentroid c{};
    c.iScale = 128;
    ASSERT_EQ(AOPolarAngleSequence(points.data(), 5, &c, &seq, 0, 1, 0), 0);
    ASSERT_EQ(c.dX, 10.0);
    ASSERT_EQ(c.dY, 10.0);
    const auto *s = reinterpret_cast<const double *>(seq.cpBuf);
    // A point on the centre has no direction of its own. Repeating the previous angle keeps the
    // running sum intact, so the step from (20, 0) to (20, 20) still counts as one quarter turn.
    EXPECT_EQ(s[2], s[1]) << "the centre keeps the angle it met";
    EXPECT_NEAR(s[4] - s[0], 3 * kPi / 2, 1e-12) << "three corners on, three quarter turns";
    ASSERT_EQ(AOPolarAngleSequenceFixed(points.data(), 5, &c, &seq, 0, 1, 0), 0);
    const auto *f = reinterpret_cast<const int32_t *>(seq.cpBuf);
    EXPECT_EQ(f[2], f[1]);
    EXPECT_NEAR(f[4] - f[0], 3 * 1608, 3);
    QYFreeOwned(0, 0, owner);
}

TEST(AngleSignature, RotationContinuesPastTheEndByWholeTurns)
{
    std::vector<double> s = {0, 1, 2, 3, 4, 5, 6};
    QYBuffer in = plainBuffer(s);
    QYBuffer out{nullptr, 0, 0, 0, QY_ALLOC_PLAIN};
    ASSERT_EQ(AORotateAngleSequence(in, 2, &out), 0);
    // Entry i is s[i + 2] - s[2]. Past the end the index wraps and 2 pi is added, so the sequence
    // keeps rising: entry 5 is 0 - 2 + 2 pi, about 4.28, after the 4 before it.
    const double want[7] = {0, 1, 2, 3, 4, -2 + 2 * kPi, -1 + 2 * kPi};
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(reinterpret_cast<double *>(out.cpBuf)[i], want[i]) << i;
    EXPECT_EQ(AORotateAngleSequence(in, 2, nullptr), QY_PARAERROR);
    // The call allocated this plain buffer, so it goes back through FreeMemory; the input still
    // belongs to the vector.
    FreeMemory(out.cpBuf);
}

TEST(AngleSignature, QuantisationSamplesTheCyclicSequence)
{
    std::vector<double> s64(64), s32(32);
    for (int i = 0; i < 64; ++i)
        s64[i] = i * kPi / 32;
    for (int i = 0; i < 32; ++i)
        s32[i] = i * kPi / 16;
    int8_t bytes[64];
    ASSERT_EQ(AOQuantizeAngleSignature(bytes, 64, 127, 4 * kPi, plainBuffer(s64)), 0);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[32], 32) << "pi";
    EXPECT_EQ(bytes[63], int8_t(std::trunc(127 * (63 * kPi / 32) / (4 * kPi) + 0.5)));
    ASSERT_EQ(AOQuantizeAngleSignature(bytes, 64, 127, 4 * kPi, plainBuffer(s32)), 0);
    // With 32 points for 64 samples, sample i sits at position i / 2: sample 2 is point 1, and
    // sample 3 falls halfway between points 1 and 2.
    EXPECT_EQ(bytes[2], int8_t(std::trunc(127 * (kPi / 16) / (4 * kPi) + 0.5)));
    EXPECT_EQ(bytes[3], int8_t(std::trunc(127 * (1.5 * kPi / 16) / (4 * kPi) + 0.5))) << "between two points";
    // The last sample lies between the last point and the first one turn
    // higher: (31 pi/16 + 2 pi) / 2 = 63 pi/32.
    EXPECT_EQ(bytes[63], 63);
    std::vector<double> minusPi = {-kPi};
    ASSERT_EQ(AOQuantizeAngleSignature(bytes, 1, 127, 4 * kPi, plainBuffer(minusPi)), 0);
    // 127 x -pi / (4 pi) is -31.75; adding 0.5 gives -31.25, which truncates towards zero to -31.
    // Rounding to nearest would give -32.
    EXPECT_EQ(bytes[0], -31);
    EXPECT_EQ(AOQuantizeAngleSignature(bytes, 0, 127, 4 * kPi, plainBuffer(s64)), QY_PARAERROR);
    EXPECT_EQ(AOQuantizeAngleSignature(nullptr, 64, 127, 4 * kPi, plainBuffer(s64)), QY_PARAERROR);
}

TEST(AngleSignature, QuarterErrorsAgainstTotalAndTwoWorstQuarters)
{
    struct Case {
        int quarter[4]; // the error of each quarter, one sample off by its root
        int32_t limit;
        bool fits;
    };
    const Case cases[] = {
        {{100, 100, 100, 400}, 1000, false}, // total 700, top two 500
        {{196, 196, 196, 196}, 1000, true},  // total 784, top two 392
        {{256, 256, 256, 256}, 1000, false}, // total 1024
        {{255, 255, 255, 255}, 10000000, true},
    };
    for (const Case &c : cases) {
        AOShapeTemplate t{};
        t.iAngleLimit = c.limit;
        int8_t signature[64] = {};
        // The template's signature is all zero, so one sample of 14 leaves a squared error of 196.
        // Index 16 * q + 3 keeps it inside the 16 samples of quarter q.
        for (int q = 0; q < 4; ++q)
            signature[16 * q + 3] = int8_t(std::lround(std::sqrt(double(c.quarter[q]))));
        EXPECT_EQ(AOAngleErrorsFit(signature, t), c.fits) << c.quarter[0] << " " << c.quarter[3];
    }
    AOShapeTemplate open{};
    open.iAngleLimit = 10000000;
    int8_t worst[64];
    for (int8_t &b : worst)
        b = -128;
    // -128 against 127 is a difference of 255, which does not fit in int8_t, so it has to be
    // widened before squaring. 64 x 65025 is 4161600, against a limit of 10000000.
    for (int8_t &b : open.cAngleSignature)
        b = 127;
    EXPECT_TRUE(AOAngleErrorsFit(worst, open)) << "64 x 255^2 stays below the open limit";
}

TEST(AngleSignature, CheckAcceptsItsOwnOutlineAndRefusesAStartOnTheCentroid)
{
    using namespace shape_fixtures;
    const std::vector<QYPoint> f = OutlineOf(kLetterF);
    AOShapeTemplate t = TemplateOf(f, false, 'F', {1e6, 3000, 300});
    std::vector<QYPoint> placed = f;
    const int32_t l = StartPoint(f, false);
    QYCentroid c{};
    EXPECT_EQ(AOCheckAngleSignature(placed.data(), int32_t(placed.size()), &c, l, t), 1);
    // Started a quarter of the outline away the signature differs.
    c = {};
    // Angles are measured from the start point, so the same outline begun elsewhere gives another
    // sequence. The modulo wraps the index when l lies near the end of the outline.
    EXPECT_EQ(AOCheckAngleSignature(placed.data(), int32_t(placed.size()), &c, (l + 40) % int32_t(f.size()), t), 0);
    // One point exactly on the centroid as start.
    const std::vector<QYPoint> pair = {{0, 0}, {2, 2}, {4, 4}};
    QYCentroid mid{};
    // At this limit the angle errors cannot cause the refusal, since they reach at most 4161600.
    // The 0 below has to come from the start (2, 2), which is the centroid and has no direction to
    // measure from.
    t.iAngleLimit = 10000000;
    EXPECT_EQ(AOCheckAngleSignature(pair.data(), 3, &mid, 1, t), 0);
}

} // namespace
