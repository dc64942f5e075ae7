// JPGHuffmanDecoderTest.cpp - the MCU decoder against a plain bit-by-bit
// transcription of the baseline decoding rule, over random Huffman tables
// and random symbol streams: whole ones, cut ones and damaged ones, from
// an unstuffed copy and in place from stuffed bytes held in a buffer of
// exactly their size, in both forms of the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "JPGCodec.h"
#include "primitives/processor_kernels.h"

namespace {

// ---- Random tables ----

// A code: the symbols of each length 1..16 in code order, as a DHT
// segment gives them.
struct Code {
    uint8_t bits[16] = {};
    std::vector<uint8_t> values;
};

// Lengths by splitting random leaves of a binary tree (a complete code),
// sometimes one leaf then left out (an incomplete code); the first
// candidates get the codes, shortest first.
Code randomCode(std::mt19937 &rng, const std::vector<uint8_t> &candidates, int most)
{
    const int n = 1 + static_cast<int>(rng() % std::min<size_t>(most, candidates.size()));
    std::vector<int> leaves = {0};
    while (static_cast<int>(leaves.size()) < n) {
        const size_t pick = rng() % leaves.size();
        if (leaves[pick] == 16)
            continue;
        const int deeper = leaves[pick] + 1;
        leaves[pick] = deeper;
        leaves.push_back(deeper);
    }
    if (leaves.size() == 1)
        leaves[0] = 1 + static_cast<int>(rng() % 16);
    if (rng() % 2 && leaves.size() > 1)
        leaves.erase(leaves.begin() + static_cast<long>(rng() % leaves.size()));
    std::sort(leaves.begin(), leaves.end());
    Code code;
    for (size_t j = 0; j < leaves.size(); ++j) {
        ++code.bits[leaves[j] - 1];
        code.values.push_back(candidates[j]);
    }
    return code;
}

JPGHUFFTABLE builtTable(const Code &code)
{
    JPGHUFFTABLE t{};
    std::memcpy(t.bits, code.bits, sizeof(t.bits));
    t.count = static_cast<int32_t>(code.values.size());
    std::memcpy(t.values, code.values.data(), code.values.size());
    EXPECT_EQ(jpgBuildHuffTb(&t), 1);
    return t;
}

// DC sizes 0..11, now and then one above (a damaged table entry).
std::vector<uint8_t> dcCandidates(std::mt19937 &rng, bool oversized)
{
    std::vector<uint8_t> c;
    for (int s = 0; s <= (oversized ? 15 : 11); ++s)
        c.push_back(static_cast<uint8_t>(s));
    std::shuffle(c.begin(), c.end(), rng);
    return c;
}

// AC run/size pairs with sizes 1..10, end-of-block first (so always
// among them), then the run of 16 zeros; sizes above 10 now and then.
std::vector<uint8_t> acCandidates(std::mt19937 &rng, bool oversized)
{
    std::vector<uint8_t> c;
    for (int r = 0; r < 16; ++r)
        for (int s = 1; s <= (oversized ? 15 : 10); ++s)
            if (r < 3 || rng() % 4 == 0)
                c.push_back(static_cast<uint8_t>(r << 4 | s));
    std::shuffle(c.begin(), c.end(), rng);
    c.insert(c.begin(), {0x00, 0xF0});
    return c;
}

// ---- Streams ----

struct BitSink {
    std::vector<uint8_t> bytes;
    int used = 0; // bits in the last byte
    void put(uint32_t value, int n)
    {
        for (int b = n - 1; b >= 0; --b) {
            if (used == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> b) & 1) << (7 - used));
            used = (used + 1) % 8;
        }
    }
};

// Canonical code of each symbol index: consecutive within a length, the
// first of a length the last of the previous plus one, shifted.
struct Canonical {
    std::vector<uint32_t> codes;
    std::vector<int> lengths;
    explicit Canonical(const Code &c)
    {
        uint32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int k = 0; k < c.bits[length - 1]; ++k) {
                codes.push_back(code++);
                lengths.push_back(length);
            }
            code <<= 1;
        }
    }
};

// The layout under test: components with their sampling and table slots.
struct Layout {
    int components;
    int h[3], v[3];
};

