// ScaleImage.cpp - the scale-image module.
#include "ScaleImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The filters' window: one row above and one below.
constexpr int kHalfWindow = 1;

// Whole bytes per pixel by integer division: 24 bits give 3. Depths below 8 count as one byte, so
// the row sizes built from this never become zero through the depth alone.
uint32_t pixelBytes(uint32_t bits) { return bits < 8 ? 1 : bits / 8; }

// A zero-filled work buffer; empty when the memory cannot be had.
std::vector<uint8_t> workBuffer(uint64_t size)
{
    try {
        return std::vector<uint8_t>(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc &) {
        // An empty vector also results from a size of 0, so a caller for whom zero bytes is a
        // valid request has to tell the two apart, as ScaleBilevel does for its target.
        return {};
    }
}

// The cubic convolution kernel with parameter -1.
double cubic(double t)
{
    // Expects a distance that is not negative, so the callers pass it through fabs. The value is 1
    // at 0, 0 at 1 and 0 from 2 on; in between it is 0.625 at 0.5 and -0.125 at 1.5, and these
    // negative parts are why a weighted sum can leave the byte range.
    if (t < 1)
        return t * t * t - 2 * t * t + 1;
    if (t < 2)
        return -t * t * t + 5 * t * t - 8 * t + 4;
    return 0;
}

// `count` must be at least 1, otherwise the upper bound falls below the lower one; the scaling
// code rejects empty images before it gets here.
int64_t clampIndex(int64_t i, uint32_t count) { return std::clamp<int64_t>(i, 0, int64_t{count} - 1); }

// Copies the scaled image onto its canvas: target bytes where the target
// reaches, the background elsewhere.
void copyBack(uint8_t *src, uint32_t srcWidth, uint32_t srcHigh, const uint8_t *trg, uint32_t trgWidth,
              uint32_t trgHigh, uint32_t pb, uint8_t background)
{
    const uint64_t srcRow = uint64_t{pb} * srcWidth, trgRow = uint64_t{pb} * trgWidth;
    // The canvas keeps the size of the source image: a larger target is cropped at the right and
    // the bottom, a smaller one sits in the top left corner.
    for (uint32_t i = 0; i < srcHigh; ++i)
        for (uint32_t j = 0; j < srcWidth; ++j)
            for (uint32_t b = 0; b < pb; ++b)
                src[i * srcRow + uint64_t{j} * pb + b] =
                    j >= trgWidth || i >= trgHigh ? background : trg[i * trgRow + uint64_t{j} * pb + b];
}

// The frame of the three filters: rows r - 1, r, r + 1 of an unchanged
// copy (row 0 stands in for the row above the first), results written into
// the image; the last row is left as it is.
template <typename PerByte>
uint16_t runFilter(uint8_t *lpbuf, uint16_t width, uint16_t lines, uint8_t bits, PerByte perByte)
{
    if (!lpbuf)
        return 0;
    // Rows are taken as packed without padding, so 100 pixels of 24 bits make 300 bytes. A buffer
    // with padded rows would be filtered out of step.
    const uint32_t L = uint32_t{bits} * width / 8;
    if (lines == 0 || L == 0)
        return lines;
    std::vector<uint8_t> copy = workBuffer((uint64_t{lines} + kHalfWindow) * L);
    if (copy.empty())
        return 0;
    // With this extra row the copy's row r is the image's row r - 1, which lets the first row be
    // filtered without a special case.
    std::memcpy(copy.data(), lpbuf, L); // margin row
    std::memcpy(copy.data() + L, lpbuf, uint64_t{lines} * L);
    // Only whole groups of three bytes are filtered.
    const uint32_t groupBytes = L - L % 3;
    // Stops one row early because the last row has none below it; an image of a single line
    // therefore stays unchanged.
    for (uint32_t r = 0; r + 1 < lines; ++r) {
        const uint8_t *up = copy.data() + uint64_t{r} * L;
        const uint8_t *cur = up + L;
        const uint8_t *down = cur + L;
        uint8_t *out = lpbuf + uint64_t{r} * L;
        // Reads come from the copy alone, so a byte already written to `out` never feeds into the
        // result of its neighbours.
        for (uint32_t j = 0; j < groupBytes; ++j)
            out[j] = perByte(up, cur, down, j, L);
    }
    return lines;
}

} // namespace

