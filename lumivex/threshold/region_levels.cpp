// region_levels.cpp - background separation, region map clean-up, regions
// and their threshold levels.
#include "threshold/region_levels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace lv::threshold {

// The class is the level value itself, not an index: the first level at or above v whose following
// peak passes. With wide false, k = 2, A = 40, 80, 120 and B = 20, 60, 100, a gray of 50 skips 40
// and returns 80.
uint8_t ClassLevels::classOf(int v) const
{
    if (v == 128)
        return kOutsidePaper;
    if (v >= A[k] || v > 128)
        return kBackground;
    // The cap of 4 keeps the lookup of B[m + 1] inside the array even when k is 9.
    for (int m = 0; m <= std::min(k, 4); ++m) {
        if (A[m] < v)
            continue;
        const bool passes = wide ? (m == 0 || B[m + 1] <= 254) : B[m + 1] <= 127;
        if (passes)
            return static_cast<uint8_t>(A[m]);
    }
    return kBackground;
}

// Copies valley and peak pairs up to and including the first valley above 127, whose index becomes
// k. Entries of B past that point stay 0, which classOf accepts as a passing peak.
ClassLevels DeriveClassLevels(const int32_t *peak, const int32_t *valley, uint8_t absBlack, int32_t CS)
{
    ClassLevels c;
    int k = 10;
    for (int i = 0; i < 10; ++i) {
        c.A[i] = valley[i];
        c.B[i] = peak[i];
        if (valley[i] > 127) {
            k = i;
            break;
        }
    }
    // The loop may have stopped earlier, but the wide test below compares these two.
    c.A[8] = valley[8];
    c.A[9] = valley[9];
    if (c.A[0] <= 15)
        c.A[0] = 15;
    if (k > 0) {
        if (c.B[0] <= 128) {
            int n = k;
            for (int i = 1; i < k; ++i)
                if (c.B[i] > 128) {
                    n = i;
                    break;
                }
            // n is the first level whose peak lies above 128, or k when there is none; j is the
            // last level before it.
            const int j = n - 1;
            // A tenth level has no slot to move to.
            if (n < 10 && c.A[n] <= 255 && c.A[j] <= 95 && c.B[n] > 163) {
                // Slips an extra level in below level n. With valleys 60, 150, peaks 30, 170 and a
                // contrast step of 20, k is 1, level 150 moves to index 2, 96 takes index 1, and k
                // ends at 1 after the decrement, so background starts at 96.
                c.A[std::min(n + 1, 9)] = c.A[n];
                c.A[n] = 116 - CS;
                ++k;
            }
        }
        --k;
    } else {
        // The very first valley is already above 127, so its value is dropped and one substitute
        // level remains.
        c.A[0] = c.B[0] > 63 ? absBlack : 127;
    }
    // Ten levels plus an inserted one would leave k at 10, past the end of A.
    c.k = std::min(k, 9);
    c.wide = (c.A[9] != 128 && c.A[8] < c.A[9]) || c.B[0] > 128 || c.B[0] < 15;
    return c;
}

