/*
 * repair.cpp - filling punched holes from the paper around them. Every
 * hole pixel of a region takes the inverse-distance mean of its nearest
 * paper pixels straight above, below, left and right; neighbours that
 * agree with none of the others (print running up to the hole) are left
 * out. Works in place; pixels outside the hole shapes are never written.
 *
 *   PHRRepairHoles          the four box lists, by their shapes
 *   PHRRepairLabelledHoles  boxes whose hole pixels a label map gives
 *   PHRFillHoleRegion       one region of the work square
 *   PHRInterpolate{2,3,4}{Gray,RGB}
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "repair/holes/punch_holes.h"
#include "repair/holes/working_buffer.h"

namespace lv::phr {

namespace {

enum Direction {
    kUp,
    kDown,
    kLeft,
    kRight
};

/* The region mask (0 hole, else paper) and the four distance maps of the
 * largest region of one call, rows `stride` cells apart. */
struct WorkSquare {
    int32_t stride = 0, rows = 0;
    WorkingBuffer<uint8_t> mask;
    WorkingBuffer<int32_t> maps;
    int32_t *map(Direction d) const { return maps.get() + int64_t{d} * stride * rows; }
};

struct Region {
    int32_t x0, y0, x1, y1;
    bool empty() const { return x1 < x0 || y1 < y0; }
};

Region clipped(const RepairImage &img, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return {std::max(0, x0), std::max(0, y0), std::min(x1, img.width - 1), std::min(y1, img.height - 1)};
}

int64_t sq(int64_t v) { return v * v; }

/* The first filled byte and the count of filled bytes of a pixel, and the
 * pixel's bytes: gray fills its one byte, colour three, after the pad byte
 * in mode 16. */
struct Channels {
    int first, count, bytes;
};
Channels channelsOf(uint8_t mode)
{
    const int bytes = int(lv::modePixelBytes(mode));
    return {lv::modeFirstColourByte(mode), bytes < 3 ? bytes : 3, bytes};
}

/* Weighted mean of n neighbours with the given weights, per channel. */
void weightedMean(int n, const uint64_t *weights, const uint8_t *const *values, int channels, uint8_t *out)
{
    uint64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += weights[i];
    if (total == 0)
        total = 1;
    for (int c = 0; c < channels; ++c) {
        uint64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += weights[i] * values[i][c];
        out[c] = static_cast<uint8_t>(sum / total);
    }
}

void interpolate2(const int32_t *d, const uint8_t *const *v, int channels, uint8_t *out)
{
    const uint64_t w[2] = {uint64_t(d[1]), uint64_t(d[0])};
    weightedMean(2, w, v, channels, out);
}

void interpolate3(const int32_t *d, const uint8_t *const *v, int channels, uint8_t *out)
{
    const uint64_t w[3] = {uint64_t(d[1]) * d[2], uint64_t(d[0]) * d[2], uint64_t(d[0]) * d[1]};
    weightedMean(3, w, v, channels, out);
}

void interpolate4(const int32_t *d, const uint8_t *const *v, int channels, uint8_t *out)
{
    uint64_t w[4] = {uint64_t(d[1]) * d[2] * d[3], uint64_t(d[0]) * d[2] * d[3], uint64_t(d[0]) * d[1] * d[3],
                     uint64_t(d[0]) * d[1] * d[2]};
    // Weights of 16 bits keep the sums of 8-bit values within 32 bits.
    while (std::max({w[0], w[1], w[2], w[3]}) > 65535)
        for (uint64_t &x : w)
            x = (x + 1) >> 1;
    weightedMean(4, w, v, channels, out);
}

} // namespace

