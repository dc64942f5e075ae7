// kernels.cpp - local two-class threshold, edge class and pattern writer.
#include "threshold/kernels.h"

#include <algorithm>
#include <cstdlib>

namespace lv::threshold {

int32_t RegionThreshold6x6(const uint8_t *gray, int64_t stride, const uint8_t *thumb, int64_t widthCells,
                           uint8_t slots[5])
{
    uint8_t &darkMean = slots[0], &lightMean = slots[1], &midpoint = slots[2], &working = slots[4];
    int t = (thumb[0] + thumb[-1] + thumb[1] + thumb[-widthCells] + thumb[widthCells]) / 5;
    working = static_cast<uint8_t>(t);
    uint8_t samples[36];
    int total = 0;
    for (int r = 0; r < 6; ++r) {
        const uint8_t *row = gray + (r - 2) * stride - 2;
        for (int c = 0; c < 6; ++c) {
            samples[r * 6 + c] = row[c];
            total += row[c];
        }
    }
    auto darkSide = [&](int level, int &sum) {
        int n = 0;
        sum = 0;
        for (const uint8_t v : samples)
            if (v <= level) {
                ++n;
                sum += v;
            }
        return n;
    };
    int sum = 0;
    int n = darkSide(t, sum);
    if (n == 0 || n == 36)
        return 0;
    int mid = t;
    for (int pass = 1; pass <= 3; ++pass) {
        if (pass > 1)
            n = darkSide(t, sum);
        if (n == 0 || n == 36)
            return 0;
        const int dark = sum / n;
        const int light = (total - sum) / (36 - n);
        darkMean = static_cast<uint8_t>(dark);
        lightMean = static_cast<uint8_t>(light);
        if (light - dark < 6 || dark == 0)
            return 0;
        mid = (dark + light) / 2;
        midpoint = static_cast<uint8_t>(mid);
        if (std::abs(mid - t) <= 4)
            break;
        t = mid;
        working = static_cast<uint8_t>(t);
    }
    std::fill(slots, slots + 5, static_cast<uint8_t>(mid));
    return 1;
}

int32_t EdgeRatioClass(const uint8_t *map, int64_t W, int64_t H)
{
    if (H <= 2)
        return kEdgeClassWeak;
    int64_t marks = 0, strong = 0;
    for (int64_t y = 2; y < H; ++y)
        for (int64_t x = 1; x < W; ++x) {
            const uint8_t m = map[y * W + x];
            marks += m != 0;
            strong += (m & kStrongMark) != 0;
        }
    const float ratio =
        marks == strong ? static_cast<float>(strong) : static_cast<float>(strong) / static_cast<float>(marks - strong);
    if (ratio < 0.5f)
        return kEdgeClassWeak;
    if (ratio < 1.0f)
        return kEdgeClassMixed;
    return kEdgeClassStrong;
}

void ThresholdPattern(const Plane &p, int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint8_t t)
{
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min(y1, p.lines);
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min(x1, p.pixels);
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t *g = p.gray + y * p.pixels;
        uint8_t *o = p.out + y * p.pixels;
        for (int64_t x = x0; x < x1; ++x)
            if (g[x] <= t)
                o[x] = 0;
    }
}

} // namespace lv::threshold
