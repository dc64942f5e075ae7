/* band_filter.cpp - blockwise Fourier band filter of int32 profiles. */
#include <cstring>

#include "fourier.h"
#include "frame/memory.h"
#include "tracked_alloc.h"

namespace {

// Filters an int32 profile in place, in blocks of d = 2^n values: each block is transformed, its
// spectrum is cleared outside a middle run of keep bins, and it is transformed back. The two entry
// points differ in how they obtain the five working arrays; both then hand over to filterProfile,
// which calls filterBlock for each block. Temporaries are allocated under the entry point's own
// tag and passed to QYFreeOwned on the way out, so they must not outlive the call.
constexpr int32_t kLargestOrder = 26;

// The five working arrays of one filter run.
struct FilterWork {
    double *signal, *filtered, *cosine, *sine, *work;
};

// Filters one block of d values into out (truncated real parts). With
// tables filled once (short blocks) the transforms skip refilling theirs.
int32_t filterBlock(int32_t pool, FilterWork &w, int32_t n, int32_t keep, const int32_t *values, int32_t *out,
                    const QYFourierTables *tables, QYOwnerTag self)
{
    const int32_t d = 1 << n;
    // The kept bins are g to g + keep - 1. With d = 8 and keep = 3, g is 3 and bins 3 to 5
    // survive; with keep = 4, g is 2 and bins 2 to 5 do. A keep of 0 clears the whole block, and a
    // keep of d or more clears nothing.
    const int32_t g = (d - keep + 1) / 2;
    for (int32_t k = 0; k < d; ++k) {
        w.signal[2 * k] = values[k];
        w.signal[2 * k + 1] = 0;
    }
    int32_t result = QY_SUCCESS;
    if (tables != nullptr)
        QYFastFourierTransformWithTables(w.signal, w.filtered, n, QY_INPUT_COMPLEX, tables->cosine,
                                         tables->forwardSine, w.work);
    else
        result = QYFastFourierTransformEx(pool, w.signal, &w.filtered, n, QY_FFT_FORWARD, QY_INPUT_COMPLEX,
                                          &w.cosine, &w.sine, &w.work, self);
    if (result != QY_SUCCESS)
        return result;
    for (int32_t k = 0; k < d; ++k)
        if (k < g || k >= keep + g)
            w.filtered[2 * k] = w.filtered[2 * k + 1] = 0;
    if (tables != nullptr)
        QYFastFourierTransformWithTables(w.filtered, w.signal, n, QY_INPUT_COMPLEX, tables->cosine,
                                         tables->inverseSine, w.work);
    else
        result = QYFastFourierTransformEx(pool, w.filtered, &w.signal, n, QY_FFT_INVERSE, QY_INPUT_COMPLEX,
                                          &w.cosine, &w.sine, &w.work, self);
    if (result != QY_SUCCESS)
        return result;
    // The cast drops the fraction toward zero, so 2.9 becomes 2 and -2.9 becomes -2; the imaginary
    // parts are ignored.
    for (int32_t k = 0; k < d; ++k)
        out[k] = static_cast<int32_t>(w.signal[2 * k]);
    return QY_SUCCESS;
}

// The tail first (from the unfiltered values), then every full block.
int32_t filterProfile(int32_t pool, FilterWork &w, int32_t *values, int32_t count, int32_t n, int32_t keep,
                      QYOwnerTag self)
{
    const int32_t d = 1 << n;
    const int32_t q = count / d, r = count % d;
    // One allocation holds two arrays of d int32 values, the padded input and, from block + d, the
    // output. The zero fill supplies the padding.
    auto *block = static_cast<int32_t *>(QY_ALLOC(pool, nullptr, uint32_t(8 * d), QY_ZERO_FILL, self));
    if (block == nullptr)
        return QY_LOWMEMORY;
    int32_t *out = block + d;
    QYFourierTables cached{};
    const QYFourierTables *tables = QYCachedFourierTables(n, &cached) ? &cached : nullptr;
    if (tables != nullptr) {
        // The kept tables end as the last (inverse) transform leaves them.
        std::memcpy(w.cosine, tables->cosine, size_t(d) * 8);
        std::memcpy(w.sine, tables->inverseSine, size_t(d) * 8);
    }
    int32_t result = QY_SUCCESS;
    // A profile shorter than one block is padded at its end: 3 values with d = 4 go in as v0, v1,
    // v2, 0, and only the first 3 results are kept. Here q is 0, so the loop below does nothing.
    if (r > 0 && count < d) {
        std::memcpy(block, values, size_t(count) * 4);
        result = filterBlock(pool, w, n, keep, block, out, tables, self);
        if (result == QY_SUCCESS)
            std::memcpy(values, out, size_t(count) * 4);
    } else if (r > 0) {
        // The tail borrows the values before it to make a full block. With count = 10 and d = 4
        // the block covers indices 6 to 9, but only 8 and 9 are written back. Running it after the
        // loop would feed it already filtered values at 6 and 7.
        result = filterBlock(pool, w, n, keep, values + count - d, out, tables, self);
        if (result == QY_SUCCESS)
            std::memcpy(values + count - r, out + d - r, size_t(r) * 4);
    }
    // The first failure ends the loop; blocks handled before it stay filtered in values.
    for (int32_t i = 0; i < q && result == QY_SUCCESS; ++i) {
        result = filterBlock(pool, w, n, keep, values + int64_t{i} * d, out, tables, self);
        if (result == QY_SUCCESS)
            std::memcpy(values + int64_t{i} * d, out, size_t(d) * 4);
    }
    return result;
}

// A working record: count doubles, grown by its mode without zero fill;
// a missing record is a temporary of the routine's own.
int32_t workingRecord(int32_t pool, QYBuffer *record, int32_t count, QYOwnerTag self, double *&block)
{
    const uint32_t bytes = uint32_t(8 * count);
    if (record == nullptr) {
        block = static_cast<double *>(QY_ALLOC(pool, nullptr, bytes, 0, self));
        return block != nullptr ? QY_SUCCESS : QY_LOWMEMORY;
    }
    record->iDataNumber = count;
    // The sign is tested before the cast, since a size of -1 would turn into 4294967295 and pass
    // as large enough.
    if (record->cpBuf == nullptr || record->iBufSize < 0 || uint32_t(record->iBufSize) < bytes) {
        void *grown = nullptr;
        if (record->iAllocMode == QY_ALLOC_TRACKED)
            grown = QY_ALLOC(pool, record->cpBuf, bytes, 0, record->pfnOwner);
        else if (record->iAllocMode == QY_ALLOC_PLAIN)
            grown = AllocateMemory(record->cpBuf, bytes, 0);
        else
            return QY_UNUSABLE;
        if (grown == nullptr)
            return QY_LOWMEMORY;
        record->cpBuf = static_cast<uint8_t *>(grown);
    }
    record->iBufSize = static_cast<int32_t>(bytes);
    block = reinterpret_cast<double *>(record->cpBuf);
    return QY_SUCCESS;
}

} // namespace

