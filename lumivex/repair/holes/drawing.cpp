/*
 * drawing.cpp - marking and drawing aids of the hole tests (no entry
 * point reaches them): bits over a mask box, and the outlines of the four
 * hole kinds painted into a 24-bit image for looking at a detection.
 */
#include <algorithm>
#include <cstring>

#include "repair/holes/punch_holes.h"

namespace lv::phr {

namespace {

// Sets or clears bits over a box of the hole mask, and paints hole outlines into an image of three
// bytes a pixel. Circles, ellipses and double punches take their curved parts from the ring
// templates of a PHRTemplateTable, which must be built beforehand, while squares and straight
// sides are computed directly. All painting ends in paint, which drops points outside the image,
// so boxes may reach over its edges. Colour components are clamped to a byte first.
uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void paint(const DrawTarget &t, int32_t x, int32_t y, const uint8_t rgb[3])
{
    // The stride counts pixels, not bytes, and serves as the width limit; the factor 3 comes in
    // only with the address below.
    if (x < 0 || y < 0 || x >= t.stride || y >= t.rows)
        return; // outlines are cut at the image's edges
    std::memcpy(t.rgb + (int64_t{y} * t.stride + x) * 3, rgb, 3);
}

void paintList(const DrawTarget &t, const PHRTemplateList &list, int32_t x, int32_t y, const uint8_t rgb[3])
{
    for (int32_t i = 0; i < list.count; ++i)
        paint(t, x + list.points[i].x, y + list.points[i].y, rgb);
}

// Coordinates are doubled so that the centre of an even diameter stays a whole number. For d = 5,
// the corner (0,0) gives 16 + 16 = 32 > 25 and is outside, while (0,1) gives 16 + 4 = 20 and is
// inside.
bool inDisk(int32_t x, int32_t y, int32_t left, int32_t top, int32_t d)
{
    // The disk of diameter d placed with its box at (left, top).
    const int64_t dx = 2 * int64_t{x - left} - d + 1, dy = 2 * int64_t{y - top} - d + 1;
    return d > 0 && x >= left && y >= top && x < left + d && y < top + d && dx * dx + dy * dy <= int64_t{d} * d;
}

} // namespace

// Right and bottom are inclusive. The box is cut to the mask, an empty or reversed one changes
// nothing, and other bits of each byte survive.
void PHRSetRectBits(const Box &b, uint8_t bits, const HoleMask &m)
{
    for (int32_t y = std::max(b.top, 0); y <= std::min(b.bottom, m.height - 1); ++y)
        for (int32_t x = std::max(b.left, 0); x <= std::min(b.right, m.stride - 1); ++x)
            m.mask[int64_t{y} * m.stride + x] |= bits;
}

void PHRClearRectBits(const Box &b, uint8_t bits, const HoleMask &m)
{
    for (int32_t y = std::max(b.top, 0); y <= std::min(b.bottom, m.height - 1); ++y)
        for (int32_t x = std::max(b.left, 0); x <= std::min(b.right, m.stride - 1); ++x)
            m.mask[int64_t{y} * m.stride + x] &= static_cast<uint8_t>(~bits);
}

// The box width alone picks the ring; the height is not consulted.
void PHRDrawCircle(const Box &b, const PHRTemplateTable &t, const DrawTarget &target, int r, int g, int bl)
{
    const uint8_t rgb[3] = {clampByte(r), clampByte(g), clampByte(bl)};
    paintList(target, t.get(b.width(), kRingFull), b.left, b.top, rgb);
}

void PHRDrawSquare(const Box &b, const DrawTarget &target, int r, int g, int bl)
{
    const uint8_t rgb[3] = {clampByte(r), clampByte(g), clampByte(bl)};
    // The frame is three pixels thick and grows inwards, so a box with a side of six pixels or
    // fewer is filled completely.
    for (int32_t y = b.top; y <= b.bottom; ++y)
        for (int32_t x = b.left; x <= b.right; ++x)
            if (y < b.top + 3 || y > b.bottom - 3 || x < b.left + 3 || x > b.right - 3)
                paint(target, x, y, rgb);
}

void PHRDrawEllipse(const Box &b, const PHRTemplateTable &t, const DrawTarget &target, int r, int g, int bl)
{
    const uint8_t rgb[3] = {clampByte(r), clampByte(g), clampByte(bl)};
    const bool lying = b.width() >= b.height();
    // The short side is the diameter of the end arcs, and v is half of it rounded up. A lying box
    // 40 high from x = 0 to 99 gets straight sides from 20 to 79.
    const int32_t D = lying ? b.height() : b.width(), v = (D + 1) >> 1;
    paintList(target, t.get(D, lying ? kRingLeft : kRingTop), b.left, b.top, rgb);
    // The points of this second half are offsets from the bottom right corner, not the top left.
    paintList(target, t.get(D, lying ? kRingRight : kRingBottom), b.right, b.bottom, rgb);
    for (int32_t k = (lying ? b.left : b.top) + v; k <= (lying ? b.right : b.bottom) - v; ++k)
        for (int32_t j = 0; j < 3; ++j) {
            if (lying) {
                paint(target, k, b.top + j, rgb);
                paint(target, k, b.bottom - j, rgb);
            } else {
                paint(target, b.left + j, k, rgb);
                paint(target, b.right - j, k, rgb);
            }
        }
}

void PHRDrawDoublePunch(const Box &first, const Box &second, const PHRTemplateTable &t, const DrawTarget &target, int r,
                        int g, int bl)
{
    const uint8_t rgb[3] = {clampByte(r), clampByte(g), clampByte(bl)};
    // Both circles are drawn with the first one's diameter.
    const int32_t d = first.width();
    const PHRTemplateList &ring = t.get(d, kRingFull);
    for (int32_t i = 0; i < ring.count; ++i) {
        const int32_t x1 = first.left + ring.points[i].x, y1 = first.top + ring.points[i].y;
        // Drops ring points lying deeper than three pixels inside the other circle, leaving the
        // outline of the joined shape. With d = 40 the test disk has diameter 34; at d of 6 or
        // less it is empty and both rings are drawn whole.
        if (!inDisk(x1, y1, second.left + 3, second.top + 3, d - 6))
            paint(target, x1, y1, rgb);
        const int32_t x2 = second.left + ring.points[i].x, y2 = second.top + ring.points[i].y;
        if (!inDisk(x2, y2, first.left + 3, first.top + 3, d - 6))
            paint(target, x2, y2, rgb);
    }
}

} // namespace lv::phr
