// flat_color.cpp - levels of the flat regions of the half-scale map, with
// iterative region fills.
#include "threshold/flat_color.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "threshold/edge_maps.h"
#include "threshold/trace.h"

namespace lv::threshold {
namespace {

// Turns a half-scale flat map into one level per connected region and spreads the result over the
// thumbnail. FlatColor first adjusts the border of the paper box, by one of two routines chosen
// from the background, then smooths the map, flood-fills each region while collecting its
// statistics, and has FlatRegionLevel turn these into a level. The steps share the planes M and W
// and must run in this order, because the fill treats edge marks as walls and uses W to know which
// cells are done. The accessor class here bounds-checks the border and neighbour reads, so callers
// may look past the map.
class Planes {
public:
    explicit Planes(const FlatMaps &m) : m_(m) {}
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < m_.n && y < m_.rows; }
    int G(int64_t x, int64_t y) const { return inside(x, y) ? m_.G[y * m_.n + x] : 0; }
    int M(int64_t x, int64_t y) const { return inside(x, y) ? m_.M[y * m_.n + x] : 0; }
    void setM(int64_t x, int64_t y, uint8_t v)
    {
        if (inside(x, y))
            m_.M[y * m_.n + x] = v;
    }

private:
    const FlatMaps &m_;
};

constexpr int kEdge = 128, kNone = 255;

// Walks the first and last row of the box from x0 rightwards and stops at the first cell that
// fails the test, so a matching cell behind a gap stays as it was. With background 200 and
// valley[9] 100, unassigned cells of gray 151 to 214 get level 100.
void lightBorderRuns(const FlatMaps &maps, Planes &p, uint8_t background, int64_t x0, int64_t y0, int64_t x1,
                     int64_t y1, const int32_t *valley)
{
    if (y0 == 0 && y1 == maps.rows)
        return;
    const uint8_t hi = static_cast<uint8_t>(background + 15);
    const uint8_t lo = static_cast<uint8_t>((valley[9] + background) / 2);
    const uint8_t u = static_cast<uint8_t>(std::min(valley[9], 128));
    auto run = [&](int64_t y) {
        for (int64_t x = x0; x < x1 && p.inside(x, y); ++x) {
            const int g = p.G(x, y);
            if (!(g > lo && g < hi && p.M(x, y) == 0))
                break;
            p.setM(x, y, u);
        }
    };
    run(y0);
    run(y1 - 1);
}

// Scans inwards from the four sides, columns before rows. Each scan skips the cells already marked
// as edge and tests the first other cell, which becomes edge when the cells further in are clearly
// brighter. Marks go straight into M, so later scans build on earlier ones.
void confirmDarkBorder(const FlatMaps &maps, Planes &p, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                       const PageState &state)
{
    const int T1 = state.contrastStep, T2 = state.halfContrastStep;
    const int64_t H2 = maps.rows - 1, n = maps.n;
    auto G = [&](int64_t x, int64_t y) { return p.G(x, y); };
    auto M = [&](int64_t x, int64_t y) { return p.M(x, y); };
    // Marks the cell and carries the mark one or two cells on along dy.
    auto markColumn = [&](int64_t x, int64_t y, int64_t dy) {
        p.setM(x, y, kEdge);
        const int64_t a = y + dy, b = y + 2 * dy, c = y + 3 * dy;
        if (M(x, a) != kNone &&
            ((M(x, b) == kNone && G(x, a) + T1 < G(x, b)) || (M(x, c) == kNone && G(x, a) + T1 < G(x, c))))
            p.setM(x, a, kEdge);
        if (M(x, b) != kNone && M(x, c) == kNone && G(x, b) + T1 < G(x, c))
            p.setM(x, b, kEdge);
    };
    for (int64_t x = x0; x < x1; ++x) {
        int64_t y = y0;
        while (y < y1 && M(x, y) == kEdge)
            ++y;
        if (y >= y1)
            continue;
        // Direct evidence: two cells further in lies a cell of no region, brighter by more than
        // T1. With T1 20, gray 40 here and 70 there pass, since 60 < 70.
        const bool a = y + 2 <= H2 && G(x, y) + T1 < G(x, y + 2) && M(x, y + 2) == kNone;
        // Weaker evidence: the cell continues an edge mark on its outer side without being much
        // brighter than it, and the gray has risen by more than T2 four cells further in.
        const bool b =
            y > 1 && y + 4 <= H2 && G(x, y) < G(x, y - 1) + T2 && M(x, y - 1) == kEdge && G(x, y) + T2 < G(x, y + 4);
        if (a || b)
            markColumn(x, y, 1);
    }
    for (int64_t x = x0; x < x1; ++x) {
        int64_t y = y1;
        while (y > y0 && M(x, y) == kEdge)
            --y;
        if (y <= y0)
            continue;
        const bool ok = y < H2 && y > 2 &&
                        ((G(x, y) + T1 < G(x, y - 2) && M(x, y - 2) == kNone) ||
                         (y > 4 && G(x, y) < G(x, y + 1) + T2 && M(x, y + 1) == kEdge && G(x, y) + T2 < G(x, y - 4)));
        if (ok)
            markColumn(x, y, -1);
    }
    for (int64_t y = y0; y < y1; ++y) {
        int64_t x = x0;
        while (x < x1 && M(x, y) == kEdge)
            ++x;
        if (x >= x1)
            continue;
        const bool a = x + 2 < n && G(x, y) + T1 < G(x + 2, y) && M(x + 2, y) == kNone;
        const bool b =
            x > 1 && x + 4 < n && G(x, y) < G(x - 1, y) && M(x - 1, y) == kEdge && G(x, y) + T2 < G(x + 4, y);
        if (a || b) {
            p.setM(x, y, kEdge);
            if (M(x + 1, y) == 0 && G(x + 1, y) < G(x - 1, y))
                p.setM(x + 1, y, kEdge);
        }
    }
    for (int64_t y = y0; y < y1; ++y) {
        int64_t x = x1;
        while (x > x0 && M(x, y) == kEdge)
            --x;
        if (x <= x0)
            continue;
        const bool a = x > 2 && G(x, y) + T1 < G(x - 2, y) && M(x - 2, y) == kNone;
        const bool b =
            x + 1 < n && x > 4 && G(x, y) < G(x + 1, y) && M(x + 1, y) == kEdge && G(x, y) + T2 < G(x - 4, y);
        if (a || b) {
            p.setM(x, y, kEdge);
            if (M(x - 1, y) == 0 && G(x - 1, y) < G(x + 1, y))
                p.setM(x - 1, y, kEdge);
        }
    }
}

// Isolated cells take the level of their neighbourhood; cells without
// support are set apart (254).
void smooth(const FlatMaps &maps)
{
    const int64_t n = maps.n, rows = maps.rows, H2 = rows - 1;
    uint8_t *M = maps.M, *W = maps.W;
    // W starts as a copy and is updated in place, while M keeps the original values for the m()
    // reads. Cells to the left and above are therefore seen through w() after their own update.
    std::memcpy(W, M, static_cast<size_t>(n * rows));
    for (int64_t y = 1; y < H2; ++y)
        for (int64_t x = 1; x + 1 < n; ++x) {
            auto w = [&](int64_t dx, int64_t dy) -> uint8_t & { return W[(y + dy) * n + x + dx]; };
            auto m = [&](int64_t dx, int64_t dy) { return M[(y + dy) * n + x + dx]; };
            if (w(0, 0) == kNone) {
                // The cell below is not consulted. With no 255 in the row above, a run 40, 255,
                // 255, 90 becomes 40, 254, 254, 90: the first gap sees 255 on its right, the
                // second copies the 254 on its left. A single gap would take 40.
                if (w(-1, 0) == kNone || w(1, 0) == kNone || w(0, -1) == kNone || w(-1, -1) == kNone ||
                    w(1, -1) == kNone)
                    w(0, 0) = 254;
                else
                    w(0, 0) = w(-1, 0);
                continue;
            }
            const uint8_t c = m(0, 0);
            bool supported = !(m(-1, 0) == kNone && m(1, 0) == kNone && w(0, 1) == kNone && w(0, -1) == kNone);
            bool moved = false;
            if (m(1, 1) != kNone && w(0, 1) == kNone) {
                w(0, 1) = c;
                supported = moved = true;
            }
            if (m(-1, 1) != kNone && w(0, 1) == kNone) {
                w(0, 1) = c;
                supported = moved = true;
            }
            if (m(1, -1) != kNone && w(0, -1) == kNone) {
                w(0, -1) = c;
                supported = moved = true;
            }
            if (m(-1, -1) != kNone && w(0, -1) == kNone) {
                w(0, -1) = c;
                moved = true;
            }
            if (!moved && !supported)
                w(0, 0) = 254;
        }
    // From here M and W agree, which the fill needs: it rewrites M with levels and uses W as its
    // record of visited cells.
    std::memcpy(M, W, static_cast<size_t>(n * rows));
}

} // namespace

