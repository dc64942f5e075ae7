// JPGTablesTest.cpp - quality curve, AAN scales and Huffman tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "CorpusTools.h"
#include "JPGCodec.h"

namespace {

// Pins down the constant and derived tables of the codec by comparing them with literal rows, a
// closed formula, hand-worked Huffman codes and the segments of a real cjpeg stream. The Huffman
// tests work in two steps: a table is first given its length counts and symbols, by the baseline
// initialiser or by hand, and jpgBuildHuffTb then derives the codes and look-up arrays that are
// checked. The folded entries are tested twice, against a small hand-made table and against values
// recomputed from the plain look-up. Each test builds its own tables, so they can run in any
// order.
struct QualityRow {
    int quality;
    uint8_t luminance[8];
    uint8_t chrominance[8];
};

// First table rows of the quality curve.
const QualityRow kRows[] = {
    {25, {48, 32, 31, 53, 76, 121, 154, 194}, {51, 54, 76, 157, 255, 255, 255, 255}},
    {50, {14, 9, 9, 15, 21, 33, 43, 54}, {14, 15, 21, 44, 88, 84, 84, 88}},
    {75, {5, 3, 3, 5, 7, 11, 14, 17}, {5, 5, 7, 14, 28, 26, 26, 28}},
    {90, {1, 1, 1, 1, 1, 1, 2, 2}, {1, 1, 1, 2, 3, 3, 3, 3}},
};

TEST(Tables, QualityCurveRows)
{
    for (const QualityRow &row : kRows) {
        JPGQUANTTABLE lum, chr;
        // ASSERT stops the test if the builder fails, since the comparisons below would then read
        // tables that were not filled.
        ASSERT_EQ(jpgInitBaselineDCTQuantTb(&lum, &chr, row.quality), 1);
        EXPECT_EQ(0, std::memcmp(lum.values, row.luminance, 8)) << "quality " << row.quality;
        EXPECT_EQ(0, std::memcmp(chr.values, row.chrominance, 8)) << "quality " << row.quality;
    }
    JPGQUANTTABLE lum;
    // The chrominance table may be left out by passing null. Quality 0 is accepted, and every
    // luminance step ends at the 8-bit ceiling of 255.
    ASSERT_EQ(jpgInitBaselineDCTQuantTb(&lum, nullptr, 0), 1);
    for (uint8_t v : lum.values)
        EXPECT_EQ(v, 255);
    // With neither table given there is nothing to fill, and the call reports -2 instead of
    // success.
    EXPECT_EQ(jpgInitBaselineDCTQuantTb(nullptr, nullptr, 50), -2);
}

TEST(Tables, AANScalesFollowTheirDefinition)
{
    // The scale is the product of a row and a column factor in 14-bit fixed point. For u = 1, v =
    // 0 that is 16384 * 1.38704 * 1, which rounds to 22725; for u = v = 0 it is exactly 16384.
    auto s = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * M_PI / 16); };
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(jpgAANScale[u * 8 + v], std::lround(16384 * s(u) * s(v)));
}

TEST(Tables, ZigZagIsAPermutation)
{
    // 64 entries that together reach all 64 positions can't repeat one, so marking each position
    // is enough to prove a permutation.
    bool seen[64] = {};
    for (uint8_t p : pZz2Org)
        seen[p] = true;
    for (bool b : seen)
        EXPECT_TRUE(b);
    // Fixes the direction of the scan: its third step is the first column of the second row. A
    // transposed table is also a permutation but would hold 1 here.
    EXPECT_EQ(pZz2Org[2], 8);
    EXPECT_EQ(pZz2Org[63], 63);
}

