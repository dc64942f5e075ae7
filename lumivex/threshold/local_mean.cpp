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
        // A contrast step from 0 to 287 keeps both factors between 0 and 1, so the products fit a
        // byte. With step 9 and a mean of 200 the strong entry is 193 and the weak one 185. A
        // larger step lowers both, and fewer edge pixels fall to 0.
        strong[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(i) * fs));
        weak[i] = static_cast<uint8_t>(static_cast<int>(static_cast<float>(i) * fw));
    }
}

namespace {

// Parts the dark codes 0, 32 and 64 from the light codes 129, 164 and 255. Gray values copied into
// the output are parted at the same level.
constexpr bool light(uint8_t v) { return v >= 128; }

uint8_t decide(uint8_t g, uint8_t r, uint8_t e, uint32_t mean, const ContrastTables &t)
{
    if (r == 254 || r == 128)
        return g;
    // A region level of 127 is cut at 96; other levels that get this far serve as their own cut.
    const int cut = r == 127 ? 96 : r;
    if (e == kNoEdge) {
        if (r == 255)
            return 255;
        return g >= cut ? 164 : 64;
    }
    // The mean indexes a 256-entry table, so it must stay within 0..255, as a mean of bytes does.
    // Edge classes other than kNoEdge and kEdge3x3 take the weak factor.
    const uint8_t threshold = e == kEdge3x3 ? t.strong[mean] : t.weak[mean];
    // This test comes before the one for region level 255, so an edge pixel well below its local
    // mean goes dark even there. With step 9, mean 200 and kEdge3x3, gray 180 is below 193 and
    // gives 0, while 195 goes on to the region level.
    if (g < threshold)
        return 0;
    if (r == 255)
        return 255;
    return g >= cut ? 129 : 32;
}

} // namespace

namespace {

// Rows decided per strip when the caller leaves it open: the means of a
// strip take (2 margin + rows + 1) rows of cells.
constexpr int64_t kStripRows = 128;

} // namespace

void AroundPixelValue(const uint8_t *src, int32_t *out, int64_t width, int a, int loopLine)
{
    LVTHLOG("%s in - loopLine:%d\n", "AroundPixelValue", loopLine);
    if (a >= 1 && width > 0 && loopLine > 0) {
        const int64_t P = width, window = 2 * int64_t(a);
        const uint32_t divisor = uint32_t(window * window);
        // Integral row r lives in row r + 1 of out; the means of output row
        // k - 1 take the place of integral row k - 2, no longer needed.
        auto Q = [&](int64_t r) { return reinterpret_cast<uint32_t *>(out + (r + 1) * P); };
        // The first 2a rows only build up the integral; from then on each row completes one row of
        // means.
        for (int64_t r = 0; r < window + loopLine; ++r) {
            const uint8_t *s = src + r * P;
            uint32_t *q = Q(r);
            const uint32_t *above = r > 0 ? Q(r - 1) : nullptr;
            uint32_t row = 0;
            for (int64_t c = 0; c < P; ++c) {
                row += s[c];
                q[c] = row + (above != nullptr ? above[c] : 0);
            }
            if (r < window)
                continue;
            const int64_t k = r - window + 1;
            // For a = 2 the first means come at r = 4: integral row 0 is read from row 1 of out
            // while the means go to row 0. This offset of one row lets both share the buffer.
            const uint32_t *lower = Q(r - window);
            int32_t *means = out + (k - 1) * P;
            // The sum needs column c - window, so c starts at window and the means begin at column
            // a. Columns outside a..width - 1 - a hold no mean and must not be read as one.
            for (int64_t c = window; c < P; ++c) {
                // Wrap-around sums stay exact: a window holds far less than 2^32.
                const uint32_t sum = q[c] - q[c - window] - lower[c] + lower[c - window];
                means[c - a] = int32_t(sum / divisor);
            }
        }
    }
    LVTHLOG("%s out\n", "AroundPixelValue");
}

