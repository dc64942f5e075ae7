// JPGLibJpegCodec.h: strip-wise decoding and encoding through the bound
// libjpeg, under an image id (1..32) kept in the caller's id byte.
//
//   jpgLibJPEGDecoderInitialize    start a decode of a stream in memory
//   jpgLibJPEGDecoderGetImageInfo  geometry of a stream or of a started decode
//   jpgLibJPEGDecoderReadStrip     next lines into the caller's buffer
//   jpgLibJPEGDecoderLinesRead     lines delivered so far for an id
//   jpgLibJPEGDecoderFinish        end a decode
//   jpgLibJPEGEncoderInitialize    start an encode
//   jpgLibJPEGEncoderWriteStrip    next lines from the caller's buffer
//   jpgLibJPEGEncoderFinish        hand the finished stream out
//   jpgLibJPEGEncoderFinishBare    the same, in a block of the stream's size
//   jpgLibJPEGEncoderStartImage    start an encode and give it every row
//
// Every operation returns a library result and writes a status through its
// last argument (when not null). Every failure ends the image named by the
// id byte (libjpeg object destroyed, buffers freed) and writes 0 into it.
//
// Channel sequences (bytes of one pixel in memory order): 0 gray; 1 R,G,B;
// 2 R,G,B,pad; 3 B,G,R; 4 B,G,R,pad; 5 pad,R,G,B. Decoding writes 0 pads.
#pragma once

#include <cstdint>

#include "module/JPGDecodeRequest.h"
#include "module/JPGEncodeRequest.h"

// Bytes per pixel of a channel sequence (0..5).
int jpgChannelSeqBytesPerPixel(int64_t lChannelSeq);

/*!
 *  jpgLibJPEGDecoderInitialize()
 *    Input:  q.pbyImageId  id byte; an image it names is ended first
 *            q.pJFIF, q.ulJFIFSize  the stream (copied; not read afterwards)
 *            q.lRGBChannelSeq  requested channel sequence
 *    Output: q.pbyImageId  the new id
 *            g             bits per pixel 8/24/32, width, height, and the
 *                          resolution in dpi (only with a density unit);
 *                          may be null. The stride is not written.
 *    Notes:  (1) A gray stream always decodes as sequence 0; a colour
 *                stream asked for sequence 0 decodes as sequence 1.
 *            (2) Destination and lines of the request are for the strips
 *                (jpgLibJPEGDecoderReadStrip).
 */
int64_t jpgLibJPEGDecoderInitialize(const JpgDecodeRequest &q, JpgDecodeGeometry *g, int64_t *pStatus);

int64_t jpgLibJPEGDecoderGetImageInfo(uint8_t *pbyId, const uint8_t *pbyJFIF, uint64_t ulJFIFSize,
                                      int64_t *plBitsPerPixel, int64_t *plWidth, int64_t *plHeight,
                                      int64_t *plResolutionX, int64_t *plResolutionY, int64_t *pStatus);

/*!
 *  jpgLibJPEGDecoderReadStrip()
 *    Input:  pbyId          id of a started decode
 *            pbyBuffer      address of the destination; null destination:
 *                           allocated with AllocateMemory for the caller
 *            lLinesNum      lines wanted (not positive at the top: all)
 *            lBytesPerLine  destination stride
 *    Return: 0; damaged or truncated data give status -1007 with the
 *            lines as far as libjpeg got and the rest of the strip filled
 *            with mid-gray (0x80); an image of one scan whose data are
 *            whole but end without the end-of-image marker is no damage
 */
int64_t jpgLibJPEGDecoderReadStrip(uint8_t *pbyId, uint8_t **pbyBuffer, int64_t lLinesNum, int64_t lBytesPerLine,
                                   int64_t *pStatus);
int64_t jpgLibJPEGDecoderLinesRead(uint8_t byId);
bool jpgLibJPEGHoldsDecode(uint8_t byId);
int64_t jpgLibJPEGDecoderFinish(uint8_t *pbyId, int64_t *pStatus);

/*!
 *  jpgLibJPEGEncoderInitialize()
 *    Input:  lQuality  bits 0-3 level q (quality q*78/15+20), bits 4-6
 *                      sampling of the first component (0 2x1, 1 1x1,
 *                      2 1x2, 3 2x2)
 *            lChannelSeq, lBitsPerPixel (8/24/32), lWidth, lHeight,
 *            lResolutionX/Y (dpi)
 *    Output: pbyId     the new id
 */
int64_t jpgLibJPEGEncoderInitialize(uint8_t *pbyId, int64_t lQuality, int64_t lChannelSeq, int64_t lBitsPerPixel,
                                    int64_t lWidth, int64_t lHeight, int64_t lResolutionX, int64_t lResolutionY,
                                    int64_t *pStatus);
int64_t jpgLibJPEGEncoderWriteStrip(uint8_t *pbyId, const uint8_t *pbyBuffer, int64_t lLinesNum, int64_t lBytesPerLine,
                                    int64_t *pStatus);

/*!
 *  jpgLibJPEGEncoderFinish()
 *    Input:  pbyJFIF            address of the destination; null destination:
 *                               allocated (stream + 4 MiB) with AllocateMemory
 *            pulJFIFBufferSize  in: capacity of a caller's destination;
 *                               out: stream length
 *    Notes:  (1) Fewer lines than announced: the last line is repeated to
 *                the announced height, status -1007.
 *            (2) A caller's destination too small for the stream fails with
 *                -4005/-1015 and is left untouched.
 */
int64_t jpgLibJPEGEncoderFinish(uint8_t *pbyId, uint8_t **pbyJFIF, uint64_t *pulJFIFBufferSize, int64_t *pStatus);

/*!
 *  jpgLibJPEGEncoderFinishBare()
 *    As jpgLibJPEGEncoderFinish, but the stream always goes into a new
 *    block of its own size (AllocateMemory, no room behind it): for a
 *    stream that is only copied on.
 *    Output: *pbyJFIF      the stream (null after a failure)
 *            *pulJFIFSize  its length
 */
int64_t jpgLibJPEGEncoderFinishBare(uint8_t *pbyId, uint8_t **pbyJFIF, uint64_t *pulJFIFSize, int64_t *pStatus);

/*!
 *  jpgLibJPEGEncoderStartImage()
 *    A whole-image encode up to its finish: initialise with q's quality,
 *    sequence, bits, size and resolutions, then all q.lHeight rows of
 *    q.pImage, q.lBytesPerLine apart (q.lCompactMode and q.bareStream are
 *    not libjpeg's).
 *    Output: pbyId  the encode, ready for a finish
 *    Notes:  (1) On failure the id is released, and a libjpeg error
 *                (-4004) turns libjpeg off for the process: the caller
 *                then encodes with the own codec, as JpegEncoder does.
 */
int64_t jpgLibJPEGEncoderStartImage(uint8_t *pbyId, const JpgEncodeRequest &q, int64_t *pStatus);
