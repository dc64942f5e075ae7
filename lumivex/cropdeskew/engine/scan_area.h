/*
 * scan_area.h - how far a strip's content reaches before plain backing.
 *
 *   cdcDetectScanAreaVertical    rows: top (walk from the bottom) or bottom
 *   cdcDetectScanAreaHorizontal  columns: uniform band at the left or right
 *
 * A pixel differs from a reference when one of its samples is at least the
 * tolerance away (3 below 96, 5 up to 159, 6 above); a row or column is
 * uniform when none of its pixels differs. Results: 1 done, 2 too small
 * (neutral result written), -2 no result pointer, -4 unsupported format
 * (neutral result written). A three-sample pixel with sequence code 5
 * (samples at 1, 2, 3) would read past the pixel: refused as unsupported.
 */
#ifndef LUMIVEX_CROPDESKEW_SCAN_AREA_H
#define LUMIVEX_CROPDESKEW_SCAN_AREA_H

#include <cstdint>

namespace lv::cdc {

/* The rows searched: their addresses, depth, channels and order code, and
 * size. */
struct ScanLines {
    const uint8_t *const *ppLines = nullptr;
    int nBitsPerChannel = 8, nChannels = 1, nChannelSeq = 0;
    int32_t nWidth = 0, nHeight = 0;
};

} // namespace lv::cdc

int32_t cdcDetectScanAreaVertical(const lv::cdc::ScanLines &lines, int nFromBottom, int nDoCheckFirstLine,
                                  int32_t nMinLines, int32_t *pnScanHeight);

int32_t cdcDetectScanAreaHorizontal(const lv::cdc::ScanLines &lines, int nFromRight, int32_t nMinWidth,
                                    int32_t *pnScanWidth);

/*
 * cdcScanAreaCutsBacking
 *   areaRow   the area's row next to the rows a vertical search cut
 *   fromTop   true for the rows cut above the area (the top search's
 *             reference is the strip's first row), false for those below
 *             (its last row)
 * Return: true when neither end pixel of areaRow differs from the search's
 *         reference: the cut rows are the backing that also runs beside
 *         the content, not rows of another kind (a scanner's flat padding);
 *         false for a row outside the strip or an unsupported format.
 */
bool cdcScanAreaCutsBacking(const lv::cdc::ScanLines &lines, int32_t areaRow, bool fromTop);

#endif /* LUMIVEX_CROPDESKEW_SCAN_AREA_H */
