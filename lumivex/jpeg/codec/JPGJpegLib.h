// JPGJpegLib.h - the own codec's API by image id.
//
// Image ids 1..64 name one JPGCODEC record each between calls; 0 is none.
// Every function returns a codec message code (JPGCodecCodes.h): 1 success,
// -2 wrong parameters, -4 unsupported, -6 wrong calling sequence, -8 busy,
// -9 no memory, -301 damaged entropy-coded data, -302 damaged header data.
//
// Decoding:  LVJPGWriteJFIF (takes an id) -> LVJPGJpegDecoderStrip from the
//            top down -> the strip that reaches the last line, or any
//            failure, releases the id.
// Encoding:  LVJPGJpegEncoder (takes an id) -> LVJPGWriteStrip from the top
//            down -> the last strip completes the stream -> LVJPGReadJFIF
//            copies it out (or LVJPGTakeJFIF hands it over) and releases
//            the id.
#pragma once

#include <cstdint>

#include "JPGCodec.h"
#include "JPGJFIFInfo.h"

// ---- Ids and records (JPGImageIds.cpp) ----

void LVJPGInitialize();
void LVJPGTerminate();
// Takes the lowest free id (after releasing the one *pnJPGImageId holds).
int jpgAssignImageId(int *pnJPGImageId);
// Releases the id (-1: every id); *pnJPGImageId becomes 0. Always 1.
int LVJPGResetJpeg(int *pnJPGImageId);
// Record held under an id, or null; jpgSetImageRecord stores one under
// an id the caller has just taken.
JPGCODEC *jpgGetImageRecord(int id);
void jpgSetImageRecord(int id, JPGCODEC *record);

/*!
 *  LVJPGWriteJFIF()
 *    Input:  pnJPGImageId     id variable (may be null with nDoReadInfoOnly)
 *            pJFIF, ulJFIFSize  the stream (copied; the caller keeps it)
 *            nDoReadInfoOnly  1: only fill the outputs, take no id;
 *                             kJpgDecodeInPlace: read the stream in place
 *                             instead of copying it (the caller keeps it
 *                             unchanged until the image is decoded or
 *                             its id reset)
 *    Output: info             optional: what the header tells (JPGJFIFINFO)
 *    Return: message code; on failure the caller's id is released
 */
inline constexpr int kJpgDecodeInPlace = 2;
int LVJPGWriteJFIF(int *pnJPGImageId, const uint8_t *pJFIF, unsigned long ulJFIFSize, int nDoReadInfoOnly,
                   JPGJFIFINFO *info);
// The same outputs for the image held under an id (info required).
int LVJPGGetJFIFInfo(int *pnJPGImageId, JPGJFIFINFO *info);
// Copies the finished stream of an encode into pJFIF (capacity
// ulJFIFSize) and releases the id in every case.
int LVJPGReadJFIF(int *pnJPGImageId, uint8_t *pJFIF, unsigned long ulJFIFSize);
// Hands the finished stream of an encode over without a copy: *ppJFIF
// becomes a buffer of jpgHostAllocate (the caller frees it with
// jpgHostFree) of at least ulCapacity bytes, *pulJFIFSize the stream's
// length. Releases the id in every case; -9 when the buffer cannot grow.
int LVJPGTakeJFIF(int *pnJPGImageId, uint8_t **ppJFIF, unsigned long *pulJFIFSize, unsigned long ulCapacity);

// ---- EXIF texts (JPGExif.cpp) ----

// Reads Software and Artist of the first EXIF APP1; 1 and the record
// untouched when the stream has none.
int LVJPGReadEXIFImageInfo(EXIFIMAGEINFO *pEXIFImageInfo, const uint8_t *pJFIF, unsigned long ulJFIFSize);
/*!
 *  LVJPGWriteEXIFImageInfo()
 *    Input:  pEXIFImageInfo   texts to insert (null: copy without EXIF)
 *            pJFIFSrc, ulJFIFSizeSrc
 *            pJFIFDst         destination, may equal the source
 *            pulJFIFSizeDst   in: destination capacity; out: bytes written
 *    Return: message code; -2 when the destination is too small
 *    Notes:
 *      (1) The new APP1 follows the first APP0 or APP14 (else the SOI);
 *          an existing APP1 after it is replaced.
 *      (2) Room needed: ulJFIFSizeSrc + kJpgExifSegmentMax.
 */