MRZ_SCALE_EXPORT int local_int_max(int a, int b) { return a > b ? a : b; }
MRZ_SCALE_EXPORT int local_int_min(int a, int b) { return a < b ? a : b; }

// Builds a 256-entry lookup table in two passes: first a ramp between the shadow and highlight
// ends, then for each entry the negative-contrast curve, the brightness offset and the gamma
// curve, in that order. Each step works on the result of the one before, so changing the order
// changes the table.
MRZ_SCALE_EXPORT void LocalBuildGammaTable(uint8_t *GammaTable, int Brightness, int Contrast, uint8_t Highlight,
                                           uint8_t Shadow, uint16_t Gamma, int Invert)
{
    if (!GammaTable)
        return;
    const int H = Highlight, S = Shadow;
    int tmp[256] = {};
    int lo, m;
    if (Contrast < 0) {
        // Negative contrast squeezes the range towards the middle: at -50, 0 becomes 50 and 255
        // becomes 155 + 50 = 205. The curve is applied in the second pass, after the ramp.
        for (int i = 0; i < 256; ++i)
            tmp[i] = i * (255 + 2 * Contrast) / 255 - Contrast;
        lo = S;
        m = 255 - H;
    } else {
        // Contrast from 0 up narrows the ramp from both ends. With Contrast 100, Highlight 255 and
        // Shadow 0, d is 100, so inputs below 100 give 0, inputs from 155 on give 255, and the 55
        // steps between cover the range.
        const int d = Contrast * (H - S) / 255;
        lo = S + d;
        m = 255 - H + d;
    }
    const int span = 255 - lo - m;
    uint8_t t[256];
    for (int i = 0; i < 256; ++i) {
        int v;
        // This case has to come first, since the ramp cases below divide by `span`. A negative
        // `lo` needs a Highlight below Shadow and a Contrast above 255.
        if (span <= 0)
            v = i < lo ? 0 : 255; // no ramp left: a step
        else if (lo < 0)
            v = i < 255 - m ? i * 255 / span - lo : 255;
        else if (i < lo)
            v = 0;
        else if (i < 255 - m)
            v = (i - lo) * 255 / span;
        else
            v = 255;
        t[i] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 256; ++i) {
        int v = t[i];
        if (Contrast < 0)
            v = static_cast<uint8_t>(tmp[v]);
        // Brightness is a plain offset that saturates at 0 and 255.
        if (Brightness != 0)
            v = local_int_min(255, local_int_max(0, v + Brightness));
        // A gamma of 0 would divide by zero in the exponent; it yields a table of zeros instead,
        // and Invert has no effect on it.
        if (Gamma == 0) {
            v = 0;
        } else {
            const float base = static_cast<float>(v) / 255.0f;
            // Gamma is given in hundredths: 100 leaves values as they are, and 200 takes the
            // square root, so 64 becomes 128. The 0.5 added before floor rounds to the nearest
            // value.
            const float exponent = 100.0f / static_cast<float>(Gamma);
            v = static_cast<int>(
                std::floor(std::pow(static_cast<double>(base), static_cast<double>(exponent)) * 255 + 0.5));
            // The complement is negative as an int, but the cast to a byte below turns it into 255
            // - v: 10 becomes -11 and is stored as 245.
            if (Invert)
                v = ~v;
        }
        GammaTable[i] = static_cast<uint8_t>(v);
    }
}

// Maps each three-byte pixel through one of two tables that differ in gamma alone: the one for
// `gamma` where the third byte dominates, the one for `gamma1` elsewhere. The pixels must follow
// each other without row padding. The result is 1 even for a null image.
MRZ_SCALE_EXPORT uint16_t GammaProcess(uint8_t *srclpbuf, uint32_t srcWidth, uint32_t srcHigh, int gamma, int gamma1,
                                       int Highlight, int Shadow, int brightness, int contrast, int Filter_Red)
{
    uint8_t a[256], b[256];
    LocalBuildGammaTable(a, brightness, contrast, static_cast<uint8_t>(Highlight), static_cast<uint8_t>(Shadow),
                         static_cast<uint16_t>(gamma), 0);
    LocalBuildGammaTable(b, brightness, contrast, static_cast<uint8_t>(Highlight), static_cast<uint8_t>(Shadow),
                         static_cast<uint16_t>(gamma1), 0);
    if (!srclpbuf)
        return 1;
    const uint64_t pixels = uint64_t{srcWidth} * srcHigh;
    for (uint64_t p = 0; p < pixels; ++p) {
        uint8_t *px = srclpbuf + p * 3;
        const int p0 = px[0], p1 = px[1], p2 = px[2];
        // The third byte must exceed both others and lie more than Filter_Red above the smaller
        // one. For bytes 50, 60, 120 and a limit of 60, 120 - 50 = 70 passes, so table `a` is used
        // for all three bytes.
        const bool reddish = p2 > std::max(p0, p1) && p2 - std::min(p0, p1) > Filter_Red;
        const uint8_t *table = reddish ? a : b;
        for (int k = 0; k < 3; ++k)
            px[k] = table[px[k]];
    }
    return 1;
}

