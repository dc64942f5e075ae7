// The polar angle signature: how a contour winds about its centre.
#include "orientation/angle_signature.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/qy/signals.h"
#include "analysis/qy/tracked_alloc.h"
#include "frame/memory.h"
#include "primitives/numeric.h"

namespace {

// Decides whether a closed contour matches a shape template by how its points wind about a centre.
// Each point's direction is measured and unwrapped into a running angle, the sequence is resampled
// to a byte signature, and its squared errors are held against the template's limit. The check
// repeats this for nearby centres and start points until one fits. Sequences travel in QYBuffer
// records whose iDataNumber tells the next step how many elements to read. Rotation and quantising
// read doubles, so the int32 output of the fixed-point variant cannot be passed to them.
constexpr double kPi = std::numbers::pi;
// Fixed angles count 1/1024 radian: 2 pi * 1024 rounds to 6434 and pi * 1024 to 3217.
constexpr int32_t kFixedTurn = 6434;
constexpr int32_t kFixedHalf = 3217;
constexpr int32_t kFixedNearTurn = 5628;

// Grows a record to count elements of size bytes through its own mode.
template <typename T>
T *grow(QYBuffer *record, int32_t count)
{
    // Sized in 64 bits because the record holds its size as int32: 2^28 doubles would already be
    // one byte too many. A block that is large enough is reused with its old contents, so callers
    // must write all count elements.
    const int64_t bytes = int64_t{count} * int64_t{sizeof(T)};
    if (bytes > INT32_MAX)
        return nullptr;
    if (record->cpBuf == nullptr || record->iBufSize < bytes) {
        void *block =
            record->iAllocMode == QY_ALLOC_TRACKED
                ? QY_ALLOC(QY_POOL_ORIENTATION, record->cpBuf, uint32_t(bytes), QY_ZERO_FILL, record->pfnOwner)
                : AllocateMemory(record->cpBuf, uint32_t(bytes), QY_ZERO_FILL);
        if (block == nullptr)
            return nullptr;
        record->cpBuf = static_cast<uint8_t *>(block);
        record->iBufSize = int32_t(bytes);
    }
    record->iDataNumber = count;
    return reinterpret_cast<T *>(record->cpBuf);
}

bool ensureCentre(const QYPoint *points, int32_t n, QYCentroid *centre)
{
    // A centre already marked valid is kept, which lets the check pass in its shifted centres.
    if (centre->iValid != 0)
        return true;
    centre->iScale = 128;
    return QYGetCentroid(points, n, centre) == 0;
}

struct Turn {
    double cs, sn;
};

// Angle from straight up, clockwise; NaN on the centre itself.
double polarAngle(const QYPoint &p, const QYCentroid &c, const Turn &turn)
{
    const double dx = p.x - c.dX, dy = p.y - c.dY, r = std::sqrt(dx * dx + dy * dy);
    if (r == 0)
        return std::nan("");
    // The clamp keeps a rounding overshoot past 1 from turning acos into NaN. Since acos covers
    // only half a turn, the next line mirrors points on the other side: with turn 0, a point
    // straight left gives pi / 2 and becomes 3 pi / 2.
    const double theta = std::acos(std::clamp(-(turn.sn * dx + turn.cs * dy) / r, -1.0, 1.0));
    return dy * turn.sn > dx * turn.cs ? 2 * kPi - theta : theta;
}

} // namespace

bool AOAngleErrorsFit(const int8_t *signature, const AOShapeTemplate &shape)
{
    int64_t e[4] = {};
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 16; ++i) {
            const int64_t d = int64_t{shape.cAngleSignature[16 * q + i]} - signature[16 * q + i];
            e[q] += d * d;
        }
    // Sorting puts the two worst quarters last, so the error may not gather in one part of the
    // contour. With a limit of 1000, quarter errors 100, 100, 300 and 300 pass on the total of 800
    // but fail because 600 is not below 500.
    std::sort(e, e + 4);
    const int64_t total = e[0] + e[1] + e[2] + e[3];
    return total < shape.iAngleLimit && e[2] + e[3] < shape.iAngleLimit / 2;
}

namespace {

// The three centres: the centroid, then one pixel back and forward along
// the line to the start point, stepping along its dominant axis.
int centres(const QYCentroid &c, const QYPoint &start, QYCentroid out[3])
{
    // A start point on the centre gives no direction, so there is nothing to try. Otherwise the
    // larger difference is the divisor and cannot be 0. Only dX and dY move; the scaled
    // coordinates stay those of the centroid, which suits the double sequence alone.
    const double dx = start.x - c.dX, dy = start.y - c.dY;
    if (dx == 0 && dy == 0)
        return 0;
    out[0] = out[1] = out[2] = c;
    if (std::fabs(dx) >= std::fabs(dy)) {
        out[1].dX = c.dX - 1, out[1].dY = c.dY - dy / dx;
        out[2].dX = c.dX + 1, out[2].dY = c.dY + dy / dx;
    } else {
        out[1].dX = c.dX - dx / dy, out[1].dY = c.dY - 1;
        out[2].dX = c.dX + dx / dy, out[2].dY = c.dY + 1;
    }
    return 3;
}

} // namespace

