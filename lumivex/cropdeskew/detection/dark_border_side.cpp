// Dark border of one side: depth search, profile repair and fill.
#include "cropdeskew/detection/dark_border_side.h"
#include "cropdeskew/detection/private_random.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;

using lv::cdc::rnd;

// Chroma limits of the neutral test and the fill's dark test; strong
// detection tolerates more colour in the band.
struct ChromaLimits {
    // Used where a pixel's luma is at most 63. darkSum bounds the summed Cb and Cr deviations,
    // darkMeanCb and darkMeanCr bound the averaged chroma, and darkSingle bounds each deviation on
    // its own, both in the neutral test and in the fill's dark test.
    int darkSum, darkMeanCb, darkMeanCr, darkSingle;
    // Used for lumas above 63, with no test of single neighbours. The fill borrows two of them:
    // otherMeanEach as its dark test's chroma bound, and otherSum as the colour limit for opening
    // a second group.
    int otherGate, otherMeanCb, otherMeanCr, otherSum, otherMeanEach;
};
constexpr ChromaLimits kStrong{42, 24, 31, 48, 52, 32, 42, 80, 64};
constexpr ChromaLimits kNormal{31, 20, 26, 40, 47, 28, 36, 72, 56};

// A profile array of the side's positions with `pad` spare entries at
// both ends; reads beyond the spares take the outermost spare.
class Profile {
public:
    // Both ends get `pad` entries, so valid direct indexes run from -pad to count + pad - 1. All
    // profiles of a side share one count and pad, which lets copyFrom swap in the whole vector
    // with the spares still in place.
    Profile(int32_t count, int32_t pad) : count_(count), pad_(pad), v_(size_t(count) + 2 * size_t(pad), 0) {}
    // Unchecked access, so the caller must keep k within the spares; window loops that may run
    // further use at() instead.
    int32_t &operator[](int32_t k) { return v_[size_t(k + pad_)]; }
    int32_t at(int32_t k) const { return v_[size_t(std::clamp(k, -pad_, count_ + pad_ - 1) + pad_)]; }
    // Repeats the end values into the spares. They are plain copies, so this has to run again
    // after position 0 or count - 1 changes, or at() returns outdated depths beyond the ends.
    void extend()
    {
        for (int32_t i = 1; i <= pad_; ++i) {
            (*this)[-i] = (*this)[0];
            (*this)[count_ - 1 + i] = (*this)[count_ - 1];
        }
    }
    void copyFrom(const Profile &o) { v_ = o.v_; }

private:
    int32_t count_, pad_;
    std::vector<int32_t> v_;
};

struct Pixel {
    int c[3];
};

class SideView {
public:
    SideView(const DarkBorderSide &s, const DarkBorderTables *t) : s_(s), t_(t) {}
    const uint8_t *at(int32_t k, int32_t m) const
    {
        // k counts positions along the side and m counts depth from the edge inward. The sign of
        // nDirection turns the same depth loop towards the inside on opposite sides, so the
        // callers need no separate cases.
        return s_.pImage + ptrdiff_t(k) * s_.nStepAlong + ptrdiff_t(m) * s_.nDirection * s_.nStepAcross;
    }
    // The side carries a const image pointer, yet the fill writes through this one, so the
    // caller's buffer must really be writable.
    uint8_t *mut(int32_t k, int32_t m) const { return const_cast<uint8_t *>(at(k, m)); }
    Pixel rgb(int32_t k, int32_t m) const
    {
        const uint8_t *p = at(k, m);
        if (s_.nChannels == 1)
            return {{p[0], p[0], p[0]}};
        // The order table maps R, G and B to byte offsets in the pixel, so c[0] is red for any
        // channel sequence. One-channel pixels repeat their value three times and share the colour
        // code.
        const int *o = s_.pnChannelOrder;
        return {{p[o[0]], p[o[1]], p[o[2]]}};
    }
    int luma(const Pixel &p) const { return t_->luma(p.c[0], p.c[1], p.c[2]); }
    // Chroma deviations |Cb - 128| and |Cr - 128| of a colour.
    void deviations(const Pixel &p, int y, int &dcb, int &dcr) const
    {
        dcb = std::abs(t_->chromaB(p.c[2], y) - 128);
        dcr = std::abs(t_->chromaR(p.c[0], y) - 128);
    }
    int cb(const Pixel &p, int y) const { return t_->chromaB(p.c[2], y); }
    int cr(const Pixel &p, int y) const { return t_->chromaR(p.c[0], y); }

private:
    const DarkBorderSide &s_;
    const DarkBorderTables *t_;
};

// Bright runs of the one-channel depth search.
struct GrayRun {
    int32_t start = 0;
    int32_t runs = 0;
    bool prevBright = false;
    bool started = false;
};

} // namespace