namespace mrz {

int64_t ScaleMultiByte(const ScaleView &src, const ScaleRequest &request)
{
    // The target is a work buffer which the caller must size for floor(height * yRate) rows of
    // targetWidth pixels. The visible result is written back into the source pixels at the end.
    uint8_t *const srclpbuf = src.pixels, *const trglpbuf = request.target;
    const uint32_t srcWidth = src.width, srcHigh = src.height, trgWidth = request.targetWidth;
    const double Xrate = request.xRate, Yrate = request.yRate;
    const uint32_t ZoomMode = request.zoomMode;
    // The negated comparisons also turn away a NaN rate, which `<= 0` would let through.
    if (!srclpbuf || !trglpbuf || srcWidth == 0 || srcHigh == 0 || !(Xrate > 0) || !(Yrate > 0))
        return 0;
    const uint32_t pb = pixelBytes(src.bitsPerPixel);
    const auto trgHigh = static_cast<uint32_t>(std::floor(srcHigh * Yrate));
    const uint64_t srcRow = uint64_t{pb} * srcWidth, trgRow = uint64_t{pb} * trgWidth;
    // Fetches one byte of a source pixel with row and column clamped to the image, so the kernels
    // below may ask for neighbours beyond an edge and get the edge pixel again.
    auto S = [&](int64_t row, int64_t col, uint32_t b) {
        return static_cast<double>(srclpbuf[clampIndex(row, srcHigh) * srcRow + clampIndex(col, srcWidth) * pb + b]);
    };
    if (ZoomMode == 1) {
        // Bilinear scaling. Target rows beyond `edge` blend with the source row above instead of
        // the one below. With 10 source rows and a rate of 2 there are 20 target rows and `edge`
        // is 17: row 19 maps to 9.5 and mixes source rows 9 and 8 equally.
        const auto edge = static_cast<int64_t>(trgHigh) - static_cast<int64_t>(std::floor(Yrate + 1));
        for (uint32_t y = 0; y < trgHigh; ++y) {
            const double v = y / Yrate;
            const auto u = static_cast<int64_t>(std::floor(v));
            const double dy = v - u;
            const int64_t u2 = static_cast<int64_t>(y) > edge ? u - 1 : u + 1;
            for (uint32_t x = 0; x < trgWidth; ++x) {
                // Target columns that map past the last source column repeat that column.
                const double s = std::min<double>(srcWidth - 1, x / Xrate);
                const auto k = static_cast<int64_t>(std::floor(s));
                const double dx = s - k;
                for (uint32_t b = 0; b < pb; ++b) {
                    double value = (1 - dy) * (1 - dx) * S(u, k, b) + dy * (1 - dx) * S(u2, k, b);
                    // The right neighbour has zero weight when dx is 0, so leaving it out does not
                    // change the sum; the four weights add up to 1.
                    if (dx > 0)
                        value += (1 - dy) * dx * S(u, k + 1, b) + dy * dx * S(u2, k + 1, b);
                    trglpbuf[y * trgRow + uint64_t{x} * pb + b] = static_cast<uint8_t>(value);
                }
            }
        }
    } else if (ZoomMode == 2) {
        // Bicubic scaling over 4 by 4 source pixels. Rows after `edge` step upwards through the
        // source instead of downwards, which keeps the rows near the bottom from running past the
        // image.
        const auto edge = static_cast<int64_t>(trgHigh) - 4 * static_cast<int64_t>(std::floor(Yrate + 1));
        for (uint32_t y = 0; y < trgHigh; ++y) {
            const double v = y / Yrate;
            const auto u = static_cast<int64_t>(std::floor(v));
            const double f = v - u;
            const int64_t step = static_cast<int64_t>(y) > edge ? -1 : 1;
            // The four weights add up to 1, so flat areas keep their value: a fraction of 0.5
            // gives -0.125, 0.625, 0.625 and -0.125.
            const double wy[4] = {cubic(std::fabs(f + 1)), cubic(std::fabs(f)), cubic(std::fabs(1 - f)),
                                  cubic(std::fabs(2 - f))};
            for (uint32_t x = 0; x < trgWidth; ++x) {
                // The cap keeps columns k to k + 3 inside the row. For images narrower than four
                // pixels it is negative, and the clamping in S takes over: at width 3, columns -1
                // to 2 read 0, 0, 1, 2.
                const double s = std::min<double>(static_cast<double>(srcWidth) - 4, x / Xrate);
                const auto k = static_cast<int64_t>(std::floor(s));
                const double g = s - k;
                const double wx[4] = {cubic(std::fabs(g + 1)), cubic(std::fabs(g)), cubic(std::fabs(1 - g)),
                                      cubic(std::fabs(2 - g))};
                for (uint32_t b = 0; b < pb; ++b) {
                    double sum = 0;
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j)
                            sum += wy[i] * wx[j] * S(u + step * i, k + j, b);
                    // Negative weights can push the sum out of the byte range next to sharp edges,
                    // so it is limited before the cast.
                    trglpbuf[y * trgRow + uint64_t{x} * pb + b] = sum > 255 ? 255
                                                                  : sum < 0 ? 0
                                                                            : static_cast<uint8_t>(sum);
                }
            }
        }
    }
    copyBack(srclpbuf, srcWidth, srcHigh, trglpbuf, trgWidth, trgHigh, pb, static_cast<uint8_t>(request.background));
    // This is the full target height, which can exceed the canvas; a caller that goes on working
    // on the image must cap it, as ScalePage does.
    return trgHigh;
}

