/*
 * fixed_size.h - a document of known size inside a larger scan.
 *
 *   cdcBoundaryRemoveFixedSize  finds the document's four edges within the
 *                               expected margins from the column and row
 *                               counts of strong edges at 100 dpi
 *   cdcGetLFSDocSize            document size and margins of a pattern
 *   cdcSetLFSDocPattern         expected edge counts of a document's edges
 *   cdcDetectOutOfImage         per line, the run of marker samples from
 *                               the line's start
 *
 * Patterns 0 and 2 take the caller's sizes (sides at least 1 inch; a margin
 * under 0.04 inch counts as none), 1 and 3 a 3.14 x 1.89 inch card with
 * 0.32 inch margins. The search works on 100-dpi planes.
 *
 * Results: 1 done, -2 wrong argument, -4 not supported, -9 memory,
 * 106 the image cannot hold the document with its margins.
 */
#ifndef LUMIVEX_CROPDESKEW_FIXED_SIZE_H
#define LUMIVEX_CROPDESKEW_FIXED_SIZE_H

#include <cstddef>
#include <cstdint>

#include "frame/image_view.h"

/* A document found on a scan: DoGetDoc 1 with its rectangle in pixels of
 * the image, else 0 with the whole image. */
struct FoundDocument {
    int32_t DoGetDoc = 0;
    int32_t X = 0, Y = 0, SizeX = 0, SizeY = 0;
};

/* The document looked for: a pattern (0..3), or its long and short sides
 * and the margins searched beside them, inches. */
struct FixedSizeRequest {
    int nPattern = 0;
    double dDocLong = 0, dDocShort = 0, dDetectBorderL = 0, dDetectBorderS = 0;
};

/* The image: 8 bits per channel, its channels bitsPerPixel / 8. found is
 * written on every path (when given). */
int cdcBoundaryRemoveFixedSize(const lv::ImageView &image, const FixedSizeRequest &req, FoundDocument *found);

int cdcGetLFSDocSize(int nPattern, int32_t *pnPatternCount, double *pdLong, double *pdShort, double *pdBorderL,
                     double *pdBorderS, double dDocLong, double dDocShort, double dDetectBorderL,
                     double dDetectBorderS);

int cdcSetLFSDocPattern(int nPattern, int nPatternIndex, int32_t *pnProfileA, int32_t nLengthA, int32_t *pnProfileB,
                        int32_t nLengthB, double dWeight, int32_t nMinimum);

/* A marker of 0 or 255 matches only that value; any other marker matches
 * a sample other than 255 that carries all of its bits. Entries only
 * grow. Steps in bytes. */
int cdcDetectOutOfImage(int32_t *pnRun, const uint8_t *pImage, int32_t nLineCount, int32_t nMaxRun, ptrdiff_t nLineStep,
                        ptrdiff_t nSampleStep, uint8_t byMarker);

#endif /* LUMIVEX_CROPDESKEW_FIXED_SIZE_H */