// Both counts must be nonzero because the means divide by them; FlatColor checks this before the
// call. The more edge cells there are, the more the rule relies on their histogram; with few of
// them it falls back on the means.
int32_t FlatRegionLevel(const FlatStats &st, uint8_t s, int32_t lvl0, int64_t cells, const PageState &state)
{
    const int32_t T1 = state.contrastStep, T2 = state.halfContrastStep;
    const int32_t m1 = static_cast<int32_t>(st.sum1 / st.cnt1), m2 = static_cast<int32_t>(st.sum2 / st.cnt2);
    const int32_t minW = static_cast<int32_t>(st.minW);
    const uint32_t q = st.cnt1 / 8;
    const uint32_t *hist = st.hist;
    int32_t L;
    if (st.cnt2 > 500) {
        const uint32_t t = st.cnt2 / 8;
        int32_t k = m2 - 3;
        uint64_t run = hist[0];
        // Looks for the lowest level at which the running count passes an eighth of the edge
        // cells. For 800 cells the limit is 100: with 60 cells at level 20 and 50 at 21, k is 21.
        // Without a hit below m2 - 3, k stays there.
        for (int32_t lv = 1; lv <= m2 - 4; ++lv) {
            run += hist[lv];
            if (run > t) {
                k = lv;
                break;
            }
        }
        if (hist[0] > t || m2 <= 3)
            k = 0;
        // The upper bound of 253 keeps hist[k + 2] inside the table.
        k = std::clamp(k, 0, 253);
        if (minW > k) {
            L = minW == 127 ? (k + m2) / 2 : (k + minW) / 2;
        } else if (hist[k] >= hist[k + 1]) {
            L = k;
        } else {
            // The histogram still rises at k, so j climbs over the peak and then down its far side
            // to the first rise, stopping near m2 - 3 at the latest. Counts 5, 8, 12, 9, 4, 7 from
            // k = 20 give 24 when m2 is 40.
            int32_t j = k + 2;
            if (k + 1 < m2 - 3 && hist[k + 2] >= hist[k + 1]) {
                while (j < 255) {
                    if (hist[j - 1] > hist[j])
                        break;
                    if (j >= m2 - 3) {
                        ++j;
                        break;
                    }
                    ++j;
                }
            }
            while (j < m2 - 3 && j < 255 && hist[j] >= hist[j + 1])
                ++j;
            L = j;
        }
    } else if (st.cnt2 > 150) {
        L = m2 < minW && minW < m1 ? (m2 + minW) / 2 : m2;
    } else if (st.cnt1 <= 150) {
        L = m2 > m1 + T1 && st.cnt2 > 9 ? m2 : (std::min(lvl0, m2) + minW) / 2;
    } else if (st.cnt2 <= 8 || (st.cnt2 < q && q <= 49)) {
        // Too few edge cells to trust their mean alone, so m1 decides, except when it lies at most
        // T1 above m2: means 60 and 50 with T1 20 give 70.
        L = m2 <= m1 && m1 <= m2 + T1 ? m2 + T1 : m1;
    } else {
        bool quiet = m2 == 3;
        if (m2 >= 4) {
            uint64_t run = 0;
            quiet = true;
            // Quiet means that the levels up to m2 - 4 together hold at most q edge cells, so
            // there is no notable dark tail below the mean.
            for (int32_t lv = 0; lv <= m2 - 4 && quiet; ++lv)
                quiet = (run += hist[lv]) <= q;
        }
        if (quiet)
            L = std::abs(m1 - m2) > T2 ? (m1 + m2) / 2 : std::max(m1, m2) + T2;
        else
            L = m2;
    }
    L &= 255;
    if (L < 15)
        L = 15;
    if (L == s)
        ++L;
    // Levels from 128 up survive only to 198 and only while the group 1 cells stay below 60
    // percent of the map; with 10000 cells, 6000 of them already force 127.
    if (L >= 128 && (L > 198 || 5 * static_cast<int64_t>(st.cnt1) >= 3 * cells))
        L = 127;
    return L;
}

