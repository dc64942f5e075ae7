// local_mean.cpp - local-mean decision of every paper pixel and the packing
// of an 8-bit plane into 1-bit rows.
#include "threshold/local_mean.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "threshold/edge_maps.h"
#include "threshold/trace.h"

namespace lv::threshold {

ContrastTables::ContrastTables(int32_t cs)
{
    // The factor is rounded to single precision before it scales, as the
    // tables have always been built.
    const float fs = static_cast<float>((299.0 - cs) / 300.0);
    const float fw = static_cast<float>((287.0 - cs) / 300.0);
    for (int i = 0; i < 256; ++i) {
        strong[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(i) * fs));
        weak[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(i) * fw));
    }
}

namespace {

constexpr bool light(uint8_t v) { return v >= 128; }

uint8_t decide(uint8_t g, uint8_t r, uint8_t e, uint32_t mean, const ContrastTables &t)
{
    if (r == 254 || r == 128)
        return g;
    const int cut = r == 127 ? 96 : r;
    if (e == kNoEdge) {
        if (r == 255)
            return 255;
        return g >= cut ? 164 : 64;
    }
    const uint8_t threshold = e == kEdge3x3 ? t.strong[mean] : t.weak[mean];
    if (g < threshold)
        return 0;
    if (r == 255)
        return 255;
    return g >= cut ? 129 : 32;
}

} // namespace

void DecidePage(const DecisionInput &in, uint8_t *out)
{
    const int64_t W0 = in.width, L0 = in.height, h = in.margin, P = W0 + 2 * h, f = in.factor;
    const int64_t top = in.area.top, bottom = in.area.bottom, left = in.area.left, right = in.area.right;
    const ContrastTables tables(in.contrastStep);
    const uint32_t divisor = static_cast<uint32_t>(4 * h * h);
    auto copyRow = [&](int64_t y) { std::memcpy(out + y * W0, in.buffer + (y + h) * P + h, static_cast<size_t>(W0)); };
    for (int64_t y = 0; y < std::min(top, L0); ++y)
        copyRow(y);

    // Column sums of the 2h rows under each pixel's window.
    std::vector<uint32_t> column(static_cast<size_t>(P), 0);
    const int64_t first = std::max<int64_t>(top, 0);
    for (int64_t r = first + 1; r <= first + 2 * h && first < bottom; ++r)
        for (int64_t c = 0; c < P; ++c)
            column[c] += in.buffer[r * P + c];
    std::vector<uint32_t> means(static_cast<size_t>(W0), 0);
    for (int64_t y = first; y < bottom; ++y) {
        if (y > first)
            for (int64_t c = 0; c < P; ++c)
                column[c] = column[c] + in.buffer[(y + 2 * h) * P + c] - in.buffer[y * P + c];
        const uint8_t *g = in.buffer + (y + h) * P + h;
        uint8_t *o = out + y * W0;
        const int64_t a = std::min(left, W0), b = std::min(right, W0);
        if (a >= b) {
            std::memcpy(o, g, static_cast<size_t>(W0));
            continue;
        }
        uint32_t window = 0;
        for (int64_t c = a + 1; c <= a + 2 * h; ++c)
            window += column[c];
        const int64_t cellRow = (y / f + h) * in.tw;
        std::memcpy(o, g, static_cast<size_t>(a));
        for (int64_t x = a; x < b; ++x) {
            if (x > a)
                window = window + column[x + 2 * h] - column[x];
            const int64_t cell = cellRow + x / f + h;
            o[x] = decide(g[x], in.region[cell], in.edgeClass[cell], window / divisor, tables);
            // A lone dark pixel one row up and one column left goes light.
            if (x > a && x >= 1 && y >= 1) {
                const int64_t cx = x - 1;
                uint8_t &c = out[(y - 1) * W0 + cx];
                if (!light(c)) {
                    bool lonely = true;
                    for (int64_t dy = -1; dy <= 1 && lonely; ++dy)
                        for (int64_t dx = -1; dx <= 1 && lonely; ++dx) {
                            if (dx == 0 && dy == 0)
                                continue;
                            const int64_t nx = cx + dx, ny = y - 1 + dy;
                            if (nx < 0 || ny < 0)
                                continue;
                            lonely = light(out[ny * W0 + nx]);
                        }
                    if (lonely)
                        c = 255;
                }
            }
        }
        std::memcpy(o + b, g + b, static_cast<size_t>(W0 - b));
    }
    for (int64_t y = std::max(bottom, first); y < L0; ++y)
        copyRow(y);
}

long GraySubArea2BW(uint8_t *out, const uint8_t *in, long length, long inbytes, long outbytes, uint8_t threshold,
                    uint8_t background, int margin)
{
    LVTHLOG("%s in: length=%d, inbytes=%d, outbytes=%d, threshold=%d, BackgroundColor=%d\n", "GraySubArea2BW",
            static_cast<int>(length), static_cast<int>(inbytes), static_cast<int>(outbytes), threshold, background);
    const long n = std::min(outbytes, inbytes / 8);
    const long step = inbytes + 2L * margin;
    const uint8_t *row = in + static_cast<int64_t>(margin) * step + margin;
    for (long y = 0; y < length; ++y, row += step, out += outbytes)
        for (long j = 0; j < n; ++j) {
            const uint8_t *p = row + 8 * j;
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b)
                byte = static_cast<uint8_t>(byte << 1 | (p[b] >= threshold));
            out[j] = byte;
        }
    LVTHLOG("%s Out: Success\n", "GraySubArea2BW");
    return 0;
}

} // namespace lv::threshold
