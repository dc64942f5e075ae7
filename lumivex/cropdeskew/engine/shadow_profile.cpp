/*
 * shadow_profile.cpp - the shadow walks across a found edge.
 */
#include "cropdeskew/engine/shadow_profile.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "frame/logger.h"

namespace {

// Measures the dark band beside a found document edge from a profile of mean luminance across it.
// Each entry packs its arguments into a Request; prepare checks them, averages the listed rows or
// columns into a Profile and finds the first sampled position k0. A non-zero result from prepare
// is the call's result. Otherwise the entry walks the steps between neighbouring means from k0 + 1
// inward, and the position where the walk ends becomes the width, written negated. The two walks
// share the treatment of falls near the edge and lookAhead, but have their own rules for bands and
// rises.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;

constexpr int32_t kNoShadow = 105;
// A band brighter than this is paper, not shadow.
constexpr int32_t kDarkBandMean = 101;

/* Mean luminance per position k in [-outside, inside), as sums and counts
 * first; index k + outside. */
struct Profile {
    // The three lists have outside + inside entries, and position k = -outside is entry 0.
    int32_t outside = 0, inside = 0;
    std::vector<int32_t> sum, count, mean;

    bool allocate(int32_t out, int32_t in)
    {
        outside = out;
        inside = in;
        const size_t n = size_t(out) + size_t(in);
        try {
            sum.assign(n, 0);
            count.assign(n, 0);
            mean.assign(n, 0);
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", uint32_t(3 * n * sizeof(int32_t)));
            return false;
        }
        return true;
    }
    // The caller keeps k within [-outside, inside). Counts are kept per position because skewed
    // rows can leave the image at different positions.
    void add(int32_t k, int32_t v)
    {
        sum[size_t(k + outside)] += v;
        ++count[size_t(k + outside)];
    }
    /* The first position with samples, or inside when there is none; the
     * means are filled on the way. */
    int32_t finish()
    {
        int32_t k0 = inside;
        for (int32_t k = -outside; k < inside; ++k) {
            const size_t i = size_t(k + outside);
            // A position without samples gets mean 0 instead of a division by zero.
            mean[i] = count[i] > 0 ? sum[i] / count[i] : 0;
            if (count[i] > 0 && k0 == inside)
                k0 = k;
        }
        return k0;
    }
    int32_t m(int32_t k) const { return mean[size_t(k + outside)]; }
    // Reads k - 1 as well, so k must lie above -outside; both walks keep this by starting at k0 +
    // 1.
    int32_t step(int32_t k) const { return m(k) - m(k - 1); }
};

/* The start index of the nUse entries taken from the middle of a list of n. */
int32_t middleStart(int32_t n, int32_t nUse) { return nUse < n / 2 ? n / 2 - nUse / 2 : (n - nUse) / 2; }

/* After a fall next to the edge: the band ends before the next strong rise
 * or at the next strong fall, whichever comes first. */
int32_t lookAhead(const Profile &p, int32_t k, int32_t s)
{
    // With a fall at k = 2, a strong rise at 6 gives 5, the last position before it, while a
    // strong fall at 6 gives 6.
    for (int32_t j = k + 1; j < p.inside; ++j) {
        const int32_t d = p.step(j);
        if (d >= s)
            return std::max(0, j - 1);
        if (d <= -s)
            return std::max(0, j);
    }
    // No strong step follows up to the inner end, so the band is taken to end at the fall itself,
    // or to be empty when that lies outside the edge.
    return std::max(0, k);
}

bool validLum(const uint8_t *pLum, const int32_t *pnShadow, int32_t w, int32_t h, int32_t stride)
{
    return pLum != nullptr && pnShadow != nullptr && w >= 1 && h >= 1 && stride >= w;
}

// Passes the result through, so that a return statement can log and leave in one step.
int32_t finishLog(int32_t result)
{
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}

/* What both walks measure: across a left/right edge the list holds rows
 * and the profile runs along each row (x = edge - offset(y) + k step);
 * across a top/bottom edge it holds columns (y = edge + offset(x) + k step). */
struct Request {
    bool acrossColumns;
    int32_t step;
    const uint8_t *lum;
    int32_t width, height, stride;
    int32_t count, edge;
    // The offsets are indexed by the row or column number found in the list, not by the place in
    // the list, so they must cover the whole image height or width.
    const int32_t *list, *offsets;
    int32_t use, inside, outside;
};

/* The checks, the profile and its first sampled position k0 shared by both
 * walks: 0 when the walk is to run, else the call's result. */
int32_t prepare(const Request &r, int32_t *pnShadow, Profile &p, int32_t *k0)
{
    // Cleared before the checks, so that a call refused or ended here leaves width 0.
    if (pnShadow != nullptr)
        *pnShadow = 0;
    if (!validLum(r.lum, pnShadow, r.width, r.height, r.stride) || r.inside < 0 || r.outside < 0 || r.use < 1 ||
        (r.step != 1 && r.step != -1)) {
        LVLOG(kLogError, "Error!! - Wrong parameters\n");
        return lv::cdc::kCdcBadValue;
    }
    // Too few rows or columns to average is reported as no shadow, not as a wrong argument.
    if (r.count < r.use || r.list == nullptr || r.offsets == nullptr) {
        LVLOG(kLogError, "Warning!! No shadow.\n");
        return kNoShadow;
    }
    if (!p.allocate(r.outside, r.inside))
        return lv::cdc::kCdcLowMemory;
    // The entries used lie around the middle of the list, away from its ends: 10 of 40 start at
    // entry 15, and 10 of 15 start at entry 2. Since count is at least use, the range stays inside
    // the list.
    const int32_t first = middleStart(r.count, r.use);
    for (int32_t i = first; i < first + r.use; ++i) {
        const int32_t at = r.list[i];
        if (at < 0 || at >= (r.acrossColumns ? r.height : r.width))
            continue;
        for (int32_t k = -p.outside; k < p.inside; ++k) {
            if (r.acrossColumns) {
                // Position k grows into the document on both sides. With edge 50 and offset 3, k =
                // 4 reads column 51 for step 1 and column 43 for step -1.
                const int32_t x = r.edge - r.offsets[at] + k * r.step;
                if (x >= 0 && x < r.width)
                    p.add(k, r.lum[ptrdiff_t(at) * r.stride + x]);
            } else {
                const int32_t y = r.edge + r.offsets[at] + k * r.step;
                if (y >= 0 && y < r.height)
                    p.add(k, r.lum[ptrdiff_t(y) * r.stride + at]);
            }
        }
    }
    *k0 = p.finish();
    // The profile must begin at the edge or outside it; when its first samples lie inside the
    // document, the edge itself cannot be seen.
    if (*k0 == p.inside || *k0 > 0) {
        LVLOG(kLogError, "Warning!! No shadow.\n");
        return kNoShadow;
    }
    // A single position at the inner end has no step to measure, so the call ends as measured with
    // width 0.
    return *k0 + 1 >= p.inside ? 1 : 0;
}

} // namespace

