// Background level from the ring of the samples.
#include "cropdeskew/detection/background.h"

#include <algorithm>
#include <array>

namespace lv::cdc {

namespace {

constexpr int kModeBand = 12;  // a ring pixel within this of the mode is background
constexpr int kNoiseBand = 40; // deviations looked at for the noise level

template <typename Visit>
void forRing(const SampleImage &s, Visit visit)
{
    const int32_t rows = std::min(s.height, 10), cols = std::min(s.width / 2, 5);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            visit(x, y);
    for (int32_t y = rows; y < s.height; ++y) {
        for (int32_t x = 0; x < cols; ++x)
            visit(x, y);
        for (int32_t x = s.width - cols; x < s.width; ++x)
            visit(x, y);
    }
}

} // namespace

Background measureBackground(const SampleImage &s, const BgSteps &steps, int defaultLumDiff)
{
    Background bg;
    std::array<uint32_t, 256> hist{};
    uint32_t total = 0;
    forRing(s, [&](int32_t x, int32_t y) {
        ++hist[s.lumAt(x, y)];
        ++total;
    });
    if (total == 0)
        return bg;
    // Mode over a window of 2 * kModeBand + 1 levels.
    uint32_t best = 0;
    int mode = 0;
    for (int v = 0; v < 256; ++v) {
        uint32_t sum = 0;
        for (int k = std::max(0, v - kModeBand); k <= std::min(255, v + kModeBand); ++k)
            sum += hist[k];
        if (sum > best) {
            best = sum;
            mode = v;
        }
    }
    if (best * 2 < total)
        return bg;
    // Mean level and chroma of the background pixels, and their spread.
    uint64_t sumL = 0, sumC = 0, n = 0;
    std::array<uint32_t, kNoiseBand + 1> dev{};
    forRing(s, [&](int32_t x, int32_t y) {
        const int l = s.lumAt(x, y), d = l > mode ? l - mode : mode - l;
        if (d <= kModeBand) {
            sumL += l;
            sumC += s.chromaAt(x, y);
            ++n;
        }
        if (d <= kNoiseBand)
            ++dev[d];
    });
    bg.found = true;
    bg.lum = int(sumL / n);
    bg.chroma = int(sumC / n);
    uint32_t inBand = 0, seen = 0, p95 = 0;
    for (uint32_t c : dev)
        inBand += c;
    for (int d = 0; d <= kNoiseBand; ++d) {
        seen += dev[d];
        if (seen * 20 >= inBand * 19) {
            p95 = uint32_t(d);
            break;
        }
    }
    const int step = bg.dark() ? steps.blackLum : steps.lum;
    bg.lumDiff = std::max({defaultLumDiff + step, int(2 * p95) + 6, 8});
    bg.chrDiff = std::max(12 + steps.chr, 6);
    return bg;
}

} // namespace lv::cdc
