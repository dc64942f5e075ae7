/*
 * two_level.cpp - two-level planes and region helpers (see two_level.h).
 */
#include "primitives/two_level.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "frame/convert.h"
#include "lumivex/lvcodes.h"

namespace {

/* Writes every source pixel to dst, turning pixels equal to from that have
 * an in-image neighbour equal to to into to. */
void spread3x3(const uint8_t *src, int64_t w, int64_t h, uint8_t *dst, uint8_t from, uint8_t to)
{
    // Neighbours are read from src while dst is being filled, so the two must not overlap: a pixel
    // already changed would otherwise spread further in the same pass. Values other than from,
    // such as 128, are copied as they are.
    for (int64_t y = 0; y < h; ++y) {
        // At the borders the window is cut to the rows that exist, so the outside of the image
        // never causes a change.
        const int64_t y0 = y > 0 ? y - 1 : 0;
        const int64_t y1 = y + 1 < h ? y + 1 : h - 1;
        for (int64_t x = 0; x < w; ++x) {
            const uint8_t v = src[y * w + x];
            uint8_t result = v;
            if (v == from) {
                const int64_t x0 = x > 0 ? x - 1 : 0;
                const int64_t x1 = x + 1 < w ? x + 1 : w - 1;
                // The pixel itself lies in the window but can't match, since it holds from. Once a
                // match has changed result, the outer loop ends too.
                for (int64_t v2 = y0; v2 <= y1 && result == from; ++v2)
                    for (int64_t u = x0; u <= x1; ++u)
                        if (src[v2 * w + u] == to) {
                            result = to;
                            break;
                        }
            }
            dst[y * w + x] = result;
        }
    }
}

// Shared by erosion and dilation, which differ only in the direction of the change. Only the pixel
// counts of the two planes are compared, and the result is packed at the source width, not at
// dstWidth.
int morphology3x3(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, int32_t dstWidth, int32_t dstHeight,
                  int32_t fill, bool erode)
{
    // The morphology needs 2 x 2 pixels and writes every source pixel.
    if (width < 2 || height < 2 || dstWidth < 0 || dstHeight < 0 ||
        int64_t{dstWidth} * dstHeight < int64_t{width} * height)
        return ERR_BADVALUE;
    // This gives the pixels beyond the source's count a value when dst is larger. It comes before
    // the fill check, so an unsupported fill still overwrites dst.
    std::memset(dst, fill & 0xFF, static_cast<size_t>(int64_t{dstWidth} * dstHeight));
    if (fill != 0 && fill != 255)
        return ERR_NOTSUPPORT;
    const auto f = static_cast<uint8_t>(fill);
    // The opposite level: 0 for 255 and 255 for 0. The two always differ, which spread3x3 relies
    // on.
    const auto other = static_cast<uint8_t>(255 - fill);
    if (erode)
        spread3x3(src, width, height, dst, f, other);
    else
        spread3x3(src, width, height, dst, other, f);
    return 0;
}

} // namespace

// Pixels equal to fill that touch the opposite level take that level. With fill 0 this grows the
// 255 areas, as dilation with fill 255 does.
int ErodeBinary3x3(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, int32_t dstWidth, int32_t dstHeight,
                   int32_t fill)
{
    return morphology3x3(src, width, height, dst, dstWidth, dstHeight, fill, true);
}

// Pixels of the opposite level that touch one equal to fill become fill, so the fill areas grow by
// one pixel, diagonals included.
int DilateBinary3x3(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, int32_t dstWidth,
                    int32_t dstHeight, int32_t fill)
{
    return morphology3x3(src, width, height, dst, dstWidth, dstHeight, fill, false);
}

int BinarizeWithRatio(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, int /*unused1*/, int /*unused2*/,
                      int32_t threshold, int32_t invert, double *ratio)
{
    int64_t zeros = 0;
    int64_t whites = 0;
    // A zero or negative side gives no pixels, and the ratio then falls back to 1.0. Widening
    // before the product avoids an overflow of 32 bits.
    const int64_t n = (width > 0 && height > 0) ? int64_t{width} * height : 0;
    const uint8_t high = invert != 0 ? 0 : 255;
    const uint8_t low = invert != 0 ? 255 : 0;
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t v = src[k] >= threshold ? high : low;
        dst[k] = v;
        if (v == 0)
            ++zeros;
        else
            ++whites;
    }
    *ratio = whites == 0 ? 1.0 : static_cast<double>(zeros) / static_cast<double>(whites);
    return 0;
}

// Paints a rectangle in a single value chosen from its own pixels. The end column and end row are
// excluded, and mode is both read and written.
int FillRegionByContent(uint8_t *plane, int32_t stride, int /*unused*/, int32_t firstColumn, int32_t firstRow,
                        int32_t endColumn, int32_t endRow, int32_t *flag, int32_t *mode)
{
    *flag = 0;
    auto paint = [&](uint8_t value) {
        for (int32_t y = firstRow; y < endRow; ++y)
            for (int32_t x = firstColumn; x < endColumn; ++x)
                plane[int64_t{y} * stride + x] = value;
    };
    // Mode 8 skips the count: the area turns 128 whatever it held, with flag 0 and the mode kept.
    if (*mode == 8) {
        paint(128);
        return 0;
    }
    int64_t whites = 0;
    int64_t zeros = 0;
    for (int32_t y = firstRow; y < endRow; ++y)
        for (int32_t x = firstColumn; x < endColumn; ++x) {
            const uint8_t v = plane[int64_t{y} * stride + x];
            // Values between 0 and 255 enter neither count, so they don't affect the share.
            whites += v == 255;
            zeros += v == 0;
        }
    // Without a single 255 the area goes black. An empty rectangle takes this path as well and
    // still sets the flag.
    if (whites > 0) {
        const double share = static_cast<double>(zeros) / static_cast<double>(zeros + whites);
        if (share <= 0.03) {
            // Mode becomes 1 only when some zeros were painted over; an area without zeros keeps
            // the mode it came with.
            if (share > 0)
                *mode = 1;
            paint(255);
            return 0;
        }
    }
    paint(0);
    *flag = 1;
    return 0;
}

