// JPGCodec.h - records and stage functions of the own baseline JPEG codec.
//
// Contents (one source file per stage):
//   JPGCodecCodes.h       message codes
//   frame/byte_order.h    big-endian stream values
//   primitives/processor_kernels.h  whether the AVX2 and BMI2 forms run
//   JPGECSChain.cpp       entropy-coded segment chain, buffers, record reset
//   JPGTables.cpp         quantisation and Huffman tables, quality curve
//   JPGMarkerReader.cpp   marker scanner and stream parser
//   JPGHuffmanDecoder.cpp MCU decoding (Huffman, DC prediction, placement)
//   JPGIdct.cpp           integer inverse DCT
//   JPGColorConvert.cpp   YCbCr to RGB, channel orders
//   JPGSampling.cpp       edge padding, RGB to YCbCr sampling of an MCU
//   JPGFdct.cpp           integer forward DCT and quantisation
//   JPGHuffmanEncoder.cpp MCU coding and the stuffing bit writer
//   JPGWriter.cpp         stream header and EXIF segment
// The API by image id lives in JPGJpegLib.h (JPGImageIds.cpp, JPGExif.cpp,
// JPGStripDecoder.cpp, JPGStripEncoder.cpp).
//
// All functions return the codec's message codes of JPGCodecCodes.h
// (1 success, negative failures) unless stated otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "JPGCodecCodes.h"

// Huffman codes up to this length are decoded by one table look-up.
inline constexpr int kJpgFastBits = 10;
// Tables of one kind are held in four slots.
inline constexpr int kJpgSlots = 4;
// Bytes of zero slack behind every segment buffer: the bit reader loads
// eight bytes at a time and may look past the last data byte.
inline constexpr uint32_t kJpgEcsSlack = 8;

#pragma pack(push, 1)
// Quantisation table: values in natural order and their working form
// (jpgBuildQuantTb). The decoder multiplies by the values themselves. The
// encoder divides the AAN transform's output of its doubled samples by
// value x AAN scale / 2^10 (a fraction for small values) through a
// reciprocal: with the shift c = ceil(log2(value x AAN scale)) - 10
// (1..13), reciprocal = floor(2^(25 + c) / (value x AAN scale))
// (2^15..2^16 - 1), half = 2^(c-1) and scale = 2^(16 - c), the quotient of
// |v| is (((|v| x reciprocal) >> 15) + half) >> c (jpgFdctQuantize, note 2).
struct JPGQUANTTABLE {
    uint8_t values[64];
    int32_t multipliers[64];
    uint16_t reciprocal[64];
    uint16_t half[64];
    uint16_t scale[64];
    uint16_t shift[64];
};
#pragma pack(pop)
static_assert(sizeof(JPGQUANTTABLE) == 832);

// Huffman table as defined by a DHT segment, with the canonical codes and
// the working forms of both directions.
struct JPGHUFFTABLE {
    int32_t count;          // number of codes, at most 256
    uint8_t bits[16];       // codes of each length 1..16
    uint8_t values[256];    // symbol of each code, in code order
    uint16_t codes[256];    // right-aligned code of each code index
    uint8_t sizes[256];     // length of each code
    uint8_t index[256];     // code index of each symbol (encoder)
    int32_t shortCount;     // codes of length 1..8
    uint8_t lookahead[256]; // code index for an 8-bit prefix, 0xFF none
    // Decoder forms: for each kJpgFastBits-bit prefix the code length and
    // symbol of a code of that many bits or less (length << 8 | symbol, 0
    // none); for longer codes the largest code of each length (-1 none) and
    // the offset from a code to its index.
    uint16_t fast[1 << kJpgFastBits];
    int32_t maxCode[17];
    int32_t valueOffset[17];
    // AC decoding with the value bits folded in: for each kJpgFastBits-bit
    // prefix that holds a whole code of run r and size 1..10 together with
    // its value bits, value << 16 | r << 8 | code and value bits; an
    // end-of-block code (size 0, run below 15) as kJpgFoldedEnd | its
    // length; 0 for everything else (the decoder takes the general path).
    // The low six bits of an entry are its length and its second byte the
    // run, so that each comes out in one step; only a coefficient's entry
    // has a non-zero upper half (its value).
    int32_t folded[1 << kJpgFastBits];
    // Encoder form: the code of each symbol (that of its code index)
    // as code << 8 | length.
    uint32_t encoded[256];
};
inline constexpr int32_t kJpgFoldedEnd = 1 << 6;

