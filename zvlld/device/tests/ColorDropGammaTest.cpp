// Tests of the colour-drop tone curves and of the models that apply them.
#include "ModelTestSupport.h"

#include "device/CHeron.h"
#include "device/CWren.h"
#include "device/ColorDropGamma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace zvlld {
namespace {

// Value-initialising the record leaves every other parameter at zero, so a test's result depends
// on the mode and filter alone.
SCANPARAMETER_VER200 Scan(uint32_t mode, uint8_t filter)
{
    SCANPARAMETER_VER200 s{};
    s.ScanMode = mode;
    s.ColorFilter = filter;
    return s;
}

// Entry i holds i. A curve applied to this table leaves the curve itself in it, so each output can
// be compared directly with the computed level.
std::array<uint8_t, 256> Identity()
{
    std::array<uint8_t, 256> t;
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(i);
    return t;
}

// The curve a gamma of 1.0 leaves: stretch 0..highlight over 0..255, clip
// above, raise by offset.
uint8_t Expected(int level, int offset, int highlight)
{
    // Integer division truncates: level 110 with highlight 220 gives 28050 / 220 = 127. Levels at
    // or above the highlight skip the division, so a highlight of 0 cannot divide by zero.
    int v = level < highlight ? level * 255 / highlight : 255;
    // The offset is added after the stretch, so the clamp is needed at both ends: 255 + 30 stays
    // 255, and 0 - 20 becomes 0.
    return static_cast<uint8_t>(std::clamp(v + offset, 0, 255));
}

TEST(MakeSpecialGamma, StretchesClipsAndOffsets)
{
    struct Case {
        int offset;
        int highlight;
    };
    // 0/255 is the identity curve, and the negative offset of the last pair exercises the lower
    // clamp.
    for (Case c : {Case{0, 220}, Case{30, 160}, Case{31, 105}, Case{0, 255}, Case{-20, 200}}) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.highlight);
        auto src = Identity();
        std::array<uint8_t, 256> out{};
        MakeSpecialGamma(src.data(), out.data(), 1.0, c.offset, 0, c.highlight, 0);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(Expected(i, c.offset, c.highlight), out[i]) << "level " << i;
    }
}

TEST(MakeSpecialGamma, MapsTheSourceTableThroughTheCurve)
{
    // A falling table reveals the order of the two steps. For entry 110 the curve gives 127 and
    // src[127] is 128; looking up first would give curve(145) = 168.
    std::array<uint8_t, 256> src;
    for (int i = 0; i < 256; ++i)
        src[i] = static_cast<uint8_t>(255 - i);
    std::array<uint8_t, 256> out{};
    MakeSpecialGamma(src.data(), out.data(), 1.0, 0, 0, 220, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(src[Expected(i, 0, 220)], out[i]) << "level " << i;
}

// Black and white are fixed points of a power curve, so a mid tone is needed to see the gamma;
// with gamma 1.0 entry 127 would stay 127.
TEST(MakeSpecialGamma, GammaRaisesMidTones)
{
    auto src = Identity();
    std::array<uint8_t, 256> out{};
    MakeSpecialGamma(src.data(), out.data(), 2.0, 0, 0, 255, 0);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(255, out[255]);
    EXPECT_EQ(180, out[127]); // sqrt(127/255) * 255 + 0.5
}

TEST(TessalyColorDrop, GrayAndBilevelWithColourFilters)
{
    struct Case {
        const char *what;
        uint32_t mode;
        uint8_t filter;
        int offset; // -1: table unchanged
        int highlight;
    };
    // Filters 2 and 3 act on gray (2, 0x6000002) with offset 0 and on modes 0, 1, 3 and 5 with
    // offset 30. Modes 4 and 6 and the other filters listed keep the table.
    const Case cases[] = {
        {"gray filter 2", 2, 2, 0, 220},
        {"gray filter 3", 2, 3, 0, 232},
        {"jpeg gray filter 2", 0x6000002, 2, 0, 220},
        {"lineart filter 2", 0, 2, 30, 160},
        {"halftone filter 3", 1, 3, 30, 168},
        {"dynamic lineart", 3, 2, 30, 160},
        {"error diffusion", 5, 3, 30, 168},
        {"gray filter 1", 2, 1, -1, 0},
        {"gray filter 0", 2, 0, -1, 0},
        {"gray filter 4", 2, 4, -1, 0},
        {"colour filter 2", 4, 2, -1, 0},
        {"infrared filter 2", 6, 2, -1, 0},
    };
    CHeron_TessalyColorDrop model;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto table = Identity();
        SCANPARAMETER_VER200 s = Scan(c.mode, c.filter);
        model.AdjustSendingGammaTable(table.data(), 0, 256, &s);
        for (int i = 0; i < 256; ++i) {
            // A negative offset can serve as the "unchanged" marker because no curve in this table
            // has one.
            uint8_t expected = c.offset < 0 ? static_cast<uint8_t>(i) : Expected(i, c.offset, c.highlight);
            ASSERT_EQ(expected, table[i]) << "level " << i;
        }
    }
}