// The background and zoom mode of the request and the view's row length
// play no part: bilevel pages scale by nearest neighbour and fill with 255.
int32_t ScaleBilevel(const ScaleView &src, const ScaleRequest &request)
{
    uint8_t *const srclpbuf = src.pixels, *const trglpbuf = request.target;
    const uint32_t srcWidth = src.width, srcHigh = src.height, trgWidth = request.targetWidth;
    const double Xrate = request.xRate, Yrate = request.yRate;
    if (!srclpbuf || !trglpbuf || srcWidth == 0 || srcHigh == 0 || !(Xrate > 0) || !(Yrate > 0))
        return 0;
    const auto trgHigh = static_cast<uint32_t>(std::floor(srcHigh * Yrate));
    // Bilevel rows are rounded up to whole bytes, so 10 pixels take 2. This length is computed
    // from the width and has to match the caller's buffer.
    const uint64_t srcRow = (uint64_t{srcWidth} + 7) / 8, T = (uint64_t{trgWidth} + 7) / 8;
    std::vector<uint8_t> source = workBuffer(uint64_t{srcWidth} * srcHigh);
    std::vector<uint8_t> target = workBuffer(uint64_t{trgWidth} * trgHigh);
    // An empty target is a failure only if bytes were asked for. A page scaled down to zero rows
    // or columns goes on and ends as a canvas of 255.
    if (source.empty() || (target.empty() && uint64_t{trgWidth} * trgHigh != 0))
        return 0;
    // Unpacks to one byte per pixel, with the highest bit as the leftmost pixel: column 10 is in
    // byte 1, shifted right by 5.
    for (uint32_t i = 0; i < srcHigh; ++i)
        for (uint32_t j = 0; j < srcWidth; ++j)
            source[uint64_t{i} * srcWidth + j] = (srclpbuf[i * srcRow + j / 8] >> (7 - j % 8)) & 1;
    for (uint32_t y = 0; y < trgHigh; ++y) {
        // The position is rounded down: at a rate of 2, target rows 0 and 1 both take source row
        // 0, and at 0.5, target row 1 takes source row 2.
        const auto sy = std::min<uint64_t>(srcHigh - 1, static_cast<uint64_t>(y / Yrate));
        for (uint32_t x = 0; x < trgWidth; ++x) {
            const auto sx = static_cast<uint64_t>(std::min<double>(srcWidth - 1, x / Xrate));
            target[uint64_t{y} * trgWidth + x] = source[sy * srcWidth + sx];
        }
    }
    // Packed rows; the bits after the last pixel are set like the canvas
    // the target does not cover.
    for (uint32_t y = 0; y < trgHigh; ++y)
        for (uint64_t byte = 0; byte < T; ++byte) {
            uint8_t packed = 0;
            for (uint32_t bit = 0; bit < 8; ++bit) {
                const uint64_t x = byte * 8 + bit;
                // For a target width of 10 the second byte holds two pixels and six set bits.
                const uint8_t value = x < trgWidth ? target[uint64_t{y} * trgWidth + x] : 1;
                packed = static_cast<uint8_t>(packed | (value << (7 - bit)));
            }
            trglpbuf[y * T + byte] = packed;
        }
    // The canvas is filled by whole bytes, which works because the target rows were packed with
    // the same bit order and start on byte boundaries.
    for (uint32_t i = 0; i < srcHigh; ++i)
        for (uint64_t j = 0; j < srcRow; ++j)
            srclpbuf[i * srcRow + j] = j >= T || i >= trgHigh ? 255 : trglpbuf[i * T + j];
    return static_cast<int32_t>(trgHigh);
}

} // namespace mrz

