// JPGLVJpegCrop.h: the page the caller asked for, from a whole page or
// from the strips gathered under a crop id.
//
//   jpgLVJpegCrop        one whole page (raw or JFIF): copy, convert, crop and
//                        deskew through the host's engine, re-encode, clean edges
//   jpgLVJpegCropStrip   the page of a crop id: whole at once, through the
//                        streaming crop, or node by node as stored
//
// Both call the host's JpegDecoder/JpegEncoder and crop/deskew entries
// (JPGHost.h); when memory runs short or the page is a long feeder page
// they fall back to the streaming crop, which needs only strip buffers.
#pragma once

#include <cstdint>

#include "lumivex/nidata.h"

// How a crop call runs: a long page, or one strip of a continuous scan
// with its look-ahead strip.
struct JpgCropRequest {
    int64_t lDoSetLongPage;        // non-zero: straight to the streaming crop
    int64_t lIsContScan;           // one strip of a continuous scan
    uint8_t *pSrcRequest;          // look-ahead strip: a JFIF stream of
    uint64_t ulSrcRequestJFIFSize; // ulSrcRequestJFIFSize bytes, or
    int64_t lSrcRequestLines;      // lSrcRequestLines raw rows
};

/*!
 *  jpgLVJpegCrop()
 *    Input:  q                    how the call runs (JpgCropRequest)
 *            lDoDirectJpegOutput  a JFIF source needing no change is handed
 *                                 out unchanged
 *            pSrc, ulSrcJFIFSize  raw rows, or a JFIF stream of that size
 *            pDes                 address of the output; null output:
 *                                 allocated with AllocateMemory, the caller
 *                                 frees it with FreeMemory (also on failure)
 *            pulDesJFIFSize       in: capacity of a caller's output (an
 *                                 output that is pSrc has the source's
 *                                 size); out: the stream size of JPEG
 *                                 output, 0 for raw output
 *            pNi                  input description and output request; crop
 *                                 id in OutImage.InternalUse
 *            pDocInfo             skew angle (may be null)
 *    Output: pStatus (may be null)
 *    Return: 0 or a negative library result
 */
int64_t jpgLVJpegCrop(const JpgCropRequest &q, int64_t lDoDirectJpegOutput, uint8_t *pSrc, uint64_t ulSrcJFIFSize,
                      uint8_t **pDes, uint64_t *pulDesJFIFSize, NIDATA *pNi, DOCUMENTINFO *pDocInfo, int64_t *pStatus);

/*!
 *  jpgLVJpegCropStrip()
 *    Input:  q                    passed on to jpgLVJpegCrop
 *            pDes, pulDesJFIFSize as jpgLVJpegCrop
 *            pNi                  crop id in OutImage.InternalUse (a long page
 *                                 cropped in two passes moves to a new id,
 *                                 written back there); output request
 *            pDocInfo             skew angle of a whole-page crop (may be null)
 *    Output: plDesStripHeight     lines of this strip
 *            pStatus              -1036 while strips follow, 0 at the end
 *    Return: 0 or a negative library result
 */
int64_t jpgLVJpegCropStrip(const JpgCropRequest &q, uint8_t **pDes, uint64_t *pulDesJFIFSize, int64_t *plDesStripHeight,
                           NIDATA *pNi, DOCUMENTINFO *pDocInfo, int64_t *pStatus);

// Whether a failed crop of a flatbed page stored in one piece falls back to
// the strip-wise output, as on a feeder, instead of being returned: a
// choice of the host. The pipeline's own default (false) is the image
// library's behaviour; one edition of the driver defines it to fall back.
bool jpgHostFlatbedCropFallsBack();
