// Transition counting in one quadrant: nested scan crosses, halved at each
// level towards the quadrant's corner; where a scan line meets a pixel that
// is not background, the light-to-dark steps of a block beside it are
// counted, and one block with enough of them marks the page.
#include <algorithm>

#include "blankpage/old_path.h"
#include "blankpage/page_pixels.h"
#include "frame/logger.h"

namespace lv::blank {

namespace {

template <typename Px>
class Quadrant {
public:
    Quadrant(const QuadrantScan &scan, int cordMode)
        : q_(scan), mode_(cordMode), page_{scan.data, scan.width, scan.high}, h1_(scan.high - scan.wRef),
          w1_(scan.width - 2 * scan.wRef), intline_(static_cast<int64_t>(static_cast<int>(scan.line * 65536)))
    {
        lo_ = q_.background >= 51 ? q_.background - 50 : 0;
        hi_ = q_.background <= 204 ? q_.background + 50 : 255;
        lo_ = std::clamp(lo_, 0, 255);
        hi_ = std::clamp(hi_, 0, 255);
    }

    /* 0 when a block marks the quadrant, 1 when the pattern ends clean. */
    int run()
    {
        if (h1_ <= 0 || w1_ <= 0 || q_.area == 0)
            return 1; // no room for the pattern on this page
        const int64_t a = mode_ == 1 ? 4 : 2;
        int64_t o = mode_ == 1 ? h1_ / 2 : mode_ == 2 ? 3 * h1_ / 4 : h1_ / 4;
        int64_t m = mode_ == 1 ? w1_ / 2 : mode_ == 4 ? 3 * w1_ / 4 : w1_ / 4;
        const bool lower = mode_ == 1 || mode_ == 2, right = mode_ == 1 || mode_ == 4;
        for (int s = 3; s < 62; ++s) {
            const int64_t ev = lower ? h1_ - o : o, eh = right ? w1_ - m : m;
            if (!(ev > q_.hRef && eh > q_.wRef))
                break;
            const int64_t dv2 = (2 * a * h1_) >> s, dh2 = (2 * a * w1_) >> s;
            const int64_t dv = (a * h1_) >> s, dh = (a * w1_) >> s;
            o = lower ? h1_ - dv : dv;

            // The level's columns: one, or user_define of them at the
            // multi-line level.
            const bool multi = (a >> (s - 2)) == 1;
            const int64_t columns = !multi ? 1 : q_.userDefine < 0 ? 0 : std::max(q_.userDefine, 1);
            for (int64_t k = 1; k <= columns; ++k) {
                int64_t mc = right ? w1_ - dh : dh;
                if (multi) {
                    const int64_t part = (k * w1_) / (int64_t(q_.userDefine) + 1);
                    mc = right ? (part + w1_) / 2 : part / 2;
                }
                if (mc >= w1_)
                    break;
                int64_t top = lower ? h1_ - dv2 : topSearch(mc);
                int64_t bottom = lower ? bottomSearch(mc) : dv2;
                if (top == 0)
                    top = topSearch(mc);
                if (bottom == h1_)
                    bottom = bottomSearch(mc);
                m = mc;
                if (top < bottom && vertical(mc, top, bottom))
                    return 0;
            }
            int64_t left = right ? w1_ - dh2 : leftSearch(o);
            int64_t rightEnd = right ? rightSearch(o) : dh2;
            if (left == 0)
                left = leftSearch(o);
            if (rightEnd == w1_)
                rightEnd = rightSearch(o);
            if (left < rightEnd && horizontal(o, left, rightEnd))
                return 0;
        }
        MDBG(4, "", "", "<--[%s:%d] %s out(Blank page)\n", __FILE_NAME__, __LINE__, "CountTransitionNumber");
        return 1;
    }

private:
    bool light(int64_t r, int64_t c) const { return page_.inside(r, c) && Px::above(page_.at(r, c), q_.limitPoint); }
    /* Background-like; what lies outside the page is nothing to examine. */
    bool backgroundLike(int64_t r, int64_t c) const
    {
        return !page_.inside(r, c) || Px::within(page_.at(r, c), lo_, hi_);
    }

    /* The first light pixel of `count` from `from` (stepping by `delta`)
     * down column `line` or along row `line`; `count` steps on when there
     * is none. */
    int64_t search(int64_t from, int64_t delta, int64_t count, bool alongColumn, int64_t line) const
    {
        for (int64_t i = 0; i < count; ++i) {
            const int64_t at = from + i * delta;
            if (alongColumn ? light(at, line) : light(line, at))
                return at;
        }
        return from + count * delta;
    }
    int64_t topSearch(int64_t m) const { return search(0, 1, q_.hRef, true, m); }
    int64_t bottomSearch(int64_t m) const { return search(h1_, -1, q_.hRef, true, m); }
    int64_t leftSearch(int64_t o) const { return search(0, 1, q_.wRef, false, o); }
    int64_t rightSearch(int64_t o) const { return search(w1_, -1, q_.wRef, false, o); }

