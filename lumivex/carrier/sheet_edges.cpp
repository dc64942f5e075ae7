// What the crop inside a carrier sheet takes from, and removes from, the
// sample images around the sheet.
#include "carrier/sheet_edges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "carrier/header_geometry.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"

namespace {

using lv::cs::rnd;

constexpr uint32_t kLogStep = 0x80000005;

struct Means {
    int64_t sum = 0, count = 0;
    bool differs(int32_t level, int32_t thr) const { return count > 0 && std::abs(level - sum / count) >= thr; }
};

// How far from the border point, in direction dir, row y shows what lies
// beside it: up to the first edge past the border's own (the edge pixels
// from the point on, `own` more at most), at most `limit`; all of it
// without an edge map.
int32_t clearReach(const CSBackgroundCheck &c, int32_t W, int32_t px, int32_t y, int32_t dir, int32_t own,
                   int32_t limit)
{
    if (c.edge == nullptr)
        return limit;
    const uint8_t *row = c.edge + int64_t(y) * c.edgeStride;
    const auto edgeAt = [&](int32_t d) {
        const int32_t x = px + dir * d;
        return x >= 0 && x < W && (row[x] & c.edgeKinds) != 0;
    };
    int32_t d = 0;
    while (d <= own && d < limit && edgeAt(d))
        ++d;
    while (d < limit && !edgeAt(d))
        ++d;
    return d;
}

// Samples beside one border point: inner and outer means.
void sideMeans(const CDCInfo &i, int32_t px, int32_t py, int32_t innerDir, const CSBackgroundCheck &c, Means &inner,
               Means &outer)
{
    const uint8_t *lum = i.pSmpImageLum.data();
    const uint8_t *roi = i.pROI.empty() ? nullptr : i.pROI.data() + i.nEdgeOriginOffset;
    const bool masked = roi != nullptr && i.nROIStride > 0;
    const int32_t W = i.SampleWidth, H = i.SampleHeight;
    const int32_t own = rnd(0.02 * i.SampleResolution); // an edge's depth at the sample
    for (int32_t y = py; y < py + 5; ++y) {
        if (y < 0 || y >= H)
            continue;
        for (int k = 0; k < 2; ++k) {
            const int32_t dir = k == 0 ? innerDir : -innerDir;
            const int32_t reach = clearReach(c, W, px, y, dir, own, c.gap + c.len);
            for (int32_t m = 0; m < c.len && c.gap + m < reach; ++m) {
                const int32_t x = px + dir * (c.gap + m);
                if (x < std::max(0, c.sheetLeft) || x >= W || x > c.sheetRight ||
                    (masked && roi[int64_t(y) * i.nROIStride + x] == 0))
                    continue;
                Means &to = k == 0 ? inner : outer;
                to.sum += lum[int64_t(y) * i.nSmpStride + x];
                ++to.count;
            }
        }
    }
}

} // namespace

void cdcsCheckCSBackground(const CDCInfo &info, const CSBackgroundCheck &c, int32_t *checkLeft, int32_t *checkRight,
                           int32_t *outLeft, int32_t *outRight)
{
    LVLOG(kLogStep, "In\n");
    if (c.doCheck == 0 || info.pSmpImageLum.empty()) {
        LVLOG(kLogStep, "Out\n");
        return;
    }
    if (checkLeft != nullptr && *checkLeft == 1) {
        Means inner, outer;
        sideMeans(info, info.nBorderPos_L_X, info.nBorderPos_L_Y, 1, c, inner, outer);
        if (inner.differs(c.level, c.thr))
            *checkLeft = 0;
        if (outLeft != nullptr && outer.differs(c.level, c.thr))
            *outLeft = 0;
    }
    if (checkRight != nullptr && *checkRight == 1) {
        Means inner, outer;
        sideMeans(info, info.nBorderPos_R_X, info.nBorderPos_R_Y, -1, c, inner, outer);
        if (inner.differs(c.level, c.thr))
            *checkRight = 0;
        if (outRight != nullptr && outer.differs(c.level, c.thr))
            *outRight = 0;
    }
    LVLOG(kLogStep, "Out\n");
}