// Works in two passes: the first replaces the marks in G by gray values, the second classifies
// each row of G into K. The levels are derived from the histogram, not from G.
void BackgroundSeparation(const HalfGrid &g, const int32_t *peak, const int32_t *valley, uint8_t absBlack,
                          uint8_t background, const PageState &state)
{
    const int64_t W = g.W, H = g.H;
    uint8_t *G = g.G;
    // G is rewritten while it is being read, so cells above and to the left already show their new
    // state. A filled cell never holds 128, hence it no longer counts as marked.
    auto marked = [&](int64_t i, int64_t j) {
        return i >= 0 && i < H && j >= 0 && j < W && G[i * W + j] == kOutsidePaper;
    };
    for (int64_t i = 0; i < H; ++i) {
        const uint8_t *t0 = g.thumb + (g.margin + 2 * i) * g.tw + g.margin;
        const uint8_t *t1 = t0 + g.tw;
        for (int64_t j = 0; j < W; ++j) {
            uint8_t &cell = G[i * W + j];
            if (cell == kOutsidePaper) {
                if (i == 0 || i == H - 1)
                    continue;
                int around = 0;
                for (int64_t di = -1; di <= 1; ++di)
                    for (int64_t dj = -1; dj <= 1; ++dj)
                        around += (di != 0 || dj != 0) && marked(i + di, j + dj);
                // Two marked neighbours keep a cell outside the paper; fewer let it be filled. In
                // a lone horizontal run of three, the left cell sees one mark and is filled, then
                // the middle one sees just the right one, so the whole run goes.
                if (around > 1)
                    continue;
            }
            // Mean of the darker pixel of each thumbnail row, which favours thin dark strokes: 90,
            // 100 over 110, 120 gives (90 + 110) / 2 = 100. The value 128 is moved to 129 because
            // it is the code for outside the paper.
            const int v = (std::min(t0[2 * j], t0[2 * j + 1]) + std::min(t1[2 * j], t1[2 * j + 1])) / 2;
            cell = static_cast<uint8_t>(v == 128 ? 129 : v);
        }
    }

    const ClassLevels levels = DeriveClassLevels(peak, valley, absBlack, state.contrastStep);
    const int BG = background, B0 = levels.B[0];
    for (int64_t i = 0; i < H; ++i) {
        const uint8_t *src = G + i * W;
        uint8_t *dst = g.K + i * W;
        const int X = i == 0 || i == H - 1 ? state.halfContrastStep : 5;
        // Tells whether an edge cell lies between the first peak and the paper background. With B0
        // = 40, BG = 110 and X = 5, grays 41 to 104 qualify; with BG at 128 or more none do.
        auto dark = [&](int c) { return B0 < BG && BG < 128 && B0 < c && c + X < BG; };
        auto follows = [&](int c) { return c > B0 && c < 128; };
        // Cells before lo and from hi on already have their class. Both ends skip the outside run
        // and then trim at most two more cells, and the lo < hi checks keep them from crossing in
        // a row that is all outside.
        int64_t lo = 0, hi = W;
        while (lo < hi && src[lo] == kOutsidePaper)
            dst[lo++] = kOutsidePaper;
        if (lo < hi && dark(src[lo])) {
            dst[lo++] = kOutsidePaper;
            if (lo < hi && follows(src[lo]))
                dst[lo++] = kOutsidePaper;
        }
        while (hi > lo && src[hi - 1] == kOutsidePaper)
            dst[--hi] = kOutsidePaper;
        if (hi > lo && dark(src[hi - 1])) {
            dst[--hi] = kOutsidePaper;
            if (hi > lo && follows(src[hi - 1]))
                dst[--hi] = kOutsidePaper;
        }
        for (int64_t j = lo; j < hi; ++j)
            dst[j] = levels.classOf(src[j]);
    }
}

namespace {

// Neighbour masks of a background cell that count as enclosed by content.
constexpr std::array<bool, 256> enclosedMasks()
{
    // The index is the neighbour mask PrepareRegionMap builds, up-left in bit 7 down to down-right
    // in bit 0, so the bit order there and these numbers must change together.
    std::array<bool, 256> e{};
    for (int m : {31,  90,  91,  93,  94,  95,  107, 115, 119, 122, 123, 125, 126, 127, 186, 187, 190, 191,
                  206, 207, 214, 218, 219, 221, 222, 223, 238, 239, 243, 247, 248, 250, 251, 253, 254, 255})
        e[m] = true;
    return e;
}
constexpr std::array<bool, 256> kEnclosed = enclosedMasks();

} // namespace

