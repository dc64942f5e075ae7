/*
 * top_extension.h - lines kept from one strip for the next.
 *
 * A document's top edge may start in the last lines of a strip; the next
 * strip's detection sees those lines again above its own (the top
 * extension), so that an edge cut by the strip border is found whole.
 *
 *   cdcSetTopExImageNext  keeps the last lines of a strip (at most a quarter
 *                         of its width; nothing in page mode)
 *   cdcSetTopImageNext    keeps the given lines as the next document's top
 *                         (no lines: releases what was kept)
 *   topExLinesUsed        how many kept lines the next strip prepends: more
 *                         for a more skewed document
 *
 * Both work on the side of the input record's latest strip (nIsRearSide).
 * Results: 1 done, -2 infrared lines expected but not given (or no
 * record), -9 out of memory (nothing stored).
 */
#ifndef LUMIVEX_CROPDESKEW_TOP_EXTENSION_H
#define LUMIVEX_CROPDESKEW_TOP_EXTENSION_H

#include <cstdint>

#include "cropdeskew/engine/info_records.h"

namespace lv::cdc {

int32_t topExLinesUsed(int32_t topExImageLines, double angleLastDeg);

/* cdcSetTopExImageNext for lines of which only the first nLineBytes may be
 * read (a strip cut from a wider image: its last line may end there); the
 * kept lines still have nBytesPerLine bytes, the rest 0. */
int32_t setTopExImageNext(CDCInputInfo *pIn, const uint8_t *const *ppSrcLines, int32_t nWidth, int32_t nLines,
                          int32_t nBytesPerLine, int32_t nLineBytes, const uint8_t *pIRImage,
                          int32_t nIRBytesPerLine);

/* cdcSetTopImageNext for lines of which only the first nLineBytes may be
 * read, as above. */
int32_t setTopImageNext(CDCInputInfo *pIn, const uint8_t *const *ppLines, int32_t nLines, int32_t nBytesPerLine,
                        int32_t nLineBytes, const uint8_t *pIRImage, int32_t nIRBytesPerLine);

} // namespace lv::cdc

int32_t cdcSetTopExImageNext(CDCInputInfo *pIn, const uint8_t *const *ppSrcLines, int32_t nWidth, int32_t nLines,
                             int32_t nBytesPerLine, const uint8_t *pIRImage, int32_t nIRBytesPerLine);
int32_t cdcSetTopImageNext(CDCInputInfo *pIn, const uint8_t *const *ppLines, int32_t nLines, int32_t nBytesPerLine,
                           const uint8_t *pIRImage, int32_t nIRBytesPerLine);

#endif /* LUMIVEX_CROPDESKEW_TOP_EXTENSION_H */
