/*
 * dark_border.h - dark bands along the edges of a cropped page.
 *
 *   cdcErodeDarkBorder     chooses a background threshold for the page,
 *                          limits each side by an infrared image or an
 *                          output mask, skips the depth search of sides
 *                          whose outer strip holds dark colours of its own,
 *                          and erodes top, bottom, left and right in turn
 *   cdcDetectDarkBorder    whether a side strip holds dark colours
 *   cdcDetectOutOfIRImage  per position, how far bright infrared samples
 *                          (>= 176) reach in from the edge
 *
 * cdcErodeDarkBorder (image and DarkBorderRequest)
 *   pnDoErodeSide   top, left, right, bottom (must be given)
 *   dWidth*         band to examine per side, inches
 *   pLimitImage     infrared image (nHasIR) or output mask (nDoLimitByMask:
 *                   0 outside, 1 background-like, 255 document), one byte
 *                   per pixel, same size as the image; may be null
 *   lDoGetScannerBg, byScannerBg   the scanner background's brightness
 *   nDoUseGivenThreshold, byGivenThreshold  skip the threshold search
 * Return: 1 done; 2 too small, card-size, or small with mixed texture
 *   (image untouched); -2, -4, -9 or the failure of a step.
 * Notes
 *   1. The threshold comes from the page's colours (adaptive mode, forced
 *      on documents under 6 x 6 inches), else from the paper threshold of
 *      the colour family, else 104.
 *   2. A failing colour analysis or paper threshold only logs a warning:
 *      the fixed threshold is used and the sides are still eroded.
 *   3. The infrared limit is cleaned at 100 dpi (one 3 x 3 smoothing, one
 *      closing and one dilation pass).
 */
#ifndef LUMIVEX_CROPDESKEW_DARK_BORDER_H
#define LUMIVEX_CROPDESKEW_DARK_BORDER_H

#include <cstddef>
#include <cstdint>

#include "frame/image_view.h"

/* The choices of one cdcErodeDarkBorder call. */
struct DarkBorderRequest {
    int nAdaptiveMode = 0;
    int nDoStrongDetect = 0;
    const int *pnDoErodeSide = nullptr;
    int nDoLimitByMask = 0;
    int nDoFixedColor = 0;
    const int *pnFillColor = nullptr;
    double dWidthT = 0, dWidthL = 0, dWidthR = 0, dWidthB = 0;
    int nBitsPerChannel = 8;
    int nHasIR = 0;
    const uint8_t *pLimitImage = nullptr;
    int32_t nLimitBytesPerLine = 0;
    int lDoGetScannerBg = 0;
    uint8_t byScannerBg = 0;
    int nDoUseGivenThreshold = 0;
    uint8_t byGivenThreshold = 0;
};

/* The image's channels are its bitsPerPixel over nBitsPerChannel; its
 * channelOrder is the channel-sequence code. */
int cdcErodeDarkBorder(const lv::MutableImageView &image, const DarkBorderRequest &req);

/* Writes 1 (dark colours cover the strip) or 0 through pnIsDarkBorder
 * whenever it is given. Return: 1 decided, 2 too small, -2, -4, -9. */
int cdcDetectDarkBorder(int *pnIsDarkBorder, const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX,
                        int32_t nResolutionY);

/* Raises pnRun[i] to the run of samples >= 176 from position i inward,
 * at most nDepth long. Steps in bytes. */
int cdcDetectOutOfIRImage(int32_t *pnRun, const uint8_t *pIR, int32_t nCount, int32_t nDepth, ptrdiff_t nStepAlong,
                          ptrdiff_t nStepAcross);

namespace lv::cdc {

/* The page-level decisions of cdcErodeDarkBorder, exposed for tests. */
struct ColourVerdict {
    bool mixed = false;
    bool thresholdSet = false;
    int threshold = 0;
};
struct ColourRecordSummary {
    int r, g, b;            /* mean colour */
    int ratio;              /* share of the page, per cent */
    int c1c2;               /* 100 for a neutral colour */
    int l, c1, c2;          /* mean LCC */
    int lowL, lowC1, lowC2; /* lower end of the LCC range */
};
/* Mixed texture and threshold from the colour records (largest first). */
ColourVerdict judgeColours(const ColourRecordSummary *records, int count, bool small, double factor,
                           int lDoGetScannerBg, int byScannerBg, bool useGiven);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_DARK_BORDER_H */
