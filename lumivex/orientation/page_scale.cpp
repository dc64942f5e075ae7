// Pages below 300 dpi are read from a gray copy at 300 dpi.
#include "orientation/page_scale.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "orientation/luminance_band.h"
#include "orientation/scale_rows.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 28;

// The luminance of columns [from, to) of row y into out[from..to), 0 or
// 255 on a bilevel page (bit 0 is ink).
void luminanceRow(const AOPSource &s, int32_t bpp, int32_t y, int32_t from, int32_t to, uint8_t *out)
{
    if (s.format == AOP_FORMAT_BILEVEL) {
        const uint8_t *row = s.pixels + int64_t{y} * s.bytesPerLine;
        for (int32_t x = from; x < to; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        return;
    }
    const uint8_t *row = s.pixels + int64_t{y} * s.width * bpp;
    if (s.format == AOP_FORMAT_GRAY) {
        std::copy(row + from, row + to, out + from);
        return;
    }
    for (int32_t x = from; x < to; ++x)
        out[x] = uint8_t(AOP_Luminance(row + int64_t{x} * bpp, s.format));
}

using Tap = AOPPageAt300::Tap;

std::vector<Tap> taps(int32_t target, int32_t source, int32_t resolution)
{
    std::vector<Tap> out(static_cast<size_t>(target));
    for (int32_t t = 0; t < target; ++t) {
        // Pixel centres line up: (t + 0.5) * resolution / 300 - 0.5.
        const int64_t at = ((2 * int64_t{t} + 1) * resolution * 256) / (2 * AOP_READ_RESOLUTION) - 128;
        const int64_t clamped = std::clamp<int64_t>(at, 0, int64_t{source - 1} * 256);
        const auto first = int32_t(clamped >> 8);
        out[size_t(t)] = {first, std::min(first + 1, source - 1), int32_t(clamped & 255)};
    }
    return out;
}

int32_t scaled(int32_t v, int32_t resolution) { return int32_t(int64_t{v} * AOP_READ_RESOLUTION / resolution); }

// An inclusive rectangle's edges on the scaled page: its first and last
// pixel cover the same stretch of paper.
AOPRect scaledRect(const AOPRect &r, int32_t resolution)
{
    const auto last = [&](int32_t v) { return int32_t((int64_t{v} + 1) * AOP_READ_RESOLUTION / resolution) - 1; };
    return {scaled(r.left, resolution), scaled(r.top, resolution), last(r.right), last(r.bottom)};
}

// A source row at the block's n columns, in 1/256 of a level.
void widenRow(const uint8_t *source, const Tap *taps, int32_t n, uint16_t *row)
{
    for (int32_t i = 0; i < n; ++i)
        row[i] = uint16_t(source[taps[i].first] * (256 - taps[i].weight) + source[taps[i].second] * taps[i].weight);
}

// The same where the taps repeat every Period columns, Step source pixels
// on (a resolution r repeats every 300 / gcd(r, 300) columns): each column
// of a period reads its two neighbours at a fixed offset with fixed
// weights, and n is a whole number of periods.
template <int32_t Period>
void widenPeriodic(const uint8_t *source, const Tap *taps, int32_t n, int32_t step, uint16_t *row)
{
    int32_t first[Period], keep[Period], take[Period];
    for (int32_t p = 0; p < Period; ++p) {
        first[p] = taps[p].first;
        take[p] = taps[p].weight;
        keep[p] = 256 - take[p];
    }
    for (int32_t k = 0; k < n; k += Period, source += step)
        for (int32_t p = 0; p < Period; ++p)
            row[k + p] = uint16_t(source[first[p]] * keep[p] + source[first[p] + 1] * take[p]);
}

// Whether the block's taps repeat every period columns, step source
// pixels on, each between two neighbours (no clamp at a page edge).
bool repeats(const Tap *taps, int32_t n, int32_t period, int32_t step)
{
    if (period < 1 || n % period != 0)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const Tap &t = taps[i], &p = taps[i % period];
        if (t.second != t.first + 1 || t.weight != p.weight || t.first != p.first + (i / period) * step)
            return false;
    }
    return true;
}

} // namespace

AOPPageAt300::AOPPageAt300(const AOPRequest &q) : request_(q), given_(q.source), givenResolution_(q.resolution)
{
    const AOPSource &s = q.source;
    const int32_t bpp = AOP_BytesPerPixel(s.format);
    if (q.resolution < AOP_LOWEST_SCALED_RESOLUTION || q.resolution >= AOP_READ_RESOLUTION || s.width <= 0 ||
        s.height <= 0 || (bpp == 0 && s.format != AOP_FORMAT_BILEVEL))
        return;
    const int64_t width = (int64_t{s.width} * AOP_READ_RESOLUTION + q.resolution - 1) / q.resolution;
    const int64_t height = (int64_t{s.height} * AOP_READ_RESOLUTION + q.resolution - 1) / q.resolution;
    if (width * height > kMaxPixels)
        return;
    pixels_ = static_cast<uint8_t *>(AllocateMemory(nullptr, uint32_t(width * height), 0));
    if (pixels_ == nullptr)
        return;
    across_ = taps(int32_t(width), s.width, q.resolution);
    down_ = taps(int32_t(height), s.height, q.resolution);
    blocksAcross_ = int32_t((width + AOP_SCALED_BLOCK - 1) / AOP_SCALED_BLOCK);
    filled_.assign(size_t(blocksAcross_) * size_t((height + AOP_SCALED_BLOCK - 1) / AOP_SCALED_BLOCK), 0);
    request_.source = {pixels_, int32_t(width), int32_t(height), AOP_FORMAT_GRAY, int32_t(width)};
    request_.resolution = AOP_READ_RESOLUTION;
    request_.inclusion = scaledRect(q.inclusion, q.resolution);
    request_.exclusion = scaledRect(q.exclusion, q.resolution);
}

