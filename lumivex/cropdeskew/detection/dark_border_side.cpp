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
    int darkSum, darkMeanCb, darkMeanCr, darkSingle;
    int otherGate, otherMeanCb, otherMeanCr, otherSum, otherMeanEach;
};
constexpr ChromaLimits kStrong{42, 24, 31, 48, 52, 32, 42, 80, 64};
constexpr ChromaLimits kNormal{31, 20, 26, 40, 47, 28, 36, 72, 56};

// A profile array of the side's positions with `pad` spare entries at
// both ends; reads beyond the spares take the outermost spare.
class Profile {
public:
    Profile(int32_t count, int32_t pad) : count_(count), pad_(pad), v_(size_t(count) + 2 * size_t(pad), 0) {}
    int32_t &operator[](int32_t k) { return v_[size_t(k + pad_)]; }
    int32_t at(int32_t k) const { return v_[size_t(std::clamp(k, -pad_, count_ + pad_ - 1) + pad_)]; }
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
        return s_.pImage + ptrdiff_t(k) * s_.nStepAlong + ptrdiff_t(m) * s_.nDirection * s_.nStepAcross;
    }
    uint8_t *mut(int32_t k, int32_t m) const { return const_cast<uint8_t *>(at(k, m)); }
    Pixel rgb(int32_t k, int32_t m) const
    {
        const uint8_t *p = at(k, m);
        if (s_.nChannels == 1)
            return {{p[0], p[0], p[0]}};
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
    for (int i = -3; i < 259; ++i) {
        const int k = std::clamp(i, 0, 255);
        t.lumaR[size_t(i + 3)] = colour ? k * 612 : k * 681;
        t.lumaG[size_t(i + 3)] = colour ? k * 1202 : k * 681;
        t.lumaB[size_t(i + 3)] = colour ? k * 233 : k * 681;
    }
    for (int i = -259; i < 259; ++i) {
        const int d = std::clamp(i, -256, 255);
        t.cb[size_t(i + 259)] = colour ? 262144 + 1155 * d : 262144;
        t.cr[size_t(i + 259)] = colour ? 262144 + 1460 * d : 262144;
    }
    return t;
}

