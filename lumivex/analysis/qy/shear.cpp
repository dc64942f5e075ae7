/* shear.cpp - whole-pixel shears of a rectangle along an angle. */
#include "shear.h"

#include <cstring>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/numeric.h"
#include "shear_steps.h"
#include "tracked_alloc.h"

namespace {

// The shear of a W x H rectangle at a reduced angle.
struct ShearPlan {
    // True when columns move down and the output gains height; otherwise rows move right and it
    // gains width.
    bool nearHorizontal;
    bool plain; // 0 or 90 degrees: a plain copy
    // Base shift, largest shift (the extra rows or columns of the output) and the change per table
    // entry in 1/100000 pixel. All three stay 0 for a plain copy.
    int32_t m, e, step;
    bool rising;
    int32_t outWidth, outHeight;
    int32_t entries; // shift-table entries

    // Entry i starts from m and moves away from it by the rounded i * step, upwards when rising
    // and downwards otherwise. With m = e = 58 and step 57735, entry 1 gives 58 - 1 = 57 and entry
    // 99 gives 58 - 57 = 1. The result stays in 0..e, which shearCopy relies on to write inside an
    // output enlarged by exactly e.
    int32_t shift(int32_t i) const
    {
        if (plain)
            return 0;
        const int32_t s = qyStepShift(i, step);
        const int32_t o = rising ? m + s : m - s;
        return o < 0 ? 0 : (o > e ? e : o); // the destination ends at e
    }
};

ShearPlan planShear(int32_t angle, int32_t w, int32_t h)
{
    int32_t a = qyReduceAngle(angle);
    // qyReduceAngle gives 180000 for negative multiples of a half turn; folding it to 0 sends them
    // down the plain path too.
    if (a == QY_HALF_TURN)
        a = 0;
    ShearPlan p{};
    p.nearHorizontal = a < QY_EIGHTH_TURN || a >= 135000;
    p.plain = a == 0 || a == QY_QUARTER_TURN;
    const double t = TanDeg(a / 1000.0);
    if (p.nearHorizontal) {
        const double v = w * t;
        if (!p.plain) {
            // The sign of the tangent decides which end stays put. For w = 100 at 30 degrees v is
            // 57.7, so column 0 drops 58 rows and column 99 drops 1; at 150 degrees column 0 stays
            // and column 99 drops 57. Both outputs are 58 rows higher.
            p.rising = v < 0;
            p.m = v >= 0 ? qyRound(v) : 0;
            // v is negative here, so 0.5 - v rounds its magnitude; qyRound truncates toward zero
            // and suits only values from 0 up.
            p.e = v >= 0 ? p.m : static_cast<int32_t>(0.5 - v);
            p.step = static_cast<int32_t>((v >= 0 ? t : -t) * 100000);
        }
        p.outWidth = w;
        p.outHeight = h + p.e;
        p.entries = w;
    } else {
        // Rows move by the cotangent, hence the division. The angle lies between 45 and 135
        // degrees here, which keeps the step to about one pixel per row.
        const double u = h / t;
        if (!p.plain) {
            p.rising = u < 0;
            p.m = u >= 0 ? qyRound(u) : 0;
            p.e = u >= 0 ? p.m : static_cast<int32_t>(0.5 - u);
            p.step = static_cast<int32_t>(100000 / (u >= 0 ? t : -t));
        }
        p.outWidth = w + p.e;
        p.outHeight = h;
        p.entries = h;
    }
    return p;
}

// Copies the rectangle (rows bytesPerLine apart) into the filled output.
void shearCopy(const ShearPlan &p, const uint8_t *source, int64_t bytesPerLine, int32_t w, int32_t h, uint8_t *out,
               int32_t *table)
{
    // Filled for a plain copy as well, because the caller may receive the table as a result.
    for (int32_t i = 0; i < p.entries; ++i)
        table[i] = p.shift(i);
    // Neighbouring columns can land on different rows, so this case copies pixel by pixel; row
    // shifts keep each source row contiguous and allow memcpy below.
    if (p.nearHorizontal && !p.plain) {
        for (int32_t k = 0; k < h; ++k)
            for (int32_t j = 0; j < w; ++j)
                out[int64_t{k + table[j]} * p.outWidth + j] = source[k * bytesPerLine + j];
        return;
    }
    // A plain copy shifts nothing; its table follows the columns when the
    // angle is 0, so it holds no entry per row.
    for (int32_t k = 0; k < h; ++k)
        std::memcpy(out + int64_t{k} * p.outWidth + (p.plain ? 0 : table[k]), source + k * bytesPerLine, size_t(w));
}

// Grows a record to bytes by its mode (zero-filled) or clears it.
int32_t prepareRecord(int32_t pool, QYBuffer &record, uint32_t bytes)
{
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one. A null pointer forces an allocation whatever size is recorded, so a record that failed
    // earlier can be used again.
    if (record.cpBuf == nullptr || record.iBufSize < 0 || uint32_t(record.iBufSize) < bytes) {
        uint8_t *block = nullptr;
        if (record.iAllocMode == QY_ALLOC_TRACKED)
            block = static_cast<uint8_t *>(QY_ALLOC(pool, record.cpBuf, bytes, QY_ZERO_FILL, record.pfnOwner));
        else if (record.iAllocMode == QY_ALLOC_PLAIN)
            block = static_cast<uint8_t *>(AllocateMemory(record.cpBuf, bytes, LV_ALLOC_ZERO));
        else
            return QY_PARAERROR;
        if (block == nullptr) {
            if (record.iAllocMode == QY_ALLOC_PLAIN && record.cpBuf != nullptr)
                FreeMemory(record.cpBuf); // an untracked block would be lost with the pointer
            record.cpBuf = nullptr;
            return QY_LOWMEMORY;
        }
        record.cpBuf = block;
        record.iBufSize = static_cast<int32_t>(bytes);
    } else {
        // Only the requested bytes are cleared; a larger block keeps its size and the old contents
        // of its tail.
        std::memset(record.cpBuf, 0, bytes);
    }
    return QY_SUCCESS;
}

} // namespace