// Copies rows of length bytes one behind another into dst, with no gaps. The region isn't checked
// against the plane, so the caller must keep it inside.
int CopyRegion(const uint8_t *plane, int32_t stride, int /*unused*/, uint8_t *dst, int32_t length, int32_t rows,
               int32_t column, int32_t row)
{
    // A negative length would turn into a huge size in memcpy, so the loop doesn't run for lengths
    // below 1.
    for (int32_t k = 0; k < rows && length > 0; ++k)
        std::memcpy(dst + int64_t{k} * length, plane + (int64_t{row} + k) * stride + column,
                    static_cast<size_t>(length));
    return 0;
}

// Writes into the buffer that *dst points to and never allocates one. Rows are packed at dstWidth.
// Kind 1 copies or resamples gray pixels; other kinds do something only when the sizes are equal.
int ResizeGrayPlane(const uint8_t *src, int32_t srcWidth, int32_t srcHeight, uint8_t **dst, int32_t dstWidth,
                    int32_t dstHeight, int32_t kind)
{
    if (srcWidth < 1 || srcHeight < 1 || dst == nullptr || *dst == nullptr)
        return ERR_BADVALUE;
    uint8_t *out = *dst;
    const int64_t sw = srcWidth, sh = srcHeight, dw = dstWidth, dh = dstHeight;
    if (sw == dw && sh == dh) {
        if (kind == 1) {
            std::memcpy(out, src, static_cast<size_t>(sw * sh));
            return 0;
        }
        // Packs to one bit per pixel, each row rounded up to whole bytes: 9 pixels take 2.
        return static_cast<int>(Gray2BW(out, src, srcHeight, srcWidth, (srcWidth + 7) / 8, 128, 255));
    }
    if (kind != 1)
        return 0;
    // The last two rows and columns are handled separately, so there must be at least two of each.
    if (dw < 2 || dh < 2)
        return ERR_BADVALUE;
    // The source step per output pixel in 1/1024, taken from the widths and used for the rows too:
    // 3 to 4 columns gives 768. A height with another ratio is cut short or refused below.
    const int64_t s = sw * 1024 / dw;
    // Every source row and column read must lie inside the source: the
    // inner pixels read the next row and column too.
    const int64_t innerRow = (dh - 3) * s >> 10;
    const int64_t innerColumn = (dw - 3) * s >> 10;
    const int64_t lastRow = (dh - 1) * s >> 10;
    const int64_t lastColumn = (dw - 1) * s >> 10;
    // A step below 1 means more than 1024 output columns per source column. The inner limits apply
    // only when there are inner rows or columns, as dh - 3 would be negative otherwise.
    if (s < 1 || (dh > 2 && innerRow + 1 > sh - 1) || (dw > 2 && innerColumn + 1 > sw - 1) || lastRow > sh - 1 ||
        lastColumn > sw - 1)
        return ERR_BADVALUE;
    // One table serves both axes because they share the step, so it must be as long as the longer
    // side.
    const int64_t n = std::max(dw, dh);
    std::vector<int32_t> index, fraction;
    try {
        index.resize(static_cast<size_t>(n));
        fraction.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc &) {
        return ERR_LOWMEMORY;
    }
    for (int64_t k = 0; k < n; ++k) {
        // With s = 768, k = 3 lies at 2304: index 2 and fraction 256, a quarter of the way to the
        // next sample.
        index[k] = static_cast<int32_t>((k * s) >> 10);
        fraction[k] = static_cast<int32_t>((k * s) & 1023);
    }
    auto at = [&](int64_t y, int64_t x) -> int64_t { return src[y * sw + x]; };
    for (int64_t r = 0; r < dh; ++r) {
        uint8_t *o = out + r * dw;
        const bool lastRows = r >= dh - 2;
        for (int64_t c = 0; c < dw; ++c) {
            const bool lastColumns = c >= dw - 2;
            int64_t value;
            if (lastRows && lastColumns) {
                // The bottom-right 2 x 2 block repeats the last source pixel, whatever position
                // the step gives.
                value = at(sh - 1, sw - 1);
            } else if (lastRows) {
                // The last two rows blend along the row only, because the source row after this
                // one may not exist.
                const int64_t y = index[r], x0 = index[c], fx = fraction[c];
                value = (at(y, x0) * (1024 - fx) + at(y, x0 + 1) * fx) >> 10;
            } else if (lastColumns) {
                // The last two columns blend down the column only, for the same reason.
                const int64_t x = index[c], y0 = index[r], fy = fraction[r];
                value = (at(y0, x) * (1024 - fy) + at(y0 + 1, x) * fy) >> 10;
            } else {
                const int64_t y0 = index[r], fy = fraction[r], x0 = index[c], fx = fraction[c];
                // Both blends are kept at full precision and shifted once: the weights multiply to
                // 1024 x 1024 = 2^20.
                value = ((at(y0, x0) * (1024 - fx) + at(y0, x0 + 1) * fx) * (1024 - fy) +
                         (at(y0 + 1, x0) * (1024 - fx) + at(y0 + 1, x0 + 1) * fx) * fy) >>
                        20;
            }
            // The weights add up to exactly one, so the value never exceeds 255 and the cast loses
            // nothing.
            o[c] = static_cast<uint8_t>(value);
        }
    }
    return 0;
}