void EraseSurroundedCells(uint8_t *dst, uint8_t *scratch, int64_t len, int64_t count, int a)
{
    if (len < 3 || count < 3)
        return;
    // Counting runs on the copy, so a cell erased here does not push its later neighbours over the
    // limit.
    std::memcpy(scratch, dst, static_cast<size_t>(len * count));
    for (int64_t r = 1; r + 1 < count; ++r)
        for (int64_t c = 1; c + 1 < len; ++c) {
            if (scratch[r * len + c] == 255)
                continue;
            int open = 0;
            for (int64_t dr = -1; dr <= 1; ++dr)
                for (int64_t dc = -1; dc <= 1; ++dc)
                    open += (dr != 0 || dc != 0) && scratch[(r + dr) * len + c + dc] == 255;
            if (open > a)
                dst[r * len + c] = 255;
        }
    // Columns go before rows: the row copies then carry finished end cells, and each corner ends
    // up with the value of the interior cell diagonal to it.
    for (int64_t r = 0; r < count; ++r) {
        dst[r * len] = dst[r * len + 1];
        dst[r * len + len - 1] = dst[r * len + len - 2];
    }
    std::memcpy(dst, dst + len, static_cast<size_t>(len));
    std::memcpy(dst + (count - 1) * len, dst + (count - 2) * len, static_cast<size_t>(len));
}

namespace {

// The eight neighbours clockwise from the right, as (row, column) steps.
constexpr std::array<std::array<int, 2>, 8> kClockwise = {
    {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}}};

} // namespace

void FillBackgroundByContrast(uint8_t *map, uint8_t *scratch, const uint8_t *gray, int64_t len, int64_t count,
                              int32_t end, const PageState &state)
{
    if (len < 3 || count < 3)
        return;
    // Classes are read from the copy and written to the map, so a filled cell does not spread
    // further within the same call.
    std::memcpy(scratch, map, static_cast<size_t>(len * count));
    for (int64_t r = 1; r + 1 < count; ++r)
        for (int64_t c = 1; c + 1 < len; ++c) {
            const int64_t at = r * len + c;
            if (scratch[at] != kBackground)
                continue;
            const int own = gray[at];
            int lighter = 0;
            for (const auto &[dr, dc] : kClockwise) {
                const int64_t n = at + dr * len + dc;
                // Every code other than 255 counts as a neighbour to copy from, 128 and 254
                // included.
                if (scratch[n] == kBackground)
                    continue;
                // With an own gray of 100 and a contrast step of 20, the first such neighbour
                // above 80 gives its class and ends the search.
                if (end == 0 && gray[n] > own - state.contrastStep) {
                    map[at] = scratch[n];
                    break;
                }
                lighter += gray[n] > own + state.doubleContrastStep;
            }
            // The left neighbour may itself be 255, in which case the cell stays background.
            if (end != 0 && lighter > end)
                map[at] = scratch[at - 1];
        }
}

void GrowRegionMap(uint8_t *map, uint8_t *S, const uint8_t * /*unused*/, int64_t len, int64_t count)
{
    if (len < 3 || count < 3)
        return;
    // From here the map stays as it was while S takes the changes. Content tests read the map; the
    // background and bridge tests read S and so depend on the raster order.
    std::memcpy(S, map, static_cast<size_t>(len * count));
    auto background = [](uint8_t v) { return v == kBackground || v == kMarkedBackground; };
    for (int64_t r = 1; r + 1 < count; ++r)
        for (int64_t c = 1; c + 1 < len; ++c) {
            const int64_t at = r * len + c;
            const uint8_t d = map[at];
            if (d == kBackground) {
                if (S[at] != kBackground)
                    continue; // bridged from above
                const bool open = background(S[at - 1]) || background(S[at + 1]) || background(S[at - len - 1]) ||
                                  background(S[at - len]) || background(S[at - len + 1]);
                // When the cell is not open, its left neighbour in S is known to be neither 255
                // nor 254, so the copied class is a real one or 128.
                S[at] = open ? kMarkedBackground : S[at - 1];
                continue;
            }
            auto content = [&](int64_t step) { return map[at + step] != kBackground; };
            bool moved = false;
            auto bridge = [&](int64_t step) {
                if (S[at + step] == kBackground) {
                    S[at + step] = d;
                    moved = true;
                }
            };
            // A diagonal content neighbour below means the region steps sideways there; filling
            // the cell straight below joins the two by an edge.
            if (content(len - 1) || content(len + 1))
                bridge(len);
            // An interior cell above has been visited and is no longer 255 in S, so this bridge
            // takes effect just in row 0.
            if (content(-len - 1) || content(-len + 1))
                bridge(-len);
            if (!moved && !content(-1) && !content(1) && !content(-len) && !content(len))
                S[at] = kMarkedBackground;
        }
    std::memcpy(map, S, static_cast<size_t>(len * count));
}