TEST(Tables, CanonicalCodesAndLookahead)
{
    JPGHUFFTABLE dc[2], ac[2];
    ASSERT_EQ(jpgInitBaselineDCTHuffmanTb(&dc[0], &dc[1], &ac[0], &ac[1]), 1);
    ASSERT_EQ(jpgBuildHuffTb(&dc[0]), 1);
    const char *expected[] = {"00",   "010",   "011",    "100",     "101",      "110",
                              "1110", "11110", "111110", "1111110", "11111110", "111111110"};
    for (int j = 0; j < 12; ++j) {
        std::string code;
        // Bits are taken from the highest of the code's length downwards, so leading zeros stay in
        // the string and a wrong length fails the comparison too.
        for (int b = dc[0].sizes[j] - 1; b >= 0; --b)
            code += (dc[0].codes[j] >> b) & 1 ? '1' : '0';
        EXPECT_EQ(code, expected[j]);
    }
    // Eleven of the twelve codes have at most 8 bits; the last one has 9.
    EXPECT_EQ(dc[0].shortCount, 11);
    // Eight 1-bits are just the start of the 9-bit code, so the entry is the 0xFF marker for no
    // short code. 0x40 is 01000000, which begins with 010, the code at index 1.
    EXPECT_EQ(dc[0].lookahead[0xFF], 0xFF);
    EXPECT_EQ(dc[0].lookahead[0x40], 1);

    // An empty length between two used ones: 00, 0100, 0101.
    JPGHUFFTABLE gap{};
    // bits[n] counts the codes of length n + 1, so this asks for one code of 2 bits and two of 4.
    // After 00 the next code is 01, and it gains a zero for each step in length, which makes it
    // 0100.
    gap.bits[1] = 1;
    gap.bits[3] = 2;
    gap.count = 3;
    ASSERT_EQ(jpgBuildHuffTb(&gap), 1);
    EXPECT_EQ(gap.codes[0], 0b00);
    EXPECT_EQ(gap.codes[1], 0b0100);
    EXPECT_EQ(gap.codes[2], 0b0101);

    JPGHUFFTABLE over{};
    over.bits[0] = 3;
    over.count = 3;
    EXPECT_EQ(jpgBuildHuffTb(&over), -302) << "three codes of length 1 do not exist";
}