void PHRInterpolate2Gray(const int32_t *d, const uint8_t *const *v, uint8_t *out) { interpolate2(d, v, 1, out); }
void PHRInterpolate3Gray(const int32_t *d, const uint8_t *const *v, uint8_t *out) { interpolate3(d, v, 1, out); }
void PHRInterpolate4Gray(const int32_t *d, const uint8_t *const *v, uint8_t *out) { interpolate4(d, v, 1, out); }
void PHRInterpolate2RGB(const int32_t *d, const uint8_t *const *v, uint8_t *out) { interpolate2(d, v, 3, out); }
void PHRInterpolate3RGB(const int32_t *d, const uint8_t *const *v, uint8_t *out) { interpolate3(d, v, 3, out); }
void PHRInterpolate4RGB(const int32_t *d, const uint8_t *const *v, uint8_t *out) { interpolate4(d, v, 3, out); }

void PHRFillHolePixel(const int32_t *dist, const uint8_t *const *neighbour, int channels, uint8_t *out)
{
    auto agree = [&](int a, int b) {
        for (int c = 0; c < channels; ++c) {
            const int diff = neighbour[a][c] - neighbour[b][c];
            if (diff < -19 || diff > 19)
                return false;
        }
        return true;
    };
    bool chosen[4] = {false, false, false, false};
    bool anyPair = false;
    static constexpr int kPairs[6][2] = {{kUp, kDown},   {kUp, kLeft},    {kUp, kRight},
                                         {kDown, kLeft}, {kDown, kRight}, {kLeft, kRight}};
    for (const auto &p : kPairs)
        if (dist[p[0]] != 0 && dist[p[1]] != 0 && agree(p[0], p[1])) {
            chosen[p[0]] = chosen[p[1]] = true;
            anyPair = true;
        }
    int32_t d[4];
    const uint8_t *v[4];
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (dist[k] != 0 && (chosen[k] || !anyPair)) {
            d[n] = dist[k];
            v[n++] = neighbour[k];
        }
    const bool gray = channels == 1;
    switch (n) {
    case 1: // paper on one side only: that neighbour
        std::memcpy(out, v[0], static_cast<size_t>(channels));
        break;
    case 2: gray ? PHRInterpolate2Gray(d, v, out) : PHRInterpolate2RGB(d, v, out); break;
    case 3: gray ? PHRInterpolate3Gray(d, v, out) : PHRInterpolate3RGB(d, v, out); break;
    case 4: gray ? PHRInterpolate4Gray(d, v, out) : PHRInterpolate4RGB(d, v, out); break;
    default: break; // no paper at all: the pixel stays
    }
}

namespace {

/* One run scan: the distance of each hole cell to the last paper cell. */
void runScan(const uint8_t *mask, int64_t maskStep, int32_t *dist, int64_t distStep, int32_t cells)
{
    int32_t c = 0;
    for (int32_t i = 0; i < cells; ++i) {
        if (mask[i * maskStep] != 0) {
            c = 1;
        } else if (c > 0) {
            dist[i * distStep] = c++;
        }
    }
}

void PHRFillHoleRegion(const RepairImage &img, const WorkSquare &work, const Region &r)
{
    const Channels ch = channelsOf(img.colourMode);
    if (ch.count == 0)
        return;
    const int32_t cols = r.x1 - r.x0 + 1, rows = r.y1 - r.y0 + 1, s = work.stride;
    for (int d = kUp; d <= kRight; ++d)
        std::memset(work.map(static_cast<Direction>(d)), 0, sizeof(int32_t) * size_t(s) * size_t(work.rows));
    const uint8_t *mask = work.mask.get();
    for (int32_t y = 0; y < rows; ++y) {
        const int64_t at = int64_t{y} * s;
        runScan(mask + at, 1, work.map(kLeft) + at, 1, cols);
        runScan(mask + at + cols - 1, -1, work.map(kRight) + at + cols - 1, -1, cols);
    }
    for (int32_t x = 0; x < cols; ++x) {
        runScan(mask + x, s, work.map(kUp) + x, s, rows);
        runScan(mask + int64_t{rows - 1} * s + x, -s, work.map(kDown) + int64_t{rows - 1} * s + x, -s, rows);
    }
    const int64_t stride = int64_t{img.width} * ch.bytes;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            const int64_t cell = int64_t{y} * s + x;
            if (mask[cell] != 0)
                continue;
            const int32_t dist[4] = {work.map(kUp)[cell], work.map(kDown)[cell], work.map(kLeft)[cell],
                                     work.map(kRight)[cell]};
            const int64_t ix = r.x0 + x, iy = r.y0 + y;
            auto pixel = [&](int64_t px, int64_t py) { return img.pixels + py * stride + px * ch.bytes + ch.first; };
            const uint8_t *neighbour[4] = {pixel(ix, iy - dist[0]), pixel(ix, iy + dist[1]), pixel(ix - dist[2], iy),
                                           pixel(ix + dist[3], iy)};
            PHRFillHolePixel(dist, neighbour, ch.count, pixel(ix, iy));
        }
}

