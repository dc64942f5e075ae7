// gamma.cpp - gamma by resolution: gray page, block means and dark level.
#include "threshold/gamma.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "primitives/processor_kernels.h"
#include "threshold/trace.h"

namespace lv::threshold {
namespace {

// v / 10 for 0 <= v <= 2550 (the weighted sum of three channels) in 32-bit
// lanes: 52429 / 2^19 is 1/10 closely enough over that range.
constexpr uint32_t tenth(uint32_t v) { return (v * 52429u) >> 19; }

constexpr bool tenthIsExact()
{
    for (uint32_t v = 0; v <= 2550; ++v)
        if (tenth(v) != v / 10)
            return false;
    return true;
}
static_assert(tenthIsExact());

// Colour pixels of N bytes (the step known, so that the loops vectorise)
// to the luminance (filter 0) or one channel.
template <int N>
[[gnu::always_inline]] inline void colourToGray(uint8_t *dst, const uint8_t *p, uint32_t pixels, int filter)
{
    if (filter == 0) {
        for (uint32_t x = 0; x < pixels; ++x) {
            const uint8_t *q = p + static_cast<uint64_t>(x) * N;
            dst[x] = static_cast<uint8_t>(tenth(3u * q[0] + 6u * q[1] + q[2]));
        }
        return;
    }
    const int c = filter == 1 ? 0 : filter == 2 ? 1 : 2;
    for (uint32_t x = 0; x < pixels; ++x)
        dst[x] = p[static_cast<uint64_t>(x) * N + c];
}

// One source line to gray levels: the luminance (filter 0) or one channel,
// then the table when one is given. One body, built for the baseline and
// for AVX2: the integer results are the same.
[[gnu::always_inline]] inline void grayLineBody(uint8_t *dst, const uint8_t *src, uint32_t pixels, int pixelBytes,
                                                int first, int filter, const uint8_t *table)
{
    if (pixelBytes == 1) {
        if (table == nullptr) {
            std::memcpy(dst, src, pixels);
        } else {
            for (uint32_t x = 0; x < pixels; ++x)
                dst[x] = table[src[x]];
        }
        return;
    }
    if (pixelBytes == 3)
        colourToGray<3>(dst, src + first, pixels, filter);
    else
        colourToGray<4>(dst, src + first, pixels, filter);
    if (table != nullptr)
        for (uint32_t x = 0; x < pixels; ++x)
            dst[x] = table[dst[x]];
}

void grayLinePortable(uint8_t *dst, const uint8_t *src, uint32_t pixels, int pixelBytes, int first, int filter,
                      const uint8_t *table)
{
    grayLineBody(dst, src, pixels, pixelBytes, first, filter, table);
}

#if defined(__x86_64__)
LV_AVX2 void grayLineAvx2(uint8_t *dst, const uint8_t *src, uint32_t pixels, int pixelBytes, int first, int filter,
                          const uint8_t *table)
{
    grayLineBody(dst, src, pixels, pixelBytes, first, filter, table);
}
#endif

using GrayLine = void (*)(uint8_t *, const uint8_t *, uint32_t, int, int, int, const uint8_t *);

GrayLine grayLineFunction()
{
#if defined(__x86_64__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return grayLineAvx2;
#endif
    return grayLinePortable;
}

// Block means of the gray page, a band of k rows at a time while the band
// is fresh in the cache: the rows are summed column by column, the columns
// block by block at the band's end.
class BlockMeans {
public:
    BlockMeans(uint32_t pixels, uint32_t lines, int k, uint8_t *thumb)
        : k_(static_cast<uint32_t>(k)), W_(pixels / k_), H_(lines / k_), area_(k_ * k_), thumb_(thumb),
          columns_(static_cast<size_t>(W_) * k_)
    {}

