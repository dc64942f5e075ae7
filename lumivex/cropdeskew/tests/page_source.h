/*
 * page_source.h - a synthetic page as the engine's strip: its rows, three
 * bytes per pixel in R, G, B order.
 */
#ifndef CROPDESKEW_TESTS_PAGE_SOURCE_H
#define CROPDESKEW_TESTS_PAGE_SOURCE_H

#include "cropdeskew/detection/source_view.h"
#include "synthetic_page.h"

namespace croptest {

inline lv::cdc::SourceView sourceOf(const croppage::Page &page)
{
    lv::cdc::SourceView src;
    src.strip = page.pixels.data();
    src.bytesPerLine = int64_t(page.width) * 3;
    src.width = page.width;
    src.height = page.height;
    src.channels = 3;
    src.order[0] = 0, src.order[1] = 1, src.order[2] = 2;
    return src;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_PAGE_SOURCE_H */
