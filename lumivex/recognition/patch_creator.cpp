// The patch sheet creator: white sheet, four full-width bars at the top
// repeated mirrored at the bottom, the bars turned by 90 degrees in a
// middle band, and the label.
#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "recognition/patch_code.h"
#include "recognition/patch_glyphs.h"

namespace {

// Draws a complete patch sheet into a buffer the caller supplies. After the checks, the sheet is
// filled white, the family's measures are turned into pixels once, and the top bars, the middle
// band and the label are drawn from that one geometry. The order matters: the bars and the band
// build a single row on top of the white fill and copy it downwards, so the fill must come first.
// Black goes through blackSpan, except for whole bytes of 1-bit top bars and the colour bytes of
// the label.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kLib = "PCRPatchCodeLib";

using lv::recog::PatchImage;

// Rounds to the nearest sample for positive lengths: 0.0625 inch at 200 per inch is 12.5 and
// becomes 13.
int64_t inches(double v, int64_t res) { return int64_t(v * double(res) + 0.5); }

// Geometry of one family at the sheet's resolution.
struct SheetGeometry {
    int64_t x0 = 0, y0 = 0, xl = 0;
    int64_t barTop = 0;             // top of bar 1
    int64_t narrowH = 0, wideH = 0; // bar heights
    int64_t gapOrPitchY = 0;        // Kodak: gap N; numbered: pitch Py
    bool kodak = false;
    int64_t r0 = 0; // first row of the middle band
    int64_t narrowW = 0, wideW = 0, pitchX = 0;
};

SheetGeometry geometryOf(bool kodak, int64_t xres, int64_t yres)
{
    SheetGeometry g;
    g.kodak = kodak;
    // Both margins are rounded down to a multiple of 8: 0.6 inch at 300 per inch is 180 and
    // becomes 176.
    g.x0 = inches(0.6, xres) & ~int64_t(7);
    g.y0 = inches(0.6, yres) & ~int64_t(7);
    if (kodak) {
        const int64_t n = inches(0.08, yres);
        g.narrowH = n;
        g.wideH = inches(0.2, yres);
        g.gapOrPitchY = n;
        g.xl = g.x0 + n;
        g.barTop = g.y0 + n;
        // At 200 per inch this is 120 + 48 + 160 = 328, which leaves 32 white rows below the last
        // top bar, since the bars fill rows 136 to 295.
        g.r0 = g.y0 + 3 * n + inches(0.8, yres);
        g.narrowW = inches(0.08, xres);
        g.wideW = inches(0.2, xres);
    } else {
        const int64_t wx = inches(0.125, xres);
        g.narrowH = inches(0.0625, yres);
        g.wideH = inches(0.125, yres);
        // The pitch is fixed whatever the bar's width, so the gap takes up the difference: at 200
        // per inch the pitch is 38, and a bar of 25 leaves a gap of 13, a bar of 13 a gap of 25.
        g.gapOrPitchY = inches(0.1875, yres);
        g.xl = g.x0 + wx;
        g.barTop = g.y0 + g.wideH;
        g.r0 = g.y0 + g.wideH + inches(1.0, yres);
        g.narrowW = inches(0.0625, xres);
        g.wideW = wx;
        g.pitchX = inches(0.1875, xres);
    }
    return g;
}

int64_t rowBytes(const PatchImage &s) { return (s.channels * s.bitsPerSample * s.width) / 8; }
// The extra byte of a four-channel pixel that white leaves 0, or -1.
int extraByte(const PatchImage &s)
{
    if (s.channels != 4 || s.channelSeq < 1 || s.channelSeq > 5)
        return -1;
    return s.channelSeq == 2 || s.channelSeq == 4 ? 3 : 0;
}

void whiteFill(const PatchImage &s)
{
    uint8_t *row0 = s.pixels;
    const int64_t full = rowBytes(s);
    std::memset(row0, 0xFF, size_t(full));
    // Only the pixels that exist in the last byte are set, from the high bit down: for width 1701
    // the remainder is 5 and the byte becomes 0xF8.
    if (s.bitsPerSample == 1 && s.width % 8 != 0)
        row0[full] = uint8_t(0xFF00 >> (s.width % 8));
    if (const int extra = extraByte(s); extra >= 0)
        for (int64_t x = 0; x < s.width; ++x)
            row0[x * 4 + extra] = 0;
    // The copy stops at the last byte that holds pixels, so any padding in rows after the first
    // keeps its old content.
    const int64_t used = (s.channels * s.bitsPerSample * s.width + 7) / 8;
    for (int64_t y = 1; y < s.height; ++y)
        std::memcpy(s.pixels + y * s.bytesPerLine, row0, size_t(used));
}

// Black pixels [x0, x1) of a row.
void blackSpan(const PatchImage &s, uint8_t *row, int64_t x0, int64_t x1)
{
    // The span is cut to the sheet first, so callers may pass edges that lie outside it; an empty
    // or reversed span draws nothing.
    x0 = std::max<int64_t>(0, x0);
    x1 = std::min(s.width, x1);
    if (x0 >= x1)
        return;
    if (s.bitsPerSample == 1) {
        for (int64_t x = x0; x < x1; ++x)
            row[x / 8] &= uint8_t(~(0x80 >> (x & 7)));
        return;
    }
    // All channels are cleared, a four-channel pixel's extra byte included; for channel orders 1
    // to 5 the white fill had already set that byte to 0.
    std::memset(row + x0 * s.channels, 0, size_t((x1 - x0) * s.channels));
}

// The four top bars, each row also drawn at height - 1 - r.
void topBars(const PatchImage &s, int code, const SheetGeometry &g)
{
    std::vector<uint8_t> bar(size_t(s.bytesPerLine));
    // Row 0 is still plain white here, so the copy brings the side margins along and only the bar
    // itself has to be blackened.
    std::memcpy(bar.data(), s.pixels, bar.size());
    // At 1 bit the bar is made of whole bytes: a left edge of 145 starts at byte 18, which is
    // pixel 144.
    if (s.bitsPerSample == 1)
        std::memset(bar.data() + g.xl / 8, 0, size_t(std::max<int64_t>(0, (s.width - 2 * g.xl + 7) / 8)));
    else
        blackSpan(s, bar.data(), g.xl, s.width - g.xl);
    int64_t top = g.barTop;
    for (int k = 0; k < 4; ++k) {
        const bool wide = (code & (0x08 >> k)) != 0;
        const int64_t h = wide ? g.wideH : g.narrowH;
        for (int64_t r = top; r < top + h; ++r)
            for (const int64_t row : {r, s.height - 1 - r})
                if (row >= 0 && row < s.height)
                    std::memcpy(s.pixels + row * s.bytesPerLine, bar.data(), bar.size());
        // Kodak bars are separated by a constant gap, so the step depends on the bar just drawn;
        // numbered bars start at a constant pitch.
        top += g.kodak ? h + g.gapOrPitchY : g.gapOrPitchY;
    }
}

bool drawsMiddleBand(const PatchImage &s)
{
    if (s.bitsPerSample == 1)
        return true;
    if ((s.channels == 1 || s.channels == 3) && s.channelSeq == 0)
        return true;
    return s.channels == 4 && s.channelSeq >= 1 && s.channelSeq <= 5;
}

// The bars turned by 90 degrees, with their mirrored twins, in rows
// R0 .. height - R0 - 1.
void middleBand(const PatchImage &s, int code, const SheetGeometry &g)
{
    if (!drawsMiddleBand(s) || g.r0 >= s.height)
        return;
    uint8_t *row = s.pixels + g.r0 * s.bytesPerLine;
    // At 1 bit the right-hand twins are counted from the width rounded down to a multiple of 8:
    // for width 1700 that is 1696, so pixel 145 is paired with pixel 1550. At the other depths
    // they are counted from the full width.
    const int64_t w8 = s.width & ~int64_t(7);
    int64_t c = g.xl;
    for (int k = 0; k < 4; ++k) {
        const bool wide = (code & (0x08 >> k)) != 0;
        const int64_t b = wide ? g.wideW : g.narrowW;
        if (s.bitsPerSample == 1) {
            for (int64_t x = c; x < c + b; ++x) {
                blackSpan(s, row, x, x + 1);
                blackSpan(s, row, w8 - 1 - x, w8 - x);
            }
        } else {
            blackSpan(s, row, c, c + b);
            blackSpan(s, row, s.width - 1 - c - b, s.width - 1 - c);
        }
        c = g.kodak ? c + b + g.narrowW : c + g.pitchX;
    }
    // The first band row was drawn in place over white; the rest are copies of it, ending R0 rows
    // above the sheet's bottom edge.
    for (int64_t y = g.r0 + 1; y <= s.height - g.r0 - 1; ++y)
        std::memcpy(s.pixels + y * s.bytesPerLine, row, size_t(s.bytesPerLine));
}

void label(const PatchImage &s, int code, const SheetGeometry &g)
{
    const bool colour = (s.channels == 3 || s.channels == 4) && s.channelSeq <= 5;
    if (!(s.bitsPerSample == 1 || s.channels == 1 || colour))
        return;
    const int64_t ly = inches(0.16, s.yResolution), rows = s.yResolution / 5;
    // Steps in 1/4096 of a label cell per pixel, at 100 cells per inch: at resolution 200 the step
    // is 2048, half a cell.
    const int64_t sx = 409600 / s.xResolution, sy = 409600 / s.yResolution;
    for (int64_t j = 0; j < rows && ly + j < s.height; ++j) {
        // Adding 2048 rounds to the nearest cell. At 200 per inch there are 40 rows, and the last
        // one, j = 39, gives 81920 >> 12 = 20, past the 20 label rows, and is skipped.
        const int64_t gy = (2048 + j * sy) >> 12;
        if (gy > 19)
            continue;
        uint8_t *row = s.pixels + (ly + j) * s.bytesPerLine;
        for (int64_t i = 0; g.xl + i < s.width; ++i) {
            const int64_t gx = (2048 + i * sx) >> 12;
            if (gx > 72)
                break;
            if (lv::recog::patchLabelInk(code, int(gx), int(gy))) {
                const int64_t x = g.xl + i;
                if (s.bitsPerSample == 1 || s.channels == 1) {
                    blackSpan(s, row, x, x + 1);
                } else {
                    // The three colour bytes; a four-channel pixel's extra
                    // byte keeps what the fill gave it.
                    const int extra = s.channels == 4 ? (extraByte(s) >= 0 ? extraByte(s) : 3) : -1;
                    for (int b = 0; b < s.channels; ++b)
                        if (b != extra)
                            row[x * s.channels + b] = 0;
                }
            }
        }
    }
}

} // namespace