AOPPageAt300::~AOPPageAt300() { FreeMemory(pixels_); }

void AOPPageAt300::prepare(const AOPRect &rect)
{
    if (pixels_ == nullptr)
        return;
    const AOPSource &t = request_.source;
    const int32_t left = std::max(rect.left, 0), right = std::min(rect.right, t.width - 1);
    const int32_t top = std::max(rect.top, 0), bottom = std::min(rect.bottom, t.height - 1);
    if (left > right || top > bottom)
        return;
    for (int32_t by = top / AOP_SCALED_BLOCK; by <= bottom / AOP_SCALED_BLOCK; ++by)
        for (int32_t bx = left / AOP_SCALED_BLOCK; bx <= right / AOP_SCALED_BLOCK; ++bx) {
            uint8_t &done = filled_[size_t(by) * size_t(blocksAcross_) + size_t(bx)];
            if (done == 0)
                fillBlock(bx, by);
            done = 1;
        }
}

// The one luminance of source rows [top, bottom] at columns [from, to),
// or -1 when they hold two. Rows are read until the first that differs,
// each whole (a branch-free pass the compiler vectorises); a gray row is
// read where it lies.
int32_t plainLevel(const AOPSource &s, int32_t bpp, int32_t top, int32_t bottom, int32_t from, int32_t to,
                   uint8_t *buffer)
{
    int32_t level = -1;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t *row = buffer;
        if (s.format == AOP_FORMAT_GRAY)
            row = s.pixels + int64_t{y} * s.width;
        else
            luminanceRow(s, bpp, y, from, to, buffer);
        if (level < 0)
            level = row[from];
        uint8_t differs = 0;
        for (int32_t x = from; x < to; ++x)
            differs |= uint8_t(row[x] ^ level);
        if (differs != 0)
            return -1;
    }
    return level;
}

// One block, bilinear: each source row is brought to the block's columns
// once (exact in 16 bits: weights in 1/256 of 8-bit levels), then two such
// rows are blended into each target row, eight pixels an instruction. The
// four products are summed before the one rounding.
void AOPPageAt300::fillBlock(int32_t bx, int32_t by)
{
    const AOPSource &t = request_.source;
    const int32_t x0 = bx * AOP_SCALED_BLOCK, x1 = std::min(x0 + AOP_SCALED_BLOCK, t.width);
    const int32_t y0 = by * AOP_SCALED_BLOCK, y1 = std::min(y0 + AOP_SCALED_BLOCK, t.height);
    const int32_t from = across_[size_t(x0)].first, to = across_[size_t(x1 - 1)].second + 1;
    const int32_t bpp = AOP_BytesPerPixel(given_.format), n = x1 - x0;
    const Tap *taps = across_.data() + x0;
    const int32_t g = std::gcd(request_.resolution, givenResolution_);
    const int32_t period = request_.resolution / g, step = givenResolution_ / g;
    const bool periodic = repeats(taps, n, period, step);
    std::vector<uint8_t> source(static_cast<size_t>(given_.width));
    // Paper with nothing on it (a blank stretch of a bilevel or rendered
    // page): every mean of equal neighbours is their level.
    const int32_t level =
        plainLevel(given_, bpp, down_[size_t(y0)].first, down_[size_t(y1 - 1)].second, from, to, source.data());
    if (level >= 0) {
        for (int32_t y = y0; y < y1; ++y)
            std::memset(pixels_ + int64_t{y} * t.width + x0, level, size_t(n));
        return;
    }
    std::vector<uint16_t> upper(static_cast<size_t>(n)), lower(upper.size());
    const auto widen = [&](int32_t y, uint16_t *row) {
        luminanceRow(given_, bpp, y, from, to, source.data());
        if (periodic && period == 2) { // 150 dpi
            const int32_t first[2] = {taps[0].first, taps[1].first}, weight[2] = {taps[0].weight, taps[1].weight};
            AOPWidenDoubled(source.data(), first, weight, n / 2, row);
        } else if (periodic && period == 3)
            widenPeriodic<3>(source.data(), taps, n, step, row); // 200 dpi
        else
            widenRow(source.data(), taps, n, row);
    };
    int32_t upperRow = -1, lowerRow = -1;
    for (int32_t y = y0; y < y1; ++y) {
        const Tap &v = down_[size_t(y)];
        if (v.first != upperRow && v.first == lowerRow) {
            std::swap(upper, lower);
            std::swap(upperRow, lowerRow);
        }
        if (v.first != upperRow) {
            widen(v.first, upper.data());
            upperRow = v.first;
        }
        if (v.second != lowerRow) {
            widen(v.second, lower.data());
            lowerRow = v.second;
        }
        AOPBlendRows(upper.data(), lower.data(), uint16_t(v.weight), n, pixels_ + int64_t{y} * t.width + x0);
    }
}
