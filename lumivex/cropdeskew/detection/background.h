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

#include "frame/image_view.h"

struct CDCBackgroundInfo;
struct CDCInputInfo;

int32_t cdcGetBackground(const lv::ImageView &image, int nBitsPerChannel, uint8_t *pBgImage, int32_t nBgMemHeight,
                         int32_t nBgBytesPerLine, int32_t nLumDiff, int32_t nChrDiff, int32_t *pnBgHeight,
                         int32_t *pnIsBlackDoc);

/* The lines one background measurement reads: pImage, the first lines
 * of the strip (nWidth pixels, nBytesPerLine apart), and pBgImage, the
 * nBgHeight clean background lines cdcGetBackground copied out (nLineSize
 * pixels, nBgBytesPerLine apart). */
struct BackgroundLines {
    const uint8_t *pImage = nullptr;
    const uint8_t *pBgImage = nullptr;
    int nBitsPerChannel = 8;
    int nChannels = 1;
    int nChannelSeq = 0;
    int32_t nWidth = 0, nBytesPerLine = 0, nLineSize = 0, nBgBytesPerLine = 0, nBgHeight = 0;
    int32_t nResolutionX = 0, nResolutionY = 0;
};

/* The choices of one side's background search. */
struct BackgroundRequest {
    int nIsFullWidth = 0;
    int nIsRearSide = 0;
    int nDoUseBackgroundLum = 0, nDoUseBackgroundChr = 0, nDoDetectSide = 0;
    int nIsLinePair = 0;
    int nDoPadColor = 0;
    const int32_t *pnPaddedColor = nullptr; /* R, G, B */
};

int32_t cdcFindBackgroundColor(CDCBackgroundInfo *pBg, CDCInputInfo *pIn, const BackgroundRequest &req,
                               const BackgroundLines &source, int32_t *pnDoUseBackgroundLumFinal);

int32_t cdcGetWBPoint(const lv::ImageView &image, int nBitsPerChannel, int32_t *pnCbStep, int32_t *pnCrStep);

/* What cdcGetBackgroundValue measures. */
struct BackgroundValues {
    int32_t nDoDetectHorizontal = 0, nDoGetBackground = 0;
    int32_t nBackgroundVal = 0, nBackgroundValL = 0, nBackgroundValR = 0;
    int32_t nBackgroundLumDiff = 0, nBackgroundLumVDiff = 0, nBackgroundChrDiff = 0;
};

int32_t cdcGetBackgroundValue(int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDoDetectSide, int32_t nCbStep,
                              int32_t nCrStep, const BackgroundLines &source, BackgroundValues *values);

int32_t cdcGetBackgroundValueSide(const lv::ImageView &image, int nBitsPerChannel, int32_t nInitVal,
                                  int32_t *pnDoGetSide, int32_t *pnSideValL, int32_t *pnSideDiffL, int32_t *pnSideValR,
                                  int32_t *pnSideDiffR);

int32_t cdcCheckBlackBackground(const lv::ImageView &image, int nBitsPerChannel, double dBorder, double dRatio,
                                int32_t nBlackThreshold, int32_t nBlackMargin, int32_t *pnDoGetBackground,
                                int32_t *pnBackgroundVal, int32_t *pnBackgroundValL, int32_t *pnBackgroundValR);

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