MRZ_SCALE_EXPORT int64_t ScaleProcess(uint8_t *srclpbuf, uint32_t srcWidth, uint32_t srcHigh, uint8_t *trglpbuf,
                                      uint32_t trgWidth, double Xrate, double Yrate, uint16_t colorbits,
                                      uint16_t BackgroundValue, uint32_t ZoomMode)
{
    // Row length and resolution are passed as 0 because ScaleMultiByte reads neither; it derives
    // the row length from width and depth.
    const mrz::ScaleView src{srclpbuf, srcWidth, srcHigh, colorbits, 0, 0};
    return mrz::ScaleMultiByte(src, {trglpbuf, trgWidth, Xrate, Yrate, BackgroundValue, ZoomMode});
}

MRZ_SCALE_EXPORT int32_t ScaleProcessBW(uint8_t *srclpbuf, uint32_t srcWidth, uint32_t srcHigh, uint8_t *trglpbuf,
                                        uint32_t trgWidth, double Xrate, double Yrate, uint16_t colorbits,
                                        uint16_t BackgroundValue, uint32_t ZoomMode, uint32_t BytesPerLine)
{
    const mrz::ScaleView src{srclpbuf, srcWidth, srcHigh, colorbits, BytesPerLine, 0};
    return mrz::ScaleBilevel(src, {trglpbuf, trgWidth, Xrate, Yrate, BackgroundValue, ZoomMode});
}

// Turns nearly gray pixels into exact gray. The test uses averages over three rows, while the new
// value comes from the current row alone. The unnamed parameters have no effect.
MRZ_SCALE_EXPORT uint16_t Denoise_Filter_GraySemiGrayPixels_3x3(uint8_t *lpbuf, uint16_t width, uint16_t,
                                                                uint16_t lines, uint8_t bits, const int16_t *, int16_t,
                                                                uint16_t Threshold)
{
    const int T = Threshold;
    return runFilter(lpbuf, width, lines, bits,
                     [T](const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint32_t j, uint32_t) {
                         // First byte of the pixel that byte j belongs to. All three bytes of a
                         // pixel take the same decision and get the same mix.
                         const uint32_t g = j - j % 3;
                         const int l = (up[g] + cur[g] + down[g]) / 3;
                         const int h = (up[g + 1] + cur[g + 1] + down[g + 1]) / 3;
                         const int m = (up[g + 2] + cur[g + 2] + down[g + 2]) / 3;
                         if (std::abs(l - h) > T || std::abs(h - m) > T || std::abs(l - m) > T)
                             return cur[j];
                         // The weights 3, 6 and 1 add up to 10, so the result stays within a byte:
                         // 100, 110 and 90 give (300 + 660 + 90) / 10 = 105.
                         return static_cast<uint8_t>((3 * cur[g] + 6 * cur[g + 1] + cur[g + 2]) / 10);
                     });
}

