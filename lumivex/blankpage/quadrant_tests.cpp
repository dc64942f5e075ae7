// The old path's page test: the page's background level, four band tests
// near the bottom and the top of the content, then the four quadrant
// counts. The page is blank only when nothing of them finds a mark.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "blankpage/blank_page.h"
#include "blankpage/old_path.h"
#include "blankpage/page_pixels.h"
#include "frame/logger.h"

namespace lv::blank {

int nearestInt(double x)
{
    const int whole = static_cast<int>(x);
    return whole + (x - whole >= 0.5 ? 1 : 0);
}

int findGround(const uint8_t *data, int64_t width, int64_t high, bool colour, int64_t *rows, int *spread)
{
    MDBG(4, "", "", "-->[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "find_ground");
    const int64_t bytes = colour ? 3 : 1, stride = bytes * width;
    const int64_t xstep = width > 101 ? width / 100 : 1, ystep = high > 101 ? high / 100 : 1;
    const int v = data[high * stride - 1];
    if (v > 128) {
        *rows = high;
        return v;
    }
    // Rows at the bottom that start with the last byte's level are scanner
    // background below the page.
    int64_t i = high - 1;
    while (i != 0) {
        const int first = data[i * stride];
        if (colour ? first != v : (first < v - 1 || first > v + 1))
            break;
        --i;
    }
    const int64_t content = i == 0 ? high : i;
    int64_t hist[256] = {};
    for (int64_t y = 0; y < content; y += ystep)
        for (int64_t x = 0; x < width; x += xstep) {
            const uint8_t *p = data + y * stride + x * bytes;
            ++hist[colour ? (p[0] + p[1] + p[2]) / 3 : p[0]];
        }
    int peak = 0;
    int64_t sum = 0;
    for (int b = 0; b < 255; ++b) {
        sum += hist[b];
        if (hist[b] > hist[peak])
            peak = b;
    }
    if (hist[peak] <= 10 || hist[255] >= 2 * sum)
        return -1;
    int steps = 0;
    while (steps < 20) {
        const int below = peak - 1 - steps, above = peak + 1 + steps;
        if (below < 1 || above > 254 || hist[below] == 0 || hist[above] == 0)
            break;
        ++steps;
    }
    *spread = steps == 20 ? 58 : 3 * steps;
    *rows = content;
    MDBG(4, "", "", "<--[%s:%d] %s out(max=%d)\n", __FILE_NAME__, __LINE__, "find_ground", peak);
    return peak;
}

Tuning tuning(bool colour, int resolution, double gamma, double t, int level, int spread)
{
    Tuning u;
    const bool scaled = gamma == 1.0;
    if (colour) {
        u.margin = scaled ? 70 : 65;
        u.dark = scaled ? 140 : 180;
        u.back = scaled ? 135 : 165;
        u.light = 137;
        const bool middle = resolution >= 351 && resolution <= 599;
        u.line = scaled ? (middle ? 0.7 * t : t) : (middle ? 0.007 : 0.01);
        u.line2 = scaled ? (middle ? 2 * t : 5 * t) : (middle ? 0.02 : 0.05);
        return u;
    }
    if (scaled) {
        u.margin = level > 165 ? 57 : 25;
        u.light = level > 165 ? 190 : 137;
        u.dark = 180;
        u.back = 135;
    } else {
        u.margin = level > 205 && spread <= 30 ? 15 : 25;
        u.light = 127;
        u.dark = 205;
        u.back = 165;
    }
    if (resolution <= 350) {
        u.line = scaled ? t : 0.01;
        u.line2 = scaled ? 4 * t : 0.04;
    } else if (resolution <= 599) {
        u.line = scaled ? 0.5 * t : 0.005;
        u.line2 = scaled ? 0.8 * t : 0.008;
    } else {
        u.line = scaled ? 0.4 * t : 0.004;
        u.line2 = scaled ? 0.7 * t : 0.007;
    }
    return u;
}

namespace {

/* One band test: h_ref rows of the page from `first`, searched row by row
 * for a window start (left tests) or end (right tests) at the paper's
 * edge; windows whose pixel is dark count the steps of every band row. */
template <typename Px>
class BandTests {
public:
    BandTests(const PageTest &t, const Tuning &u)
        : t_(t), u_(u), page_{t.data, t.width, t.high}, half_(t.width / 2),
          intline2_(static_cast<int64_t>(static_cast<int>(u.line2 * 65536))), jump_(t.resolution < 300 ? 1 : 4)
    {}

    /* What a left or right test does when its row has no light pixel. */
    enum class Unset {
        Skip,
        Zero,
        Start,
        End
    };

    /* true when the band holds a mark (the page is not blank). */
    bool left(int64_t first, int64_t &s, Unset rule, const char *name)
    {
        std::vector<int64_t> cache(size_t(std::max<int64_t>(half_, 0)), -1);
        uint64_t trVar = 0;
        for (int64_t k = 0; k < t_.hRef; ++k) {
            const int64_t row = first + k;
            if (row < 0 || row >= t_.high)
                continue;
            for (int64_t c = std::max<int64_t>(t_.bounds.jstr, 0); c < half_; ++c)
                if (Px::above(page_.at(row, c), u_.light)) {
                    s = c;
                    break;
                }
            if (s < 0 && !applyRule(rule, s))
                continue;
            uint64_t count = 0;
            for (int64_t p = s; p < half_; p += t_.wRef + 1)
                if (Px::below(page_.at(row, p), u_.dark)) {
                    if (cache[size_t(p)] < 0)
                        cache[size_t(p)] = windowSteps(first, p, p + t_.wRef - 1, jump_);
                    count += uint64_t(cache[size_t(p)]);
                }
            trVar = count * 65536 / t_.area;
            if (decides(trVar, name))
                return true;
        }
        MDBG(9, "", "", "[%s:%d] %s: j_str=%lld tr_var=%llu Intline2=%lld\n", __FILE_NAME__, __LINE__, name,
             static_cast<long long>(s), static_cast<unsigned long long>(trVar), static_cast<long long>(intline2_));
        return false;
    }

    /* Mirror image from the right; shift is 1 when the first window sits
     * one column left of the end found. */
    bool right(int64_t first, int64_t &e, Unset rule, int shift, const char *name)
    {
        std::vector<int64_t> cache(size_t(std::max<int64_t>(t_.width, 0)), -1);
        uint64_t trVar = 0;
        for (int64_t k = 0; k < t_.hRef; ++k) {
            const int64_t row = first + k;
            if (row < 0 || row >= t_.high)
                continue;
            for (int64_t c = std::min(t_.bounds.jend, t_.width - 1); c > half_; --c)
                if (Px::above(page_.at(row, c), u_.light)) {
                    e = c;
                    break;
                }
            if (e < 0 && !applyRule(rule, e))
                continue;
            uint64_t count = 0;
            for (int64_t q = e - shift; q > half_;) {
                if (q < t_.width && Px::below(page_.at(row, q), u_.dark)) {
                    if (cache[size_t(q)] < 0)
                        cache[size_t(q)] = windowSteps(first, q - t_.wRef + 1, q - 1, -jump_);
                    count += uint64_t(cache[size_t(q)]);
                }
                // Gray windows stop at w_ref, colour ones below it.
                if (t_.colour ? q < t_.wRef : q <= t_.wRef)
                    break;
                q -= t_.wRef + 1;
            }
            trVar = count * 65536 / t_.area;
            if (decides(trVar, name))
                return true;
        }
        MDBG(9, "", "", "[%s:%d] %s: j_end=%lld tr_var=%llu Intline2=%lld\n", __FILE_NAME__, __LINE__, name,
             static_cast<long long>(e), static_cast<unsigned long long>(trVar), static_cast<long long>(intline2_));
        return false;
    }

private:
    bool applyRule(Unset rule, int64_t &pos) const
    {
        switch (rule) {
        case Unset::Zero: pos = 0; return true;
        case Unset::Start: pos = t_.bounds.jstr; return pos >= 0;
        case Unset::End: pos = t_.bounds.jend; return pos >= 0;
        default: return false;
        }
    }

    bool decides(uint64_t trVar, const char *name) const
    {
        if (trVar < uint64_t(std::max<int64_t>(intline2_, 0)))
            return false;
        MDBG(9, "", "", "[%s:%d] %s(R): tr_var=%llu Intline2=%lld\n", __FILE_NAME__, __LINE__, name,
             static_cast<unsigned long long>(trVar), static_cast<long long>(intline2_));
        return true;
    }

    /* Steps of columns c0..c1 against the pixel `step` columns on, over
     * every row of the band; pixels outside the page take no part. */
    int64_t windowSteps(int64_t first, int64_t c0, int64_t c1, int step) const
    {
        int64_t count = 0;
        for (int64_t r = std::max<int64_t>(first, 0); r < std::min(first + t_.hRef, t_.high); ++r)
            for (int64_t c = std::max<int64_t>(c0, 0); c <= c1 && c < t_.width; ++c) {
                const int64_t partner = c + step;
                if (partner < 0 || partner >= t_.width)
                    continue;
                if (Px::value(page_.at(r, c)) > Px::value(page_.at(r, partner)) + u_.margin)
                    ++count;
            }
        return count;
    }

    const PageTest &t_;
    const Tuning &u_;
    Raster<Px> page_;
    int64_t half_, intline2_;
    int jump_;
};

template <typename Px>
int runPageTest(const PageTest &t, int *groundLevel)
{
    constexpr bool colour = Px::kBytes == 3;
    int64_t rows = t.high;
    int spread = 0; // a page whose last byte is light has no measured spread: a narrow peak
    const int level = findGround(t.data, t.width, t.high, colour, &rows, &spread);
    *groundLevel = level;
    const Tuning u = tuning(colour, t.resolution, t.gamma, t.threshold, level, spread);
    MDBG(9, "", "", "[%s:%d] line=%f  line2=%f\n", __FILE_NAME__, __LINE__, u.line, u.line2);

    using Unset = typename BandTests<Px>::Unset;
    BandTests<Px> bands(t, u);
    const bool fromBounds = t.backgroundValue == 0;
    const int64_t base = (fromBounds ? t.bounds.iend : rows) - t.hRef - t.noCheck;
    const int64_t top = (fromBounds ? t.bounds.istr : 0) + t.hRef;
    int64_t s = -1, e = -1;
    if (bands.left(base, s, colour ? Unset::Skip : Unset::Zero, "base_left") ||
        bands.right(base, e, colour ? Unset::Skip : Unset::End, colour ? 0 : 1, "base_right"))
        return BP_NOT_BLANK;
    // Colour top tests carry their start and end over from the base band.
    if (!colour)
        s = e = -1;
    if (bands.left(top, s, colour ? Unset::Skip : Unset::Start, "top_left") ||
        bands.right(top, e, colour ? Unset::Skip : Unset::End, 0, "top_right"))
        return BP_NOT_BLANK;

    QuadrantScan q;
    q.data = t.data, q.width = t.width, q.high = t.high, q.colour = colour;
    q.background = level, q.limitPoint = u.light, q.margin = u.margin;
    q.userDefine = t.user == 0 ? static_cast<int>(t.width / 2) : nearestInt((1 - t.user) / t.user);
    q.noCheck = t.noCheck, q.back = u.back, q.line = u.line;
    q.hRef = t.hRef, q.wRef = t.wRef, q.area = t.area, q.jump = t.resolution < 300 ? 1 : 4, q.bounds = t.bounds;
    MDBG(9, "", "", "[%s:%d] user_define=%d\n", __FILE_NAME__, __LINE__, q.userDefine);
    static constexpr const char *kNames[] = {"4Q", "3Q", "2Q", "1Q"};
    for (int cordMode = 1; cordMode <= 4; ++cordMode) {
        const int answer = countTransitions(q, cordMode);
        MDBG(9, "", "", "[%s:%d] %s : iTransitionReturn=%d\n", __FILE_NAME__, __LINE__, kNames[cordMode - 1], answer);
        if (answer == 0)
            return BP_NOT_BLANK;
    }
    MDBG(9, "", "", "[%s:%d] %s result is blank page.\n", __FILE_NAME__, __LINE__, colour ? "Color" : "Gray");
    return BP_BLANK;
}

} // namespace

int pageTest(const PageTest &t, int *groundLevel)
{
    if (!t.data || t.width <= 0 || t.high <= 0 || t.area == 0)
        return BP_NOT_BLANK; // nothing to judge is never "blank"
    return t.colour ? runPageTest<ColourPixel>(t, groundLevel) : runPageTest<GrayPixel>(t, groundLevel);
}

} // namespace lv::blank