DarkBorderLengths darkBorderLengths(double widthInches, int32_t resAlong, int32_t resAcross)
{
    const double w = std::clamp(widthInches, 0.02, 0.5);
    DarkBorderLengths l{};
    l.nMarginDepth = rnd(w * resAcross);
    l.nMarginAlong = rnd(w * resAlong);
    l.nRunLimit = rnd(0.01 * resAcross);
    l.nCornerZone = rnd(0.12 * resAlong);
    l.nSearchExtra = rnd(0.12 * resAcross);
    l.nMinSegment = rnd(0.14 * resAcross);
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

int cdcErodeDarkBorderIndep(const DarkBorderSide &side, const DarkBorderLengths &len, const DarkBorderTables *tables,
                            uint8_t byThreshold)
{
    LVLOG(kLogStep, "In\n");
    const int32_t n = side.nCount, depthLimit = side.nDepthLimit;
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
    const DarkBorderTables gray = colour ? DarkBorderTables{} : buildDarkBorderTables(false);
    const DarkBorderTables *tab = colour ? tables : &gray;
    const bool strong = side.nDoStrongDetect != 0;
    const ChromaLimits &lim = strong ? kStrong : kNormal;
    const int32_t pad = std::max(len.nSmoothHalf, len.nRangeHalf) + 1;
    const int thr = byThreshold;
    const SideView view(side, tab);

    struct Work {
        Profile A, E, B, D, F, zero;
        std::vector<uint8_t> flags;
        std::vector<uint8_t> done;
        std::vector<Pixel> fill;
        std::vector<int32_t> scratch;
    };
    std::unique_ptr<Work> w;
    try {
        w.reset(new Work{Profile(n, pad), Profile(n, pad), Profile(n, pad), Profile(n, pad), Profile(n, pad),
                         Profile(n, pad), std::vector<uint8_t>(size_t(n), 255), std::vector<uint8_t>(size_t(n), 0),
                         std::vector<Pixel>(size_t(n), Pixel{{0, 0, 0}}),
                         std::vector<int32_t>(size_t(2 * pad + 1), 0)});
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size_t(n) * 6 * sizeof(int32_t)));
        return kCdcLowMemory;
    }
    Profile &A = w->A, &E = w->E, &B = w->B, &D = w->D, &F = w->F;
    auto limit = [&](int32_t k) -> int32_t {
        if (side.pnBorderLimit == nullptr || k < 0 || k >= n)
            return 0;
        return side.pnBorderLimit[k];
    };
    auto flagged = [&](int32_t k) { return w->flags[size_t(k)] != 0; };

    // Depth limit per position; on vertical sides it ramps up toward the
    // corners so that the top and bottom bands are followed there.
    for (int32_t k = 0; k < n; ++k) {
        int32_t e = 0;
        if (side.nIsHorizontalSide == 0) {
            if (k < len.nCornerZone && len.nSearchExtra - k > 0)
                e = len.nSearchExtra - k;
            else if (k >= n - len.nCornerZone && len.nSearchExtra - (n - k) > 0)
                e = len.nSearchExtra - (n - k);
        }
        F[k] = std::min(depthLimit, len.nMarginDepth + e);
    }

    // Depth search: walk inward until the document starts.
    const int32_t lastTested = depthLimit - len.nSampleGap; // depths at or past it are not tested
    auto lumaAt = [&](int32_t k, int32_t m) { return view.luma(view.rgb(k, std::min(m, depthLimit - 1))); };
    if ((side.nIsMixedDoc == 0 || strong) && side.nDisableBorderDetect == 0) {
        for (int32_t k = 0; k < n; ++k) {
            const int32_t end = F[k] + len.nSearchExtra;
            int32_t stop = -1;
            GrayRun run;
            int32_t runStart = 0;
            for (int32_t m = 0; m < end && stop < 0; ++m) {
                if (m >= lastTested)
                    continue;
                if (!colour) {
                    const int p = view.at(k, m)[0];
                    const int q = view.at(k, m + len.nSampleGap)[0];
                    const bool bright = p > 191 || (p >= thr + 8 && q >= thr + 8);
                    if (!bright) {
                        run.start = -1;
                        run.prevBright = false;
                        run.started = true;
                        continue;
                    }
                    int32_t length = 0;
                    if (run.started && !run.prevBright) {
                        ++run.runs;
                        run.start = m;
                    } else if (run.start <= 0) {
                        run.start = m;
                    } else {
                        length = m - run.start;
                    }
                    run.prevBright = run.started = true;
                    if (run.runs > 1 || length > len.nRunLimit) {
                        stop = m;
                        break;
                    }
                    if (p >= thr) {
                        bool held = true;
                        for (int32_t i = 1; i <= len.nRunLimit && held; ++i)
                            held = view.at(k, std::min(m + i, depthLimit - 1))[0] >= thr;
                        if (held)
                            stop = m;
                    }
                    continue;
                }
                const Pixel px = view.rgb(k, m);
                const int y0 = view.luma(px);
                const bool bright = y0 > 191 || (y0 >= thr + 8 && lumaAt(k, m + len.nSampleGap) >= thr + 8);
                if (bright) {
                    // The look-ahead stays inside the image: past the
                    // opposite edge it reads the last pixel.
                    if (runStart > 0 || lumaAt(k, m + len.nSampleGap + len.nRunLimit) >= thr) {
                        stop = m;
                        break;
                    }
                    runStart = m;
                } else {
                    runStart = -1;
                }
                // Every tested pixel must look neutral.
                const Pixel left = view.rgb(k > 0 ? k - 1 : k, m), right = view.rgb(k + 1 < n ? k + 1 : k, m);
                const int yl = view.luma(left), yr = view.luma(right);
                const int cbl = view.cb(left, yl), cbc = view.cb(px, y0), cbr = view.cb(right, yr);
                const int crl = view.cr(left, yl), crc = view.cr(px, y0), crr = view.cr(right, yr);
                const int dCb = (std::abs(cbl - 128) + 2 * std::abs(cbc - 128) + std::abs(cbr - 128)) >> 2;
                const int dCr = (std::abs(crl - 128) + 2 * std::abs(crc - 128) + std::abs(crr - 128)) >> 2;
                const int mCb = std::abs(((cbl + 2 * cbc + cbr) >> 2) - 128);
                const int mCr = std::abs(((crl + 2 * crc + crr) >> 2) - 128);
                bool neutral;
                if (y0 <= 63) {
                    neutral = (dCb + dCr < lim.darkSum && mCb + mCr < lim.darkSum) ||
                              (mCb < lim.darkMeanCb && mCr < lim.darkMeanCr);
                    for (int d : {cbl, cbc, cbr, crl, crc, crr})
                        neutral = neutral && std::abs(d - 128) < lim.darkSingle;
                } else {
                    neutral = (dCb + dCr < lim.otherGate && mCb + mCr < lim.otherGate) ||
                              (mCb < lim.otherMeanCb && mCr < lim.otherMeanCr && dCb + dCr < lim.otherSum);
                    neutral = neutral && mCb + mCr < lim.otherSum && mCb < lim.otherMeanEach && mCr < lim.otherMeanEach;
                }
                if (!neutral)
                    stop = m;
            }
            if (stop > 0)
                A[k] = std::min(stop + len.nSampleGap, depthLimit);
            else if (stop == 0)
                A[k] = 0;
            else
                A[k] = std::min(end + len.nSampleGap, depthLimit);
        }
    }

    // Corners of horizontal sides: a deeper corner falls to the first
    // level where the profile stops falling.
    A.extend();
    if (side.nIsHorizontalSide != 0) {
        const int32_t o = std::min({n, len.nMarginAlong, len.nCornerZone});
        if (o > 1 && A[0] > len.nMarginDepth && A[1] <= A[0]) {
            int32_t j = 1;
            while (j + 1 < o && A[j + 1] <= A[j])
                ++j;
            for (int32_t i = 0; i < j; ++i)
                A[i] = A[j];
        }
        if (o > 1 && A[n - 1] > len.nMarginDepth && A[n - 2] <= A[n - 1]) {
            int32_t j = 1;
            while (j + 1 < o && A[n - 2 - j] <= A[n - 1 - j])
                ++j;
            for (int32_t i = 0; i < j; ++i)
                A[n - 1 - i] = A[n - 1 - j];
        }
    }
    A.extend();
    B.copyFrom(A);

    // End chains: from each end, the band followed while it does not rise
    // by more than the sample depth.
    auto chain = [&](int32_t first, int32_t dir) {
        if (A[first] <= 0)
            return;
        E[first] = A[first];
        int32_t z = -1;
        for (int32_t k = first + dir; k >= 0 && k < n; k += dir) {
            const int32_t prev = E[k - dir];
            if (A[k] <= prev)
                E[k] = A[k];
            else if (A[k] <= prev + len.nSampleDepth)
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
        if (z < 0 || side.nIsHorizontalSide == 0 || std::abs(z - first) < 2)
            return;
        for (int32_t k = first; k != z - dir; k += dir)
            E[k] = E[z - dir];
    };
    chain(0, 1);
    chain(n - 1, -1);

    if (!strong) {
        // Jagged stretches: where the depth swings within a window, a long
        // stretch takes its shallowest depth.
        for (int32_t k = 0; k < n; ++k) {
            if (!flagged(k)) {
                B[k] = 0;
                continue;
            }
            int32_t lo = A.at(k), hi = lo;
            for (int32_t i = k - len.nRangeHalf + 1; i <= k + len.nRangeHalf - 1; ++i) {
                lo = std::min(lo, A.at(i));
                hi = std::max(hi, A.at(i));
            }
            B[k] = hi - lo;
        }
        std::vector<int32_t> newB(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k)
            newB[size_t(k)] = A[k];
        for (int32_t k = 0; k < n;) {
            if (B[k] < len.nDepthStep) {
                ++k;
                continue;
            }
            int32_t e = k;
            while (e + 1 < n && B[e + 1] >= len.nDepthStep)
                ++e;
            if (e - k + 1 >= len.nMinSegment) {
                int32_t lo = A.at(k - len.nProbeStep + 1);
                for (int32_t i = k - len.nProbeStep + 1; i <= e + len.nProbeStep; ++i)
                    lo = std::min(lo, A.at(i));
                for (int32_t i = k; i <= e; ++i) {
                    newB[size_t(i)] = lo;
                    w->flags[size_t(i)] = 0;
                }
            }
            k = e + 1;
        }
        for (int32_t k = 0; k < n; ++k)
            A[k] = B[k] = newB[size_t(k)];
        A.extend();
        B.extend();

        // Bumps: a narrow rise becomes the line between its flanks; a wide
        // deep one is no border at all.
        bool open = false;
        int32_t start = 0;
        for (int32_t k = 0; k < n; ++k) {
            if (!open) {
                if (A[k] - A.at(k - len.nProbeStep) < len.nDepthStep)
                    continue;
                open = true;
                start = k;
                if (A[k] < len.nDepthStep)
                    continue;
            }
            if (!(A[k] >= len.nDepthStep && A[k] - A.at(k + len.nProbeStep) >= len.nDepthStep))
                continue;
            open = false;
            if (start < len.nCornerZone || k >= n - len.nCornerZone)
                continue;
            const int32_t cnt = k + 1 - start;
            if (cnt < len.nMinSegment) {
                auto meanOf = [&](int32_t from, int32_t to) {
                    int64_t s = 0;
                    for (int32_t i = from; i <= to; ++i)
                        s += A.at(i);
                    const int32_t c = to - from + 1;
                    return c > 0 ? int32_t((s + c / 2) / c) : 0;
                };
                const int32_t mean = meanOf(start, k);
                const int32_t before = meanOf(start - len.nFlankSpan, start - 1);
                const int32_t after = meanOf(k + 1, k + len.nFlankSpan);
                if (mean >= before + len.nDepthStep && mean >= after + len.nDepthStep) {
                    const int32_t c0 = A.at(start - len.nProbeStep), c1 = A.at(k + len.nProbeStep);
                    for (int32_t p = start - len.nProbeStep + 1; p <= k + len.nProbeStep - 1; ++p)
                        if (p >= 0 && p < n)
                            B[p] = c0 + ((p - start + 1) * (c1 - c0)) / (cnt + 1);
                }
            } else {
                bool deep = true;
                for (int32_t i = start + len.nProbeStep; i <= k - len.nProbeStep && deep; ++i)
                    deep = A[i] >= len.nMarginDepth + len.nSearchExtra + len.nDepthStep;
                if (deep)
                    for (int32_t i = start; i <= k; ++i) {
                        B[i] = 0;
                        w->flags[size_t(i)] = 0;
                    }
            }
        }
        A.copyFrom(B);
        A.extend();
    }

    for (int32_t k = 0; k < n; ++k)
        if (B[k] > F[k] + len.nSearchExtra)
            A[k] = B[k] = F[k] + len.nSearchExtra;

    if (!strong) {
        // Smoothing: the larger of the mean and the median of the window.
        std::vector<int32_t> smooth(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            smooth[size_t(k)] = B[k];
            if (!flagged(k) || A[k] <= 0)
                continue;
            int32_t cnt = 0;
            int64_t sum = 0;
            for (int32_t i = std::max(0, k - len.nSmoothHalf); i <= std::min(n - 1, k + len.nSmoothHalf); ++i)
                if (flagged(i)) {
                    w->scratch[size_t(cnt++)] = A[i];
                    sum += A[i];
                }
            const int32_t mean = int32_t((sum + cnt / 2) / cnt);
            std::sort(w->scratch.begin(), w->scratch.begin() + cnt, std::greater<int32_t>());
            const int32_t median = w->scratch[size_t(cnt / 2)];
            if (mean > 0 || median > 0)
                smooth[size_t(k)] = std::max(mean, median);
        }
        for (int32_t k = 0; k < n; ++k)
            B[k] = smooth[size_t(k)];
        B.extend();

        // Short runs over the limit are bridged; short inner runs of depth
        // are dropped.
        for (int32_t k = 0; k < n;) {
            if (B[k] <= F[k]) {
                ++k;
                continue;
            }
            int32_t e = k;
            while (e + 1 < n && B[e + 1] > F[e + 1])
                ++e;
            const int32_t cnt = e - k + 1;
            if (cnt < len.nMaxOverRun) {
                const int32_t b0 = B.at(k - 1), b1 = B.at(e + 1);
                for (int32_t p = k; p <= e; ++p)
                    B[p] = e == n - 1 ? std::min(F[p], b0) : std::min(F[p], b0 + (cnt / 2 + (p - k) * (b1 - b0)) / cnt);
            }
            k = e + 1;
        }
        for (int32_t k = 0; k < n;) {
            if (!(B[k] > 0 && B[k] <= F[k])) {
                ++k;
                continue;
            }
            int32_t e = k;
            while (e + 1 < n && B[e + 1] > 0 && B[e + 1] <= F[e + 1])
                ++e;
            if (e - k + 1 < len.nMinRun && k > 0 && e < n - 1)
                for (int32_t p = k; p <= e; ++p)
                    B[p] = 0;
            k = e + 1;
        }
    }

    // Final depth.
    for (int32_t k = 0; k < n; ++k) {
        int32_t d = flagged(k) ? B[k] : A[k];
        if (E[k] > 0)
            d = E[k] >= B[k] ? E[k] + 1 : B[k];
        else if (B[k] > F[k] + len.nSearchExtra)
            d = 0;
        if (side.pnBorderLimit != nullptr) {
            const int32_t l = limit(k);
            if (side.nHasIR != 0)
                d = l > 0 ? l + 1 : l;
            else if (l > 0 && l >= d)
                d = l + 1;
        }
        D[k] = d;
    }

    // Fill.
    std::array<uint8_t, 320> clampTable{};
    for (int i = -32; i < 288; ++i)
        clampTable[size_t(i + 32)] = uint8_t(std::clamp(i, 0, 255));
    lv::cdc::PrivateRandom random(1);
    const int *order = side.pnChannelOrder;
    auto isDarkColour = [&](const Pixel &p) {
        if (!colour)
            return p.c[0] < thr;
        const int y = view.luma(p);
        if (y >= thr)
            return false;
        int dcb, dcr;
        view.deviations(p, y, dcb, dcr);
        const int l = y <= 63 ? lim.darkSingle : lim.otherMeanEach;
        return dcb < l && dcr < l;
    };
    for (int32_t k = 0; k < n; ++k) {
        if (D[k] < 1)
            continue;
        const int32_t cnt = std::min(D[k] + 1, depthLimit);
        Pixel c{{0, 0, 0}};
        int32_t paint = cnt;
        if (side.nDoFixedColor != 0) {
            for (int i = 0; i < 3; ++i)
                c.c[i] = std::clamp(side.pnFillColor[i], 0, 255);
            for (int32_t m = 0; m < cnt; ++m) {
                uint8_t *p = view.mut(k, m);
                if (!colour)
                    p[0] = uint8_t(std::clamp(side.pnFillColor[0], 0, 255));
                else
                    for (int i = 0; i < 3; ++i)
                        p[i] = uint8_t(std::clamp(side.pnFillColor[order[i]], 0, 255));
            }
            continue;
        }
        int32_t s0 = cnt + len.nSampleGap;
        if (s0 >= depthLimit)
            s0 = depthLimit - 1;
        struct Group {
            int64_t sum[3] = {0, 0, 0};
            int32_t count = 0;
            Pixel last{{0, 0, 0}};
        } g0, g1, dark;
        int32_t total = 0;
        auto near = [](const Pixel &a, const Pixel &b) {
            return std::abs(a.c[0] - b.c[0]) <= 47 && std::abs(a.c[1] - b.c[1]) <= 47 &&
                   std::abs(a.c[2] - b.c[2]) <= 47;
        };
        auto join = [](Group &g, const Pixel &p) {
            for (int i = 0; i < 3; ++i)
                g.sum[i] += p.c[i];
            ++g.count;
            g.last = p;
        };
        auto sample = [&](int32_t pos, int32_t from) {
            for (int32_t m = from; m < s0 + len.nSampleDepth && m < depthLimit; ++m) {
                ++total;
                const Pixel p = view.rgb(pos, m);
                if (isDarkColour(p)) {
                    if (pos == k)
                        join(dark, p);
                    continue;
                }
                if (g0.count == 0 || near(p, g0.last)) {
                    join(g0, p);
                } else if (g1.count == 0) {
                    if (colour) {
                        int dcb, dcr;
                        view.deviations(p, view.luma(p), dcb, dcr);
                        if (dcb + dcr >= lim.otherSum)
                            continue;
                    }
                    join(g1, p);
                } else if (near(p, g1.last)) {
                    join(g1, p);
                }
            }
        };
        sample(k, s0);
        for (int32_t cpos = 1 - len.nRangeHalf; cpos <= len.nRangeHalf - 1; ++cpos) {
            const int32_t pos = k + cpos;
            if (cpos == 0 || pos < 0 || pos >= n)
                continue;
            sample(pos, s0 + std::max(0, D[pos] - cnt));
        }
        auto meanOf = [](const Group &g) {
            Pixel p{};
            for (int i = 0; i < 3; ++i)
                p.c[i] = int(std::min<int64_t>((g.sum[i] + g.count / 2) / g.count, 255));
            return p;
        };
        const int32_t need = std::max(1, 20 * total / 100);
        bool have = false;
        if (g0.count >= need || g1.count >= need) {
            c = meanOf(g1.count > g0.count ? g1 : g0);
            have = true;
        } else if (dark.count > 0 && (k == 0 || limit(k) > 0)) {
            c = meanOf(dark);
            have = true;
        } else if (k > 0 && D[k - 1] > 0) {
            if (!colour) {
                int best = -1;
                for (int32_t i = std::max(0, k - std::min(len.nHistory, k)); i < k; ++i)
                    if (w->done[size_t(i)] != 0)
                        best = std::max(best, w->fill[size_t(i)].c[0]);
                if (best >= thr) {
                    c = Pixel{{best, best, best}};
                    have = true;
                }
            } else if (w->done[size_t(k - 1)] != 0 && !isDarkColour(w->fill[size_t(k - 1)])) {
                c = w->fill[size_t(k - 1)];
                have = true;
            }
        }
        if (!have)
            continue;
        if (view.luma(c) < thr)
            paint = std::min(depthLimit, limit(k));
        for (int32_t m = 0; m < paint; ++m) {
            const int r = random.next() % 13 - 6 + 32;
            uint8_t *p = view.mut(k, m);
            if (!colour)
                p[0] = clampTable[size_t(c.c[0] + r)];
            else
                for (int i = 0; i < 3; ++i)
                    p[order[i]] = clampTable[size_t(c.c[i] + r)];
        }
        w->done[size_t(k)] = 1;
        w->fill[size_t(k)] = c;
    }
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}
