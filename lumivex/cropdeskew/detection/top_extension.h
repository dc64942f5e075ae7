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
 * `TopExtensionSide` holds one side's fields of the input record that these
 * read and write. Results: 1 done, -2 infrared lines expected but not
 * given, -9 out of memory (nothing stored).
 */
#ifndef LUMIVEX_CROPDESKEW_TOP_EXTENSION_H
#define LUMIVEX_CROPDESKEW_TOP_EXTENSION_H

#include <cstdint>
#include <vector>

namespace lv::cdc {

struct KeptLines {
    std::vector<uint8_t> image, ir; // lines one after the other
    int32_t lines = 0;
    int32_t bytesPerLine = 0, irBytesPerLine = 0;
};

struct TopExtensionSide {
    int nIsPageMode = 0;
    int nDoHasIRImage = 0;
    KeptLines exNext;  // the strip's tail, for the next strip
    KeptLines topNext; // the lines after an output, for the next document
};

int32_t topExLinesUsed(int32_t topExImageLines, double angleLastDeg);

} // namespace lv::cdc

int32_t cdcSetTopExImageNext(lv::cdc::TopExtensionSide *side, const uint8_t *const *ppSrcLines, int32_t nWidth,
                             int32_t nLines, int32_t nBytesPerLine, const uint8_t *pIRImage, int32_t nIRBytesPerLine);
int32_t cdcSetTopImageNext(lv::cdc::TopExtensionSide *side, const uint8_t *const *ppLines, int32_t nLines,
                           int32_t nBytesPerLine, const uint8_t *pIRImage, int32_t nIRBytesPerLine);

#endif /* LUMIVEX_CROPDESKEW_TOP_EXTENSION_H */
