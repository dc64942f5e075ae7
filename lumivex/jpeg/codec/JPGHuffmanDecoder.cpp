// JPGHuffmanDecoder.cpp - decoding of one MCU: Huffman symbols, DC
// prediction and inverse DCT into the MCU's sample planes.
//
//   jpgDecodeMCUs
//
// Symbols are read most-significant bit first from a 64-bit buffer. It
// is refilled to at least 56 bits by one unaligned load (copied data
// carry zero slack behind them; past it zeros are shifted in), and only
// when it holds fewer bits than the next symbol can take with its value
// bits, so a refill serves several symbols. Data read in place from the
// stream are refilled the same way while eight bytes hold no 0xFF, and
// byte by byte around one. Bounds are checked once per block: every
// symbol takes at least one bit, so a block that reads past the last
// data bit ends beyond it. Where the processor has BMI2 the same code is
// compiled with its shifts, which take a variable count without touching
// the flags: the shift that consumes a symbol is on the path from one
// symbol's look-up to the next.
#include <cstring>

#include "frame/byte_order.h"
#include "JPGCodec.h"
#include "primitives/processor_kernels.h"
#include "JPGHost.h"

// Everything a symbol needs is inlined into each form of the decoder.
#define JPG_INLINE inline __attribute__((always_inline))

namespace {
const char kSource[] = "JPGDecoder";

// A valid DC coefficient never exceeds 11 bits; the predictor is held in
// that range so that damaged data cannot overflow it.
constexpr int32_t kPredictorLimit = 4095;

// Most bits one symbol takes: a 16-bit code and its value bits (11 for
// a DC difference, 10 for an AC coefficient; larger sizes are refused
// before their bits are read). With this many valid bits in the buffer
// a symbol decodes without a refill.
constexpr int kDCSymbolBits = 16 + 11;
constexpr int kACSymbolBits = 16 + 10;

struct BitReader {
    const uint8_t *data;
    uint64_t size; // data bytes
    uint64_t next; // next byte to load
    uint64_t bits; // left-aligned; below count only zeros or bytes from next on
    int count;     // valid bits (0..63)

    BitReader(const uint8_t *d, uint64_t n, uint64_t byte, int bit) : data(d), size(n), next(byte), bits(0), count(0)
    {
        refill();
        consume(bit);
    }
    // At least 56 valid bits afterwards. A load takes the eight bytes at
    // next and keeps the whole bytes that fit; the partial byte it also
    // brings is the same one the next load puts in the same place.
    JPG_INLINE void refill()
    {
        if (next <= size)
            bits |= jpgGetStreamQWord(data + next) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    // Bits used by a symbol: the low six bits of n (a length, or a folded
    // entry whose low bits are its length), as the shift takes them.
    JPG_INLINE void consume(int n)
    {
        bits <<= n & 63;
        count -= n & 63;
    }
    // The same for n a length below 64 or a coefficient's folded entry
    // (its low byte the length): the count taken from the low byte apart
    // lets the shift take n as it is, one step less from one symbol's
    // look-up to the next.
    JPG_INLINE void consumeInBlock(int32_t n)
    {
        bits <<= n & 63;
        count -= n & 0xFF;
    }
    uint64_t position() const { return next * 8 - count; }
};

// The same over the stream's stuffed bytes: a zero after 0xFF is dropped,
// every other byte is data, as the copy keeps them. The state lives in
// the node between MCUs. Past the data no bytes come in; count goes
// below zero as symbols read the zeros shifted in.
struct StuffedBitReader {
    const uint8_t *data;
    uint64_t stuffedSize;
    uint64_t size; // data bytes once unstuffed
    uint64_t next;
    uint64_t bits;
    int count;
    uint64_t taken; // data bits brought into bits

