/*
 * duplex_page.h - the two sides of one sheet as a duplex scanner sees
 * them: a document on a black backing, its front at a drawn position and
 * turn, its rear the same sheet seen from behind (mirrored left to right,
 * turned the other way), gray, colour or four-byte pixels.
 *
 *   duplexLayout   a layout drawn from a seed
 *   drawDuplex     the front and rear scans of a layout
 *   rearBacking    the backing in the rear's part of an output
 */
#ifndef LUMIVEX_CARRIER_TESTS_DUPLEX_PAGE_H
#define LUMIVEX_CARRIER_TESTS_DUPLEX_PAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace lv::cs::test {

struct DuplexDesign {
    int dpi = 200;
    int scanMode = 2;               // 2 gray, 4 colour (R G B), 8 (R G B pad), 16 (pad R G B)
    double pageW = 8.5, pageH = 11.5; // inches
    double docW = 5, docH = 7;      // inches
    double frontX = 1.5, frontY = 1; // the front's top-left before its turn, inches
    double angle = 0;               // the front's turn in degrees (positive: clockwise)
    bool rearMirrored = true;       // false: the rear drawn where the front is
    bool vertical = false;          // the merge one above the other
    std::string describe() const;
};

/* 150, 200 or 300 dpi; gray, colour or four-byte of either order; a page
 * of 6 to 8.5 by 7 to 11.7 inches; a document of 2 inches up to what
 * fits, anywhere on the page with at least 0.2 inch of backing round it,
 * turned by -10 to +10 degrees; merged across or one above the other.
 * The same seed draws the same layout on every machine. */
DuplexDesign duplexLayout(uint32_t seed);

struct DuplexScan {
    std::vector<uint8_t> front, rear;
    int32_t width = 0, height = 0, bytesPerLine = 0, pixelBytes = 1;
};

DuplexScan drawDuplex(const DuplexDesign &d);

/* The backing (luminance below 60; paper and text are far above it) in
 * the part of an output from column x0 and row y0 on: the rear's half of
 * a merged page, or a rear cropped on its own. */
struct RearBacking {
    double share = 100; // per cent of the part's pixels
    int32_t band = 0;   // widest run of lines from a side of the part inward
                        // that are more than half backing, in pixels
};
RearBacking rearBacking(const std::vector<uint8_t> &pixels, int32_t width, int32_t height, int32_t pixelBytes,
                        int scanMode, int32_t x0, int32_t y0);

} // namespace lv::cs::test

#endif