namespace {

// Skewed lines in 12-bit fixed point.
struct SkewLines {
    int64_t k;
    int32_t rowAt(int32_t x0, int32_t y0, int32_t x) const { return y0 + int32_t(((x - x0) * k + 2048) >> 12); }
    int32_t colAt(int32_t x0, int32_t y0, int32_t y) const { return x0 - int32_t(((y - y0) * k + 2048) >> 12); }
};

// Pixels left of W / 2 (or right of it) that look like the background
// under the sheet lose their side-edge kinds.
void clearBackgroundKinds(uint8_t *edgeRow, const uint8_t *lumRow, int32_t from, int32_t to, int32_t step,
                          const CSEdgeRemoval &r)
{
    const uint8_t kinds = r.hasIR != 0 ? 0x10 : 0x30;
    for (int32_t x = from; step > 0 ? x < to : x >= to; x += step)
        if ((edgeRow[x] & kinds) != 0 && std::abs(r.level - lumRow[x]) < r.thr)
            edgeRow[x] = uint8_t(edgeRow[x] & ~kinds);
}

// The sheet's own edge in one row, walked inward from the image's side
// (step 1 from the left, -1 from the right): the first run of edge pixels
// (of `kinds`) that begins within `near` of the sheet's border column. A
// run that goes on past `line` pixels inside the border is a line meeting
// the sheet's edge.
struct SheetEdgeRow {
    int32_t windowEnd; // the first column past `near` inside the border
    int32_t runEnd;    // just past the sheet's edge; windowEnd when none lies there
    bool lineMeetsEdge;
    bool edgeBeside; // another edge begins within `near` past the sheet's
};
SheetEdgeRow findSheetEdge(const uint8_t *edgeRow, int32_t W, int32_t border, int32_t step, int32_t near, int32_t line,
                           uint8_t kinds)
{
    const auto inImage = [W](int32_t x) { return x >= 0 && x < W; };
    const auto before = [step](int32_t x, int32_t limit) { return (limit - x) * step > 0; };
    const auto isEdge = [&](int32_t x) { return inImage(x) && (edgeRow[x] & kinds) != 0; };
    SheetEdgeRow r{border + step * (near + 1), 0, false, false};
    int32_t end = border - step * near;
    while (before(end, r.windowEnd) && !isEdge(end))
        end += step;
    if (before(end, r.windowEnd)) {
        while (isEdge(end) && before(end, border + step * (line + 1)))
            end += step;
        r.lineMeetsEdge = isEdge(end);
        for (int32_t k = 1; !r.lineMeetsEdge && k <= near && !r.edgeBeside; ++k)
            r.edgeBeside = isEdge(end + step * k);
    }
    r.runEnd = end;
    return r;
}

// Clears a row from the image's side up to `end` (not included); returns
// the innermost column cleared, outside the image when none was.
int32_t clearTo(uint8_t *edgeRow, int32_t W, int32_t step, int32_t end)
{
    int32_t x = step > 0 ? 0 : W - 1;
    for (; x >= 0 && x < W && (end - x) * step > 0; x += step)
        edgeRow[x] = 0;
    return x - step;
}

} // namespace