DarkBorderTables buildDarkBorderTables(bool colour)
{
    DarkBorderTables t{};
    // Indexes are shifted by 3, and values outside 0 to 255 are clamped, so slightly overshooting
    // samples from -3 to 258 still find an entry.
    for (int i = -3; i < 259; ++i) {
        const int k = std::clamp(i, 0, 255);
        // The colour weights 612 + 1202 + 233 add up to 2047, just under 2048, so these are
        // fixed-point luma parts. A grey side gives its three equal samples the same weight, 681
        // each.
        t.lumaR[size_t(i + 3)] = colour ? k * 612 : k * 681;
        t.lumaG[size_t(i + 3)] = colour ? k * 1202 : k * 681;
        t.lumaB[size_t(i + 3)] = colour ? k * 233 : k * 681;
    }
    for (int i = -259; i < 259; ++i) {
        const int d = std::clamp(i, -256, 255);
        // 262144 is 128 * 2048, the neutral chroma at the same scale, reached when the colour
        // difference is 0. Grey tables hold that value throughout, so grey pixels show no chroma.
        t.cb[size_t(i + 259)] = colour ? 262144 + 1155 * d : 262144;
        t.cr[size_t(i + 259)] = colour ? 262144 + 1460 * d : 262144;
    }
    return t;
}

DarkBorderLengths darkBorderLengths(double widthInches, int32_t resAlong, int32_t resAcross)
{
    // The width is held between 0.02 and 0.5 inch, so a request of 0 still examines a thin band.
    // At 300 dpi a width of 0.1 inch gives a margin depth of 30 pixels, a search extra of 36 and a
    // sample gap of 3.
    const double w = std::clamp(widthInches, 0.02, 0.5);
    DarkBorderLengths l{};
    l.nMarginDepth = rnd(w * resAcross);
    l.nMarginAlong = rnd(w * resAlong);
    l.nRunLimit = rnd(0.01 * resAcross);
    l.nCornerZone = rnd(0.12 * resAlong);
    l.nSearchExtra = rnd(0.12 * resAcross);
    l.nMinSegment = rnd(0.14 * resAcross);
    // At least 1, because the bump test compares a position with the one a probe step away; at low
    // resolutions a step of 0 would compare it with itself and find no rise.
    l.nProbeStep = std::max(rnd(0.008 * resAlong), 1);
    l.nDepthStep = rnd(0.04 * resAlong);
    l.nFlankSpan = rnd(0.03 * resAcross);
    l.nSmoothHalf = rnd(0.02 * resAlong);
    l.nMaxOverRun = rnd(0.6 * resAlong);
    l.nMinRun = rnd(1.0 * resAlong);
    l.nSampleGap = rnd(0.01 * resAcross);
    l.nSampleDepth = rnd(0.04 * resAcross);
    l.nRangeHalf = rnd(0.04 * resAlong);
    l.nHistory = rnd(0.02 * resAlong);
    return l;
}

namespace {

// One side's erosion, step by step. The profiles along the side:
//   F  depth limit per position
//   A  measured depth, then its repaired copy
//   B  the repairs' working copy
//   E  depth chained in from each end
//   D  depth painted
// flags drop positions out of the repairs; done and fill remember the
// colours already painted, for positions that find none of their own.
class SideEroder {
public:
    // Keeps references to side and len and a pointer to the tables, so all three must outlive the
    // object. Flags start at 255, meaning that each position takes part in the repairs. The
    // scratch buffer must hold a smoothing window of 2 * nSmoothHalf + 1 values, which the
    // caller's pad guarantees.
    SideEroder(const DarkBorderSide &side, const DarkBorderLengths &len, const DarkBorderTables *tab, int thr,
               int32_t pad)
        : side_(side), len_(len), view_(side, tab), n_(side.nCount), depthLimit_(side.nDepthLimit),
          colour_(side.nChannels != 1), strong_(side.nDoStrongDetect != 0), lim_(strong_ ? kStrong : kNormal),
          thr_(thr), A(n_, pad), E(n_, pad), B(n_, pad), D(n_, pad), F(n_, pad), flags_(size_t(n_), 255),
          done_(size_t(n_), 0), fill_(size_t(n_), Pixel{{0, 0, 0}}), scratch_(size_t(2 * pad + 1), 0)
    {}

    void run()
    {
        // F comes first because both the search and the later caps read it. When the search is
        // skipped, A stays 0 throughout and a depth can then come only from the given limits.
        setDepthLimits();
        if ((side_.nIsMixedDoc == 0 || strong_) && side_.nDisableBorderDetect == 0)
            searchDepths();
        A.extend();
        if (side_.nIsHorizontalSide != 0)
            flattenCorners();
        // Corner flattening may have changed the end values, so the spares are refreshed before B
        // takes its copy.
        A.extend();
        B.copyFrom(A);
        // The chains read the measured depths, so they run before the repairs alter A. Both calls
        // write to E, and where the two chains overlap the second one, coming from the far end,
        // wins.
        chainEnd(0, 1);
        chainEnd(n_ - 1, -1);
        // Strong detection keeps the depths as measured: no flattening, bump repair, smoothing or
        // dropping of short runs. The cap below still applies to it.
        if (!strong_) {
            flattenJagged();
            repairBumps();
        }
        // A search that found no document stored its end plus the sample gap. With F = 30, an
        // extra of 36 and a gap of 3 that is 69, which is cut to 66 here in both profiles.
        for (int32_t k = 0; k < n_; ++k)
            if (B[k] > F[k] + len_.nSearchExtra)
                A[k] = B[k] = F[k] + len_.nSearchExtra;
        if (!strong_) {
            smooth();
            bridgeOverRuns();
            dropShortRuns();
        }
        finalDepths();
        fillBand();
    }

private:
    int32_t limit(int32_t k) const
    {
        // Zero means no limit, and is also the answer for positions off the side, so callers may
        // ask for a neighbour without a bounds check.
        if (side_.pnBorderLimit == nullptr || k < 0 || k >= n_)
            return 0;
        return side_.pnBorderLimit[k];
    }
    bool flagged(int32_t k) const { return flags_[size_t(k)] != 0; }
    int lumaAt(int32_t k, int32_t m) const { return view_.luma(view_.rgb(k, std::min(m, depthLimit_ - 1))); }

