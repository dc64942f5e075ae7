// JPGDispatch.h: the JPEG module's operations on the own codec, stream
// information and EXIF texts, with the codes the entry points expect.
//
//   jpgDecoder              strip decode with the own codec
//   jpgEncoder              whole-image encode with the own codec
//   jpgRowEncoder*          the same encode fed while the rows arrive
//   jpgGetJFIFImageInfo     geometry of a stream without decoding
//   jpgReadEXIFImageInfo    the Software and Artist texts of a stream
//   jpgWriteEXIFImageInfo   a stream with an EXIF segment holding them
#pragma once

#include <cstdint>

#include "codec/JPGJFIFInfo.h"
#include "lumivex/nidata.h"
#include "module/JPGDecodeRequest.h"
#include "module/JPGEncodeRequest.h"

inline constexpr uint64_t kJpgStreamHeadroom = 4194304; // 4 MiB beyond a stream

/*!
 *  jpgDecoder()
 *    Input:  q.pbyImageId    id byte (0 at the top of an image)
 *            q.pJFIF, q.ulJFIFSize  the whole stream, the same on every strip
 *            q.pImage        address of the destination (null: allocated
 *                            with AllocateMemory, freed again on failure)
 *            q.lPosY         first line; must continue the previous strip
 *            q.lStripLines   lines, a multiple of 16 unless the strip ends
 *                            the image; 0: the whole image (only at line 0)
 *            q.lRGBChannelSeq  channel sequence wanted
 *    Output: g               bits per output pixel, size, stride, resolution
 *    Return: library result; damaged data: 0 with status -1007
 *    Notes:  (1) The id is released after the strip that reaches the last
 *                line and after any failure (byte 0).
 */
int64_t jpgDecoder(const JpgDecodeRequest &q, JpgDecodeGeometry *g, int64_t *pStatus);

/*!
 *  jpgEncoder()
 *    Input:  q             the rows and the stream asked for
 *                          (JpgEncodeRequest)
 *            pJFIF         address of the destination (null: allocated
 *                          with AllocateMemory, stream + 4 MiB, or the
 *                          stream alone for q.bareStream)
 *            pulJFIFSize   in: capacity of a caller's destination
 *    Output: pulJFIFSize   stream length (0 when nothing was encoded)
 *    Notes:  (1) A caller's destination smaller than the stream is left
 *                untouched and the call fails with -4005/-1015.
 */
int64_t jpgEncoder(const JpgEncodeRequest &q, uint8_t **pJFIF, uint64_t *pulJFIFSize, int64_t *pStatus);

/*!
 *  jpgRowEncoderBegin(), jpgRowEncoderAdd(), jpgRowEncoderEnd(),
 *  jpgRowEncoderRelease()
 *    An own-codec encode fed with rows while they arrive, for an image that
 *    may end before the height it was begun with; the stream has the bytes
 *    jpgEncoder gives for all its rows at once.
 *    Begin:   q as for jpgEncoder, q.lHeight the most lines (q.pImage and
 *             q.bareStream unused); *pnId gets the codec's image id
 *    Add:     the next `lines` rows, `stride` bytes apart: a multiple of 16
 *             unless they reach the height begun with
 *    End:     the image ends at e.height lines (at least those added), the
 *             rows not added yet given in e; *pJFIF gets the bare stream
 *             (freed by the caller with the host's FreeMemory) and
 *             *pulJFIFSize its length
 *    Release: ends an encode that will not be finished
 *    Return:  library result and status as jpgEncoder's
 *    Notes:   (1) Every failure, and End, releases the id (*pnId 0).
 */
struct JpgRowEncoderEnding {
    int64_t height;
    const uint8_t *rows; // the last rows, not added yet (may be null for 0)
    int64_t lines;
    int64_t stride;
};
int64_t jpgRowEncoderBegin(const JpgEncodeRequest &q, int32_t *pnId, int64_t *pStatus);
int64_t jpgRowEncoderAdd(int32_t *pnId, const uint8_t *rows, int64_t lines, int64_t stride, int64_t *pStatus);
int64_t jpgRowEncoderEnd(int32_t *pnId, const JpgRowEncoderEnding &e, uint8_t **pJFIF, uint64_t *pulJFIFSize,
                         int64_t *pStatus);
void jpgRowEncoderRelease(int32_t *pnId);

// What the stream's header tells, into *info when given (all 0 on failure).
int64_t jpgGetJFIFImageInfo(const uint8_t *pJFIF, uint64_t ulJFIFSize, JPGJFIFINFO *info, int64_t *pStatus);

int64_t jpgReadEXIFImageInfo(const uint8_t *pJFIF, uint64_t ulJFIFSize, EXIFINFO *pInfo, int64_t *pStatus);

/*!
 *  jpgWriteEXIFImageInfo()
 *    Input:  pJFIFSrc, ulJFIFSizeSrc  the stream (may be the destination)
 *            pJFIFDst         address of the destination (null: allocated
 *                             with AllocateMemory, source + 4 MiB)
 *            pulJFIFSizeDst   in: capacity of a caller's destination
 *            pInfo            the texts (each up to its NUL, at most 256)
 *    Output: pulJFIFSizeDst   new stream length
 */
int64_t jpgWriteEXIFImageInfo(const uint8_t *pJFIFSrc, uint64_t ulJFIFSizeSrc, uint8_t **pJFIFDst,
                              uint64_t *pulJFIFSizeDst, const EXIFINFO *pInfo, int64_t *pStatus);