CSSheetSides cdcsCSRemoveEdge(CDCInfo &i, const CSEdgeRemoval &r)
{
    LVLOG(kLogStep, "In\n");
    CSSheetSides touched;
    uint8_t *edge = i.edgeOrigin();
    const int32_t W = i.SampleWidth, H = i.SampleHeight, dpi = i.SampleResolution;
    if (edge == nullptr || i.pSmpImageLum.empty() || W < 1 || H < 1) {
        LVLOG(kLogStep, "Out\n");
        return touched;
    }
    const SkewLines sk{rnd(4096 * std::tan(-lv::cs::kDegree * r.angle))};
    const int32_t d004 = rnd(0.04 * dpi), d008 = rnd(0.08 * dpi), d02 = rnd(0.2 * dpi);
    const auto edgeRow = [&](int32_t y) { return edge + int64_t(y) * i.nEdgeStride; };
    const auto lumRow = [&](int32_t y) { return i.pSmpImageLum.data() + int64_t(y) * i.nSmpStride; };
    // Above the pattern's lower line, and below the expected bottom: the
    // sheet's own top and bottom edges, which meet its sides.
    for (int32_t x = 0; x < W; ++x) {
        const int32_t last = std::min(sk.rowAt(i.nBorderPos_T_X, i.nBorderPos_T_Y + d004, x), H - 1);
        for (int32_t y = 0; y <= last; ++y)
            edgeRow(y)[x] = 0;
        if (r.cropBottom == 0)
            continue;
        const int32_t first = std::max(sk.rowAt(i.nBorderPos_B_X, i.nBorderPos_B_Y - d004, x), 0);
        for (int32_t y = first; y < H; ++y)
            edgeRow(y)[x] = 0;
    }
    // Beside either side the sheet's own edge goes, and only that beside
    // a side that is searched: the document may lie anywhere across the
    // sheet, also under or beyond an end of the pattern, and up to the
    // sheet's edge. Beside one that is not, all that lies outside the
    // document the crop found there goes as well.
    const int32_t limitL = std::max(i.nBorderPos_L_X, sk.colAt(r.refLX, r.refLY, i.nBorderPos_L_Y)) - d02;
    const int32_t limitR = std::min(i.nBorderPos_R_X, sk.colAt(r.refRX, r.refRY, i.nBorderPos_R_Y)) + d02;
    const uint8_t kinds = uint8_t(r.edgeKinds);
    const auto borderL = [&](int32_t y) { return sk.colAt(i.nBorderPos_L_X, i.nBorderPos_L_Y, y); };
    const auto borderR = [&](int32_t y) { return sk.colAt(i.nBorderPos_R_X, i.nBorderPos_R_Y, y); };
    const auto findL = [&](int32_t y) { return findSheetEdge(edgeRow(y), W, borderL(y), 1, d004, d008, kinds); };
    const auto findR = [&](int32_t y) { return findSheetEdge(edgeRow(y), W, borderR(y), -1, d004, d008, kinds); };
    // A document lies against a side when a line of it runs into the
    // sheet's edge there (above the bottom line: the sheet's own bottom
    // edge meets its sides too where the bottom is not cleared), and its
    // own edge does not run beside the sheet's: 0.2 inch of that shows a
    // line that met the sheet's edge only through the steps of two turned
    // edges a pixel apart.
    bool meetsL = false, meetsR = false;
    int32_t besideL = 0, besideR = 0;
    for (int32_t y = 0; y < H; ++y) {
        const SheetEdgeRow left = findL(y), right = findR(y);
        if (y < sk.rowAt(i.nBorderPos_B_X, i.nBorderPos_B_Y - d004, borderL(y))) {
            meetsL = meetsL || left.lineMeetsEdge;
            besideL += left.edgeBeside ? 1 : 0;
        }
        if (y < sk.rowAt(i.nBorderPos_B_X, i.nBorderPos_B_Y - d004, borderR(y))) {
            meetsR = meetsR || right.lineMeetsEdge;
            besideR += right.edgeBeside ? 1 : 0;
        }
    }
    touched.left = meetsL && besideL < d02;
    touched.right = meetsR && besideR < d02;
    // The sheet's edge goes up to its run's end. A line meeting it stays
    // from the border inward beside a document lying against that side
    // (where the bottom search's corner trace then ends), and from 0.04
    // inch inside the border, past the sheet's edge, beside another.
    const auto endOf = [&](const SheetEdgeRow &row, int32_t border, bool sideTouched) {
        if (!row.lineMeetsEdge)
            return row.runEnd;
        return sideTouched ? border : row.windowEnd;
    };
    for (int32_t y = 0; y < H; ++y) {
        uint8_t *e = edgeRow(y);
        const SheetEdgeRow left = findL(y), right = findR(y);
        int32_t l = clearTo(e, W, 1, endOf(left, borderL(y), touched.left));
        if (r.cropLeft == 0) {
            const int32_t limit = sk.colAt(limitL, i.nBorderPos_L_Y, y);
            for (int32_t x = 0; x <= std::min(limit, W - 1); ++x)
                e[x] = 0;
            l = std::max(l, limit);
        }
        if (r.checkBackground == 1 && l + 1 < W / 2)
            clearBackgroundKinds(e, lumRow(y), std::max(l + 1, 0), W / 2, 1, r);
        int32_t start = clearTo(e, W, -1, endOf(right, borderR(y), touched.right));
        if (r.cropRight == 0) {
            const int32_t limit = std::max(0, sk.colAt(limitR, i.nBorderPos_R_Y, y));
            for (int32_t x = limit; x < W; ++x)
                e[x] = 0;
            start = std::min(start, limit);
        }
        if (r.checkBackground == 1 && start < W && start - 1 >= W / 2)
            clearBackgroundKinds(e, lumRow(y), std::min(start - 1, W - 1), W / 2, -1, r);
    }
    LVLOG(kLogStep, "Out\n");
    return touched;
}
