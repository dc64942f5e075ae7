/*
 * preprocessing.cpp - the punch-hole tools of the working copy: pixels
 * showing the backing's colour, gray with a plane of coloured content,
 * background regions bridged up to the edge mask, and the contour tests
 * that reject what cannot be a hole outline.
 */
#include <cstdlib>
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "primitives/rect_morphology.h"
#include "repair/holes/punch_holes.h"

namespace lv::phr {

namespace {

// Both ends are inclusive and the reach is lopsided: with ref 200, below 99 and above 19, values
// 101 to 219 pass.
bool within(int v, int ref, int below, int above) { return v >= ref - below && v <= ref + above; }

} // namespace

// Only ever sets pixels to 255 and never clears the plane, so whatever the caller left in it
// counts as background too. The erosion must come before the dilation: it removes small specks,
// and the dilation then restores the outline of what survived.
int PHRMarkBackgroundColor(const uint8_t *image, int32_t width, int32_t height, uint8_t colourMode,
                           const PHRBackgroundInfo &bg)
{
    uint8_t *plane = bg.pBackgroundPlane;
    // Mode 2 is tested first. A mode that is neither gray nor colour marks nothing, yet the
    // opening below still runs on the plane.
    const bool gray = colourMode == 2, colour = !gray && (colourMode & 0x1c) != 0;
    if (gray || colour)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                if (!inEdgeBand(bg, x, y))
                    continue;
                const int64_t at = static_cast<int64_t>(y) * width + x;
                bool near;
                if (gray) {
                    near = within(image[at], bg.BackgroundGray, 99, 19);
                } else {
                    const uint8_t *p = image + at * 3;
                    // All three channels must match. Blue may fall further below the backing than
                    // red and green, 114 instead of 99.
                    near = within(p[0], bg.BackgroundR, 99, 19) && within(p[1], bg.BackgroundG, 99, 19) &&
                           within(p[2], bg.BackgroundB, 114, 19);
                }
                if (near)
                    plane[at] = 255;
            }
    // Specks of the backing's colour smaller than the window go. Without
    // memory for the opening the plane would keep them: a failure.
    if (ErodeRectByte(plane, width, height, 1, 1, 255, nullptr, bg.BandTop, bg.BandBottom, bg.BandLeft, bg.BandRight) !=
            0 ||
        DilateRectByte(plane, width, height, 1, 1, 255, nullptr, bg.BandTop, bg.BandBottom, bg.BandLeft,
                       bg.BandRight) != 0)
        return -4001;
    return 0;
}

// Needs the background plane already marked, since backing pixels are excluded from the colour
// plane. With gray null the result overwrites the start of rgb; with *gray null a buffer is
// allocated and handed to the caller; otherwise the caller's buffer is filled.
int PHRColorToGrayNeutral(uint8_t *rgb, int32_t width, int32_t height, uint8_t **gray, const PHRBackgroundInfo &bg)
{
    const int64_t pixels = int64_t{width} * height;
    uint8_t *out = rgb;
    if (gray != nullptr) {
        if (*gray == nullptr) {
            *gray = static_cast<uint8_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(pixels), 0));
            if (*gray == nullptr) {
                MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Error! Allocate memory fail.\n", "PHRTools", __LINE__);
                return -4001;
            }
        }
        out = *gray;
    }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int64_t at = static_cast<int64_t>(y) * width + x;
            const int r = rgb[at * 3], g = rgb[at * 3 + 1], b = rgb[at * 3 + 2];
            // Written over the colour image itself, the gray byte never
            // passes the colour bytes still to be read.
            out[at] = static_cast<uint8_t>((10 * r + 19 * g + 3 * b) >> 5);
            // Gray is written for the whole image, but the colour plane only inside the band;
            // elsewhere it keeps its former contents.
            if (!inEdgeBand(bg, x, y))
                continue;
            const int rg = std::abs(r - g), rb = std::abs(r - b), gb = std::abs(g - b);
            // Each pair of channel differences may total at most 55. For (200, 185, 170) the
            // largest pair is 30 + 15 = 45, so neutral; for (200, 180, 160) it is 40 + 20 = 60, so
            // coloured.
            const bool neutral = rg + rb <= 55 && rb + gb <= 55 && gb + rg <= 55;
            bg.pColorPlane[at] = neutral || bg.pBackgroundPlane[at] == 255 ? 0 : 255;
        }
    return 0;
}