// The curve here is offset 30, highlight 160. Level 141 gives 224 + 30 = 254, while 142 gives 226
// + 30 = 256, clamped to 255, so the output saturates well before the highlight.
TEST(TessalyColorDrop, LineartEdgeLevels)
{
    CHeron_TessalyColorDrop model;
    auto table = Identity();
    SCANPARAMETER_VER200 s = Scan(0, 2);
    model.AdjustSendingGammaTable(table.data(), 1, 256, &s);
    EXPECT_EQ(30, table[0]);
    EXPECT_EQ(254, table[141]);
    EXPECT_EQ(255, table[142]);
    EXPECT_EQ(255, table[255]);
}

TEST(TessalyColorDrop, TwoByteEntriesUseTheFirstByteAndOtherSizesStay)
{
    CHeron_TessalyColorDrop model;
    SCANPARAMETER_VER200 s = Scan(2, 2);
    // 512 bytes are 256 two-byte entries with the level in the first byte. The 0x5A filler shows
    // that the second byte is left as it was.
    std::vector<uint8_t> wide(512);
    for (int i = 0; i < 256; ++i) {
        wide[2 * i] = static_cast<uint8_t>(i);
        wide[2 * i + 1] = 0x5A;
    }
    model.AdjustSendingGammaTable(wide.data(), 0, 512, &s);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(Expected(i, 0, 220), wide[2 * i]) << "entry " << i;
        ASSERT_EQ(0x5A, wide[2 * i + 1]) << "entry " << i;
    }

    // 1024 bytes match neither the 256-byte nor the 512-byte layout, so the table must come back
    // byte for byte.
    std::vector<uint8_t> big(1024);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> before = big;
    model.AdjustSendingGammaTable(big.data(), 0, 1024, &s);
    EXPECT_EQ(before, big);
}

TEST(LinnetColorDrop, SecondByteOfEachEntry)
{
    struct Case {
        const char *what;
        uint32_t mode;
        uint8_t filter;
        int offset; // -1: levels unchanged
        int highlight;
    };
    // Offset 0 with highlight 255 is the identity curve, so those rows expect the same levels as
    // the -1 rows. Unlike the other colour-drop model, this one leaves 0x6000002 unchanged.
    const Case cases[] = {
        {"gray filter 1", 2, 1, 31, 105},    {"gray filter 2", 2, 2, 21, 71},
        {"gray filter 3", 2, 3, 15, 75},     {"lineart filter 1", 0, 1, 0, 255},
        {"halftone filter 3", 1, 3, 0, 255}, {"gray filter 0", 2, 0, -1, 0},
        {"colour filter 2", 4, 2, -1, 0},    {"jpeg gray filter 1", 0x6000002, 1, -1, 0},
    };
    CLinnet model;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> table(512);
        // The level sits in the second byte here, the reverse of the two-byte layout in the
        // previous test; 0xA5 guards the first byte.
        for (int i = 0; i < 256; ++i) {
            table[2 * i] = 0xA5;
            table[2 * i + 1] = static_cast<uint8_t>(i);
        }
        SCANPARAMETER_VER200 s = Scan(c.mode, c.filter);
        model.AdjustSendingGammaTable(table.data(), 2, 512, &s);
        for (int i = 0; i < 256; ++i) {
            uint8_t expected = c.offset < 0 ? static_cast<uint8_t>(i) : Expected(i, c.offset, c.highlight);
            ASSERT_EQ(expected, table[2 * i + 1]) << "entry " << i;
            ASSERT_EQ(0xA5, table[2 * i]) << "entry " << i;
        }
    }
}

TEST(LinnetColorDrop, TableOfOneByteEntriesIsLeftAlone)
{
    // A 256-byte table holds one-byte levels; reading it as 512 bytes of
    // two-byte entries would run past its end.
    CLinnet model;
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> before = table;
    SCANPARAMETER_VER200 s = Scan(2, 1);
    model.AdjustSendingGammaTable(table.data(), 0, 256, &s);
    EXPECT_EQ(before, table);
}

TEST(ColorDropModels, OtherModelsLeaveTablesUnchanged)
{
    // The scan below, gray with filter 2, is one that changes the table in the colour-drop model,
    // so an untouched table here is a property of the model and not of the parameters.
    const CScanner::Factory factories[] = {CHeron::Create, CWren::Create, CFinch::Create};
    for (CScanner::Factory f : factories) {
        std::unique_ptr<CScanner> model(f());
        auto table = Identity();
        SCANPARAMETER_VER200 s = Scan(2, 2);
        model->AdjustSendingGammaTable(table.data(), 0, 256, &s);
        EXPECT_EQ(Identity(), table);
    }
}

} // namespace
} // namespace zvlld
