// Inverse rotation with bilinear weights, on two threads.
//
// Each output row walks a straight line through the source. The columns of
// the row whose source point lies inside the strip form one run, computed
// exactly from the line's start and step, so the inner loop carries no
// bounds test: pad runs are copied whole, the inside run reads through a
// row-address table and a byte-offset column map. The loop is instantiated
// per source and destination channel count, so no pixel tests a layout.
#include "cropdeskew/engine/output_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace lv::cdc {

namespace {

constexpr double kDegToRad = 0.01745329;
constexpr int kFrac = 16; // fraction bits of the walk through the source

// Floor and ceiling of p / q for any signs (q != 0).
int64_t floorDiv(int64_t p, int64_t q)
{
    const int64_t d = p / q;
    return (p % q != 0 && ((p < 0) != (q < 0))) ? d - 1 : d;
}
int64_t ceilDiv(int64_t p, int64_t q) { return -floorDiv(-p, q); }

// Narrows [first, last) to the steps i at which the walk a + i b (kFrac
// fraction bits) lands in source pixels 0 .. limit - 1.
void clipToSource(int64_t a, int64_t b, int64_t limit, int32_t *first, int32_t *last)
{
    const int64_t lo = 0, hi = (limit << kFrac) - 1; // a + i b within [lo, hi]
    int64_t from = 0, to = 0;                        // i within [from, to]
    if (b == 0) {
        if (a >= lo && a <= hi)
            return;
        *last = *first;
        return;
    }
    if (b > 0) {
        from = ceilDiv(lo - a, b);
        to = floorDiv(hi - a, b);
    } else {
        from = ceilDiv(hi - a, b);
        to = floorDiv(lo - a, b);
    }
    *first = int32_t(std::clamp<int64_t>(from, *first, *last));
    *last = int32_t(std::clamp<int64_t>(to + 1, *first, *last));
}

struct Job {
    const uint8_t *const *rowAt;  // rows() + 1 entries: the last repeats the last row
    const int64_t *colByte;       // width + 1 entries: byte offset of the column read
    int srcOrder[4], dstOrder[4]; // byte positions of R, G, B and the fourth byte
    uint8_t pad[4];               // one pad pixel in the destination's layout
    int32_t width, rowsAvail;     // source extent
    int32_t begX, begY, w;        // window
    int64_t cFix, nFix;           // cos and sin of -angle, kFrac bits
    uint8_t *dst;
    int64_t dstBytesPerLine;
};

// Rows [from, to) of the window, source and destination of SC and DC
// channels.
template <int SC, int DC>
void renderRows(const Job &j, int32_t from, int32_t to)
{
    constexpr int comps = DC == 1 ? 1 : 3;
    // Locals, not the job's fields: every byte stored may alias the job, so
    // fields read in the loop would be loaded again after each store.
    const uint8_t *const *const rowAt = j.rowAt;
    const int64_t *const colByte = j.colByte;
    int s[4], o[4];
    for (int k = 0; k < 4; ++k) {
        s[k] = SC == 1 ? 0 : j.srcOrder[k];
        o[k] = DC == 1 ? 0 : j.dstOrder[k];
    }
    const int64_t cFix = j.cFix, nFix = j.nFix;
    for (int32_t oy = from; oy < to; ++oy) {
        const int64_t y = int64_t(j.begY) + oy;
        uint8_t *const line = j.dst + int64_t(oy) * j.dstBytesPerLine;
        // Strip point of (x, y): (x c - y n, x n + y c).
        const int64_t sx0 = int64_t(j.begX) * cFix - y * nFix;
        const int64_t sy0 = int64_t(j.begX) * nFix + y * cFix;
        int32_t first = 0, last = j.w;
        clipToSource(sx0, cFix, j.width, &first, &last);
        clipToSource(sy0, nFix, j.rowsAvail, &first, &last);
        if (last <= first)
            first = last = j.w;
        for (int32_t ox = 0; ox < first; ++ox)
            std::memcpy(line + int64_t(ox) * DC, j.pad, DC);
        for (int32_t ox = last; ox < j.w; ++ox)
            std::memcpy(line + int64_t(ox) * DC, j.pad, DC);

        int64_t sx = sx0 + int64_t(first) * cFix, sy = sy0 + int64_t(first) * nFix;
        uint8_t *d = line + int64_t(first) * DC;
        for (int32_t ox = first; ox < last; ++ox, sx += cFix, sy += nFix, d += DC) {
            const int64_t ix = sx >> kFrac, iy = sy >> kFrac;
            const int fx = int((sx >> (kFrac - 7)) & 127), fy = int((sy >> (kFrac - 7)) & 127);
            const uint8_t *const r0 = rowAt[iy], *const r1 = rowAt[iy + 1];
            const int64_t c0 = colByte[ix], c1 = colByte[ix + 1];
            // The four weights of the two-step blend (along the rows, then
            // between them) multiplied out: the same integer sum.
            const int w00 = (128 - fx) * (128 - fy), w01 = fx * (128 - fy);
            const int w10 = (128 - fx) * fy, w11 = fx * fy;
            uint8_t v[comps];
            for (int k = 0; k < comps; ++k)
                v[k] = uint8_t(
                    (r0[c0 + s[k]] * w00 + r0[c1 + s[k]] * w01 + r1[c0 + s[k]] * w10 + r1[c1 + s[k]] * w11 + 8192) >>
                    14);
            const uint8_t fourth = SC == 4 ? r0[c0 + s[3]] : 0;
            for (int k = 0; k < comps; ++k)
                d[o[k]] = v[k];
            if constexpr (DC == 4)
                d[o[3]] = fourth;
        }
    }
}

using RowRenderer = void (*)(const Job &, int32_t, int32_t);

template <int SC>
RowRenderer rendererFor(int dc)
{
    return dc == 1 ? &renderRows<SC, 1> : dc == 3 ? &renderRows<SC, 3> : &renderRows<SC, 4>;
}

RowRenderer rendererFor(int sc, int dc)
{
    return sc == 1 ? rendererFor<1>(dc) : sc == 3 ? rendererFor<3>(dc) : rendererFor<4>(dc);
}

} // namespace