int32_t QYFourierBandFilter(int32_t pool, QYBuffer *profile, int32_t n, int32_t keep, QYBuffer *signal,
                            QYBuffer *filtered, QYBuffer *cosine, QYBuffer *sine, QYBuffer *work)
{
    const QYOwnerTag self = QYOwnerOf(&QYFourierBandFilter);
    if (n < 0 || n > kLargestOrder || profile == nullptr || keep < 0)
        return QY_PARAERROR;
    if (profile->iDataNumber < 1 || profile->cpBuf == nullptr)
        return QY_UNUSABLE;
    // The product is formed in 64 bits because it leaves the int32 range from 536870912 values on.
    if (int64_t{profile->iDataNumber} * 4 > profile->iBufSize)
        return QY_PARAERROR; // the values must lie inside the record's block
    const int32_t d = 1 << n;
    FilterWork w{};
    int32_t result = workingRecord(pool, signal, 2 * d, self, w.signal);
    if (result != QY_SUCCESS)
        return result == QY_LOWMEMORY ? QYFreeOwned(pool, result, self) : result;
    QYBuffer *const records[] = {filtered, sine, cosine, work};
    double **blocks[] = {&w.filtered, &w.sine, &w.cosine, &w.work};
    const int32_t counts[] = {2 * d, d, d, 2 * d};
    for (int i = 0; i < 4; ++i) {
        result = workingRecord(pool, records[i], counts[i], self, *blocks[i]);
        if (result != QY_SUCCESS)
            return QYFreeOwned(pool, result, self);
    }
    result = filterProfile(pool, w, reinterpret_cast<int32_t *>(profile->cpBuf), profile->iDataNumber, n, keep, self);
    return QYFreeOwned(pool, result, self);
}

