// JpegEntryRules.cpp - the request and result rules of the JPEG entry points.
#include "jpeg/api/JpegEntryRules.h"

#include <algorithm>

#include "crop/JPGChannelOrder.h"
#include "frame/scan_modes.h"

int64_t jpgDecoderChannelSeq(uint32_t outMode) { return lv::modeChannelOrder(lv::lowMode(outMode)); }

// A line count of 0 stands for the whole image, so it passes only at posY 0. For example, 32 lines
// pass at any posY, while 40 are refused because 40 % 16 leaves 8.
bool jpgBadStripRequest(int64_t posY, int64_t lines) { return lines % kJpgStripUnit != 0 || (posY != 0 && lines == 0); }

void jpgWriteDecodeGeometry(NIDATA &ni, const JpgDecodeGeometry &g)
{
    ni.InImage.Pixel = static_cast<uint32_t>(g.width);
    ni.OutImage.ImageWidth = static_cast<uint32_t>(g.width);
    ni.InImage.Line = static_cast<uint32_t>(g.height);
    ni.OutImage.ImageHeight = static_cast<uint32_t>(g.height);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(g.bits);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(g.bytesPerLine);
    if (g.xRes > 0)
        ni.InImage.XRes = static_cast<uint16_t>(g.xRes);
    if (g.yRes > 0)
        ni.InImage.YRes = static_cast<uint16_t>(g.yRes);
}

// Depths other than 8, 24 and 32 leave both fields as the caller set them.
void jpgWriteDecodeModes(NIDATA &ni, int64_t bits)
{
    const uint8_t high = ni.InImage.ScanMode & 0x80;
    if (bits == 8) {
        ni.InImage.SamplePerPixel = 1;
        ni.InImage.ScanMode = high | 2;
    } else if (bits == 24) {
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.ScanMode = high | 4;
    } else if (bits == 32) {
        ni.InImage.SamplePerPixel = 4;
        ni.InImage.ScanMode = static_cast<uint8_t>(high | lv::lowMode(ni.OutImage.OutMode));
    }
}

int64_t jpgEncoderChannelSeq(uint8_t scanMode, uint8_t bitsPerPixel)
{
    // The depth goes along with the mode because the mode alone does not settle whether a pixel
    // takes three or four bytes.
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return 0;
    return jpgOrderFromMode(lv::lowMode(scanMode), bitsPerPixel);
}

int64_t jpgEncoderStride(const LVINIMAGE &in)
{
    // Widening Pixel before the multiplication keeps wide rows from wrapping at 32 bits. With 101
    // pixels of 24 bits the packed row is 303 bytes, so BytesPerLine 304 gives 304 and
    // BytesPerLine 0 gives 303.
    return std::max<int64_t>(in.BytesPerLine, (static_cast<int64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8);
}

const uint8_t *jpgEncoderRegion(const void *src, const LVINIMAGE &in, int64_t stride)
{
    // The stride must be the one the rows are read with. At 24 bits, x 10, y 2 and stride 304 give
    // 608 + 30 = 638 bytes past src.
    return static_cast<const uint8_t *>(src) + static_cast<int64_t>(in.y) * stride +
           (static_cast<int64_t>(in.x) * in.BitsPerPixel + 7) / 8;
}

void jpgWriteEncodeResult(NIDATA &ni)
{
    // The OR leaves bits already set in OutMode in place.
    ni.OutImage.OutMode |= static_cast<uint8_t>(ni.InImage.ScanMode | 0x80);
    ni.OutImage.ImageWidth = ni.InImage.Pixel;
    ni.OutImage.ImageHeight = ni.InImage.Line;
}

bool jpgIsRearSide(const LVINIMAGE &in)
{
    if (in.ScanType == 3)
        return true;
    // Page 0 counts as even, so a duplex request without a page number is taken as a rear side.
    if (in.ScanType == 2)
        return in.CurPages % 2 == 0;
    return false;
}

int64_t jpgStripChannelSeq(const LVINIMAGE &in, bool isJpeg)
{
    // Depth is tested before isJpeg, so a gray JPEG strip gives 0 and not 1.
    if (in.BitsPerPixel == 8)
        return 0;
    if (isJpeg)
        return 1;
    return lv::colourChannelOrder(lv::lowMode(in.ScanMode));
}

uint64_t jpgRawStripBytes(const LVINIMAGE &in, int64_t lines)
{
    // Without this return, lines - 1 would be cast to a huge unsigned count.
    if (lines <= 0)
        return 0;
    // Three lines of 100 pixels at 24 bits with BytesPerLine 304 span 2 * 304 + 300 = 908 bytes,
    // so padding after the last row is not counted.
    return static_cast<uint64_t>(lines - 1) * in.BytesPerLine +
           (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
}

NIDATA jpgStripDumpRequest(const LVINIMAGE &in, uint8_t quality)
{
    // Fields not copied stay zero, among them x and y, so the encoded region starts at the strip's
    // first byte.
    NIDATA d{};
    d.InImage.ScanType = in.ScanType;
    d.InImage.ScanMode = lv::lowMode(in.ScanMode);
    d.InImage.BitsPerPixel = in.BitsPerPixel;
    d.InImage.SamplePerPixel = in.SamplePerPixel;
    d.InImage.Pixel = in.Pixel;
    d.InImage.Line = in.Line;
    d.InImage.BytesPerLine = in.BytesPerLine;
    d.InImage.ScanTypeMaxWidth = in.ScanTypeMaxWidth;
    d.InImage.XRes = in.XRes;
    d.InImage.YRes = in.YRes;
    d.OutImage.OutMode = in.BitsPerPixel == 8 ? 2 : 4;
    // Gray and Color get the same settings, so they hold whichever of the two the encode uses.
    d.OutImage.Gray.Compression = d.OutImage.Color.Compression = 2;
    d.OutImage.Gray.JPEGQuality = d.OutImage.Color.JPEGQuality = quality;
    return d;
}