// Bit reader state over stuffed data: the next byte to take, the bits
// taken but not used (left-aligned, count of them, below 0 once symbols
// ran past the data) and the data bits taken so far.
struct JPGSTUFFEDCURSOR {
    uint32_t next;
    int32_t count;
    uint64_t bits;
    uint64_t taken;
};

// Encoder work area of one component: up to four blocks of one MCU.
struct JPGBLOCKAREA {
    int32_t blocks[4][64];
    int32_t count;
};

// One restart interval of entropy-coded data: an unstuffed copy, or (for
// a decode that ends within the call that parsed the stream) the caller's
// stuffed bytes read in place, which saves a copy of the whole stream.
struct JPGECS {
    uint8_t *data;
    uint32_t size;     // capacity while open, data bytes once closed (unstuffed)
    uint32_t position; // byte position of the bit cursor (unstuffed)
    int32_t bitOffset; // bits used in the byte at position (0..7)
    int32_t mcuCount;  // MCUs coded into or decoded from this node
    JPGBLOCKAREA area[kJpgSlots];
    int32_t dcPredictor[kJpgSlots];
    JPGECS *next;
    // In place only: the stuffed bytes (data, not owned) and the bit
    // reader's state between MCUs.
    bool inPlace;
    uint32_t stuffedSize;
    JPGSTUFFEDCURSOR cursor;
};

// One image of the own codec.
struct JPGCODEC {
    // Encoder side: the stream (a caller-kind buffer of jpgHostAllocate,
    // header first, coded data stuffed as written), its whole bytes so far
    // (the stream size once the last line is coded), its capacity, and the
    // pending bits of its last byte (0..7, held in that byte between strips).
    uint8_t *pJFIF;
    uint32_t nJFIFSize;
    uint32_t nJFIFCapacity;
    int32_t nJFIFBitCount;
    int32_t nCompactMode;
    JPGECS *pECSFirst;
    JPGECS *pECSNow;
    int32_t nECSCount;
    int32_t nECSIndex;
    int32_t nDRI;
    int32_t nBytesPerPixel;
    int32_t nChannelSeq;
    int32_t nComponents;
    int32_t nPrecision;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nResolutionX;
    int32_t nResolutionY;
    int32_t nEncoderColorTransform;
    int32_t nSOFMarker;
    int8_t cH[kJpgSlots];
    int8_t cV[kJpgSlots];
    int8_t cHRepeat[kJpgSlots];
    int8_t cVRepeat[kJpgSlots];
    int32_t nMCUWidth;
    int32_t nMCUHeight;
    uint8_t cQuantSel[kJpgSlots];
    JPGQUANTTABLE *pQuantTable[kJpgSlots];
    uint8_t cDCSel[kJpgSlots];
    JPGHUFFTABLE *pDCTable[kJpgSlots];
    uint8_t cACSel[kJpgSlots];
    JPGHUFFTABLE *pACTable[kJpgSlots];
    // Lines delivered (decoding) or taken (encoding) by the strips so far.
    int32_t nLinesDone;
    // Decoding: the planes of a row of MCUs (jpgMCUPlanesBytes), made by
    // the first strip and kept for the next.
    uint8_t *pMCUPlanes;
    // Decoding: damage that did not stop the decode (a stray marker or a
    // restart marker out of its order in the data, no marker after them,
    // data left over after an interval's or the image's last MCU); the
    // strip that ends the image reports it.
    int32_t nDataDamaged;
};

// ---- Segment chain, buffers and record reset (JPGECSChain.cpp) ----