// Blocks of random symbols: each block a DC size with its bits, then AC
// symbols (runs kept inside the block, a run of 16 zeros only where it
// fits) up to end-of-block or position 63. The coefficients each block
// decodes to are kept in zig-zag order. With oversized, the tables'
// sizes above the baseline limits are written too (damaged data).
std::vector<uint8_t> randomBlocks(std::mt19937 &rng, const Layout &layout, const Code *dc, const Code *ac, int mcus,
                                  std::vector<std::array<int32_t, 64>> *expected, bool oversized = false)
{
    BitSink sink;
    const Canonical dcCodes[2] = {Canonical(dc[0]), Canonical(dc[1])};
    const Canonical acCodes[2] = {Canonical(ac[0]), Canonical(ac[1])};
    int32_t predictor[3] = {};
    std::vector<size_t> usable; // the AC symbols that fit at the position
    usable.reserve(256);
    for (int m = 0; m < mcus; ++m)
        for (int c = 0; c < layout.components; ++c)
            for (int b = 0; b < layout.h[c] * layout.v[c]; ++b) {
                const int slot = c ? 1 : 0;
                std::array<int32_t, 64> zz{};
                const auto value = [&](int size) {
                    const uint32_t bits = size ? static_cast<uint32_t>(rng() & ((1u << size) - 1)) : 0;
                    return std::pair{bits, size == 0                   ? 0
                                           : bits < (1u << (size - 1)) ? int32_t(bits) + 1 - (1 << size)
                                                                       : int32_t(bits)};
                };
                size_t j = rng() % dc[slot].values.size();
                int size = dc[slot].values[j];
                if (size > 11 && !oversized)
                    size = 0,
                    j = std::find(dc[slot].values.begin(), dc[slot].values.end(), 0) - dc[slot].values.begin();
                if (j == dc[slot].values.size())
                    return {}; // no usable DC symbol
                sink.put(dcCodes[slot].codes[j], dcCodes[slot].lengths[j]);
                const auto [dcBits, diff] = value(size);
                sink.put(dcBits, size);
                predictor[c] = std::clamp(predictor[c] + diff, -4095, 4095);
                zz[0] = predictor[c];
                for (int k = 1; k < 64;) {
                    usable.clear();
                    for (size_t i = 0; i < ac[slot].values.size(); ++i) {
                        const int rs = ac[slot].values[i], r = rs >> 4, s = rs & 15;
                        if ((s == 0 && (r == 0 || k + 16 <= 63)) || (s >= 1 && (s <= 10 || oversized) && k + r <= 63))
                            usable.push_back(i);
                    }
                    if (usable.empty())
                        return {};
                    const size_t i = usable[rng() % usable.size()];
                    const int rs = ac[slot].values[i], r = rs >> 4, s = rs & 15;
                    sink.put(acCodes[slot].codes[i], acCodes[slot].lengths[i]);
                    if (s == 0 && r == 0)
                        break;
                    if (s == 0) {
                        k += 16;
                        continue;
                    }
                    const auto [bits, coefficient] = value(s);
                    sink.put(bits, s);
                    zz[k + r] = coefficient;
                    k += r + 1;
                }
                expected->push_back(zz);
            }
    // The last byte padded with 1-bits, as an encoder does.
    if (sink.used)
        sink.put(0xFF, 8 - sink.used);
    return sink.bytes;
}

// A zero after 0xFF is dropped; every other byte is data.
std::vector<uint8_t> unstuffed(const std::vector<uint8_t> &stuffed)
{
    std::vector<uint8_t> data;
    for (size_t i = 0; i < stuffed.size(); ++i) {
        data.push_back(stuffed[i]);
        if (stuffed[i] == 0xFF && i + 1 < stuffed.size() && stuffed[i + 1] == 0x00)
            ++i;
    }
    return data;
}

std::vector<uint8_t> stuffed(const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> out;
    for (uint8_t byte : data) {
        out.push_back(byte);
        if (byte == 0xFF)
            out.push_back(0x00);
    }
    return out;
}

// ---- The transcription ----

// Reads the data one bit at a time, zeros past the end, and matches a
// code by its length and canonical value; the state advances symbol by
// symbol as the decoder's does, and stays before a symbol that fails.
struct Transcription {
    std::vector<uint8_t> data; // unstuffed
    const JPGCODEC &record;
    const Code *dc;
    const Code *ac;
    uint64_t position = 0; // bits
    int32_t predictor[kJpgSlots] = {};
    int16_t coefficients[64] = {};
    std::vector<std::array<int32_t, 64>> blocks; // decoded, zig-zag order

