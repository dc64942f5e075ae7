// JPGRIDiruCrop.h: crop of a whole page with memory bounded by strips.
#pragma once

#include <cstdint>

struct JPGCROP;

// How the streaming crop treats a page; the same for both calls.
struct JpgCropMode {
    int64_t lNumThreads = 1;                   // at least 1
    bool bDoCrop = false;                      // locate the document area and crop to it
    bool bDoFixedSizeCrop = false;             // output of the size in *plDesWidth x *plDesHeight
    bool bDoInputJpeg = false;                 // the source (or every node) is a JFIF stream
    bool bDoOutputJpeg = false;                // deliver JFIF streams; else raw rows
    int64_t lQuality = 0;                      // quality word (bits 0-3 level, 4-6 sampling)
    int64_t lDesRGBChannelSeq = 0;             // channel order code of the output
    const int64_t *plDesImagePadVal = nullptr; // pad colour R, G, B (fixed size)
};

// Where a streaming crop delivers; each pointer is in/out as its call says.
struct JpgCropOutput {
    uint8_t **pDes = nullptr;           // address of the output; null output:
                                        // allocated with AllocateMemory
    uint64_t *pulJpegSizeDes = nullptr; // in: capacity of a caller's output;
                                        // out: stream size (0 for raw)
    int64_t *plDesWidth = nullptr;      // in: fixed size; out: output size
    int64_t *plDesHeight = nullptr;
    int64_t *plDesBytesPerLine = nullptr; // in: fixed size, positive; out: raw stride
    int64_t *pStatus = nullptr;
};

// The page of JPGRIDiruCrop: raw rows, or a JFIF stream that brings its
// own geometry.
struct JpgCropSource {
    const uint8_t *pSrc = nullptr;
    uint64_t ulJpegSizeSrc = 0; // bytes of a JFIF source
    int64_t lBitsPerPixel = 0;  // 8, 24 or 32
    int64_t lChannelSeq = 0;    // 0..5
    int64_t lSrcWidth = 0;
    int64_t lSrcHeight = 0;
    int64_t lSrcBytesPerLine = 0;
    int64_t lXResolution = 0;
    int64_t lYResolution = 0;
};

struct JpgPageCropRequest {
    JpgCropMode mode;
    JpgCropSource source;
    JpgCropOutput output;
};

struct JpgStripCropRequest {
    JpgCropMode mode;
    JPGCROP *pJPGCrop = nullptr;         // the page of a crop id
    int64_t lDesStripHeight = 0;         // lines wanted
    int64_t *plDesStripHeight = nullptr; // out: lines of this strip
    JpgCropOutput output;
};

/*!
 *  JPGRIDiruCrop()
 *    Input:  q.mode             lDoFixedSizeCrop: output of plDesWidth[0] x
 *                               plDesHeight[0]: a wider area is cut equally
 *                               on both sides, a taller one at the bottom; a
 *                               smaller one is centred horizontally on the
 *                               pad colour. Output JPEG: a JFIF stream of
 *                               128-line restart intervals
 *            q.source           raw geometry (a stream brings its own)
 *            q.output           pDes may be pSrc; pulJpegSizeDes is then
 *                               the capacity of the source's buffer
 *    Output: q.output           output size, stream size or raw stride, status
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
int64_t JPGRIDiruCrop(const JpgPageCropRequest &q);

/*!
 *  JPGRIDiruCropStrip()
 *    Input:  q.mode             as JPGRIDiruCrop; bDoInputJpeg: the nodes hold
 *                               JFIF streams; bDoOutputJpeg: each strip as a
 *                               JFIF stream
 *            q.pJPGCrop         the page of a crop id
 *            q.lDesStripHeight  lines wanted (JPEG: 1..65520, else 65520;
 *                               raw: 0 the rest of the current node)
 *            q.output           pDes: null output allocated for the caller
 *                               (AllocateMemory), who frees it, also after a
 *                               failure
 *    Output: q.plDesStripHeight lines of this strip
 *            q.output           output width, total output height, raw
 *                               stride (0 for JPEG), stream size of the
 *                               strip; status -1036 while strips follow, 0
 *                               at the end
 *    Return: library result
 *    Notes:  (1) The first call (nNowPosOfPage 0) fixes the range and the
 *                output size in the record; each call then delivers lines
 *                from one node. A failure leaves nNowPosOfImage as it was.
 */
int64_t JPGRIDiruCropStrip(const JpgStripCropRequest &q);
