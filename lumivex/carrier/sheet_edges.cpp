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

// Samples beside one border point: inner and outer means.
void sideMeans(const CDCInfo &i, int32_t px, int32_t py, int32_t innerDir, const CSBackgroundCheck &c, Means &inner,
               Means &outer)
{
    const uint8_t *lum = i.pSmpImageLum.data();
    const uint8_t *roi = i.pROI.empty() ? nullptr : i.pROI.data() + i.nEdgeOriginOffset;
    const bool masked = roi != nullptr && i.nROIStride > 0;
    const int32_t W = i.SampleWidth, H = i.SampleHeight;
    for (int32_t y = py; y < py + 5; ++y) {
        if (y < 0 || y >= H)
            continue;
        for (int32_t m = 0; m < c.len; ++m) {
            for (int k = 0; k < 2; ++k) {
                const int32_t x = k == 0 ? px + innerDir * (c.gap + m) : px - innerDir * (c.gap + m);
                if (x < 0 || x >= W || (masked && roi[int64_t(y) * i.nROIStride + x] == 0))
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

} // namespace

void cdcsCSRemoveEdge(CDCInfo &i, const CSEdgeRemoval &r)
{
    LVLOG(kLogStep, "In\n");
    uint8_t *edge = i.edgeOrigin();
    const int32_t W = i.SampleWidth, H = i.SampleHeight, dpi = i.SampleResolution;
    if (edge == nullptr || i.pSmpImageLum.empty() || W < 1 || H < 1) {
        LVLOG(kLogStep, "Out\n");
        return;
    }
    const SkewLines sk{rnd(4096 * std::tan(-lv::cs::kDegree * r.angle))};
    const int32_t d004 = rnd(0.04 * dpi), d008 = rnd(0.08 * dpi), d02 = rnd(0.2 * dpi);
    const auto edgeRow = [&](int32_t y) { return edge + int64_t(y) * i.nEdgeStride; };
    const auto lumRow = [&](int32_t y) { return i.pSmpImageLum.data() + int64_t(y) * i.nSmpStride; };
    // Above the pattern's lower line.
    for (int32_t x = 0; x < W; ++x) {
        const int32_t last = std::min(sk.rowAt(i.nBorderPos_T_X, i.nBorderPos_T_Y + d004, x), H - 1);
        for (int32_t y = 0; y <= last; ++y)
            edgeRow(y)[x] = 0;
    }
    // Beside a side that is searched, the sheet's own edge goes: the
    // document may lie anywhere across the sheet, also under or beyond an
    // end of the pattern. Beside one that is not, only what lies outside
    // the document the crop found there.
    const int32_t limitL = r.cropLeft != 0
                               ? i.nBorderPos_L_X + d008
                               : std::max(i.nBorderPos_L_X, sk.colAt(r.refLX, r.refLY, i.nBorderPos_L_Y)) - d02;
    const int32_t limitR = r.cropRight != 0
                               ? i.nBorderPos_R_X - d008
                               : std::min(i.nBorderPos_R_X, sk.colAt(r.refRX, r.refRY, i.nBorderPos_R_Y)) + d02;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t *e = edgeRow(y);
        const int32_t l = sk.colAt(limitL, i.nBorderPos_L_Y, y);
        for (int32_t x = 0; x <= std::min(l, W - 1); ++x)
            e[x] = 0;
        if (r.checkBackground == 1 && l + 1 < W / 2)
            clearBackgroundKinds(e, lumRow(y), std::max(l + 1, 0), W / 2, 1, r);
        const int32_t rl = sk.colAt(limitR, i.nBorderPos_R_Y, y);
        if (rl < W) {
            const int32_t start = std::max(0, rl);
            for (int32_t x = start; x < W; ++x)
                e[x] = 0;
            if (r.checkBackground == 1 && start - 1 >= W / 2)
                clearBackgroundKinds(e, lumRow(y), std::min(start - 1, W - 1), W / 2, -1, r);
        }
    }
    // Below the expected bottom.
    if (r.cropBottom != 0) {
        for (int32_t x = 0; x < W; ++x) {
            const int32_t first = std::max(sk.rowAt(i.nBorderPos_B_X, i.nBorderPos_B_Y - d004, x), 0);
            for (int32_t y = first; y < H; ++y)
                edgeRow(y)[x] = 0;
        }
    }
    LVLOG(kLogStep, "Out\n");
}