int32_t QYFourierBandFilterEx(int32_t pool, int32_t *values, int32_t count, int32_t n, int32_t keep,
                              const QYFilterBlock blocks[5], QYOwnerTag owner)
{
    const QYOwnerTag self = QYOwnerOf(&QYFourierBandFilterEx);
    if (count <= 0 || values == nullptr || n <= 0 || n > kLargestOrder || keep < 0 || blocks == nullptr)
        return QY_PARAERROR;
    const int32_t d = 1 << n;
    // Byte sizes in the order signal, filtered, cosine, sine, work, which is also the order of
    // blocks. At the largest order, 26, 16 * d is 1073741824 and fits int32; one order more would
    // give 2147483648, which does not.
    const uint32_t needs[5] = {uint32_t(16 * d), uint32_t(16 * d), uint32_t(8 * d), uint32_t(8 * d), uint32_t(16 * d)};
    double *arrays[5] = {};
    for (int i = 0; i < 5; ++i) {
        const QYFilterBlock &b = blocks[i];
        switch (b.mode) {
        // Mode 1 is a block the caller keeps, which may be missing or too small; a larger one is
        // allocated under the caller's owner tag and reported back through b.block and b.size.
        case 1:
            if (b.block == nullptr || b.size == nullptr)
                return QYFreeOwned(pool, QY_PARAERROR, self);
            if (*b.block == nullptr || *b.size < 0 || uint32_t(*b.size) < needs[i]) {
                void *grown = QY_ALLOC(pool, *b.block, needs[i], QY_ZERO_FILL, owner);
                if (grown == nullptr)
                    return QYFreeOwned(pool, QY_LOWMEMORY, self);
                *b.block = static_cast<double *>(grown);
                *b.size = static_cast<int32_t>(needs[i]);
            }
            arrays[i] = *b.block;
            break;
        // Modes 2 and 4 use the caller's block as it is and never grow it, so a short one ends the
        // call with QY_TOOSMALL.
        case 2:
        case 4:
            if (b.block == nullptr || *b.block == nullptr || b.size == nullptr)
                return QYFreeOwned(pool, QY_PARAERROR, self);
            if (*b.size < 0 || uint32_t(*b.size) < needs[i])
                return QYFreeOwned(pool, QY_TOOSMALL, self);
            arrays[i] = *b.block;
            break;
        case 8:
            arrays[i] = static_cast<double *>(QY_ALLOC(pool, nullptr, needs[i], QY_ZERO_FILL, self));
            if (arrays[i] == nullptr)
                return QYFreeOwned(pool, QY_LOWMEMORY, self);
            break;
        default: return QYFreeOwned(pool, QY_PARAERROR, self);
        }
    }
    FilterWork w{arrays[0], arrays[1], arrays[2], arrays[3], arrays[4]};
    // filterProfile is evaluated as an argument, so the filtering is finished before QYFreeOwned
    // starts.
    return QYFreeOwned(pool, filterProfile(pool, w, values, count, n, keep, self), self);
}