// Neighbour tests read K, which stays unchanged until the final copy, while bridges and marks go
// to S. The outer rows and columns become 128, overwriting bridges that reached them.
void PrepareRegionMap(uint8_t *K, uint8_t *S, int64_t len, int64_t count)
{
    if (len < 1 || count < 1)
        return;
    const size_t size = static_cast<size_t>(len * count);
    std::memcpy(S, K, size);
    std::memset(S, kOutsidePaper, static_cast<size_t>(len));
    for (int64_t r = 1; r + 1 < count; ++r) {
        const uint8_t *k = K + r * len;
        uint8_t *s = S + r * len;
        s[0] = kOutsidePaper;
        for (int64_t c = 1; c + 1 < len; ++c) {
            auto set = [&](int64_t dr, int64_t dc) { return k[dr * len + c + dc] != kBackground; };
            const bool ul = set(-1, -1), up = set(-1, 0), ur = set(-1, 1), lf = set(0, -1), rt = set(0, 1);
            const bool dl = set(1, -1), dn = set(1, 0), dr = set(1, 1);
            // Set bits are neighbours other than 255; up and left alone give 64 + 16 = 80.
            const int mask = ul << 7 | up << 6 | ur << 5 | lf << 4 | rt << 3 | dl << 2 | dn << 1 | int(dr);
            const uint8_t d = k[c];
            // This also overwrites a class that an earlier cell bridged in, so a bridge lasts only
            // where the mask counts as enclosed.
            if (d == kBackground && !kEnclosed[mask]) {
                s[c] = kMarkedBackground;
                continue;
            }
            // An enclosed gap that nothing has bridged yet stays 255 here; a later content cell to
            // its right or below may still fill it.
            if (s[c] == kBackground)
                continue;
            // Only a cell still at 255 takes the class, so the first region to reach a gap keeps
            // it and content is never overwritten.
            auto bridge = [&](int64_t dr2, int64_t dc2) {
                uint8_t &t = s[dr2 * len + c + dc2];
                if (t == kBackground)
                    t = d;
            };
            if (dr)
                bridge(1, 0);
            if (dl)
                bridge(1, 0);
            if (dr)
                bridge(0, 1);
            if (dl)
                bridge(0, -1);
            if (ur)
                bridge(-1, 0);
            if (ul) {
                bridge(-1, 0);
                bridge(0, -1);
            }
            if (ur)
                bridge(0, 1);
            // The bits are the three neighbours above plus left and right. A content cell with
            // none of these set becomes background even if content lies below it, for example with
            // mask 2.
            if ((mask & 0xF8) == 0)
                s[c] = kMarkedBackground;
        }
        s[len - 1] = kOutsidePaper;
    }
    std::memset(S + (count - 1) * len, kOutsidePaper, static_cast<size_t>(len));
    std::memcpy(K, S, size);
}

