// The header of an image sent back to the device: the mode bit of each
// client mode and depth, the header record and its size limit.

#include "device/ImageHeader.h"
#include "support/ByteOrder.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <array>

using namespace zvlld;

namespace {

// Checks how a client's mode and depth become the mode bit of the device, and how BuildImageHeader
// turns an image description into the record sent to it. The mode bits are tested from a table.
// The header tests fill a zeroed SENDIMAGEINFORMATION_VER200, build into an array of
// kImageHeaderSize bytes and read the big-endian fields back at their offsets.
struct ModeBitCase {
    uint32_t mode;
    uint8_t bits;
    uint32_t expected;
};

class ImageModeBits : public testing::TestWithParam<ModeBitCase> {};

TEST_P(ImageModeBits, MapsModeAndDepth)
{
    const ModeBitCase c = GetParam();
    EXPECT_EQ(DeviceImageModeBit(c.mode, c.bits), c.expected);
}

// Modes 0 and 3 share bit 0x1. A depth the mode does not have, such as 12 bits in mode 2, gives 0,
// as does mode 6.
INSTANTIATE_TEST_SUITE_P(Modes, ImageModeBits,
                         testing::Values(ModeBitCase{0, 1, 0x1}, ModeBitCase{3, 1, 0x1}, ModeBitCase{1, 1, 0x2},
                                         ModeBitCase{5, 1, 0x4}, ModeBitCase{2, 4, 0x8}, ModeBitCase{2, 8, 0x10},
                                         ModeBitCase{2, 16, 0x20}, ModeBitCase{2, 12, 0}, ModeBitCase{4, 8, 0x40},
                                         ModeBitCase{4, 24, 0x80}, ModeBitCase{4, 32, 0x100}, ModeBitCase{4, 48, 0x200},
                                         ModeBitCase{4, 16, 0}, ModeBitCase{6, 8, 0}));

TEST(ImageHeader, GrayImageHeader)
{
    SENDIMAGEINFORMATION_VER200 info{};
    info.Version = 200;
    info.ImageMode = 2;
    info.BitsPerPixel = 8;
    info.ImageWidth = 1000;
    info.ImageHeight = 2000;
    std::array<uint8_t, kImageHeaderSize> h{};
    ASSERT_EQ(BuildImageHeader(info, h), 0);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[2], 100);
    EXPECT_EQ(h[3], 36);
    EXPECT_EQ(readBE32(&h[4]), 0x10u);
    EXPECT_EQ(readBE32(&h[8]), 1000u);
    EXPECT_EQ(readBE32(&h[12]), 2000u);
    // The data size in bytes: 1000 pixels of 8 bits by 2000 lines.
    EXPECT_EQ(readBE32(&h[16]), 2000000u);
    for (size_t i = 20; i < 36; ++i)
        EXPECT_EQ(h[i], 0);
}

TEST(ImageHeader, LineartWidthRoundsDown)
{
    SENDIMAGEINFORMATION_VER200 info{};
    info.ImageMode = 0;
    info.BitsPerPixel = 1;
    info.ImageWidth = 1001;
    info.ImageHeight = 10;
    std::array<uint8_t, kImageHeaderSize> h{};
    ASSERT_EQ(BuildImageHeader(info, h), 0);
    // 1001 pixels of 1 bit fill 125 whole bytes and the odd bit is dropped, so 10 lines take 1250
    // bytes; rounding up would give 1260.
    EXPECT_EQ(readBE32(&h[16]), 1250u);
}

TEST(ImageHeader, SizeBeyond32BitsIsRefused)
{
    SENDIMAGEINFORMATION_VER200 info{};
    info.ImageMode = 4;
    info.BitsPerPixel = 48;
    info.ImageWidth = 40000;
    info.ImageHeight = 40000; // 9.6e9 bytes
    std::array<uint8_t, kImageHeaderSize> h{};
    // A non-zero fill shows whether a refused call has already written to the record.
    h.fill(0xAA);
    EXPECT_EQ(BuildImageHeader(info, h), -UVAR_PARAMETER_CHECK_ERROR);
    EXPECT_EQ(h[0], 0xAA); // left as it was
}

} // namespace
