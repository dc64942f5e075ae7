// JPGHuffmanEncoder.cpp - coding of one MCU into the stream and the bit
// writer behind it.
//
//   jpgBitWriterLoad, jpgBitWriterStore, jpgBitWriterFinish,
//   jpgPutStreamWord, jpgEncodeMCU, jpgEncodeMCUPair, jpgWorstCaseMCUBytes
//
// The writer stuffs as it writes: a zero byte follows every 0xFF, so the
// coded data are final where they land and are never copied again.
#include <cstring>

#include "JPGCodec.h"

namespace {
// Number of bits of |v| (the size category).
inline int category(int32_t v)
{
    uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

// One byte of coded data, stuffed.
inline uint8_t *putByte(uint8_t *out, uint8_t byte)
{
    *out++ = byte;
    if (byte == 0xFF)
        *out++ = 0;
    return out;
}

// Non-zero when one of the eight bytes is 0xFF (a zero byte of ~word).
inline uint64_t holdsFF(uint64_t word) { return (~word - 0x0101010101010101u) & word & 0x8080808080808080u; }

// Bits gathered in a 64-bit word and stored eight bytes at a time while
// one MCU is coded (byte by byte only when one of them needs stuffing),
// so that the branch to store is taken once per 64 bits; between MCUs the
// writer keeps them (up to 63), within a strip.
struct WordWriter {
    uint8_t *out;
    uint64_t bits; // pending bits, right-aligned (higher bits are stale)
    int count;     // pending bits, 0..63 between puts

    // value: its low n bits (n <= 27, no bits above) are written, most
    // significant first.
    inline void put(uint32_t value, int n)
    {
        const int free = 64 - count;
        if (n < free) {
            bits = (bits << n) | value;
            count += n;
            return;
        }
        // The word fills up: its 64 bits out, the rest of value pending.
        const int over = n - free;
        store((bits << free) | (value >> over));
        bits = value;
        count = over;
    }

    inline void store(uint64_t word)
    {
        if (!holdsFF(word)) {
            const uint64_t bigEndian = __builtin_bswap64(word);
            std::memcpy(out, &bigEndian, 8);
            out += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8)
            out = putByte(out, static_cast<uint8_t>(word >> shift));
    }
};

// A code (JPGHUFFTABLE::encoded) followed by the size category's value
// bits, in one put: negative values are written as value - 1 in their low
// bits (the ones' complement of |v|).
inline void putCoded(WordWriter &w, uint32_t code, int32_t v, int size)
{
    const uint32_t valueBits = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
    w.put(((code >> 8) << size) | valueBits, static_cast<int>(code & 0xFF) + size);
}

inline void putCode(WordWriter &w, uint32_t code) { w.put(code >> 8, static_cast<int>(code & 0xFF)); }

// Worst case of one block: DC code and 11 value bits, then 63 AC
// coefficients of at most 16 code and 10 value bits each; every byte
// may be 0xFF and take a stuffed zero.
constexpr uint64_t kWorstBlockBytes = 2 * ((16 + 11 + 63 * (16 + 10) + 7) / 8 + 1);

// Natural positions to zig-zag positions, a row of the block at a time:
// for row r and the set of its non-zero columns, the same set in zig-zag
// positions.
struct ZigZagRows {
    uint64_t set[8][256];
};

ZigZagRows makeZigZagRows()
{
    int zigzag[64];
    for (int k = 0; k < 64; ++k)
        zigzag[pZz2Org[k]] = k;
    ZigZagRows rows{};
    for (int r = 0; r < 8; ++r)
        for (int columns = 0; columns < 256; ++columns)
            for (int c = 0; c < 8; ++c)
                if (columns >> c & 1)
                    rows.set[r][columns] |= uint64_t{1} << zigzag[r * 8 + c];
    return rows;
}

uint64_t zigZagSet(uint64_t natural)
{
    static const ZigZagRows kRows = makeZigZagRows();
    uint64_t set = 0;
    for (int r = 0; r < 8; ++r)
        set |= kRows.set[r][(natural >> (8 * r)) & 0xFF];
    return set;
}

// The DC difference, then every non-zero AC coefficient in zig-zag order
// with the run of zeros before it (a 0xF0 for each whole 16 of them),
// then end-of-block unless the last position is non-zero. The coder steps
// from one non-zero coefficient to the next instead of testing every zero.
void encodeBlock(WordWriter &w, const JPGCOEFFICIENTS &block, int32_t *predictor, const JPGHUFFTABLE *dc,
                 const JPGHUFFTABLE *ac)
{
    const uint64_t set = zigZagSet(block.nonZero);
    const int32_t diff = block.values[0] - *predictor;
    *predictor = block.values[0];
    const int dcSize = category(diff);
    putCoded(w, dc->encoded[dcSize], diff, dcSize);
    // Each step clears the lowest bit left, so that the steps depend on
    // each other by that one operation only.
    int last = 0;
    for (uint64_t rest = set & ~uint64_t{1}; rest != 0; rest &= rest - 1) {
        const int k = __builtin_ctzll(rest);
        int run = k - last - 1;
        last = k;
        const int32_t v = block.values[pZz2Org[k]];
        for (; run >= 16; run -= 16)
            putCode(w, ac->encoded[0xF0]);
        const int size = category(v);
        putCoded(w, ac->encoded[run << 4 | size], v, size);
    }
    if (last != 63)
        putCode(w, ac->encoded[0x00]);
}

// The whole bytes of the pending bits out, fewer than 8 left.
void flushWholeBytes(JPGBitWriter *writer)
{
    uint8_t *out = writer->data + writer->position;
    while (writer->count >= 8) {
        writer->count -= 8;
        out = putByte(out, static_cast<uint8_t>(writer->bits >> writer->count));
    }
    writer->position = static_cast<uint64_t>(out - writer->data);
}
} // namespace

void jpgBitWriterLoad(JPGBitWriter *writer, const JPGCODEC *record)
{
    writer->data = record->pJFIF;
    writer->position = record->nJFIFSize;
    writer->count = record->nJFIFBitCount;
    writer->bits = writer->count ? record->pJFIF[record->nJFIFSize] >> (8 - writer->count) : 0;
}

void jpgBitWriterStore(JPGBitWriter *writer, JPGCODEC *record)
{
    flushWholeBytes(writer);
    record->nJFIFSize = static_cast<uint32_t>(writer->position);
    record->nJFIFBitCount = writer->count;
    if (writer->count)
        writer->data[writer->position] = static_cast<uint8_t>(writer->bits << (8 - writer->count));
}

void jpgBitWriterFinish(JPGBitWriter *writer, JPGCODEC *record)
{
    flushWholeBytes(writer);
    if (writer->count)
        jpgPutStreamWord(writer, (1u << (8 - writer->count)) - 1, 8 - writer->count);
    writer->data[writer->position++] = 0xFF;
    writer->data[writer->position++] = 0xD9;
    jpgBitWriterStore(writer, record);
}

void jpgPutStreamWord(JPGBitWriter *writer, uint32_t value, int count)
{
    flushWholeBytes(writer);
    writer->bits = (writer->bits << count) | value;
    writer->count += count;
    flushWholeBytes(writer);
}

namespace {
// The blocks of one MCU in coding order, with their tables.
struct MCUBlocks {
    static constexpr int kMax = kJpgSlots * 4;
    const int32_t *samples[kMax];
    const JPGQUANTTABLE *quant[kMax];
    int component[kMax];
    int count = 0;