void ProcessThresholdFast(const DecisionInput &in, const ContrastTables &tables, const int32_t *means, int64_t first,
                          int64_t length, uint8_t *out)
{
    LVTHLOG("%s in - length:%d\n", "ProcessThresholdFast", static_cast<int>(length));
    const int64_t W0 = in.width, h = in.margin, P = W0 + 2 * h, f = in.factor;
    // The left edge must not be negative, as it becomes a copy length below.
    const int64_t a = std::min(in.area.left, W0), b = std::min(in.area.right, W0);
    for (int64_t y = first; y < first + length; ++y) {
        const uint8_t *g = in.buffer + (y + h) * P + h;
        uint8_t *o = out + y * W0;
        if (a >= b) {
            std::memcpy(o, g, static_cast<size_t>(W0));
            continue;
        }
        const int32_t *m = means + (y - first) * P + h;
        // The thumbnail planes carry a margin of h cells, as the gray page carries one of h
        // pixels. With f = 4 and h = 8, pixel (21, 10) lies in cell column 5 + 8 = 13 of cell row
        // 2 + 8 = 10.
        const int64_t cellRow = (y / f + h) * in.tw;
        std::memcpy(o, g, static_cast<size_t>(a));
        for (int64_t x = a; x < b; ++x) {
            const int64_t cell = cellRow + x / f + h;
            o[x] = decide(g[x], in.region[cell], in.edgeClass[cell], uint32_t(m[x]), tables);
            // A lone dark pixel one row up and one column left goes light.
            if (x > a && x >= 1 && y >= 1) {
                const int64_t cx = x - 1;
                // The candidate trails by one row and one column because pixel (x, y), just
                // decided, is the last of its eight neighbours to be known. Lightening in place is
                // harmless to later tests: a lone pixel has only light neighbours, and light
                // pixels are not candidates.
                uint8_t &c = out[(y - 1) * W0 + cx];
                if (!light(c)) {
                    bool lonely = true;
                    for (int64_t dy = -1; dy <= 1 && lonely; ++dy)
                        for (int64_t dx = -1; dx <= 1 && lonely; ++dx) {
                            if (dx == 0 && dy == 0)
                                continue;
                            // Neighbours beyond the top or left page edge count as light. The
                            // other two sides need no test, since nx never exceeds x and ny never
                            // exceeds y.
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
    LVTHLOG("%s out\n", "ProcessThresholdFast");
}

void DecidePage(const DecisionInput &in, uint8_t *out)
{
    const int64_t W0 = in.width, L0 = in.height, h = in.margin, P = W0 + 2 * h;
    const int64_t top = in.area.top, bottom = in.area.bottom;
    auto copyRow = [&](int64_t y) { std::memcpy(out + y * W0, in.buffer + (y + h) * P + h, static_cast<size_t>(W0)); };
    // These rows must be in place before the first strip, whose lone-pixel test reads the rows
    // above it.
    for (int64_t y = 0; y < std::min(top, L0); ++y)
        copyRow(y);
    const ContrastTables tables(in.contrastStep);
    const int64_t first = std::max<int64_t>(top, 0);
    const int64_t strip = in.stripRows > 0 ? in.stripRows : kStripRows;
    std::vector<int32_t> means;
    // Sized for the tallest strip and reused by the others. With a margin of 8 and strips of 128
    // rows that is 145 rows of P cells.
    if (first < bottom)
        means.resize(static_cast<size_t>((2 * h + std::min(strip, bottom - first) + 1) * P));
    // Strips must run down the page in order, because each one reads and may lighten the last row
    // of the strip before.
    for (int64_t r0 = first; r0 < bottom; r0 += strip) {
        const int64_t length = std::min(strip, bottom - r0);
        // Row r0 of the padded buffer lies h rows above page row r0, so the 2h-row window for the
        // strip's first row falls around that row.
        AroundPixelValue(in.buffer + r0 * P, means.data(), P, static_cast<int>(h), static_cast<int>(length));
        ProcessThresholdFast(in, tables, means.data(), r0, length, out);
    }
    // If the paper ends above its own start, copying resumes at first, so no row is copied twice.
    for (int64_t y = std::max(bottom, first); y < L0; ++y)
        copyRow(y);
}

long GraySubArea2BW(uint8_t *out, const uint8_t *in, long length, long inbytes, long outbytes, uint8_t threshold,
                    uint8_t background, int margin)
{
    LVTHLOG("%s in: length=%d, inbytes=%d, outbytes=%d, threshold=%d, BackgroundColor=%d\n", "GraySubArea2BW",
            static_cast<int>(length), static_cast<int>(inbytes), static_cast<int>(outbytes), threshold, background);
    // 21 pixels into 3 bytes give n = 2 full bytes and a rest of 5 pixels. When outbytes is the
    // smaller limit, the rest is 0 and the pixels further right are dropped.
    const long n = std::min(outbytes, inbytes / 8);
    // The last pixels of a width that is no multiple of 8 share a byte with
    // white padding, so the page keeps its last column and no dark stripe.
    const int rest = outbytes > n ? static_cast<int>(inbytes - 8 * n) : 0;
    const long step = inbytes + 2L * margin;
    const uint8_t *row = in + static_cast<int64_t>(margin) * step + margin;
    for (long y = 0; y < length; ++y, row += step, out += outbytes) {
        for (long j = 0; j < n; ++j) {
            const uint8_t *p = row + 8 * j;
            uint8_t byte = 0;
            for (int b = 0; b < 8; ++b)
                byte = static_cast<uint8_t>(byte << 1 | (p[b] >= threshold));
            out[j] = byte;
        }
        if (rest > 0) {
            const uint8_t *p = row + 8 * n;
            // Starting from all ones and clearing only dark pixels leaves the padding white. A
            // single dark pixel at b = 2 clears 0x20 and gives 0xDF.
            uint8_t byte = 0xFF;
            for (int b = 0; b < rest; ++b)
                if (p[b] < threshold)
                    byte = static_cast<uint8_t>(byte & ~(0x80 >> b));
            out[n] = byte;
        }
    }
    LVTHLOG("%s Out: Success\n", "GraySubArea2BW");
    return 0;
}

} // namespace lv::threshold
