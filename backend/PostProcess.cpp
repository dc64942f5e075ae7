// PostProcess.cpp - resolution change, colour matching and format
// conversion of one page, in the page buffer.
#include "PostProcess.h"

#include "Binding.h"
#include "ByteTable.h"
#include "Debug.h"
#include "ScanParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace mrz {

namespace {

// Turns one scanned page into the form still owed to the frontend, working on the handle's page
// buffer and rewriting raw_info as the bytes change. PostProcessPage drives the rest: it brings
// the page to the wanted resolution, applies the tone curve or an ICC conversion to colour,
// reduces to bilevel if that is the one form left, then publishes the geometry. The order matters,
// because each helper reads the geometry the previous one left in Image_Info. A tone table may
// stay pending in the page buffer, and CopyPageBytes applies it while copying out.
struct CurvePoint {
    int in, out;
};

// Telling points of the four tone curves; straight lines between them.
const std::vector<CurvePoint> kCurves[4] = {
    {{0, 0}, {9, 0}, {10, 1}, {32, 32}, {96, 96}, {128, 172}, {160, 234}, {181, 255}, {255, 255}},
    {{0, 0},
     {1, 6},
     {2, 13},
     {3, 19},
     {4, 26},
     {10, 44},
     {32, 82},
     {64, 120},
     {96, 150},
     {128, 175},
     {160, 198},
     {192, 218},
     {255, 255}},
    {{0, 0}, {2, 0}, {10, 35}, {32, 76}, {64, 122}, {96, 162}, {128, 196}, {160, 229}, {188, 255}, {255, 255}},
    {{0, 0},
     {1, 13},
     {2, 22},
     {3, 28},
     {4, 34},
     {10, 56},
     {32, 99},
     {64, 137},
     {96, 165},
     {128, 188},
     {160, 208},
     {192, 225},
     {254, 255},
     {255, 255}},
};

uint8_t clampSample(double v)
{
    if (v >= 254.5)
        return 255;
    if (v <= 0.5)
        return 0;
    return static_cast<uint8_t>(v);
}

} // namespace

// Fills the curve by integer interpolation between neighbouring points. In mode 1, input 112 lies
// between (96, 96) and (128, 172), giving 96 + 76 * 16 / 32 = 134. Each point list must start at
// input 0 and end at 255, or entries of the caller's array stay unset. A mode outside 1 to 4 takes
// the nearest curve.
void ColorMatchCurve(int mode, uint8_t curve[256])
{
    const std::vector<CurvePoint> &points = kCurves[std::clamp(mode, 1, 4) - 1];
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const CurvePoint a = points[k], b = points[k + 1];
        for (int i = a.in; i <= b.in; ++i)
            curve[i] = static_cast<uint8_t>(a.out + (b.out - a.out) * (i - a.in) / std::max(1, b.in - a.in));
    }
}

