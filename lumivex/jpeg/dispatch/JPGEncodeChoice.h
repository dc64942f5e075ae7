// JPGEncodeChoice.h: one whole-image encode through the codec the JPEG
// entry points choose, for callers inside the component (the crop's
// compact strips) that must give the stream JpegEncoder gives.
//
//   jpgEncodeChosen        the encode itself, with the entry's fallback
#pragma once

#include <cstdint>

#include "module/JPGEncodeRequest.h"

/*!
 *  jpgEncodeChosen()
 *    Input:  q             the rows and the stream asked for; libjpeg
 *                          ignores q.lCompactMode, as JpegEncoder's
 *                          libjpeg path does
 *            useLibJpeg    the codec chosen for this image
 *                          (jpgLibJPEGInUse at its start)
 *    Output: *pJFIF        a new stream in a block of its size (FreeMemory
 *                          of the host), null after a failure
 *            *pulJFIFSize  its length
 *    Return: library result and status
 *    Notes:  (1) As JpegEncoder: when libjpeg's start or its rows fail,
 *                the own encoder encodes the whole image instead, and a
 *                libjpeg error (-4004) turns libjpeg off for the process.
 *            (2) A libjpeg finish that fails gives -4000/-1015 (the entry
 *                point's answer to an empty stream).
 */
int64_t jpgEncodeChosen(const JpgEncodeRequest &q, bool useLibJpeg, uint8_t **pJFIF, uint64_t *pulJFIFSize,
                        int64_t *pStatus);