    Transcription(std::vector<uint8_t> unstuffedData, const JPGCODEC &r, const Code *dcCodes, const Code *acCodes)
        : data(std::move(unstuffedData)), record(r), dc(dcCodes), ac(acCodes)
    {}

    int bit(uint64_t at) const { return at / 8 < data.size() ? (data[at / 8] >> (7 - at % 8)) & 1 : 0; }
    uint32_t bitsAt(uint64_t at, int n) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | static_cast<uint32_t>(bit(at + static_cast<uint64_t>(i)));
        return v;
    }
    // Length of the code at position and its symbol; 0 when none matches.
    int code(const Code &c, int *symbol) const
    {
        uint32_t value = 0, first = 0;
        size_t index = 0;
        for (int length = 1; length <= 16; ++length) {
            value = value << 1 | static_cast<uint32_t>(bit(position + static_cast<uint64_t>(length) - 1));
            const int n = c.bits[length - 1];
            if (value >= first && value - first < static_cast<uint32_t>(n)) {
                *symbol = c.values[index + (value - first)];
                return length;
            }
            index += static_cast<size_t>(n);
            first = (first + static_cast<uint32_t>(n)) << 1;
        }
        return 0;
    }
    static int32_t extend(uint32_t v, int size)
    {
        return v < (1u << (size - 1)) ? int32_t(v) + 1 - (1 << size) : int32_t(v);
    }
    int block(int c, bool *hasAC)
    {
        const int slot = c ? 1 : 0;
        std::array<int32_t, 64> zz{};
        int symbol = 0;
        int length = code(dc[slot], &symbol);
        if (length == 0 || symbol > 11)
            return jpgcode::kMsgDamagedData;
        if (symbol) {
            const int32_t p = predictor[c] + extend(bitsAt(position + length, symbol), symbol);
            predictor[c] = std::clamp(p, -4095, 4095);
        }
        coefficients[0] = static_cast<int16_t>(predictor[c]);
        zz[0] = predictor[c];
        position += static_cast<uint64_t>(length + symbol);
        bool written = false;
        for (int k = 1; k < 64;) {
            length = code(ac[slot], &symbol);
            if (length == 0)
                return jpgcode::kMsgDamagedData;
            const int r = symbol >> 4, size = symbol & 15;
            if (size == 0) {
                position += static_cast<uint64_t>(length);
                if (r != 15)
                    break;
                k += 16;
                continue;
            }
            if (size > 10 || k + r > 63)
                return jpgcode::kMsgDamagedData;
            k += r;
            const int32_t v = extend(bitsAt(position + length, size), size);
            coefficients[pZz2Org[k]] = static_cast<int16_t>(v);
            zz[k] = v;
            written = true;
            position += static_cast<uint64_t>(length + size);
            ++k;
        }
        if (position > data.size() * 8)
            return jpgcode::kMsgDamagedData;
        *hasAC = written;
        blocks.push_back(zz);
        return jpgcode::kMsgSuccess;
    }
    // One MCU into the planes, block by block as the decoder places them.
    int mcu(JPGMCUPLANES *planes, int column)
    {
        for (int c = 0; c < record.nComponents; ++c) {
            const int32_t *multipliers = record.pQuantTable[record.cQuantSel[c]]->multipliers;
            for (int b = 0; b < record.cH[c] * record.cV[c]; ++b) {
                bool hasAC = false;
                const int result = block(c, &hasAC);
                if (result != jpgcode::kMsgSuccess)
                    return result;
                const int x = record.cH[c] == 2 ? b % 2 : 0, y = record.cH[c] == 2 ? b / 2 : b;
                uint8_t *out = planes->samples[c] + y * 8 * planes->stride + (column * record.cH[c] + x) * 8;
                if (hasAC) {
                    jpgIdctBlock(coefficients, multipliers, out, static_cast<int>(planes->stride));
                    std::memset(coefficients, 0, sizeof(coefficients));
                } else {
                    jpgIdctFlatBlock(coefficients[0], multipliers[0], out, static_cast<int>(planes->stride));
                }
            }
        }
        return jpgcode::kMsgSuccess;
    }
};

