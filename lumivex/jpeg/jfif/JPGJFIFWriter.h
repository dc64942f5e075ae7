// JPGJFIFWriter.h: joins JPEG data that arrive strip by strip into one
// stream, with restart markers between the strips.
//
//   JFIF            the writer record
//   jpgJFIFWrite    appends a strip; completes the stream on the last call
//   jpgJFIFGetDRI   MCUs in one strip (the restart interval of a join)
//   jpgJFIFFree     releases the writer's buffers and clears the record
//
// Strips are complete streams (SOI first) or bare entropy-coded data. The
// first strip's header segments are kept; on completion the writer puts
// its own SOI, APP0 (or APP14), COM and, for bare data, DQT, SOF0, DHT, DRI
// and SOS in front of the data, patches the image height into the frame
// header and the interval into the restart segment.
#pragma once

#include <cstdint>

struct JFIF {
    uint8_t *pJFIF;       // stream; after completion at its SOI
    int32_t nJFIFSize;    // bytes of the stream (while collecting: 1024 reserved + data)
    int32_t nJFIFMemSize; // capacity of the buffer
    int32_t nBitPerPixel; // 8 or 24
    int32_t nWidth;       // 1..65535
    int32_t nHeight;      // 0..65535
    int32_t nHeightStrip; // lines per strip (first strip's frame)
    int32_t nResolutionX; // dpi
    int32_t nResolutionY;
    int32_t nSampling;       // 0 (1x1), 0x10 (2x1), 0x20 (1x2), 0x30 (2x2)
    int32_t nDRI;            // restart interval in MCUs; 0 no markers; -1 compute
    int32_t nIsZigzagSorted; // 1: the quantisation tables are in zig-zag order
    const uint8_t *pLumaTable;
    const uint8_t *pChromaTable;
    int32_t nEncoderColorTransform; // 1: APP14 instead of APP0
    uint8_t *pJFIFMem;              // buffer owned by the writer
    int32_t nHasHeader;             // first strip was a complete stream
    int32_t nRSTCount;              // strips appended while nDRI is non-zero
    int32_t nHeightPos;             // offset of the kept frame height field
    int32_t nDRINumPos;             // offset of a kept restart interval field
    // Consistency of later complete strips with the first: its header
    // segments (frame height blanked), owned by the writer.
    uint8_t *pHeaderSignature;
    int32_t nHeaderSignatureSize;
    int32_t nLastStripRagged; // the last strip did not end on whole MCU rows
                              // and whole restart intervals
    int32_t nRSTNext;         // number of the next restart marker (mod 8)
};

/*!
 *  jpgJFIFWrite()
 *    Input:  pJFIF   the record (cleared before the first strip)
 *            pStrip, lStripSize  the strip (size 0 with finish: complete only)
 *            nFinish non-zero: complete the stream after this strip
 *    Return: 1; -2 wrong parameters; -4 a strip that cannot be joined
 *            (other frame, tables or interval than the first strip, or a
 *            strip after one that did not end on whole MCU rows and
 *            whole restart intervals); -6 wrong
 *            calling sequence (a caller buffer too small, a second complete
 *            stream without restart interval, completion of too little);
 *            -9 allocation failed
 *    Notes:  (1) Segments are walked by their lengths; a complete strip's
 *                data end at its final EOI marker.
 *            (2) Restart markers inside later strips are renumbered so the
 *                joined stream counts on.
 */
int jpgJFIFWrite(JFIF *pJFIF, const uint8_t *pStrip, int64_t lStripSize, int32_t nFinish);

/*!
 *  jpgJFIFGetDRI()
 *    Return: 1 with the MCUs of one strip in *pnDRI; -4 for 1 bit per
 *            pixel; -2 for other depths than 8 and 24, sizes not positive,
 *            a strip height not a multiple of 16, an unknown sampling code
 *            or a count of 65536 or more
 */
int jpgJFIFGetDRI(int32_t nSampling, int32_t nBitPerPixel, int32_t nWidth, int32_t nHeightStrip, int32_t *pnDRI);

void jpgJFIFFree(JFIF *pJFIF);
