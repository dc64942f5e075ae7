// Pair voting over sampled edge points.
#include "cropdeskew/detection/skew_angle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cropdeskew/detection/private_random.h"
#include "frame/logger.h"

namespace lv::cdc {

namespace {

// Finds a document's skew by voting. cdcGetSkewedAngle builds a table of bin-edge tangents in
// 14-bit fixed point, gathers edge points along the top, left and right edges in turn, and has
// cdcGetTanMtx add the slopes of each edge's point pairs to one shared vote array. The strongest
// window of neighbouring bins then gives the angle. The tangent table must be complete, its two
// outer limits included, before the first vote.
constexpr float kDegToRad = 0.01745329f;

int32_t roundHalfUp(double v) { return int32_t(v + 0.5); }

} // namespace

// coordA runs along the edge and coordB across it. votes and tan point at the middle of their
// arrays: votes is indexed from -steps to steps, tan one further each way and ascending. Votes are
// added to what earlier edges left.
void cdcGetTanMtx(const int32_t *coordA, const int32_t *coordB, int32_t points, int32_t *votes, const int32_t *tan,
                  int32_t steps, int32_t minDist, int32_t bandMin, int32_t bandMax)
{
    int32_t damped = 0;
    for (int32_t i = 0; i < points; ++i)
        for (int32_t j = i + 1; j < points; ++j) {
            const int32_t da = coordA[j] - coordA[i];
            // Two points from one sampled line have da = 0; a positive minDist drops them before
            // the division below.
            if (std::abs(da) < minDist)
                continue;
            // For example, a rise of 5 over 100 gives 81920 / 100 = 819; with 0.1-degree bins that
            // lies between tan[28] = 801 and tan[29] = 830, so bin 28 gets the vote.
            const int32_t s = int32_t((int64_t(coordB[j] - coordB[i]) << 14) / da);
            if (s >= tan[steps + 1] || s <= tan[-(steps + 1)])
                continue;
            int32_t bin;
            // Bins reach outward from their own tangent to the next, so bin 0 covers both sides of
            // zero and is twice as wide as its neighbours.
            if (s > tan[-1] && s < tan[1])
                bin = 0;
            else if (s > 0) {
                bin = 1;
                while (bin < steps && s >= tan[bin + 1])
                    ++bin;
            } else {
                bin = -1;
                while (bin > -steps && s <= tan[bin - 1])
                    --bin;
            }
            ++votes[bin];
            if (bin == 0 && coordB[i] >= bandMin && coordB[i] <= bandMax && coordB[j] >= bandMin &&
                coordB[j] <= bandMax)
                ++damped;
        }
    // damped counts this call's pairs alone, so bin 0 votes from other edges keep full weight: 20
    // such pairs end up as 3.
    if (damped > 0)
        votes[0] = votes[0] - damped + roundHalfUp(0.15 * damped);
}

int cdcGetSkewedAngle(const EdgeMap &map, const SkewRequest &req, double *angle)
{
    if (map.empty())
        return 0;
    const int32_t R = req.resolution, W = map.width, H = map.height;
    const int32_t top = map.top, left = map.left, right = map.right, bottom = map.bottom;
    PrivateRandom random{uint32_t(top)};
    const float docW = float(right - left) / float(R), docH = float(bottom - top) / float(R);
    int32_t colStep = docW > 6 ? roundHalfUp(0.12 * R) : roundHalfUp(0.08 * R);
    int32_t rowStep = docH > 7 ? roundHalfUp(0.16 * R) : docH > 6 ? roundHalfUp(0.12 * R) : roundHalfUp(0.04 * R);
    float step = req.angleStep;
    if (step >= 45)
        return 0;
    int32_t n;
    if (step >= 0.05f)
        n = int32_t(45 / step + 0.5f);
    else {
        n = 900;
        step = 0.05f;
    }
    // Both the top and the side scans end here: a 9-inch box from row 0 to 900 at 100 dpi stops at
    // row 600, leaving out its lowest third.
    const int32_t stop =
        docH > 6 ? std::max(0, bottom - (bottom - top) / 3) : std::max(0, bottom - ((bottom - top) >> 3));
    int32_t seamBeg = -1, seamEnd = -1;
    // Rows from seamBeg up to, but not including, seamEnd are left out of the top-edge scan; the
    // side scans still read them.
    if (req.seamRow > 0) {
        seamBeg = std::max(1, req.seamRow - req.seamBand);
        seamEnd = req.seamRow + req.seamBand >= H - 1 ? H - 2 : req.seamRow + req.seamBand;
    }
    if (n < req.windowHalf)
        return 0;
    // Indices run from -(n + 1) to n + 1, hence 2n + 3 entries with the pointers set n + 1 in.
    std::vector<int32_t> votesStore(static_cast<size_t>(2 * n + 3), 0), tanStore(static_cast<size_t>(2 * n + 3), 0);
    int32_t *votes = votesStore.data() + n + 1;
    int32_t *tan = tanStore.data() + n + 1;
    const float s = kDegToRad * (45.0f * (1.0f / float(n)));
    for (int32_t k = 1; k <= n; ++k) {
        tan[k] = roundHalfUp(std::tan(float(k) * s) * 16384.0f);
        tan[-k] = -tan[k];
    }
    tan[n + 1] = roundHalfUp(std::tan((45.0f + step) * kDegToRad) * 16384.0f);
    tan[-(n + 1)] = -tan[n + 1];
    // Steps also serve as the minimum pair distance, so this floor keeps them above zero at low
    // resolutions.
    const int32_t least = std::max(4, 400 / R);
    colStep = std::max(colStep, least);
    rowStep = std::max(rowStep, least);
    const int32_t stepMin = std::min(colStep, rowStep);
    const int32_t minVotes = req.angleLen / stepMin;
    const int32_t p = req.pointsPerLine;
    // Room for p points on every line of the longer side at the finer step, plus four lines; the
    // scans also stop at this limit.
    const int64_t capacity = 4 * int64_t(p) + int64_t(p) * std::max(bottom - top, right - left) / stepMin;
    if (capacity < minVotes)
        return 0;
    std::vector<int32_t> a(static_cast<size_t>(capacity)), b(static_cast<size_t>(capacity));
    const int32_t m6 = roundHalfUp(0.06 * R);
    auto isEdge = [&](int32_t x, int32_t y) {
        return x >= 0 && x < W && y >= 0 && y < H && (map.edgeAt(x, y) & req.edgeMask) != 0;
    };

    // Top edge: columns from the left of the box, every fourth one moved.
    int32_t count = 0;
    const int32_t K = (right + colStep / 2 - left - colStep) / colStep;
    for (int32_t k = 0; k < K; ++k) {
        int32_t x = left + k * colStep;
        // The side scans draw from the same generator afterwards, so changing the number of draws
        // here moves their sampled rows too.
        if (k % 4 == 1)
            x += random.next() % colStep - colStep / 2;
        if (x < 0 || x >= W)
            continue;
        int32_t found = 0;
        auto scan = [&](int32_t from, int32_t to) {
            for (int32_t y = from; y < to && found < p && count < capacity; ++y)
                if (isEdge(x, y) && (isEdge(x - 1, y) || isEdge(x + 1, y))) {
                    a[count] = x;
                    // y grows downward, so negating it makes a top edge rising to the right
                    // positive. The side edges of such a page drift right going down, so their x
                    // over y has the same sign without negation.
                    b[count] = -y;
                    ++count;
                    ++found;
                }
        };
        if (seamBeg >= 0) {
            scan(top, std::min(seamBeg, stop));
            scan(std::max(seamEnd, top), stop);
        } else
            scan(top, stop);
    }
    cdcGetTanMtx(a.data(), b.data(), count, votes, tan, n, colStep, -m6, m6);

    // Left and right edges: rows from a sixteenth below the box's top.
    const int32_t start = top + ((bottom - top) >> 4);
    const int32_t J = (rowStep / 2 + stop - rowStep - start) / rowStep;
    for (int side = 0; side < 2 && J >= 1; ++side) {
        // The buffers are reused once the previous edge has voted, so points of different edges
        // never pair up.
        count = 0;
        for (int32_t j = 0; j < J; ++j) {
            int32_t y = start + j * rowStep;
            if (j % 4 == 1)
                y += random.next() % rowStep - rowStep / 2;
            if (y < 0 || y >= H)
                continue;
            int32_t found = 0;
            auto take = [&](int32_t x) {
                if (isEdge(x, y) && (isEdge(x, y - 1) || isEdge(x, y + 1))) {
                    a[count] = y;
                    b[count] = x;
                    ++count;
                    ++found;
                }
            };
            // Each side is searched from the box inward and no further than the map's middle, so
            // one side's scan cannot pick up points from the other half.
            if (side == 0)
                for (int32_t x = left; x < W / 2 && found < p && count < capacity; ++x)
                    take(x);
            else
                for (int32_t x = right - 1; x >= W / 2 && found < p && count < capacity; --x)
                    take(x);
        }
        if (side == 0)
            cdcGetTanMtx(a.data(), b.data(), count, votes, tan, n, rowStep, -m6, m6);
        else
            cdcGetTanMtx(a.data(), b.data(), count, votes, tan, n, rowStep, W - m6, W + m6);
    }

    if (n - req.windowHalf < 0)
        return 0;
    auto windowSum = [&](int32_t c) {
        int32_t sum = 0;
        for (int32_t k = c - req.windowHalf; k <= c + req.windowHalf; ++k)
            sum += votes[k];
        return sum;
    };
    // Starting from bin 0 and demanding strictly more votes lets the smaller angle win a tie, and
    // the negative one between equal sizes. A window must also beat minVotes.
    int32_t best = std::max(windowSum(0), minVotes), centre = 0;
    for (int32_t X = 1; X <= n - req.windowHalf; ++X) {
        if (windowSum(-X) > best) {
            best = windowSum(-X);
            centre = -X;
        }
        if (windowSum(X) > best) {
            best = windowSum(X);
            centre = X;
        }
    }
    if (best <= minVotes)
        return 0;
    int64_t weighted = 0;
    // With n = 450, 30 votes in bin 28 and 10 in bin 29 average 28.25, or 2.825 degrees, which
    // rounds to 2.8 at a 0.1 step.
    for (int32_t k = centre - req.windowHalf; k <= centre + req.windowHalf; ++k)
        weighted += int64_t(k) * votes[k];
    float value = float(weighted) / float(best) / float(n) * 45.0f;
    value = value >= 0 ? float(int32_t(value / step + 0.5f)) * step : float(int32_t(value / step - 0.5f)) * step;
    *angle = std::clamp(double(value), -45.0, 45.0);
    LVLOG(0x80000005, "Out: nDoGetAngle=%d, angle=%f\n", 1, *angle);
    return 1;
}

} // namespace lv::cdc
