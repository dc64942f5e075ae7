// The read-back's window arithmetic (readback_window.h).
#include "cropdeskew/engine/readback_window.h"

#include <algorithm>

namespace lv::cdc {

// Works out pixel rectangles for the read-back, with each function depending only on its
// arguments. The search area drops the margin beyond 0.04 inch from every side, so 0.1 inch at 300
// dpi takes off 18 pixels. A rectangle found inside that area is moved back to output coordinates
// by cdcFoundInOutput.
WindowRect cdcSearchArea(double margin, int32_t xres, int32_t yres, int32_t width, int32_t height)
{
    const int32_t ex = margin > 0.04 ? int32_t(xres * (margin - 0.04) + 0.5) : 0;
    const int32_t ey = margin > 0.04 ? int32_t(yres * (margin - 0.04) + 0.5) : 0;
    return {ex, ey, width - 2 * ex, height - 2 * ey};
}

// The sums are 64-bit, so adding the area's origin cannot overflow before the clamping.
WindowRect cdcFoundInOutput(const WindowRect &area, int64_t x, int64_t y, int64_t w, int64_t h, int32_t width,
                            int32_t height)
{
    x += area.x;
    y += area.y;
    // The part left of the output comes off the width: x -5 with w 20 becomes x 0 with w 15.
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    x = std::min<int64_t>(x, width);
    y = std::min<int64_t>(y, height);
    w = std::clamp<int64_t>(w, 0, width - x);
    h = std::clamp<int64_t>(h, 0, height - y);
    return {int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
}

WindowRect cdcTrimWindow(double margin, int32_t xres, int32_t yres, int32_t width, int32_t height)
{
    const int32_t mx = int32_t(xres * margin + 0.5), my = int32_t(yres * margin + 0.5);
    // An oversized margin still leaves one pixel: width 100 with mx 60 gives x 60, w 1.
    WindowRect t{std::min(mx, width - 1), std::min(my, height - 1), std::max(1, width - 2 * mx),
                 std::max(1, height - 2 * my)};
    t.w = std::min(t.w, width - t.x);
    t.h = std::min(t.h, height - t.y);
    return t;
}

// On false, *r is unchanged.
bool cdcCentreFrontSize(int32_t frontWidth, int32_t frontHeight, int32_t width, int32_t height, WindowRect *r)
{
    if (frontWidth < 1 || frontHeight < 1)
        return false;
    const int32_t dy = (frontHeight - r->h) / 2;
    const int32_t x = std::max(0, r->x - (frontWidth - r->w) / 2);
    const int32_t y = r->y - (r->y - dy >= 0 ? dy : r->y);
    if (x + frontWidth > width || y + frontHeight > height)
        return false;
    *r = {x, y, frontWidth, frontHeight};
    return true;
}

} // namespace lv::cdc