int32_t AOPolarAngleSequence(const QYPoint *points, int32_t n, QYCentroid *centre, QYBuffer *sequence, int32_t start,
                             int32_t startAbove, double turn)
{
    if (points == nullptr || centre == nullptr || sequence == nullptr || n < 0 || start < 0 || start >= std::max(n, 1))
        return QY_PARAERROR;
    if (n == 0)
        return QY_NOTHING;
    if (!ensureCentre(points, n, centre))
        return QY_PARAERROR;
    double *out = grow<double>(sequence, n);
    if (out == nullptr)
        return QY_LOWMEMORY;
    const Turn t{CosDeg(turn), SinDeg(turn)};
    double prev = polarAngle(points[start], *centre, t);
    if (std::isnan(prev))
        prev = 0;
    // A start in the last eighth of the turn is read as a small negative angle: 330 degrees
    // becomes -30, and a next point at 10 is a plain step of 40.
    if (prev >= 7 * kPi / 4)
        prev -= 2 * kPi;
    // The sequence starts at exactly 0 or pi, whatever the start point's measured angle; after
    // that only the steps between points count.
    double acc = startAbove == 1 ? 0.0 : kPi;
    out[0] = acc;
    for (int32_t k = 1; k < n; ++k) {
        double theta = polarAngle(points[(start + k) % n], *centre, t);
        if (std::isnan(theta))
            theta = prev;
        // Each step is taken the short way round, so the sum runs on past a full turn: from 350 to
        // 10 degrees adds 10 - 350 + 360 = 20.
        if (theta > prev + kPi)
            acc += theta - prev - 2 * kPi;
        else if (theta + kPi < prev)
            acc += theta - prev + 2 * kPi;
        else
            acc += theta - prev;
        out[k] = acc;
        prev = theta;
    }
    return QY_SUCCESS;
}

int32_t AOPolarAngleSequenceFixed(const QYPoint *points, int32_t n, QYCentroid *centre, QYBuffer *sequence,
                                  int32_t start, int32_t startAbove, double turn)
{
    if (points == nullptr || centre == nullptr || sequence == nullptr || n < 0 || start < 0 || start >= std::max(n, 1))
        return QY_PARAERROR;
    if (n == 0)
        return QY_NOTHING;
    if (!ensureCentre(points, n, centre))
        return QY_PARAERROR;
    auto *out = grow<int32_t>(sequence, n);
    if (out == nullptr)
        return QY_LOWMEMORY;
    // Sine and cosine carry a factor of 128, which the 128 in r cancels. The centre's own scale
    // cancels too, as it is in both dx, dy and r.
    const int64_t cs = int64_t(CosDeg(turn) * 128), sn = int64_t(SinDeg(turn) * 128);
    const auto angle = [&](const QYPoint &p, int32_t previous) {
        const int64_t dx = int64_t{p.x} * centre->iScale - centre->iScaledX;
        const int64_t dy = int64_t{p.y} * centre->iScale - centre->iScaledY;
        const double r = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)) * 128;
        // A point on the centre has no angle and repeats the previous one, adding a step of 0.
        if (r == 0)
            return previous;
        const auto theta = int32_t(std::acos(std::clamp(-double(sn * dx + cs * dy) / r, -1.0, 1.0)) * 1024);
        return dy * sn > dx * cs ? kFixedTurn - theta : theta;
    };
    int32_t prev = angle(points[start], 0);
    if (prev >= kFixedNearTurn)
        prev -= kFixedTurn;
    int32_t acc = startAbove == 1 ? 0 : kFixedHalf;
    out[0] = acc;
    for (int32_t k = 1; k < n; ++k) {
        const int32_t theta = angle(points[(start + k) % n], prev);
        if (theta > prev + kFixedHalf)
            acc += theta - prev - kFixedTurn;
        else if (theta + kFixedHalf < prev)
            acc += theta - prev + kFixedTurn;
        else
            acc += theta - prev;
        out[k] = acc;
        prev = theta;
    }
    return QY_SUCCESS;
}

