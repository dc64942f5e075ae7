/*
 * readback_borders.h - the read-back's last touch on a rendered document:
 * dark borders eroded and cut corners looked for.
 *
 *   cdcReadBackBorders  with erosion mode 1, 2 or 5: the dark bands and the
 *                       scanner backing left along the output's edges are
 *                       painted with the document's own colour (all four
 *                       sides, or the strip flags in mode 2; strong
 *                       detection in mode 5), limited by the output mask
 *                       or the infrared output when there is one; then,
 *                       when asked and a mask exists, whether the document
 *                       leaves a corner of the output uncovered
 *
 * The background threshold of the erosion is given when the detected
 * backing colour is mid-gray (luminance 97..192): 0.65 of it, scaled by the
 * engine's brightness step factor. Modes 3 and 4 cut dark borders at
 * detection time and do nothing here.
 *
 * Result: 1, or the erosion's failure (below 1; the read-back fails).
 */
#ifndef LUMIVEX_CROPDESKEW_READBACK_BORDERS_H
#define LUMIVEX_CROPDESKEW_READBACK_BORDERS_H

#include <cstdint>

namespace lv::cdc {

struct ReadBackBorders {
    int nDoErodeDarkBorder = 0;
    int nAdaptiveMode = 0;
    const int32_t *pnStripFlags = nullptr; // mode 2: top, left, right, bottom
    int nHasDetectedBgColor = 0;
    int nDetectedBgColor[3] = {0, 0, 0}; // R, G, B
    int nDoPadColor = 0;                 // 2: the mask limits the erosion
    int nPadColor[3] = {255, 255, 255};
    double dEdgeFill[4] = {0, 0, 0, 0}; // T, L, R, B, inches
    int32_t nXResolution = 0, nYResolution = 0;
    const uint8_t *pMask = nullptr; // at the window's origin
    int32_t nMaskStride = 0;
    const uint8_t *pIR = nullptr; // infrared output, when it was written
    int32_t nIRStride = 0;
    int nDoGetBackground = 0;
    int nBackgroundVal = 0;
    int doDetectDocCutCorners = 0;
};

/* The channel-order code (0..5) whose byte positions are order; 0 for one
 * channel. */
int outputSequence(int nChannels, const int *order);

/* order: byte positions of R, G, B (and a fourth) in a pixel. */
int cdcReadBackBorders(const ReadBackBorders &b, uint8_t *pImage, int nChannels, const int *order, int32_t nWidth,
                       int32_t nHeight, int32_t nBytesPerLine, int32_t *pnHaveCutCorners);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_READBACK_BORDERS_H */
