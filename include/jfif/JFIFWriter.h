// jfif/JFIFWriter.h - the JFIF writer (library lvjfif): joins JPEG data
// that arrive strip by strip into one stream, with restart markers between
// the strips. The image library's JPEG crop, the driver and the backend
// link the same writer; the driver's calls (namespace zvlld) add the
// driver's sampling and result codes, JBIG pages and the quantisation
// tables it downloads to a scanner.
//
//   JFIF            the writer record
//   jpgJFIFWrite    appends a strip; completes the stream on the last call
//   jpgJFIFGetDRI   MCUs in one strip (the restart interval of a join)
//   jpgJFIFFree     releases the writer's buffers and clears the record
//   ZVJFIFWrite, ZVJFIFWriteStreams, ZVJFIFSamplingOf, ZVJFIFFree,
//   ZVJFIFGetQuantTbLV, ZVJFIFGetVersion, ZVJFIFGetQuantTb,
//   ZVJFIFGetQuantTbQuality, ZVJFIFGetDRI, AnalyzeZVJFIFWriterErr
//                   the driver's edition of the same writer and its tables
//
// Strips are complete streams (SOI first) or bare entropy-coded data. The
// first strip's header segments are kept; on completion the writer puts
// its own SOI, APP0 (or APP14), COM and, for bare data, DQT, SOF0, DHT, DRI
// and SOS in front of the data, patches the image height into the frame
// header and the interval into the restart segment.
//
// The writer takes three services from its host (the JPEG component's
// host services): jpgHostLog, jpgHostAllocateInternal, jpgHostFreeInternal.
#pragma once

#include <cstdint>

// The services the writer takes from its host, declared once here for
// every host (the JPEG component declares its other services beside them).
void jpgHostLog(uint32_t levelWord, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Work buffers of the writer; zeroFill clears the buffer. Null when memory
// is short or the size is above what the host allocator takes.
void *jpgHostAllocateInternal(uint64_t size, bool zeroFill);
void jpgHostFreeInternal(void *block);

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
    int32_t nLastStripRagged; // no strip may follow the last one: it did not end
                              // on whole MCU rows and whole restart intervals,
                              // or it ended its image (a DNL, later scans)
    int32_t nRSTNext;         // number of the next restart marker (mod 8)
};

/*!
 *  jpgJFIFWrite()
 *    Input:  pJFIF   the record (cleared before the first strip)
 *            pStrip, lStripSize  the strip (size 0 with finish: complete only)
 *            nFinish non-zero: complete the stream after this strip
 *    Return: 1; -2 wrong parameters; -4 a strip that cannot be joined
 *            (other frame, tables or interval than the first strip, a
 *            strip after one that did not end on whole MCU rows and
 *            whole restart intervals, or one before or after a strip
 *            that ends its image with a DNL segment or later scans, or
 *            the completion of an image of no lines: a frame height of 0
 *            whose DNL segment is missing, cut short or says 0, and no
 *            height in nHeight at completion, see (2)); -6
 *            wrong calling sequence (a caller buffer too small, a second
 *            complete stream without restart interval, completion of too
 *            little); -9 allocation failed
 *    Notes:  (1) Segments are walked by their lengths. A complete strip
 *                ends with its image, at its EOI: its first scan's data,
 *                the DNL segment after them and the later scans of a
 *                progressive image are kept; bytes after the EOI are not.
 *            (2) A frame header whose height is 0 takes the height of the
 *                DNL segment after the first scan, or else nHeight as it
 *                stands at completion. With nDRI 0 the first complete
 *                strip is the whole image: its frame's height (its DNL's,
 *                0 without one) replaces nHeight when the strip is taken,
 *                so a height wanted for a frame of 0 lines is set after
 *                that strip, or the strips are joined with an interval.
 *            (3) Restart markers inside later strips are renumbered so the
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

// The driver's edition. In it nSampling holds the codes 0 (1x1), 1 (2x1),
// 2 (1x2), 3 (2x2) and nBitPerPixel may be 1 (JBIG data). Results are the
// driver's message codes: 1 success, -1 wrong argument, -3 not supported,
// -4 wrong calling sequence, -5 memory, -8 invalid MCU count. Tables are
// 64 bytes in natural (row) order.
namespace zvlld {

inline constexpr int kJFIFOk = 1;
inline constexpr int kJFIFWrongArg = -1;
inline constexpr int kJFIFNotSupport = -3;
inline constexpr int kJFIFWrongCallingSequence = -4;
inline constexpr int kJFIFMemoryException = -5;
inline constexpr int kJFIFInvalidMCUCount = -8;
inline constexpr int kJBIGHeaderSize = 20;
// The most bytes of one page the writer holds (its buffer sizes are 32-bit
// signed); callers that gather a page bound it by this too.
inline constexpr int64_t kJFIFMaxPageBytes = INT32_MAX;

// Clears `size` bytes and writes the version text (at most `size` bytes).
// Return: 6; 0 without a buffer or with a size below 1.
int ZVJFIFGetVersion(int size, char *text);

/*
 * ZVJFIFGetQuantTb()
 *   Tables for a compression level (`level`, 1 and up) scaled by the
 *   document's size in 8 x 8 blocks; the luminance values are capped per
 *   position.
 *   Input:  channels 1 or 3; sampling 0 (1x1), 1 (2x1), 2 (1x2), 3 (2x2)
 *   Return: 1; -1 for a missing table, another channel count or an
 *           unknown sampling of a colour image
 */
