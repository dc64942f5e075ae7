// JPGHuffmanEncoderTest.cpp - the MCU coder against a plain transcription
// of the coding rule, over random blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "JPGCodec.h"
#include "primitives/processor_kernels.h"

namespace {

// The rule as written: the DC difference's category code, then that many
// bits of the difference (of difference - 1 when negative); the AC
// coefficients in zig-zag order up to the last non-zero one, every 16th
// zero in a row as 0xF0, each non-zero one as (run << 4 | category) and
// its bits; end-of-block unless position 63 is non-zero. Bits go out
// most significant first; the last byte is padded with 1-bits, every 0xFF
// byte is followed by a zero, and EOI ends the data.
class ReferenceCoder {
public:
    ReferenceCoder(const JPGHUFFTABLE *dc, const JPGHUFFTABLE *ac) : dc_(dc), ac_(ac) {}

    void block(const int32_t *q)
    {
        const int32_t diff = q[0] - predictor_;
        predictor_ = q[0];
        coded(dc_, category(diff), diff);
        int last = 63;
        while (last > 0 && q[pZz2Org[last]] == 0)
            --last;
        int run = 0;
        for (int k = 1; k <= last; ++k) {
            const int32_t v = q[pZz2Org[k]];
            if (v == 0) {
                if (++run == 16) {
                    symbol(ac_, 0xF0);
                    ++zeroRuns;
                    run = 0;
                }
                continue;
            }
            symbol(ac_, run * 16 + category(v));
            value(v, category(v));
            run = 0;
        }
        if (last < 63)
            symbol(ac_, 0x00);
        else
            ++fullBlocks;
    }

    // What the blocks so far exercised: runs of 16 zeros before a
    // coefficient, and blocks without end-of-block.
    int zeroRuns = 0;
    int fullBlocks = 0;
    int stuffed = 0; // 0xFF bytes of the coded data

    std::vector<uint8_t> finish()
    {
        while (bits_.size() % 8 != 0)
            bits_.push_back(true);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < bits_.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t b = 0; b < 8; ++b)
                byte = static_cast<uint8_t>(byte << 1 | (bits_[i + b] ? 1 : 0));
            out.push_back(byte);
            if (byte == 0xFF)
                out.push_back(0);
            stuffed += byte == 0xFF;
        }
        out.push_back(0xFF);
        out.push_back(0xD9);
        return out;
    }

private:
    static int category(int32_t v)
    {
        int n = 0;
        for (int32_t a = v < 0 ? -v : v; a != 0; a >>= 1)
            ++n;
        return n;
    }
    void put(uint32_t v, int n)
    {
        for (int b = n - 1; b >= 0; --b)
            bits_.push_back(((v >> b) & 1) != 0);
    }
    void symbol(const JPGHUFFTABLE *t, int s)
    {
        for (int j = 0; j < t->count; ++j)
            if (t->values[j] == s) {
                put(t->codes[j], t->sizes[j]);
                return;
            }
        ADD_FAILURE() << "symbol " << s << " has no code";
    }
    void value(int32_t v, int size) { put(static_cast<uint32_t>(v < 0 ? v - 1 : v), size); }
    void coded(const JPGHUFFTABLE *t, int size, int32_t v)
    {
        symbol(t, size);
        value(v, size);
    }

    const JPGHUFFTABLE *dc_, *ac_;
    int32_t predictor_ = 0;
    std::vector<bool> bits_;
};

class HuffmanCoder : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

// Gray MCUs of level-shifted samples: flat with a little noise (few
// coefficients, long zero runs), noise of every strength, and the
// extremes; tables from the finest to the coarsest; in both kernel forms.
TEST_P(HuffmanCoder, EqualsThePlainRuleOnRandomBlocks)
{
    std::mt19937 random(2026);
    int zeroRuns = 0, fullBlocks = 0, stuffed = 0;
    for (int round = 0; round < 16; ++round) {
        JPGQUANTTABLE quant{};
        for (uint8_t &v : quant.values)
            v = static_cast<uint8_t>(round % 4 == 0 ? 1 : round % 4 == 3 ? 255 : 1 + random() % 120);
        ASSERT_EQ(jpgBuildQuantTb(JpgQuantUse::Encoding, &quant), 1);
        JPGHUFFTABLE dc[2] = {}, ac[2] = {};
        ASSERT_EQ(jpgInitBaselineDCTHuffmanTb(&dc[0], &dc[1], &ac[0], &ac[1]), 1);
        ASSERT_EQ(jpgBuildHuffTb(&dc[0]), 1);
        ASSERT_EQ(jpgBuildHuffTb(&ac[0]), 1);

        JPGCODEC record{};
        record.nComponents = 1;
        record.cH[0] = record.cV[0] = 1;
        record.cQuantSel[0] = record.cDCSel[0] = record.cACSel[0] = 0;
        record.pQuantTable[0] = &quant;
        record.pDCTable[0] = &dc[0];
        record.pACTable[0] = &ac[0];
        constexpr int kBlocks = 200;
        std::vector<uint8_t> stream(kBlocks * 300 + 16);
        record.pJFIF = stream.data();
        auto node = std::make_unique<JPGECS>();
        node->area[0].count = 1;
        JPGBitWriter writer{};
        jpgBitWriterLoad(&writer, &record);
        ReferenceCoder reference(&dc[0], &ac[0]);
        for (int n = 0; n < kBlocks; ++n) {
            int32_t *samples = node->area[0].blocks[0];
            const int kind = int(random() % 4);
            const int base = int(random() % 256) - 128, spread = 1 + int(random() % 255);
            for (int i = 0; i < 64; ++i) {
                const int noise = int(random() % (2 * spread + 1)) - spread;
                const int v = kind == 0   ? base + (i == 27 ? 40 : 0)
                              : kind == 3 ? (random() % 2 ? 127 : -128)
                                          : std::max(-128, std::min(127, base + noise / (kind == 1 ? 8 : 1)));
                samples[i] = v;
            }
            int32_t coefficients[64];
            std::copy(samples, samples + 64, coefficients);
            jpgFdctQuantize(coefficients, &quant);
            reference.block(coefficients);
            jpgEncodeMCU(&writer, node.get(), &record);
        }
        jpgBitWriterFinish(&writer, &record);
        record.pJFIF = nullptr; // not the record's to free
        const std::vector<uint8_t> coded(stream.begin(), stream.begin() + record.nJFIFSize);
        ASSERT_EQ(coded, reference.finish()) << "round " << round;
        zeroRuns += reference.zeroRuns;
        fullBlocks += reference.fullBlocks;
        stuffed += reference.stuffed;
    }
    EXPECT_GT(zeroRuns, 0);
    EXPECT_GT(fullBlocks, 0);
    EXPECT_GT(stuffed, 0);
}

