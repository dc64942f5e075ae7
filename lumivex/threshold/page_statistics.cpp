// page_statistics.cpp - paper area and mean level of a page, measured on a
// reduced copy sampled every 2 * ave pixels.
#include "threshold/page_statistics.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "frame/memory.h"
#include "frame/scan_modes.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "threshold/background_level.h"
#include "threshold/peak_valley.h"
#include "threshold/trace.h"

namespace lv::threshold {
namespace {

using Histogram = std::array<uint32_t, kWalkBins>;

// The reduced page R and its working copy M, with the histogram of the
// samples not (yet) marked as background.
class Samples {
public:
    // Splits one caller-owned buffer: the first w * h bytes hold R and the next w * h hold M.
    // Nothing is allocated or freed here, so the buffer must outlive the object.
    Samples(uint8_t *buf, int64_t w, int64_t h) : r_(buf), m_(buf + w * h), w_(w), h_(h) {}

    int64_t W() const { return w_; }
    int64_t H() const { return h_; }
    // A result of 128 can only mean a position outside the page, because the reduction stores a
    // level of 128 as 127.
    uint8_t R(int64_t y, int64_t x) const { return inside(y, x) ? r_[y * w_ + x] : kBackgroundMark; }
    // Positions outside the copy read as background.
    uint8_t M(int64_t y, int64_t x) const { return inside(y, x) ? m_[y * w_ + x] : kBackgroundMark; }
    bool marked(int64_t y, int64_t x) const { return M(y, x) == kBackgroundMark; }
    // Takes the sample out of hist and unmarked as well, so both go on describing the samples
    // still unmarked. The early return for a marked sample keeps it from being subtracted twice.
    void mark(int64_t y, int64_t x)
    {
        if (!inside(y, x))
            return;
        uint8_t &v = m_[y * w_ + x];
        if (v == kBackgroundMark)
            return;
        --hist[v];
        --unmarked;
        v = kBackgroundMark;
    }
    // Leaves hist and unmarked alone, so it has to run before the first mark(): the counts were
    // taken from R, and mark() looks up the bin by the byte it finds in M.
    void copyToWork() { std::memcpy(m_, r_, static_cast<size_t>(w_ * h_)); }
    void fillWork(uint8_t v) { std::memset(m_, v, static_cast<size_t>(w_ * h_)); }
    // Right and bottom are exclusive and the box is clipped to the copy. Like fillWork it bypasses
    // the histogram, which is fine once the peaks have been read.
    void copyBox(int64_t l, int64_t t, int64_t r, int64_t b)
    {
        for (int64_t y = std::max<int64_t>(t, 0); y < std::min(b, h_); ++y)
            for (int64_t x = std::max<int64_t>(l, 0); x < std::min(r, w_); ++x)
                m_[y * w_ + x] = r_[y * w_ + x];
    }
    uint8_t *reduced() { return r_; }

