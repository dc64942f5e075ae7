// The four merges of the documents found by the boundary following.
#include "multidoc/merges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

// Which column rule joins a pair: the gap alone, or a shape that only one
// document in two pieces takes (a card's size, a card cut by its stripe).
enum class Join {
    None,
    Gap,
    Shape
};

// Column rules for a pair aligned in a column (the row rules swap axes).
Join columnRules(const Frame &j, const Frame &i, int gap, double res, double resAcross)
{
    const double wi = std::abs(i.end_x - i.str_x), wj = std::abs(j.end_x - j.str_x);
    const double hi = std::abs(i.end_y - i.str_y), hj = std::abs(j.end_y - j.str_y);
    const double W = std::max(wi, wj);
    const Frame &up = j.str_y <= i.str_y ? j : i, &low = j.str_y <= i.str_y ? i : j;
    const double H = std::abs(low.end_y - up.str_y), G = std::abs(low.str_y - up.end_y);
    const double r = std::max(H, W) / std::min(H, W);
    auto px = [](double resolution, double mm) { return double(int32_t(resolution * mm / 25.4)); };
    auto mm = [](double resolution, double v) { return resolution * v / 25.4; };
    const bool widths =
        within(wi, px(resAcross, 82), px(resAcross, 88)) && within(wj, px(resAcross, 82), px(resAcross, 88));
    auto thin = [&](double h) { return within(h, px(res, 2), px(res, 8)); };
    auto thick = [&](double h) { return within(h, px(res, 33.5), px(res, 39.5)); };
    if (widths && within(G, px(res, 9.5), px(res, 15.5)) && ((thin(hi) && thick(hj)) || (thin(hj) && thick(hi))))
        return Join::Shape;
    if (within(r, 1.3, 1.75) && within(H, mm(res, 78), mm(res, 102)) && within(W, mm(resAcross, 46), mm(resAcross, 65)))
        return Join::Shape;
    if (within(H, mm(res, 46), mm(res, 65)) && within(W, mm(resAcross, 78), mm(resAcross, 102)))
        return Join::Shape;
    return std::abs(j.end_y - i.str_y) < gap || std::abs(i.end_y - j.str_y) < gap ? Join::Gap : Join::None;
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

// How the gap between two documents in line is read on the gray page,
// millimetres: its middle, this far off either outline (a soft edge, a
// frame a little off the paper); across, the span both documents share,
// this far inside either end; and the lid beside the pair, in the same
// band, from the first to the second distance outside it.
constexpr double kGapInsetMm = 1.0, kSpanInsetMm = 2.0, kBesideFromMm = 2.0, kBesideToMm = 6.0;
// The gap shows the lid when its median lies within this many levels of
// the lid's beside the pair, and all but one in this many of its samples
// lie within the lid's own spread (2nd to 98th percentile) widened by
// kSpreadMargin.
constexpr int kLevelTolerance = 6, kStraySamples = 50, kSpreadMargin = 4;
// Samples the lid beside the pair needs to be judged by.
constexpr size_t kLeastLidSamples = 200;

// The q-quantile of a set of levels (reordered).
int quantile(std::vector<uint8_t> &v, double q)
{
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// Whether the lid shows between two documents that lie in line (a column
// when `column`, else a row), their frame boxes both in the frame of the
// document turned by `angle`. A document that the marking cut in two is
// joined across a band of its own (a fold's shadow, a dark bar or
// picture), which reads apart from the lid beside it; two documents laid
// close show the lid itself between their outlines. A gap too narrow to
// read, or without lid beside it to read it against, shows nothing.
bool lidBetween(const Frame &a, const Frame &b, bool column, double angle, const GrayPlane &g, int resX, int resY)
{
    if (g.px == nullptr || g.width < 1 || g.height < 1)
        return false;
    // Along the pair and across it, in the frame: along is y for a column.
    const Frame fa = column ? a : swapAxes(a), fb = column ? b : swapAxes(b);
    const Frame &up = fa.str_y <= fb.str_y ? fa : fb, &low = fa.str_y <= fb.str_y ? fb : fa;
    const double resAlong = column ? resY : resX, resAcross = column ? resX : resY;
    const double inset = resAlong * kGapInsetMm / 25.4;
    const double from = up.end_y + inset, to = low.str_y - inset;
    const double spanInset = resAcross * kSpanInsetMm / 25.4;
    const double lo = std::max(fa.str_x, fb.str_x) + spanInset, hi = std::min(fa.end_x, fb.end_x) - spanInset;
    if (to < from || hi <= lo)
        return false;
    const double c = std::cos(angle), s = std::sin(angle);
    auto level = [&](double al, double ac, std::vector<uint8_t> &out) {
        const double u = column ? ac : al, v = column ? al : ac;
        const int64_t x = std::lround(u * c - v * s), y = std::lround(u * s + v * c);
        if (x >= 0 && y >= 0 && x < g.width && y < g.height)
            out.push_back(g.px[y * g.width + x]);
    };
    std::vector<uint8_t> gap, before, after;
    const double besideFrom = resAcross * kBesideFromMm / 25.4, besideTo = resAcross * kBesideToMm / 25.4;
    const double outer0 = std::min(fa.str_x, fb.str_x), outer1 = std::max(fa.end_x, fb.end_x);
    for (double al = from; al <= to; al += 1) {
        for (double ac = lo; ac <= hi; ac += 1)
            level(al, ac, gap);
        for (double ac = besideFrom; ac <= besideTo; ac += 1) {
            level(al, outer0 - ac, before);
            level(al, outer1 + ac, after);
        }
    }
    if (gap.empty())
        return false;
    const int gapMedian = quantile(gap, 0.5);
    // Either side of the pair may hold another document: the gap is the
    // lid when it reads as the lid on one side.
    for (std::vector<uint8_t> *lid : {&before, &after}) {
        if (lid->size() < kLeastLidSamples)
            continue;
        const int median = quantile(*lid, 0.5);
        const int low = quantile(*lid, 0.02) - kSpreadMargin, high = quantile(*lid, 0.98) + kSpreadMargin;
        if (std::abs(gapMedian - median) > kLevelTolerance)
            continue;
        size_t stray = 0;
        for (uint8_t v : gap)
            stray += v < low || v > high ? 1 : 0;
        if (stray * kStraySamples <= gap.size())
            return true;
    }
    return false;
}

// Two pieces of one document lie on its side lines: both ends within this
// many millimetres, turned alike within this many radians (a pixel along
// a card's side); cards laid by hand seldom lie so exactly in line.
constexpr double kRunOnMm = 0.6, kRunOnTurn = 0.006;
// A card's frame (ID-1, 85.6 x 54 mm) as measured, millimetres.
constexpr double kCardLongLo = 82, kCardLongHi = 89, kCardShortLo = 51, kCardShortHi = 57;

bool sidesRunOn(const Frame &a, const Frame &b, bool column, double turn, int resX, int resY)
{
    const double tol = (column ? resX : resY) * kRunOnMm / 25.4;
    const Frame fa = column ? a : swapAxes(a), fb = column ? b : swapAxes(b);
    return std::fabs(turn) < kRunOnTurn && std::abs(fa.str_x - fb.str_x) <= tol && std::abs(fa.end_x - fb.end_x) <= tol;
}

bool isCard(const Frame &f, int resX, int resY)
{
    const double w = std::abs(f.end_x - f.str_x) * 25.4 / resX, h = std::abs(f.end_y - f.str_y) * 25.4 / resY;
    const double l = std::max(w, h), s = std::min(w, h);
    return l > kCardLongLo && l < kCardLongHi && s > kCardShortLo && s < kCardShortHi;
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

bool sameDocumentMerge(DocArrays &d, double betweenMm, int resX, int resY, const GrayPlane &gray)
{
    bool inDoubt = false;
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
                Join join = Join::None;
                bool column = true;
                if (std::abs(fj.str_x - fi.str_x) <= tolX && std::abs(fj.end_x - fi.end_x) <= tolX && angles) {
                    join = columnRules(fj, fi, gapY, resY, resX);
                } else if (std::abs(fj.str_y - fi.str_y) <= tolY && std::abs(fj.end_y - fi.end_y) <= tolY && angles) {
                    join = columnRules(swapAxes(fj), swapAxes(fi), gapX, resX, resY);
                    column = false;
                }
                // Close alone does not make two outlines one document when
                // the lid shows between them, unless their sides run on
                // as one document's would and they are not two cards. A
                // band at the lid's level across one document then looks
                // exactly like two documents of one width laid in line:
                // the pair is joined, and the join told as in doubt.
                if (join == Join::Gap && lidBetween(fj, fi, column, d.angle[j], gray, resX, resY)) {
                    if (!sidesRunOn(fj, fi, column, d.angle[j] - d.angle[i], resX, resY) ||
                        (isCard(fj, resX, resY) && isCard(fi, resX, resY)))
                        join = Join::None;
                    else
                        inDoubt = true;
                }
                if (join != Join::None) {
                    fold(d, j, i);
                    --i;
                }
                if (i < 1)
                    break;
            }
        if (d.count == before || d.count < 2)
            break;
    }
    return inDoubt;
}

} // namespace lv::mcd