// Background is tested on the untouched plane and written to the copy, so a fresh bridge never
// starts another one and the scan order doesn't matter.
int PHRBridgeBackground(const uint8_t *edgeMask, int32_t width, int32_t height, const PHRBackgroundInfo &bg)
{
    const int64_t pixels = int64_t{width} * height;
    const uint8_t *back = bg.pBackgroundPlane;
    uint8_t *bridged = bg.pBridgedPlane;
    std::memcpy(bridged, back, static_cast<size_t>(pixels));
    static constexpr int kDx[4] = {0, 0, -1, 1}, kDy[4] = {-1, 1, 0, 0};
    // The outermost rows and columns are skipped so that all four neighbours read below exist.
    for (int32_t y = 1; y <= height - 2; ++y)
        for (int32_t x = 1; x <= width - 2; ++x) {
            const int64_t at = static_cast<int64_t>(y) * width + x;
            if (back[at] != 255 || edgeMask[at] != 0)
                continue;
            for (int dir = 0; dir < 4; ++dir) {
                // Only a background pixel on the rim of its region, seen in this direction, looks
                // for an edge.
                if (back[at + kDy[dir] * int64_t{width} + kDx[dir]] == 255)
                    continue;
                for (int k = 1; k <= 10; ++k) {
                    const int32_t px = x + kDx[dir] * k, py = y + kDy[dir] * k;
                    if (px < 0 || px >= width || py < 0 || py >= height)
                        break;
                    if (edgeMask[static_cast<int64_t>(py) * width + px] == 0)
                        continue;
                    // Fills from the start pixel through the edge pixel itself: an edge at k = 3
                    // sets four pixels. Without an edge within 10 steps nothing is written.
                    for (int j = 0; j <= k; ++j)
                        bridged[static_cast<int64_t>(y + kDy[dir] * j) * width + x + kDx[dir] * j] = 255;
                    break;
                }
            }
        }
    return 0;
}

// Returns 1 for a box more than four times as long as wide (40 x 10 passes, 41 x 10 does not), or
// for an outline that often lingers in place.
int PHRIsNoiseContour(const ContourRecord &c)
{
    if (c.Width > 4 * c.Height || c.Height > 4 * c.Width)
        return 1;
    int64_t still = 0;
    // A point is still when it lies within 2 pixels, on both axes, of the point four places
    // earlier. Fewer than five points give no count, so the result is 0.
    for (int64_t n = 4; n < c.PointCount; ++n) {
        const ContourPoint &a = c.Points[n], &b = c.Points[n - 4];
        still += std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2;
    }
    // The limit is about 9.3 percent of the points: of 100, 10 still ones reject (110000 > 102400)
    // and 9 do not.
    return still * 11000 > c.PointCount * 1024 ? 1 : 0;
}

int PHRIsStairContour(const ContourRecord &c)
{
    int64_t steps = 0;
    for (int64_t n = 2; n < c.PointCount; ++n) {
        const ContourPoint &a = c.Points[n - 2], &b = c.Points[n - 1], &p = c.Points[n];
        // The ends must lie exactly 2 apart, so a trace that doubles back onto its own pixel isn't
        // counted.
        const bool column = a.x == b.x && b.x == p.x && std::abs(p.y - a.y) == 2;
        const bool row = a.y == b.y && b.y == p.y && std::abs(p.x - a.x) == 2;
        steps += column || row;
    }
    // Strictly more than half: 51 straight triples in 100 points return 1, 50 return 0.
    return steps * 2 > c.PointCount ? 1 : 0;
}

} // namespace lv::phr