    // Sized for the walk's look-ahead: levels stop at 255, so the last two bins stay 0.
    Histogram hist{};
    int64_t unmarked = 0;

private:
    bool inside(int64_t y, int64_t x) const { return y >= 0 && y < h_ && x >= 0 && x < w_; }
    uint8_t *r_;
    uint8_t *m_;
    int64_t w_, h_;
};

// Both ends belong to the band.
bool within(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The level of a pixel as the statistics read it: the gray byte, or
// (b0 + 2 b1 + b2) / 4 of a three- or four-byte colour pixel.
class PixelLevels {
public:
    // Expects a depth of 8, 24 or 32 bits; DetectPaperEdge turns other depths away before either
    // function builds one of these.
    explicit PixelLevels(const NIDATA &ni)
        : bytes_(ni.InImage.BitsPerPixel / 8),
          first_(lv::colourStartByte(ni.InImage.ScanMode, ni.InImage.BitsPerPixel / 8u))
    {}
    int at(const uint8_t *line, int64_t x) const
    {
        const uint8_t *p = line + x * bytes_ + first_;
        // The weights add up to 4, so the result stays within a byte: 100, 120 and 60 give (100 +
        // 240 + 60) >> 2 = 100.
        return bytes_ == 1 ? p[0] : (p[0] + 2 * p[1] + p[2]) >> 2;
    }
    // Adds the levels of pixels [from, to) of a line to total and counts
    // those darker than dark: integer sums the compiler can vectorise, as
    // this reads every pixel of the page.
    void span(const uint8_t *line, int64_t from, int64_t to, uint8_t dark, uint64_t &total, uint64_t &darker) const
    {
        uint64_t sum = 0, below = 0;
        if (bytes_ == 1) {
            // 16-bit sums and 8-bit counts, in pieces of 240 pixels (240 x
            // 255 fits 16 bits): the lanes stay as narrow as the bytes, some
            // ten instructions for sixteen pixels.
            for (int64_t piece = from; piece < to; piece += 240) {
                const uint8_t *p = line + piece;
                // The last piece takes what is left: 500 pixels run as 240, 240 and 20.
                const int64_t n = std::min<int64_t>(240, to - piece);
                uint16_t pieceSum = 0;
                // This counter sets the limit on the piece length: from 256 pixels on, an all-dark
                // piece would wrap it to 0 or beyond, while the 16-bit sum would still hold at
                // 257.
                uint8_t pieceBelow = 0;
                for (int64_t x = 0; x < n; ++x) {
                    pieceSum = static_cast<uint16_t>(pieceSum + p[x]);
                    pieceBelow = static_cast<uint8_t>(pieceBelow + (p[x] < dark ? 1 : 0));
                }
                sum += pieceSum;
                below += pieceBelow;
            }
        } else {
            for (int64_t x = from; x < to; ++x) {
                const int v = at(line, x);
                sum += static_cast<uint64_t>(v);
                below += v < dark ? 1 : 0;
            }
        }
        // Adds to the caller's totals instead of replacing them, so one pair of counters can run
        // over many lines.
        total += sum;
        darker += below;
    }

private:
    int bytes_, first_;
};

// The flood of a dark backing from the page borders: row scans bottom-up and
// top-down, then a column pass. Marks background in M and leaves the paper
// area (reduced coordinates) in area.
class Flood {
public:
    // The left scan stops before lend_ and the right scan at rstart_, leaving a middle strip of 2
    // * border samples to neither. With W = 100 and border = 2 these are 48 and 52; with border 0
    // both are 50 and the strip is empty.
    Flood(Samples &s, int lo, int hi, int border, ImageArea &area)
        : s_(s), lo_(lo), hi_(hi), border_(border), area_(area), half_(s.W() >> 1), lend_(half_ - border),
          rstart_(half_ + border)
    {}

    // Needs at least two rows, which the caller checks. The border row of each pass is marked
    // first because every row is judged against the one scanned before it, and the column pass
    // comes last because it works within the top and bottom the row passes found.
    void run()
    {
        const int64_t W = s_.W(), H = s_.H();
        // Bottom-up pass.
        for (int64_t x = 0; x < W; ++x)
            s_.mark(H - 1, x);
        // Starts inverted (left and top at the far ends, right and bottom at 0), so the first row
        // with paper sets the bounds through plain comparisons. If no row has paper, top stays
        // below bottom and DetectPaperEdge falls back to the whole page.
        area_ = {W, H, 0, 0};
        // Row at which the bottom-up pass ended; the top-down pass stays above it. Without an
        // early end it remains the last row.
        int64_t r1 = H - 1;
        {
            // With these start values neither stop can have moved inwards, so the first row cannot
            // end the pass.
            int64_t prevLeft = W, prevRight = 0;
            for (int64_t r = H - 2; r >= 1; --r) {
                if (rowStep(r, r + 1, r - 1, true, prevLeft, prevRight)) {
                    r1 = r;
                    break;
                }
            }
        }
        // Paper in row H - 2 gives an exclusive bottom of H - 1. The last row was marked merely as
        // a seed, so the area is stretched over it; toPixels relies on H here to mean the full
        // height.
        if (area_.bottom == H - 1)
            area_.bottom = H;
        // Top-down pass.
        for (int64_t x = 0; x < W; ++x)
            s_.mark(0, x);
        {
            int64_t prevLeft = W, prevRight = 0;
            for (int64_t r = 1; r + 1 < r1; ++r)
                if (rowStep(r, r - 1, r + 1, false, prevLeft, prevRight))
                    break;
        }
        columnPass();
    }

private:
    // goOn means the sample is background, already marked or marked just now; stop means the scan
    // has met paper or content.
    enum class Verdict {
        goOn,
        stop
    };

    // One sample of a row scan against the reference row n and opposite row o.
    Verdict examine(int64_t r, int64_t x, int64_t n, int64_t o, int dir, bool bottomUp)
    {
        const int v = s_.M(r, x);
        if (v == kBackgroundMark)
            return Verdict::goOn;
        // A sample with background both above and below is absorbed whatever its level, which
        // removes specks and lines one row thick.
        if (s_.marked(n, x) && s_.marked(o, x)) {
            s_.mark(r, x);
            return Verdict::goOn;
        }
        // Content is a level outside the band, or one within 10 of the diagonal neighbour when the
        // sample of row n is still unmarked, so paper of the backing's level can continue from row
        // to row. Bottom-up, a level of 0 does not count as below the band.
        const bool paperLike =
            v > hi_ || (v < lo_ && (!bottomUp || v != 0)) || (!s_.marked(n, x) && std::abs(v - s_.M(n, x + dir)) <= 10);
        if (!paperLike) {
            s_.mark(r, x);
            return Verdict::goOn;
        }
        // Tolerates a slight overshoot when the next sample inwards is back in the band and row n
        // is marked here. With a band of 20..50, a 53 followed by 48 is marked, while a 56 stops
        // the scan.
        const int q = s_.M(r, x + dir);
        if (v <= hi_ + 5 && v >= lo_ - 5 && within(q, lo_, hi_) && s_.marked(n, x)) {
            s_.mark(r, x);
            return Verdict::goOn;
        }
        return Verdict::stop;
    }

    // Returns true when the pass ends at this row.
    bool rowStep(int64_t r, int64_t n, int64_t o, bool bottomUp, int64_t &prevLeft, int64_t &prevRight)
    {
        const int64_t W = s_.W();
        s_.mark(r, 0);
        int64_t j = 1;
        while (j < lend_ && examine(r, j, n, o, +1, bottomUp) == Verdict::goOn)
            ++j;
        area_.left = std::min(area_.left, j);
        area_.right = std::max(area_.right, j);
        s_.mark(r, W - 1);
        int64_t k = W - 1;
        while (k > rstart_ && examine(r, k - 1, n, o, -1, bottomUp) == Verdict::goOn)
            --k;
        area_.left = std::min(area_.left, k);
        area_.right = std::max(area_.right, k);
        // A row in which both scans reach the middle is plain backing and must not stretch the
        // area up or down.
        if (!(j == lend_ && k == rstart_)) {
            if (bottomUp) {
                // Setting r - 1 leaves one row of slack, so the next row up does not move the
                // bound again: paper in rows 10, 9 and 8 gives 9, 9 and 7.
                if (r < area_.top)
                    area_.top = r - 1;
                if (r > area_.bottom)
                    area_.bottom = r + 1;
            } else {
                if (r + 1 < area_.top)
                    area_.top = r;
                if (r + 1 > area_.bottom)
                    area_.bottom = r + 1;
            }
        }
        bool crossedRight = false;
        // The left half was all background, so the strip that neither scan tests is marked unseen
        // and the scan goes on through the right half towards k. It now stops at any level outside
        // the band, without the tolerance of examine().
        if (j == lend_) {
            for (int64_t i = 0; i < 2 * border_; ++i)
                s_.mark(r, j + i);
            j += 2 * border_;
            while (j < k) {
                const int v = s_.M(r, j);
                if (v < lo_ || v > hi_)
                    break;
                if (!s_.marked(n, j) && std::abs(v - s_.M(n, j + 1)) <= 10)
                    break;
                s_.mark(r, j);
                ++j;
            }
            state_ = 1;
        }
        // Mirror of the crossing above. If the left scan has crossed too, j is already at or past
        // k and the loop does nothing.
        if (k == rstart_) {
            for (int64_t i = k - 2 * border_; i < k; ++i)
                s_.mark(r, i);
            k = lend_;
            while (j < k) {
                const int v = s_.M(r, k - 1);
                if (v < lo_ || v > hi_)
                    break;
                if (!s_.marked(n, k - 1) && std::abs(v - s_.M(n, k - 2)) <= 10)
                    break;
                s_.mark(r, k - 1);
                --k;
            }
            state_ = 2;
            crossedRight = true;
        }
        bool ends = false;
        bool secondTest = true;
        // After a crossing from the left, a left stop that moves inwards again while the earlier
        // one lay short of rstart_ ends a bottom-up pass. With W = 100 and border 0, stops of 70
        // (crossed), 30 and 35 end it at the third row, as 30 < 35 and 30 < 50. Top-down, the
        // current row must itself have stopped before the middle.
        if (!crossedRight && prevLeft < j && state_ == 1) {
            ends = bottomUp ? prevLeft < rstart_ : j < lend_;
            secondTest = false;
        }
        // The same test for the right stop, in force after a crossing from the right.
        if (!ends && secondTest && state_ == 2)
            ends =
                bottomUp ? (k < prevRight && prevRight > lend_) : (k < prevRight && prevRight > rstart_ && k > rstart_);
        // The stops are stored as they stand after any crossing, so the next row compares with
        // where paper was really met.
        prevLeft = j;
        prevRight = k;
        return ends;
    }

    // Four walks per column pair from the sides inwards, until every walk
    // stops at its first sample without skipping or marking.
    void columnPass()
    {
        const int64_t W = s_.W();
        if (area_.top == 1)
            area_.top = 0;
        const int64_t top = area_.top, bottom = area_.bottom;
        for (int64_t t = top; t < bottom; ++t) {
            // The walks spread from marked outer neighbours, so the two border columns have to be
            // marked beforehand.
            s_.mark(t, 0);
            s_.mark(t, W - 1);
        }
        for (int64_t m = 1; m < W - 1; ++m) {
            const bool a = walkDown(m, m - 1, m + 1, top, bottom);
            const bool b = walkUpLeft(m, top, bottom);
            const bool c = walkDown(W - 1 - m, W - m, W - 2 - m, top, bottom);
            const bool d = walkUpRight(W - 1 - m, W - m, top, bottom);
            if (a && b && c && d)
                break;
        }
    }

    // The walks return true when they stopped at their first sample.

    bool walkDown(int64_t col, int64_t outer, int64_t inner, int64_t top, int64_t bottom)
    {
        bool first = true;
        for (int64_t t = top; t < bottom; ++t, first = false) {
            const int v = s_.M(t, col);
            if (v == kBackgroundMark)
                continue;
            if (!s_.marked(t, outer))
                return first;
            if (within(v, lo_, hi_) || within(s_.M(t, inner), lo_, hi_) || within(s_.M(t + 1, col), lo_, hi_))
                s_.mark(t, col);
            else
                return first;
        }
        return false;
    }

    bool walkUpLeft(int64_t m, int64_t top, int64_t bottom)
    {
        bool first = true;
        for (int64_t t = bottom - 1; t >= top; --t, first = false) {
            const int v = s_.M(t, m);
            if (v == kBackgroundMark)
                continue;
            // Closes gaps one column wide whatever their level; walkUpRight has no such step and
            // stops there when the level is outside the band.
            if (s_.marked(t, m - 1) && s_.marked(t, m + 1)) {
                s_.mark(t, m);
                continue;
            }
            if (v < lo_ || v > hi_)
                return first;
            // For m = 1 the second position is column -1, which reads as marked, so the comparison
            // below is first reached at m = 2.
            if (s_.marked(t, m - 1) || s_.marked(t, m - 2)) {
                s_.mark(t, m);
                continue;
            }
            // With no marked column beside it, a sample close in level to its upper outer
            // neighbour is taken as part of the same paper, and the walk ends.
            if (std::abs(v - s_.M(t - 1, m - 1)) <= 10)
                return first;
            s_.mark(t, m);
        }
        return false;
    }

    bool walkUpRight(int64_t col, int64_t outer, int64_t top, int64_t bottom)
    {
        bool first = true;
        for (int64_t t = bottom - 1; t >= top; --t, first = false) {
            const int v = s_.M(t, col);
            if (v == kBackgroundMark)
                continue;
            if (v < lo_ || v > hi_)
                return first;
            if (s_.marked(t, outer) || s_.marked(t, outer + 1)) {
                s_.mark(t, col);
                continue;
            }
            if (std::abs(v - s_.M(t - 1, outer)) <= 10)
                return first;
            s_.mark(t, col);
        }
        return false;
    }

    Samples &s_;
    int lo_, hi_, border_;
    ImageArea &area_;
    int64_t half_, lend_, rstart_;
    // 0 until a scan crosses the middle, then 1 after a crossing from the left and 2 from the
    // right. It carries over from row to row and from the bottom-up pass into the top-down pass.
    int state_ = 0;
};

// The paper's edges on a light backing: the first rows and columns from each
// side with two neighbouring samples outside the band f..g.
void lightEdges(const Samples &s, int f, int g, int border, int ave, ImageArea &area)
{
    const int64_t W = s.W(), H = s.H(), half = W >> 1;
    // Each row is tested in two runs that leave out the margins and a strip around the middle.
    // With W = 100 and border = 2 a run is 42 long and starts at samples 2 and 56.
    const int64_t rowRun = half - 4 * border;
    // May be zero or negative on a low page; the column loops are then empty and left and right
    // keep their values.
    const int64_t colRun = (H >> 1) - 4 * border;
    if (rowRun <= 0)
        return;
    const int64_t step = 2 * ave;
    auto out = [&](int v) { return v < f || v > g; };
    // Positions outside the reduced page never hold content.
    auto rowContent = [&](int64_t y) {
        for (const int64_t from : {static_cast<int64_t>(border), half + 3 * border})
            for (int64_t x = from; x < from + rowRun; ++x)
                if (x + 1 < W && out(s.R(y, x)) && out(s.R(y, x + 1)))
                    return true;
        return false;
    };
    auto colContent = [&](int64_t x) {
        for (const int64_t from : {static_cast<int64_t>(border), (H >> 1) + 3 * border})
            for (int64_t y = from; y < from + colRun; ++y)
                if (y + 1 < H && out(s.R(y, x)) && out(s.R(y + 1, x)))
                    return true;
        return false;
    };
    for (int64_t y = 0; y < H; ++y)
        if (rowContent(y)) {
            area.top = y * step;
            break;
        }
    for (int64_t y = H - 1; y >= 1; --y)
        if (rowContent(y)) {
            area.bottom = y * step;
            break;
        }
    for (int64_t x = 0; x < half; ++x)
        if (colContent(x)) {
            area.left = x * step;
            break;
        }
    for (int64_t x = W - 1; x > half; --x)
        if (colContent(x)) {
            area.right = x * step;
            break;
        }
}

// Content inside the flood area on a dark backing: rows with a dark run
// below the split level d. Returns false when nothing qualifies.
bool contentBox(const Samples &s, const ImageArea &flood, int border, int d, ImageArea &box)
{
    const int64_t L = flood.left, T = flood.top, Rt = flood.right, B = flood.bottom;
    int64_t nl = Rt, nr = L, nt = B, nb = T;
    for (int64_t y = T + border; y < B - border; ++y) {
        int64_t m = L + border;
        while (m < Rt && s.marked(y, m))
            ++m;
        int64_t e = Rt - border;
        // Positions left of the page read as marked, so the lower bound is what ends this loop on
        // a fully marked row.
        while (e > 2 && s.marked(y, e))
            --e;
        if (m >= e)
            continue;
        int64_t xd = m;
        while (xd < e && s.R(y, xd) >= d)
            ++xd;
        if (xd >= e)
            continue;
        int64_t xr = e;
        while (xr > xd && s.R(y, xr) >= d)
            --xr;
        // The dark stretch must span at least four samples: 10 to 13 passes, 10 to 12 does not.
        if (!(xr > xd + 2 && xd < e && m < xr))
            continue;
        auto largestStep = [&](int64_t from, int64_t to) {
            int best = 0;
            for (int64_t x = from; x < to; ++x)
                best = std::max(best, std::abs(s.M(y, x) - s.M(y, x + 1)));
            return best;
        };
        // Near the top and bottom of the flood area, a dark stretch that hugs one side and changes
        // by no more than 5 from sample to sample is dropped as shading. The first test does so by
        // making xd equal to xr, which skips the row below.
        if (y <= T + 24 || y >= B - 24) {
            if (xr <= m + 24 && largestStep(m, xr - 1) <= 5)
                xd = xr;
            if (xd + 24 >= e && largestStep(xd + 1, xr - 1) <= 5)
                continue;
        }
        if (xd == xr)
            continue;
        nl = std::min(nl, xd);
        nr = std::max(nr, xr);
        nt = std::min(nt, y);
        nb = std::max(nb, y);
    }
    box = {nl, nt, nr, nb};
    // The box counts only if it is less than half as wide and half as high as the flood area: in
    // an area 400 wide, 199 passes and 200 does not. Otherwise the caller uses the flood area.
    // With no rows the box stays inverted and fails too.
    return nr > nl && nb > nt && 2 * (nr - nl) < Rt - L && 2 * (nb - nt) < B - T;
}

// Sample n was read at pixel n * s. With s = 4, a top of 5 becomes 17, the pixel after sample 4,
// and a bottom of 100 becomes 397, just past sample 99. The page ends are special cases, so that
// no edge rows are cut off.
ImageArea toPixels(const ImageArea &a, int64_t H, int ave, int64_t width, int64_t height)
{
    const int64_t s = 2 * ave;
    ImageArea p;
    p.left = a.left * s;
    p.top = a.top == 0 ? 0 : std::max<int64_t>(0, (a.top - 1) * s + 1);
    p.right = std::min(width, a.right * s);
    p.bottom = a.bottom == H ? std::min(height, H * s) : std::min(height, (a.bottom - 1) * s + 1);
    return p;
}

} // namespace

// A finer scan is sampled more sparsely: a resolution of 300 gives 3, so every sixth pixel, and
// 600 gives 4, so every eighth.
int SamplingAve(uint16_t xres)
{
    if (xres < 200)
        return 1;
    if (xres < 250)
        return 2;
    if (xres < 450)
        return 3;
    return 4;
}

// Order matters: reduce and count, find the backing level, flood a dark backing, and only then
// walk the histogram, so that the peaks describe what the flood left. On success M is filled on
// every path, because GetMean reads it afterwards.
long DetectPaperEdge(const uint8_t *src, uint8_t *buf, pLNIDATA pNi, const PaperSampling &sampling, PaperEdges &found,
                     PageState &state)
{
    const int64_t cx = sampling.cx, cy = sampling.cy;
    const int ave = sampling.ave, border = sampling.border;
    ImageArea *area = &found.area;
    int32_t *peak = found.peak, *valley = found.valley;
    LVTHLOG("DetectPaperEdge in\n");
    const LVINIMAGE &in = pNi->InImage;
    const int bpp = in.BitsPerPixel;
    if (bpp != 8 && bpp != 24 && bpp != 32) {
        LVTHLOG("DetectPaperEdge out: %d\n", ERR_NOTSUPPORT);
        return ERR_NOTSUPPORT;
    }
    const int64_t step = 2 * static_cast<int64_t>(ave);
    // Clamped so that a page smaller than its borders gives an empty copy rather than negative
    // sizes. Pixels beyond the last full step are not sampled: a width of 2555 at step 6 gives 425
    // samples.
    const int64_t width = std::max<int64_t>(0, static_cast<int64_t>(in.Pixel) - 2 * border);
    const int64_t height = std::max<int64_t>(0, static_cast<int64_t>(in.Line) - 2 * border);
    const int64_t W = width / step, H = height / step;
    Samples s(buf, W, H);

    // Reduction; a level of 128 is kept free for the background mark.
    const PixelLevels levels(*pNi);
    uint8_t *R = s.reduced();
    for (int64_t y = 0; y < H; ++y) {
        const uint8_t *line = src + static_cast<uint64_t>(y * step) * in.BytesPerLine;
        for (int64_t x = 0; x < W; ++x) {
            int v = levels.at(line, x * step);
            if (v == kBackgroundMark)
                v = kBackgroundMark - 1;
            R[y * W + x] = static_cast<uint8_t>(v);
            ++s.hist[v];
        }
    }
    // Has to equal the sum of hist before the flood starts, as mark() lowers both together.
    s.unmarked = W * H;

    DetectBackgroundColor(src, R, pNi, W, H, border, state);
    // Read after the call above, which rewrites it along with the band in state.
    const int g = pNi->InImage.BackgroundColor;
    int lo = 0, hi = 255;
    if (g != 255) {
        // The band reaches at least 10 below g, and above it to bkmax + 5 or g + 10. With g = 60,
        // bkmin = 50 and bkmax = 70 it is 45..75; with bkmin = 58 and bkmax = 62 it is 50..70.
        const int bkmin = state.bkmin, bkmax = state.bkmax;
        if ((g + 5 < bkmax && bkmax > 250) || (g + 5 >= bkmax && g > 245))
            hi = 255;
        else
            hi = g + 5 < bkmax ? bkmax + 5 : g + 10;
        lo = std::min(bkmin < 5 ? 0 : bkmin - 5, g < 10 ? 0 : g - 10);
    }
    ImageArea reducedArea;
    const bool dark = g >= 1 && g <= 127;
    if (dark) {
        s.copyToWork();
        if (W >= 1 && H >= 2)
            Flood(s, lo, hi, border, reducedArea).run();
    }

    // Peaks and valleys of the (unmarked) level histogram.
    SmoothForWalk(s.hist.data());
    // One thousandth of the remaining samples: 233750 give 233, fewer than 1000 give 0.
    const uint32_t t = static_cast<uint32_t>(s.unmarked / 1000);
    std::fill(peak, peak + 10, 0);
    valley[0] = 0;
    int slots = 0;
    uint8_t mark = 0;
    uint32_t start = 0;
    // Valleys can come back as 256 or 257, and the clamp keeps such reads inside the array.
    auto bin = [&](int32_t i) { return s.hist[std::clamp(i, 0, kWalkBins - 1)]; };
    while (slots < 10) {
        NextPeakAndValley(s.hist.data(), &peak[slots], &valley[slots], &mark, start, bin(valley[slots]), t);
        if (peak[slots] > 254)
            break;
        const int32_t found = valley[slots];
        // A peak that does not rise at least t above the last accepted valley is rejected: its
        // slot is reused and the mark goes back to that valley. An accepted one seeds the next
        // slot with its own valley, from which the next call takes its height. Either way the walk
        // resumes two bins after the valley found.
        if (slots > 0 && bin(peak[slots]) < bin(valley[slots - 1]) + t) {
            mark = static_cast<uint8_t>(valley[slots - 1]);
        } else {
            mark = static_cast<uint8_t>(valley[slots]);
            ++slots;
            if (slots < 10)
                valley[slots] = valley[slots - 1];
        }
        start = static_cast<uint32_t>(found + 2);
    }
    // Strict comparison, so of equally high peaks the lowest level wins. If none was accepted, P
    // is the past-the-end value left in slot 0.
    int best = 0;
    for (int i = 1; i < slots; ++i)
        if (bin(peak[i]) > bin(peak[best]))
            best = i;
    const int P = peak[best];

    *area = {0, 0, width, height};
    if (dark && std::abs(P - g) > 9) {
        // Splits halfway between the strongest peak and the one below it, capped at 128: peaks at
        // 40 and 200 give 120, while 60 and 230 would give 145 and are cut to 128.
        int d = 128;
        if (best != 0) {
            d = (P + peak[best - 1]) >> 1;
            if (d >= 128)
                d = 128;
        }
        ImageArea box;
        if (contentBox(s, reducedArea, border, d, box)) {
            // Wipes M before copying the box back, so that GetMean finds paper samples nowhere
            // else. The histogram no longer matches M after this, but it has already been read.
            s.fillWork(kBackgroundMark);
            s.copyBox(box.left, box.top, box.right, box.bottom);
            *area = toPixels(box, H, ave, width, height);
            if (area->bottom < area->top && area->left > area->right) {
                LVTHLOG("DetectPaperEdge out: %d\n", -1003);
                return -1003;
            }
        } else {
            *area = toPixels(reducedArea, H, ave, width, height);
        }
    } else if (g >= 128) {
        // Band of the light backing: with bkmin 225 and bkmax 240 it is 215..250; with bkmax 0 and
        // a level of 235 it is 220..250.
        int f, gg;
        if (g == 128 || g == 255) {
            f = 128;
            gg = 250;
        } else if (state.bkmax != 0) {
            f = state.bkmin < 10 ? 0 : state.bkmin - 10;
            gg = state.bkmax > 245 ? 255 : state.bkmax + 10;
        } else {
            f = g < 15 ? 0 : g - 15;
            gg = g > 240 ? 255 : g + 15;
        }
        lightEdges(s, f, gg, border, ave, *area);
        s.copyToWork();
    } else {
        // Reached for a level of 0, and for a dark backing whose strongest remaining peak lies
        // within 9 of it. The area stays the full page, and the fresh copy drops the flood's
        // marks.
        s.copyToWork();
    }
    // An area without rows or columns is no paper area either: a page whose
    // only content is one line of samples would otherwise measure nothing,
    // and a mean of 0 tones the whole page white.
    if (area->left + 2 * border > area->right || area->top + 2 * border > area->bottom || area->right <= area->left ||
        area->bottom <= area->top)
        *area = {0, 0, cx, cy};
    LVTHLOG("Image area: (%d, %d), (%d, %d), area define by(W/B):%d\n", static_cast<int>(area->left),
            static_cast<int>(area->top), static_cast<int>(area->right), static_cast<int>(area->bottom),
            g < 128 ? 255 : 0);
    LVTHLOG("DetectPaperEdge out: %d\n", 0);
    return 0;
}

// Runs DetectPaperEdge without a border, then uses the marks it leaves in M to choose which
// full-resolution pixels to average. cx and cy must agree with Pixel and Line of InImage, since
// one pair sizes the buffer and the other lays out the copies.
long GetMean(const uint8_t *src, int64_t cx, int64_t cy, int64_t bytes, uint8_t *mean, uint8_t *convert, pLNIDATA pNi,
             PageState &state)
{
    LVTHLOG("GetMean in\n");
    const int ave = SamplingAve(pNi->InImage.XRes);
    // Enough for both copies: 2550 x 3300 pixels at ave 3 give 851 * 1101 = 936951 bytes, against
    // 2 * 425 * 550 = 467500 needed.
    const auto size = lv::checkedBufferSize(static_cast<uint64_t>(cy / ave + 1), static_cast<uint64_t>(cx / ave + 1));
    uint8_t *buffer = size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
    long result = 0;
    if (buffer == nullptr) {
        result = ERR_LOWMEMORY;
    } else {
        PaperEdges paper;
        result = DetectPaperEdge(src, buffer, pNi, {cx, cy, ave, 0}, paper, state);
        const ImageArea &area = paper.area;
        const int32_t *peak = paper.peak, *valley = paper.valley;
        if (result == ERR_NOTSUPPORT) {
            FreeMemory(buffer);
            // Cleared so that the release at the end does not get the freed pointer again.
            buffer = nullptr;
        } else {
            // An inverted content box is not an error here: the area has been written, so the
            // measurement goes ahead and reports 0.
            result = 0;
            LVTHLOG("ImageArea.bottom=%d, ImageArea.left=%d, ImageArea.right=%d, ImageArea.top=%d\n",
                    static_cast<int>(area.bottom), static_cast<int>(area.left), static_cast<int>(area.right),
                    static_cast<int>(area.top));
            LVTHLOG("cx= %d\n", static_cast<int>(cx));
            LVTHLOG("cy= %d\n", static_cast<int>(cy));
            LVTHLOG("ave= %d\n", ave);
            LVTHLOG("peak[0]= %d, peak[1]= %d,peak[2]= %d, peak[3]= %d, peak[4]= %d, peak[5]= %d,peak[6]= %d, "
                    "peak[7]= %d, peak[8]= %d, peak[9]= %d\n",
                    peak[0], peak[1], peak[2], peak[3], peak[4], peak[5], peak[6], peak[7], peak[8], peak[9]);
            LVTHLOG("valley[0]= %d, valley[1]= %d,valley[2]= %d, valley[3]= %d, valley[4]= %d, valley[5]= %d,"
                    "valley[6]= %d, valley[7]= %d, valley[8]= %d, valley[9]= %d\n",
                    valley[0], valley[1], valley[2], valley[3], valley[4], valley[5], valley[6], valley[7], valley[8],
                    valley[9]);
            const int64_t step = 2 * ave;
            // Must come out equal to W and H in DetectPaperEdge, because M is found at w * h bytes
            // into the buffer.
            const int64_t w = cx / step, h = cy / step;
            const int64_t left = area.left / step, top = area.top / step;
            const int64_t right = std::min(w, area.right / step), bottom = std::min(h, area.bottom / step);
            const uint8_t *work = buffer + w * h;
            // The span of paper samples of each row is measured over every
            // pixel of its blocks, not at one pixel a block: a sample alone
            // sees only the marks that happen to fall on its grid, and a
            // page of fine bars measured as all ink (or all paper) was
            // toned white.
            const PixelLevels levels(*pNi);
            uint64_t count = 0, darkPixels = 0, total = 0;
            for (int64_t y = std::max<int64_t>(top, 0); y < bottom; ++y) {
                const uint8_t *row = work + y * w;
                int64_t a = std::max<int64_t>(left, 0), b = right;
                // Marks are trimmed from the two ends of the row only; marked samples between them
                // are measured along with the paper. A row that is all marks is skipped.
                while (a < b && row[a] == kBackgroundMark)
                    ++a;
                while (b > a && row[b - 1] == kBackgroundMark)
                    --b;
                if (a >= b)
                    continue;
                for (int64_t py = y * step; py < std::min(cy, (y + 1) * step); ++py) {
                    const uint8_t *line = src + static_cast<uint64_t>(py) * pNi->InImage.BytesPerLine;
                    const int64_t from = a * step, to = std::min(cx, b * step);
                    levels.span(line, from, to, 96, total, darkPixels);
                    count += static_cast<uint64_t>(to - from);
                }
            }
            LVTHLOG("total(before)= %f\n", static_cast<double>(total));
            LVTHLOG("count(before)= %d\n", static_cast<int>(count));
            // When nothing was measured the mean is 0 and convert becomes 1, since 0 dark pixels
            // are not more than 0 / 100. Otherwise the fraction is cut off: 199.9 gives 199.
            const double ratio = count == 0 ? 0 : static_cast<double>(total) / static_cast<double>(count);
            *mean = static_cast<uint8_t>(static_cast<int>(ratio));
            LVTHLOG("*mean= %d\n", *mean);
            *convert = darkPixels > count / 100 ? 0 : 1;
        }
        FreeMemory(buffer);
    }
    LVTHLOG("cx= %d, cy=%d, bytes=%d\n", static_cast<int>(cx), static_cast<int>(cy), static_cast<int>(bytes));
    LVTHLOG("GetMean out: %ld\n", result);
    return result;
}

} // namespace lv::threshold