    /* Light-to-dark steps onto non-background pixels in rows r0..r1,
     * columns c0..c1, each against the pixel `step` columns on. */
    bool block(int64_t r0, int64_t r1, int64_t c0, int64_t c1, int64_t step, bool vertical, int64_t l, int64_t r)
    {
        const ContentBounds &b = q_.bounds;
        const int64_t rowLo = std::max({r0, int64_t(q_.noCheck), b.istr, int64_t(0)});
        const int64_t rowHi = std::min({r1, q_.high - q_.noCheck, b.iend, q_.high - 1});
        int64_t colLo = std::max({c0, int64_t(q_.noCheck), b.jstr, int64_t(0)});
        int64_t colHi = std::min({c1, q_.width - q_.noCheck, b.jend, q_.width - 1});
        if (!vertical) {
            colLo = std::max(colLo, l);
            colHi = std::min(colHi, r);
        }
        uint64_t count = 0, dark = 0;
        for (int64_t row = rowLo; row <= rowHi; ++row)
            for (int64_t col = colLo; col <= colHi; ++col) {
                const uint8_t *pa = page_.at(row, col);
                if (vertical && Px::below(pa, q_.back))
                    ++dark;
                const int64_t partner = col + step;
                if (partner < 0 || partner >= q_.width)
                    continue;
                const uint8_t *pb = page_.at(row, partner);
                if (Px::value(pa) > Px::value(pb) + q_.margin && !Px::within(pb, lo_, hi_))
                    ++count;
            }
        const uint64_t trVar = count * 65536 / q_.area;
        if (trVar < uint64_t(std::max<int64_t>(intline_, 0)))
            return false;
        MDBG(10, "", "", "[%s:%d] tr_count=%llu,tr_count2=%llu,tr_var=%llu,Intline=%lld\n", __FILE_NAME__, __LINE__,
             static_cast<unsigned long long>(count), static_cast<unsigned long long>(dark),
             static_cast<unsigned long long>(trVar), static_cast<long long>(intline_));
        MDBG(4, "", "", "<--[%s:%d] %s out(Not blank page)\n", __FILE_NAME__, __LINE__, "CountTransitionNumber");
        return true;
    }

    /* A scan line walked from `from` towards `to` (delta +1 or -1): each
     * pixel that is not background has the block beside it examined, and
     * the walk then jumps a block (`span`) and one pixel on. */
    template <typename Background, typename Examine>
    bool walk(int64_t from, int64_t to, int delta, int64_t span, Background background, Examine examine)
    {
        for (int64_t i = from; delta > 0 ? i < to : i > to;) {
            if (background(i)) {
                i += delta;
                continue;
            }
            if (examine(i))
                return true;
            if (delta < 0 && i <= span)
                break;
            i += delta * (span + 1);
        }
        return false;
    }

    /* Along column m from top to bottom (lower quadrants downward). */
    bool vertical(int64_t m, int64_t top, int64_t bottom)
    {
        const bool down = mode_ == 1 || mode_ == 2;
        const bool nearSide = (mode_ == 1 || mode_ == 4) ? m + q_.hRef > w1_ : m < q_.hRef;
        const int64_t c0 = m - q_.hRef, c1 = c0 + q_.wRef - 1;
        const bool counts = q_.hRef > 0 && !nearSide;
        const auto background = [&](int64_t r) { return backgroundLike(r, m); };
        if (down)
            return walk(top, bottom, 1, q_.hRef, background, [&](int64_t r) {
                return counts && r + q_.hRef <= h1_ && block(r, r + q_.hRef - 1, c0, c1, q_.jump, true, 0, 0);
            });
        return walk(bottom, top, -1, q_.hRef, background, [&](int64_t r) {
            return counts && r >= q_.hRef && block(r - q_.hRef + 1, r, c0, c1, q_.jump, true, 0, 0);
        });
    }

    /* Along row o from left to right (right quadrants rightward). */
    bool horizontal(int64_t o, int64_t left, int64_t rightEnd)
    {
        const bool rightward = mode_ == 1 || mode_ == 4;
        const int64_t half = q_.hRef / 2;
        const bool nearEdge = (mode_ == 1 || mode_ == 2) ? o + half > h1_ : o < half;
        const int64_t r0 = o - half, r1 = r0 + q_.hRef - 1;
        const auto background = [&](int64_t c) { return backgroundLike(o, c); };
        if (rightward)
            return walk(left, rightEnd, 1, q_.wRef, background, [&](int64_t c) {
                return !nearEdge && c + q_.wRef <= w1_ &&
                       block(r0, r1, c, c + q_.wRef - 1, q_.jump, false, left, rightEnd);
            });
        return walk(rightEnd, left, -1, q_.wRef, background, [&](int64_t c) {
            return !nearEdge && c > q_.wRef && block(r0, r1, c - q_.wRef + 1, c, -q_.jump, false, left, rightEnd);
        });
    }

    const QuadrantScan &q_;
    int mode_;
    Raster<Px> page_;
    int64_t h1_, w1_, intline_;
    int lo_ = 0, hi_ = 255;
};

} // namespace

int countTransitions(const QuadrantScan &scan, int cordMode)
{
    if (cordMode < 1 || cordMode > 4 || !scan.data)
        return 1;
    return scan.colour ? Quadrant<ColourPixel>(scan, cordMode).run() : Quadrant<GrayPixel>(scan, cordMode).run();
}

} // namespace lv::blank