// Restarts the sequence at point k while keeping its first value, without measuring the contour
// again. The two records must be distinct, as the second loop reads elements the first would have
// overwritten.
int32_t AORotateAngleSequence(const QYBuffer &sequence, int32_t k, QYBuffer *rotated)
{
    const int32_t n = sequence.iDataNumber;
    if (rotated == nullptr || sequence.cpBuf == nullptr || n < 1 || k < 0 || k >= n)
        return QY_PARAERROR;
    const auto *s = reinterpret_cast<const double *>(sequence.cpBuf);
    double *out = grow<double>(rotated, n);
    if (out == nullptr)
        return QY_LOWMEMORY;
    // The points before k now come after the end, so they need the whole turns the contour made.
    // For 0, 90, 180, 270 degrees and k = 1, diff is -90 and w is 360, giving 0, 90, 180, 270
    // again. Ends within pi / 4 of each other count as no winding.
    const double a = s[0], b = s[n - 1], diff = a - s[k], q = kPi / 4;
    double w = 0;
    if (a > b + q)
        w = b + q > a - 2 * kPi ? -2 * kPi : (b + q > a - 4 * kPi ? -4 * kPi : 0);
    else if (b > a + q)
        w = a + q > b - 2 * kPi ? 2 * kPi : (a + q > b - 4 * kPi ? 4 * kPi : 0);
    for (int32_t i = 0; i < n - k; ++i)
        out[i] = s[k + i] + diff;
    for (int32_t j = 0; j < k; ++j)
        out[n - k + j] = s[j] + diff + w;
    return QY_SUCCESS;
}

int32_t AOQuantizeAngleSignature(int8_t *bytes, int32_t K, int32_t level, double bound, const QYBuffer &sequence)
{
    const int32_t n = sequence.iDataNumber;
    if (bytes == nullptr || sequence.cpBuf == nullptr || K <= 0 || n < 1)
        return QY_PARAERROR;
    const auto *s = reinterpret_cast<const double *>(sequence.cpBuf);
    const auto quantise = [&](double v) {
        // Scales so that bound maps to level, and clamps before the cast because the result must
        // fit a signed byte. With level 100 and bound 4 pi, pi gives 25.
        const double q = std::trunc(level * v / bound + 0.5);
        return int8_t(std::clamp(q, -128.0, 127.0));
    };
    for (int32_t i = 0; i < K; ++i) {
        if (n == K) {
            bytes[i] = quantise(s[i]);
            continue;
        }
        // Sample i lies at i * n / K, split into a whole index and a remainder in K-ths. For n =
        // 100, K = 64, i = 10 that is index 15 and remainder 40, so v = (24 a + 40 b) / 64.
        const int64_t pos = int64_t{i} * n;
        const auto h = int32_t(pos / K);
        const auto m = double(pos % K);
        const double a = s[h];
        double b = h + 1 < n ? s[h + 1] : s[0];
        const double diff = a - b;
        double v = 0;
        // A jump this large is a wrap, not a movement, as where the last point meets s[0].
        // Shifting b by whole turns keeps the mean between neighbours: 350 and 0 degrees are
        // meaned as 350 and 360.
        if (diff > 7 * kPi / 4) {
            b += diff < 15 * kPi / 4 ? 2 * kPi : 4 * kPi;
            v = ((K - m) * a + m * b) / K;
            if (v >= 4 * kPi)
                v -= 4 * kPi;
        } else if (diff < -7 * kPi / 4) {
            b -= diff > -15 * kPi / 4 ? 2 * kPi : 4 * kPi;
            v = ((K - m) * a + m * b) / K;
            if (v < -4 * kPi)
                v += 4 * kPi;
        } else {
            v = ((K - m) * a + m * b) / K;
        }
        bytes[i] = quantise(v);
    }
    return QY_SUCCESS;
}

int32_t AOCheckAngleSignature(const QYPoint *points, int32_t n, QYCentroid *centroid, int32_t start,
                              const AOShapeTemplate &shape)
{
    const QYOwnerTag self = QYOwnerOf(&AOCheckAngleSignature);
    if (points == nullptr || centroid == nullptr || n < 1 || start < 0 || start >= n ||
        !ensureCentre(points, n, centroid))
        return 0;
    QYCentroid tried[3];
    const int count = centres(*centroid, points[start], tried);
    QYBuffer sequence{nullptr, 0, 0, self, QY_ALLOC_TRACKED};
    QYBuffer rotated{nullptr, 0, 0, self, QY_ALLOC_TRACKED};
    // The comparison reads 4 * 16 values, so AO_ANGLE_SAMPLES must not be below 64.
    int8_t signature[AO_ANGLE_SAMPLES];
    for (int c = 0; c < count; ++c) {
        if (AOPolarAngleSequence(points, n, &tried[c], &sequence, start, shape.ucStartAbove, 0) != 0)
            break;
        for (int32_t o = -3; o <= 3; ++o) {
            // The double remainder brings negative offsets into 0 to n - 1, even for tiny
            // contours: n = 2 and o = -3 give 1. Both records are tracked under self, so every
            // exit from here on goes through QYFreeOwned.
            if (AORotateAngleSequence(sequence, ((n + o) % n + n) % n, &rotated) != 0 ||
                AOQuantizeAngleSignature(signature, AO_ANGLE_SAMPLES, AO_ANGLE_LEVEL, 4 * kPi, rotated) != 0)
                return QYFreeOwned(QY_POOL_ORIENTATION, 0, self);
            if (AOAngleErrorsFit(signature, shape))
                return QYFreeOwned(QY_POOL_ORIENTATION, 1, self);
        }
    }
    return QYFreeOwned(QY_POOL_ORIENTATION, 0, self);
}