// Internal buffer of at least size bytes (no zero fill); null on failure
// or above the allocator's limit.
uint8_t *jpgAllocateRetry(uint64_t size);
// Makes sure a buffer has more than step bytes free behind used; see the
// source for the growth rule. Null on failure (the old buffer is freed).
uint8_t *jpgAllocateECSData(uint8_t *buffer, uint64_t used, uint32_t *capacity, uint32_t initialCapacity,
                            uint32_t step);
// New cleared node with a buffer of capacity bytes; the count grows by one.
JPGECS *jpgAllocateFirstECS(int32_t *count, uint32_t capacity, uint32_t step);
void jpgFreeECS(JPGECS *first);
// Frees every buffer of the record and restores its reset values.
void jpgResetJpeg(JPGCODEC *record);

// ---- Tables (JPGTables.cpp) ----

extern const uint8_t pZz2Org[64]; // zig-zag index -> natural position
extern const int32_t jpgAANScale[64];

int jpgInitBaselineDCTQuantTb(JPGQUANTTABLE *luminance, JPGQUANTTABLE *chrominance, int quality);
int jpgInitBaselineDCTHuffmanTb(JPGHUFFTABLE *dcLuminance, JPGHUFFTABLE *dcChrominance, JPGHUFFTABLE *acLuminance,
                                JPGHUFFTABLE *acChrominance);
// What a quantisation table is built for.
enum class JpgQuantUse {
    Decoding,
    Encoding
};
int jpgBuildQuantTb(JpgQuantUse use, JPGQUANTTABLE *table);
// Canonical codes, symbol index, lookahead and decoder limits; -302 when
// the code counts over-subscribe the code space.
int jpgBuildHuffTb(JPGHUFFTABLE *table);

// ---- Stream reader (JPGMarkerReader.cpp) ----

// Next marker code from position (the position ends just past it); 0 for
// a stuffed 0xFF 0x00; -1 at the data end.
int jpgReadJpegTag(const uint8_t *data, uint64_t *position, uint64_t size);
// Like jpgReadJpegTag; for markers with a segment also its length word.
int jpgReadJpegTagSize(const uint8_t *data, uint64_t *position, uint32_t *segmentSize, uint64_t size);
// How the parser keeps a stream: the frame information only, an unstuffed
// copy of its entropy-coded data, or that data in place (the caller keeps
// the stream unchanged until the image is decoded or reset).
enum class JpgStreamUse {
    HeaderOnly,
    Copy,
    InPlace
};
// Parses one stream into a reset record.
int jpgReadJFIFInfo(JPGCODEC *record, const uint8_t *data, uint64_t size, JpgStreamUse use);

// Set by the libjpeg binding: non-zero while libjpeg may be used.
int jpgLibJPEGEnabled();

// ---- Decoder (JPGHuffmanDecoder.cpp, JPGIdct.cpp, JPGColorConvert.cpp) ----