// Bilinear resampling into a separate buffer. Each refusal comes before the first write, so on
// false both info and out are as the caller left them.
bool AlterImageResolution(std::span<const uint8_t> src, Image_Info *info, uint16_t dest, PageBytes *out)
{
    const uint32_t W = info->Width, H = info->Height, R = info->Resolution;
    const uint32_t channels = info->BitsPerPixel == 24 ? 3 : info->BitsPerPixel == 8 ? 1 : 0;
    if (channels == 0 || W == 0 || H == 0 || R == 0 || dest == 0)
        return false;
    // The products are taken in 64 bits and the division truncates: 2550 pixels at 300 taken to
    // 200 give 1700. A result of zero pixels either way is refused.
    const uint64_t W2 = uint64_t{dest} * W / R, H2 = uint64_t{dest} * H / R;
    if (W2 == 0 || H2 == 0 || uint64_t{info->BytesPerLine} * H > src.size())
        return false;
    const uint64_t rowOut = W2 * channels;
    out->assign(rowOut * H2, 0);
    const uint32_t L = info->BytesPerLine;
    // Target pixel centres mapped onto the source grid end to end; a
    // one-pixel target takes the first source pixel.
    const double fxStep = W2 > 1 ? static_cast<double>(W - 1) / static_cast<double>(W2 - 1) : 0.0;
    // Dividing by H2 - 1 makes the last target row land on the last source row. The min and clamp
    // in the loops absorb floating-point error at that end.
    const double fyStep = H2 > 1 ? static_cast<double>(H - 1) / static_cast<double>(H2 - 1) : 0.0;
    for (uint64_t y = 0; y < H2; ++y) {
        const double fy = static_cast<double>(y) * fyStep;
        const uint32_t sy = std::min<uint32_t>(static_cast<uint32_t>(fy), H - 1);
        const double b = std::clamp(fy - sy, 0.0, 1.0);
        const uint8_t *r0 = src.data() + uint64_t{sy} * L;
        // The last row has no row below it. Its fraction b is zero apart from rounding, so leaving
        // out the lower terms does not darken the page; the same holds for the last column and its
        // right neighbour.
        const uint8_t *r1 = sy + 1 < H ? r0 + L : nullptr;
        uint8_t *o = out->data() + y * rowOut;
        for (uint64_t x = 0; x < W2; ++x) {
            const double fx = static_cast<double>(x) * fxStep;
            const uint32_t sx = std::min<uint32_t>(static_cast<uint32_t>(fx), W - 1);
            const double a = std::clamp(fx - sx, 0.0, 1.0);
            const bool right = sx + 1 < W;
            for (uint32_t c = 0; c < channels; ++c) {
                const size_t i0 = size_t{sx} * channels + c, i1 = i0 + channels;
                // The four neighbours are weighted by nearness and the weights add up to 1; with a
                // = b = 0.5 each counts a quarter.
                double v = (1 - a) * (1 - b) * r0[i0];
                if (right)
                    v += a * (1 - b) * r0[i1];
                if (r1) {
                    v += (1 - a) * b * r1[i0];
                    if (right)
                        v += a * b * r1[i1];
                }
                o[x * channels + c] = clampSample(v);
            }
        }
    }
    // The geometry changes only now, after the loops are done with the old one. Rows are packed,
    // so BytesPerLine is exactly the new width times the channels.
    info->Width = static_cast<uint32_t>(W2);
    info->Height = static_cast<uint32_t>(H2);
    info->BytesPerLine = static_cast<uint32_t>(rowOut);
    info->Resolution = dest;
    return true;
}

// Working forwards in place is possible because a gray pixel is written at or before the colour
// bytes it came from, provided BytesPerLine is at least 3 * Width. The weights add up to 10, so
// the result fits a byte: (200, 100, 50) gives 1250 / 10 = 125.
void ColorToGray(uint8_t *data, Image_Info *info)
{
    const uint32_t W = info->Width;
    for (uint32_t y = 0; y < info->Height; ++y) {
        const uint8_t *in = data + uint64_t{y} * info->BytesPerLine;
        uint8_t *out = data + uint64_t{y} * W;
        for (uint32_t x = 0; x < W; ++x)
            out[x] = static_cast<uint8_t>((3 * in[3 * x] + 6 * in[3 * x + 1] + in[3 * x + 2]) / 10);
    }
    info->BitsPerPixel = 8;
    info->BytesPerLine = W;
}

// Needs a second buffer because the page grows up to eightfold, one byte for each bit. Pad bits
// are dropped, as the gray rows are exactly Width bytes long.
bool BilevelToGray(std::span<const uint8_t> bits, Image_Info *info, PageBytes *gray)
{
    const uint32_t W = info->Width, H = info->Height, L = info->BytesPerLine;
    // A row must hold all its pixels, so 10 pixels need at least 2 bytes, and the buffer must hold
    // all the rows. Both are checked before gray or info is touched.
    if (W == 0 || H == 0 || L < (uint64_t{W} + 7) / 8 || uint64_t{L} * H > bits.size())
        return false;
    gray->assign(uint64_t{W} * H, 0);
    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t *in = bits.data() + uint64_t{y} * L;
        uint8_t *out = gray->data() + uint64_t{y} * W;
        for (uint32_t x = 0; x < W; ++x)
            out[x] = (in[x / 8] & (0x80u >> (x % 8))) ? 0 : 255;
    }
    info->BitsPerPixel = 8;
    info->BytesPerLine = W;
    return true;
}

