// JPGCropIds.h: crop ids of the JPEG crop pipeline and the page each one
// gathers before it is cropped.
//
//   JPGIMAGE                 one stored node: a joined JFIF stream or raw rows
//   JPGCROP                  the page of one crop id
//   jpgCropRecord            the record of an id (1..32)
//   jpgLVAssignedImageId     releases the caller's id and takes the lowest free one
//   jpgLVReset               releases one id or all of them
//   jpgLVCreateImage         a new node in an id's list
//   jpgLVDoJpegResize        room for more bytes in a node
//   jpgLVSetInput            appends one strip (JFIF or raw rows)
//   jpgLVFinishInput         encodes and appends what compact mode still holds
//   jpgCropTakeWorkArea, jpgCropKeepWorkArea   the tail buffer kept between pages
#pragma once

#include <cstdint>

inline constexpr int kJpgCropMaxId = 32;
inline constexpr int32_t kJpgNodeMaxLines = 0xFF80; // 65,408 lines per node
inline constexpr int64_t kJpgNodeSlack = 1024;      // every node buffer is this much larger
inline constexpr int64_t kJpgMinJfifStrip = 256;    // smaller JFIF strips are refused
inline constexpr int64_t kJpgHeaderScan = 2048;     // SOS must begin within these bytes

struct JPGIMAGE {
    int32_t nStripCount;  // strips appended
    int32_t nIsClosed;    // takes no further strip
    uint8_t *pMemory;     // data, nMemorySize + 1024 bytes
    int32_t nMemorySize;  // usable capacity
    int32_t nImageSize;   // bytes used
    int32_t nImageHeight; // rows
    int32_t nFirstStripHeight;
    int32_t nSOFHeightPos; // offset of the frame height in a JFIF node
    JPGIMAGE *pNext;
    // Join checks of a JFIF node: the first strip's tables and frame (height
    // blanked), and the MCU rows of its strips.
    uint8_t *pSignature;
    int32_t nSignatureSize;
    int32_t nMCUHeight;
};

struct JPGCROP {
    JPGIMAGE *pFirst;
    int32_t nIsJpeg;
    int32_t nDoDirectJpegOut;
    int32_t nChannels;
    int32_t nDepth;
    int32_t nChannelSeq;
    int32_t nResolutionX, nResolutionY;
    int32_t nImageWidth;
    int32_t nImageHeight; // added to atomically
    int32_t nImageWidthStep;
    int32_t nImageStripNum;
    int32_t nRangeTop, nRangeLeft, nRangeRight, nRangeBottom;
    int32_t nPlaceTop, nPlaceLeft, nPlaceRight, nPlaceBottom;
    int32_t nOutWidth, nOutHeight, nOutWidthStep;
    int32_t nNowPosOfImage;
    int32_t nNowPosOfPage;
    uint8_t *pTailMemory;
    int32_t nTailHeight;
    int32_t nHeightStripNow;
    // Rows of the tail buffer: their packed size, bits and channel order as
    // the caller delivered them (they need not match the stored JFIF strips).
    int32_t nTailWidthStep;
    int32_t nTailBits;
    int32_t nTailChannelSeq;
    int64_t nTailCapacity; // bytes of the tail buffer
    // The current compact strip is coded while its rows arrive: the own
    // codec's image id of its open encode (0: none) and the rows coded so
    // far; the tail buffer holds only the strip's rows not yet coded
    // (nTailHeight - nTailCoded, from its first row).
    int32_t nTailCoderId;
    int32_t nTailCoded;
    // Codec of the current compact strip, chosen as its first row comes
    // (as JpegEncoder chooses, once per image): 0 the own codec, coding
    // the rows as above; 1 libjpeg-turbo, which fixes the frame height at
    // its start, so the strip's rows wait in the tail until the strip ends
    // and are encoded then at the strip's real height.
    int32_t nTailLibJpeg;
};

// The record of crop id 1..32; null for any other id.
JPGCROP *jpgCropRecord(int id);

/*!
 *  jpgLVAssignedImageId()
 *    Input:  pbyJPGImageId  id byte; the id it names is released first
 *    Output: pStatus        status (may be null)
 *    Return: 0 with the lowest free id in the byte; -4000/-1015 when all
 *            32 are busy; -4007/-1013 for a null pointer
 */
int64_t jpgLVAssignedImageId(uint8_t *pbyJPGImageId, int64_t *pStatus);