// ---- The comparison ----

struct RandomCodec {
    Layout layout;
    Code dc[2], ac[2];
    JPGHUFFTABLE dcTable[2], acTable[2];
    JPGQUANTTABLE quant[2];
    JPGCODEC record{};
    int columns = 4;

    RandomCodec(std::mt19937 &rng, const Layout &l, bool oversized) : layout(l)
    {
        for (int s = 0; s < 2; ++s) {
            dc[s] = randomCode(rng, dcCandidates(rng, oversized), 12);
            ac[s] = randomCode(rng, acCandidates(rng, oversized), 1 + static_cast<int>(rng() % 160));
            dcTable[s] = builtTable(dc[s]);
            acTable[s] = builtTable(ac[s]);
        }
        EXPECT_EQ(jpgInitBaselineDCTQuantTb(&quant[0], &quant[1], 40 + static_cast<int>(rng() % 55)), 1);
        for (JPGQUANTTABLE &q : quant)
            EXPECT_EQ(jpgBuildQuantTb(JpgQuantUse::Decoding, &q), 1);
        record.nComponents = l.components;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < l.components; ++c) {
            record.cH[c] = static_cast<int8_t>(l.h[c]);
            record.cV[c] = static_cast<int8_t>(l.v[c]);
            hMax = std::max(hMax, l.h[c]);
            vMax = std::max(vMax, l.v[c]);
            const int slot = c ? 1 : 0;
            record.cDCSel[c] = record.cACSel[c] = record.cQuantSel[c] = static_cast<uint8_t>(slot);
        }
        for (int s = 0; s < 2; ++s) {
            record.pDCTable[s] = &dcTable[s];
            record.pACTable[s] = &acTable[s];
            record.pQuantTable[s] = &quant[s];
        }
        record.nMCUWidth = 8 * hMax;
        record.nMCUHeight = 8 * vMax;
        record.nWidth = columns * record.nMCUWidth;
    }
};

struct Planes {
    std::vector<uint8_t> buffer;
    JPGMCUPLANES planes{};
    explicit Planes(const JPGCODEC &record) : buffer(jpgMCUPlanesBytes(&record), 0x5A)
    {
        jpgSetUpMCUPlanes(&planes, &record, buffer.data());
    }
};

// Decodes mcus MCUs of the stuffed bytes with the decoder (from an
// unstuffed copy, or in place) and with the transcription, MCU by MCU up
// to the first failure; every result, cursor, predictor and sample must
// agree. Returns the MCUs both decoded.
int compare(const RandomCodec &setup, const std::vector<uint8_t> &stuffedBytes, bool inPlace, int mcus,
            Transcription *reference)
{
    const std::vector<uint8_t> data = unstuffed(stuffedBytes);
    JPGECS node{};
    std::vector<uint8_t> copy;
    std::unique_ptr<uint8_t[]> exact; // no byte past the data: a read beyond them is caught
    if (inPlace) {
        exact.reset(new uint8_t[std::max<size_t>(stuffedBytes.size(), 1)]);
        std::copy(stuffedBytes.begin(), stuffedBytes.end(), exact.get());
        node.data = exact.get();
        node.inPlace = true;
        node.stuffedSize = static_cast<uint32_t>(stuffedBytes.size());
    } else {
        copy = data;
        copy.resize(data.size() + kJpgEcsSlack, 0);
        node.data = copy.data();
    }
    node.size = static_cast<uint32_t>(data.size());
    Planes decoded(setup.record), expected(setup.record);
    for (int m = 0; m < mcus; ++m) {
        const int column = m % setup.columns;
        int one = 0;
        const int result = jpgDecodeMCUs(&node, &setup.record, &decoded.planes, {column, 1, false}, &one);
        EXPECT_EQ(one, result == jpgcode::kMsgSuccess ? 1 : 0) << "MCU " << m;
        const int want = reference->mcu(&expected.planes, column);
        EXPECT_EQ(result, want) << "MCU " << m;
        const uint64_t end = reference->position / 8;
        EXPECT_EQ(node.position, std::min<uint64_t>(end, data.size())) << "MCU " << m;
        EXPECT_EQ(node.bitOffset, end < data.size() ? int(reference->position % 8) : 0) << "MCU " << m;
        for (int c = 0; c < setup.layout.components; ++c)
            EXPECT_EQ(node.dcPredictor[c], reference->predictor[c]) << "MCU " << m << " component " << c;
        EXPECT_EQ(decoded.buffer, expected.buffer) << "MCU " << m;
        if (result != want || result != jpgcode::kMsgSuccess || ::testing::Test::HasFailure())
            return m;
    }
    return mcus;
}