    /* Row y of the page, rows in order. */
    void add(uint32_t y, const uint8_t *row)
    {
        const uint32_t by = y / k_;
        if (by >= H_)
            return;
        const size_t n = columns_.size();
        uint32_t *sums = columns_.data();
        if (y % k_ == 0)
            std::fill_n(sums, n, 0u);
        for (size_t x = 0; x < n; ++x)
            sums[x] += row[x];
        if (y % k_ != k_ - 1)
            return;
        uint8_t *cells = thumb_ + static_cast<uint64_t>(by) * W_;
        for (uint32_t bx = 0; bx < W_; ++bx) {
            const uint32_t *p = sums + static_cast<size_t>(bx) * k_;
            uint32_t s = 0;
            for (uint32_t c = 0; c < k_; ++c)
                s += p[c];
            cells[bx] = static_cast<uint8_t>(s / area_);
            ++hist_[cells[bx]];
        }
    }
    const std::array<uint32_t, 256> &histogram() const { return hist_; }

private:
    const uint32_t k_, W_, H_, area_;
    uint8_t *thumb_;
    std::vector<uint32_t> columns_; /* the first W x k columns, summed over the band */
    std::array<uint32_t, 256> hist_{};
};

uint8_t darkLevel(const std::array<uint32_t, 256> &hist, uint64_t limit)
{
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += hist[i];
        if (sum > static_cast<double>(limit))
            return static_cast<uint8_t>((i + 1) & 0xFF);
    }
    return 1;
}

const char *conversionName(int k)
{
    switch (k) {
    case 2: return "Convert200dpiGamma";
    case 3: return "Convert300dpiGamma";
    case 4: return "Convert600dpiGamma";
    case 1: return "Convert100dpiGamma";
    default: return "ConvertNdpiGamma";
    }
}

} // namespace

int BlockSizeForResolution(uint16_t xres)
{
    if (xres < 250)
        return 2;
    if (xres < 500)
        return 3;
    if (xres < 900)
        return 4;
    return 8;
}

std::array<uint8_t, 256> MakeGammaTable(uint8_t mean)
{
    std::array<uint8_t, 256> t{};
    if (mean == 255) { // the exponent is infinite: everything but white turns black
        t[255] = 255;
        return t;
    }
    const double e = std::log(165.0 / 255.0) / std::log(mean / 255.0);
    for (int i = 0; i < 256; ++i) {
        const double x = static_cast<float>(i / 255.0f);
        const double v = std::pow(x, e) * 255.0 + 0.5;
        t[i] = static_cast<uint8_t>(v >= 255.0 ? 255 : static_cast<int>(v));
    }
    return t;
}

void ConvertGamma(uint8_t *pImage, const uint8_t *pSrc, uint8_t *pThumb, const NIDATA *pNi, uint8_t *meandata,
                  uint32_t percent, int k, uint8_t convertgamma)
{
    const char *name = conversionName(k);
    LVTHLOG("%s in\n", name);
    const LVINIMAGE &in = pNi->InImage;
    const uint32_t pixels = in.Pixel, lines = in.Line;
    const int bpp = in.BitsPerPixel;
    const int pixelBytes = bpp < 24 ? 1 : bpp == 24 ? 3 : 4;
    const int first = lv::colourStartByte(in.ScanMode, uint32_t(pixelBytes));
    const bool tone = convertgamma != 0 || *meandata <= 165;
    std::array<uint8_t, 256> table{};
    if (tone)
        table = MakeGammaTable(*meandata);
    const GrayLine grayLine = grayLineFunction();
    BlockMeans means(pixels, lines, k, pThumb);
    for (uint32_t y = 0; y < lines; ++y) {
        uint8_t *row = pImage + static_cast<uint64_t>(y) * pixels;
        grayLine(row, pSrc + static_cast<uint64_t>(y) * in.BytesPerLine, pixels, pixelBytes, first,
                 pNi->OutImage.BW.ColorFilter, tone ? table.data() : nullptr);
        means.add(y, row);
    }
    const auto &hist = means.histogram();
    const uint64_t pageArea = static_cast<uint64_t>(pixels) * lines;
    uint64_t limit;
    if (tone || pixelBytes != 1)
        limit = static_cast<uint64_t>(percent) * pageArea / 10000;
    else
        limit = hist[0] != 0 ? pageArea / 200 : pageArea / 100;
    *meandata = darkLevel(hist, limit);
    if (tone && k == 8 && pixelBytes == 1)
        MDBG_IMG(0, pImage, pixels, lines, pixels, 2, in.XRes, in.YRes, "dynamic_gray1.tif");
    LVTHLOG("%s out\n", name);
}

} // namespace lv::threshold
