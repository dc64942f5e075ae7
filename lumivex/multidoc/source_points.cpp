// The eight extreme points carried from the label image to the gray
// image and looked for again in a window of about 2 mm, where the edge is
// sharper.
#include <algorithm>
#include <cstdlib>

#include "frame/logger.h"
#include "multidoc/edge_stage.h"

namespace lv::mcd {

namespace {

constexpr int kRunHits = 6;

// Inside the band from low to high only a step down from p to q counts: 200 beside 163 passes
// (37), 200 beside 164 does not, nor does 163 beside 200. If either pixel lies outside the gray
// image there is no edge, so callers need not check neighbours at the border.
bool edgePixel(const EdgeStage &s, int64_t x, int64_t y, int64_t qx, int64_t qy)
{
    if (x < 0 || y < 0 || x >= s.gw || y >= s.gh || qx < 0 || qy < 0 || qx >= s.gw || qy >= s.gh)
        return false;
    const int p = s.grayAt(x, y), q = s.grayAt(qx, qy);
    return p > s.high || p < s.low || p - q > 36;
}

// The pixel and its companion must both pass, each against its own neighbour at the same offset.
bool hitAt(const EdgeStage &s, const RunSearch &r, int64_t c, int64_t row)
{
    const int64_t cx = c + r.compDx, cy = row + r.compDy;
    return edgePixel(s, c, row, c + r.ownDx, row + r.ownDy) && edgePixel(s, cx, cy, cx + r.ownDx, cy + r.ownDy);
}

// The bound is left out in both directions: 5 up to 8 visits 5, 6, 7, and 8 down to 5 visits 8, 7,
// 6.
bool inside(int64_t v, int step, int64_t bound) { return step > 0 ? v < bound : v > bound; }

// Adds the left or top cut, then scales to gray pixels. A point within three pixels of the label
// border first moves outward by that side's cut, so it lands near the full image's border instead
// of at the cut. With cutL 4 and srx 3, x = 10 gives 42, while x = 1 becomes -3 and gives 3.
Pt carry(const EdgeStage &s, Pt p)
{
    int64_t x = p.x, y = p.y;
    if (x <= 2)
        x -= int64_t(s.cutL);
    if (x >= s.lw - 3)
        x += int64_t(s.cutR);
    if (y <= 2)
        y -= int64_t(s.cutT);
    if (y >= s.lh - 3)
        y += int64_t(s.cutB);
    const int64_t X = std::clamp<int64_t>(int64_t((x + s.cutL) * s.srx), 0, s.gw - 1);
    const int64_t Y = std::clamp<int64_t>(int64_t((y + s.cutT) * s.sry), 0, s.gh - 1);
    return {int32_t(X), int32_t(Y)};
}

// The bottom-left point settles on a row with enough hits, or one whose
// hits jump above the row before.
Pt rowRule(const EdgeStage &s, const RunSearch &r, Pt carried, int64_t tolY)
{
    // 9 hits at 300 dpi. They need not touch, as a miss does not reset the count.
    const int64_t rowNeed = (3 * int64_t(s.resX)) / 100;
    int64_t prev = 0;
    for (int64_t row = r.outerFrom; inside(row, r.outerStep, r.outerBound); row += r.outerStep) {
        int64_t hits = 0;
        Pt cand = carried;
        for (int64_t c = r.innerFrom; inside(c, r.innerStep, r.innerBound); c += r.innerStep) {
            if (!hitAt(s, r, c, row))
                continue;
            // The row's first hit fixes the answer and later hits only confirm the row. If the row
            // is tolY or more away, the carried point is returned even when the row qualifies.
            if (++hits == 1)
                cand = std::llabs(row - carried.y) < tolY ? Pt{int32_t(c), int32_t(row)} : carried;
            // After a row with 4 hits the seventh hit settles this one; after an empty row only
            // rowNeed counts.
            if (hits >= rowNeed || (prev > 0 && hits > prev + 2))
                return cand;
        }
        prev = hits;
    }
    return carried;
}

} // namespace

// The first outer line with six hits in a row wins. *hit is the sixth pixel of the run, not its
// start: hits at 10 to 15 give 15. Without a run *hit is left untouched.
bool findRun(const EdgeStage &s, const RunSearch &r, Pt *hit)
{
    for (int64_t o = r.outerFrom; inside(o, r.outerStep, r.outerBound); o += r.outerStep) {
        int run = 0;
        for (int64_t i = r.innerFrom; inside(i, r.innerStep, r.innerBound); i += r.innerStep) {
            const int64_t c = r.outerIsRow ? i : o, row = r.outerIsRow ? o : i;
            run = hitAt(s, r, c, row) ? run + 1 : 0;
            if (run == kRunHits) {
                *hit = {int32_t(c), int32_t(row)};
                return true;
            }
        }
    }
    return false;
}

// Overwrites the points in place, label coordinates in and gray coordinates out, so a second call
// would scale them again. A point whose search fails keeps its carried position.
void refineOnSource(EdgeStage &s)
{
    // At 300 dpi with no cut the window reaches 11 pixels each way and the limit is 18. A window
    // widened past the limit would make the distance check start to reject hits.
    const int64_t mmX = int64_t(s.resX * 0.03937007874015748), mmY = int64_t(s.resY * 0.03937007874015748);
    const int64_t tolX = int64_t(s.resX * 0.05905511811023623 + 1.0 + s.cutL * s.srx);
    const int64_t tolY = int64_t(s.resY * 0.05905511811023623 + 1.0 + s.cutT * s.sry);
    const int64_t gw = s.gw, gh = s.gh;
    for (int n = 0; n < 8; ++n) {
        // Even n takes pt and odd n pt2, both at n / 2: n = 5 is pt2[2].
        Pt &p = n % 2 == 0 ? s.pt[n / 2] : s.pt2[n / 2];
        p = carry(s, p);
        const int64_t X = p.x, Y = p.y;
        // Windows of the top and bottom points (rows outer), and of the
        // right and left points (columns outer).
        const int64_t yEnd0 = Y + mmY < gh ? Y + mmY : gh - 1;
        const int64_t xEnd = X + mmX >= gw - 1 ? gw - 2 : X + mmX;
        const int64_t yEnd = Y + mmY >= gh - 1 ? gh - 2 : Y + mmY;
        RunSearch r{};
        bool horizontalSide = true;
        // Each scan runs from outside the document inwards, and the two points of a side start
        // from opposite ends. One offset pair points back along the inner scan, the other ahead
        // along the outer one, so reversing a scan means turning its offsets too.
        switch (n) {
        case 0:
            r = {std::max<int64_t>(Y - mmY, 0), yEnd0, std::max<int64_t>(X - mmX, 1), xEnd, 1, 1, true, -1, 0, 0, 1};
            break;
        case 1:
            r = {std::max<int64_t>(Y - mmY, 0), yEnd0, xEnd, std::max<int64_t>(X - mmX, 1), 1, -1, true, 1, 0, 0, 1};
            break;
        case 2:
            r = {std::min(X + mmX, gw - 1),
                 std::max<int64_t>(X - mmX, 0),
                 std::max<int64_t>(Y - mmY, 1),
                 yEnd,
                 -1,
                 1,
                 false,
                 0,
                 -1,
                 -1,
                 0};
            horizontalSide = false;
            break;
        case 3:
            r = {std::min(X + mmX, gw - 1),
                 std::max<int64_t>(X - mmX, 0),
                 yEnd,
                 std::max<int64_t>(Y - mmY, 1),
                 -1,
                 -1,
                 false,
                 0,
                 1,
                 -1,
                 0};
            horizontalSide = false;
            break;
        case 4:
            r = {std::min(Y + mmY, gh - 1),
                 std::max<int64_t>(Y - mmY, 0),
                 xEnd,
                 std::max<int64_t>(X - mmX, 1),
                 -1,
                 -1,
                 true,
                 1,
                 0,
                 0,
                 -1};
            break;
        case 5:
            r = {std::min(Y + mmY, gh - 1),
                 std::max<int64_t>(Y - mmY, 0),
                 std::max<int64_t>(X - mmX, 1),
                 xEnd,
                 -1,
                 1,
                 true,
                 -1,
                 0,
                 0,
                 -1};
            p = rowRule(s, r, p, tolY);
            // Goes on to the next point: rowRule has already applied the tolerance and the
            // fallback.
            continue;
        case 6:
            r = {std::max<int64_t>(X - mmX, 0),
                 std::min(X + mmX, gw - 1),
                 yEnd,
                 std::max<int64_t>(Y - mmY, 1),
                 1,
                 -1,
                 false,
                 0,
                 1,
                 1,
                 0};
            horizontalSide = false;
            break;
        default:
            r = {std::max<int64_t>(X - mmX, 0),
                 std::min(X + mmX, gw - 1),
                 std::max<int64_t>(Y - mmY, 1),
                 yEnd,
                 1,
                 1,
                 false,
                 0,
                 -1,
                 1,
                 0};
            horizontalSide = false;
            break;
        }
        Pt hit;
        if (findRun(s, r, &hit)) {
            // Only the distance across the side is limited; along the side the hit may lie
            // anywhere in the window.
            const bool ok = horizontalSide ? std::llabs(hit.y - Y) < tolY : std::llabs(hit.x - X) < tolX;
            if (ok)
                p = hit;
        }
    }
    MDBG(
        3, "", "",
        "\n  [%s:%d]  \n  coordinate based on raw_image:  \n  ( pt_x[0]  , pt_y[0]  ) : ( %d , %d )\n  ( pt2_x[0] , "
        "pt2_y[0] ) : ( %d , %d )\n  ( pt_x[1]  , pt_y[1]  ) : ( %d , %d )\n  ( pt2_x[1] , pt2_y[1] ) : ( %d , %d )\n  ( "
        "pt_x[2]  , pt_y[2]  ) : ( %d , %d )\n  ( pt2_x[2] , pt2_y[2] ) : ( %d , %d )\n  ( pt_x[3]  , pt_y[3]  ) : ( %d "
        ", %d )\n  ( pt2_x[3] , pt2_y[3] ) : ( %d , %d )\n  ",
        "MCDDetectEdgePartition", __LINE__, s.pt[0].x, s.pt[0].y, s.pt2[0].x, s.pt2[0].y, s.pt[1].x, s.pt[1].y,
        s.pt2[1].x, s.pt2[1].y, s.pt[2].x, s.pt[2].y, s.pt2[2].x, s.pt2[2].y, s.pt[3].x, s.pt[3].y, s.pt2[3].x,
        s.pt2[3].y);
}

} // namespace lv::mcd