int32_t QYShearRegion(int32_t pool, const QYImage *source, const QYRect *rect, int32_t angle,
                      QYBitmap *destination, QYBuffer *shifts, uint8_t fill)
{
    const QYOwnerTag self = QYOwnerOf(&QYShearRegion);
    if (destination == nullptr || source == nullptr || rect == nullptr)
        return QY_PARAERROR;
    if (source->ucBitsPerPixel != 8)
        return QY_NOTINITIALISED; // -3: the shear works on one byte per pixel
    // The rectangle's right and bottom edges are inclusive, so iRight may be at most iWidth - 1,
    // and w and h below are at least 1.
    if (source->cpData == nullptr || rect->iLeft < 0 || rect->iTop < 0 || rect->iLeft > rect->iRight ||
        rect->iTop > rect->iBottom || rect->iRight >= source->iWidth || rect->iBottom >= source->iHeight)
        return QY_PARAERROR;
    const int32_t w = rect->iRight - rect->iLeft + 1, h = rect->iBottom - rect->iTop + 1;
    const ShearPlan plan = planShear(angle, w, h);
    const std::optional<uint32_t> tableBytes = QYCheckedSize(plan.entries, 4);
    const std::optional<uint32_t> pixelBytes = QYCheckedSize(plan.outWidth, plan.outHeight);
    if (!tableBytes || !pixelBytes)
        return QY_LOWMEMORY;
    int32_t *table = nullptr;
    if (shifts != nullptr) {
        // Nothing is allocated under self yet, so this exit needs no QYFreeOwned.
        const int32_t result = prepareRecord(pool, *shifts, *tableBytes);
        if (result != QY_SUCCESS)
            return result;
        // Counts the entries the whole block can hold: a reused block of 400 bytes reports 100
        // even when the rectangle has 60 columns.
        shifts->iDataNumber = shifts->iBufSize / 4;
        table = reinterpret_cast<int32_t *>(shifts->cpBuf);
    } else {
        table = static_cast<int32_t *>(QY_ALLOC(pool, nullptr, *tableBytes, QY_ZERO_FILL, self));
        if (table == nullptr)
            return QY_LOWMEMORY;
    }
    QYBuffer &pixels = destination->qy_s_Buf;
    const int32_t result = prepareRecord(pool, pixels, *pixelBytes);
    if (result != QY_SUCCESS)
        return QYFreeOwned(pool, result, self);
    pixels.iDataNumber = static_cast<int32_t>(*pixelBytes);
    // The copy writes only shifted pixels, so the corners it leaves uncovered must get the fill
    // value first. The source must not lie in the destination's block, which is overwritten before
    // it is read.
    std::memset(pixels.cpBuf, fill, *pixelBytes);
    QYImage &image = destination->qy_s_Image;
    image.cpData = pixels.cpBuf;
    image.iWidth = plan.outWidth;
    image.iHeight = plan.outHeight;
    image.iBytesPerLine = plan.outWidth;
    image.ucBitsPerPixel = 8;
    image.sXResolution = source->sXResolution;
    image.sYResolution = source->sYResolution;
    // Starts at the rectangle's top left pixel but keeps the line length of the whole image, so
    // shearCopy can index from 0.
    shearCopy(plan, source->cpData + int64_t{rect->iTop} * source->iBytesPerLine + rect->iLeft,
              source->iBytesPerLine, w, h, pixels.cpBuf, table);
    return QYFreeOwned(pool, QY_SUCCESS, self);
}

