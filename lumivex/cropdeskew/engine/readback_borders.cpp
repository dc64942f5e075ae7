/*
 * readback_borders.cpp - dark-border erosion and cut corners of the read-back.
 */
#include "cropdeskew/engine/readback_borders.h"

#include <algorithm>

#include "cropdeskew/detection/corners.h"
#include "cropdeskew/detection/dark_border.h"
#include "cropdeskew/engine/engine_state.h"
#include "frame/logger.h"

namespace lv::cdc {

namespace {

// Finishes a rendered image in place: dark edge bands are painted over first, then the output mask
// is searched for corners the document leaves uncovered. Settings and the mask or infrared plane
// arrive in ReadBackBorders, and the pixels go to cdcErodeDarkBorder with an order code worked out
// by outputSequence. The corner search works from the mask, not from the painted pixels. A failed
// erosion ends the call before that search.
constexpr uint32_t kLogStep = 0x80000004;

} // namespace

// Tries codes 1 to 5 and returns the first whose positions equal order over the pixel's own
// channels, so a three-channel image ignores the fourth entry. With no match it falls back to 2
// for four channels and 1 otherwise.
int outputSequence(int channels, const int *order)
{
    if (channels == 1 || order == nullptr)
        return 0;
    // Code 0 is the gray order; a colour image's code is 1..5.
    for (unsigned seq = 1; seq <= 5; ++seq) {
        int o[4] = {0, 0, 0, 0};
        if (cdcGetRGBChannelSequence(channels, seq, o) == 1 && std::equal(o, o + std::min(channels, 4), order))
            return int(seq);
    }
    return channels == 4 ? 2 : 1;
}

// *pnHaveCutCorners stays unwritten when the erosion fails, so read it only after a result of 1.
int cdcReadBackBorders(const ReadBackBorders &b, uint8_t *pImage, int nChannels, const int *order, int32_t nWidth,
                       int32_t nHeight, int32_t nBytesPerLine, int32_t *pnHaveCutCorners)
{
    const int mode = b.nDoErodeDarkBorder;
    if (mode == 1 || mode == 2 || mode == 5) {
        bool given = false;
        uint8_t threshold = 0;
        if (b.nHasDetectedBgColor != 0) {
            // The weights add up to 1024, so the shift by 10 brings the sum back to 0..255: a gray
            // of 128 gives 128.
            const int l =
                (306 * b.nDetectedBgColor[0] + 601 * b.nDetectedBgColor[1] + 117 * b.nDetectedBgColor[2]) >> 10;
            if (l >= 97 && l <= 192) {
                given = true;
                // With a step factor of 1, a luminance of 128 gives 83.7, cut to 83.
                threshold = uint8_t(std::clamp(int(GetBrightnessStepFactor() * 0.65 * l + 0.5), 0, 255));
                LVLOG(kLogStep, "Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n", threshold);
            }
        }
        int sides[4] = {1, 1, 1, 1};
        // Without strip flags, mode 2 keeps all four sides on.
        if (mode == 2 && b.pnStripFlags != nullptr) {
            for (int i = 0; i < 4; ++i)
                sides[i] = b.pnStripFlags[i] != 0 ? 1 : 0;
        }
        // The mask wins over the infrared plane when both exist. nHasIR below is set only without
        // a mask, so it must stay in step with the plane chosen here.
        const bool byMask = b.pMask != nullptr;
        const uint8_t *limit = byMask ? b.pMask : b.pIR;
        const int32_t limitStride = byMask ? b.nMaskStride : b.nIRStride;
        if (byMask)
            LVLOG(kLogStep, "cdcErodeDarkBorder\n");
        else
            LVLOG(kLogStep, "cdcErodeDarkBorder wo pbyOutMaskROI\n");
        const int r = cdcErodeDarkBorder({pImage, nWidth, nHeight, nBytesPerLine, 8 * nChannels,
                                          outputSequence(nChannels, order), b.nXResolution, b.nYResolution},
                                         {.nAdaptiveMode = b.nAdaptiveMode,
                                          .nDoStrongDetect = mode == 5 ? 1 : 0,
                                          .pnDoErodeSide = sides,
                                          .nDoLimitByMask = b.nDoPadColor == 2 ? 1 : 0,
                                          .pnFillColor = b.nPadColor,
                                          .dWidthT = b.dEdgeFill[0],
                                          .dWidthL = b.dEdgeFill[1],
                                          .dWidthR = b.dEdgeFill[2],
                                          .dWidthB = b.dEdgeFill[3],
                                          .nHasIR = !byMask && b.pIR != nullptr ? 1 : 0,
                                          .pLimitImage = limit,
                                          .nLimitBytesPerLine = limitStride,
                                          .lDoGetScannerBg = b.nDoGetBackground,
                                          .byScannerBg = uint8_t(std::clamp(b.nBackgroundVal, 0, 255)),
                                          .nDoUseGivenThreshold = given ? 1 : 0,
                                          .byGivenThreshold = threshold});
        if (r < 1)
            return r;
    }
    if (pnHaveCutCorners != nullptr) {
        *pnHaveCutCorners = 0;
        if (b.doDetectDocCutCorners != 0 && b.pMask != nullptr && nWidth > 0 && nHeight > 0) {
            int32_t cut = 0;
            // The two lengths scale with the resolution of their axis: 300 dpi gives 171 pixels.
            if (cdcDetectOutOfDocumentCorners(&cut, b.pMask, nWidth, nHeight, b.nMaskStride,
                                              int32_t(b.nXResolution * 0.57 + 0.5), 0.8,
                                              int32_t(b.nYResolution * 0.57 + 0.5)) == 1)
                *pnHaveCutCorners = cut;
        }
    }
    return 1;
}

} // namespace lv::cdc
