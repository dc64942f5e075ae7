// WindowDataSet.cpp - builds the set-window record from scan parameters.
#include "device/WindowDataSet.h"

#include "support/ByteOrder.h"

#include <cstring>

namespace zvlld {

namespace {

// Image-mode bits (offset 39) by the image mode M and the depth.
uint32_t imageModeBits(uint32_t m, uint8_t bitsPerPixel)
{
    // Modes 0 and 3 share a bit here; BuildWindowDataSet tells them apart through
    // DynamicThreshold. A depth not listed for gray or colour yields 0, so no mode bit is set.
    switch (m) {
    case 0:
    case 3: return 0x0001;
    case 1: return 0x0002;
    case 2:
        switch (bitsPerPixel) {
        case 16: return 0x0020;
        case 8: return 0x0010;
        case 4: return 0x0008;
        default: return 0;
        }
    case 4:
        switch (bitsPerPixel) {
        case 48: return 0x0200;
        case 32: return 0x0100;
        case 24: return 0x0080;
        case 8: return 0x0040;
        default: return 0;
        }
    case 5: return 0x0004;
    case 6: return 0x0400;
    case 7: return 0x0800;
    default: return 0;
    }
}

// The jpeg flag isn't sent itself; it tells BuildWindowDataSet whether to fill JpegQuality.
struct CompressionBytes {
    uint8_t code;
    uint8_t variant;
    bool jpeg;
};

// Compression code and variant (offsets 45, 46) by the coding H; the code
// is one higher when the scan has a fixed length (CtrlMode bit 1).
CompressionBytes compressionBytes(uint32_t scanMode, bool fixedLength)
{
    // The coding is the top byte of the full ScanMode, so the caller must not mask it off first.
    // For example, 0x3000004 with a fixed length gives code 4, variant 1 and jpeg true.
    uint32_t h = scanMode >> 24;
    uint8_t step = fixedLength ? 1 : 0;
    switch (h) {
    case 1:
    case 2: {
        uint8_t variant = scanMode == 0x1000004 ? 1 : scanMode == 0x2000004 ? 2 : 0;
        return {static_cast<uint8_t>(1 + step), variant, false};
    }
    case 3:
    case 4:
    case 5:
    case 6: {
        uint8_t variant = 0;
        switch (scanMode) {
        case 0x3000004: variant = 1; break;
        case 0x4000004: variant = 2; break;
        case 0x5000004: variant = 3; break;
        case 0x6000002: variant = 4; break;
        default: break;
        }
        return {static_cast<uint8_t>(3 + step), variant, true};
    }
    case 7: return {static_cast<uint8_t>(5 + step), 0, false};
    case 11:
    case 12: {
        // Variant 1 is reserved for these four modes; everything else under codings 11 and 12 gets
        // 2.
        bool first = scanMode == 0xB000000 || scanMode == 0xB000001 || scanMode == 0xB000003 || scanMode == 0xB000005;
        return {static_cast<uint8_t>(7 + step), static_cast<uint8_t>(first ? 1 : 2), false};
    }
    case 13: return {static_cast<uint8_t>(9 + step), 0, false};
    default: return {0, 0, false};
    }
}

uint8_t firstFeederFlags(uint32_t e, uint16_t ctrlMode)
{
    uint8_t f = 0;
    // Bits 6 to 8 form a number. Any nonzero value sets 0x80, and 1 to 3 add a pattern below it: 2
    // gives 0xE0, while 4 to 7 leave just 0x80.
    uint32_t v = (e >> 6) & 7;
    if (v != 0) {
        f |= 0x80;
        if (v == 1)
            f |= 0x20;
        else if (v == 2)
            f |= 0x60;
        else if (v == 3)
            f |= 0x40;
    }
    // A value of 3 sets nothing, just like 0.
    uint32_t w = (e >> 4) & 3;
    if (w == 1)
        f |= 0x0C;
    else if (w == 2)
        f |= 0x08;
    if (e & (1u << 3))
        f |= 0x10;
    if (e & (1u << 16))
        f |= 0x02;
    // Needs CtrlMode bit 0 clear and bit 2 set. secondFeederFlags sets its own 0x01 when both are
    // clear, so the two flags never occur together.
    if ((ctrlMode & 0x1) == 0 && (ctrlMode & 0x4) != 0)
        f |= 0x01;
    return f;
}

uint8_t secondFeederFlags(uint32_t e, uint16_t ctrlMode)
{
    // The low three bits move to the top of the byte: 5 becomes 0xA0.
    uint8_t f = static_cast<uint8_t>((e & 7) << 5);
    if (e & (1u << 10))
        f |= 0x10;
    if (e & (1u << 9))
        f |= 0x08;
    f |= 0x04;
    if ((ctrlMode & 0x5) == 0)
        f |= 0x01;
    return f;
}

uint8_t thirdFeederFlags(uint32_t e)
{
    // Bit 16 is skipped here because firstFeederFlags carries it.
    uint8_t f = 0;
    if (e & (1u << 11))
        f |= 0x80;
    if (e & (1u << 12))
        f |= 0x40;
    if (e & (1u << 13))
        f |= 0x20;
    if (e & (1u << 15))
        f |= 0x10;
    if (e & (1u << 17))
        f |= 0x08;
    return f;
}

} // namespace

void BuildWindowDataSet(const SCANPARAMETER_VER200 &s, uint32_t ctrlId, ZV_WindowDataSet_VER2 &out)
{
    // Clearing comes first because JpegQuality and FeedLengthDelta are written conditionally and
    // must otherwise read 0.
    std::memset(&out, 0, sizeof out);
    writeBE16(out.CtrlID, static_cast<uint16_t>(ctrlId));
    out.Version = 2;
    // Length is the size of this record; Length_ below is the scan length.
    writeBE16(out.Length, kWindowDataSetSize);
    writeBE16(out.BaseUnit, 300);
    writeBE32(out.Left, s.Left);
    writeBE32(out.Top, s.Top);
    writeBE32(out.Width, s.Width);
    writeBE32(out.Length_, s.Length);
    writeBE16(out.XRes, s.XRes);
    writeBE16(out.YRes, s.YRes);
    writeBE32(out.PixelNum, s.PixelNum);
    writeBE32(out.LineNum, s.LineNum);
    writeBE32(out.BytesPerLine, static_cast<uint32_t>(s.BitsPerPixel * s.PixelNum) / 8);

    // Drops the coding byte, so JPEG colour 0x3000004 selects its image bits as plain mode 4.
    uint32_t m = s.ScanMode & 0xFFFFFF;
    writeBE32(out.ImageModeBits, imageModeBits(m, s.BitsPerPixel));
    writeBE16(out.ScanMethod, s.ScanMethod);
    CompressionBytes c = compressionBytes(s.ScanMode, (s.CtrlMode & 0x2) != 0);
    out.CompressionCode = c.code;
    out.CompressionVariant = c.variant;
    if (c.jpeg)
        out.JpegQuality = static_cast<uint8_t>(s.Compression);

    // Shifts the signed setting into an unsigned byte: -128 is sent as 0, and 0 as 128.
    out.Contrast = static_cast<uint8_t>(s.Contrast + 128);
    out.Brightness = static_cast<uint8_t>(s.Brightness + 128);
    out.DitherIndex = s.DitherIndex;
    out.Highlight = s.Highlight;
    out.Shadow = s.Shadow;
    // Speed takes bits 5 to 7, the filter bits 1 to 4 and inversion bit 0. Speed 2, filter 3 and
    // inversion on give 0x47.
    out.ToneFlags =
        static_cast<uint8_t>(((s.SpeedMode & 7) << 5) | ((s.ColorFilter & 0x0F) << 1) | (s.Invert != 0 ? 1 : 0));
    out.Threshold = s.Threshold;

    // Duplex jobs count sheets, not sides.
    uint32_t pages = s.ScanMethod == 4 ? (s.JobPages + 1) / 2 : s.JobPages;
    // Halving rounds up, so 5 sides count as 3 sheets.
    writeBE16(out.PageCount, static_cast<uint16_t>(pages));
    out.BackgroundLines = s.byBackgroundLines;
    // Sent relative to the scan length; a detection length 100 units shorter goes out as 0xFF9C in
    // two's complement.
    if (s.DetectFeedLength != 0)
        writeBE16(out.FeedLengthDelta, static_cast<uint16_t>(s.DetectFeedLength - s.Length));

    out.FeederFlags[0] = firstFeederFlags(s.ExtParam0, s.CtrlMode);
    out.FeederFlags[1] = secondFeederFlags(s.ExtParam0, s.CtrlMode);
    out.FeederFlags[2] = thirdFeederFlags(s.ExtParam0);
    out.ThinPaper = static_cast<uint8_t>(s.ThinPaperMode << 5);
    writeBE16(out.ShowSelectionsLCD, s.ShowSelectionsLCD);
    out.UltrasonicSensitivity = s.UltrasonicSensitivity;
    // Separates mode 3 from mode 0, whose image-mode bits are identical.
    out.DynamicThreshold = m == 3 ? 1 : 0;
}

} // namespace zvlld
