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
#include <vector>

#include "orientation/pipeline.h"

inline constexpr int32_t AOP_READ_RESOLUTION = 300;
/* Pages below this resolution are read as they are: three times their
 * pixels would add nothing the page does not hold. */
inline constexpr int32_t AOP_LOWEST_SCALED_RESOLUTION = 100;

class AOPPageAt300 {
public:
    /* A page of AOP_LOWEST_SCALED_RESOLUTION to 299 dpi in one of the
     * pipeline's formats is given a gray copy at 300 dpi, its rectangles
     * brought along; any other page, or one whose copy is not obtained or
     * would pass 2^28 pixels, is read as it is. The copy holds nothing
     * until prepare() brings the parts that are read. */
    explicit AOPPageAt300(const AOPRequest &request);
    ~AOPPageAt300();
    AOPPageAt300(const AOPPageAt300 &) = delete;
    AOPPageAt300 &operator=(const AOPPageAt300 &) = delete;

    const AOPRequest &request() const { return request_; }
    bool scaled() const { return pixels_ != nullptr; }

    /* Brings the copy to 300 dpi under rect (clipped to the page), in
     * blocks of AOP_SCALED_BLOCK pixels a side, each block once: most
     * pages are decided by their first tiles, and copying the whole page
     * cost more than reading them. Nothing to do for a page read as it is. */
    void prepare(const AOPRect &rect);

    /* Source position of a target position along one axis: the two
     * neighbours and the weight of the second in 1/256. */
    struct Tap {
        int32_t first, second, weight;
    };

private:
    void fillBlock(int32_t bx, int32_t by);

    AOPRequest request_;
    AOPSource given_{};
    int32_t givenResolution_ = 0;
    uint8_t *pixels_ = nullptr;
    std::vector<Tap> across_, down_;
    std::vector<uint8_t> filled_; /* one flag a block, row by row */
    int32_t blocksAcross_ = 0;
};

/* Tiles start at multiples of half a tile at 300 dpi: a block of this side
 * is read whole by every tile that reads any of it. */
inline constexpr int32_t AOP_SCALED_BLOCK = 300;

#endif /* LUMIVEX_ORIENTATION_PAGE_SCALE_H */
