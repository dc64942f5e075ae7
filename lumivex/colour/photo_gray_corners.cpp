/*
 * photo_gray_corners.cpp - the corner report of the photo gray enhancement
 * (see photo_gray.h): how far white, or else black, reaches along the
 * edges from each corner of the working copy, for the debug log only.
 */
#include <cstdint>

#include "colour/photo_gray.h"
#include "frame/logger.h"

namespace {

constexpr uint32_t kLevel = 9;
constexpr char kNames[4] = {'A', 'B', 'C', 'D'};

// The run of `value` from pixel (x, y) stepping by (dx, dy).
uint64_t run(const uint8_t *work, uint64_t w, uint64_t h, uint64_t x, uint64_t y, int dx, int dy, uint8_t value)
{
    uint64_t n = 0;
    while (x < w && y < h && work[y * w + x] == value) {
        ++n;
        x += uint64_t(int64_t(dx));
        y += uint64_t(int64_t(dy));
    }
    return n;
}

// Pixels of `value` in the rows x columns rectangle at a corner.
uint64_t countIn(const uint8_t *work, uint64_t w, uint64_t h, bool right, bool bottom, uint64_t rows, uint64_t columns,
                 uint8_t value)
{
    uint64_t n = 0;
    for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t *row = work + (bottom ? h - 1 - r : r) * w;
        for (uint64_t c = 0; c < columns; ++c)
            n += row[right ? w - 1 - c : c] == value;
    }
    return n;
}

int measure(const char *source, const char *name, const uint8_t *work, uint64_t corner[4][2], uint64_t h, uint64_t w,
            uint8_t value)
{
    int bits = 0;
    for (int k = 0; k < 4; ++k) {
        const bool right = k == 1 || k == 3, bottom = k >= 2;
        const uint64_t x = right ? w - 1 : 0, y = bottom ? h - 1 : 0;
        corner[k][0] = corner[k][1] = 0;
        if (w == 0 || h == 0 || work[y * w + x] != value)
            continue;
        MDBG(kLevel, "", "", "[%s:%d] Corner %c:\n", source, __LINE__, kNames[k]);
        const uint64_t rows = run(work, w, h, x, y, 0, bottom ? -1 : 1, value);
        const uint64_t columns = run(work, w, h, x, y, right ? -1 : 1, 0, value);
        // A black corner other than A must be a black area, not two lines.
        if (value == 0 && k != 0 && countIn(work, w, h, right, bottom, rows, columns, value) <= rows * columns / 3)
            continue;
        corner[k][0] = rows;
        corner[k][1] = columns;
        bits |= 1 << k;
    }
    MDBG(kLevel, "", "", "[%s:%d]\n", source, __LINE__);
    for (int i = 0; i < 2; ++i)
        MDBG(kLevel, "", "", "Corner[0][%d]= %ld\tCorner[1][%d]= %ld\tCorner[2][%d]= %ld\tCorner[3][%d]= %ld\n", i,
             long(corner[0][i]), i, long(corner[1][i]), i, long(corner[2][i]), i, long(corner[3][i]));
    if (value == 255)
        MDBG(kLevel, "", "", "<-[%s:%d] %s out(return sum= %d)\n", source, __LINE__, name, bits);
    else
        MDBG(kLevel, "", "", "<-[%s:%d] %s out(return sum= %d) \n", source, __LINE__, name, bits);
    return bits;
}

} // namespace

namespace lvcolour::photo {

int CutCorner(const uint8_t *work, uint64_t corner[4][2], uint64_t newH, uint64_t newW)
{
    return measure("PGCutCorner", "CutCorner", work, corner, newH, newW, 255);
}

int CutCornerBlack(const uint8_t *work, uint64_t corner[4][2], uint64_t newH, uint64_t newW)
{
    return measure("PGCutCornerBlack", "CutCornerBlack", work, corner, newH, newW, 0);
}

} // namespace lvcolour::photo
