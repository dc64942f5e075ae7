// JPGHuffmanEncoder.cpp - coding of one MCU into the stream and the bit
// writer behind it.
//
//   jpgBitWriterLoad, jpgBitWriterStore, jpgBitWriterFinish,
//   jpgPutStreamWord, jpgEncodeMCU, jpgWorstCaseMCUBytes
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

// Non-zero when one of the four bytes is 0xFF (a zero byte of ~word).
inline uint32_t holdsFF(uint32_t word) { return (~word - 0x01010101u) & word & 0x80808080u; }

// Bits gathered in a 64-bit word and stored four bytes at a time while
// one MCU is coded (byte by byte only when one of them needs stuffing);
// between MCUs the record's writer holds fewer than 8.
struct WordWriter {
    uint8_t *out;
    uint64_t bits; // pending bits, right-aligned (higher bits are stale)
    int count;     // pending bits, 0..31 between puts

    // value: its low n bits (n <= 27) are written, most significant first.
    inline void put(uint32_t value, int n)
    {
        bits = (bits << n) | value;
        count += n;
        if (count >= 32) {
            count -= 32;
            const auto word = static_cast<uint32_t>(bits >> count);
            if (!holdsFF(word)) {
                const uint32_t bigEndian = __builtin_bswap32(word);
                std::memcpy(out, &bigEndian, 4);
                out += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8)
                    out = putByte(out, static_cast<uint8_t>(word >> shift));
            }
        }
    }
};

// Code of a symbol followed by the size category's value bits, in one
// put: negative values are written as value - 1 in their low bits (the
// ones' complement of |v|).
inline void putCoded(WordWriter &w, const JPGHUFFTABLE *t, int symbol, int32_t v, int size)
{
    const int index = t->index[symbol];
    const uint32_t valueBits = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
    w.put((uint32_t{t->codes[index]} << size) | valueBits, t->sizes[index] + size);
}

inline void putSymbol(WordWriter &w, const JPGHUFFTABLE *t, int symbol)
{
    const int index = t->index[symbol];
    w.put(t->codes[index], t->sizes[index]);
}

// Worst case of one block: DC code and 11 value bits, then 63 AC
// coefficients of at most 16 code and 10 value bits each; every byte
// may be 0xFF and take a stuffed zero.
constexpr uint64_t kWorstBlockBytes = 2 * ((16 + 11 + 63 * (16 + 10) + 7) / 8 + 1);

void encodeBlock(WordWriter &w, const int32_t *q, int32_t *predictor, const JPGHUFFTABLE *dc, const JPGHUFFTABLE *ac)
{
    const int32_t diff = q[0] - *predictor;
    *predictor = q[0];
    putCoded(w, dc, category(diff), diff, category(diff));
    int last = 63;
    while (last > 0 && q[pZz2Org[last]] == 0)
        --last;
    int run = 0;
    for (int k = 1; k <= last; ++k) {
        const int32_t v = q[pZz2Org[k]];
        if (v == 0) {
            if (++run == 16) {
                putSymbol(w, ac, 0xF0);
                run = 0;
            }
            continue;
        }
        const int size = category(v);
        putCoded(w, ac, (run << 4) | size, v, size);
        run = 0;
    }
    if (last < 63)
        putSymbol(w, ac, 0x00);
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
    record->nJFIFSize = static_cast<uint32_t>(writer->position);
    record->nJFIFBitCount = writer->count;
    if (writer->count)
        writer->data[writer->position] = static_cast<uint8_t>(writer->bits << (8 - writer->count));
}

void jpgBitWriterFinish(JPGBitWriter *writer, JPGCODEC *record)
{
    if (writer->count)
        jpgPutStreamWord(writer, (1u << (8 - writer->count)) - 1, 8 - writer->count);
    writer->data[writer->position++] = 0xFF;
    writer->data[writer->position++] = 0xD9;
    jpgBitWriterStore(writer, record);
}

void jpgPutStreamWord(JPGBitWriter *writer, uint32_t value, int count)
{
    writer->bits = (writer->bits << count) | value;
    writer->count += count;
    uint8_t *out = writer->data + writer->position;
    while (writer->count >= 8) {
        writer->count -= 8;
        out = putByte(out, static_cast<uint8_t>(writer->bits >> writer->count));
    }
    writer->position = static_cast<uint64_t>(out - writer->data);
}

/*!
 *  jpgEncodeMCU()
 *    Input:  writer  bit writer over the stream, with room for
 *                    jpgWorstCaseMCUBytes
 *            node    holds the MCU's blocks (level-shifted samples) in its
 *                    block areas and the DC predictors
 *            record  tables and sampling of the image
 */
void jpgEncodeMCU(JPGBitWriter *writer, JPGECS *node, const JPGCODEC *record)
{
    WordWriter w{writer->data + writer->position, writer->bits, writer->count};
    for (int c = 0; c < record->nComponents; ++c) {
        const JPGQUANTTABLE *quant = record->pQuantTable[record->cQuantSel[c]];
        const JPGHUFFTABLE *dc = record->pDCTable[record->cDCSel[c]];
        const JPGHUFFTABLE *ac = record->pACTable[record->cACSel[c]];
        JPGBLOCKAREA &area = node->area[c];
        for (int b = 0; b < area.count; ++b) {
            jpgFdctQuantize(area.blocks[b], quant);
            encodeBlock(w, area.blocks[b], &node->dcPredictor[c], dc, ac);
        }
    }
    // Whole bytes out, fewer than 8 bits left pending as the writer keeps them.
    while (w.count >= 8) {
        w.count -= 8;
        w.out = putByte(w.out, static_cast<uint8_t>(w.bits >> w.count));
    }
    writer->position = static_cast<uint64_t>(w.out - writer->data);
    writer->bits = w.bits & ((uint64_t{1} << w.count) - 1);
    writer->count = w.count;
}

uint64_t jpgWorstCaseMCUBytes(const JPGCODEC *record)
{
    uint64_t blocks = 0;
    for (int c = 0; c < record->nComponents; ++c)
        blocks += uint64_t(record->cH[c]) * record->cV[c];
    return blocks * kWorstBlockBytes;
}
