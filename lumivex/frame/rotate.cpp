/*
 * rotate.cpp - RotateImage: quarter and half turns.
 */
#include <cstring>

#include "convert.h"
#include "logger.h"
#include "lumivex/lumivex.h"
#include "memory.h"

namespace {

bool bit(const uint8_t *src, long bytesPerLine, long x, long y)
{
    return (src[y * bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
}

void setBit(uint8_t *dst, long bytesPerLine, long x, long y)
{
    dst[y * bytesPerLine + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

uint8_t reverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

} // namespace

long RotateImage(uint8_t *src, uint8_t **dst, int bits, long width, long height, long bytesPerLine,
                 long *outBytesPerLine, long *outWidth, long *outHeight, long angle)
{
    const bool quarter = angle == LV_ANGLE_90 || angle == LV_ANGLE_270;
    const bool known = angle == LV_ANGLE_0 || quarter || angle == LV_ANGLE_180;
    if ((bits != 1 && bits != 8 && bits != 24) || !known || src == nullptr || dst == nullptr || width <= 0 ||
        height <= 0 || bytesPerLine <= 0 || outBytesPerLine == nullptr || outWidth == nullptr || outHeight == nullptr)
        return LV_OK;
    const bool inPlace = *dst == src;
    if (angle == LV_ANGLE_0 && inPlace) {
        *outBytesPerLine = bytesPerLine;
        *outWidth = width;
        *outHeight = height;
        return LV_OK;
    }
    const uint64_t lines = (bits == 1 && quarter) ? static_cast<uint64_t>(height / 8) * 8 : height;
    const auto size = lv::checkedBufferSize(lines, static_cast<uint64_t>(bytesPerLine));
    uint8_t *work = nullptr;
    if (size)
        work = static_cast<uint8_t *>(inPlace ? AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)
                                              : AllocateMemory(*dst, *size, LV_ALLOC_ZERO));
    if (work == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Allocate %llu bytes memory fail!\n", __FILE_NAME__, __LINE__,
             static_cast<unsigned long long>(size.value_or(0)));
        return SS_LOWMEMORY;
    }
    if (!inPlace)
        *dst = work;

    const long bpp = bits / 8;
    if (angle == LV_ANGLE_0) {
        std::memcpy(work, src, *size);
        *outBytesPerLine = bytesPerLine;
        *outWidth = width;
        *outHeight = height;
    } else if (bits != 1 && quarter) {
        // Source rows are read at their stride; the output is packed.
        const long outStride = height * bpp;
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x) {
                const long dx = angle == LV_ANGLE_90 ? y : height - 1 - y;
                const long dy = angle == LV_ANGLE_90 ? width - 1 - x : x;
                std::memcpy(work + dy * outStride + dx * bpp, src + y * bytesPerLine + x * bpp,
                            static_cast<size_t>(bpp));
            }
        *outBytesPerLine = outStride;
        *outWidth = height;
        *outHeight = width;
    } else if (bits != 1) {
        // Half turn: the whole buffer, pixel by pixel, last pixel first.
        const uint64_t pixels = *size / static_cast<uint64_t>(bpp);
        for (uint64_t i = 0; i < pixels; ++i)
            std::memcpy(work + i * bpp, src + (pixels - 1 - i) * bpp, static_cast<size_t>(bpp));
        *outBytesPerLine = bytesPerLine;
        *outWidth = width;
        *outHeight = height;
    } else if (quarter) {
        const long used = height / 8 * 8;
        const long sourceWidth = 8 * bytesPerLine; // every bit of a line, padding included
        const long outStride = height / 8;
        const long firstLine = angle == LV_ANGLE_90 ? 0 : height - used;
        for (long y = firstLine; y < firstLine + used; ++y)
            for (long x = 0; x < sourceWidth; ++x) {
                if (!bit(src, bytesPerLine, x, y))
                    continue;
                if (angle == LV_ANGLE_90)
                    setBit(work, outStride, y, sourceWidth - 1 - x);
                else
                    setBit(work, outStride, height - 1 - y, x);
            }
        *outBytesPerLine = outStride;
        *outWidth = 8 * outStride;
        *outHeight = sourceWidth;
    } else {
        for (uint64_t i = 0; i < *size; ++i)
            work[i] = reverseBits(src[*size - 1 - i]);
        *outBytesPerLine = bytesPerLine;
        *outWidth = 8 * bytesPerLine;
        *outHeight = height;
    }

    if (inPlace) {
        std::memcpy(src, work, *size);
        FreeMemory(work);
    }
    return LV_OK;
}
