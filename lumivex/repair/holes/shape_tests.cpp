/*
 * shape_tests.cpp - square and circle holes: the score of one placed
 * shape, the fit that searches positions and sizes around a candidate,
 * and the verification of the fitted shape's interior; the verification
 * rules all hole kinds share, and the frame-border test.
 *
 * Scores are Q10: wOutline x (set share of the outline) - wInterior x
 * (set share of the interior), each quotient truncated.
 */
#include <algorithm>
#include <cstdlib>

#include "repair/holes/punch_holes.h"

namespace lv::phr {

namespace {

// Scores and fits square and circle candidates on an edge mask, then judges the fitted box's
// interior on the gray page. Both fits widen the candidate box by 10 pixels, rank placements with
// equal weights, and score only the winner again with the caller's weights. Verification is a
// separate step: it counts contrast and plane pixels well inside the box and lets acceptInterior
// decide. Pixel access relies on boxes lying inside the mask, which the fits ensure by clipping
// their search window.
constexpr ShapeWeights kPlainWeights{1024, 1024};

int32_t shareScore(ShapeWeights w, int64_t outlineSet, int64_t outlineSize, int64_t interiorSet, int64_t interiorSize)
{
    // The product comes before the division, so the quotient keeps its Q10 precision. With weights
    // of 1024, an outline of 300 set in 400 gives 768 and an interior of 20 in 200 gives 102, a
    // score of 666. An empty area adds 0 instead of dividing by zero.
    const int64_t outline = outlineSize > 0 ? w.outline * outlineSet / outlineSize : 0;
    const int64_t interior = interiorSize > 0 ? w.interior * interiorSet / interiorSize : 0;
    return static_cast<int32_t>(outline - interior);
}

// Both ends are inclusive, and a rectangle whose end lies before its start counts 0.
int32_t countRect(const HoleMask &m, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            n += m.at(x, y) & kMaskEdge;
    return n;
}

/* The candidate box widened by `grow`, clipped to the mask. */
Box searchWindow(const Box &c, const HoleMask &m, int32_t grow)
{
    return {std::max(c.left - grow, 0), std::max(c.top - grow, 0), std::min(c.right + grow, m.stride - 1),
            std::min(c.bottom + grow, m.height - 1)};
}

/* One edge of the square fit: the densest dense band of three rows (or
 * columns) between from and to (stepping by step), when the band at the
 * window's edge is not dense. Returns the band's first index or -1. */
struct BandScan {
    const HoleMask &m;
    Box window;
    bool rows;
    int32_t bandCount(int32_t k) const
    {
        return rows ? countRect(m, window.left, k, window.right, k + 2)
                    : countRect(m, k, window.top, k + 2, window.bottom);
    }
    bool dense(int32_t count) const
    {
        const int64_t across = rows ? window.width() : window.height();
        // More than 1.5 set pixels per position, half of the three-line band: at 40 across, 61 is
        // dense and 60 is not.
        return int64_t{count} * 1024 > 1536 * across;
    }
    int32_t densest(int32_t edgeBand, int32_t from, int32_t to, int32_t step) const
    {
        // With -1 the caller keeps the candidate's own edge.
        if (dense(bandCount(edgeBand)))
            return -1;
        int32_t best = -1, bestCount = -1;
        for (int32_t k = from; step > 0 ? k <= to : k >= to; k += step) {
            const int32_t n = bandCount(k);
            // The strict comparison leaves a tie with the band met first, the one nearer the
            // window's edge.
            if (dense(n) && n > bestCount) {
                bestCount = n;
                best = k;
            }
        }
        return best;
    }
};

bool squareSizeAllowed(int32_t w, int32_t h)
{
    if (w < 18 || w > 80 || h < 18 || h > 80)
        return false;
    // One short or one long side is allowed, two are not: 20 x 40 passes, 25 x 25 and 60 x 60
    // fail.
    return !(w < 30 && h < 30) && !(w > 50 && h > 50);
}

} // namespace

int32_t PHRSquareScore(const Box &b, const HoleMask &m, ShapeWeights w)
{
    const int32_t W = b.width(), H = b.height();
    if (W < 7 || H < 7)
        return 0;
    // The outline is three pixels thick, so its size is the box less the box set in by 3: 20 x 20
    // gives 400 - 196 = 204.
    const int64_t size = int64_t{W} * H - int64_t{W - 6} * (H - 6);
    // The side strips start and end three rows in, because the top and bottom strips already hold
    // the corners.
    const int32_t f = countRect(m, b.left, b.top, b.right, b.top + 2) +
                      countRect(m, b.left, b.bottom - 2, b.right, b.bottom) +
                      countRect(m, b.left, b.top + 3, b.left + 2, b.bottom - 3) +
                      countRect(m, b.right - 2, b.top + 3, b.right, b.bottom - 3);
    if (int64_t{f} * 1024 < size * 512)
        return 0;
    const int32_t i = countRect(m, b.left + 3, b.top + 3, b.right - 3, b.bottom - 3);
    return shareScore(w, f, size, i, int64_t{W - 6} * (H - 6));
}

FitResult PHRFitSquare(const Box &c, const HoleMask &m, ShapeWeights w)
{
    const Box win = searchWindow(c, m, 10);
    Box edges = c;
    const BandScan rows{m, win, true}, cols{m, win, false};
    // The scans stop short of the middle on both sides, so the bands of opposite edges cannot
    // overlap.
    const int32_t midY = (win.top + win.bottom) >> 1, midX = (win.left + win.right) >> 1;
    if (int32_t k = rows.densest(win.top, win.top + 1, midY - 3, 1); k >= 0)
        edges.top = k;
    // The scan returns the band's first row, while the bottom edge is its last, hence the 2 added.
    if (int32_t k = rows.densest(win.bottom - 2, win.bottom - 3, midY + 1, -1); k >= 0)
        edges.bottom = k + 2;
    if (int32_t k = cols.densest(win.left, win.left + 1, midX - 3, 1); k >= 0)
        edges.left = k;
    if (int32_t k = cols.densest(win.right - 2, win.right - 3, midX + 1, -1); k >= 0)
        edges.right = k + 2;

    FitResult best;
    // Tries each edge one pixel either way, at most 81 boxes, without leaving the mask.
    for (int32_t l = std::max(edges.left - 1, 0); l <= edges.left + 1; ++l)
        for (int32_t r = edges.right - 1; r <= std::min(edges.right + 1, m.stride - 1); ++r)
            for (int32_t t = std::max(edges.top - 1, 0); t <= edges.top + 1; ++t)
                for (int32_t b = edges.bottom - 1; b <= std::min(edges.bottom + 1, m.height - 1); ++b) {
                    if (!squareSizeAllowed(r - l + 1, b - t + 1))
                        continue;
                    const Box box{l, t, r, b};
                    const int32_t s = PHRSquareScore(box, m, kPlainWeights);
                    if (s > best.score)
                        best = {box, s};
                }
    // The caller's weights change the returned score but not which box wins.
    if (best.score > 0)
        best.score = PHRSquareScore(best.box, m, w);
    return best;
}

int32_t PHRCircleScore(int32_t x, int32_t y, int32_t d, const PHRTemplateTable &t, const HoleMask &m,
                       CircleLimits limits, ShapeWeights w)
{
    const PHRTemplateList &ring = t.get(d, kRingFull);
    const int32_t r = countSet(m, ring, x, y);
    // A diameter outside the table yields an empty ring and ends here. The minimum is Q10: 512
    // asks for half the ring.
    if (ring.count == 0 || int64_t{r} * 1024 < int64_t{limits.ringMinimum} * ring.count)
        return 0;
    // Six pixels narrower and moved in by 3, the disk is concentric with the ring.
    const PHRTemplateList &disk = t.get(d - 6, kDiskFull);
    const int32_t i = countSet(m, disk, x + 3, y + 3);
    if (int64_t{r} * 1024 < int64_t{limits.factor} * i)
        return 0;
    return shareScore(w, r, ring.count, i, disk.count);
}

FitResult PHRFitCircle(const Box &c, const PHRTemplateTable &t, int32_t dMin, int32_t dMax, const HoleMask &m,
                       ShapeWeights w)
{
    const Box win = searchWindow(c, m, 10);
    const int32_t W = c.width(), H = c.height();
    // The diameters run from the shorter side less 5 to the longer side plus 5: a 30 x 36
    // candidate gives 25 to 41 before the limits apply.
    int32_t low = W < H ? W - 5 : H - 5, high = W < H ? H + 5 : W + 5;
    low = std::max(low, dMin);
    high = std::min(high, dMax);
    constexpr CircleLimits kLimits{512, 1024};
    FitResult best;
    // Large diameters come first, so a tie goes to the larger circle. The loop ends keep the box
    // inside the window, which countSet needs because it checks no bounds.
    for (int32_t d = high; d >= low; --d)
        for (int32_t y = win.top; y + d - 1 <= win.bottom; ++y)
            for (int32_t x = win.left; x + d - 1 <= win.right; ++x) {
                const int32_t s = PHRCircleScore(x, y, d, t, m, kLimits, kPlainWeights);
                if (s > best.score)
                    best = {{x, y, x + d - 1, y + d - 1}, s};
            }
    if (best.score > 0)
        best.score = PHRCircleScore(best.box.left, best.box.top, best.box.width(), t, m, kLimits, w);
    return best;
}

void countInteriorPixel(const VerifyContext &c, int32_t x, int32_t y, InteriorCounts *n)
{
    const int32_t stride = c.mask.stride;
    const int64_t at = static_cast<int64_t>(y) * stride + x;
    const int v = c.gray[at];
    ++n->area;
    // A jump to the right neighbour ends the pixel's tests: it is counted in the area but in
    // neither plane. A jump downwards still goes on to the planes.
    if (x + 1 < stride && std::abs(v - c.gray[at + 1]) > 50) {
        ++n->strong;
        return;
    }
    if (y + 1 < c.mask.height && std::abs(v - c.gray[at + stride]) > 50)
        ++n->strong;
    if (c.background->pColorPlane[at] == 255)
        ++n->coloured;
    if (c.background->pBackgroundPlane[at] == 255)
        ++n->background;
}

int acceptInterior(const InteriorCounts &n, const VerifyContext &c, const Box *frameBox)
{
    // Refuses an interior that is more than three quarters coloured or less than a quarter
    // background.
    if (c.background->ColorCheck == 1 && (n.coloured * 1024 > 768 * n.area || n.background * 1024 < 256 * n.area))
        return 0;
    if (c.background->FrameCheck == 1 && frameBox != nullptr && PHRIsSquareFrame(*frameBox, c.mask) == 1)
        return 0;
    // In an area of 1000, 27 strong pixels pass and 28 do not. An empty interior fails too, since
    // 0 < 0 is false.
    return n.strong * 1024 < 28 * n.area ? 1 : 0;
}

int PHRVerifySquare(const Box &b, const VerifyContext &c)
{
    InteriorCounts n;
    // Starting 6 pixels in, twice the outline's thickness, keeps the outline's own contrast out of
    // the count. A 20-pixel side leaves 8.
    for (int32_t y = b.top + 6; y <= b.bottom - 6; ++y)
        for (int32_t x = b.left + 6; x <= b.right - 6; ++x)
            countInteriorPixel(c, x, y, &n);
    return acceptInterior(n, c, nullptr);
}

int PHRVerifyCircle(const Box &b, const VerifyContext &c)
{
    // Twelve pixels narrower and moved in by 6, the disk stays centred in the box.
    const PHRTemplateList &disk = c.table->get(b.width() - 12, kDiskFull);
    InteriorCounts n;
    for (int32_t i = 0; i < disk.count; ++i)
        countInteriorPixel(c, b.left + 6 + disk.points[i].x, b.top + 6 + disk.points[i].y, &n);
    return acceptInterior(n, c, nullptr);
}

int PHRIsSquareFrame(const Box &b, const HoleMask &m)
{
    const double w = b.width(), h = b.height();
    int sides = 0;
    // Here the strips share their corners. At width 40 a side needs 109 of its 120 pixels, and
    // three such sides make a frame.
    sides += countRect(m, b.left, b.top, b.right, b.top + 2) > 0.9 * 3 * w;
    sides += countRect(m, b.left, b.bottom - 2, b.right, b.bottom) > 0.9 * 3 * w;
    sides += countRect(m, b.left, b.top, b.left + 2, b.bottom) > 0.9 * 3 * h;
    sides += countRect(m, b.right - 2, b.top, b.right, b.bottom) > 0.9 * 3 * h;
    return sides >= 3 ? 1 : 0;
}

} // namespace lv::phr
