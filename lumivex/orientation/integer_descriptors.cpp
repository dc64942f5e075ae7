// The integer descriptor twins and the centroid axis test.
#include "orientation/integer_descriptors.h"

#include <cmath>
#include <numbers>

#include "analysis/qy/tracked_alloc.h"
#include "frame/memory.h"
#include "primitives/numeric.h"

namespace {

// Derives shape descriptors in integer arithmetic: AOIntegerFFT128 turns 128 samples into a
// spectrum, and AOIntegerMagnitudes reduces such a spectrum to 16 values relative to bin 0. Both
// size their output record through grow and check their input first, so a rejected input leaves
// the output untouched. AOCentroidAxisTest is independent of them and works on point sets.
constexpr int32_t kPoints = 128;
constexpr int32_t kMagnitudes = 16;

// Reuses the block when it is large enough, without clearing it, so callers must write every
// element they asked for. Otherwise the old block is handed to the allocator that iAllocMode
// names.
int32_t *grow(QYBuffer *record, int32_t count)
{
    const auto bytes = uint32_t(count * 4);
    if (record->cpBuf == nullptr || record->iBufSize < int32_t(bytes)) {
        void *block = record->iAllocMode == QY_ALLOC_TRACKED
                          ? QY_ALLOC(QY_POOL_ORIENTATION, record->cpBuf, bytes, QY_ZERO_FILL, record->pfnOwner)
                          : AllocateMemory(record->cpBuf, bytes, QY_ZERO_FILL);
        // The record's fields are still the old ones here, so a failure does not lose its block.
        if (block == nullptr)
            return nullptr;
        record->cpBuf = static_cast<uint8_t *>(block);
        record->iBufSize = int32_t(bytes);
    }
    record->iDataNumber = count;
    return reinterpret_cast<int32_t *>(record->cpBuf);
}

// Mirrors the 7 index bits: 1 becomes 64, 3 becomes 96.
int32_t reversed7(int32_t i)
{
    int32_t r = 0;
    for (int b = 0; b < 7; ++b)
        r |= ((i >> b) & 1) << (6 - b);
    return r;
}

} // namespace

int32_t AOIntegerFFT128(const QYBuffer *input, QYBuffer *output)
{
    if (input == nullptr || output == nullptr || input->cpBuf == nullptr)
        return QY_PARAERROR;
    if (input->iDataNumber != kPoints || input->iBufSize < kPoints * 4)
        return QY_UNUSABLE;
    int32_t *out = grow(output, 2 * kPoints);
    if (out == nullptr)
        return QY_LOWMEMORY;
    int64_t kc[kPoints], ks[kPoints], re[kPoints], im[kPoints];
    const auto *in = reinterpret_cast<const int32_t *>(input->cpBuf);
    for (int32_t k = 0; k < kPoints; ++k) {
        // Twiddle factors are scaled by 128 and cut toward zero: k = 16 gives 90 and -90 from
        // 90.5.
        const double w = 2 * std::numbers::pi * k / kPoints;
        kc[k] = int64_t(std::trunc(128 * std::cos(w)));
        ks[k] = int64_t(std::trunc(-128 * std::sin(w)));
        re[k] = in[k];
        im[k] = 0;
    }
    for (int32_t s = 0; s < 7; ++s) {
        const int32_t half = 64 >> s;
        for (int32_t g = 0; g < (1 << s); ++g)
            for (int32_t j = 0; j < half; ++j) {
                // In stage s = 1, half is 32, so g = 1 and j = 3 pair 67 with 99 and use twiddle
                // 6. k stays below 64.
                const int32_t a = g * 2 * half + j, b = a + half, k = j << s;
                // The differences must be taken before the sums overwrite element a.
                const int64_t dr = re[a] - re[b], di = im[a] - im[b];
                re[a] += re[b];
                im[a] += im[b];
                // Dividing by 128 removes the twiddle scale; the 64-bit products leave room for
                // it.
                re[b] = (dr * kc[k] - di * ks[k]) / 128;
                im[b] = (di * kc[k] + dr * ks[k]) / 128;
            }
    }
    for (int32_t i = 0; i < kPoints; ++i) {
        // The stages leave the bins in bit-reversed order: bin 1 lies at position 64.
        const int32_t r = reversed7(i);
        out[2 * i] = int32_t(re[r] * 11);
        out[2 * i + 1] = int32_t(im[r] * 11);
    }
    return QY_SUCCESS;
}

int32_t AOIntegerMagnitudes(const QYBuffer *spectrum, QYBuffer *output)
{
    if (spectrum == nullptr || output == nullptr || spectrum->cpBuf == nullptr)
        return QY_PARAERROR;
    if (spectrum->iDataNumber < 2 * kMagnitudes || spectrum->iBufSize < 2 * kMagnitudes * 4)
        return QY_PARAERROR;
    int32_t *out = grow(output, kMagnitudes);
    if (out == nullptr)
        return QY_LOWMEMORY;
    const auto *s = reinterpret_cast<const int32_t *>(spectrum->cpBuf);
    const auto magnitude = [s](int k) {
        return std::sqrt(double(s[2 * k]) * s[2 * k] + double(s[2 * k + 1]) * s[2 * k + 1]);
    };
    // The base is cut to a whole number: a bin 0 of (25000, 0) gives 2, and a magnitude of 9000
    // then becomes 4500.
    const auto base = int64_t(std::sqrt(double(s[0]) * s[0] + double(s[1]) * s[1] + 0.5) / 10000);
    out[0] = 10000;
    for (int k = 1; k < kMagnitudes; ++k)
        out[k] = base > 0 ? int32_t(magnitude(k) / double(base)) : 0;
    return QY_SUCCESS;
}

int32_t AOCentroidAxisTest(const AOAxisRecord &record, const double direction[2], const QYPoint &p)
{
    // The direction is not normalised here, so the 45-degree limit holds for a unit vector.
    if (record.kind != AO_AXIS_KIND || (direction[0] == 0 && direction[1] == 0))
        return 0;
    double ca[2], cb[2];
    if (PointArrayCentroid(reinterpret_cast<const int32_t *>(record.a.spPoints), record.a.iNumOfPoints, ca) < 0 ||
        PointArrayCentroid(reinterpret_cast<const int32_t *>(record.b.spPoints), record.b.iNumOfPoints, cb) < 0)
        return 0;
    const double vx = ca[0] - cb[0], vy = ca[1] - cb[1], d2 = vx * vx + vy * vy;
    // Coinciding centroids are turned away before the division. For direction (1, 0), an offset of
    // (3, 4) gives 0.6 and fails, while (4, 3) gives 0.8 and passes; fabs admits both senses.
    if (d2 == 0 || std::fabs(vx * direction[0] + vy * direction[1]) / std::sqrt(d2) < 0.707)
        return 0;
    const auto squared = [&p](const double c[2]) { return (p.x - c[0]) * (p.x - c[0]) + (p.y - c[1]) * (p.y - c[1]); };
    // p must lie in the overlap of two circles, one around each centroid, with their distance as
    // radius; the rims count as inside.
    return squared(ca) <= d2 && squared(cb) <= d2 ? 1 : 0;
}