namespace {

// The peaks and valleys of a region's smoothed histogram, below 164.
struct LevelWalk {
    uint8_t P[10] = {}, V[10] = {};
    int n = 0;
    int32_t lowE = 0;
};

// Alternates between looking for a peak and for the valley after it, storing pair n in P[n] and
// V[n]. The look-ahead of two bins reaches 165 at most, well inside the histogram.
LevelWalk walkLevels(const int64_t *h, int64_t budget, int64_t minH)
{
    LevelWalk w;
    int i = 0;
    bool peakSearch = true;
    int64_t tol = 0;
    for (int k = 1; k <= 163 && w.n <= 9; ++k) {
        // lowE is the bin before the one that uses up the budget: a budget of 10 with bins of 4
        // from bin 1 runs out at bin 3 and gives 2. If bin 1 alone uses it up, 0 still reads as
        // unset and bin 2 sets it to 1.
        if (w.lowE == 0) {
            budget -= h[k];
            if (budget < 0)
                w.lowE = k - 1;
        }
        if (peakSearch) {
            if (h[k] >= minH && h[k] > h[k + 1] && h[k] > h[k + 2]) {
                // After the first pair, a peak must rise at least minH above the last valley, so
                // ripples on the slope are passed over; a bin lower than that valley moves the
                // valley there instead.
                if (w.n == 0 || h[k] >= minH + h[w.V[w.n - 1]]) {
                    w.P[i] = static_cast<uint8_t>(k);
                    tol = std::min(h[k] / 4, minH);
                    peakSearch = false;
                }
            } else if (w.n > 0 && h[k] < h[w.V[w.n - 1]]) {
                w.V[w.n - 1] = static_cast<uint8_t>(k);
            }
            continue;
        }
        const int p = w.P[i];
        const int64_t v = h[k], a = h[k + 1], b = h[k + 2], hp = h[p];
        // A valley is a bin below a non-falling pair of bins, or an empty one, and it counts only
        // once lowE is known.
        const bool candidate = a <= b && (v < a || v == 0) && w.lowE > 0;
        if (!candidate) {
            // Climbing above the stored peak means it was not the top; the search resumes and the
            // next peak overwrites the same slot.
            peakSearch = v > hp;
            continue;
        }
        if (v > hp || (hp <= v + tol && a > hp)) {
            peakSearch = true;
        } else if (k <= p + 3 || hp < v + minH - 1) {
            // not deep enough yet
        } else {
            const int last = w.n > 0 ? w.V[w.n - 1] : 0;
            // A peak within two bins of the last valley, where the histogram is lower after that
            // valley than before it, is part of the same descent. With the valley at 40 and the
            // peak at 42, the peak is dropped and the valley moves to k unless h[41] reaches
            // h[39].
            if (w.n == 0 || last + 2 < p || (last >= 1 && h[last + 1] >= h[last - 1])) {
                w.V[i] = static_cast<uint8_t>(k);
                i = ++w.n;
            } else {
                w.V[w.n - 1] = static_cast<uint8_t>(k);
                w.P[i] = 0;
            }
            peakSearch = true;
        }
    }
    // A last peak that found no valley is cleared, since RegionLevel reads a zero P[1] as having
    // no second level.
    if (w.n < 10 && w.P[w.n] != 0 && w.V[w.n] == 0) {
        w.P[w.n] = 0;
        --w.n;
    }
    return w;
}

// Subtracts h[0], h[1], ... h[z - 1] from c; true when c drops below 1.
bool runsDown(const int64_t *h, int64_t c, int z)
{
    if (c < 1 || z <= 0)
        return true;
    for (int b = 0; b < z && b < 256; ++b) {
        c -= h[b];
        if (c < 1)
            return true;
    }
    return false;
}

} // namespace

