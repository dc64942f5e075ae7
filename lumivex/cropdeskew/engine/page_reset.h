/*
 * page_reset.h - the page reset: the strip handed through instead of read
 * back (the carrier-sheet code's way out of a strip).
 *
 *   cdcResetCDCPage_2D  copies the strip of the last strip call into the
 *                       destination, unchanged or in another channel order
 *                       (may be in place), and the infrared strip when both
 *                       infrared buffers are given; drops the side's saved
 *                       next-strip rows and frees the strip's working data
 *   cdcResetCDCPage     the same for a source given as one buffer
 *
 * A reset takes the place of the strip's one read-back: a second read-back
 * or reset of the same strip is refused (-6).
 *
 * Channel order: with equal orders or a gray source each row is copied
 * (the shorter of the two line lengths); otherwise a destination order of
 * 2, 4 or 5 gives 4-byte pixels, 1 or 3 gives 3-byte pixels, with the same
 * R, G and B; the fourth byte is the source pixel's byte at the fourth
 * position of its order, 0 when that position lies outside the pixel.
 *
 * Results: 1; -2 wrong arguments (destination, channel count, infrared
 * buffers without their line length or the reverse); -4 a depth other than
 * 8 or a destination order above 5; -6 no strip waiting; -9 out of memory
 * (the flat form's row table).
 */
#ifndef LUMIVEX_CROPDESKEW_PAGE_RESET_H
#define LUMIVEX_CROPDESKEW_PAGE_RESET_H

#include <cstdint>

namespace lv::cdc {

/* The strip handed through and its destination: depth, channels, source
 * and destination order, size and line lengths. */
struct PageResetLayout {
    int nBits = 8, nChannels = 1;
    int lSrcChannelSeq = 0, lDstChannelSeq = 0;
    int32_t lSrcWidth = 0, lSrcHeight = 0;
    int32_t lSrcBytesPerLine = 0, lDstBytesPerLine = 0;
};

/* The infrared strip and its destination (one byte per pixel), or none. */
struct PageResetInfrared {
    const uint8_t *pIRSrc = nullptr;
    uint8_t *pIRDst = nullptr;
    int32_t lIRSrcBytesPerLine = 0, lIRDstBytesPerLine = 0;
};

} // namespace lv::cdc

int32_t cdcResetCDCPage_2D(const uint8_t *const *ppSrc, uint8_t *pDst, const lv::cdc::PageResetLayout &layout,
                           const lv::cdc::PageResetInfrared &ir);

int32_t cdcResetCDCPage(const uint8_t *pSrc, uint8_t *pDst, const lv::cdc::PageResetLayout &layout,
                        const lv::cdc::PageResetInfrared &ir);

#endif /* LUMIVEX_CROPDESKEW_PAGE_RESET_H */
