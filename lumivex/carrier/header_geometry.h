/*
 * header_geometry.h - what every header recogniser measures first: the
 * skew terms of the side's angle, the reference column, the top border's
 * row there and the row offset of the top border at every column.
 */
#ifndef LUMIVEX_CARRIER_HEADER_GEOMETRY_H
#define LUMIVEX_CARRIER_HEADER_GEOMETRY_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "carrier/recognition.h"

namespace lv::cs {

/* Adds 0.5 and truncates toward zero, also below zero. */
inline int32_t rnd(double x) { return int32_t(x + 0.5); }

/* The engine's degree factor, as it is written (not exactly pi/180). */
inline constexpr double kDegree = 0.01745329;

struct HeaderGeometry {
    double s = 0, c = 1, t = 0;
    int32_t cx = 0, y0 = 0;
    std::vector<int32_t> off; // row offset of the top border, per column

    /* Throws std::bad_alloc. */
    explicit HeaderGeometry(const SampleView &v)
    {
        s = std::sin(-kDegree * v.angle);
        c = std::cos(-kDegree * v.angle);
        t = s / c;
        // A quarter of the two borders' sum, as the sheets were measured.
        cx = (v.leftX + v.rightX) >> 2;
        if (cx < 0 || cx >= v.width)
            cx = v.width >> 1;
        const int32_t ty = v.topY != nullptr ? *v.topY : 0;
        y0 = ty + rnd((cx - v.topX) * t);
        off.resize(size_t(v.width > 0 ? v.width : 0));
        const int64_t step = rnd(4096 * t);
        for (int32_t x = 0; x < v.width; ++x)
            off[size_t(x)] = int32_t((2048 - int64_t(cx) * step + int64_t(x) * step) >> 12);
    }

    /* The column where the top border line, through row top at cx, meets
     * the side's border line through (bx, by). */
    double borderColumn(int32_t bx, int32_t by, int32_t top) const
    {
        return (bx - (top - by - cx * t) * t) / (1 + t * t);
    }

    /* The column on the top border under which a level window of half
     * width hw stands: cx while the window lies on the sheet, else the
     * nearest column that keeps it between the sheet's side borders (a
     * turned or off-centre sheet can put cx beside its corner, on the
     * backing). */
    int32_t levelColumn(const SampleView &v, int32_t top, int32_t hw) const
    {
        const double l = borderColumn(v.leftX, v.leftY, top), r = borderColumn(v.rightX, v.rightY, top);
        if (cx - hw >= l && cx + hw <= r)
            return cx;
        const int32_t lo = int32_t(std::ceil(l)) + hw, hi = int32_t(std::floor(r)) - hw;
        if (hi < lo) // a sheet narrower than the window: its middle
            return int32_t(std::lround((l + r) / 2));
        return std::clamp(cx, lo, hi);
    }

    /* Whether columns x0 to x1 of row y lie between the sheet's side
     * borders, as the crop found them (the lines through the side points
     * along the skew): the backing beside the sheet is no part of its
     * header. */
    bool onSheet(const SampleView &v, int32_t x0, int32_t x1, int32_t y) const
    {
        const double left = v.leftX - (y - v.leftY) * t, right = v.rightX - (y - v.rightY) * t;
        return x0 > left && x1 < right;
    }

    /* The median luminance along the skewed row y over the columns on
     * the sheet; -1 when none lies on it. */
    int32_t sheetRowMedian(const SampleView &v, int32_t y) const
    {
        int64_t histogram[256] = {};
        int64_t n = 0;
        for (int32_t x = 0; x < v.width; ++x) {
            const int32_t yy = y + off[size_t(x)];
            if (yy >= 0 && yy < v.height && onSheet(v, x, x, yy)) {
                ++histogram[v.lum[int64_t(yy) * v.lumStride + x]];
                ++n;
            }
        }
        if (n == 0)
            return -1;
        int64_t below = 0;
        int32_t level = 0;
        while (below + histogram[level] <= n / 2)
            below += histogram[level++];
        return level;
    }

    /* Edge pixels (64 or more) along the skewed row y. */
    int32_t edgeCount(const SampleView &v, int32_t y) const
    {
        int32_t n = 0;
        for (int32_t x = 0; x < v.width; ++x) {
            const int32_t yy = y + off[size_t(x)];
            if (yy >= 0 && yy < v.height && v.edge[int64_t(yy) * v.edgeStride + x] >= 64)
                ++n;
        }
        return n;
    }

    /* The first row of [from, to) whose edge count exceeds thr, or -1. */
    int32_t firstEdgeRow(const SampleView &v, int32_t from, int32_t to, int32_t thr) const
    {
        for (int32_t y = from; y < to; ++y)
            if (edgeCount(v, y) > thr)
                return y;
        return -1;
    }
};

} // namespace lv::cs

#endif /* LUMIVEX_CARRIER_HEADER_GEOMETRY_H */