void GrayToBW(uint8_t *data, Image_Info *info, uint8_t threshold)
{
    const uint32_t W = info->Width;
    const uint32_t outBpl = (W + 7) / 8;
    // The packed row is built aside: in the first row input and output start at the same byte, and
    // clearing the output there would destroy pixels not yet read.
    std::vector<uint8_t> row(outBpl);
    for (uint32_t y = 0; y < info->Height; ++y) {
        const uint8_t *in = data + uint64_t{y} * info->BytesPerLine;
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < W; ++x)
            if (in[x] >= threshold)
                row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        // Pad bits read as background (white, before the inversion).
        for (uint32_t x = W; x < outBpl * 8; ++x)
            row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        // Packed rows are no longer than gray rows, so this write ends before the next input row
        // begins.
        std::memcpy(data + uint64_t{y} * outBpl, row.data(), outBpl);
    }
    info->BitsPerPixel = 1;
    info->BytesPerLine = outBpl;
}

// Splits the range at mapEnd. With mapEnd 1000, from 900 and n 300, the first 100 bytes go through
// the table and the other 200 are copied as they are.
void CopyPageBytes(const PageBuffer &page, uint64_t from, uint64_t n, uint8_t *out)
{
    const uint8_t *in = page.bytes.data() + from;
    const uint64_t mapped = page.mapOnRead && from < page.mapEnd ? std::min(n, page.mapEnd - from) : 0;
    ApplyByteTable(page.readMap.data(), in, out, mapped);
    if (mapped < n)
        std::memcpy(out + mapped, in + mapped, n - mapped);
}

