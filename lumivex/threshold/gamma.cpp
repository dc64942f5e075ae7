// gamma.cpp - gamma by resolution: gray page, block means and dark level.
#include "threshold/gamma.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "threshold/trace.h"

namespace lv::threshold {
namespace {

// One source line to gray levels, through the table when one is given.
void grayLine(uint8_t *dst, const uint8_t *src, uint32_t pixels, int pixelBytes, int first, int filter,
              const uint8_t *table)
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
    const uint8_t *p = src + first;
    for (uint32_t x = 0; x < pixels; ++x, p += pixelBytes) {
        int v;
        switch (filter) {
        case 0: v = (3 * p[0] + 6 * p[1] + p[2]) / 10; break;
        case 1: v = p[0]; break;
        case 2: v = p[1]; break;
        default: v = p[2]; break;
        }
        dst[x] = table == nullptr ? static_cast<uint8_t>(v) : table[v];
    }
}

// Block means of the gray page into pThumb; returns their histogram.
std::array<uint32_t, 256> blockMeans(const uint8_t *pImage, uint32_t pixels, uint32_t lines, int k, uint8_t *pThumb)
{
    std::array<uint32_t, 256> hist{};
    const uint32_t W = pixels / k, H = lines / k;
    std::vector<uint32_t> sums(W);
    const uint32_t area = static_cast<uint32_t>(k * k);
    for (uint32_t by = 0; by < H; ++by) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int r = 0; r < k; ++r) {
            const uint8_t *row = pImage + (static_cast<uint64_t>(by) * k + r) * pixels;
            for (uint32_t bx = 0; bx < W; ++bx) {
                const uint8_t *p = row + static_cast<uint64_t>(bx) * k;
                uint32_t s = 0;
                for (int c = 0; c < k; ++c)
                    s += p[c];
                sums[bx] += s;
            }
        }
        uint8_t *cells = pThumb + static_cast<uint64_t>(by) * W;
        for (uint32_t bx = 0; bx < W; ++bx) {
            cells[bx] = static_cast<uint8_t>(sums[bx] / area);
            ++hist[cells[bx]];
        }
    }
    return hist;
}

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
    const int first = pixelBytes == 4 && (in.ScanMode & 0x10) != 0 ? 1 : 0;
    const bool tone = convertgamma != 0 || *meandata <= 165;
    std::array<uint8_t, 256> table{};
    if (tone)
        table = MakeGammaTable(*meandata);
    for (uint32_t y = 0; y < lines; ++y)
        grayLine(pImage + static_cast<uint64_t>(y) * pixels, pSrc + static_cast<uint64_t>(y) * in.BytesPerLine, pixels,
                 pixelBytes, first, pNi->OutImage.BW.ColorFilter, tone ? table.data() : nullptr);
    const auto hist = blockMeans(pImage, pixels, lines, k, pThumb);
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