// Smooths the histogram, finds its peaks and valleys, and lets one of the rules pick a level from
// them, the dark end lowE and the lowest class u. The rules share these values by reference and
// call one another, so the order of their tests matters.
uint8_t RegionLevel(const uint32_t *c, const RegionFacts &facts, const PageState &state)
{
    int64_t h[256] = {};
    // Each bin becomes the sum of itself and its two neighbours; bin 0 stands in for its missing
    // neighbour, and bin 255 stays 0.
    h[0] = 2 * int64_t{c[0]} + c[1];
    for (int b = 1; b <= 254; ++b)
        h[b] = int64_t{c[b - 1]} + c[b] + c[b + 1];
    int64_t sum = 0, cnt = 0;
    for (int b = 1; b <= 163; ++b)
        if (h[b] != 0) {
            sum += h[b];
            ++cnt;
        }
    int best = 0;
    for (int b = 1; b <= 254; ++b)
        if (h[b] > h[best])
            best = b;
    // Mean height of the occupied bins plus one. An empty range gives 2, so a region of more than
    // 144 cells then keeps its lowest class.
    const int64_t avg = cnt == 0 ? 2 : sum / cnt + 1;
    const int32_t u = facts.minLevel;
    if (avg <= 3 && facts.cells > 144)
        return facts.minLevel;
    const int64_t s = sum / 100;
    const int64_t budget = s > avg ? s : avg + 1;
    // Height a peak needs. With sum 6000 over 60 bins, s is 60 and avg 101; a tallest bin of 700
    // gives 50, so minH is min(30, 36, 50, 101) = 30 and the budget is 102.
    const int64_t minH = std::max<int64_t>(1, std::min({s / 2, int64_t{36}, h[best] / 14, avg}));
    const LevelWalk w = walkLevels(h, budget, minH);

    const int32_t CS = state.contrastStep, HCS = state.halfContrastStep, DCS = state.doubleContrastStep;
    const int32_t P0 = w.P[0], P1 = w.P[1], V0 = w.V[0], V1 = w.V[1], lowE = w.lowE, n = w.n;
    const int64_t HOLE = facts.holeCells;
    bool bigFirst = true;
    for (int j = 1; j < n; ++j)
        if (h[w.P[j]] > h[P0])
            bigFirst = false;

    auto rule4Tail = [&]() { return lowE < 17 && u < P0 && bigFirst ? std::min(lowE + CS, u) : V0; };
    auto rule4Prime = [&]() {
        // With a contrast step of 20, this takes a first peak at most 20 above the dark end whose
        // valley follows in under 15 bins, and lets the level rise past that valley.
        if (P0 <= CS + lowE && V0 - P0 < CS - CS / 4)
            return std::min({CS + V0, V1, std::max(V0, u)});
        return rule4Tail();
    };
    auto rule4 = [&]() {
        if (bigFirst || P1 - P0 < CS - CS / 4)
            return rule4Prime();
        return rule4Tail();
    };
    auto rule3 = [&]() {
        if (bigFirst) {
            if (lowE > 16)
                return rule4();
            if (P0 > 16 && u > 16)
                return rule4Prime();
        }
        // The second peak is under half the first and sits close behind it, so both are taken as
        // one dark group and the level moves to the second valley or beyond.
        if (2 * h[P1] < h[P0] && n == 2 && P1 < P0 + CS && V1 < P1 + CS && V0 < P0 + HCS)
            return std::max(lowE + CS, V1);
        return std::min(CS + lowE, V0);
    };
    auto rule5 = [&]() {
        const int32_t mid = (P1 + P0) / 2;
        if (u < mid) {
            if (minH < HOLE || u < P0) {
                // Here the bins below u hold at least four hundredths of the counted sum, so u is
                // allowed to cap the level.
                if (runsDown(h, 4 * s, u))
                    return std::min({P0 + DCS, V0, u});
                if (lowE + CS <= P0 && u + CS <= P0)
                    return std::min({P0 + DCS, V0, u});
                return std::min(DCS + P0, V0);
            }
            if (h[V0] == 0 && u <= 19)
                return V1;
            return P0 <= CS + lowE ? V0 : lowE;
        }
        if (u == 127) {
            if (bigFirst && n > 2)
                return (P1 + P0) / 2;
            return V0 < 128 ? V0 : 127;
        }
        if (HOLE < minH || V0 + CS <= u) {
            if (n > 2)
                return V0;
            if (lowE < V0 && (V0 < DCS + lowE || P0 <= lowE + CS)) {
                if (CS + 45 < u || u <= P1 || P0 + HCS / 2 + HCS <= P1)
                    return V0;
                return std::min(CS + P1, u);
            }
            return lowE + CS;
        }
        if (P1 + DCS < u)
            return P1 + CS;
        if (runsDown(h, 8 * s, P0))
            return std::min({u, V0, P0 + DCS});
        return std::min(P0 + DCS, V0);
    };
    auto rule1 = [&](bool &done) {
        if (V0 == 0) {
            if (HOLE > 1) {
                done = true;
                return 16;
            }
            return P0 <= DCS + u ? std::min(std::max(P0 + HCS, u), CS) : u;
        }
        if (u == 127) {
            if (lowE + CS < P0)
                return lowE;
            if (HOLE >= 2 && lowE + 30 < V0)
                return V0;
            return HOLE < 2 ? std::min(V0 + HCS, 126) : std::min(V0 + CS, 126);
        }
        if (P0 < 17)
            return P0 + HCS;
        // Rough level one contrast step above the dark end. With steps 20, 10 and 40, lowE = 20,
        // P0 = 30, V0 = 50, u = 60 and no holes, x is 40, the branches below are passed, and the
        // last line returns V0 = 50.
        const int32_t x = lowE + CS;
        if (x < P0 || lowE < 17) {
            if (DCS + lowE <= P0)
                return lowE;
            if (lowE < 17 && u < P0 && x < u)
                return P0 < lowE + HCS ? std::min(P0 + CS, V0) : x;
            if (u < DCS + lowE || u <= P0 || V0 <= u)
                return std::min({u, V0, P0 + CS});
            return x;
        }
        if (HOLE > 1 && P0 < lowE + HCS)
            return n == 1 ? P0 + CS : std::max(std::min(DCS + V0, u), V0);
        if (HOLE > 1)
            return runsDown(h, 8 * minH, P0) ? std::min(u, V0) : V0;
        return P0 <= lowE + HCS ? V0 : std::min(u, V0);
    };

    int32_t t;
    bool done = false;
    // One level goes to rule1. Two levels led by the tallest peak, or a first peak close to the
    // dark end, go to rule3 or rule4; the rest go to rule3 or rule5, with rule3 taking the cases
    // where the dark end is below 17.
    if (P1 == 0) {
        t = rule1(done);
    } else if ((bigFirst && n <= 2) || P0 < HCS + lowE) {
        t = lowE < 17 || P0 < 17 ? rule3() : rule4();
    } else {
        t = lowE < 17 ? rule3() : rule5();
    }
    // The value is cut to a byte before the limits apply, so the result stays within 16 to 116;
    // 130 becomes 116.
    t &= 255;
    if (done)
        return static_cast<uint8_t>(t);
    if (t >= 117)
        t = 116;
    else if (t < 16)
        t = 16;
    return static_cast<uint8_t>(t);
}

