/*
 * page_scale.h - pages scanned below 300 dpi, read at 300.
 *
 *   AOPPageAt300   the request on a gray copy of the page brought to
 *                  300 dpi (bilinear), or the request itself
 *
 * The shape templates are made at the sizes text has at 300 dpi. At 150
 * or 200 dpi a character is 20 to 30 pixels high: its outlines trace too
 * few points, strokes that tell two characters apart merge into one, and
 * the shape path recognises few characters. Brought to 300 dpi, the same
 * page is read as one scanned there.
 */
#ifndef LUMIVEX_ORIENTATION_PAGE_SCALE_H
#define LUMIVEX_ORIENTATION_PAGE_SCALE_H

#include <cstdint>

#include "orientation/pipeline.h"

inline constexpr int32_t AOP_READ_RESOLUTION = 300;
/* Pages below this resolution are read as they are: three times their
 * pixels would add nothing the page does not hold. */
inline constexpr int32_t AOP_LOWEST_SCALED_RESOLUTION = 100;

class AOPPageAt300 {
public:
    /* A page of AOP_LOWEST_SCALED_RESOLUTION to 299 dpi in one of the
     * pipeline's formats is copied to 300 dpi as gray, its rectangles
     * brought along; any other page, or one whose copy is not obtained or
     * would pass 2^28 pixels, is read as it is. */
    explicit AOPPageAt300(const AOPRequest &request);
    ~AOPPageAt300();
    AOPPageAt300(const AOPPageAt300 &) = delete;
    AOPPageAt300 &operator=(const AOPPageAt300 &) = delete;

    const AOPRequest &request() const { return request_; }
    bool scaled() const { return pixels_ != nullptr; }

private:
    AOPRequest request_;
    uint8_t *pixels_ = nullptr;
};

#endif /* LUMIVEX_ORIENTATION_PAGE_SCALE_H */