    explicit StuffedBitReader(const JPGECS *node)
        : data(node->data), stuffedSize(node->stuffedSize), size(node->size), next(node->cursor.next),
          bits(node->cursor.bits), count(node->cursor.count), taken(node->cursor.taken)
    {}
    void save(JPGECS *node) const
    {
        node->cursor.next = static_cast<uint32_t>(next);
        node->cursor.count = count;
        node->cursor.bits = bits;
        node->cursor.taken = taken;
    }
    // The whole bytes of an eight-byte load that fit go in, as in
    // BitReader; its partial last byte is one the next refill puts in
    // the same place (it is no 0xFF, and no stuffed zero follows a byte
    // that is not 0xFF).
    JPG_INLINE void refill()
    {
        if (next + 8 <= stuffedSize) {
            const uint64_t word = jpgGetStreamQWord(data + next);
            const uint64_t inverse = ~word; // a 0xFF byte becomes a zero byte
            if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
                bits |= word >> count;
                const int whole = (63 - count) >> 3;
                next += whole;
                taken += 8 * whole;
                count += 8 * whole;
                return;
            }
        }
        while (count <= 56 && next < stuffedSize) {
            const uint8_t byte = data[next++];
            if (byte == 0xFF && next < stuffedSize && data[next] == 0x00)
                ++next;
            bits |= uint64_t{byte} << (56 - count);
            count += 8;
            taken += 8;
        }
    }
    // Bits used by a symbol: the low six bits of n (a length, or a folded
    // entry whose low bits are its length), as the shift takes them.
    JPG_INLINE void consume(int n)
    {
        bits <<= n & 63;
        count -= n & 63;
    }
    // The same for n a length below 64 or a coefficient's folded entry
    // (its low byte the length): the count taken from the low byte apart
    // lets the shift take n as it is, one step less from one symbol's
    // look-up to the next.
    JPG_INLINE void consumeInBlock(int32_t n)
    {
        bits <<= n & 63;
        count -= n & 0xFF;
    }
    uint64_t position() const { return taken - count; }
};

// Decodes one symbol from the window; returns its code length (0 when no
// code matches) and the symbol.
JPG_INLINE int decodeSymbol(const JPGHUFFTABLE *t, uint64_t window, int *symbol)
{
    const int fast = t->fast[window >> (64 - kJpgFastBits)];
    if (fast) {
        *symbol = fast & 0xFF;
        return fast >> 8;
    }
    for (int length = kJpgFastBits + 1; length <= 16; ++length) {
        const auto code = static_cast<int32_t>(window >> (64 - length));
        if (code <= t->maxCode[length]) {
            *symbol = t->values[t->valueOffset[length] + code];
            return length;
        }
    }
    return 0;
}

// Value of s (1..11) extra bits that follow a code of the given length:
// values below 2^(s-1) are negative (v + 1 - 2^s). Without a branch, as
// the sign of a coefficient cannot be predicted.
JPG_INLINE int32_t extend(uint64_t window, int length, int s)
{
    const auto v = static_cast<int32_t>((window << length) >> (64 - s));
    const int32_t negative = (v - (1 << (s - 1))) >> 31; // -1 or 0
    return v + (negative & (1 - (1 << s)));
}

int damaged(const char *where)
{
    jpgHostLog(kJpgLogError, "[%s:%d] %s Error!!Damaged Jpeg data. MSGOut: %d\n", kSource, __LINE__, where,
               jpgcode::kMsgDamagedData);
    return jpgcode::kMsgDamagedData;
}

// Huffman decoding of one block into coefficients (natural order). A
// block needs symbols up to its end-of-block (or position 63); a code
// not in the table, a size beyond the baseline limits, a run past
// position 63, or symbols reaching past the last data bit are damaged
// data.
template <class Reader>
JPG_INLINE int decodeBlock(Reader &reader, const JPGHUFFTABLE *dc, const JPGHUFFTABLE *ac, int32_t *predictor,
                           int16_t *coefficients, bool *hasAC)
{
    bool written = false;
    if (reader.count < kDCSymbolBits)
        reader.refill();
    int s;
    int length = decodeSymbol(dc, reader.bits, &s);
    if (length == 0 || s > 11)
        return damaged("jpgDecodingDCFirst");
    if (s) {
        int32_t p = *predictor + extend(reader.bits, length, s);
        *predictor = p > kPredictorLimit ? kPredictorLimit : p < -kPredictorLimit ? -kPredictorLimit : p;
    }
    coefficients[0] = static_cast<int16_t>(*predictor);
    reader.consume(length + s);
    for (int k = 1; k < 64;) {
        if (reader.count < kACSymbolBits)
            reader.refill();
        const int32_t folded = ac->folded[reader.bits >> (64 - kJpgFastBits)];
        // A coefficient's entry holds its non-zero value in the upper half:
        // the common case is told apart by one test.
        if (folded & ~0xFFFF) {
            k += static_cast<uint8_t>(folded >> 8);
            if (k > 63)
                return damaged("jpgDecodingHuff");
            coefficients[pZz2Org[k]] = static_cast<int16_t>(folded >> 16);
            written = true;
            reader.consumeInBlock(folded);
            ++k;
            continue;
        }
        if (folded) { // end of block
            reader.consume(folded);
            break;
        }
        int rs;
        length = decodeSymbol(ac, reader.bits, &rs);
        if (length == 0)
            return damaged("jpgDecodingHuff");
        const int r = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (r != 15) {
                reader.consume(length);
                break; // end of block
            }
            reader.consumeInBlock(length);
            k += 16;
            continue;
        }
        if (size > 10)
            return damaged("jpgDecodingHuff");
        k += r;
        if (k > 63)
            return damaged("jpgDecodingHuff");
        coefficients[pZz2Org[k]] = static_cast<int16_t>(extend(reader.bits, length, size));
        written = true;
        reader.consumeInBlock(length + size);
        ++k;
    }
    if (reader.position() > reader.size * 8)
        return damaged("jpgDecodingHuff");
    *hasAC = written;
    return jpgcode::kMsgSuccess;
}

