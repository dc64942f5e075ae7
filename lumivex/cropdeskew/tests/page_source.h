/*
 * page_source.h - a synthetic page, or any packed colour buffer, as the
 * engine's strip: its rows, three bytes per pixel in R, G, B order (channel
 * order code 1); and the read-back's target in the same layout.
 */
#ifndef CROPDESKEW_TESTS_PAGE_SOURCE_H
#define CROPDESKEW_TESTS_PAGE_SOURCE_H

#include "cropdeskew/detection/source_view.h"
#include "cropdeskew/engine/strip_driver.h"
#include "synthetic_page.h"

namespace croptest {

inline lv::cdc::SourceView sourceOf(const uint8_t *pixels, int32_t width, int32_t height)
{
    lv::cdc::SourceView src;
    src.strip = pixels;
    src.bytesPerLine = int64_t(width) * 3;
    src.width = width;
    src.height = height;
    src.channels = 3;
    src.order[0] = 0, src.order[1] = 1, src.order[2] = 2;
    src.sequence = 1;
    return src;
}

inline lv::cdc::SourceView sourceOf(const croppage::Page &page)
{
    return sourceOf(page.pixels.data(), page.width, page.height);
}

// A read-back into *pDes, which the engine allocates (null: no buffer), three
// bytes per pixel in R, G, B order.
inline lv::cdc::ReadTarget rgbTarget(uint8_t **pDes)
{
    lv::cdc::ReadTarget t;
    t.channels = 3;
    t.order[0] = 0, t.order[1] = 1, t.order[2] = 2;
    t.pDes = pDes;
    return t;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_PAGE_SOURCE_H */