int32_t cdcDetectShadowLR(int32_t nStep, int32_t nMode, int32_t *pnShadow, const LumPlane &lum, int32_t nRows,
                          int32_t nEdgePos, const int32_t *pnRowList, const int32_t *pnOffsets,
                          const ShadowWalkLR &walk)
{
    const uint8_t *pLum = lum.pLum;
    const int32_t nWidth = lum.nWidth, nHeight = lum.nHeight, nStride = lum.nStride;
    LVLOG(kLogStep, "In\n");
    Profile p;
    int32_t k0 = 0;
    const Request req{true,
                      nStep,
                      pLum,
                      nWidth,
                      nHeight,
                      nStride,
                      nRows,
                      nEdgePos,
                      pnRowList,
                      pnOffsets,
                      walk.nShadowRows,
                      walk.nShadowInside,
                      walk.nShadowOutside};
    if (const int32_t r = prepare(req, pnShadow, p, &k0); r != 0)
        return finishLog(r);

    // How the walk ended. The switch after the loop turns this and the final k into a width.
    enum class End {
        None,
        Rise,
        LookAhead,
        RiseSum,
        BandRise
    };
    // The last fall seen in the edge zone. A strong fall is not downgraded by a plain one after
    // it.
    enum class State {
        None,
        Plain,
        Strong
    };
    const int32_t s = walk.nShadowStep, S = walk.nShadowStrongStep;
    // Positions below zone count as next to the edge. With 20 inside positions and a window of 5
    // the zone ends at 15; with only 8 it ends at 5, so it is never shorter than the window.
    const int32_t zone = std::max(p.inside - walk.nEdgeWindow, walk.nEdgeWindow);
    // riseRun counts the small or zero steps since the last strong one, falls included, and
    // riseSum adds up only the small rises among them. bandSum and bandLen describe the current
    // run of dark positions.
    int32_t bandSum = 0, bandLen = 0, riseRun = 0, riseSum = 0;
    State state = State::None;
    End end = End::None;
    int32_t k = k0 + 1;
    for (; k < p.inside && end == End::None; ++k) {
        const int32_t d = p.step(k);
        if (k < zone) {
            // The walk goes straight on to the next position, so a series of falls is followed to
            // its last one before the state is acted on.
            if (d <= -S || (state != State::Strong && d <= -s)) {
                state = d <= -S ? State::Strong : State::Plain;
                riseRun = riseSum = 0;
                continue;
            }
            // A strong rise this near the edge ends the band at once, with no minimum length: in
            // mode 0 a rise at k = 4 gives width 4.
            if (d >= s) {
                end = End::Rise;
                break;
            }
        }
        if (d <= -s) {
            bandSum += p.m(k);
            ++bandLen;
            riseRun = riseSum = 0;
        } else if (d < 0) {
            // A slight fall still belongs to the band, unless the rises before it, less this fall,
            // already make up a full return to paper.
            ++riseRun;
            if (riseSum + d >= walk.nShadowRiseSum && riseRun >= walk.nShadowMinRun) {
                end = End::RiseSum;
                break;
            }
            bandSum += p.m(k);
            ++bandLen;
        } else if (d == 0) {
            // A short level stretch belongs to the band, but once the run reaches nShadowMinRun
            // the band collected so far is dropped.
            ++riseRun;
            if (riseRun < walk.nShadowMinRun) {
                bandSum += p.m(k);
                ++bandLen;
            } else {
                bandSum = bandLen = 0;
            }
        } else if (d < s) {
            // A small rise ends a band that is long enough; a shorter one is forgotten and the
            // walk goes on.
            ++riseRun;
            riseSum += d;
            if (bandLen >= walk.nShadowMinLen) {
                end = End::BandRise;
                break;
            }
            bandSum = bandLen = 0;
        } else {
            // Strong rises come here only from beyond the edge zone. They follow the same length
            // rule as small ones, but also restart the rise counts.
            riseRun = riseSum = 0;
            if (bandLen >= walk.nShadowMinLen) {
                end = End::BandRise;
                break;
            }
            bandSum = bandLen = 0;
        }
        // A fall in the zone skips this point, so a state set here means the falls have stopped.
        // After a strong fall the band ends at this position; after a plain one lookAhead searches
        // on for the end.
        if (state == State::Strong)
            end = End::Rise;
        else if (state == State::Plain)
            end = End::LookAhead;
        else if (riseSum >= walk.nShadowRiseSum && riseRun >= walk.nShadowMinRun)
            end = End::RiseSum;
        // Leaving here keeps the loop from advancing k past the position where the end was found.
        if (end != End::None)
            break;
    }
    // k is the position being visited when the walk ended (inside without an end).
    const bool bandDark = bandLen > 0 && bandSum / bandLen <= kDarkBandMean;
    int32_t r = 0;
    // Mode 0 takes a width from each kind of end; the other mode only from BandRise, and without
    // the darkness test. RiseSum goes back to where the run began: k = 12 with a run of 4 gives 8.
    // BandRise gives k - 1, the last position before the rise.
    switch (end) {
    case End::Rise: r = nMode == 0 ? std::max(0, k) : 0; break;
    case End::LookAhead: r = nMode == 0 ? lookAhead(p, k, s) : 0; break;
    case End::RiseSum: r = nMode == 0 ? std::max(0, k - riseRun) : 0; break;
    case End::BandRise: r = (nMode != 0 || bandDark) && k >= 2 ? k - 1 : 0; break;
    case End::None: r = 0; break;
    }
    // riseRun is 0 here when no small step has followed the last strong one. The width then
    // becomes k: in mode 0 if the band is dark, in mode 1 only if the walk met no end, so that k
    // equals inside.
    const bool bandOpen = bandLen > 0 && riseRun == 0;
    if (bandOpen && ((nMode == 0 && bandDark) || (nMode == 1 && end == End::None)))
        r = k;
    *pnShadow = -r;
    return finishLog(1);
}

