// Edge lines refined on the source pixels.
#include "cropdeskew/detection/edge_lines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace lv::cdc {

namespace {

constexpr double kDegToRad = 0.01745329;
constexpr int kWalks = 64;
constexpr double kInnerShare = 0.8; // share of walks that must see the document inside the edge
// Edge bytes with a gradient (the document's outline and its print); the
// region marks over the whole document would only slow the percentiles.
constexpr uint8_t kGradient = 0xC0;

// Percentile of a set of values (p in 0..1); the set is reordered.
double percentile(std::vector<double> &v, double p)
{
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

struct Walker {
    const SourceView &src;
    const Background &bg;
    Rotation rot;
    // 1 document, 0 background, -1 outside the strip.
    int at(double x, double y) const
    {
        const double sx = rot.stripX(x, y), sy = rot.stripY(x, y);
        const int32_t ix = int32_t(std::floor(sx + 0.5)), iy = int32_t(std::floor(sy + 0.5));
        if (ix < 0 || ix >= src.width || iy < 0 || iy >= src.height)
            return -1;
        const uint8_t *p = src.row(iy) + int64_t(ix) * src.channels;
        return bg.isDocument(src.lum(p), src.chroma(p)) ? 1 : 0;
    }
    // Walks from `from` towards `to` along one axis (the other fixed) and
    // answers the first of two document pixels in a row; nothing when the
    // walk meets no document, or starts outside the strip and meets the
    // document where it enters (the edge lies beyond the strip).
    std::optional<double> walk(bool alongY, double fixed, double from, double to) const
    {
        const double dir = to > from ? 1 : -1;
        int outsideRun = 0;
        bool seenInside = false;
        for (double v = from; (to - v) * dir >= 0; v += dir) {
            const int cur = alongY ? at(fixed, v) : at(v, fixed);
            if (cur < 0) {
                ++outsideRun;
                continue;
            }
            if (cur == 1) {
                const double next = v + dir;
                const int after = alongY ? at(fixed, next) : at(next, fixed);
                if (after == 1) {
                    if (!seenInside && outsideRun > 0)
                        return std::nullopt;
                    return v;
                }
            }
            seenInside = true;
        }
        return std::nullopt;
    }
};

} // namespace

Rotation::Rotation(double angleDeg) : c(std::cos(-angleDeg * kDegToRad)), n(std::sin(-angleDeg * kDegToRad)) {}

bool findEdgeLines(const SourceView &src, const SampleImage &s, const EdgeMap &map, const Background &bg,
                   double angleDeg, EdgeLines *out)
{
    const Rotation rot(angleDeg);
    std::vector<double> xs, ys;
    size_t points = 0;
    for (int32_t y = map.top; y < map.bottom; ++y)
        for (int32_t x = map.left; x < map.right; ++x)
            points += (map.edgeAt(x, y) & kGradient) != 0 ? 1 : 0;
    xs.reserve(points);
    ys.reserve(points);
    for (int32_t y = map.top; y < map.bottom; ++y)
        for (int32_t x = map.left; x < map.right; ++x)
            if ((map.edgeAt(x, y) & kGradient) != 0) {
                const double sx = s.sourceX(x), sy = s.sourceY(y);
                xs.push_back(rot.deskewX(sx, sy));
                ys.push_back(rot.deskewY(sx, sy));
            }
    if (xs.size() < 8)
        return false;
    const double cut = 0.002;
    const double top0 = percentile(ys, cut), bottom0 = percentile(ys, 1 - cut);
    const double left0 = percentile(xs, cut), right0 = percentile(xs, 1 - cut);
    if (bottom0 - top0 < 4 || right0 - left0 < 4)
        return false;
    const double reach = 3 * std::max(s.scaleX, s.scaleY) + 6;
    const Walker w{src, bg, rot};

    auto refine = [&](bool alongY, double lo, double hi, double rough, bool fromLow, std::vector<double> *found,
                      int *unknown) {
        *unknown = 0;
        for (int k = 0; k < kWalks; ++k) {
            const double fixed = lo + (hi - lo) * (0.1 + 0.8 * k / (kWalks - 1));
            const std::optional<double> v = fromLow ? w.walk(alongY, fixed, rough - reach, rough + reach)
                                                    : w.walk(alongY, fixed, rough + reach, rough - reach);
            if (v)
                found->push_back(*v);
            else
                ++*unknown;
        }
    };
    std::vector<double> f;
    int unknown = 0;
    refine(true, left0, right0, top0, true, &f, &unknown);
    out->top = f.size() >= kWalks / 4 ? percentile(f, kInnerShare) : top0;
    f.clear();
    refine(false, top0, bottom0, left0, true, &f, &unknown);
    out->left = f.size() >= kWalks / 4 ? percentile(f, kInnerShare) : left0;
    f.clear();
    refine(false, top0, bottom0, right0, false, &f, &unknown);
    out->right = f.size() >= kWalks / 4 ? percentile(f, 1 - kInnerShare) + 1 : right0;
    f.clear();
    refine(true, left0, right0, bottom0, false, &f, &unknown);
    if (f.size() >= kWalks / 4) {
        out->bottom = percentile(f, 1 - kInnerShare) + 1;
        out->bottomInStrip = true;
    } else {
        // The bottom edge lies beyond the strip: end the document where its
        // window leaves the strip.
        out->bottomInStrip = false;
        const double last = src.height - 1;
        const double b1 = (last - out->left * rot.n) / rot.c, b2 = (last - out->right * rot.n) / rot.c;
        out->bottom = std::min(b1, b2);
    }
    if (out->bottom - out->top < 4 || out->right - out->left < 4)
        return false;
    // Rows below the strip that the bottom corners reach.
    const double lowest = std::max(rot.stripY(out->left, out->bottom), rot.stripY(out->right, out->bottom));
    out->requestLines = std::max<int32_t>(0, int32_t(std::ceil(lowest)) + 1 - src.height);
    return true;
}

} // namespace lv::cdc
