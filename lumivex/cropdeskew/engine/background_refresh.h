/*
 * background_refresh.h - the side's backing level refreshed from the gap
 * above the document.
 *
 *   cdcBgCompensation  after a strip's read-back: on a strip that continues
 *                      a document's scan (not the first, not page mode,
 *                      a gap of more than 0.35 inch between documents and
 *                      the top edge more than 0.7 inch down with it), a band
 *                      of 0.15 inch above the top edge and 0.8 inch either
 *                      side of its point (the middle half inch of the line
 *                      and unusable columns left out) is read; its values
 *                      near the backing level move the side's three levels
 *                      (whole, left, right) to 0.4 old + 0.6 band mean
 *
 * Results: 1 (done, or nothing to do); 103 no usable band.
 */
#ifndef LUMIVEX_CROPDESKEW_BACKGROUND_REFRESH_H
#define LUMIVEX_CROPDESKEW_BACKGROUND_REFRESH_H

#include <cstdint>

#include "cropdeskew/engine/info_records.h"

/* ppSrc: nSrcHeight strip rows; the rows kept above the strip are the side's
 * top extension in pIn. */
int32_t cdcBgCompensation(CDCBackgroundInfo *pBg, const CDCInputInfo *pIn, const CDCInfo *pInfo,
                          const uint8_t *const *ppSrc, int nBits, int nSrcChannels, int nSrcChannelSeq,
                          int32_t nSrcWidth, int32_t nSrcHeight, int32_t nSrcBytesPerLine);

#endif /* LUMIVEX_CROPDESKEW_BACKGROUND_REFRESH_H */