    MCUBlocks(const JPGBLOCKAREA *areas, const JPGCODEC *record)
    {
        for (int c = 0; c < record->nComponents; ++c)
            for (int b = 0; b < areas[c].count; ++b) {
                samples[count] = areas[c].blocks[b];
                quant[count] = record->pQuantTable[record->cQuantSel[c]];
                component[count++] = c;
            }
    }
};

// Codes the MCUs' transformed blocks one MCU after the other; the pending
// bits stay in the writer for the next MCU.
void encodeMCUs(JPGBitWriter *writer, JPGECS *node, const JPGCODEC *record, const MCUBlocks &blocks,
                const JPGCOEFFICIENTS *coefficients, int mcus)
{
    WordWriter w{writer->data + writer->position, writer->bits, writer->count};
    for (int m = 0; m < mcus; ++m)
        for (int i = 0; i < blocks.count; ++i) {
            const int c = blocks.component[i];
            encodeBlock(w, coefficients[m * blocks.count + i], &node->dcPredictor[c],
                        record->pDCTable[record->cDCSel[c]], record->pACTable[record->cACSel[c]]);
        }
    writer->position = static_cast<uint64_t>(w.out - writer->data);
    writer->bits = w.bits;
    writer->count = w.count;
}
} // namespace

/*!
 *  jpgEncodeMCU()
 *    Input:  writer  bit writer over the stream, with room for
 *                    jpgWorstCaseMCUBytes and kJpgPendingBytes
 *            node    holds the MCU's blocks (level-shifted 8-bit samples,
 *                    left as they are) in its block areas and the DC
 *                    predictors
 *            record  tables and sampling of the image; its quantisation
 *                    tables with their reciprocals built
 */
void jpgEncodeMCU(JPGBitWriter *writer, JPGECS *node, const JPGCODEC *record)
{
    // The MCU's blocks are transformed two at a time.
    const MCUBlocks blocks(node->area, record);
    JPGCOEFFICIENTS coefficients[MCUBlocks::kMax];
    for (int i = 0; i < blocks.count; i += 2) {
        const int j = i + 1 < blocks.count ? i + 1 : i;
        jpgFdctQuantizePair(blocks.samples[i], blocks.samples[j], blocks.quant[i], blocks.quant[j], &coefficients[i],
                            &coefficients[j]);
    }
    encodeMCUs(writer, node, record, blocks, coefficients, 1);
}

/*!
 *  jpgEncodeMCUPair()
 *    Input:  writer  as for jpgEncodeMCU, with room for two MCUs
 *            node    the first MCU's blocks and the DC predictors
 *            second  the next MCU's block areas (same counts)
 *    Notes:
 *      (1) The same as jpgEncodeMCU of the two MCUs in turn; each block is
 *          transformed together with its counterpart of the other MCU,
 *          which has the same table.
 */
void jpgEncodeMCUPair(JPGBitWriter *writer, JPGECS *node, const JPGBLOCKAREA *second, const JPGCODEC *record)
{
    const MCUBlocks blocks(node->area, record), next(second, record);
    JPGCOEFFICIENTS coefficients[2 * MCUBlocks::kMax];
    for (int i = 0; i < blocks.count; ++i)
        jpgFdctQuantizePair(blocks.samples[i], next.samples[i], blocks.quant[i], next.quant[i], &coefficients[i],
                            &coefficients[blocks.count + i]);
    encodeMCUs(writer, node, record, blocks, coefficients, 2);
}

uint64_t jpgWorstCaseMCUBytes(const JPGCODEC *record)
{
    uint64_t blocks = 0;
    for (int c = 0; c < record->nComponents; ++c)
        blocks += uint64_t(record->cH[c]) * record->cV[c];
    return blocks * kWorstBlockBytes;
}