// Samples of a row of decoded MCUs: per component a plane that holds the
// component's blocks of each MCU side by side (up to two block columns
// and two block rows per MCU), rows stride apart; scratch holds three
// rows of stride bytes for samples doubled across.
struct JPGMCUPLANES {
    uint8_t *samples[kJpgSlots];
    int64_t stride;
    uint8_t *scratch;
};
// Bytes of the planes of a row of MCUs of the record (0 when it has no
// components); jpgSetUpMCUPlanes lays them out in a buffer of that size.
uint64_t jpgMCUPlanesBytes(const JPGCODEC *record);
void jpgSetUpMCUPlanes(JPGMCUPLANES *planes, const JPGCODEC *record, uint8_t *buffer);
// MCUs decoded from one node in one call: from MCU column column on, at
// most count; with stopAtEnd the run also ends after an MCU that reaches
// the end of the node's data (the next may lie in the following node).
struct JPGMCURUN {
    int column;
    int count;
    bool stopAtEnd;
};
// Decodes the node's next MCUs into the planes; decoded gets how many
// decoded whole. 1, or -301 on damaged or missing data.
int jpgDecodeMCUs(JPGECS *node, const JPGCODEC *record, JPGMCUPLANES *planes, const JPGMCURUN &run, int *decoded);
// Dequantises (multipliers: the quantiser values) and inverse-transforms
// one block into 8x8 samples, rows stride apart; the samples are those of
// libjpeg's accurate integer transform.
void jpgIdctBlock(const int16_t *coefficients, const int32_t *multipliers, uint8_t *out, int stride);
// The same for a block whose coefficients other than DC are all zero.
void jpgIdctFlatBlock(int16_t dc, int32_t multiplier, uint8_t *out, int stride);
int jpgGetRGBChannelSequence(int bytesPerPixel, int channelSeq, int positions[4]);
// Whole rows of component samples turned into a pixel layout
// (jpgConvertYCbCrToRGB): what comes in, what goes out.
struct JPGROWCONVERSION {
    int colorTransform;    // 1: the components are stored untransformed
    int bitsPerSample;     // 8
    int sourceComponents;  // 1 or 3
    int destBytesPerPixel; // 1 for one component, 3 or 4 for three
    int channelSeq;        // 0..5 (byte order of the pixel)
    int width;             // pixels per row
    int rows;
    int64_t sourceStride;
    int64_t destStride;
    int fractionBits; // precision of the conversion tables (12)
};
int jpgConvertYCbCrToRGB(const JPGROWCONVERSION &conversion, const uint8_t *source, uint8_t *destination);

// Writes decoded MCUs straight into the caller's pixel layout, with the
// colour conversion of jpgConvertYCbCrToRGB and chroma replicated.
struct JPGPIXELWRITER {
    void (*row)(const uint8_t *y, const uint8_t *cb, const uint8_t *cr, uint8_t *d, int width,
                int fractionBits); // null for one component
    int bytesPerPixel;
    int components;
    int fractionBits;
    int hShift[kJpgSlots]; // 1 where a component's samples are doubled
    int vShift[kJpgSlots];
};
// For the record's stream and output layout (nBytesPerPixel,
// nChannelSeq); 1, or -2 for a layout the stream cannot give.
int jpgSetUpPixelWriter(JPGPIXELWRITER *writer, const JPGCODEC *record, int fractionBits);
// The left columns x rows pixels of a decoded row of MCUs at origin.
void jpgPutMCURow(const JPGPIXELWRITER *writer, const JPGMCUPLANES *planes, uint8_t *origin, int64_t stride,
                  int columns, int rows);
// Mid-gray pixels (samples of 128 converted) for undelivered lines.
void jpgFillPixels(const JPGPIXELWRITER *writer, uint8_t *origin, int64_t stride, int columns, int rows);

// ---- Encoder (JPGSampling.cpp, JPGFdct.cpp, JPGHuffmanEncoder.cpp) ----

void jpgSetBuffer(const uint8_t *source, uint8_t *destination, int samplesPerPixel, int width, int rows,
                  int64_t sourceStride, int paddedWidth, int paddedRows, int64_t destStride);
struct JPGRGBTABLES {
    int32_t toY[256], toCb[256], toCr[256];
};
void jpgCreateRGBToYCbCr(JPGRGBTABLES *red, JPGRGBTABLES *green, JPGRGBTABLES *blue, int fractionBits);
void jpgSampling_C3(int plain, const uint8_t *origin, JPGBLOCKAREA *areas, int bytesPerPixel, const int positions[4],
                    int64_t stride, const JPGCODEC *record, const JPGRGBTABLES *tables, int fractionBits);
void jpgSampling_C1(const uint8_t *origin, JPGBLOCKAREA *area, int bytesPerPixel, int64_t stride,
                    const JPGCODEC *record);
// One MCU of a colour encode in one pass for one pixel layout and
// sampling; same samples as jpgSampling_C3.
using JPGSAMPLER = void (*)(const uint8_t *origin, int64_t stride, JPGBLOCKAREA *areas, const JPGRGBTABLES *tables,
                            int fractionBits);