/* The work square for regions of up to cols x rows: 30 mm, but never
 * wider or taller than the image, which holds every region (a speck of a
 * page at a resolution of thousands of dpi would take gigabytes). */
int allocateWork(const RepairImage &img, int32_t cols, int32_t rows, WorkSquare *work)
{
    const int32_t side = static_cast<int32_t>(img.dpi * 30 / 25.4);
    work->stride = std::max({std::min(side, img.width), cols, 1});
    work->rows = std::max({std::min(side, img.height), rows, 1});
    const uint64_t cells = uint64_t(work->stride) * uint64_t(work->rows);
    if (cells * 16 > 0xFFFFFFFFull || !work->mask.allocate(static_cast<uint32_t>(cells), false) ||
        !work->maps.allocate(static_cast<uint32_t>(cells * 16), false)) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] Error! Allocate memory fail.\n", "PHRHoleRepair", __LINE__);
        return -4001;
    }
    return 0;
}

/* Marks the hole cells of a region by a rule on image coordinates. */
template <typename IsHole>
void markRegion(const WorkSquare &work, const Region &r, IsHole &&isHole)
{
    uint8_t *mask = work.mask.get();
    std::memset(mask, 1, size_t(work.stride) * size_t(work.rows));
    for (int32_t y = r.y0; y <= r.y1; ++y)
        for (int32_t x = r.x0; x <= r.x1; ++x)
            if (isHole(int64_t{x}, int64_t{y}))
                mask[int64_t{y - r.y0} * work.stride + (x - r.x0)] = 0;
}

struct Shape {
    enum Kind {
        kCircle,
        kSquare,
        kEllipse,
        kPair
    } kind;
    PUNCHHOLE_RECT a, b; /* b only for a pair */
};

Region regionOf(const RepairImage &img, const Shape &s)
{
    if (s.kind != Shape::kPair)
        return clipped(img, s.a.Left - 2, s.a.Top - 2, s.a.Right + 2, s.a.Bottom + 2);
    const PUNCHHOLE_RECT &f = s.a, &g = s.b;
    const int32_t x0 = f.Left < g.Left ? f.Left - 2 : g.Left - 2, x1 = f.Left < g.Left ? g.Right + 2 : f.Right + 2;
    const int32_t y0 = f.Top < g.Top ? f.Top - 2 : g.Top - 2, y1 = f.Top < g.Top ? g.Bottom + 2 : f.Bottom + 2;
    return clipped(img, x0, y0, x1, y1);
}

bool inDisc(int64_t x, int64_t y, const PUNCHHOLE_RECT &b, int64_t diameter)
{
    return sq(2 * x - b.Left - b.Right) + sq(2 * y - b.Top - b.Bottom) <= sq(diameter);
}