int PostProcessPage(Zorvik_Scanner *s)
{
    Image_Info &info = s->raw_info;
    PageBuffer &page = s->driver_buffer;
    // Clears the mark a previous page may have left; otherwise its table would be applied to this
    // page too.
    page.mapOnRead = false;
    // An empty mask means no form is pending, so it is rebuilt from the setting. The front side
    // uses bits 0, 2 and 4, the back bits 1, 3 and 5 shifted down by one. For the back, 0x22
    // becomes 0x11 and then 0x5: bilevel and colour.
    if (s->bRemainOutputMode == 0) {
        const uint8_t mask = s->adv_setting.MultistreamInternal;
        const uint8_t bits = s->bFrontScan ? (mask & 0x15) : static_cast<uint8_t>((mask & 0x2A) >> 1);
        s->bRemainOutputMode =
            static_cast<uint8_t>(((bits & 0x01) ? 0x1 : 0) | ((bits & 0x04) ? 0x2 : 0) | ((bits & 0x10) ? 0x4 : 0));
    }
    if (info.BitsPerPixel == 1 && info.Resolution != s->nRealRes && info.Resolution != 0) {
        // A bilevel page (1 for black) is resampled as gray and thresholded
        // again below.
        PageBytes gray;
        if (!BilevelToGray(page.bytes, &info, &gray))
            return SANE_STATUS_IO_ERROR;
        page.bytes = std::move(gray);
        page.dataSize = page.bytes.size();
    }
    if (info.Resolution != s->nRealRes && info.Resolution != 0) {
        PageBytes resampled;
        // A refusal is not an error: the page goes on at its old resolution, which info still
        // states.
        if (AlterImageResolution(page.bytes, &info, s->nRealRes, &resampled)) {
            page.bytes = std::move(resampled);
            page.dataSize = page.bytes.size();
        }
    }
    const uint8_t colorMatch = s->adv_setting.ColorMatch;
    if (info.BitsPerPixel == 24 && (s->bRemainOutputMode & 0x4) && colorMatch != 0) {
        uint8_t curve[256], tone[256], table[256];
        ColorMatchCurve(colorMatch, curve);
        // Scales the percentage to the range of a byte's half: 50 becomes 63.
        const int b = static_cast<int>(FixedToDouble(s->val[OPT_BRIGHTNESS].w)) * 127 / 100;
        const int c = static_cast<int>(FixedToDouble(s->val[OPT_CONTRAST].w)) * 127 / 100;
        BuildGammaTable(tone, b, c, 255, 0, 100);
        // The mode's curve comes first and the user's brightness and contrast act on its result.
        for (int i = 0; i < 256; ++i)
            table[i] = tone[curve[i]];
        const uint64_t n = std::min<uint64_t>(page.dataSize, uint64_t{info.Height} * info.BytesPerLine);
        CmsApi &cms = Libs().cms;
        bool converted = false;
        if (colorMatch >= 2 && cms.ZV_Icc_SetProfile) {
            // Indexed by the colour-match mode. This branch starts at mode 2, so the first two
            // slots only keep the index direct.
            static const int intents[5] = {0, 0, 0, 3, 3}, spaces[5] = {0, 0, 34, 36, 10};
            const char *suffix = s->source_mode == ZV_ADF_DUPLEX && !s->bFrontScan ? "R"
                                 : s->source_mode == ZV_NORMAL                     ? "FB"
                                                                                   : "";
            std::string path =
                std::string("/usr/share/color/icc/") + kBackendName + "/" + s->szModelName + suffix + ".icc";
            // A profile for one side or for the flatbed is optional; where it cannot be read, the
            // model's general profile is used.
            if (*suffix && access(path.c_str(), R_OK) != 0)
                path = std::string("/usr/share/color/icc/") + kBackendName + "/" + s->szModelName + ".icc";
            // On 0xFFFF the conversion is skipped and the page keeps its unmatched colours.
            if (cms.ZV_Icc_SetProfile(path.c_str(), nullptr, intents[colorMatch], 0, spaces[colorMatch]) != 0xFFFF) {
                if (cms.ZV_Icc_SetIntent)
                    cms.ZV_Icc_SetIntent(intents[colorMatch], 0, spaces[colorMatch]);
                if (cms.ZV_Icc_Adjust)
                    cms.ZV_Icc_Adjust(0.0, 0.0, 0.0, table, table, table, 256);
                if (cms.ZV_Icc_Convert2)
                    for (uint32_t y = 0; y < info.Height; ++y) {
                        uint8_t *row = page.bytes.data() + uint64_t{y} * info.BytesPerLine;
                        cms.ZV_Icc_Convert2(row, row, static_cast<int>(info.Width));
                    }
            }
            converted = true;
        }
        if (!converted && colorMatch == 1) {
            // Where the bilevel step below rewrites the page, it needs the
            // mapped bytes now; otherwise they are mapped on their way out.
            const bool bilevelNext = !(s->bRemainOutputMode & 0x6) && (s->bRemainOutputMode & 0x1);
            if (bilevelNext) {
                ApplyByteTable(table, page.bytes.data(), page.bytes.data(), n);
            } else {
                // The local table is copied because it must outlive this call. From here
                // page.bytes holds unmapped values, so a direct reader would miss the colour
                // match.
                std::copy(std::begin(table), std::end(table), page.readMap.begin());
                page.mapEnd = n;
                page.mapOnRead = true;
            }
        }
    }
    // Reduces the page only when bilevel is the sole form left; while gray or colour is pending,
    // the fuller data must survive.
    if (!(s->bRemainOutputMode & 0x6) && (s->bRemainOutputMode & 0x1) && info.BitsPerPixel != 1) {
        if (info.BitsPerPixel == 24)
            ColorToGray(page.bytes.data(), &info);
        GrayToBW(page.bytes.data(), &info, 128);
        page.dataSize = uint64_t{info.Height} * info.BytesPerLine;
        // GrayToBW sets 1 for light pixels, while a bilevel page uses 1 for black. The inversion
        // also turns the pad bits to 0, which is white here.
        for (uint64_t i = 0; i < page.dataSize; ++i)
            page.bytes[i] = static_cast<uint8_t>(~page.bytes[i]);
    }
    s->window_remain_size = uint64_t{info.Height} * info.BytesPerLine;
    // Strikes off the form just produced. A mask of 0x5 with a colour page leaves 0x1, so the next
    // call goes on to bilevel instead of rebuilding the mask.
    if (info.BitsPerPixel == 1)
        s->bRemainOutputMode &= static_cast<uint8_t>(~0x1);
    else if (info.BitsPerPixel == 8)
        s->bRemainOutputMode &= static_cast<uint8_t>(~0x2);
    else if (info.BitsPerPixel == 24)
        s->bRemainOutputMode &= static_cast<uint8_t>(~0x4);
    // Returns before params_after_ip is written, so an empty page leaves the earlier parameters in
    // place.
    if (info.Width == 0 || info.Height == 0 || info.BytesPerLine == 0)
        return SANE_STATUS_INVAL;
    SANE_Parameters &p = s->params_after_ip;
    p.format = info.BitsPerPixel == 24 ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p.depth = info.BitsPerPixel == 1 ? 1 : 8;
    p.pixels_per_line = static_cast<SANE_Int>(info.Width);
    p.lines = static_cast<SANE_Int>(info.Height);
    p.bytes_per_line = static_cast<SANE_Int>(info.BytesPerLine);
    p.last_frame = SANE_TRUE;
    return SANE_STATUS_GOOD;
}

} // namespace mrz