int LVJPGWriteEXIFImageInfo(const EXIFIMAGEINFO *pEXIFImageInfo, const uint8_t *pJFIFSrc, unsigned long ulJFIFSizeSrc,
                            uint8_t *pJFIFDst, unsigned long *pulJFIFSizeDst);

// ---- Strips (JPGStripDecoder.cpp, JPGStripEncoder.cpp) ----

/*!
 *  LVJPGJpegDecoderStrip()
 *    Input:  pnJPGImageId     id from LVJPGWriteJFIF
 *            pBuffer          receives line lPosY in its first row
 *            lImgBitsPerPixel 8 for gray streams, 24 or 32 for colour
 *            lImgChannelSeq   0..5 (24/32 bits: 0 is taken as 1)
 *            lPosY            first line: the line after the previous strip
 *            lLinesNum        multiple of 16 unless the strip ends the image
 *            lBytesPerLine    stride, at least bytes per pixel x width
 *    Return: message code; -301 for damaged data, with the undelivered
 *            rows of the strip filled with mid-gray
 *    Notes:
 *      (1) The strip that reaches the last line, and every failure,
 *          release the id.
 *      (2) Damage that leaves every line decodable (a stray or misnumbered
 *          marker in the data, data left over after an interval's or the
 *          image's last MCU) is found on the way and reported as -301 by
 *          the strip that reaches the last line, its rows delivered. Data
 *          that end without a marker but hold the last MCU whole are no
 *          damage: the stream only lost its end-of-image marker.
 */
int LVJPGJpegDecoderStrip(int *pnJPGImageId, uint8_t *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq, long lPosY,
                          long lLinesNum, long lBytesPerLine);
int LVJPGJpegDecoder(int *pnJPGImageId, uint8_t *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq,
                     long lBytesPerLine);

// The image an encode under an id is set up for.
struct JPGENCODESETUP {
    long lCompactMode; // recorded only
    long lJpgSampling; // 0 (4:4:4), 16 (chroma halved vertically),
                       // 32 (horizontally), 48 (both)
    long lQuality;     // 0..100
    long bitsPerPixel; // 8, 24 or 32
    long channelSeq;   // 0..5
    long width;        // 1..65535
    long height;       // 1..65535 (0: not known yet)
    long xResolution;  // dots per inch
    long yResolution;
};

/*!
 *  LVJPGJpegEncoder()
 *    Input:  pnJPGImageId   receives the new id
 *            setup          the image to encode (JPGENCODESETUP)
 *    Return: message code
 */
int LVJPGJpegEncoder(int *pnJPGImageId, const JPGENCODESETUP &setup);
/*!
 *  LVJPGWriteStrip()
 *    Input:  pBuffer        lLinesNum rows of the image from line lPosY
 *            lPosY          the line after the previous strip
 *            lLinesNum      multiple of 16 unless the strip ends the image
 *            lBytesPerLine  stride, at least bytes per pixel x width
 *    Output: pulJFIFSize    stream length once the last strip is coded
 *    Return: message code; failures release the id
 */
int LVJPGWriteStrip(int *pnJPGImageId, const uint8_t *pBuffer, long lPosY, long lLinesNum, long lBytesPerLine,
                    unsigned long *pulJFIFSize);
/*!
 *  LVJPGSetEncodeHeight()
 *    Input:  lHeight        the image's height from now on: at least the
 *                           lines coded so far (and 1), at most the height
 *                           it was set up with
 *    Output: pulJFIFSize    stream length when no line is left to code,
 *                           else 0
 *    Return: message code; failures release the id
 *    Notes:  (1) For an image whose rows are coded while they arrive and
 *                whose end comes earlier than set up: the frame header
 *                takes the new height, and the strip that reaches it pads
 *                the last MCU row as it would have at that height; with
 *                no line left the stream is completed at once. The bytes
 *                are those of an encode set up with lHeight from the start.
 */
int LVJPGSetEncodeHeight(int *pnJPGImageId, long lHeight, unsigned long *pulJFIFSize);
int LVJPGWriteImage(int *pnJPGImageId, const uint8_t *pBuffer, long lBytesPerLine, unsigned long *pulJFIFSize);
int LVJPGJpegEncoderImage(int *pnJPGImageId, const uint8_t *pBuffer, const JPGENCODESETUP &setup, long lBytesPerLine,
                          unsigned long *pulJFIFSize);