bool isHolePixel(const Shape &s, int64_t x, int64_t y)
{
    const PUNCHHOLE_RECT &b = s.a;
    const int64_t W = int64_t{b.Right} - b.Left + 1, H = int64_t{b.Bottom} - b.Top + 1;
    switch (s.kind) {
    case Shape::kCircle: return inDisc(x, y, b, W);
    case Shape::kSquare: return x >= b.Left && x <= b.Right && y >= b.Top && y <= b.Bottom;
    case Shape::kPair: return inDisc(x, y, b, W) || inDisc(x, y, s.b, W);
    case Shape::kEllipse:
        if (W < H) {
            const int64_t r = (W + 1) >> 1, cx = 2 * x - b.Left - b.Right;
            return (x >= b.Left && x <= b.Right && y >= b.Top + r && y <= b.Bottom - r) ||
                   sq(cx) + sq(2 * y - (2 * int64_t{b.Top} + W - 1)) <= sq(W) ||
                   sq(cx) + sq(2 * y - (2 * int64_t{b.Bottom} - W + 1)) <= sq(W);
        } else {
            const int64_t r = (H + 1) >> 1, cy = 2 * y - b.Top - b.Bottom;
            return (x >= b.Left + r && x <= b.Right - r && y >= b.Top && y <= b.Bottom) ||
                   sq(2 * x - (2 * int64_t{b.Left} + H - 1)) + sq(cy) <= sq(H) ||
                   sq(2 * x - (2 * int64_t{b.Right} - H + 1)) + sq(cy) <= sq(H);
        }
    }
    return false;
}

PUNCHHOLE_RECT rectOf(const PUNCHHOLE_BOX &b) { return {b.Left, b.Top, b.Right, b.Bottom}; }

} // namespace

int bytesPerPixelOf(uint8_t colourMode) { return channelsOf(colourMode).bytes; }

int PHRRepairHoles(const RepairImage &img, const PUNCHHOLE_BOX *circles, int32_t nCircles, const PUNCHHOLE_BOX *squares,
                   int32_t nSquares, const PUNCHHOLE_BOXPAIR *pairs, int32_t nPairs, const PUNCHHOLE_BOX *ellipses,
                   int32_t nEllipses)
{
    std::vector<Shape> shapes;
    for (int32_t i = 0; i < nCircles; ++i)
        shapes.push_back({Shape::kCircle, rectOf(circles[i]), {}});
    for (int32_t i = 0; i < nSquares; ++i)
        shapes.push_back({Shape::kSquare, rectOf(squares[i]), {}});
    for (int32_t i = 0; i < nPairs; ++i)
        shapes.push_back({Shape::kPair, pairs[i].First, pairs[i].Second});
    for (int32_t i = 0; i < nEllipses; ++i)
        shapes.push_back({Shape::kEllipse, rectOf(ellipses[i]), {}});
    int32_t cols = 0, rows = 0;
    for (const Shape &s : shapes) {
        const Region r = regionOf(img, s);
        if (!r.empty()) {
            cols = std::max(cols, r.x1 - r.x0 + 1);
            rows = std::max(rows, r.y1 - r.y0 + 1);
        }
    }
    WorkSquare work;
    if (allocateWork(img, cols, rows, &work) != 0)
        return -4001;
    for (const Shape &s : shapes) {
        const Region r = regionOf(img, s);
        if (r.empty())
            continue;
        markRegion(work, r, [&](int64_t x, int64_t y) { return isHolePixel(s, x, y); });
        PHRFillHoleRegion(img, work, r);
    }
    return 0;
}

int PHRRepairLabelledHoles(const RepairImage &img, const int32_t *labels, const int32_t *grown,
                           const PUNCHHOLE_BOX *boxes, int32_t count)
{
    int32_t cols = 0, rows = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Region r = clipped(img, boxes[i].Left, boxes[i].Top, boxes[i].Right, boxes[i].Bottom);
        if (!r.empty()) {
            cols = std::max(cols, r.x1 - r.x0 + 1);
            rows = std::max(rows, r.y1 - r.y0 + 1);
        }
    }
    WorkSquare work;
    if (allocateWork(img, cols, rows, &work) != 0)
        return -4001;
    for (int32_t i = 0; i < count; ++i) {
        const Region r = clipped(img, boxes[i].Left, boxes[i].Top, boxes[i].Right, boxes[i].Bottom);
        if (r.empty())
            continue;
        const int32_t label = boxes[i].Score;
        markRegion(work, r, [&](int64_t x, int64_t y) {
            const int64_t at = y * img.width + x;
            return labels[at] == label || grown[at] == 255;
        });
        PHRFillHoleRegion(img, work, r);
    }
    return 0;
}

} // namespace lv::phr