int ZVJFIFGetQuantTb(int level, int channels, int sampling, int docWidth, int docHeight, uint8_t *luma,
                     uint8_t *chroma);

// Tables for a quality of 0..100. Return: 1; -1 for a missing table.
int ZVJFIFGetQuantTbQuality(int quality, int sampling, int channels, uint8_t *luma, uint8_t *chroma);

/*
 * ZVJFIFGetDRI()
 *   MCUs in one strip of `stripHeight` lines.
 *   Return: 1; -3 for 1 bit per pixel; -1 for other depths than 8 and 24,
 *           sizes below 1, a strip height that is not a multiple of the MCU
 *           height, an unknown sampling (0 stored in each case when an
 *           output is given); -8 for 65536 MCUs or more (the count stored)
 */
int ZVJFIFGetDRI(int sampling, int bitsPerPixel, int width, int stripHeight, int32_t *dri);

// The driver status of a JFIF writer result (0 for success and unknown codes).
int32_t AnalyzeZVJFIFWriterErr(int error);

/*
 * ZVJFIFWrite()
 *   Input:  jfif            the record (cleared before the first chunk; the
 *                           tables, size, sampling and interval set)
 *           data, size      the next chunk of the page (size 0: none)
 *           doWriteHeader   non-zero: complete the page after this chunk
 *   Output: after completion pJFIF and nJFIFSize hold the finished stream
 *   Return: 1; -1 wrong argument; -4 completion without data or of an
 *           image of no lines (jpgJFIFWrite, with its rule for nHeight
 *           when nDRI is 0), a strip that cannot be joined or a caller's
 *           buffer that would have to grow;
 *           -5 no memory; -8 restart interval out of range
 *   Notes:
 *     (1) nDRI -1 is replaced by the MCUs of one strip (ZVJFIFGetDRI) once
 *         the strip height is known.
 *     (2) JBIG chunks are joined as they come, without markers.
 */
int ZVJFIFWrite(JFIF *jfif, const uint8_t *data, int64_t size, int doWriteHeader);

/*
 * ZVJFIFWriteStreams()
 *   Writes a page that a scanner (or the driver's encoder) sent as complete
 *   streams (SOI .. EOI each), gathered from its transfer blocks: each
 *   stream goes to ZVJFIFWrite as one strip. Bytes between streams are
 *   skipped; a stream without its end is written as it is.
 *   Return: as ZVJFIFWrite; -4 when the data hold no stream
 */
int ZVJFIFWriteStreams(JFIF *jfif, const uint8_t *data, int64_t size);

// The record's nSampling for a JPEG scan mode: 3 for 0x3000004, 1 for
// 0x4000004, 0 otherwise.
int32_t ZVJFIFSamplingOf(uint32_t scanMode);

// Releases the writer's buffers and clears the record.
void ZVJFIFFree(JFIF *jfif);

/*
 * ZVJFIFGetQuantTbLV()
 *   The JPEG component's own tables for the quality level 0..15 (quality
 *   level x 78 / 15 + 20), 64 bytes each in natural order.
 *   Return: 1; -1 for a missing table or a level outside 0..15
 */
int ZVJFIFGetQuantTbLV(int level, uint8_t *luma, uint8_t *chroma);

} // namespace zvlld