// Weights a pixel with its four direct neighbours: `a` for above and below, `b` for left and
// right, `c` for the pixel itself. Dividing by the sum of the weights keeps flat areas at their
// level.
MRZ_SCALE_EXPORT uint16_t Filter_SharpenGrayPixels_3x3(uint8_t *lpbuf, uint16_t width, uint16_t, uint16_t lines,
                                                       uint8_t bits, const int16_t *, int16_t, double a, double b,
                                                       double c)
{
    const uint32_t P = bits / 8;
    const double sum = 2 * a + 2 * b + c;
    return runFilter(lpbuf, width, lines, bits,
                     [=](const uint8_t *up, const uint8_t *cur, const uint8_t *down, uint32_t j, uint32_t L) {
                         const uint32_t g = j - j % 3;
                         // Only pixels with three equal bytes are changed, so coloured ones pass
                         // through. The test for a zero sum guards the division below.
                         if (cur[g] != cur[g + 1] || cur[g + 1] != cur[g + 2] || sum == 0)
                             return cur[j];
                         const double V = cur[j];
                         // At either end of a row the pixel's own value stands in for the absent
                         // neighbour, so no byte of an adjacent row is read.
                         const double Lf = j < P ? V : cur[j - P];
                         const double Rt = j + P >= L ? V : cur[j + P];
                         // With a = b = -1 and c = 5 the sum is 1; a pixel of 100 among neighbours
                         // of 90 becomes 500 - 360 = 140.
                         const double w = std::trunc((a * up[j] + b * Lf + c * V + b * Rt + a * down[j]) / sum);
                         return static_cast<uint8_t>(std::clamp(w, 0.0, 255.0));
                     });
}

// Remaps bytes by fixed piecewise curves without looking at neighbouring pixels. Which curve
// applies is decided from the unchanged copy, so rewriting the first byte of a pixel does not
// affect the other two.
MRZ_SCALE_EXPORT uint16_t Filter_ShadowHighlight_3x3(uint8_t *lpbuf, uint16_t width, uint16_t, uint16_t lines,
                                                     uint8_t bits, const int16_t *, int16_t)
{
    return runFilter(lpbuf, width, lines, bits,
                     [](const uint8_t *, const uint8_t *cur, const uint8_t *, uint32_t j, uint32_t) {
                         const uint32_t g = j - j % 3;
                         const int p0 = cur[g], p1 = cur[g + 1], p2 = cur[g + 2], e = cur[j];
                         if (p0 <= 110)
                             return cur[j];
                         if (j % 3 != 0) {
                             // Where the first byte is the largest, the other two are raised: 35
                             // to 60 is stretched over 35 to 75, and 61 to 255 over 75 to 255.
                             // Values below 35 stay.
                             if (p0 > p1 && p0 > p2) {
                                 if (e > 60)
                                     return static_cast<uint8_t>(75 + 180 * (e - 60) / 195);
                                 if (e >= 35)
                                     return static_cast<uint8_t>(35 + 40 * (e - 35) / 25);
                             }
                             return cur[j];
                         }
                         // The first byte changes only if it equals the third and exceeds the
                         // second. The three pieces meet closely: 144 becomes 139, 145 becomes
                         // 140, 155 becomes 160, 156 stays at 160 after rounding and 255 stays
                         // 255.
                         if (p0 > p1 && p0 == p2) {
                             if (e >= 156)
                                 return static_cast<uint8_t>(160 + 95 * (e - 155) / 100);
                             if (e >= 145)
                                 return static_cast<uint8_t>(140 + 2 * (e - 145));
                             return static_cast<uint8_t>(140 * e / 145);
                         }
                         return cur[j];
                     });
}

