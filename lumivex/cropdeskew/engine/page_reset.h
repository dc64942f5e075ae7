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

int32_t cdcResetCDCPage_2D(const uint8_t *const *ppSrc, uint8_t *pDst, int nBits, int nChannels, int lSrcChannelSeq,
                           int lDstChannelSeq, int32_t lSrcWidth, int32_t lSrcHeight, int32_t lSrcBytesPerLine,
                           int32_t lDstBytesPerLine, const uint8_t *pIRSrc, uint8_t *pIRDst, int32_t lIRSrcBytesPerLine,
                           int32_t lIRDstBytesPerLine);

int32_t cdcResetCDCPage(const uint8_t *pSrc, uint8_t *pDst, int nBits, int nChannels, int lSrcChannelSeq,
                        int lDstChannelSeq, int32_t lSrcWidth, int32_t lSrcHeight, int32_t lSrcBytesPerLine,
                        int32_t lDstBytesPerLine, const uint8_t *pIRSrc, uint8_t *pIRDst, int32_t lIRSrcBytesPerLine,
                        int32_t lIRDstBytesPerLine);

#endif /* LUMIVEX_CROPDESKEW_PAGE_RESET_H */
