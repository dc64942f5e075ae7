// MCDRGBToLabGray: the scanner background's colour estimated from samples
// along the page's border, and the page split into that background (0)
// and everything else (255).
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "frame/logger.h"
#include "multidoc/working_images.h"
#include "primitives/histogram.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MCDRGBToLabGray";
constexpr int kSampleStep = 5;
constexpr double kBorderMm = 5.0;
// The backing's band: levels within 20 of its own are the backing's, as
// the background marking and the edge partition take it.
constexpr double kBackingBand = 20;

struct LumaChroma {
    int32_t luma, blue, red;
};

LumaChroma lumaChromaOf(const uint8_t *p)
{
    const int32_t r = p[0], g = p[1], b = p[2];
    const int32_t y = (13933 * r + 46871 * g + 4732 * b) >> 16;
    return {y, b - y, r - y};
}

// Pixel positions of the four sides of the inner rectangle, every 5
// pixels, each side from its own corner clockwise.
std::vector<int64_t> borderSamples(int64_t w, int64_t h, int64_t mx, int64_t my)
{
    std::vector<int64_t> at;
    const int64_t x0 = mx, x1 = w - 1 - mx, y0 = my, y1 = h - 1 - my;
    for (int64_t x = x0; x <= x1; x += kSampleStep)
        at.push_back(y0 * w + x);
    for (int64_t y = y0; y <= y1; y += kSampleStep)
        at.push_back(y * w + x1);
    for (int64_t x = x1; x >= x0; x -= kSampleStep)
        at.push_back(y1 * w + x);
    for (int64_t y = y1; y >= y0; y -= kSampleStep)
        at.push_back(y * w + x0);
    return at;
}

// Which samples are the backing's. A document lying across the sample
// rectangle puts its own colours among them; Otsu's threshold of their
// lumas splits them in two. When the classes' means lie further apart
// than the backing's band, the larger class is the backing and the other
// the document; otherwise (one level, sensor noise, a backing of two
// near grays) or when neither class is larger, every sample is.
std::vector<bool> backingSamples(const std::vector<LumaChroma> &samples)
{
    std::array<uint64_t, 256> counts{};
    for (const LumaChroma &c : samples)
        ++counts[size_t(c.luma)];          // 0..255: the weights add up to 65536
    double lowerMean = -1, upperMean = -1; // untouched when nothing splits
    const int32_t t = OtsuThreshold(counts.data(), 256, &lowerMean, &upperMean);
    std::vector<bool> backing(samples.size(), true);
    if (lowerMean < 0 || upperMean - lowerMean <= kBackingBand)
        return backing;
    uint64_t lower = 0;
    for (int32_t v = 0; v <= t; ++v)
        lower += counts[size_t(v)];
    const uint64_t upper = samples.size() - lower;
    if (lower == upper)
        return backing;
    for (size_t i = 0; i < samples.size(); ++i)
        backing[i] = (samples[i].luma <= t) == (lower > upper);
    MDBG(2, "", "", "\n [%s:%d]  \n threshold: %d\n means: %f %f\n backing samples: %llu of %llu\n", kName, __LINE__, t,
         lowerMean, upperMean, static_cast<unsigned long long>(std::max(lower, upper)),
         static_cast<unsigned long long>(samples.size()));
    return backing;
}

} // namespace

int MCDRGBToLabGray(const uint8_t *src, int64_t width, int64_t height, uint8_t *dst, const NIDATA &ni,
                    LabBackgroundBox *box)
{
    MDBG(2, "", "", "\n =>In %s <MCDRGBToGray> \n [%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
    const PixelLayout lay = pixelLayout(ni.InImage.ScanMode & 0x7F);
    const int64_t mx = int64_t(ni.InImage.XRes * kBorderMm / 25.4);
    const int64_t my = int64_t(ni.InImage.YRes * kBorderMm / 25.4);
    if (src == nullptr || dst == nullptr || lay.step == 0 || ni.InImage.XRes == 0 || ni.InImage.YRes == 0 ||
        width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX || width <= 2 * mx || height <= 2 * my) {
        MDBG(2, "", "", "\n %s <MCDRGBToGray> Input variable error!\n [%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
        return 3;
    }
    const uint64_t step = uint64_t(lay.step);
    const uint8_t *first = src + lay.first;
    std::vector<LumaChroma> samples;
    for (int64_t i : borderSamples(width, height, mx, my))
        samples.push_back(lumaChromaOf(first + uint64_t(i) * step));
    const std::vector<bool> backing = backingSamples(samples);
    LabBackgroundBox b{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!backing[i])
            continue;
        const LumaChroma &c = samples[i];
        b.lumaMin = std::min(b.lumaMin, c.luma), b.lumaMax = std::max(b.lumaMax, c.luma);
        b.blueMin = std::min(b.blueMin, c.blue), b.blueMax = std::max(b.blueMax, c.blue);
        b.redMin = std::min(b.redMin, c.red), b.redMax = std::max(b.redMax, c.red);
    }
    MDBG(2, "", "", "\n [%s:%d]  \n luma: %d-%d\n blue: %d-%d\n red: %d-%d\n", kName, __LINE__, b.lumaMin, b.lumaMax,
         b.blueMin, b.blueMax, b.redMin, b.redMax);
    const uint64_t n = uint64_t(width) * uint64_t(height);
    for (uint64_t i = 0; i < n; ++i) {
        const LumaChroma c = lumaChromaOf(first + i * step);
        const bool background = c.luma >= b.lumaMin && c.luma <= b.lumaMax && c.blue >= b.blueMin &&
                                c.blue <= b.blueMax && c.red >= b.redMin && c.red <= b.redMax;
        dst[i] = background ? 0 : 255;
    }
    MDBG_IMG(1, dst, long(width), long(height), long(width), 2, ni.InImage.XRes, ni.InImage.YRes,
             "MCD_output_raw_image.tif");
    if (box != nullptr)
        *box = b;
    MDBG(2, "", "", "\n <=Out %s <MCDRGBToGray> \n [%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
    return 0;
}

} // namespace lv::mcd