// Pairs of MCUs (jpgEncodeMCUPair) code as the MCUs one after the other
// (jpgEncodeMCU): gray, and colour at every sampling, with a luma and a
// chroma table as the encoder sets them up.
TEST_P(HuffmanCoder, PairsOfMCUsCodeAsTheMCUsInTurn)
{
    struct Layout {
        const char *name;
        int components, lumaH, lumaV;
    };
    const Layout layouts[] = {
        {"gray", 1, 1, 1}, {"colour 1x1", 3, 1, 1}, {"colour 2x1", 3, 2, 1},
        {"colour 1x2", 3, 1, 2}, {"colour 2x2", 3, 2, 2},
    };
    std::mt19937 random(31);
    JPGQUANTTABLE quant[2] = {};
    ASSERT_EQ(jpgInitBaselineDCTQuantTb(&quant[0], &quant[1], 72), 1);
    JPGHUFFTABLE dc[2] = {}, ac[2] = {};
    ASSERT_EQ(jpgInitBaselineDCTHuffmanTb(&dc[0], &dc[1], &ac[0], &ac[1]), 1);
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(jpgBuildQuantTb(JpgQuantUse::Encoding, &quant[t]), 1);
        ASSERT_EQ(jpgBuildHuffTb(&dc[t]), 1);
        ASSERT_EQ(jpgBuildHuffTb(&ac[t]), 1);
    }
    for (const Layout &layout : layouts) {
        JPGCODEC record{};
        record.nComponents = layout.components;
        for (int c = 0; c < layout.components; ++c) {
            record.cH[c] = static_cast<int8_t>(c == 0 ? layout.lumaH : 1);
            record.cV[c] = static_cast<int8_t>(c == 0 ? layout.lumaV : 1);
            const int slot = c == 0 ? 0 : 1;
            record.cQuantSel[c] = record.cDCSel[c] = record.cACSel[c] = static_cast<uint8_t>(slot);
            record.pQuantTable[slot] = &quant[slot];
            record.pDCTable[slot] = &dc[slot];
            record.pACTable[slot] = &ac[slot];
        }
        constexpr int kMCUs = 40;
        std::vector<JPGBLOCKAREA> mcus(size_t(kMCUs) * kJpgSlots);
        for (int m = 0; m < kMCUs; ++m)
            for (int c = 0; c < kJpgSlots; ++c) {
                JPGBLOCKAREA &area = mcus[size_t(m) * kJpgSlots + c];
                area.count = c < layout.components ? record.cH[c] * record.cV[c] : 0;
                const int level = int(random() % 256) - 128, spread = 1 + int(random() % 200);
                for (auto &block : area.blocks)
                    for (int32_t &v : block)
                        v = std::clamp(level + int(random() % (2 * spread + 1)) - spread, -128, 127);
            }
        // Codes the MCUs one by one or in pairs; the stream's bytes.
        auto code = [&](bool pairs) {
            std::vector<uint8_t> stream(kMCUs * 6 * 300 + 64);
            record.pJFIF = stream.data();
            record.nJFIFSize = 0;
            record.nJFIFBitCount = 0;
            auto node = std::make_unique<JPGECS>();
            JPGBitWriter writer{};
            jpgBitWriterLoad(&writer, &record);
            for (int m = 0; m < kMCUs;) {
                std::copy_n(&mcus[size_t(m) * kJpgSlots], kJpgSlots, node->area);
                if (pairs && m + 1 < kMCUs) {
                    jpgEncodeMCUPair(&writer, node.get(), &mcus[size_t(m + 1) * kJpgSlots], &record);
                    m += 2;
                } else {
                    jpgEncodeMCU(&writer, node.get(), &record);
                    m += 1;
                }
            }
            jpgBitWriterFinish(&writer, &record);
            record.pJFIF = nullptr;
            stream.resize(record.nJFIFSize);
            return stream;
        };
        const std::vector<uint8_t> single = code(false);
        EXPECT_GT(single.size(), size_t(kMCUs)) << layout.name;
        EXPECT_EQ(code(true), single) << layout.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, HuffmanCoder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

} // namespace