namespace {

// Union-find over the labels of one class.
struct Labels {
    // Entry 0 is a placeholder, so real labels start at 1 and 0 can mean that a cell has no label
    // yet.
    std::vector<int32_t> parent{0};
    int32_t open()
    {
        parent.push_back(static_cast<int32_t>(parent.size()));
        return static_cast<int32_t>(parent.size() - 1);
    }
    int32_t root(int32_t a)
    {
        while (parent[a] != a) {
            parent[a] = parent[parent[a]];
            a = parent[a];
        }
        return a;
    }
    void join(int32_t a, int32_t b)
    {
        a = root(a);
        b = root(b);
        // The smaller label becomes the root, so a parent never exceeds its child and no cycle can
        // form.
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    }
    int64_t opened() const { return static_cast<int64_t>(parent.size()) - 1; }
};

// Plain 255 is not in the test. An enclosed gap left at 255 is therefore labelled with the content
// around it, and as the largest code it cannot lower that region's lowest class.
bool isBackgroundClass(uint8_t v) { return v == kOutsidePaper || v == kMarkedBackground; }

} // namespace

bool RegionLevels(const HalfGrid &g, uint8_t *region, int64_t maxRegions, int64_t maxHistograms, const PageState &state)
{
    // Row H is labelled too, so K must be filled there before the call.
    const int64_t W = g.W, rows = g.H + 1, cells = W * rows;
    const uint8_t *K = g.K;
    std::vector<int32_t> label(static_cast<size_t>(cells), 0);
    Labels content, back;
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < W; ++j) {
            const int64_t at = i * W + j;
            const bool bg = isBackgroundClass(K[at]);
            Labels &set = bg ? back : content;
            int32_t mine = 0;
            // The neighbours already visited by the raster scan: left and the three above.
            // Together they give eight-way connection, for content and background alike.
            const int64_t nb[4][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
            for (const auto &d : nb) {
                const int64_t ni = i + d[0], nj = j + d[1];
                if (ni < 0 || nj < 0 || nj >= W)
                    continue;
                const int64_t n = ni * W + nj;
                if (isBackgroundClass(K[n]) != bg)
                    continue;
                if (mine == 0)
                    mine = label[n];
                else
                    set.join(mine, label[n]);
            }
            if (mine == 0) {
                // Labels merged later still count. With maxRegions = 3, each class may open two
                // labels and the third ends the call, before the region plane has been touched.
                if (set.opened() + 1 >= maxRegions)
                    return false;
                mine = set.open();
            }
            label[at] = mine;
        }

    // Per region: cells, lowest class (content), first cell (background).
    const size_t nc = content.parent.size(), nb = back.parent.size();
    std::vector<uint32_t> cCells(nc, 0), bCells(nb, 0), holes(nc, 0);
    std::vector<uint8_t> level(nc, 255);
    std::vector<int64_t> bFirst(nb, -1);
    for (int64_t at = 0; at < cells; ++at) {
        if (isBackgroundClass(K[at])) {
            const int32_t r = back.root(label[at]);
            // Labels are replaced by their roots here, so the later passes can index the tables
            // directly; merged labels keep a count of 0.
            label[at] = r;
            if (bCells[r]++ == 0)
                bFirst[r] = at;
        } else {
            const int32_t r = content.root(label[at]);
            label[at] = r;
            ++cCells[r];
            level[r] = std::min(level[r], K[at]);
        }
    }
    int32_t mainBackground = 0;
    // The largest background region is the main one, and a tie goes to the one starting earlier.
    // Entry 0 has no cells and wins only when there is no background.
    for (size_t r = 1; r < nb; ++r)
        if (bCells[r] > bCells[mainBackground] ||
            (bCells[r] == bCells[mainBackground] && bCells[r] != 0 && bFirst[r] < bFirst[mainBackground]))
            mainBackground = static_cast<int32_t>(r);
    for (size_t r = 1; r < nb; ++r) {
        if (bCells[r] == 0 || static_cast<int32_t>(r) == mainBackground || bFirst[r] < W)
            continue;
        // The cell above a region's first cell cannot be background, or it would have joined the
        // region and come first. The content region there is credited with the whole hole.
        const int64_t above = bFirst[r] - W;
        if (!isBackgroundClass(K[above]))
            holes[label[above]] += bCells[r];
    }

    // Histograms of the regions large enough to have a shape, in the order
    // their first cells come.
    std::vector<int32_t> slot(nc, -1);
    int64_t used = 0;
    for (int64_t at = 0; at < cells && used < maxHistograms; ++at)
        if (!isBackgroundClass(K[at])) {
            const int32_t r = label[at];
            // Regions of 36 cells or fewer, and those that come after the histogram limit is
            // reached, keep their lowest class as level.
            if (cCells[r] > 36 && slot[r] < 0)
                slot[r] = static_cast<int32_t>(used++);
        }
    std::vector<uint32_t> hist(static_cast<size_t>(used) * 256, 0);
    for (int64_t at = 0; at < cells; ++at)
        if (!isBackgroundClass(K[at]) && slot[label[at]] >= 0)
            ++hist[static_cast<size_t>(slot[label[at]]) * 256 + g.G[at]];
    // level[r] goes in as the lowest class and is then replaced by the chosen level.
    for (size_t r = 1; r < nc; ++r)
        if (slot[r] >= 0)
            level[r] = RegionLevel(&hist[static_cast<size_t>(slot[r]) * 256],
                                   RegionFacts{level[r], cCells[r], holes[r]}, state);

    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < W; ++j) {
            const int64_t at = i * W + j;
            const uint8_t v =
                isBackgroundClass(K[at]) ? (K[at] == kOutsidePaper ? kOutsidePaper : kBackground) : level[label[at]];
            // Each cell fills a 2 x 2 block, so the plane must have rows up to margin + 2H + 1.
            uint8_t *t = region + (g.margin + 2 * i) * g.tw + g.margin + 2 * j;
            t[0] = t[1] = t[g.tw] = t[g.tw + 1] = v;
        }
    return true;
}

} // namespace lv::threshold