void renderWindow(const SourceView &src, const Geometry &g, const OutputTarget &out)
{
    const double a = g.outAngle;
    const int32_t rows = src.rows();
    // Row addresses; one entry past the end stands for the last row's lower
    // neighbour, which is the last row itself.
    std::vector<const uint8_t *> rowAt(size_t(std::max(rows, 0)) + 1, nullptr);
    for (int32_t y = 0; y < rows; ++y)
        rowAt[size_t(y)] = src.row(y);
    if (rows > 0)
        rowAt[size_t(rows)] = rowAt[size_t(rows) - 1];
    // The column map as byte offsets, clamped to the line; one entry past
    // the end stands for the last column's right neighbour, the last column.
    std::vector<int64_t> colByte(size_t(std::max(src.width, 0)) + 1, 0);
    for (int32_t x = 0; x < src.width; ++x)
        colByte[size_t(x)] =
            int64_t(out.columns != nullptr ? std::clamp(out.columns[x], 0, src.width - 1) : x) * src.channels;
    if (src.width > 0)
        colByte[size_t(src.width)] = colByte[size_t(src.width) - 1];

    Job job{};
    job.rowAt = rowAt.data();
    job.colByte = colByte.data();
    std::copy(src.order, src.order + 4, job.srcOrder);
    std::copy(out.order, out.order + 4, job.dstOrder);
    if (out.channels == 1) {
        job.pad[0] = out.fill[0];
    } else {
        for (int k = 0; k < 3; ++k)
            job.pad[out.order[k]] = out.fill[k];
        if (out.channels == 4)
            job.pad[out.order[3]] = 0;
    }
    job.width = src.width;
    job.rowsAvail = rows;
    job.begX = g.begX;
    job.begY = g.begY;
    job.w = g.endX - g.begX;
    job.cFix = std::llround(std::cos(-a * kDegToRad) * (1 << kFrac));
    job.nFix = std::llround(std::sin(-a * kDegToRad) * (1 << kFrac));
    job.dst = out.pixels;
    job.dstBytesPerLine = out.bytesPerLine;
    const RowRenderer render = rendererFor(src.channels, out.channels);

    const int32_t h = g.endY - g.begY, half = h / 2;
    // The upper half on a worker, the lower half on a second one; the
    // jthreads join on every way out of this scope.
    std::jthread upper([&] { render(job, 0, half); });
    std::jthread lower([&] { render(job, half, h); });
}

} // namespace lv::cdc