void FlatColor(const FlatMaps &maps, uint8_t background, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
               const int32_t *valley, const PageState &state)
{
    LVTHLOG("%s in - backgroundcolor:%d\n", "FlatColor", background);
    Planes p(maps);
    if (background >= 128)
        lightBorderRuns(maps, p, background, x0, y0, x1, y1, valley);
    else
        confirmDarkBorder(maps, p, x0, y0, x1, y1, state);
    LVTHLOG("%s - confirmed area\n", "FlatColor");
    const int64_t n = maps.n, rows = maps.rows;
    if (n > 2 && rows > 2)
        smooth(maps);

    const int32_t lvl0 = std::min(valley[0], 128);
    const int64_t cells = maps.b * maps.d / 4;
    uint8_t *M = maps.M, *W = maps.W;
    auto inBox = [&](int64_t x, int64_t y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    auto m8 = [&](int64_t x, int64_t y) { return p.M(x, y); };
    std::vector<int64_t> stack, cellsOf;
    for (int64_t y = std::max<int64_t>(y0, 0); y <= y1 && y < rows; ++y)
        for (int64_t x = std::max<int64_t>(x0, 0); x <= x1 && x < n; ++x) {
            const int64_t at = y * n + x;
            if (W[at] == kNone || M[at] == kEdge)
                continue;
            const uint8_t s = M[at] <= 15 ? 15 : M[at] == 254 ? 127 : M[at];
            FlatStats st;
            cellsOf.clear();
            auto visit = [&](int64_t cx, int64_t cy) {
                if (!inBox(cx, cy))
                    return;
                const int64_t c = cy * n + cx;
                // Only edge marks and finished or empty cells stop the fill. Neighbouring cells of
                // different starting levels therefore join one region and all receive the seed's
                // level s.
                if (W[c] == kEdge || W[c] == kNone)
                    return;
                const uint32_t g = maps.G[c];
                bool boundary = false;
                // This must read M: W also holds 255 for visited cells, which would make every
                // filled neighbour look like a boundary.
                for (int64_t dy = -1; dy <= 1 && !boundary; ++dy)
                    for (int64_t dx = -1; dx <= 1 && !boundary; ++dx)
                        boundary = (dx != 0 || dy != 0) && m8(cx + dx, cy + dy) == kNone;
                if (boundary) {
                    st.sum1 += g;
                    ++st.cnt1;
                } else {
                    // Half-scale cell (cx, cy) maps to the top left of its 2 x 2 thumbnail block;
                    // with margin 4, cell (3, 5) reads column 10, row 14.
                    if (maps.edge33[(maps.e + 2 * cy) * maps.b + maps.e + 2 * cx] == kEdge3x3) {
                        st.sum2 += g;
                        ++st.cnt2;
                        ++st.hist[g];
                    } else {
                        st.sum1 += g;
                        ++st.cnt1;
                    }
                    st.minW = std::min<uint32_t>(st.minW, W[c]);
                }
                // Marking at push time keeps a cell from entering the stack twice. It has to
                // follow the minW update, which still needs the old value of W.
                W[c] = kNone;
                M[c] = s;
                stack.push_back(c);
                cellsOf.push_back(c);
            };
            visit(x, y);
            while (!stack.empty()) {
                const int64_t c = stack.back();
                stack.pop_back();
                const int64_t cx = c % n, cy = c / n;
                visit(cx, cy + 1);
                visit(cx + 1, cy);
                visit(cx, cy - 1);
                visit(cx - 1, cy);
            }
            // A region lacking either group has no second mean to compare and keeps the seed level
            // that the fill has already written.
            if (st.cnt1 != 0 && st.cnt2 != 0) {
                const int32_t level = FlatRegionLevel(st, s, lvl0, cells, state);
                // Small differences are ignored: with s 40, results from 35 to 45 leave the region
                // at 40.
                if (level > s + 5 || level < s - 5)
                    for (const int64_t c : cellsOf)
                        M[c] = static_cast<uint8_t>(level);
            }
        }
    // Copies the whole map, not just the box, so edge marks and 255 cells reach the thumbnail too.
    // The margin plus twice the map size must fit within b and d.
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < n; ++x) {
            const uint8_t v = M[y * n + x];
            uint8_t *t = maps.region + (maps.e + 2 * y) * maps.b + maps.e + 2 * x;
            t[0] = t[1] = t[maps.b] = t[maps.b + 1] = v;
        }
    LVTHLOG("%s out\n", "FlatColor");
}

} // namespace lv::threshold