namespace {

// One output of QYShearBuffer: its block of bytes; null with the result.
uint8_t *shearOutput(int32_t pool, const QYShearOutput &out, uint32_t bytes, QYOwnerTag owner, QYOwnerTag self,
                     uint8_t fill, int32_t &result)
{
    uint8_t *block = nullptr;
    result = QY_SUCCESS;
    switch (out.mode) {
    case 1: {
        auto **caller = static_cast<uint8_t **>(out.block);
        if (caller == nullptr || out.size == nullptr) {
            result = QY_PARAERROR;
            return nullptr;
        }
        *caller = static_cast<uint8_t *>(QY_ALLOC(pool, *caller, bytes, QY_ZERO_FILL, owner));
        block = *caller;
        // The size changes only on success; after a failure the caller's pointer is null and the
        // size is the old one.
        if (block != nullptr)
            *out.size = static_cast<int32_t>(bytes);
        break;
    }
    case 2:
    case 4:
        if (out.block == nullptr || out.size == nullptr) {
            result = QY_PARAERROR;
            return nullptr;
        }
        // Modes 2 and 4 never re-allocate, so a block that is too small is refused before anything
        // is written to it.
        if (*out.size < 0 || uint32_t(*out.size) < bytes) {
            result = QY_LOWMEMORY;
            return nullptr;
        }
        block = static_cast<uint8_t *>(out.block);
        // Widens the fill below to the caller's whole block, not just the part the shear uses.
        bytes = uint32_t(*out.size);
        break;
    case 8: block = static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, bytes, QY_ZERO_FILL, self)); break;
    default: result = QY_PARAERROR; return nullptr;
    }
    if (block == nullptr) {
        result = QY_LOWMEMORY;
        return nullptr;
    }
    std::memset(block, fill, bytes);
    return block;
}

} // namespace

int32_t QYShearBuffer(int32_t pool, const uint8_t *source, int32_t width, int32_t height, int32_t angle,
                      const QYShearOutput &output, int32_t *outputWidth, int32_t *outputHeight,
                      const QYShearOutput &table, uint8_t fill, QYOwnerTag owner)
{
    const QYOwnerTag self = QYOwnerOf(&QYShearBuffer);
    if (source == nullptr || width < 1 || height < 1 || outputWidth == nullptr || outputHeight == nullptr)
        return QY_PARAERROR;
    const ShearPlan plan = planShear(angle, width, height);
    const std::optional<uint32_t> tableBytes = QYCheckedSize(plan.entries, 4);
    const std::optional<uint32_t> pixelBytes = QYCheckedSize(plan.outWidth, plan.outHeight);
    if (!tableBytes || !pixelBytes)
        return QY_LOWMEMORY;
    int32_t result = QY_SUCCESS;
    auto *shifts = reinterpret_cast<int32_t *>(shearOutput(pool, table, *tableBytes, owner, self, 0, result));
    // A null block comes with its error code in result. The output sizes are stored only once both
    // blocks exist, so a failed call leaves them untouched.
    if (shifts == nullptr)
        return QYFreeOwned(pool, result, self);
    uint8_t *out = shearOutput(pool, output, *pixelBytes, owner, self, fill, result);
    if (out == nullptr)
        return QYFreeOwned(pool, result, self);
    *outputWidth = plan.outWidth;
    *outputHeight = plan.outHeight;
    // The source is packed, so its width doubles as the line length.
    shearCopy(plan, source, width, width, height, out, shifts);
    return QYFreeOwned(pool, QY_SUCCESS, self);
}
