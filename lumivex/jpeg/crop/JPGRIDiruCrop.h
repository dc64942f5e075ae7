// JPGRIDiruCrop.h: crop of a whole page with memory bounded by strips.
#pragma once

#include <cstdint>

/*!
 *  JPGRIDiruCrop()
 *    Input:  lNumThreads        at least 1
 *            lDoCrop            locate the document area and crop to it
 *            lDoFixedSizeCrop   output of plDesWidth[0] x plDesHeight[0]:
 *                               a wider area is cut equally on both sides,
 *                               a taller one at the bottom; a smaller one
 *                               is centred horizontally on the pad colour
 *            lDoInputJpeg       pSrc is a JFIF stream of ulJpegSizeSrc bytes
 *            pSrc, lBitsPerPixel (8/24/32), lChannelSeq (0..5), lSrcWidth,
 *            lSrcHeight, lSrcBytesPerLine, lXResolution, lYResolution
 *                               raw geometry (a stream brings its own)
 *            lDoOutputJpeg      deliver a JFIF stream of 128-line restart
 *                               intervals; else raw rows
 *            lQuality           quality word (bits 0-3 level, 4-6 sampling)
 *            pDes               address of the output; null output:
 *                               allocated with AllocateMemory for the caller
 *            pulJpegSizeDes     in: capacity of a caller's output (also when
 *                               it is pSrc); out: stream size (0 for raw)
 *            lDesRGBChannelSeq  channel order code of the output
 *            plDesImagePadVal   pad colour R, G, B (fixed size)
 *            plDesWidth, plDesHeight  in: fixed size; out: output size
 *            plDesBytesPerLine  in: fixed size, positive; out: raw stride
 *    Output: pStatus
 *    Return: library result
 *    Notes:  (1) A caller's output smaller than the result is never written
 *                past: the call fails with -4005/-1015 (JPEG) or
 *                -4007/-1018 (raw).
 *            (2) On failure an output allocated here is freed and *pDes
 *                set to null.
 *            (3) The codec (libjpeg-turbo or the own codec) is chosen once
 *                per call; every strip of an id goes to the codec that
 *                opened it.
 */
int64_t JPGRIDiruCrop(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                      const uint8_t* pSrc, uint64_t ulJpegSizeSrc, int64_t lBitsPerPixel, int64_t lChannelSeq,
                      int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                      int64_t lYResolution, int64_t lDoOutputJpeg, int64_t lQuality, uint8_t** pDes,
                      uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq, const int64_t* plDesImagePadVal,
                      int64_t* plDesWidth, int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus);

struct JPGCROP;

/*!
 *  JPGRIDiruCropStrip()
 *    Input:  lNumThreads, lDoCrop, lDoFixedSizeCrop  as JPGRIDiruCrop
 *            lDoInputJpeg       the nodes hold JFIF streams
 *            pJPGCrop           the page of a crop id
 *            lDoOutputJpeg      each strip as a JFIF stream
 *            lDesStripHeight    lines wanted (JPEG: 1..65520, else 65520;
 *                               raw: 0 the rest of the current node)
 *            lQuality, lDesRGBChannelSeq, plDesImagePadVal  as JPGRIDiruCrop
 *            pDes               address of the output; null output:
 *                               allocated for the caller (AllocateMemory),
 *                               who frees it, also after a failure
 *            pulJpegSizeDes     in: capacity of a caller's output; out:
 *                               stream size of the strip (0 for raw)
 *    Output: plDesStripHeight   lines of this strip
 *            plDesWidth, plDesHeight  output width, total output height
 *            plDesBytesPerLine  raw stride (0 for JPEG)
 *            pStatus            -1036 while strips follow, 0 at the end
 *    Return: library result
 *    Notes:  (1) The first call (nNowPosOfPage 0) fixes the range and the
 *                output size in the record; each call then delivers lines
 *                from one node. A failure leaves nNowPosOfImage as it was.
 */
int64_t JPGRIDiruCropStrip(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                           JPGCROP* pJPGCrop, int64_t lDoOutputJpeg, int64_t lDesStripHeight, int64_t lQuality,
                           uint8_t** pDes, uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq,
                           const int64_t* plDesImagePadVal, int64_t* plDesStripHeight, int64_t* plDesWidth,
                           int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus);
