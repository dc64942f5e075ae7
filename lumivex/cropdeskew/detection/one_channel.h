/*
 * one_channel.h - small one-channel image operations of the dark-border
 * erosion (and its helpers for position maps and channel layouts).
 *
 *   comGetPosition            nearest-neighbour index map, 12-bit steps
 *   comGetRGBChannelSequence  byte positions of R, G, B (and a fourth);
 *                             the engine's own table (cdcGetRGBChannelSequence)
 *   comConvertGraytoRGB, comConvertRGBtoGray   layout conversions
 *   comScaleRGB               nearest-neighbour rescaling with reordering
 *   comGaussianFilter3x3_C1M  1 2 1 / 2 4 2 / 1 2 1 smoothing
 *   comDilate3x3_C1M, comErode3x3_C1M, comClose3x3_C1M, comOpen3x3_C1M
 *   cdcEdgeDetection_C1M      3 x 3 column / row differences above a level
 *   comSub_M                  saturating difference
 *   comGetROIFromEdge_C1M     small rectangles of contrast, as records
 *   LVCOMFreeMemory           releases a record array of the above
 *
 * "_C1M": one byte per pixel, with an optional mask (one byte per pixel,
 * non-zero takes part; null or a stride below 1: every pixel). Rows and
 * columns outside the image repeat the edge ones.
 *
 * Why not the shared primitives: rect_morphology.h works on bit patterns
 * without a mask and ignores pixels outside the image, smoothing.h cuts
 * its kernel at the edges (/12, /9) and has no mask, and the resizers of
 * resize_rotate.h/scaling.h take scan-mode layouts and place samples
 * without the half-step offset these maps use. The operations here work
 * from three-row working copies so that each also runs in place.
 *
 * Results: 1 success, -2 wrong parameters, -9 memory exhausted.
 *
 * Nothing in the library calls comGetROIFromEdge_C1M or LVCOMFreeMemory;
 * they are kept for callers that look for small marks on a page.
 */
#ifndef LUMIVEX_CROPDESKEW_ONE_CHANNEL_H
#define LUMIVEX_CROPDESKEW_ONE_CHANNEL_H

#include <cstdint>

#include "frame/image_view.h"

/* pnPos points at entry 0; nMargin entries before it and after entry
 * nDstCount - 1 are written too (repeating the end entries). */
int comGetPosition(int32_t *pnPos, int nDstRes, int nSrcRes, int32_t nDstCount, int32_t nSrcCount, int32_t nMargin,
                   int nShift);

int comGetRGBChannelSequence(int nChannels, unsigned nChannelSeq, int *pnOrder);

int comConvertGraytoRGB(const uint8_t *pSrc, uint8_t *pDst, int nBitsPerChannel, int nChannels, unsigned nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nSrcStride, int32_t nDstStride);
/* gray = (76 R + 150 G + 29 B + 128) >> 8, at most 255. */
int comConvertRGBtoGray(const uint8_t *pSrc, uint8_t *pDst, int nBitsPerChannel, int nChannels, unsigned nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nSrcStride, int32_t nDstStride);

/* Channels are bitsPerPixel / nBitsPerChannel, the channel orders the
 * sequence codes. Resolutions of 0 select the ratio of the sizes. One channel in gives
 * one channel out (a three-channel destination gets the value in R, G and
 * B); a colour source with a one-channel destination gets the gray of
 * comConvertRGBtoGray. The fourth byte of a destination pixel is never
 * written. */
int comScaleRGB(const lv::ImageView &src, const lv::MutableImageView &dst, int nBitsPerChannel);

/* Masked-out pixels keep the source value. pDst may be pSrc. */
int comGaussianFilter3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                             int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride);

/* nIterations passes (0: masked copy). Masked-out pixels neither count
 * nor change. pDst may be pSrc. */
int comDilate3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                     int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations);
int comErode3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                    int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations);
int comClose3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                    int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations);
int comOpen3x3_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                   int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nIterations);

/* ORs byBit into the destination where a column or row difference of the
 * 3 x 3 neighbourhood exceeds 3 nThreshold; outer rows and columns stay.
 * Source and destination must differ. */
int cdcEdgeDetection_C1M(const uint8_t *pSrc, uint8_t *pDst, const uint8_t *pMask, int32_t nWidth, int32_t nHeight,
                         int32_t nSrcStride, int32_t nDstStride, int32_t nMaskStride, int nThreshold, uint8_t byBit);

int comSub_M(const uint8_t *pSrc1, const uint8_t *pSrc2, const uint8_t *pMask, uint8_t *pDst, int nChannels,
             int32_t nWidth, int32_t nHeight, int32_t nSrc1Stride, int32_t nSrc2Stride, int32_t nMaskStride,
             int32_t nDstStride);

/* One region of interest: 16 bytes, x, y, width, height in pixels. */
struct COMROI {
    int32_t x, y, width, height;
};
static_assert(sizeof(COMROI) == 16, "a region record is 16 bytes");

/* The rules of a region search: lengths in inches, the area in square
 * inches, the density in 1/1024. */
struct RoiSearch {
    int nMaxROI = 0;
    float fMergeDist = 0, fMargin = 0, fMinSize = 0, fMaxSize = 0, fMaxArea = 0;
    int nMinDensity = 0;
};

/*
 * comGetROIFromEdge_C1M
 *   pnROICount   out, may be NULL: number of records written
 *   ppROI        in/out, may be NULL: the record array; when it points at
 *                NULL an array of zeroed records is allocated for it
 *                (release with LVCOMFreeMemory)
 *   src          one byte per pixel; its x resolution (dots per inch, at
 *                least 50) converts the rules to pixels
 *   dst          pixels may be NULL: receives the source pixels of every
 *                kept box (only its pixels and stride are read)
 *   search       nMaxROI: most records wanted; also the capacity of an
 *                array the caller passes in, which needs nMaxROI >= 1
 * Return: 1; -2 wrong parameters (no message, nothing written); -9 memory
 * Notes
 *   1. The contrast image is the source less its closing (4 passes)
 *      eroded twice: small bright marks and the rims of larger ones.
 *   2. Its pixels are gathered into regions of touching pixels; regions
 *      too large or too sparse are dropped, regions whose pixels come
 *      within fMergeDist of each other are merged, and the boxes between
 *      fMinSize and fMaxSize with an area below fMaxArea are kept.
 *   3. A record is the box widened by fMargin on every side, clipped to
 *      the image.
 *   4. On any failure the count is 0 and nothing stays allocated.
 */
int comGetROIFromEdge_C1M(int32_t *pnROICount, COMROI **ppROI, const lv::ImageView &src,
                          const lv::MutableImageView &dst, const RoiSearch &search);

/* Releases a buffer of comGetROIFromEdge_C1M; NULL is logged and ignored. */
void LVCOMFreeMemory(void *p);

#endif /* LUMIVEX_CROPDESKEW_ONE_CHANNEL_H */
