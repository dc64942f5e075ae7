// Direction of the text lines of a tile from its candidates.
#include "orientation/line_direction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Finds a tile's text direction in two stages. Pairs of similar, close candidates first vote into
// 360 one-degree bins, and the strongest smoothed bin gives a direction. That direction and its
// perpendicular are then scored by projecting the candidate centres across them, and the better
// score wins. The bins are local to AOP_LineDirection, while projections and profile live in the
// caller's work room and are overwritten by each scoring.
bool elongated(int32_t w, int32_t h) { return int64_t{w} > 3 * int64_t{h} || int64_t{h} > 3 * int64_t{w}; }

bool centreInside(const AOPCandidate &c, const AOPCandidate &box)
{
    return box.minX <= c.centreX && c.centreX <= box.maxX && box.minY <= c.centreY && c.centreY <= box.maxY;
}

// Neighbours of similar size and shape vote for the direction between them.
void pairHistogram(const AOPCandidate *cands, int32_t n, int32_t *bins)
{
    // Thins the voters, not their partners: 100 candidates give step 5 and 20 voters, each still
    // compared with all the others. Fewer than 40 ever vote.
    const int32_t step = n > 20 ? n / 20 : 1;
    for (int32_t ia = 0; ia < n; ia += step) {
        const AOPCandidate &a = cands[ia];
        if (elongated(a.width, a.height))
            continue;
        // A 10 x 12 candidate reaches 44 cells from centre to centre.
        const int64_t areaA = int64_t{a.width} * a.height, reach = 2 * (int64_t{a.width} + a.height);
        for (int32_t iq = 0; iq < n; ++iq) {
            const AOPCandidate &q = cands[iq];
            const int64_t areaQ = int64_t{q.width} * q.height;
            // An area of 120 accepts partners from 60 to 240. A centre inside the other's box
            // means nested or overlapping parts, whose offset says nothing about a line.
            if (iq == ia || areaQ > 2 * areaA || areaQ < (areaA >> 1) || elongated(q.width, q.height) ||
                centreInside(a, q) || centreInside(q, a))
                continue;
            const int64_t dx = a.centreX - q.centreX, dy = a.centreY - q.centreY;
            if (dx * dx + dy * dy > reach * reach)
                continue;
            const int32_t bin = AOP_PairBin(int32_t(dx), int32_t(dy));
            if (bin >= 0)
                ++bins[bin];
        }
    }
}

int32_t strongestDirection(const int32_t *h)
{
    // Weights 1-2-1 around the circle, so bins 359 and 1 both support bin 0.
    const auto sum = [h](int32_t k) { return h[(k + 359) % 360] + 2 * h[k] + h[(k + 1) % 360]; };
    int32_t best = 0, value = sum(0);
    if (sum(359) > value) {
        best = 359;
        value = sum(359);
    }
    const auto consider = [&](int32_t k) {
        if (sum(k) > value) {
            best = k;
            value = sum(k);
        }
    };
    // AOP_PairBin yields nothing from 91 to 269, so those bins are skipped. Ties keep the earlier
    // find, and an empty histogram gives 0.
    for (int32_t k = 1; k <= 90; ++k)
        consider(k);
    for (int32_t k = 270; k <= 358; ++k)
        consider(k);
    return best;
}

// Sharp, separated lines across the direction score high.
int32_t profileScore(const AOPCandidate *cands, int32_t n, int32_t degrees, const AOPProjectionWork &work)
{
    const double theta = degrees * 0.017453292519943295;
    const int64_t c = int64_t(1024 * std::cos(theta)), s = int64_t(1024 * std::sin(theta));
    int32_t low = 0, high = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Position across a line at this angle, in 1024ths until the shift; at 0 degrees it is
        // simply centreY.
        const int32_t p = int32_t((c * cands[i].centreY + s * cands[i].centreX) >> 10);
        work.projections[i] = p;
        low = i == 0 ? p : std::min(low, p);
        high = i == 0 ? p : std::max(high, p);
    }
    // A candidate covers 11 bins, so slightly uneven centres of one line still overlap.
    // Projections 100 and 130 give length 40.
    const int32_t length = std::min(high - low + 10, AOP_PROFILE_BINS - 1);
    std::memset(work.profile, 0, sizeof(int32_t) * AOP_PROFILE_BINS);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t b = work.projections[i] - low; b <= work.projections[i] - low + 10 && b < AOP_PROFILE_BINS; ++b)
            ++work.profile[b];
    bool flag = true;
    int32_t zeros = 0, edges = 0, peak = 0;
    for (int32_t b = 0; b < length; ++b) {
        const int32_t v = work.profile[b];
        if (v == 0) {
            ++zeros;
            edges += flag ? 1 : 0;
            flag = false;
        } else {
            peak = std::max(peak, v);
            // A new line counts as an edge once more than two candidates share a bin; thinner bins
            // leave the gap open.
            if (!flag && v > 2) {
                ++edges;
                flag = true;
            }
        }
    }
    // zeros - length is minus the occupied bins, so narrow, tall, well-parted lines win. Two lines
    // of 5 candidates 30 apart: 5 + 19 + 2 * 2 - 40 + 1000 = 988.
    return peak + zeros + 2 * edges - length + 1000;
}

} // namespace

int32_t AOP_PairBin(int32_t dx, int32_t dy)
{
    // A vertical pair has no quotient; coinciding centres have no direction and give -1.
    if (dx == 0)
        return dy > 0 ? 270 : dy < 0 ? 90 : -1;
    // Swapping the pair leaves the quotient and thus the bin unchanged: (10, 5) and (-10, -5) both
    // give 334, (10, -5) gives 26.
    const int32_t v = int32_t(std::atan(double(dy) / double(dx)) * 57.29577951308232);
    return v <= 0 ? -v : 360 - v;
}

int32_t AOP_LineDirection(const AOPCandidate *candidates, int32_t count, const AOPProjectionWork &work,
                          int32_t *direction)
{
    if (count < 3)
        return 1;
    int32_t bins[360] = {};
    pairHistogram(candidates, count, bins);
    const int32_t d = strongestDirection(bins);
    // A quarter turn folded back into the range in use: 30 gives 300, 300 gives 30, 0 gives 270.
    const int32_t perpendicular = d > 90 ? d - 270 : d == 90 ? 0 : d + 270;
    int32_t bestScore = 0;
    for (const int32_t angle : {d, perpendicular}) {
        const int32_t score = profileScore(candidates, count, angle, work);
        if (score > bestScore) {
            bestScore = score;
            *direction = angle;
        }
    }
    return 0;
}
