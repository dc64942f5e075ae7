// The four merges of the documents found by the boundary following.
#include "multidoc/merges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "multidoc/doc_arrays.h"

namespace lv::mcd {

namespace {

struct Box {
    int32_t x0, y0, x1, y1;
};

// a inside b widened by one pixel.
bool inside(const Box &a, const Box &b)
{
    return a.x1 <= b.x1 + 1 && a.y1 <= b.y1 + 1 && a.x0 >= b.x0 - 1 && a.y0 >= b.y0 - 1;
}

template <typename BoxOf, typename Remove>
void containmentMerge(DocArrays &d, BoxOf boxOf, Remove remove)
{
    for (int32_t i = 1; i < d.count;) {
        bool removed = false;
        for (int32_t j = 0; j < i; ++j) {
            if (inside(boxOf(i), boxOf(j))) {
                remove(i);
                removed = true;
                break;
            }
            if (inside(boxOf(j), boxOf(i))) {
                remove(j);
                removed = true;
                break;
            }
        }
        // A removal keeps i: it now holds the next document (or, after a
        // removal of j, the one that followed the old i).
        if (!removed)
            ++i;
        else if (i >= d.count)
            break;
    }
}

int32_t perimeter(const Box &b) { return 2 * (std::abs(b.x1 - b.x0) + std::abs(b.y1 - b.y0)); }

Box unite(const Box &a, const Box &b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

struct Frame {
    int32_t str_x, str_y, end_x, end_y;
};

bool within(double v, double lo, double hi) { return v > lo && v < hi; }

// Column rules for a pair aligned in a column (the row rules swap axes).
bool columnRules(const Frame &j, const Frame &i, int gap, double res, double resAcross)
{
    const double wi = std::abs(i.end_x - i.str_x), wj = std::abs(j.end_x - j.str_x);
    const double hi = std::abs(i.end_y - i.str_y), hj = std::abs(j.end_y - j.str_y);
    const double W = std::max(wi, wj);
    const Frame &up = j.str_y <= i.str_y ? j : i, &low = j.str_y <= i.str_y ? i : j;
    const double H = std::abs(low.end_y - up.str_y), G = std::abs(low.str_y - up.end_y);
    const double r = std::max(H, W) / std::min(H, W);
    auto px = [](double resolution, double mm) { return double(int32_t(resolution * mm / 25.4)); };
    auto mm = [](double resolution, double v) { return resolution * v / 25.4; };
    if (std::abs(j.end_y - i.str_y) < gap || std::abs(i.end_y - j.str_y) < gap)
        return true;
    const bool widths =
        within(wi, px(resAcross, 82), px(resAcross, 88)) && within(wj, px(resAcross, 82), px(resAcross, 88));
    auto thin = [&](double h) { return within(h, px(res, 2), px(res, 8)); };
    auto thick = [&](double h) { return within(h, px(res, 33.5), px(res, 39.5)); };
    if (widths && within(G, px(res, 9.5), px(res, 15.5)) && ((thin(hi) && thick(hj)) || (thin(hj) && thick(hi))))
        return true;
    if (within(r, 1.3, 1.75) && within(H, mm(res, 78), mm(res, 102)) && within(W, mm(resAcross, 46), mm(resAcross, 65)))
        return true;
    return within(H, mm(res, 46), mm(res, 65)) && within(W, mm(resAcross, 78), mm(resAcross, 102));
}

Frame swapAxes(const Frame &f) { return {f.str_y, f.str_x, f.end_y, f.end_x}; }

// Each frame box lies in its own document's deskewed frame, and two frames
// turned apart by t shift against each other by t times the distance from
// the page's origin: 1 degree there moves a box 150 mm out by 2.6 mm, more
// than the pieces' own misalignment. Document i's box is brought into j's
// frame, turned about its centre as the fold turns its points, its size
// kept, so the pair is measured as it lies.
Frame frameInFrameOf(const DocArrays &d, int32_t i, int32_t j)
{
    const double t = d.angle[j] - d.angle[i], c = std::cos(t), s = std::sin(t);
    const double cx = (double(d.str_x[i]) + d.end_x[i]) / 2, cy = (double(d.str_y[i]) + d.end_y[i]) / 2;
    const double hx = (double(d.end_x[i]) - d.str_x[i]) / 2, hy = (double(d.end_y[i]) - d.str_y[i]) / 2;
    const double x = cx * c + cy * s, y = -cx * s + cy * c;
    return {int32_t(std::lround(x - hx)), int32_t(std::lround(y - hy)), int32_t(std::lround(x + hx)),
            int32_t(std::lround(y + hy))};
}

void rotatePoints(DocArrays &d, int32_t k, double t)
{
    const double c = std::cos(t), s = std::sin(t);
    auto rot = [&](int32_t &x, int32_t &y) {
        const double nx = x * c + y * s, ny = -x * s + y * c;
        x = int32_t(nx), y = int32_t(ny);
    };
    rot(d.str_x[k], d.str_y[k]);
    rot(d.end_x[k], d.end_y[k]);
    rot(d.min_x[k], d.min_y[k]);
    rot(d.max_x[k], d.max_y[k]);
}

void fold(DocArrays &d, int32_t j, int32_t i)
{
    if (d.angle[j] == 0.0) {
        rotatePoints(d, j, d.angle[i] - d.angle[j]);
        d.angle[j] = d.angle[i];
    } else {
        rotatePoints(d, i, d.angle[j] - d.angle[i]);
    }
    d.str_x[j] = std::min(d.str_x[j], d.str_x[i]);
    d.str_y[j] = std::min(d.str_y[j], d.str_y[i]);
    d.min_x[j] = std::min(d.min_x[j], d.min_x[i]);
    d.min_y[j] = std::min(d.min_y[j], d.min_y[i]);
    d.end_x[j] = std::max(d.end_x[j], d.end_x[i]);
    d.end_y[j] = std::max(d.end_y[j], d.end_y[i]);
    d.max_x[j] = std::max(d.max_x[j], d.max_x[i]);
    d.max_y[j] = std::max(d.max_y[j], d.max_y[i]);
    double bx = 0, by = 0;
    int32_t best = INT32_MAX;
    for (int32_t doc : {i, j})
        for (int k = 0; k < 4; ++k) {
            const double x = d.point_x[4 * doc + k], y = d.point_y[4 * doc + k];
            if (int32_t(x + y) < best)
                best = int32_t(x + y), bx = x, by = y;
        }
    d.point_x[4 * j] = bx;
    d.point_y[4 * j] = by;
    removeDocument(d, i);
}

} // namespace

void firstContainmentMerge(DocArrays &d)
{
    containmentMerge(
        d,
        [&](int32_t k) {
            return Box{d.min_x[k], d.min_y[k], d.max_x[k], d.max_y[k]};
        },
        [&](int32_t r) { removeBox(d, r); });
}

void secondContainmentMerge(DocArrays &d)
{
    containmentMerge(
        d,
        [&](int32_t k) {
            return Box{d.str_x[k], d.str_y[k], d.end_x[k], d.end_y[k]};
        },
        [&](int32_t r) { removeDocument(d, r); });
}

void singleDocumentMerge(DocArrays &d, bool idCard)
{
    auto boxOf = [&](int32_t k) { return Box{d.min_x[k], d.min_y[k], d.max_x[k], d.max_y[k]}; };
    Box base = boxOf(0);
    if (!idCard) {
        for (int32_t k = 1; k < d.count; ++k)
            base = unite(base, boxOf(k));
    } else if (d.count > 1) {
        for (int32_t k = 0; k < d.count;) {
            const Box b = boxOf(k);
            if (std::abs(b.x1 - b.x0) >= 434 || std::abs(b.y1 - b.y0) >= 434)
                removeBox(d, k);
            else
                ++k;
        }
        if (d.count > 1) {
            int32_t p0 = perimeter(boxOf(0)), first = 0;
            if (p0 > 1614)
                first = 1, p0 = perimeter(boxOf(1));
            base = boxOf(first);
            for (int32_t k = first; k < d.count; ++k) {
                const Box u = unite(base, boxOf(k));
                if (perimeter(u) < 1615)
                    base = u;
                else if (perimeter(boxOf(k)) > p0)
                    base = boxOf(k);
            }
        } else if (d.count == 1) {
            base = boxOf(0);
        }
    }
    if (d.count == 0)
        return;
    d.min_x[0] = base.x0, d.min_y[0] = base.y0, d.max_x[0] = base.x1, d.max_y[0] = base.y1;
    d.count = 1;
}

void sameDocumentMerge(DocArrays &d, double betweenMm, int resX, int resY)
{
    const double dist = betweenMm >= 1.1 ? betweenMm - 1.1 : betweenMm;
    const int32_t tolX = int32_t(resX * 4 / 25.4) + 1, tolY = int32_t(resY * 4 / 25.4) + 1;
    const int32_t gapX = int32_t(resX * dist / 25.4), gapY = int32_t(resY * dist / 25.4);
    auto frameOf = [&](int32_t k) { return Frame{d.str_x[k], d.str_y[k], d.end_x[k], d.end_y[k]}; };
    for (;;) {
        const int32_t before = d.count;
        for (int32_t i = 1; i < d.count; ++i)
            for (int32_t j = 0; j < i; ++j) {
                const Frame fj = frameOf(j), fi = frameInFrameOf(d, i, j);
                const bool angles = std::fabs(d.angle[j] - d.angle[i]) < 0.022;
                bool merge = false;
                if (std::abs(fj.str_x - fi.str_x) <= tolX && std::abs(fj.end_x - fi.end_x) <= tolX && angles)
                    merge = columnRules(fj, fi, gapY, resY, resX);
                else if (std::abs(fj.str_y - fi.str_y) <= tolY && std::abs(fj.end_y - fi.end_y) <= tolY && angles)
                    merge = columnRules(swapAxes(fj), swapAxes(fi), gapX, resX, resY);
                if (merge) {
                    fold(d, j, i);
                    --i;
                }
                if (i < 1)
                    break;
            }
        if (d.count == before || d.count < 2)
            break;
    }
}

} // namespace lv::mcd