/*!
 *  jpgLVReset()
 *    Input:  pbyJPGImageId  id byte (may be null)
 *            lResetAll      non-zero: every id
 *    Notes:  (1) Frees every node, its data and the tail buffer, clears the
 *                record and its busy flag, and writes 0 into the byte.
 *            (2) A null pointer or an id above 32 with lResetAll 0 does
 *                nothing.
 */
void jpgLVReset(uint8_t *pbyJPGImageId, long lResetAll);

/*!
 *  jpgCropTakeWorkArea(), jpgCropKeepWorkArea()
 *    Take:   a work area of at least `bytes` bytes, the one kept from an
 *            earlier page where it is large enough, else a new one; null
 *            when memory is short. Its bytes are not cleared.
 *    Keep:   keeps `area` of `bytes` bytes for a later page (the smaller of
 *            it and an area kept before is freed); null does nothing.
 *    Notes:  (1) The tail buffer of compact strips has the same size page
 *                after page: kept, its memory stays mapped instead of being
 *                faulted in afresh for every page.
 *            (2) A reset of all ids frees the kept area.
 *            (3) A new area of 4 MB or more is advised to be backed by
 *                large pages.
 */
uint8_t *jpgCropTakeWorkArea(uint64_t bytes);
void jpgCropKeepWorkArea(uint8_t *area, uint64_t bytes);

/*!
 *  jpgLVCreateImage()
 *    Input:  byJPGImageId  crop id
 *            nImageSize    usable capacity of the node's buffer (1 or more)
 *            pImage        insert in front of this node; null: at the end
 *    Return: the new zeroed node, or null (bad size or id, low memory)
 */
JPGIMAGE *jpgLVCreateImage(uint8_t byJPGImageId, int64_t nImageSize, JPGIMAGE *pImage);

/*!
 *  jpgLVDoJpegResize()
 *    Input:  pImage   the node
 *            nAddSize bytes to make room for; 0 compacts to the used size
 *    Return: 1; 0 for bad arguments, an inconsistent node, a size the
 *            allocator cannot take or low memory (the old buffer stays)
 */
int jpgLVDoJpegResize(JPGIMAGE *pImage, int64_t nAddSize);

// One strip for jpgLVSetInput: how the id stores it, and the strip.
struct JpgCropInput {
    int64_t lIsRearSide;      // for messages only
    int64_t lIsJpeg;          // pSrc is a JFIF stream of ulSrcJFIFSize bytes
                              // (geometry taken from it); else raw rows
    int64_t lDoDirectJpegOut; // a stored JFIF image may be handed out as is
    int64_t lIsCompactMode;   // store raw rows as JPEG strips from now on
    int64_t lIsJpegOut;       // with byJpegQuality: quality word of compact
    uint8_t byJpegQuality;    // strips (30 when lIsJpegOut is 0)
    const uint8_t *pSrc;
    uint64_t ulSrcJFIFSize;
    // Raw geometry.
    int64_t lBitsPerPixel;
    int64_t lChannelSeq;
    int64_t lWidth;
    int64_t lHeight;
    int64_t lWidthStep;
    int64_t lResolutionX;
    int64_t lResolutionY;
};

/*!
 *  jpgLVSetInput()
 *    Input:  pbyId            crop id byte (compact mode may move the page
 *                             to another id, written back here)
 *            in               the strip and how to store it (JpgCropInput)
 *    Output: pStatus
 *    Return: library result
 *    Notes:  (1) JFIF strips are joined into one stream per node by
 *                turning each end-of-image marker into the next restart
 *                marker; the header is walked by segment lengths and the
 *                data cut at the final end-of-image marker.
 *            (2) A later JFIF strip must have the first strip's width and
 *                components (else refused, -4003/-1007); other sampling or
 *                tables, more than one restart interval or a taller strip
 *                start a new node; a strip not made of whole MCU rows, or
 *                of another height, closes its node.
 *            (3) Every failure after the id checks releases the id.
 */
int64_t jpgLVSetInput(uint8_t *pbyId, const JpgCropInput &in, int64_t *pStatus);

/*!
 *  jpgLVFinishInput()
 *    Input:  pbyId, lIsRearSide, lIsJpegOut, byJpegQuality as above
 *    Output: pStatus
 *    Return: library result; 0 with nothing to do
 *    Notes:  (1) Rows waiting in the tail buffer become a last JPEG strip;
 *                the tail buffer is freed either way.
 */
int64_t jpgLVFinishInput(uint8_t *pbyId, int64_t lIsRearSide, int64_t lIsJpegOut, uint8_t byJpegQuality,
                         int64_t *pStatus);
