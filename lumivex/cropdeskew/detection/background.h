/*
 * background.h - the scanner's own background: measured when a side's page
 * starts, from the lines the scanner reads before the paper arrives and the
 * margins beside it.
 *
 *   cdcGetBackground           how many first lines are clean background,
 *                              copied out with dusty columns patched
 *   cdcFindBackgroundColor     the side's background values, stored with
 *                              cdcSetBackgroundInfo
 *   cdcGetWBPoint              chroma offsets of the background
 *   cdcGetBackgroundValue      background luminance and the luminance and
 *                              chrominance steps an edge must exceed
 *   cdcGetBackgroundValueSide  luminance and spread of the two margins
 *   cdcCheckBlackBackground    a black backing seen at the image's border
 *
 * Line-pair backgrounds (stripes along the feed) are in line_pairs.h.
 *
 * Images: 8 bits, 1, 3 or 4 samples per pixel (a fourth is ignored), the
 * channel order given by a sequence code. Results: 1 done; 103 no usable
 * background (a warning); -2 wrong arguments; -4 unsupported format; -9 out
 * of memory.
 *
 * Background is also the document test that the edge refinement and the
 * border fill use: a pixel is document when it differs from the measured
 * backing by more than the side's thresholds.
 */
#ifndef LUMIVEX_CROPDESKEW_BACKGROUND_H
#define LUMIVEX_CROPDESKEW_BACKGROUND_H

#include <cstdint>

struct CDCBackgroundInfo;
struct CDCInputInfo;

int32_t cdcGetBackground(const uint8_t *pImage, uint8_t *pBgImage, int32_t nWidth, int32_t nHeight, int nBitsPerChannel,
                         int nChannels, int nChannelSeq, int32_t nBytesPerLine, int32_t nResolutionX,
                         int32_t nResolutionY, int32_t nBgMemHeight, int32_t nBgBytesPerLine, int32_t nLumDiff,
                         int32_t nChrDiff, int32_t *pnBgHeight, int32_t *pnIsBlackDoc);

int32_t cdcFindBackgroundColor(CDCBackgroundInfo *pBg, CDCInputInfo *pIn, int nIsFullWidth, int nIsRearSide,
                               int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDoDetectSide, int nIsLinePair,
                               const uint8_t *pImage, const uint8_t *pBgImage, int nBitsPerChannel, int nChannels,
                               int nChannelSeq, int32_t nWidth, int32_t nBytesPerLine, int32_t nLineSize,
                               int32_t nBgBytesPerLine, int32_t nBgHeight, int32_t nResolutionX, int32_t nResolutionY,
                               int nDoPadColor, const int32_t *pnPaddedColor, int32_t *pnDoUseBackgroundLumFinal);

int32_t cdcGetWBPoint(const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq, int32_t nWidth,
                      int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX, int32_t nResolutionY,
                      int32_t *pnCbStep, int32_t *pnCrStep);

int32_t cdcGetBackgroundValue(int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDoDetectSide, int32_t nCbStep,
                              int32_t nCrStep, const uint8_t *pImage, const uint8_t *pBgImage, int nBitsPerChannel,
                              int nChannels, int nChannelSeq, int32_t nWidth, int32_t nBytesPerLine, int32_t nLineSize,
                              int32_t nBgBytesPerLine, int32_t nBgHeight, int32_t nResolutionX, int32_t nResolutionY,
                              int32_t *pnDoDetectHorizontal, int32_t *pnDoGetBackground, int32_t *pnBackgroundVal,
                              int32_t *pnBackgroundValL, int32_t *pnBackgroundValR, int32_t *pnBackgroundLumDiff,
                              int32_t *pnBackgroundLumVDiff, int32_t *pnBackgroundChrDiff);

int32_t cdcGetBackgroundValueSide(const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                                  int32_t nWidth, int32_t nBytesPerLine, int32_t nHeight, int32_t nResolutionX,
                                  int32_t nResolutionY, int32_t nInitVal, int32_t *pnDoGetSide, int32_t *pnSideValL,
                                  int32_t *pnSideDiffL, int32_t *pnSideValR, int32_t *pnSideDiffR);

int32_t cdcCheckBlackBackground(const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                                int32_t nWidth, int32_t nHeight, double dBorder, double dRatio, int32_t nBytesPerLine,
                                int32_t nResolutionX, int32_t nResolutionY, int32_t *pnDoGetBackground,
                                int32_t *pnBackgroundVal, int32_t *pnBackgroundValL, int32_t *pnBackgroundValR,
                                int32_t nBlackThreshold, int32_t nBlackMargin);

namespace lv::cdc {

struct Background {
    bool found = false;
    int lum = 255, chroma = 0;
    int lumDiff = 18, chrDiff = 128;
    bool dark() const { return lum <= 64; }
    // Whether a pixel of this luminance and chroma belongs to the document.
    bool isDocument(int l, int c) const
    {
        const int d = l > lum ? l - lum : lum - l;
        return d > lumDiff || c - chroma > chrDiff;
    }
};

/* The document test of one side from its stored background values; the
 * backing's chroma is the magnitude of its white-balance offsets. */
Background documentTest(const CDCBackgroundInfo &bg, int side);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_BACKGROUND_H */
