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
inline int category(int32_t v) {
  uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
  return a ? 32 - __builtin_clz(a) : 0;
}

inline void putSymbol(JPGBitWriter* w, const JPGHUFFTABLE* t, int symbol) {
  const int index = t->index[symbol];
  jpgPutStreamWord(w, t->codes[index], t->sizes[index]);
}

// Size category and value bits of a coefficient; negative values are
// written as value - 1 in their low bits (the ones' complement of |v|).
inline void putValue(JPGBitWriter* w, int32_t v, int size) {
  if (size) jpgPutStreamWord(w, static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1), size);
}

// Worst case of one block: DC code and 11 value bits, then 63 AC
// coefficients of at most 16 code and 10 value bits each.
constexpr uint64_t kWorstBlockBytes = (16 + 11 + 63 * (16 + 10) + 7) / 8 + 1;

void encodeBlock(JPGBitWriter* w, const int32_t* q, int32_t* predictor, const JPGHUFFTABLE* dc,
                 const JPGHUFFTABLE* ac) {
  const int32_t diff = q[0] - *predictor;
  *predictor = q[0];
  int size = category(diff);
  putSymbol(w, dc, size);
  putValue(w, diff, size);
  int last = 63;
  while (last > 0 && q[pZz2Org[last]] == 0) --last;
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
    size = category(v);
    putSymbol(w, ac, (run << 4) | size);
    putValue(w, v, size);
    run = 0;
  }
  if (last < 63) putSymbol(w, ac, 0x00);
}
}  // namespace

void jpgBitWriterLoad(JPGBitWriter* writer, const JPGECS* node) {
  writer->data = node->data;
  writer->position = node->position;
  writer->count = node->bitOffset;
  writer->bits = writer->count ? node->data[node->position] >> (8 - writer->count) : 0;
}

void jpgBitWriterStore(JPGBitWriter* writer, JPGECS* node) {
  node->position = static_cast<uint32_t>(writer->position);
  node->bitOffset = writer->count;
  if (writer->count)
    writer->data[writer->position] = static_cast<uint8_t>(writer->bits << (8 - writer->count));
}

void jpgBitWriterFinish(JPGBitWriter* writer, JPGECS* node) {
  if (writer->count) jpgPutStreamWord(writer, (1u << (8 - writer->count)) - 1, 8 - writer->count);
  jpgBitWriterStore(writer, node);
  node->size = node->position;
}

/*!
 *  jpgPutStreamWord()
 *    Input:  value  its low count bits are written, most significant first
 *            count  0..24
 */
void jpgPutStreamWord(JPGBitWriter* writer, uint32_t value, int count) {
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
void jpgEncodeMCU(JPGBitWriter* writer, JPGECS* node, const JPGCODEC* record) {
  for (int c = 0; c < record->nComponents; ++c) {
    const JPGQUANTTABLE* quant = record->pQuantTable[record->cQuantSel[c]];
    const JPGHUFFTABLE* dc = record->pDCTable[record->cDCSel[c]];
    const JPGHUFFTABLE* ac = record->pACTable[record->cACSel[c]];
    JPGBLOCKAREA& area = node->area[c];
    for (int b = 0; b < area.count; ++b) {
      jpgFdctQuantize(area.blocks[b], quant);
      encodeBlock(writer, area.blocks[b], &node->dcPredictor[c], dc, ac);
    }
  }
}

uint64_t jpgWorstCaseMCUBytes(const JPGCODEC* record) {
  uint64_t blocks = 0;
  for (int c = 0; c < record->nComponents; ++c) blocks += uint64_t(record->cH[c]) * record->cV[c];
  return blocks * kWorstBlockBytes;
}
