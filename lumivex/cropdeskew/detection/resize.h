/*
 * resize.h - the 100-dpi sample images detection works on.
 *
 *   cdcGetResizeInfo          sample sizes for a source and its steps
 *   cdcResize                 luminance, mean of the 2 x 2 neighbours
 *   cdcResizeRGB              R, G, B, each the mean of the 2 x 2 neighbours
 *   cdcResizeChrominance      chrominance magnitude of one pixel per sample
 *   cdcResizeFromTwoInputs(_2D)  luminance, compensated luminance and
 *                             chrominance of a strip below the rows kept
 *                             from the previous strip
 *   cdcConvertImageIntoIRImage  inverted grey image standing in for infrared
 *
 * Steps are source pixels per sample pixel. Positions step in whole pixels
 * when both steps are whole, else in 12-bit fixed point, so a 240-dpi
 * source samples exactly as the scanner's own firmware expects.
 *
 * Sample positions past the source (a caller asking for more sample rows
 * or columns than the source holds) read the last row or column instead of
 * memory outside the image.
 *
 * Why not the shared resizers: a sample here is the mean of a 2 x 2 block
 * read through a column map (dust columns read from good ones), stepped in
 * whole pixels or 12-bit fixed point; LVScaling (scaling.h) and
 * ResizeBilinear/ResizeNearest (resize_rotate.h) pick or blend pixels at
 * j x n / m or in 1/128 pixel, with no column map, so their samples land
 * elsewhere and round otherwise.
 */
#ifndef LUMIVEX_CROPDESKEW_RESIZE_H
#define LUMIVEX_CROPDESKEW_RESIZE_H

#include <cstdint>

#include "frame/image_view.h"

int32_t cdcGetResizeInfo(int32_t nSrcWidth, int32_t nSrcHeight, int32_t nSrcHeight2, int32_t nLines,
                         int32_t *pnDstWidth, int32_t *pnDstHeight, float fStepX, float fStepY, int32_t *pnDstHeight2,
                         int32_t *pnDstLines);

/* Where the samples of an image lie: steps in source pixels per sample,
 * the column map (may be null) and the samples' resolution. */
struct SampleGrid {
    const uint16_t *pPOINow = nullptr;
    float fStepX = 1, fStepY = 1;
    int32_t nSampleResolution = 0;
};

/* The source's channels are its bitsPerPixel over nBitsPerChannel, its
 * channelOrder the channel-sequence code. */
int32_t cdcResize(const lv::ImageView &src, int nBitsPerChannel, const SampleGrid &grid,
                  const lv::MutableImageView &dst);
int32_t cdcResizeRGB(const lv::ImageView &src, int nBitsPerChannel, const SampleGrid &grid,
                     const lv::MutableImageView &dst);
int32_t cdcResizeChrominance(const lv::ImageView &src, int nBitsPerChannel, const SampleGrid &grid,
                             const lv::MutableImageView &dst, int32_t nCbOffset, int32_t nCrOffset);

/* A strip below the rows kept from the previous strip, as the strip
 * sampler reads it: nExtLines kept rows (pExtImage, or the strip's first
 * row repeated when it is null), then nStripLines strip rows, all
 * nExtBytesPerLine long. cdcResizeFromTwoInputs_2D reads the strip's rows
 * through ppStripLines, cdcResizeFromTwoInputs from pStrip on. pPOINow
 * maps every column to the one read in its place (may be null). */
struct TwoInputSource {
    const uint8_t *pExtImage = nullptr;
    const uint8_t *const *ppStripLines = nullptr;
    const uint8_t *pStrip = nullptr;
    const uint16_t *pPOINow = nullptr;
    int nBitsPerChannel = 8;
    int nChannels = 1;
    int nChannelSeq = 0;
    int32_t nSrcWidth = 0, nExtLines = 0, nStripLines = 0, nExtBytesPerLine = 0;
};

/* The samples asked for: luminance (pDst), compensated luminance
 * (pDstComp, may be null) and chrominance (pDstChr, with nDoChroma on a
 * colour strip). The line arrays (per source column in, per sample column
 * out) carry a line-pair background's two levels into sample coordinates. */
struct TwoInputSamples {
    int nDoChroma = 0;
    float fStepX = 1, fStepY = 1;
    uint8_t *pDst = nullptr, *pDstComp = nullptr, *pDstChr = nullptr;
    int32_t nDstWidth = 0, nDstHeight = 0, nDstBytesPerLine = 0, nSampleResolution = 0;
    const int32_t *pnPixelComp = nullptr;
    int nIsLinePair = 0;
    const int32_t *pnLineBgIn = nullptr;
    int32_t *pnLineBgOut = nullptr;
    const int32_t *pnLineBg2In = nullptr;
    int32_t *pnLineBg2Out = nullptr;
    int32_t nCbOffset = 0, nCrOffset = 0;
};

int32_t cdcResizeFromTwoInputs_2D(const TwoInputSource &src, const TwoInputSamples &out);
int32_t cdcResizeFromTwoInputs(const TwoInputSource &src, const TwoInputSamples &out);

int32_t cdcConvertImageIntoIRImage(int nDoMask, const uint8_t *pSrc, const uint8_t *pMask, uint8_t *pDst,
                                   int nBitsPerChannel, int32_t nWidth, int32_t nHeight, int32_t nTotalLines,
                                   int32_t nBytesPerLine, int32_t nResolution, uint8_t byMaskThreshold);

namespace lv::cdc {

/* Fixed-point stepping of a pair of steps: F fraction bits, whole steps. */
struct ResizeStep {
    int frac = 0;
    int32_t sx = 0, sy = 0;
};
ResizeStep resizeStep(float fStepX, float fStepY);


/* Chrominance magnitude of (Cb, Cr): the integer square root of
 * Cb^2 + Cr^2, at most 182. */
uint8_t chromaMagnitude(int32_t cb, int32_t cr);
/* Cb and Cr of one pixel, (-172 R - 338 G + 510 B) >> 10 and
 * (512 R - 429 G - 82 B) >> 10 with arithmetic shifts. */
inline int32_t chromaCb(int r, int g, int b) { return (-172 * r - 338 * g + 510 * b) >> 10; }
inline int32_t chromaCr(int r, int g, int b) { return (512 * r - 429 * g - 82 * b) >> 10; }

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_RESIZE_H */