int LVPCRPatchCodeCreator(int code, const PatchImage &s)
{
    const char *name = __func__;
    if (s.pixels == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", kLib, __LINE__, name);
        return -10;
    }
    if ((s.bitsPerSample != 8 && s.bitsPerSample != 1) || (s.channels != 1 && s.channels != 3 && s.channels != 4) ||
        s.xResolution < 50 || s.channelSeq > 5 || s.yResolution < 50) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Not support!!\n", kLib, __LINE__, name);
        return -4;
    }
    // At 200 per inch the least side is 690 samples, twice the numbered family's R0 of 345, so the
    // top bars and their mirrored copies cannot meet. Returning before the fill leaves a small
    // sheet untouched.
    if (s.height < inches(3.45, s.yResolution) || s.width < inches(3.45, s.xResolution))
        return 2;
    if (s.bytesPerLine < (s.channels * s.bitsPerSample * s.width + 7) / 8) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", kLib, __LINE__, name);
        return -2;
    }
    // The last check before drawing: a code without a type is refused while the buffer still has
    // its old content.
    if (lv::recog::patchTypeOf(code) == 0) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Not support type of Patch Code!!\n", kLib, __LINE__, name);
        return -4;
    }
    whiteFill(s);
    const SheetGeometry g = geometryOf((code & 0x10) != 0, s.xResolution, s.yResolution);
    topBars(s, code, g);
    middleBand(s, code, g);
    label(s, code, g);
    return 1;
}