// Folded AC entries: a prefix holding a whole code and its value bits
// gives run, value and the bits used; end-of-block gives its length; runs
// of 16 zeros, sizes above 10 and codes whose value bits do not fit stay
// on the general path (0).
TEST(Tables, FoldedEntriesHoldRunValueAndLength)
{
    // Canonical codes: 00 EOB, 01 r0/s1, 100 r1/s2, 101 ZRL, 1100 r0/s11,
    // 1101 r3/s8, 11100 r2/s3.
    JPGHUFFTABLE t{};
    t.bits[1] = 2;
    t.bits[2] = 2;
    t.bits[3] = 2;
    t.bits[4] = 1;
    const uint8_t symbols[] = {0x00, 0x01, 0x12, 0xF0, 0x0B, 0x38, 0x23};
    t.count = sizeof(symbols);
    std::memcpy(t.values, symbols, sizeof(symbols));
    ASSERT_EQ(jpgBuildHuffTb(&t), 1);
    struct Case {
        const char *prefix; // kJpgFastBits bits
        bool end;
        int run, value, length; // length 0: general path
    };
    const Case cases[] = {
        {"0011111111", true, 0, 0, 2},   {"0100000000", false, 0, -1, 3}, {"0110000000", false, 0, 1, 3},
        {"1000100000", false, 1, -2, 5}, {"1001100000", false, 1, 3, 5},  {"1010000000", false, 0, 0, 0},
        {"1100111111", false, 0, 0, 0},  {"1101000000", false, 0, 0, 0},  {"1110000000", false, 2, -7, 8},
        {"1110010100", false, 2, 5, 8},  {"1111111111", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The prefix, read as a binary number, is the index of the look-up; bits behind the code
        // and its value are filler and must not change the entry.
        const int index = static_cast<int>(std::stoul(c.prefix, nullptr, 2));
        const int32_t e = t.folded[index];
        // 0 can stand for the general path because a folded entry holds a length of at least one
        // bit.
        if (c.length == 0) {
            EXPECT_EQ(e, 0) << c.prefix;
        } else if (c.end) {
            EXPECT_EQ(e, kJpgFoldedEnd | c.length) << c.prefix;
        } else {
            EXPECT_EQ(e & 63, c.length) << c.prefix;
            EXPECT_EQ((e >> 8) & 0xFF, c.run) << c.prefix;
            // The value sits in the upper 16 bits and is read with a signed shift, so -7 comes
            // back negative.
            EXPECT_EQ(e >> 16, c.value) << c.prefix;
            EXPECT_EQ(e & kJpgFoldedEnd, 0) << c.prefix;
        }
    }

    // The standard AC tables: every folded entry agrees with the code
    // found by the plain look-up and the value bits after it.
    JPGHUFFTABLE dc[2], ac[2];
    ASSERT_EQ(jpgInitBaselineDCTHuffmanTb(&dc[0], &dc[1], &ac[0], &ac[1]), 1);
    for (JPGHUFFTABLE &table : ac) {
        ASSERT_EQ(jpgBuildHuffTb(&table), 1);
        int folded = 0;
        for (int prefix = 0; prefix < (1 << kJpgFastBits); ++prefix) {
            const int32_t e = table.folded[prefix];
            const int fast = table.fast[prefix];
            // A plain entry keeps the code length above bit 8 and the symbol below it, with the
            // run in the high nibble and the size in the low one.
            const int length = fast >> 8, run = (fast & 0xFF) >> 4, size = fast & 15;
            if (e == 0) {
                // An unfolded prefix needs one of three reasons: no code fits in it, it is the run
                // of 16 zeros, or code and value bits together are too long.
                EXPECT_TRUE(fast == 0 || (size == 0 && run == 15) || length + size > kJpgFastBits) << prefix;
                continue;
            }
            ++folded;
            if (e & kJpgFoldedEnd) {
                EXPECT_EQ(fast & 0xFF, 0) << prefix;
                EXPECT_EQ(e & 63, length) << prefix;
                continue;
            }
            // With 10 prefix bits, 1110010100, a 5-bit code and size 3, the shift by 2 drops the
            // filler and the mask leaves 101, which is 5.
            const int bits = (prefix >> (kJpgFastBits - length - size)) & ((1 << size) - 1);
            // Value bits with a clear top bit stand for negatives: at size 3, 010 is 2 and gives 2
            // - 8 + 1 = -5, while 101 stays 5.
            const int value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
            EXPECT_EQ(e & 63, length + size) << prefix;
            EXPECT_EQ((e >> 8) & 0xFF, run) << prefix;
            EXPECT_EQ(e >> 16, value) << prefix;
        }
        EXPECT_GT(folded, (1 << kJpgFastBits) / 2) << "most prefixes of the standard tables fold";
    }
}

// The standard tables equal those that cjpeg writes without -optimize.
TEST(Tables, StandardHuffmanTablesEqualCjpegs)
{
    const auto stream = corpus::cjpeg(corpus::makePage(16, 16, 3), "-quality 75");
    ASSERT_FALSE(stream.empty());
    JPGHUFFTABLE dc[2], ac[2];
    ASSERT_EQ(jpgInitBaselineDCTHuffmanTb(&dc[0], &dc[1], &ac[0], &ac[1]), 1);
    int tables = 0;
    // The search starts behind the two bytes of SOI, and its bound keeps the marker and length
    // bytes inside the stream.
    for (size_t i = 2; i + 4 < stream.size(); ++i) {
        if (stream[i] != 0xFF || stream[i + 1] != 0xC4)
            continue;
        // The segment length counts its own two bytes but not the marker, hence i + 2 as the base.
        const size_t end = i + 2 + (size_t(stream[i + 2]) << 8 | stream[i + 3]);
        // One segment may carry several tables, so the walk goes on until the segment's end.
        for (size_t at = i + 4; at < end; ++tables) {
            const int cls = stream[at] >> 4, id = stream[at] & 15;
            const JPGHUFFTABLE &t = cls ? ac[id] : dc[id];
            EXPECT_EQ(0, std::memcmp(t.bits, &stream[at + 1], 16)) << "class " << cls << " id " << id;
            EXPECT_EQ(0, std::memcmp(t.values, &stream[at + 17], t.count)) << "class " << cls << " id " << id;
            int count = 0;
            for (int k = 0; k < 16; ++k)
                count += stream[at + 1 + k];
            EXPECT_EQ(count, t.count);
            // A table takes one class and id byte, 16 length counts and its symbols; the 12-symbol
            // DC table takes 29 bytes.
            at += 17 + count;
        }
    }
    // Two DC and two AC tables are due; the count also fails the test if the search found no
    // segment at all.
    EXPECT_EQ(tables, 4);
}

} // namespace