// What the blocks of each component are decoded with, looked up once
// for a run of MCUs.
struct ComponentTables {
    const JPGHUFFTABLE *dc;
    const JPGHUFFTABLE *ac;
    const int32_t *multipliers;
    int blocks;
    int across; // blocks across the MCU (1 or 2)
};

// One MCU through either reader.
template <class Reader>
JPG_INLINE int decodeMCU(Reader &reader, JPGECS *node, const ComponentTables *tables, int components,
                         JPGMCUPLANES *planes, int mcuColumn, int16_t *coefficients)
{
    const int64_t stride = planes->stride;
    for (int c = 0; c < components; ++c) {
        const ComponentTables &t = tables[c];
        for (int b = 0; b < t.blocks; ++b) {
            bool hasAC = false;
            const int result = decodeBlock(reader, t.dc, t.ac, &node->dcPredictor[c], coefficients, &hasAC);
            if (result < 1)
                return result;
            const int column = t.across == 2 ? b % 2 : 0;
            const int row = t.across == 2 ? b / 2 : b;
            uint8_t *out = planes->samples[c] + row * 8 * stride + (mcuColumn * t.across + column) * 8;
            if (hasAC) {
                jpgIdctBlock(coefficients, t.multipliers, out, static_cast<int>(stride));
                std::memset(coefficients, 0, 64 * sizeof(int16_t));
            } else {
                jpgIdctFlatBlock(coefficients[0], t.multipliers[0], out, static_cast<int>(stride));
            }
        }
    }
    return jpgcode::kMsgSuccess;
}

// A run of MCUs through one reader, which stays in registers from one
// MCU to the next; the node's cursor is written once, after the last.
template <class Reader>
JPG_INLINE int decodeMCUs(Reader &reader, JPGECS *node, const JPGCODEC *record, JPGMCUPLANES *planes,
                          const JPGMCURUN &run, int *decoded)
{
    ComponentTables tables[kJpgSlots];
    const int components = record->nComponents;
    for (int c = 0; c < components; ++c)
        tables[c] = {record->pDCTable[record->cDCSel[c]], record->pACTable[record->cACSel[c]],
                     record->pQuantTable[record->cQuantSel[c]]->multipliers, record->cH[c] * record->cV[c], record->cH[c]};
    // All zero between blocks: a block that wrote AC coefficients clears
    // them after its transform; a flat block needs only its DC.
    alignas(16) int16_t coefficients[64] = {};
    int result = jpgcode::kMsgSuccess;
    int done = 0;
    while (done < run.count) {
        result = decodeMCU(reader, node, tables, components, planes, run.column + done, coefficients);
        if (result < 1)
            break;
        ++done;
        if (run.stopAtEnd && reader.position() >> 3 >= node->size)
            break;
    }
    node->mcuCount += done;
    *decoded = done;
    const uint64_t bit = reader.position();
    const uint64_t end = bit >> 3;
    node->position = static_cast<uint32_t>(end < node->size ? end : node->size);
    node->bitOffset = end < node->size ? static_cast<int32_t>(bit & 7) : 0;
    return result;
}

