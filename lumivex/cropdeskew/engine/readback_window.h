/*
 * readback_window.h - where the read-back's finishing steps keep the
 * output: the window arithmetic of the fixed-size search and the margin
 * trim. Rectangles are in pixels of the frame they are given in.
 *
 *   cdcSearchArea       the part of a width x height output the fixed-size
 *                       search sees: the strip's margin less an allowance
 *                       of 0.04 inch, taken off every side
 *   cdcFoundInOutput    a rectangle found inside that area, moved into the
 *                       output's frame and clipped to it (empty: w or h 0)
 *   cdcTrimWindow       the window left when the margin is trimmed off
 *                       every side (at least one pixel each way)
 *   cdcCentreFrontSize  the front side's output size centred on a window
 *                       of the rear side; false (window unchanged) when no
 *                       front size is kept or it does not fit the frame
 */
#ifndef LUMIVEX_CROPDESKEW_READBACK_WINDOW_H
#define LUMIVEX_CROPDESKEW_READBACK_WINDOW_H

#include <cstdint>

namespace lv::cdc {

struct WindowRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const WindowRect &) const = default;
};

WindowRect cdcSearchArea(double margin, int32_t xres, int32_t yres, int32_t width, int32_t height);
WindowRect cdcFoundInOutput(const WindowRect &area, int64_t x, int64_t y, int64_t w, int64_t h, int32_t width,
                            int32_t height);
WindowRect cdcTrimWindow(double margin, int32_t xres, int32_t yres, int32_t width, int32_t height);
bool cdcCentreFrontSize(int32_t frontWidth, int32_t frontHeight, int32_t width, int32_t height, WindowRect *r);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_READBACK_WINDOW_H */