namespace mrz {

int32_t ScalePage(const ScaleView &page, uint16_t ScanMode, double UiXScale, double UiYScale,
                  const ZV_SCALE_IMAGE_INI_SETTING *pIniSetting)
{
    // The exported call's sizes are 16 bits wide.
    uint8_t *const pImageData = page.pixels;
    const auto Width = static_cast<uint16_t>(page.width), Height = static_cast<uint16_t>(page.height);
    const uint16_t XRes = page.xRes;
    const auto BitsPerPixel = static_cast<uint8_t>(page.bitsPerPixel);
    const uint32_t BytesPerLine = page.bytesPerLine;
    // The one case that returns 0. Later on, a null image or a work buffer that cannot be had
    // still ends in 1.
    if (!pIniSetting || pIniSetting->bHasData == 0)
        return 0;
    const ZV_SCALE_IMAGE_INI_SETTING &ini = *pIniSetting;
    // The scale arrives in percent, so 150 becomes 1.5. Only a horizontal scale of 0 falls back on
    // the settings; a vertical scale of 0 ends as 1.
    double X = UiXScale / 100;
    if (X == 0)
        X = ini.wYscale; // a plain factor
    // Anything not above 0, NaN included, or above 5 means no scaling in this direction.
    if (!(X > 0) || X > 5)
        X = 1;
    double Y = UiYScale / 100;
    if (!(Y > 0) || Y > 5)
        Y = 1;
    const bool filtered = (ScanMode & 0x70) != 0 && XRes <= 599;
    // The gamma step and the filters take pixels of three bytes.
    const bool threeBytes = BitsPerPixel == 24;

    // The tables are built with brightness and contrast 100, so they do more than gamma: an input
    // of 128 is ramped to 129 and raised to 229 before the gamma curve. This runs before scaling,
    // on the source pixels.
    if (filtered && threeBytes && ini.wGamma > 10 && ini.wGamma < 230)
        GammaProcess(pImageData, Width, Height, ini.wGamma, ini.wGamma1, 255, 0, 100, 100, ini.wFILTER_Red);

    // Number of rows that hold image content, which limits the filters below; it stays at the page
    // height unless a multi-byte page is scaled.
    uint32_t rows = Height;
    if (pImageData && (X != 1 || Y != 1)) {
        const auto trgWidth = static_cast<uint32_t>(std::floor(Width * X));
        const auto trgHigh = static_cast<uint64_t>(std::floor(Height * Y));
        // Must follow the same row formulas as the two scalers, since the buffer size rests on it.
        const uint64_t trgRow =
            BitsPerPixel == 1 ? (uint64_t{trgWidth} + 7) / 8 : uint64_t{pixelBytes(BitsPerPixel)} * trgWidth;
        const double estimate = 3.0 * Width * Height * std::max(1.0, X) * std::max(1.0, Y) + 2.0 * BytesPerLine + 16;
        // Never less than the target needs, whatever the pixel size.
        std::vector<uint8_t> buffer = workBuffer(std::max(static_cast<uint64_t>(estimate), trgHigh * trgRow));
        // Without the buffer the page stays unscaled, and the filters still run over its full
        // height.
        if (!buffer.empty()) {
            const ScaleRequest request{buffer.data(), trgWidth, X, Y, ini.wBackgroundValue, ini.wZoomMode};
            if (BitsPerPixel == 1) {
                // The returned row count is not needed: a 1-bit page never reaches the filters.
                ScaleBilevel({pImageData, Width, Height, 1, BytesPerLine, XRes}, request);
            } else {
                const int64_t scaled = ScaleMultiByte(page, request);
                // Rows beyond the canvas were dropped.
                rows = static_cast<uint32_t>(std::min<int64_t>(scaled, Height));
            }
        }
    }
    if (!filtered || !threeBytes)
        return 1;
    // At most the page height, so it fits 16 bits. Background rows added below a shrunken image
    // are left out of the filtering.
    const auto lines = static_cast<uint16_t>(rows);
    // Runs before sharpening because it makes the bytes of nearly gray pixels equal, and the
    // sharpening filter touches only pixels whose bytes are equal.
    if (ini.wFilter_GraySemiGrayPixels == 1)
        Denoise_Filter_GraySemiGrayPixels_3x3(pImageData, Width, lines, lines, BitsPerPixel, nullptr, 3,
                                              ini.wFuzzyThreshold);
    const double a = ini.dbSharpen_a, b = ini.dbSharpen_b, c = ini.dbSharpen_c;
    // The sum must be positive here: a negative divisor would flip the sign of the weighted
    // result.
    if (ini.wFilter_SharpenGrayPixels == 1 && 2 * a + 2 * b + c > 0)
        Filter_SharpenGrayPixels_3x3(pImageData, Width, lines, lines, BitsPerPixel, nullptr, 3, a, b, c);
    if (ini.wFilter_ShadowHighlight == 1)
        Filter_ShadowHighlight_3x3(pImageData, Width, lines, lines, BitsPerPixel, nullptr, 3);
    return 1;
}

} // namespace mrz

MRZ_SCALE_EXPORT int32_t ScaleImage(uint8_t *pImageData, uint16_t Width, uint16_t Height, uint16_t XRes, uint16_t,
                                    uint8_t BitsPerPixel, uint32_t BytesPerLine, uint16_t ScanMode, double UiXScale,
                                    double UiYScale, const ZV_SCALE_IMAGE_INI_SETTING *pIniSetting)
{
    const mrz::ScaleView page{pImageData, Width, Height, BitsPerPixel, BytesPerLine, XRes};
    return mrz::ScalePage(page, ScanMode, UiXScale, UiYScale, pIniSetting);
}