    void setDepthLimits();
    void searchDepths();
    int32_t grayStop(int32_t k, int32_t end) const;
    int32_t colourStop(int32_t k, int32_t end) const;
    bool neutral(int32_t k, int32_t m, const Pixel &px, int y0) const;
    void flattenCorners();
    void chainEnd(int32_t first, int32_t dir);
    void flattenJagged();
    void repairBumps();
    void repairBump(int32_t start, int32_t k);
    void smooth();
    void bridgeOverRuns();
    void dropShortRuns();
    void finalDepths();
    void fillBand();
    bool isDarkColour(const Pixel &p) const;
    bool sampledColour(int32_t k, int32_t cnt, Pixel &c) const;
    void paintFixed(int32_t k, int32_t cnt) const;

    const DarkBorderSide &side_;
    const DarkBorderLengths &len_;
    const SideView view_;
    const int32_t n_, depthLimit_;
    const bool colour_, strong_;
    const ChromaLimits &lim_;
    const int thr_;
    Profile A, E, B, D, F;
    std::vector<uint8_t> flags_;
    std::vector<uint8_t> done_;
    std::vector<Pixel> fill_;
    std::vector<int32_t> scratch_;
};

// Depth limit per position; on vertical sides it ramps up toward the
// corners so that the top and bottom bands are followed there.
void SideEroder::setDepthLimits()
{
    for (int32_t k = 0; k < n_; ++k) {
        int32_t e = 0;
        // Along the first and last nSearchExtra positions of a vertical side the limit grows by
        // one pixel per position towards the corner. With a margin of 30 and an extra of 36,
        // position 0 gets 66, position 10 gets 56 and position 36 is back at 30, subject to the
        // depth limit.
        if (side_.nIsHorizontalSide == 0) {
            if (k < len_.nCornerZone && len_.nSearchExtra - k > 0)
                e = len_.nSearchExtra - k;
            else if (k >= n_ - len_.nCornerZone && len_.nSearchExtra - (n_ - k) > 0)
                e = len_.nSearchExtra - (n_ - k);
        }
        F[k] = std::min(depthLimit_, len_.nMarginDepth + e);
    }
}

// Depth search: walk inward until the document starts.
void SideEroder::searchDepths()
{
    for (int32_t k = 0; k < n_; ++k) {
        const int32_t end = F[k] + len_.nSearchExtra;
        const int32_t stop = colour_ ? colourStop(k, end) : grayStop(k, end);
        // Three outcomes: a positive stop is moved inward by the sample gap to pass the soft edge
        // of the band, a stop of 0 means the document touches the edge and there is no band, and
        // -1 means dark as far as was searched. With a gap of 3, a stop at 20 is stored as 23.
        if (stop > 0)
            A[k] = std::min(stop + len_.nSampleGap, depthLimit_);
        else if (stop == 0)
            A[k] = 0;
        else
            A[k] = std::min(end + len_.nSampleGap, depthLimit_);
    }
}

// Where the document starts at position k of a one-channel side: a second
// bright run, a bright run longer than the run limit, or a pixel over the
// threshold that holds for the run limit; -1 when none before `end`.
int32_t SideEroder::grayStop(int32_t k, int32_t end) const
{
    // Stopping one gap early keeps the look-ahead read at m + nSampleGap inside the depth limit.
    const int32_t lastTested = depthLimit_ - len_.nSampleGap; // depths at or past it are not tested
    GrayRun run;
    for (int32_t m = 0; m < end && m < lastTested; ++m) {
        const int p = view_.at(k, m)[0];
        const int q = view_.at(k, m + len_.nSampleGap)[0];
        // With a threshold of 104, a pixel counts as bright from 112 on if the pixel one gap
        // deeper also reaches 112, so a lone speck in the band does not count. Above 191 the
        // look-ahead is not needed.
        const bool bright = p > 191 || (p >= thr_ + 8 && q >= thr_ + 8);
        if (!bright) {
            run.start = -1;
            run.prevBright = false;
            run.started = true;
            continue;
        }
        int32_t length = 0;
        // A run counts only if a dark pixel came before it. A bright run touching the edge is
        // therefore not counted, and it takes two more separate runs to reach the count of 2 that
        // ends the band.
        if (run.started && !run.prevBright) {
            ++run.runs;
            run.start = m;
        } else if (run.start <= 0) {
            run.start = m;
        } else {
            length = m - run.start;
        }
        run.prevBright = run.started = true;
        // For thresholds up to 191 the length test has no effect, since a run that long has
        // already met the hold test below at its first pixel. It matters when pixels above 191 are
        // still under the threshold.
        if (run.runs > 1 || length > len_.nRunLimit)
            return m;
        if (p >= thr_) {
            bool held = true;
            // The read is clamped to the last depth, so near the depth limit the final pixel
            // stands in for the missing ones.
            for (int32_t i = 1; i <= len_.nRunLimit && held; ++i)
                held = view_.at(k, std::min(m + i, depthLimit_ - 1))[0] >= thr_;
            if (held)
                return m;
        }
    }
    return -1;
}

// The same for a colour side, where a bright pixel followed by a bright
// look-ahead, or any pixel that does not look neutral, ends the band.
int32_t SideEroder::colourStop(int32_t k, int32_t end) const
{
    const int32_t lastTested = depthLimit_ - len_.nSampleGap;
    int32_t runStart = 0;
    for (int32_t m = 0; m < end && m < lastTested; ++m) {
        const Pixel px = view_.rgb(k, m);
        const int y0 = view_.luma(px);
        // The same brightness rule as for one channel, applied to luma. The unclamped chroma test
        // further down runs even for a bright pixel that did not end the band.
        const bool bright = y0 > 191 || (y0 >= thr_ + 8 && lumaAt(k, m + len_.nSampleGap) >= thr_ + 8);
        if (bright) {
            // The look-ahead stays inside the image: past the
            // opposite edge it reads the last pixel.
            if (runStart > 0 || lumaAt(k, m + len_.nSampleGap + len_.nRunLimit) >= thr_)
                return m;
            runStart = m;
        } else {
            runStart = -1;
        }
        if (!neutral(k, m, px, y0))
            return m;
    }
    return -1;
}

// Whether the pixel, weighed with its neighbours along the side, has
// little enough colour to belong to the band.
bool SideEroder::neutral(int32_t k, int32_t m, const Pixel &px, int y0) const
{
    // At the ends of the side the pixel itself replaces the missing neighbour, so the weights 1,
    // 2, 1 still add up to 4.
    const Pixel left = view_.rgb(k > 0 ? k - 1 : k, m), right = view_.rgb(k + 1 < n_ ? k + 1 : k, m);
    const int yl = view_.luma(left), yr = view_.luma(right);
    const int cbl = view_.cb(left, yl), cbc = view_.cb(px, y0), cbr = view_.cb(right, yr);
    const int crl = view_.cr(left, yl), crc = view_.cr(px, y0), crr = view_.cr(right, yr);
    // Two measures with the same weights: dCb averages the sizes of the deviations, while mCb is
    // the deviation of the average. Cb values of 138, 128 and 118 give dCb = 5 but mCb = 0, so
    // scanner noise of opposite signs cancels in the second measure and a real tint shows in both.
    const int dCb = (std::abs(cbl - 128) + 2 * std::abs(cbc - 128) + std::abs(cbr - 128)) >> 2;
    const int dCr = (std::abs(crl - 128) + 2 * std::abs(crc - 128) + std::abs(crr - 128)) >> 2;
    const int mCb = std::abs(((cbl + 2 * cbc + cbr) >> 2) - 128);
    const int mCr = std::abs(((crl + 2 * crc + crr) >> 2) - 128);
    bool ok;
    if (y0 <= 63) {
        ok = (dCb + dCr < lim_.darkSum && mCb + mCr < lim_.darkSum) || (mCb < lim_.darkMeanCb && mCr < lim_.darkMeanCr);
        // For dark pixels no single chroma value may stray far either, so one strongly coloured
        // neighbour fails the test even if the averages pass.
        for (int d : {cbl, cbc, cbr, crl, crc, crr})
            ok = ok && std::abs(d - 128) < lim_.darkSingle;
    } else {
        ok = (dCb + dCr < lim_.otherGate && mCb + mCr < lim_.otherGate) ||
             (mCb < lim_.otherMeanCb && mCr < lim_.otherMeanCr && dCb + dCr < lim_.otherSum);
        ok = ok && mCb + mCr < lim_.otherSum && mCb < lim_.otherMeanEach && mCr < lim_.otherMeanEach;
    }
    return ok;
}

// Corners of horizontal sides: a deeper corner falls to the first level
// where the profile stops falling.
void SideEroder::flattenCorners()
{
    const int32_t o = std::min({n_, len_.nMarginAlong, len_.nCornerZone});
    // Only a corner deeper than the margin is levelled. With a margin of 30 and depths 50, 46, 40,
    // 40, 43, the walk stops at index 3 and positions 0 to 2 become 40. The walk stays within the
    // corner zone, and o > 1 ensures that a second position exists.
    if (o > 1 && A[0] > len_.nMarginDepth && A[1] <= A[0]) {
        int32_t j = 1;
        while (j + 1 < o && A[j + 1] <= A[j])
            ++j;
        for (int32_t i = 0; i < j; ++i)
            A[i] = A[j];
    }
    if (o > 1 && A[n_ - 1] > len_.nMarginDepth && A[n_ - 2] <= A[n_ - 1]) {
        int32_t j = 1;
        while (j + 1 < o && A[n_ - 2 - j] <= A[n_ - 1 - j])
            ++j;
        for (int32_t i = 0; i < j; ++i)
            A[n_ - 1 - i] = A[n_ - 1 - j];
    }
}

// End chain: from one end, the band followed while it does not rise by
// more than the sample depth.
void SideEroder::chainEnd(int32_t first, int32_t dir)
{
    // No band at the end means no chain: E keeps its zeros and finalDepths falls back on the
    // repaired profile.
    if (A[first] <= 0)
        return;
    E[first] = A[first];
    int32_t z = -1;
    for (int32_t k = first + dir; k >= 0 && k < n_; k += dir) {
        // Written by this same call in the step before, so values left by the other chain do not
        // influence this one.
        const int32_t prev = E[k - dir];
        if (A[k] <= prev)
            E[k] = A[k];
        else if (A[k] <= prev + len_.nSampleDepth)
            E[k] = limit(k - dir);
        else {
            z = k;
            break;
        }
        if (E[k] <= 0) {
            z = k;
            break;
        }
    }
    // z stays -1 when the chain reaches the far end, and then nothing is levelled. Otherwise a
    // horizontal side gives the whole chain its last depth: 40, 36, 30 followed by a jump to 60
    // becomes 30, 30, 30.
    if (z < 0 || side_.nIsHorizontalSide == 0 || std::abs(z - first) < 2)
        return;
    for (int32_t k = first; k != z - dir; k += dir)
        E[k] = E[z - dir];
}

// Jagged stretches: where the depth swings within a window, a long
// stretch takes its shallowest depth.
void SideEroder::flattenJagged()
{
    for (int32_t k = 0; k < n_; ++k) {
        if (!flagged(k)) {
            B[k] = 0;
            continue;
        }
        // B serves as a work area here and holds the spread of depths around each position, not a
        // depth. Real depths return to it at the end of the method.
        int32_t lo = A.at(k), hi = lo;
        for (int32_t i = k - len_.nRangeHalf + 1; i <= k + len_.nRangeHalf - 1; ++i) {
            lo = std::min(lo, A.at(i));
            hi = std::max(hi, A.at(i));
        }
        B[k] = hi - lo;
    }
    // Levelled depths are collected apart from A, so a stretch that has been flattened cannot
    // change the minimum taken for the next one.
    std::vector<int32_t> newB(static_cast<size_t>(n_));
    for (int32_t k = 0; k < n_; ++k)
        newB[size_t(k)] = A[k];
    for (int32_t k = 0; k < n_;) {
        if (B[k] < len_.nDepthStep) {
            ++k;
            continue;
        }
        int32_t e = k;
        while (e + 1 < n_ && B[e + 1] >= len_.nDepthStep)
            ++e;
        if (e - k + 1 >= len_.nMinSegment) {
            // The minimum also looks a little past both ends of the stretch, so the level can come
            // from the calm depth beside it. Clearing the flag keeps these positions out of the
            // smoothing windows and makes finalDepths take their depth from A.
            int32_t lo = A.at(k - len_.nProbeStep + 1);
            for (int32_t i = k - len_.nProbeStep + 1; i <= e + len_.nProbeStep; ++i)
                lo = std::min(lo, A.at(i));
            for (int32_t i = k; i <= e; ++i) {
                newB[size_t(i)] = lo;
                flags_[size_t(i)] = 0;
            }
        }
        k = e + 1;
    }
    for (int32_t k = 0; k < n_; ++k)
        A[k] = B[k] = newB[size_t(k)];
    A.extend();
    B.extend();
}

// Bumps: a narrow rise becomes the line between its flanks; a wide deep
// one is no border at all.
void SideEroder::repairBumps()
{
    bool open = false;
    int32_t start = 0;
    for (int32_t k = 0; k < n_; ++k) {
        if (!open) {
            // A bump opens where the depth rises by nDepthStep within one probe step and closes
            // where it falls by as much. With a probe step of 2, a rise at 100 and a last deep
            // position of 120, it opens at 100 and closes at 119, since 121 is already shallow.
            if (A[k] - A.at(k - len_.nProbeStep) < len_.nDepthStep)
                continue;
            open = true;
            start = k;
            if (A[k] < len_.nDepthStep)
                continue;
        }
        if (!(A[k] >= len_.nDepthStep && A[k] - A.at(k + len_.nProbeStep) >= len_.nDepthStep))
            continue;
        open = false;
        // Deep bands near the corners belong to the adjoining sides' borders, so bumps that reach
        // into a corner zone are left as they are.
        if (start < len_.nCornerZone || k >= n_ - len_.nCornerZone)
            continue;
        repairBump(start, k);
    }
    // Repairs went to B while A was still being scanned, so one repair cannot hide or create the
    // next bump. A takes them over once the scan is complete.
    A.copyFrom(B);
    A.extend();
}

// One bump from start to k (both in the bump).
void SideEroder::repairBump(int32_t start, int32_t k)
{
    const int32_t cnt = k + 1 - start;
    if (cnt < len_.nMinSegment) {
        auto meanOf = [&](int32_t from, int32_t to) {
            int64_t s = 0;
            for (int32_t i = from; i <= to; ++i)
                s += A.at(i);
            const int32_t c = to - from + 1;
            return c > 0 ? int32_t((s + c / 2) / c) : 0;
        };
        const int32_t mean = meanOf(start, k);
        const int32_t before = meanOf(start - len_.nFlankSpan, start - 1);
        const int32_t after = meanOf(k + 1, k + len_.nFlankSpan);
        // Both flanks must be shallower by nDepthStep on average; a step that rises and stays high
        // on one side is not a bump.
        if (mean >= before + len_.nDepthStep && mean >= after + len_.nDepthStep) {
            const int32_t c0 = A.at(start - len_.nProbeStep), c1 = A.at(k + len_.nProbeStep);
            // The range reaches past start and k because detection sees the edges up to a probe
            // step off. For start 100, k 119 and a step of 2 it covers 99 to 120. With c0 = 10 and
            // c1 = 31, position 110 gets 10 + 11 * 21 / 21 = 21.
            for (int32_t p = start - len_.nProbeStep + 1; p <= k + len_.nProbeStep - 1; ++p)
                if (p >= 0 && p < n_)
                    B[p] = c0 + ((p - start + 1) * (c1 - c0)) / (cnt + 1);
        }
        return;
    }
    bool deep = true;
    for (int32_t i = start + len_.nProbeStep; i <= k - len_.nProbeStep && deep; ++i)
        deep = A[i] >= len_.nMarginDepth + len_.nSearchExtra + len_.nDepthStep;
    if (deep)
        for (int32_t i = start; i <= k; ++i) {
            B[i] = 0;
            flags_[size_t(i)] = 0;
        }
}

// Smoothing: the larger of the mean and the median of the window.
void SideEroder::smooth()
{
    std::vector<int32_t> smooth(static_cast<size_t>(n_));
    for (int32_t k = 0; k < n_; ++k) {
        smooth[size_t(k)] = B[k];
        if (!flagged(k) || A[k] <= 0)
            continue;
        int32_t cnt = 0;
        int64_t sum = 0;
        for (int32_t i = std::max(0, k - len_.nSmoothHalf); i <= std::min(n_ - 1, k + len_.nSmoothHalf); ++i)
            if (flagged(i)) {
                scratch_[size_t(cnt++)] = A[i];
                sum += A[i];
            }
        // Depths of 24, 22, 20, 0, 0 have a rounded mean of 13 and a median of 20, so 20 is kept
        // and a few gaps do not thin the band. If both come out as 0, the position keeps its own
        // depth.
        const int32_t mean = int32_t((sum + cnt / 2) / cnt);
        std::sort(scratch_.begin(), scratch_.begin() + cnt, std::greater<int32_t>());
        const int32_t median = scratch_[size_t(cnt / 2)];
        if (mean > 0 || median > 0)
            smooth[size_t(k)] = std::max(mean, median);
    }
    for (int32_t k = 0; k < n_; ++k)
        B[k] = smooth[size_t(k)];
    B.extend();
}

// Short runs over the limit are bridged.
void SideEroder::bridgeOverRuns()
{
    for (int32_t k = 0; k < n_;) {
        if (B[k] <= F[k]) {
            ++k;
            continue;
        }
        int32_t e = k;
        while (e + 1 < n_ && B[e + 1] > F[e + 1])
            ++e;
        const int32_t cnt = e - k + 1;
        // Runs of 0.6 inch or more along the side are left alone here. Shorter ones are drawn as a
        // line between their neighbours, never above F: b0 = 20, b1 = 26 and 6 positions give 20 +
        // (3 + 18) / 6 = 23 at offset 3. A run reaching the last position has no right neighbour
        // and uses b0.
        if (cnt < len_.nMaxOverRun) {
            const int32_t b0 = B.at(k - 1), b1 = B.at(e + 1);
            for (int32_t p = k; p <= e; ++p)
                B[p] = e == n_ - 1 ? std::min(F[p], b0) : std::min(F[p], b0 + (cnt / 2 + (p - k) * (b1 - b0)) / cnt);
        }
        k = e + 1;
    }
}

// Short inner runs of depth are dropped.
void SideEroder::dropShortRuns()
{
    for (int32_t k = 0; k < n_;) {
        if (!(B[k] > 0 && B[k] <= F[k])) {
            ++k;
            continue;
        }
        int32_t e = k;
        while (e + 1 < n_ && B[e + 1] > 0 && B[e + 1] <= F[e + 1])
            ++e;
        // Runs touching either end are kept at any length, as a border usually comes in from a
        // corner. Bridging must come first, because bridged positions join their neighbours and
        // count towards the run's length of one inch.
        if (e - k + 1 < len_.nMinRun && k > 0 && e < n_ - 1)
            for (int32_t p = k; p <= e; ++p)
                B[p] = 0;
        k = e + 1;
    }
}

// Final depth: the end chains and the given limits have the last word.
void SideEroder::finalDepths()
{
    for (int32_t k = 0; k < n_; ++k) {
        int32_t d = flagged(k) ? B[k] : A[k];
        // The chain wins where it is at least as deep as the repaired profile, with one pixel
        // added: E = 30 and B = 25 give 31.
        if (E[k] > 0)
            d = E[k] >= B[k] ? E[k] + 1 : B[k];
        else if (B[k] > F[k] + len_.nSearchExtra)
            d = 0;
        if (side_.pnBorderLimit != nullptr) {
            const int32_t l = limit(k);
            // An infrared limit replaces the depth outright, and a limit of 0 cancels the band.
            // Another limit can only deepen it: for a depth of 20, a limit of 25 gives 26, while a
            // limit of 15 leaves 20.
            if (side_.nHasIR != 0)
                d = l > 0 ? l + 1 : l;
            else if (l > 0 && l >= d)
                d = l + 1;
        }
        D[k] = d;
    }
}

bool SideEroder::isDarkColour(const Pixel &p) const
{
    if (!colour_)
        return p.c[0] < thr_;
    const int y = view_.luma(p);
    if (y >= thr_)
        return false;
    int dcb, dcr;
    view_.deviations(p, y, dcb, dcr);
    // Being under the threshold is not enough for a colour side. A dark but clearly tinted pixel
    // counts as document colour, so it may be sampled for the fill.
    const int l = y <= 63 ? lim_.darkSingle : lim_.otherMeanEach;
    return dcb < l && dcr < l;
}

void SideEroder::paintFixed(int32_t k, int32_t cnt) const
{
    const int *order = side_.pnChannelOrder;
    for (int32_t m = 0; m < cnt; ++m) {
        uint8_t *p = view_.mut(k, m);
        if (!colour_)
            p[0] = uint8_t(std::clamp(side_.pnFillColor[0], 0, 255));
        else
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t(std::clamp(side_.pnFillColor[order[i]], 0, 255));
    }
}

// The colour found just inside the document at position k and its
// neighbours: the larger of two groups of like colours, else the band's
// own dark colour at a limited position, else the colour painted just
// before. False when none is found.
bool SideEroder::sampledColour(int32_t k, int32_t cnt, Pixel &c) const
{
    // Sampling starts one gap below the painted band, held inside the image so that at least one
    // pixel can be read at position k.
    int32_t s0 = cnt + len_.nSampleGap;
    if (s0 >= depthLimit_)
        s0 = depthLimit_ - 1;
    struct Group {
        int64_t sum[3] = {0, 0, 0};
        int32_t count = 0;
        Pixel last{{0, 0, 0}};
    } g0, g1, dark;
    int32_t total = 0;
    auto near = [](const Pixel &a, const Pixel &b) {
        // Compared with the last member, not the group's mean, so a group can follow a gradual
        // shade: 200, 160 and 120 join one after the other although the ends differ by 80.
        return std::abs(a.c[0] - b.c[0]) <= 47 && std::abs(a.c[1] - b.c[1]) <= 47 && std::abs(a.c[2] - b.c[2]) <= 47;
    };
    auto join = [](Group &g, const Pixel &p) {
        for (int i = 0; i < 3; ++i)
            g.sum[i] += p.c[i];
        ++g.count;
        g.last = p;
    };
    auto sample = [&](int32_t pos, int32_t from) {
        for (int32_t m = from; m < s0 + len_.nSampleDepth && m < depthLimit_; ++m) {
            // Counted before sorting, so dark and rejected samples also raise the number a group
            // needs below.
            ++total;
            const Pixel p = view_.rgb(pos, m);
            if (isDarkColour(p)) {
                // Dark samples are gathered at position k alone; neighbours add to the total but
                // not to this fallback colour.
                if (pos == k)
                    join(dark, p);
                continue;
            }
            if (g0.count == 0 || near(p, g0.last)) {
                join(g0, p);
            } else if (g1.count == 0) {
                if (colour_) {
                    int dcb, dcr;
                    view_.deviations(p, view_.luma(p), dcb, dcr);
                    // A strongly coloured sample may not open the second group, which keeps
                    // coloured print from competing with the paper. The first group has no such
                    // check.
                    if (dcb + dcr >= lim_.otherSum)
                        continue;
                }
                join(g1, p);
            } else if (near(p, g1.last)) {
                join(g1, p);
            }
        }
    };
    sample(k, s0);
    for (int32_t cpos = 1 - len_.nRangeHalf; cpos <= len_.nRangeHalf - 1; ++cpos) {
        const int32_t pos = k + cpos;
        if (cpos == 0 || pos < 0 || pos >= n_)
            continue;
        // A neighbour with a deeper band starts correspondingly deeper, past its own band. The end
        // depth stays the same, so it may contribute few samples or none.
        sample(pos, s0 + std::max(0, D.at(pos) - cnt));
    }
    auto meanOf = [](const Group &g) {
        Pixel p{};
        for (int i = 0; i < 3; ++i)
            p.c[i] = int(std::min<int64_t>((g.sum[i] + g.count / 2) / g.count, 255));
        return p;
    };
    // A group needs a fifth of the samples. A window of 23 positions with 12 depths each has 276
    // samples and needs 55. The minimum of 1 also prevents a division by zero in meanOf. On a tie
    // the first group wins.
    const int32_t need = std::max(1, 20 * total / 100);
    if (g0.count >= need || g1.count >= need) {
        c = meanOf(g1.count > g0.count ? g1 : g0);
        return true;
    }
    if (dark.count > 0 && (k == 0 || limit(k) > 0)) {
        c = meanOf(dark);
        return true;
    }
    // Colours are carried on only from a position directly before that has a band, so they do not
    // jump across a gap.
    if (k == 0 || D.at(k - 1) <= 0)
        return false;
    if (!colour_) {
        int best = -1;
        // A one-channel side takes the brightest colour painted within the last nHistory
        // positions, and only if it reaches the threshold, so a dark fill is not passed along.
        for (int32_t i = std::max(0, k - std::min(len_.nHistory, k)); i < k; ++i)
            if (done_[size_t(i)] != 0)
                best = std::max(best, fill_[size_t(i)].c[0]);
        if (best < thr_)
            return false;
        c = Pixel{{best, best, best}};
        return true;
    }
    if (done_[size_t(k - 1)] == 0 || isDarkColour(fill_[size_t(k - 1)]))
        return false;
    c = fill_[size_t(k - 1)];
    return true;
}

// Fill: the band is painted with the colour found just inside it, plus
// noise, or with the given colour.
void SideEroder::fillBand()
{
    std::array<uint8_t, 320> clampTable{};
    // Shifted by 32 so that colour plus noise can index it directly. A non-negative random draw
    // makes r run from 26 to 38, that is noise of -6 to 6 plus the shift, and indexes stay between
    // 26 and 293 of 320.
    for (int i = -32; i < 288; ++i)
        clampTable[size_t(i + 32)] = uint8_t(std::clamp(i, 0, 255));
    lv::cdc::PrivateRandom random(1);
    const int *order = side_.pnChannelOrder;
    for (int32_t k = 0; k < n_; ++k) {
        if (D[k] < 1)
            continue;
        const int32_t cnt = std::min(D[k] + 1, depthLimit_);
        if (side_.nDoFixedColor != 0) {
            paintFixed(k, cnt);
            continue;
        }
        Pixel c{{0, 0, 0}};
        // Without a colour the position stays unpainted and done_ stays 0, so later positions do
        // not take a colour from it.
        if (!sampledColour(k, cnt, c))
            continue;
        // A dark fill covers no more than the given limit; with no limit that is 0 and nothing is
        // painted.
        const int32_t paint = view_.luma(c) < thr_ ? std::min(depthLimit_, limit(k)) : cnt;
        for (int32_t m = 0; m < paint; ++m) {
            // One draw serves all three channels, so the noise changes brightness and leaves the
            // tint nearly unchanged.
            const int r = random.next() % 13 - 6 + 32;
            uint8_t *p = view_.mut(k, m);
            if (!colour_)
                p[0] = clampTable[size_t(c.c[0] + r)];
            else
                for (int i = 0; i < 3; ++i)
                    p[order[i]] = clampTable[size_t(c.c[i] + r)];
        }
        done_[size_t(k)] = 1;
        fill_[size_t(k)] = c;
    }
}

} // namespace

