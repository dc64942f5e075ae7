// Inverse rotation with bilinear weights, on two threads.
#include "cropdeskew/engine/output_builder.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace lv::cdc {

namespace {

constexpr double kDegToRad = 0.01745329;
constexpr int kFrac = 16; // fraction bits of the walk through the source

struct Job {
    const SourceView &src;
    const Geometry &g;
    const OutputTarget &out;
    const int32_t *cols; // src.width + 1 entries: the last repeats the last column
    int64_t cFix, nFix;  // cos and sin of -angle, kFrac bits

    // Component k (0..2 colour order, or 0 gray) of the source pixel.
    int component(const uint8_t *p, int k) const { return src.channels == 1 ? p[0] : p[src.order[k]]; }

    void rows(int32_t from, int32_t to) const
    {
        const int32_t w = g.endX - g.begX, rowsAvail = src.rows();
        const int comps = out.channels == 1 ? 1 : 3;
        for (int32_t oy = from; oy < to; ++oy) {
            const int64_t y = g.begY + oy;
            uint8_t *dst = out.pixels + int64_t(oy) * out.bytesPerLine;
            // Strip point of (x, y): (x c - y n, x n + y c).
            int64_t sx = int64_t(g.begX) * cFix - y * nFix;
            int64_t sy = int64_t(g.begX) * nFix + y * cFix;
            for (int32_t ox = 0; ox < w; ++ox, sx += cFix, sy += nFix, dst += out.channels) {
                const int64_t ix = sx >> kFrac, iy = sy >> kFrac;
                if (ix < 0 || iy < 0 || ix >= src.width || iy >= rowsAvail) {
                    for (int k = 0; k < comps; ++k)
                        dst[out.channels == 1 ? 0 : out.order[k]] = out.fill[k];
                    if (out.channels == 4)
                        dst[out.order[3]] = 0;
                    continue;
                }
                const int fx = int((sx >> (kFrac - 7)) & 127), fy = int((sy >> (kFrac - 7)) & 127);
                const int64_t c0 = int64_t(cols[ix]) * src.channels, c1 = int64_t(cols[ix + 1]) * src.channels;
                const int64_t iy1 = iy + 1 < rowsAvail ? iy + 1 : iy;
                const uint8_t *r0 = src.row(int32_t(iy)), *r1 = src.row(int32_t(iy1));
                const uint8_t *p00 = r0 + c0, *p01 = r0 + c1;
                const uint8_t *p10 = r1 + c0, *p11 = r1 + c1;
                for (int k = 0; k < comps; ++k) {
                    const int top = component(p00, k) * (128 - fx) + component(p01, k) * fx;
                    const int bottom = component(p10, k) * (128 - fx) + component(p11, k) * fx;
                    const int v = (top * (128 - fy) + bottom * fy + 8192) >> 14;
                    dst[out.channels == 1 ? 0 : out.order[k]] = uint8_t(v);
                }
                if (out.channels == 4)
                    dst[out.order[3]] = src.channels == 4 ? p00[src.order[3]] : 0;
            }
        }
    }
};

} // namespace

void renderWindow(const SourceView &src, const Geometry &g, const OutputTarget &out)
{
    const double a = g.outAngle;
    // The column map, clamped to the line; one entry past the end stands for
    // the last column's right neighbour, which is the last column itself.
    std::vector<int32_t> cols(size_t(src.width) + 1);
    for (int32_t x = 0; x < src.width; ++x)
        cols[size_t(x)] = out.columns != nullptr ? std::clamp(out.columns[x], 0, src.width - 1) : x;
    cols[size_t(src.width)] = cols[size_t(src.width) - 1];
    const Job job{src,
                  g,
                  out,
                  cols.data(),
                  std::llround(std::cos(-a * kDegToRad) * (1 << kFrac)),
                  std::llround(std::sin(-a * kDegToRad) * (1 << kFrac))};
    const int32_t h = g.endY - g.begY, half = h / 2;
    // The upper half on a worker, the lower half on a second one; the
    // jthreads join on every way out of this scope.
    std::jthread upper([&] { job.rows(0, half); });
    std::jthread lower([&] { job.rows(half, h); });
}

} // namespace lv::cdc