// The node's MCUs through the reader of its kind, each reader a local of
// the form that uses it so that its state stays in registers.
JPG_INLINE int decodeNodeMCUs(JPGECS *node, const JPGCODEC *record, JPGMCUPLANES *planes, const JPGMCURUN &run,
                              int *decoded)
{
    if (node->inPlace) {
        StuffedBitReader reader(node);
        const int result = decodeMCUs(reader, node, record, planes, run, decoded);
        reader.save(node);
        return result;
    }
    BitReader reader(node->data, node->size, node->position, node->bitOffset);
    return decodeMCUs(reader, node, record, planes, run, decoded);
}

LV_BMI2 int decodeNodeMCUsBmi2(JPGECS *node, const JPGCODEC *record, JPGMCUPLANES *planes, const JPGMCURUN &run,
                               int *decoded)
{
    return decodeNodeMCUs(node, record, planes, run, decoded);
}

int decodeNodeMCUsPortable(JPGECS *node, const JPGCODEC *record, JPGMCUPLANES *planes, const JPGMCURUN &run,
                           int *decoded)
{
    return decodeNodeMCUs(node, record, planes, run, decoded);
}

} // namespace

/*!
 *  jpgDecodeMCUs()
 *    Input:  node     segment holding the run's first MCU at its bit cursor
 *            record   parsed stream with built tables
 *            run      first MCU column, most MCUs, and whether the run
 *                     ends where the node's data end
 *    Output: planes   the samples of every component's blocks
 *            decoded  MCUs decoded whole
 *    Return: 1, or -301 when the data are damaged or used up
 *    Notes:
 *      (1) The cursor, the MCU count and the DC predictors of the node
 *          advance; the result is that of decoding the MCUs one by one.
 *      (2) On failure the cursor stays where decoding stopped.
 */
int jpgDecodeMCUs(JPGECS *node, const JPGCODEC *record, JPGMCUPLANES *planes, const JPGMCURUN &run, int *decoded)
{
    *decoded = 0;
    if (run.count < 1)
        return jpgcode::kMsgSuccess;
    return lvprim::runsKernels(lvprim::InstructionSet::Bmi2)
               ? decodeNodeMCUsBmi2(node, record, planes, run, decoded)
               : decodeNodeMCUsPortable(node, record, planes, run, decoded);
}

/*!
 *  jpgMCUPlanesBytes(), jpgSetUpMCUPlanes()
 *    Notes:
 *      (1) Every component's plane has the width of the row of MCUs
 *          (8 times the blocks across a row for the widest component) and
 *          the MCU height, so each block lands at its place in the row.
 */
uint64_t jpgMCUPlanesBytes(const JPGCODEC *record)
{
    if (record->nComponents < 1 || record->nComponents > kJpgSlots || record->nMCUWidth < 8 || record->nWidth < 1)
        return 0;
    const uint64_t mcus = (uint64_t(record->nWidth) + record->nMCUWidth - 1) / record->nMCUWidth;
    const uint64_t stride = mcus * record->nMCUWidth;
    return stride * (uint64_t(record->nComponents) * record->nMCUHeight + 3);
}

void jpgSetUpMCUPlanes(JPGMCUPLANES *planes, const JPGCODEC *record, uint8_t *buffer)
{
    const uint64_t mcus = (uint64_t(record->nWidth) + record->nMCUWidth - 1) / record->nMCUWidth;
    planes->stride = static_cast<int64_t>(mcus * record->nMCUWidth);
    for (int c = 0; c < kJpgSlots; ++c)
        planes->samples[c] = c < record->nComponents ? buffer + c * planes->stride * record->nMCUHeight : nullptr;
    planes->scratch = buffer + record->nComponents * planes->stride * record->nMCUHeight;
}