JPGSAMPLER jpgSelectSampler_C3(const JPGCODEC *record, int bytesPerPixel, const int positions[4]);
// Forward DCT of one block in place, then quantisation rounded to nearest
// by the table's divisors (a table built for encoding).
void jpgFdctQuantize(int32_t *block, const JPGQUANTTABLE *table);
// Quantised coefficients of one block as the coder takes them: natural
// order, and the set of the non-zero ones (bit k for position k).
struct JPGCOEFFICIENTS {
    int16_t values[64];
    uint64_t nonZero;
};
// jpgFdctQuantize of two blocks of level-shifted 8-bit samples (-128..127,
// as the samplers give them) at once, each by its own table (built for
// encoding); second may be first, and both outputs then
// receive its coefficients. With AVX2 the two blocks share 16-bit lanes.
void jpgFdctQuantizePair(const int32_t *first, const int32_t *second, const JPGQUANTTABLE *firstTable,
                         const JPGQUANTTABLE *secondTable, JPGCOEFFICIENTS *firstOut, JPGCOEFFICIENTS *secondOut);

// Bit writer over the record's stream: every 0xFF byte it writes is
// followed by a stuffed zero. The caller guarantees room, counting the
// bytes the writer may still hold (kJpgPendingBytes).
struct JPGBitWriter {
    uint8_t *data;
    uint64_t position; // next whole byte to write
    uint64_t bits;     // pending bits, right-aligned (higher bits are stale)
    int count;         // number of pending bits: up to 63 between MCUs,
                       // 0..7 after jpgBitWriterLoad and jpgBitWriterStore
};
// Stream bytes the pending bits of a writer take at most, stuffed.
inline constexpr uint64_t kJpgPendingBytes = 16;
void jpgBitWriterLoad(JPGBitWriter *writer, const JPGCODEC *record);
void jpgBitWriterStore(JPGBitWriter *writer, JPGCODEC *record);
// Pads the pending bits of the last byte with 1-bits and ends the stream
// with EOI (room for four bytes).
void jpgBitWriterFinish(JPGBitWriter *writer, JPGCODEC *record);
// value: its low count (0..24) bits, most significant first.
void jpgPutStreamWord(JPGBitWriter *writer, uint32_t value, int count);
void jpgEncodeMCU(JPGBitWriter *writer, JPGECS *node, const JPGCODEC *record);
// jpgEncodeMCU of the MCU in node, then of the next one in second (block
// areas with the same counts), each block transformed with its
// counterpart.
void jpgEncodeMCUPair(JPGBitWriter *writer, JPGECS *node, const JPGBLOCKAREA *second, const JPGCODEC *record);
// Worst-case stream bytes of one MCU of the record, stuffing included.
uint64_t jpgWorstCaseMCUBytes(const JPGCODEC *record);

// ---- Writer (JPGWriter.cpp) ----

// Room the stream header needs at most: SOI, APP0 (or the shorter APP14),
// COM with up to 64 text bytes, four DQT, SOF and SOS of up to four
// components, eight DHT of at most 256 symbols.
inline constexpr uint64_t kJpgHeaderBound = 2 + 18 + (4 + 64) + 4 * 69 + (10 + 3 * 4) + 8 * (21 + 256) + (8 + 2 * 4);

struct EXIFIMAGEINFO {
    char Software[256];
    char Artist[256];
};
static_assert(sizeof(EXIFIMAGEINFO) == 512);
inline constexpr uint32_t kJpgExifSegmentMax = 2 + 2 + 18 + 2 * 12 + 4 + 2 * 257;

// Writes the header of the record's stream (SOI up to the scan header)
// at buffer + *position (room for kJpgHeaderBound bytes) and advances the
// position. 1, or -2 without a record or frame marker.
int jpgWriteJFIFHeader(const JPGCODEC *record, uint8_t *buffer, uint64_t *position);
// Writes an EXIF APP1 segment at buffer + *position (room for
// kJpgExifSegmentMax bytes) and advances the position.
int jpgWriteEXIFAPP1(const EXIFIMAGEINFO *texts, uint8_t *buffer, uint64_t *position);
