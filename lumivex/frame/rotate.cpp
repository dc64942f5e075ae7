/*
 * rotate.cpp - RotateImage: quarter and half turns.
 *
 * Every turn moves each pixel of the width x height page to its turned
 * place, at every depth: the last, partly used byte of a 1-bit line and
 * the lines below the last multiple of eight are pixels like the others,
 * and the padding at the end of a source line is never taken for a pixel.
 * Turned lines are padded at their end to whole bytes.
 */
#include <cstring>

#include "convert.h"
#include "logger.h"
#include "lumivex/lumivex.h"
#include "memory.h"

namespace {

// The turned page's geometry and the bytes it takes.
struct TurnedShape {
    long width = 0, height = 0, bytesPerLine = 0;
    uint64_t bytes = 0;
};

TurnedShape turnedShape(int bits, long width, long height, long bytesPerLine, bool quarter)
{
    TurnedShape t;
    t.width = quarter ? height : width;
    t.height = quarter ? width : height;
    // A turned line of 1 bit holds its pixels in whole bytes; deeper lines
    // are packed. Half turns and copies keep the source's line length.
    t.bytesPerLine = !quarter ? bytesPerLine : bits == 1 ? (height + 7) / 8 : height * (bits / 8);
    t.bytes = static_cast<uint64_t>(t.height) * static_cast<uint64_t>(t.bytesPerLine);
    return t;
}

// Copies pixel (sx, sy) of the source to (dx, dy) of the zero-filled
// destination.
void movePixel(const uint8_t *src, long srcBpl, long sx, long sy, uint8_t *dst, long dstBpl, long dx, long dy, int bits)
{
    if (bits == 1) {
        if ((src[sy * srcBpl + sx / 8] >> (7 - sx % 8)) & 1)
            dst[dy * dstBpl + dx / 8] |= static_cast<uint8_t>(0x80 >> (dx % 8));
        return;
    }
    const long bpp = bits / 8;
    std::memcpy(dst + dy * dstBpl + dx * bpp, src + sy * srcBpl + sx * bpp, static_cast<size_t>(bpp));
}

// A quarter turn counter-clockwise takes (x, y) to (y, W - 1 - x), clockwise
// to (H - 1 - y, x); a half turn to (W - 1 - x, H - 1 - y).
void turnPixels(const uint8_t *src, long bytesPerLine, int bits, long width, long height, long angle, uint8_t *dst,
                long outBytesPerLine)
{
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            long dx = width - 1 - x, dy = height - 1 - y;
            if (angle == LV_ANGLE_90) {
                dx = y;
                dy = width - 1 - x;
            } else if (angle == LV_ANGLE_270) {
                dx = height - 1 - y;
                dy = x;
            }
            movePixel(src, bytesPerLine, x, y, dst, outBytesPerLine, dx, dy, bits);
        }
}

} // namespace

long RotateImage(uint8_t *src, uint8_t **dst, int bits, long width, long height, long bytesPerLine,
                 long *outBytesPerLine, long *outWidth, long *outHeight, long angle)
{
    const bool quarter = angle == LV_ANGLE_90 || angle == LV_ANGLE_270;
    const bool known = angle == LV_ANGLE_0 || quarter || angle == LV_ANGLE_180;
    // A line shorter than its pixels would be read past: refused with the
    // other impossible arguments.
    if ((bits != 1 && bits != 8 && bits != 24) || !known || src == nullptr || dst == nullptr || width <= 0 ||
        height <= 0 || bytesPerLine <= 0 || outBytesPerLine == nullptr || outWidth == nullptr || outHeight == nullptr ||
        static_cast<uint64_t>(bytesPerLine) * 8 < static_cast<uint64_t>(width) * bits)
        return LV_OK;
    const bool inPlace = *dst == src;
    if (angle == LV_ANGLE_0 && inPlace) {
        *outBytesPerLine = bytesPerLine;
        *outWidth = width;
        *outHeight = height;
        return LV_OK;
    }
    const TurnedShape shape = turnedShape(bits, width, height, bytesPerLine, quarter);
    const auto size = lv::checkedBufferSize(1, shape.bytes);
    uint8_t *work = nullptr;
    if (size)
        work = static_cast<uint8_t *>(inPlace ? AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)
                                              : AllocateMemory(*dst, *size, LV_ALLOC_ZERO));
    if (work == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Allocate %llu bytes memory fail!\n", __FILE_NAME__, __LINE__,
             static_cast<unsigned long long>(shape.bytes));
        return SS_LOWMEMORY;
    }
    if (!inPlace)
        *dst = work;

    if (angle == LV_ANGLE_0)
        std::memcpy(work, src, *size);
    else
        turnPixels(src, bytesPerLine, bits, width, height, angle, work, shape.bytesPerLine);

    if (inPlace) {
        // A 1-bit quarter turn can need more bytes than the source's lines
        // hold (its lines are padded to whole bytes across the source's
        // height): the source block grows, which only a block of this
        // library can; the caller finds it at *dst.
        uint8_t *target = src;
        const uint64_t held = static_cast<uint64_t>(height) * static_cast<uint64_t>(bytesPerLine);
        if (*size > held)
            target = static_cast<uint8_t *>(AllocateMemory(src, *size, 0));
        if (target == nullptr) {
            FreeMemory(work);
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Allocate %llu bytes memory fail!\n", __FILE_NAME__, __LINE__,
                 static_cast<unsigned long long>(shape.bytes));
            return SS_LOWMEMORY;
        }
        std::memcpy(target, work, *size);
        FreeMemory(work);
        *dst = target;
    }
    *outBytesPerLine = shape.bytesPerLine;
    *outWidth = shape.width;
    *outHeight = shape.height;
    return LV_OK;
}
