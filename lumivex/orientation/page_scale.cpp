// Pages below 300 dpi are read from a gray copy at 300 dpi.
#include "orientation/page_scale.h"

#include <algorithm>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "orientation/luminance_band.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 28;

// The luminance of row y, 0 or 255 on a bilevel page (bit 0 is ink).
void luminanceRow(const AOPSource &s, int32_t bpp, int32_t y, uint8_t *out)
{
    if (s.format == AOP_FORMAT_BILEVEL) {
        const uint8_t *row = s.pixels + int64_t{y} * s.bytesPerLine;
        for (int32_t x = 0; x < s.width; ++x)
            out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        return;
    }
    const uint8_t *row = s.pixels + int64_t{y} * s.width * bpp;
    if (s.format == AOP_FORMAT_GRAY) {
        std::copy(row, row + s.width, out);
        return;
    }
    for (int32_t x = 0; x < s.width; ++x)
        out[x] = uint8_t(AOP_Luminance(row + int64_t{x} * bpp, s.format));
}

// Source position of each target position along one axis, in 1/256
// pixel: the two neighbours and the weight of the second.
struct Tap {
    int32_t first, second, weight;
};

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

} // namespace

AOPPageAt300::AOPPageAt300(const AOPRequest &q) : request_(q)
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
    const std::vector<Tap> across = taps(int32_t(width), s.width, q.resolution);
    const std::vector<Tap> down = taps(int32_t(height), s.height, q.resolution);
    // Source rows brought to the new width (in 1/256), two at a time.
    std::vector<uint8_t> source(static_cast<size_t>(s.width));
    std::vector<int32_t> upper(static_cast<size_t>(width)), lower(static_cast<size_t>(width));
    const auto widen = [&](int32_t y, std::vector<int32_t> &row) {
        luminanceRow(s, bpp, y, source.data());
        for (int64_t x = 0; x < width; ++x) {
            const Tap &h = across[size_t(x)];
            row[size_t(x)] = source[size_t(h.first)] * (256 - h.weight) + source[size_t(h.second)] * h.weight;
        }
    };
    int32_t upperRow = -1, lowerRow = -1;
    for (int64_t y = 0; y < height; ++y) {
        const Tap &v = down[size_t(y)];
        if (v.first != upperRow && v.first == lowerRow) {
            std::swap(upper, lower);
            std::swap(upperRow, lowerRow);
        }
        if (v.first != upperRow) {
            widen(v.first, upper);
            upperRow = v.first;
        }
        if (v.second != lowerRow) {
            widen(v.second, lower);
            lowerRow = v.second;
        }
        uint8_t *out = pixels_ + y * width;
        for (int64_t x = 0; x < width; ++x)
            out[x] = uint8_t((upper[size_t(x)] * (256 - v.weight) + lower[size_t(x)] * v.weight + 32768) >> 16);
    }
    request_.source = {pixels_, int32_t(width), int32_t(height), AOP_FORMAT_GRAY, int32_t(width)};
    request_.resolution = AOP_READ_RESOLUTION;
    request_.inclusion = scaledRect(q.inclusion, q.resolution);
    request_.exclusion = scaledRect(q.exclusion, q.resolution);
}

AOPPageAt300::~AOPPageAt300() { FreeMemory(pixels_); }
