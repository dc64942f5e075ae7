// JPGHuffmanEncoder.cpp - coding of one MCU into a segment node and the
// bit writer behind it.
//
//   jpgBitWriterLoad, jpgBitWriterStore, jpgBitWriterFinish,
//   jpgPutStreamWord, jpgEncodeMCU, jpgWorstCaseMCUBytes
//
// No byte stuffing happens here; the stream writer inserts a zero byte
// after every 0xFF.
#include "JPGCodec.h"

namespace {
// Number of bits of |v| (the size category).
inline int category(int32_t v)
{
    uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

// Bits gathered in a 64-bit word and stored four bytes at a time while
// one MCU is coded; between MCUs the node's writer holds fewer than 8.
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
            out[0] = static_cast<uint8_t>(word >> 24);
            out[1] = static_cast<uint8_t>(word >> 16);
            out[2] = static_cast<uint8_t>(word >> 8);
            out[3] = static_cast<uint8_t>(word);
            out += 4;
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
// coefficients of at most 16 code and 10 value bits each.
constexpr uint64_t kWorstBlockBytes = (16 + 11 + 63 * (16 + 10) + 7) / 8 + 1;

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

void jpgBitWriterLoad(JPGBitWriter *writer, const JPGECS *node)
{
    writer->data = node->data;
    writer->position = node->position;
    writer->count = node->bitOffset;
    writer->bits = writer->count ? node->data[node->position] >> (8 - writer->count) : 0;
}

void jpgBitWriterStore(JPGBitWriter *writer, JPGECS *node)
{
    node->position = static_cast<uint32_t>(writer->position);
    node->bitOffset = writer->count;
    if (writer->count)
        writer->data[writer->position] = static_cast<uint8_t>(writer->bits << (8 - writer->count));
}

void jpgBitWriterFinish(JPGBitWriter *writer, JPGECS *node)
{
    if (writer->count)
        jpgPutStreamWord(writer, (1u << (8 - writer->count)) - 1, 8 - writer->count);
    jpgBitWriterStore(writer, node);
    node->size = node->position;
}

/*!
 *  jpgPutStreamWord()
 *    Input:  value  its low count bits are written, most significant first
 *            count  0..24
 */
void jpgPutStreamWord(JPGBitWriter *writer, uint32_t value, int count)
{
    writer->bits = (writer->bits << count) | value;
    writer->count += count;
    while (writer->count >= 8) {
        writer->count -= 8;
        writer->data[writer->position++] = static_cast<uint8_t>(writer->bits >> writer->count);
    }
}

/*!
 *  jpgEncodeMCU()
 *    Input:  writer  bit writer over the node's buffer, with room for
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
        *w.out++ = static_cast<uint8_t>(w.bits >> w.count);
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
