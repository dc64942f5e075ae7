// The request and result rules both JPEG entry layers apply: channel
// orders, strip sizes, the geometry and modes written back after a decode,
// the encoder's source region and its result, the rear side of a crop.
#include <gtest/gtest.h>

#include "jpeg/api/JpegEntryRules.h"

namespace {

// The request record is packed: its fields are compared as copies.
template <class T>
T copyOf(T value)
{
    // EXPECT_EQ binds its arguments by reference, which a field of a packed record cannot safely
    // give. Passing the field by value first makes an aligned copy to bind to.
    return value;
}

TEST(JpegEntryRules, DecoderChannelOrderFollowsTheLowBitsOfOutMode)
{
    // Bit 0x80 has no effect: 0x84 gives 1 as 4 does, and 0x90 gives 5 as 16 does. Modes without
    // 4, 8 or 16 set, here 2, 0 and 32, give 0.
    const struct {
        uint32_t outMode;
        int64_t seq;
    } rows[] = {{4, 1}, {8, 2}, {16, 5}, {0x84, 1}, {0x90, 5}, {2, 0}, {0, 0}, {32, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(jpgDecoderChannelSeq(r.outMode), r.seq) << r.outMode;
}

TEST(JpegEntryRules, StripsComeInMultiplesOfSixteenLinesAndWholeImagesFromTheTop)
{
    // Zero lines asks for the whole image and is accepted only with posY 0, so {16, 0} is bad.
    // Otherwise the line count decides: 8 and 17 fail, while a start at 5 passes because the
    // position itself is not held to a multiple of 16.
    const struct {
        int64_t posY, lines;
        bool bad;
    } rows[] = {{0, 0, false}, {0, 16, false}, {32, 48, false}, {0, 8, true},
                {16, 0, true}, {16, 17, true}, {5, 16, false}};
    for (const auto &r : rows)
        EXPECT_EQ(jpgBadStripRequest(r.posY, r.lines), r.bad) << r.posY << " " << r.lines;
}

TEST(JpegEntryRules, DecodeGeometryIsWrittenAndAMissingResolutionKeepsTheCallers)
{
    NIDATA ni{};
    // Both resolutions start at 150 and g sets only xRes. XRes must then become 300 while YRes
    // stays 150, which shows that each axis is handled on its own.
    ni.InImage.XRes = 150;
    ni.InImage.YRes = 150;
    JpgDecodeGeometry g;
    g.bits = 24;
    g.width = 640;
    g.height = 480;
    g.bytesPerLine = 1920;
    g.xRes = 300;
    jpgWriteDecodeGeometry(ni, g);
    EXPECT_EQ(copyOf(ni.InImage.Pixel), 640u);
    EXPECT_EQ(copyOf(ni.OutImage.ImageWidth), 640u);
    EXPECT_EQ(copyOf(ni.InImage.Line), 480u);
    EXPECT_EQ(copyOf(ni.OutImage.ImageHeight), 480u);
    EXPECT_EQ(copyOf(ni.InImage.BitsPerPixel), 24);
    EXPECT_EQ(copyOf(ni.InImage.BytesPerLine), 1920u);
    EXPECT_EQ(copyOf(ni.InImage.XRes), 300);
    EXPECT_EQ(copyOf(ni.InImage.YRes), 150);
}

TEST(JpegEntryRules, DecodeModesKeepTheHighBitOfScanMode)
{
    // The low bits are replaced and 0x80 survives: 0x84 at 8 bits becomes 0x80 | 2 = 0x82, and
    // 0x82 at 24 bits becomes 0x84. At 32 bits the low bits follow OutMode instead, so 16 there
    // gives 16.
    const struct {
        int64_t bits;
        uint8_t scanModeBefore;
        uint32_t outMode;
        uint8_t samples, scanMode;
    } rows[] = {
        {8, 0x84, 0, 1, 0x82},     {8, 4, 0, 1, 2},    {24, 0x82, 0, 3, 0x84},
        {32, 0x80, 0x88, 4, 0x88}, {32, 0, 16, 4, 16}, {1, 0x85, 4, 7, 0x85}, // other depths change nothing
    };
    for (const auto &r : rows) {
        NIDATA ni{};
        // No depth writes 7 samples, so the 1-bit row can tell an untouched field from a written
        // one.
        ni.InImage.SamplePerPixel = 7;
        ni.InImage.ScanMode = r.scanModeBefore;
        ni.OutImage.OutMode = r.outMode;
        jpgWriteDecodeModes(ni, r.bits);
        EXPECT_EQ(copyOf(ni.InImage.SamplePerPixel), r.samples) << r.bits;
        EXPECT_EQ(copyOf(ni.InImage.ScanMode), r.scanMode) << r.bits;
    }
}

TEST(JpegEntryRules, EncoderReadsFourBytePixelsAsFourBytePixels)
{
    // With 24 bits the scan mode picks the order, and 4 wins over 8 when both are set (12 gives
    // 1). With 32 bits, mode 4 gives 2, the same as mode 8, because 1 would step through the
    // pixels three bytes at a time. Depths 8 and 16 give 0.
    const struct {
        uint8_t scanMode, bits;
        int64_t seq;
    } rows[] = {{4, 24, 1}, {0x84, 24, 1}, {8, 24, 2},    {16, 24, 5}, {12, 24, 1}, {4, 32, 2},
                {8, 32, 2}, {16, 32, 5},   {0x90, 32, 5}, {2, 8, 0},   {4, 16, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(jpgEncoderChannelSeq(r.scanMode, r.bits), r.seq)
            << static_cast<int>(r.scanMode) << "/" << static_cast<int>(r.bits);
}

TEST(JpegEntryRules, EncoderRegionStartsAtItsOffsetWithTheWiderStride)
{
    uint8_t image[4096] = {};
    LVINIMAGE in{};
    in.Pixel = 10;
    in.BitsPerPixel = 24;
    in.x = 3;
    in.y = 2;
    in.BytesPerLine = 100;
    // The packed row is 10 * 24 / 8 = 30 bytes, so the caller's 100 is the wider one. The region
    // then starts two strides down and 3 pixels * 3 bytes = 9 bytes in.
    EXPECT_EQ(jpgEncoderStride(in), 100);
    EXPECT_EQ(jpgEncoderRegion(image, in, 100), image + 2 * 100 + 9);
    // A stride below the packed row is never used: rows would overlap.
    in.BytesPerLine = 12;
    EXPECT_EQ(jpgEncoderStride(in), 30);
    EXPECT_EQ(jpgEncoderRegion(image, in, 30), image + 2 * 30 + 9);
    in.BitsPerPixel = 1;
    in.Pixel = 20;
    in.x = 9;
    in.BytesPerLine = 0;
    // 20 one-bit pixels round up to 3 bytes, which also serves as the stride when BytesPerLine is
    // 0.
    EXPECT_EQ(jpgEncoderStride(in), 3);
    EXPECT_EQ(jpgEncoderRegion(image, in, 3), image + 2 * 3 + 2);
}

TEST(JpegEntryRules, EncodeResultTakesTheScanModeAndTheRegionSize)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.Pixel = 33;
    ni.InImage.Line = 17;
    ni.OutImage.OutMode = 0x2000;
    jpgWriteEncodeResult(ni);
    // The scan mode and 0x80 are added to the bits already there: 0x2000 | 0x80 | 4 = 0x2084.
    EXPECT_EQ(copyOf(ni.OutImage.OutMode), 0x2084u);
    EXPECT_EQ(copyOf(ni.OutImage.ImageWidth), 33u);
    EXPECT_EQ(copyOf(ni.OutImage.ImageHeight), 17u);
}

TEST(JpegEntryRules, RearSideAndStripChannelOrderOfACropRequest)
{
    // Scan type 2 is the rear only once CurPages reaches 2, while type 3 is the rear on page 1
    // already. Types 0 and 1 stay front even with CurPages 2.
    const struct {
        uint8_t scanType;
        uint32_t curPages;
        bool rear;
    } sides[] = {{0, 2, false}, {1, 2, false}, {2, 1, false}, {2, 2, true}, {3, 1, true}};
    for (const auto &r : sides) {
        LVINIMAGE in{};
        in.ScanType = r.scanType;
        in.CurPages = r.curPages;
        EXPECT_EQ(jpgIsRearSide(in), r.rear) << static_cast<int>(r.scanType) << "/" << r.curPages;
    }
    // A 24-bit JPEG strip gives 1 even with scan mode 8. For raw 32-bit strips the mode decides,
    // with 0x80 ignored: 0x88 gives 2 as 8 does.
    const struct {
        uint8_t bits, scanMode;
        bool isJpeg;
        int64_t seq;
    } strips[] = {{8, 2, false, 0},  {8, 2, true, 0},    {24, 8, true, 1},    {24, 4, false, 1},
                  {32, 8, false, 2}, {32, 16, false, 5}, {32, 0x88, false, 2}};
    for (const auto &r : strips) {
        LVINIMAGE in{};
        in.BitsPerPixel = r.bits;
        in.ScanMode = r.scanMode;
        EXPECT_EQ(jpgStripChannelSeq(in, r.isJpeg), r.seq) << static_cast<int>(r.bits) << "/" << r.isJpeg;
    }
}

TEST(JpegEntryRules, RawStripBytesEndWithThePackedLastRow)
{
    LVINIMAGE in{};
    in.Pixel = 10;
    in.BitsPerPixel = 24;
    in.BytesPerLine = 32;
    // The last row counts without its padding: 4 lines are 3 * 32 + 30 = 126 bytes, not 128. Zero
    // or negative counts give 0, so a negative one never turns into a huge unsigned size.
    const struct {
        int64_t lines;
        uint64_t bytes;
    } rows[] = {{0, 0}, {-3, 0}, {1, 30}, {4, 3 * 32 + 30}};
    for (const auto &r : rows)
        EXPECT_EQ(jpgRawStripBytes(in, r.lines), r.bytes) << r.lines;
    in.BitsPerPixel = 1;
    in.Pixel = 9;
    in.BytesPerLine = 4;
    EXPECT_EQ(jpgRawStripBytes(in, 2), 4u + 2u);
    // Products beyond 32 bits stay exact.
    in.BytesPerLine = 0x10000;
    // 0x20000 * 0x10000 is 2^33, which would wrap to 0 in 32 bits and leave only the 2 bytes of
    // the last row.
    EXPECT_EQ(jpgRawStripBytes(in, 0x20001), uint64_t{0x20000} * 0x10000 + 2);
}

TEST(JpegEntryRules, AStripsDebugCopyIsEncodedWithItsGeometry)
{
    LVINIMAGE in{};
    in.ScanType = 2;
    in.ScanMode = 0x88;
    in.BitsPerPixel = 32;
    in.SamplePerPixel = 4;
    in.x = 5; // the region offset is not carried over
    in.Pixel = 640;
    in.Line = 16;
    in.BytesPerLine = 2560;
    in.ScanTypeMaxWidth = 700;
    in.XRes = 300;
    in.YRes = 200;
    const NIDATA d = jpgStripDumpRequest(in, 12);
    EXPECT_EQ(copyOf(d.InImage.ScanType), 2);
    // The 0x80 of the strip's 0x88 is dropped, leaving 8.
    EXPECT_EQ(copyOf(d.InImage.ScanMode), 8);
    EXPECT_EQ(copyOf(d.InImage.BitsPerPixel), 32);
    EXPECT_EQ(copyOf(d.InImage.SamplePerPixel), 4);
    EXPECT_EQ(copyOf(d.InImage.x), 0);
    EXPECT_EQ(copyOf(d.InImage.Pixel), 640u);
    EXPECT_EQ(copyOf(d.InImage.Line), 16u);
    EXPECT_EQ(copyOf(d.InImage.BytesPerLine), 2560u);
    EXPECT_EQ(copyOf(d.InImage.ScanTypeMaxWidth), 700);
    EXPECT_EQ(copyOf(d.InImage.XRes), 300);
    EXPECT_EQ(copyOf(d.InImage.YRes), 200);
    EXPECT_EQ(copyOf(d.OutImage.OutMode), 4);
    EXPECT_EQ(copyOf(d.OutImage.Color.Compression), 2);
    EXPECT_EQ(copyOf(d.OutImage.Color.JPEGQuality), 12);
    // Gray compression is set for a colour strip too. An 8-bit strip takes the same path, and the
    // encoder refuses gray input whose Gray.Compression is 1.
    EXPECT_EQ(copyOf(d.OutImage.Gray.Compression), 2);
    in.BitsPerPixel = 8;
    // OutMode follows the strip's depth: 2 for 8 bits, against 4 for the 32-bit strip above.
    EXPECT_EQ(copyOf(jpgStripDumpRequest(in, 3).OutImage.OutMode), 2);
}

} // namespace