int cdcErodeDarkBorderIndep(const DarkBorderSide &side, const DarkBorderLengths &len, const DarkBorderTables *tables,
                            uint8_t byThreshold)
{
    LVLOG(kLogStep, "In\n");
    const int32_t n = side.nCount, depthLimit = side.nDepthLimit;
    // A side too shallow for the whole search counts as done and stays untouched. With a margin of
    // 30, a run limit of 3, an extra of 36 and a depth step of 12, it needs 81 pixels of depth.
    // This test precedes the argument checks.
    if (len.nMarginDepth < 1 || n < 1 ||
        depthLimit < len.nMarginDepth + len.nRunLimit + len.nSearchExtra + len.nDepthStep)
        return 1;
    const bool colour = side.nChannels != 1;
    if (side.pnChannelOrder == nullptr || side.pImage == nullptr || (colour && tables == nullptr) ||
        (side.nDoFixedColor != 0 && side.pnFillColor == nullptr) ||
        (side.nChannels != 1 && side.nChannels != 3 && side.nChannels != 4)) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    // Declared before the eroder, which keeps a pointer to it, so it is destroyed after it.
    // One-channel sides use this table even if the caller passes one.
    const DarkBorderTables gray = colour ? DarkBorderTables{} : buildDarkBorderTables(false);
    // Wide enough for both half windows plus one, which also sizes the scratch buffer for
    // smoothing.
    const int32_t pad = std::max(len.nSmoothHalf, len.nRangeHalf) + 1;
    std::unique_ptr<SideEroder> eroder;
    try {
        eroder = std::make_unique<SideEroder>(side, len, colour ? tables : &gray, int(byThreshold), pad);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size_t(n) * 6 * sizeof(int32_t)));
        return kCdcLowMemory;
    }
    eroder->run();
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}