// Unlike the left/right walk, this one does not test how dark the band is. It judges by falls near
// the edge, by level runs and by the total of consecutive small rises; with no end found the width
// stays 0.
int32_t cdcDetectShadowTB(int32_t nStep, int32_t *pnShadow, const LumPlane &lum, int32_t nCols, int32_t nEdgePos,
                          const int32_t *pnColList, const int32_t *pnOffsets, const ShadowWalkTB &walk)
{
    const uint8_t *pLum = lum.pLum;
    const int32_t nWidth = lum.nWidth, nHeight = lum.nHeight, nStride = lum.nStride;
    LVLOG(kLogStep, "In\n");
    Profile p;
    int32_t k0 = 0;
    const Request req{false,
                      nStep,
                      pLum,
                      nWidth,
                      nHeight,
                      nStride,
                      nCols,
                      nEdgePos,
                      pnColList,
                      pnOffsets,
                      walk.nMinCols,
                      walk.nShadowInside,
                      walk.nShadowOutside};
    if (const int32_t r = prepare(req, pnShadow, p, &k0); r != 0)
        return finishLog(r);

    enum class State {
        None,
        Plain,
        Strong
    };
    const int32_t s = walk.nShadowStep, S = walk.nShadowStrongStep, F = walk.nShadowFlat;
    const int32_t zone = std::max(p.inside - walk.nEdgeWindow, walk.nEdgeWindow);
    // riseSum and riseCount cover the current series of small rises, and flatRun counts the steps
    // that do not rise before the next one that does.
    int32_t riseSum = 0, riseCount = 0, flatRun = 0;
    bool outerRise = false; // a small rise outside the edge: flat runs no longer count
    State state = State::None;
    bool ended = false;
    int32_t r = 0;
    for (int32_t k = k0 + 1; k < p.inside && !ended; ++k) {
        const int32_t d = p.step(k);
        if (k < zone) {
            if (d <= -S || (state != State::Strong && d <= -s)) {
                // A fall right after a rise: the edge is a bright rim, the band ends here.
                if (k - 1 > k0 && p.step(k - 1) > F) {
                    r = k;
                    ended = true;
                    break;
                }
                state = d <= -S ? State::Strong : State::Plain;
                riseSum = riseCount = 0;
                continue;
            }
            if (d >= s) {
                r = k;
                ended = true;
                break;
            }
        }
        // Steps from F up to just below s are the small rises. Smaller steps, and strong ones
        // beyond the zone, go to the other branch and close the series.
        if (d >= F && d < s) {
            ++riseCount;
            riseSum += d;
            if (k <= 0) {
                outerRise = true;
            } else if (!outerRise) {
                // A level run this long before a rise inside the document is the band, and the
                // rise is its end.
                if (flatRun >= walk.nShadowMinRun) {
                    r = k;
                    ended = true;
                    break;
                }
                flatRun = 0;
            }
        } else {
            // The series of rises has just stopped. A slow one needs nShadowMinLen steps and a
            // total above nShadowSlowRiseSum; above nShadowRiseSum any number of steps will do.
            if ((riseSum > walk.nShadowSlowRiseSum && riseCount >= walk.nShadowMinLen) ||
                (riseSum > walk.nShadowRiseSum && riseCount > 0)) {
                r = std::max(k, 0);
                ended = true;
                break;
            }
            riseSum = riseCount = 0;
            if (!outerRise) {
                // Falls count as level here, so a band that keeps darkening also builds up the
                // run.
                if (d <= 0) {
                    ++flatRun;
                } else if (flatRun >= walk.nShadowMinRun) {
                    r = std::max(k, 0);
                    ended = true;
                    break;
                } else {
                    flatRun = 0;
                }
            }
        }
        if (state == State::Strong) {
            r = k;
            ended = true;
        } else if (state == State::Plain) {
            r = lookAhead(p, k, s);
            ended = true;
        } else if (riseSum >= walk.nShadowRiseSum && riseCount >= walk.nShadowMinLen) {
            // The sum may be reached later than the count, so the end moves back over the rises
            // beyond the minimum: k = 10 with 6 rises and a minimum of 4 gives 8.
            r = std::max(0, k - std::max(0, riseCount - walk.nShadowMinLen));
            ended = true;
        } else if (riseCount >= walk.nShadowMaxRun && k > 0) {
            // So long a series of rises is a gradual brightening rather than the end of a band,
            // and no shadow is reported.
            r = 0;
            ended = true;
        }
    }
    *pnShadow = r < 0 ? 0 : -r;
    return finishLog(1);
}
