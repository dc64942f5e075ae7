// Header drawings: every pixel is looked up in sheet coordinates (u along
// the top border, v down from it, inches).
#include "header_sheet.h"

#include <algorithm>
#include <cmath>

namespace lv::cs::test {

namespace {

// Draws carrier-sheet headers as luminance and edge maps. drawSheet sizes the picture for the
// deskew angle, turns each pixel back into sheet coordinates and asks headerValue for its level,
// which takes the slot rows from the tables here. view() then hands out pointers into the finished
// drawing, so the DrawnSheet must stay in place while a view is used.
struct Rows {
    double qA, qB;
    std::vector<int> a, b; // marked slots
    int slots;
};

// Looked up for every drawn pixel: built once.
const Rows &rowsOf(Header h)
{
    static const Rows t6{0.335, 0.551, {5, 16, 17, 18, 20, 21, 22}, {16, 17, 18, 19, 20, 21, 22}, 24};
    static const Rows t5{0.236, 0.472, {6, 28, 50}, {13, 14, 17, 18, 19}, 68};
    static const Rows t1t2{0.345, 0.69, {6, 29, 52, 63, 64, 65, 66, 67}, {61}, 68};
    // Any type other than T6 and T5 gets the last table, so headerValue deals with None and the
    // bar types before it calls this.
    return h == Header::T6 ? t6 : h == Header::T5 ? t5 : t1t2;
}

// The upper bound is excluded so that adjoining slots share no pixel: slot 18 runs from 2.25 up to
// 2.375 inches.
bool inSlot(double u, int slot) { return u >= slot * 0.125 && u < (slot + 1) * 0.125; }

} // namespace

uint8_t headerValue(Header h, double u, double v, bool mirrored, bool blackSheet, int leftSlot)
{
    if (h == Header::None)
        return 235;
    if (h == Header::T3 || h == Header::T4) {
        const double barWidth = h == Header::T3 ? 8.593 : 8.396, barLeft = 0.3;
        return v >= 0.05 && v <= 0.45 && u >= barLeft && u <= barLeft + barWidth ? 10 : 235;
    }
    if (v >= 0.835)
        return 235;
    const Rows &rows = rowsOf(h);
    uint8_t value = blackSheet ? 200 : 80;
    for (int row = 0; row < 2; ++row) {
        const double q = row == 0 ? rows.qA : rows.qB;
        if (v < q - 0.01 || v > q + 0.08)
            continue;
        for (int j : row == 0 ? rows.a : rows.b) {
            // Mirroring counts from the pattern's other end. For T6 with leftSlot 2, slot 5 is
            // drawn at 7, or at 2 + 24 - 5 = 21 when mirrored.
            const int slot = mirrored ? leftSlot + rows.slots - j : leftSlot + j;
            if (inSlot(u, slot))
                value = blackSheet ? 20 : 220;
        }
    }
    return value;
}

SampleView DrawnSheet::view()
{
    SampleView v;
    v.lum = lum.data();
    v.lumStride = width;
    v.edge = edge.data();
    v.edgeStride = width;
    v.width = width;
    v.height = height;
    v.dpi = dpi;
    v.angle = angle;
    v.leftX = 0;
    v.rightX = width - 1;
    v.leftY = topRowAtX0;
    v.rightY = int32_t(std::lround(topRowAtX0 + v.rightX * s / c));
    // Must stay the same column as tx in drawSheet, because topY was computed for that one.
    v.topX = ((v.leftX + v.rightX) >> 2);
    v.topY = &topY;
    return v;
}

DrawnSheet drawSheet(const SheetDrawing &d)
{
    const bool bar = d.header == Header::T3 || d.header == Header::T4;
    const double sheetWidth = d.header == Header::T6 ? 3.5 : 9.2;
    DrawnSheet out;
    out.dpi = d.dpi;
    out.angle = d.angle;
    out.s = std::sin(-0.01745329 * d.angle);
    out.c = std::cos(-0.01745329 * d.angle);
    const double rise = sheetWidth * out.s * d.dpi;
    // When the border climbs to the right, rise is negative and column 0 starts lower, which keeps
    // half an inch of backing above the higher end. At 100 dpi and angle 0 this is row 50.
    out.topRowAtX0 = int32_t(0.5 * d.dpi - std::min(0.0, rise));
    out.width = int32_t(sheetWidth * out.c * d.dpi);
    out.height = int32_t(out.topRowAtX0 + std::max(0.0, rise) + 2.0 * d.dpi);
    out.leftSlot = 2;
    out.lum.assign(size_t(out.width) * out.height, uint8_t(d.backing));
    out.edge.assign(size_t(out.width) * out.height, 0);

    const double edgeV = bar ? 0.475 : 0.835;
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            const double dx = x / double(d.dpi), dy = (y - out.topRowAtX0) / double(d.dpi);
            // Rotates the offset from the top-left corner; on the border dy = dx * s / c, which
            // gives v = 0.
            const double u = dx * out.c + dy * out.s, v = -dx * out.s + dy * out.c;
            const size_t at = size_t(y) * out.width + x;
            if (v < 0 || u < 0 || u > sheetWidth)
                continue;
            // Less than one pixel to either side makes the line two rows thick at angle 0 and 100
            // dpi: 0.835 inch is 83.5 rows, so rows 83 and 84 below the border are set.
            if (std::fabs(v - edgeV) * d.dpi < 1.0)
                out.edge[at] = 0x80;
            out.lum[at] = headerValue(d.header, u, v, d.mirrored, d.blackSheet, out.leftSlot);
        }
    }
    // The ordinary crop's top point, on the real border.
    const int32_t tx = (out.width - 1) >> 2;
    out.topY = int32_t(std::lround(out.topRowAtX0 + tx * out.s / out.c));
    return out;
}

} // namespace lv::cs::test
