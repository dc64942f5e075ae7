// Backing next to the output's edges, filled with the paper's colour.
#include "cropdeskew/engine/border_fill.h"

#include <algorithm>
#include <vector>

#include "cropdeskew/detection/private_random.h"

namespace lv::cdc {

// Takes the mean paper colour from a ring 8 pixels wide that starts depth pixels inside the edges,
// then flood-fills the backing that connects to an edge through backing. The border pixels seed a
// stack, and each popped pixel is painted and offers its four neighbours to push, which accepts
// only unseen backing nearer than depth to an edge. Sizes or a depth below 1, or a ring without
// bright paper, return 0 with the image unchanged.
int64_t fillBorderBacking(const OutputTarget &out, int32_t width, int32_t height, const Background &bg, int32_t depth,
                          uint32_t seed)
{
    if (width < 1 || height < 1 || depth < 1)
        return 0;
    SourceView px; // pixel reader in the output's layout
    px.channels = out.channels;
    std::copy(out.order, out.order + 4, px.order);
    auto at = [&](int32_t x, int32_t y) {
        return out.pixels + int64_t(y) * out.bytesPerLine + int64_t(x) * out.channels;
    };
    auto edgeDistance = [&](int32_t x, int32_t y) { return std::min({x, y, width - 1 - x, height - 1 - y}); };
    auto backing = [&](int32_t x, int32_t y) {
        const uint8_t *p = at(x, y);
        return !bg.isDocument(px.lum(p), px.chroma(p));
    };

    // Paper colour: the bright document pixels of the ring just inside the limit.
    // Only the ring's pixels are visited: rows inside it cross it twice.
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    auto take = [&](int32_t x, int32_t y) {
        const int32_t d = edgeDistance(x, y);
        if (d < depth || d >= depth + 8)
            return;
        const uint8_t *p = at(x, y);
        if (backing(x, y) || px.lum(p) < 128)
            return;
        for (int k = 0; k < (out.channels == 1 ? 1 : 3); ++k)
            sum[k] += p[out.channels == 1 ? 0 : out.order[k]];
        ++n;
    };
    const int32_t ring = depth + 8;
    for (int32_t y = 0; y < height; ++y) {
        if (y < ring || y >= height - ring) {
            for (int32_t x = 0; x < width; ++x)
                take(x, y);
            continue;
        }
        for (int32_t x = std::min(depth, width); x < std::min(ring, width); ++x)
            take(x, y);
        // Starting at ring at the earliest keeps the two crossings apart in a narrow image, so no
        // pixel is summed twice. With width 20 and depth 5 the left crossing takes 5..12 and the
        // right one 13..14, not 7..14.
        for (int32_t x = std::max(width - ring, ring); x < width - depth; ++x)
            take(x, y);
    }
    if (n == 0)
        return 0;

    std::vector<uint8_t> seen(size_t(width) * height, 0);
    std::vector<int32_t> stack;
    auto push = [&](int32_t x, int32_t y) {
        const size_t i = size_t(y) * width + x;
        if (seen[i] == 0 && edgeDistance(x, y) < depth && backing(x, y)) {
            // Marked on pushing, not on popping, so a pixel reached from several neighbours enters
            // the stack once and is painted and counted once.
            seen[i] = 1;
            stack.push_back(int32_t(i));
        }
    };
    for (int32_t x = 0; x < width; ++x) {
        push(x, 0);
        push(x, height - 1);
    }
    for (int32_t y = 0; y < height; ++y) {
        push(0, y);
        push(width - 1, y);
    }
    PrivateRandom random{seed};
    int64_t filled = 0;
    while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        const int32_t x = i % width, y = i / width;
        uint8_t *p = at(x, y);
        // One jitter from -6 to 6 serves all colour channels of the pixel, so the noise varies
        // brightness rather than tint.
        const int jitter = random.next() % 13 - 6;
        for (int k = 0; k < (out.channels == 1 ? 1 : 3); ++k)
            p[out.channels == 1 ? 0 : out.order[k]] = uint8_t(std::clamp(int(sum[k] / n) + jitter, 0, 255));
        ++filled;
        if (x > 0)
            push(x - 1, y);
        if (x + 1 < width)
            push(x + 1, y);
        if (y > 0)
            push(x, y - 1);
        if (y + 1 < height)
            push(x, y + 1);
    }
    return filled;
}

} // namespace lv::cdc
