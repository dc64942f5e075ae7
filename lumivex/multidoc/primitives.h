/*
 * primitives.h - one document cut out of the page (MCDDeskew,
 * MCDDeskewOnly, MCDCropOnly, MCDChangeBackground).
 *
 * The rotating ones step the deskewed frame in fixed point with 11
 * fraction bits and interpolate bilinearly; a frame position (x, y) reads
 * the page at (x cos a - y sin a, x sin a + y cos a). An angle below 1e-6
 * radian is a plain copy: truncated cos/sin would lose a row and a column.
 */
#ifndef LUMIVEX_MULTIDOC_PRIMITIVES_H
#define LUMIVEX_MULTIDOC_PRIMITIVES_H

#include <cstdint>

#include "lumivex/nidata.h"

namespace lv::mcd {

struct DeskewCut {
    const uint8_t *page = nullptr;
    int64_t width = 0, height = 0;
    int32_t str_x = 0, str_y = 0, end_x = 0, end_y = 0;
    double theta = 0;
    int channels = 1; // 1 gray, 3 colour (4 forced for 32-bit pages)
    uint8_t backR = 0, backG = 0, backB = 0, backGray = 0;
    NIDATA *ni = nullptr; // ScanMode and OutMode choose the layouts
};

/* Output bytes per pixel of a cut: 1 gray, 3 or 4 colour by OutMode. */
int cutPixelBytes(const DeskewCut &c);

/* The (end_x - str_x) x (end_y - str_y) document into out, background
 * where the page does not reach; 0, or -4002 without a page. */
long MCDDeskew(const DeskewCut &c, uint8_t *out);
/* The same frame shifted by (offX, offY); positions off the page stay
 * as out holds them. */
long MCDDeskewOnly(const DeskewCut &c, int32_t offX, int32_t offY, uint8_t *out);
/* [x0, x1) x [y0, y1) copied packed; bytesPerPixel 1, 3 or 4 (the
 * 4-byte pages), else nothing. */
long MCDCropOnly(const uint8_t *page, int64_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t *out,
                 int bytesPerPixel);
/* The document's pixels copied from the page onto a page-sized canvas. */
long MCDChangeBackground(const uint8_t *page, int64_t width, int64_t height, int32_t str_x, int32_t str_y,
                         int32_t end_x, int32_t end_y, double theta, uint8_t *canvas, int bytesPerPixel);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_PRIMITIVES_H */