const Layout kLayouts[] = {
    {1, {1}, {1}},
    {3, {2, 1, 1}, {1, 1, 1}},
    {3, {2, 1, 1}, {2, 1, 1}},
    {3, {1, 1, 1}, {2, 1, 1}},
};

class HuffmanDecoder : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

// Whole streams decode every MCU, to the coefficients they were written
// with, from a copy and in place.
TEST_P(HuffmanDecoder, WholeStreamsAgreeWithTheTranscription)
{
    std::mt19937 rng(20261214);
    int streams = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const RandomCodec setup(rng, kLayouts[trial % 4], false);
        const int mcus = 3 + static_cast<int>(rng() % 9);
        std::vector<std::array<int32_t, 64>> written;
        const std::vector<uint8_t> data = randomBlocks(rng, setup.layout, setup.dc, setup.ac, mcus, &written);
        if (data.empty())
            continue;
        ++streams;
        for (bool inPlace : {false, true}) {
            const std::vector<uint8_t> bytes = stuffed(data);
            Transcription reference{unstuffed(bytes), setup.record, setup.dc, setup.ac};
            ASSERT_EQ(compare(setup, bytes, inPlace, mcus, &reference), mcus)
                << "trial " << trial << (inPlace ? " in place" : " copy");
            EXPECT_EQ(reference.blocks, written) << "trial " << trial;
        }
    }
    EXPECT_GT(streams, 100) << "most random tables give a stream";
}

// Cut streams, flipped bits, 0xFF bytes and markers written into the
// data, and tables with oversized entries: the decoder fails where the
// transcription fails, with the same cursor, and agrees up to there.
TEST_P(HuffmanDecoder, DamagedStreamsAgreeWithTheTranscription)
{
    std::mt19937 rng(7);
    int failures = 0, successes = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const bool oversized = trial % 3 == 0;
        const RandomCodec setup(rng, kLayouts[trial % 4], oversized);
        const int mcus = 4 + static_cast<int>(rng() % 8);
        std::vector<std::array<int32_t, 64>> written;
        std::vector<uint8_t> data = randomBlocks(rng, setup.layout, setup.dc, setup.ac, mcus, &written, oversized);
        if (data.empty())
            continue;
        std::vector<uint8_t> bytes = stuffed(data);
        switch (trial % 4) {
        case 0: // cut anywhere, down to nothing
            bytes.resize(rng() % bytes.size());
            break;
        case 1: // bits flipped
            for (int f = 1 + static_cast<int>(rng() % 4); f > 0; --f)
                bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 2: { // 0xFF bytes without a stuffed zero, markers, fill runs
            const std::vector<std::vector<uint8_t>> patches = {
                {0xFF}, {0xFF, 0xD0}, {0xFF, 0xD9}, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0x01}};
            const auto &patch = patches[rng() % patches.size()];
            const size_t at = rng() % bytes.size();
            for (size_t k = 0; k < patch.size() && at + k < bytes.size(); ++k)
                bytes[at + k] = patch[k];
            break;
        }
        default: // random bytes behind a good start
            for (size_t k = rng() % bytes.size(); k < bytes.size(); ++k)
                bytes[k] = static_cast<uint8_t>(rng());
            break;
        }
        for (bool inPlace : {false, true}) {
            Transcription reference{unstuffed(bytes), setup.record, setup.dc, setup.ac};
            const int decoded = compare(setup, bytes, inPlace, mcus, &reference);
            ASSERT_FALSE(HasFailure()) << "trial " << trial << (inPlace ? " in place" : " copy");
            (decoded < mcus ? failures : successes)++;
        }
    }
    EXPECT_GT(failures, 100) << "damage is found";
    EXPECT_GT(successes, 20) << "and some damaged streams still decode";
}

INSTANTIATE_TEST_SUITE_P(Forms, HuffmanDecoder, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "Portable" : "Native"); });

} // namespace
