// The scan-mode table: what ScanMode and OutMode say of their pixels, as
// the record's data model names the modes and their channel orders.
#include <gtest/gtest.h>

#include <set>

#include "frame/scan_modes.h"

namespace {

TEST(ScanModes, EachModeOnceAndNoneWithAFlagBit)
{
    std::set<uint32_t> seen;
    for (const lv::ScanModeRow &row : lv::kScanModes) {
        SCOPED_TRACE(row.mode);
        EXPECT_TRUE(seen.insert(row.mode).second);
        EXPECT_EQ(lv::lowMode(row.mode), row.mode);
        EXPECT_EQ(lv::scanModeRow(row.mode), &row);
        // A compressed mode (bit 7) is looked up as given: no row.
        EXPECT_EQ(lv::scanModeRow(row.mode | 0x80), nullptr);
        EXPECT_EQ(lv::modePixelBytes(row.mode | 0x80), 0u);
    }
    for (const uint32_t mode : {0u, 3u, 5u, 6u, 24u, 32u, 0x7Fu})
        EXPECT_EQ(lv::scanModeRow(mode), nullptr) << mode;
}

TEST(ScanModes, DepthBytesAndChannelOrderOfEachMode)
{
    const struct {
        uint32_t mode, bits, bytes;
        int order, firstColourByte;
    } cases[] = {
        {1, 1, 0, 0, 0},
        {2, 8, 1, 0, 0},
        {4, 24, 3, 1, 0},
        {8, 32, 4, 2, 0},
        {16, 32, 4, 5, 1},
        // Values no mode has.
        {0, 0, 0, 0, 0},
        {3, 0, 0, 0, 0},
        {0x84, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(lv::modeBitsPerPixel(c.mode), c.bits);
        EXPECT_EQ(lv::modePixelBytes(c.mode), c.bytes);
        EXPECT_EQ(lv::modeChannelOrder(c.mode), c.order);
        EXPECT_EQ(lv::modeFirstColourByte(c.mode), c.firstColourByte);
    }
}

// Where a page's pixel has its colour: after the pad byte only for the
// four-byte pixels of the pad-first mode, the compressed flag ignored;
// three-byte pixels (a four-byte mode's page at 24 bits) and modes no row
// names start at byte 0. Every reader of colour and threshold pages takes
// its offset from here.
TEST(ScanModes, ColourStartsAfterThePadByteOnlyInThePadFirstMode)
{
    const struct {
        uint32_t mode, pixelBytes;
        int start;
    } cases[] = {
        {16, 4, 1}, {0x90, 4, 1}, {16, 3, 0}, {16, 1, 0}, {8, 4, 0}, {0x88, 4, 0}, {4, 4, 0},
        {4, 3, 0},  {2, 1, 0},    {0, 4, 0},  {0x18, 4, 0}, {0x14, 4, 0}, {0x30, 4, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lv::colourStartByte(c.mode, c.pixelBytes), c.start) << c.mode << "/" << c.pixelBytes;
    // A colour mode's own pixels start where its row says.
    for (const lv::ScanModeRow &row : lv::kScanModes)
        if (lv::isColourMode(row.mode))
            EXPECT_EQ(lv::colourStartByte(row.mode, row.bitsPerPixel / 8), row.firstColourByte) << row.mode;
}

// Every colour mode is found again from its channel order, and its three
// colour bytes lie inside its pixel.
TEST(ScanModes, ColourModesComeBackFromTheirOrder)
{
    for (const lv::ScanModeRow &row : lv::kScanModes) {
        SCOPED_TRACE(row.mode);
        if (row.bitsPerPixel < 24) {
            EXPECT_EQ(row.channelOrder, 0);
            continue;
        }
        EXPECT_EQ(lv::colourModeOf(row.channelOrder), row.mode);
        EXPECT_LE(uint32_t(row.firstColourByte) + 3, row.bitsPerPixel / 8);
    }
    // Orders no mode names are read as three-byte colour.
    for (const long order : {0L, 3L, 4L, 6L, -1L})
        EXPECT_EQ(lv::colourModeOf(order), 4u) << order;
}

// A record's bits agree with its mode when they are of its kind (24 or 32
// for every colour mode), not given (0) or a depth no mode has (the
// exports' depth checks refuse those); a value the table has no row for
// says nothing of the pixels.
// The compressed flag (bit 7) leaves the low mode's word as it is.
TEST(ScanModes, BitsAgreeWithTheModeOrNotAtAll)
{
    for (const lv::ScanModeRow &row : lv::kScanModes) {
        SCOPED_TRACE(row.mode);
        for (const uint32_t bits : {0u, 1u, 8u, 16u, 24u, 32u, 48u}) {
            // Colour bits of either size for a colour mode; depths no mode
            // has are the exports' to refuse.
            const bool colour = row.bitsPerPixel >= 24 && (bits == 24 || bits == 32);
            const bool agree = bits == row.bitsPerPixel || bits == 0 || colour || bits == 16 || bits == 48;
            EXPECT_EQ(lv::modeAgreesWithBits(row.mode, bits), agree) << bits;
            EXPECT_EQ(lv::modeAgreesWithBits(row.mode | 0x80, bits), agree) << bits;
        }
    }
    for (const uint32_t mode : {0u, 3u, 5u, 0x20u, 0x7Fu})
        for (const uint32_t bits : {0u, 1u, 8u, 24u, 32u})
            EXPECT_TRUE(lv::modeAgreesWithBits(mode, bits)) << mode << "/" << bits;
}

} // namespace
