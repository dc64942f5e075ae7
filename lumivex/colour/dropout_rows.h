/*
 * dropout_rows.h - the row walk every dropout worker shares: where the
 * pixels of a colour row lie, how many output values a row has, the
 * background stretch of the gray workers and the packing of a bilevel
 * worker's one-byte plane.
 *
 *   lvcolour::dropout::Rows, rowsOf     source layout and output width
 *   lvcolour::dropout::convertRows      one output value per pixel
 *   lvcolour::dropout::backgroundStretch
 *   lvcolour::dropout::plainGray        (3R + 6G + B) / 10
 *   lvcolour::dropout::bilevelPlane     fill a 0/255 plane and pack it
 *   lvcolour::dropout::PackedColourRows row y as 3-byte pixels
 */
#ifndef LUMIVEX_COLOUR_DROPOUT_ROWS_H
#define LUMIVEX_COLOUR_DROPOUT_ROWS_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "colour/gray_document.h"
#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"

namespace lvcolour::dropout {

/* Where the pixels of a source row lie and how many output values a row has. */
struct Rows {
    uint64_t step = 3, first = 0, perRow = 0, stride = 0, width = 0, count = 0;
};

/* 3-byte pixels for 24 bits, else 4 (colour from byte 1 in the mode whose
 * pad byte comes first); rows BytesPerLine apart; OutImage.ImageHeight rows
 * of `width`. */
inline Rows rowsOf(const NIDATA &ni, uint64_t width)
{
    Rows r;
    r.step = ni.InImage.BitsPerPixel == 24 ? 3 : 4;
    r.first = uint64_t(lv::colourStartByte(ni.InImage.ScanMode, uint32_t(r.step)));
    r.stride = ni.InImage.BytesPerLine;
    // Never more pixels than the page has: the padding of the last row
    // may lie past the end of the buffer.
    r.perRow = std::min<uint64_t>(r.stride / r.step, ni.InImage.Pixel);
    r.width = width;
    r.count = ni.OutImage.ImageHeight;
    return r;
}

/* Every row: the first min(perRow, width) values from the pixels, the
 * rest paper (255); surplus source pixels are skipped. */
template <typename Pixel>
void convertRows(const uint8_t *src, uint8_t *out, const Rows &r, Pixel &&pixel)
{
    const uint64_t n = std::min(r.perRow, r.width);
    for (uint64_t y = 0; y < r.count; ++y) {
        const uint8_t *p = src + y * r.stride + r.first;
        uint8_t *o = out + y * r.width;
        for (uint64_t x = 0; x < n; ++x, p += r.step)
            o[x] = pixel(p[0], p[1], p[2]);
        std::fill(o + n, o + r.width, uint8_t{255});
    }
}

/* k * 255 / L below the background level L, 255 from it up. A level of 0
 * (a record left zeroed) is the renderers' default, 230: taken as it is it
 * made every pixel paper, and the page came out white. */
inline std::array<uint8_t, 256> backgroundStretch(int backgroundLevel)
{
    const int level = paperLevelOf(backgroundLevel);
    std::array<uint8_t, 256> t;
    for (int k = 0; k < 256; ++k)
        t[k] = static_cast<uint8_t>(k < level ? k * 255 / level : 255);
    return t;
}

inline int plainGray(int r, int g, int b) { return (3 * r + 6 * g + b) / 10; }

/* A plane of BW.BytesPerLine x 8 values (0 or 255) per row from pixel(),
 * packed into dst at `threshold` (a bit set from the threshold up) with
 * BW.BackgroundColor as padding. Return: the packer's result, -4001 when
 * the plane cannot be had. */
template <typename Pixel>
long bilevelPlane(const uint8_t *src, uint8_t *dst, const NIDATA &ni, int threshold, Pixel &&pixel)
{
    const LVBWSETTING &bw = ni.OutImage.BW;
    const Rows rows = rowsOf(ni, uint64_t{bw.BytesPerLine} * 8);
    WorkBuffer plane(rows.width * rows.count, 1, true);
    if (!plane)
        return ERR_LOWMEMORY;
    convertRows(src, plane.as(), rows, pixel);
    return Gray2BW(dst, plane.as(), static_cast<long>(rows.count), static_cast<long>(rows.width), bw.BytesPerLine,
                   threshold, bw.BackgroundColor);
}

/* Row y of a 24- or 32-bit page as 3-byte pixels, for the frame's
 * converters that read 3-byte rows: 24-bit rows are used where they are,
 * 4-byte pixels are gathered (colour from byte 1 in the pad-first mode). */
class PackedColourRows {
public:
    explicit PackedColourRows(const LVINIMAGE &in)
        : in_(in), first_(uint64_t(lv::colourStartByte(in.ScanMode, in.BitsPerPixel != 24 ? 4 : 3))),
          packed_(in.BitsPerPixel != 24 ? 3 * uint64_t{in.Pixel} : 0)
    {}
    const uint8_t *row(const uint8_t *src, uint64_t y)
    {
        const uint8_t *s = src + y * in_.BytesPerLine;
        if (packed_.empty())
            return s;
        for (uint64_t x = 0; x < in_.Pixel; ++x)
            std::memcpy(&packed_[3 * x], s + 4 * x + first_, 3);
        return packed_.data();
    }

private:
    const LVINIMAGE &in_;
    uint64_t first_;
    std::vector<uint8_t> packed_;
};

} // namespace lvcolour::dropout

#endif /* LUMIVEX_COLOUR_DROPOUT_ROWS_H */
