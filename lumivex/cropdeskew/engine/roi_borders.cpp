// Background of the region-of-interest map: outside the edge lines, grown
// through edge-free samples, and along dark shadows.
#include "cropdeskew/engine/roi_borders.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/rounding.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "frame/logger.h"

namespace {

// Marks the backing around a document in a region map, in two passes over the same samples. The
// first pass works from the found border lines, column by column or row by row, and uses the edge
// map to correct each line's position locally. The second starts from pixels already holding
// byFill, so it needs the first pass or another source of background to have run before it. It
// floods outward from them up to the edges, then may extend the result a limited distance into
// dark shadow. Both passes write the caller's region map in place and share the Maps view for edge
// tests.
constexpr uint32_t kLogError = 0x80000001;

using lv::cdc::rnd;

// A view of the caller's buffers that owns nothing. The bit test checks its coordinates, which
// lets the neighbour searches run past the frame, while the region accessor does not, so callers
// must stay inside w x h.
struct Maps {
    const uint8_t *edge;
    int32_t edgeStride;
    uint8_t *roi;
    int32_t roiStride, w, h, mask, n;

    bool bit(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < w && y < h && (edge[int64_t(y) * edgeStride + x] & mask) != 0;
    }
    // Edge at (x, y), or within n - 1 pixels across a line running along
    // x (horizontal) or along y (vertical).
    bool lineEdge(int32_t x, int32_t y, bool horizontal) const
    {
        if (bit(x, y))
            return true;
        for (int32_t d = 1; d < n; ++d)
            if (horizontal ? (bit(x - d, y) || bit(x + d, y)) : (bit(x, y - d) || bit(x, y + d)))
                return true;
        return false;
    }
    // Edge at (x, y) or within n - 1 pixels in any of the four directions.
    bool nearEdge(int32_t x, int32_t y) const
    {
        if (bit(x, y))
            return true;
        for (int32_t d = 1; d < n; ++d)
            if (bit(x - d, y) || bit(x + d, y) || bit(x, y - d) || bit(x, y + d))
                return true;
        return false;
    }
    uint8_t &at(int32_t x, int32_t y) const { return roi[int64_t(y) * roiStride + x]; }
};

// Becomes n in Maps, where searches reach n - 1 pixels: 200 dpi and 0.02 inch give 4, so 3 pixels
// to either side. The cap of 16 bounds the cost per pixel, and 0 or 1 leaves only the pixel
// itself.
int32_t slackPixels(int32_t res, double slack) { return std::min(16, rnd(res * slack)); }

} // namespace

// Returns 1 when done, 2 when the map is missing or too small, and kCdcBadValue without line data;
// the map is untouched in the last two cases.
int32_t cdcSetROIBorders(const lv::cdc::RoiMaps &maps, double dTan, double dSlack, const int32_t *pnFound,
                         const int32_t *pnBorderPosX, const int32_t *pnBorderPosY)
{
    const int32_t nEdgeMask = maps.nEdgeMask;
    const uint8_t byFill = maps.byFill;
    const uint8_t *pEdge = maps.pEdge;
    const int32_t nEdgeStride = maps.nEdgeStride;
    uint8_t *pROI = maps.pROI;
    const int32_t nROIStride = maps.nROIStride;
    const int32_t nWidth = maps.nWidth, nHeight = maps.nHeight, nResolution = maps.nResolution;
    if (pROI == nullptr || nROIStride < 1 || nWidth < 1 || nHeight < 1 || nROIStride < nWidth || nResolution <= 49) {
        LVLOG(kLogError, "Warning!! - Too small image. Disable function. Msg=%d\n", 2);
        return 2;
    }
    if (pnFound == nullptr || pnBorderPosX == nullptr || pnBorderPosY == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    // A missing or too narrow edge map is not an error here; the lines alone then decide the fill.
    const bool haveEdges = pEdge != nullptr && nEdgeStride >= nWidth;
    const Maps m{pEdge, nEdgeStride, pROI, nROIStride, nWidth, nHeight, nEdgeMask, slackPixels(nResolution, dSlack)};
    // The slope is held in 1/4096 steps. For dTan 0.01, g is 41, and a distance of 100 gives (4100
    // + 2048) >> 12 = 1; working on the absolute distance makes -100 give -1.
    const int64_t g = rnd(dTan * 4096.0);
    const auto shift = [g](int64_t i) -> int64_t {
        const int64_t a = i < 0 ? -i : i;
        const int64_t s = a == 0 ? 0 : (a * g + 2048) >> 12;
        return i < 0 ? -s : s;
    };
    const int32_t *X = pnBorderPosX, *Y = pnBorderPosY;
    const int32_t W = nWidth, H = nHeight;
    // Line position of side `side` at position q along it, not yet limited.
    const auto line = [&](int side, int32_t q) -> int64_t {
        // The slope enters with opposite signs for the two pairs of sides, which keeps left and
        // right perpendicular to top and bottom.
        switch (side) {
        case 0: return Y[0] + shift(q - X[0]);
        case 1: return X[1] - shift(q - Y[1]);
        case 2: return X[2] - shift(q - Y[2]);
        default: return Y[3] + shift(q - X[3]);
        }
    };
    // Pixel at depth p and position q of a side (rows for top and bottom).
    const auto pix = [&](int side, int32_t q, int32_t p) -> uint8_t & {
        return side == 0 || side == 3 ? m.at(q, p) : m.at(p, q);
    };
    for (int side = 0; side < 4; ++side) {
        if (pnFound[side] == 0)
            continue;
        const bool horizontal = side == 0 || side == 3;
        const int32_t len = horizontal ? W : H, depth = horizontal ? H : W;
        const int outward = side == 0 || side == 1 ? -1 : 1;
        // A line may leave the image on a slant, so its depth is clamped before it is used to
        // index the map.
        const auto limit = [&](int64_t p) { return int32_t(std::clamp<int64_t>(p, 0, depth - 1)); };
        // The outside of depth p: before it for top and left, from it (right)
        // or after it (bottom) for the others.
        const auto fillOutside = [&](int32_t q, int32_t p) {
            if (outward < 0) {
                for (int32_t d = 0; d < p; ++d)
                    pix(side, q, d) = byFill;
            } else {
                for (int32_t d = side == 2 ? p : p + 1; d < depth; ++d)
                    pix(side, q, d) = byFill;
            }
        };
        if (!haveEdges) {
            const int32_t a = limit(line(side, 0)), b = limit(line(side, len - 1));
            // The outermost of the line's two end depths bounds a straight band; the second loop
            // follows the slant. For a top line going from 3 to 9, rows 0 to 2 are filled first,
            // and a column where the line is at 7 gets rows 0 to 6.
            const int32_t end = outward < 0 ? std::min(a, b) : std::max(a, b);
            for (int32_t q = 0; q < len; ++q)
                fillOutside(q, end);
            for (int32_t q = 0; q < len; ++q)
                fillOutside(q, limit(line(side, q)));
            continue;
        }
        for (int32_t q = 0; q < len; ++q) {
            int32_t p = limit(line(side, q));
            const auto edgeAt = [&](int32_t d) {
                return horizontal ? m.lineEdge(q, d, true) : m.lineEdge(d, q, false);
            };
            // When the line lies on an edge, step outward until clear of it, so that the edge
            // itself stays in the document. With edges at rows 8 to 10, n = 1 and a top line at
            // 10, p ends at 7.
            while (p >= 0 && p < depth && edgeAt(p))
                p += outward;
            // The edge reaches the image border, so there is no outside to fill at this position.
            if (p < 0 || p >= depth)
                continue;
            fillOutside(q, p);
            // From the clear position, go back inward up to the first edge, which closes the gap
            // when the line lies too far out. With the top line at 10 and the edge at 14, rows 10
            // to 13 are filled too. Pixels already filled, perhaps by an earlier side, are passed
            // over without an edge test. If no edge turns up, the walk runs to the far side.
            for (int32_t d = p; d >= 0 && d < depth; d -= outward) {
                uint8_t &v = pix(side, q, d);
                if (v == byFill)
                    continue;
                if (edgeAt(d))
                    break;
                v = byFill;
            }
        }
    }
    return 1;
}

// Returns 1 when done or when there is no edge map, 2 for unusable sizes and kCdcLowMemory when
// the growth runs out of memory, in which case the map may be partly grown. The shadow step is
// optional and its failure does not change the result.
int32_t cdcFillROIBorders(const lv::cdc::RoiMaps &maps, double dSlack, const lv::cdc::RoiShadowFill &shadow)
{
    const int32_t nEdgeMask = maps.nEdgeMask;
    const uint8_t byFill = maps.byFill;
    const uint8_t *pEdge = maps.pEdge;
    const int32_t nEdgeStride = maps.nEdgeStride;
    uint8_t *pROI = maps.pROI;
    const int32_t nROIStride = maps.nROIStride;
    const int32_t nWidth = maps.nWidth, nHeight = maps.nHeight, nResolution = maps.nResolution;
    const uint8_t *pLum = shadow.pLum;
    const int32_t nLumStride = shadow.nLumStride;
    const int nDoShadowFill = shadow.nDoShadowFill;
    const int32_t nLumThreshold = shadow.nLumThreshold;
    const int32_t nShadowT = shadow.nShadowT, nShadowL = shadow.nShadowL, nShadowR = shadow.nShadowR,
                  nShadowB = shadow.nShadowB;
    if (pEdge == nullptr || nEdgeStride < 1) {
        LVLOG(kLogError, "Warning!! - No input image. Disable function.\n");
        return 1;
    }
    if (pROI == nullptr || nROIStride < 1 || nWidth < 1 || nHeight < 1 || nResolution < 50 || nROIStride < nWidth ||
        nEdgeStride < nWidth) {
        LVLOG(kLogError, "Warning!! - Too small image. Disable function. Msg=%d\n", 2);
        return 2;
    }
    const Maps m{pEdge, nEdgeStride, pROI, nROIStride, nWidth, nHeight, nEdgeMask, slackPixels(nResolution, dSlack)};
    const int32_t W = nWidth, H = nHeight;
    std::vector<std::pair<int32_t, int32_t>> stack;
    try {
        // Only a starting capacity; push_back can still enlarge the stack, so the growth has to
        // stay inside the try block.
        stack.reserve(size_t(std::max(1, rnd(4.0 * nResolution * nResolution))));
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                // Seeds need only be off an edge themselves, while the pixels grown into must also
                // keep their distance from edges.
                if (m.at(x, y) != byFill || m.bit(x, y))
                    continue;
                stack.push_back({x, y});
                while (!stack.empty()) {
                    const auto [cx, cy] = stack.back();
                    stack.pop_back();
                    const int32_t nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
                    for (int k = 0; k < 4; ++k) {
                        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= W || ny[k] >= H)
                            continue;
                        uint8_t &v = m.at(nx[k], ny[k]);
                        // The distance test keeps the flood from leaking through small breaks:
                        // with n = 4, a break of up to 6 pixels in a straight horizontal or
                        // vertical edge stays closed.
                        if (v == byFill || m.nearEdge(nx[k], ny[k]))
                            continue;
                        // Marked before it is pushed, so the growth does not push the same pixel
                        // twice.
                        v = byFill;
                        stack.push_back({nx[k], ny[k]});
                    }
                }
            }
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(8 * W));
        return lv::cdc::kCdcLowMemory;
    }
    const int32_t widths[4] = {nShadowT, nShadowL, nShadowR, nShadowB};
    // A negative allowance is what asks for filling on a side; with none, the grown map is final.
    if (nLumThreshold <= 23 || nDoShadowFill == 0 || pLum == nullptr || nLumStride <= 0 ||
        std::none_of(widths, widths + 4, [](int32_t s) { return s < 0; }))
        return 1;
    std::vector<uint8_t> copy;
    try {
        copy.resize(size_t(W) * size_t(H));
    } catch (const std::bad_alloc &) {
        // The growth is already in the map, so the call still succeeds without the shadow step.
        LVLOG(kLogError, "Warning!! Memory allocation failed. Skip shadow filling.\n");
        return 1;
    }
    // Fills go into the copy while tests read the unchanged map. Otherwise a pixel just filled
    // would count as background, start a new run and carry the fill beyond its reach.
    for (int32_t y = 0; y < H; ++y)
        std::copy(&m.at(0, y), &m.at(0, y) + W, &copy[size_t(y) * W]);
    const auto before = [&](int32_t x, int32_t y) { return m.at(x, y) == byFill; };
    const auto dark = [&](int32_t x, int32_t y) { return pLum[int64_t(y) * nLumStride + x] < nLumThreshold; };
    // Per side: the step from the background pixel into the document.
    const int32_t dx[4] = {0, 1, -1, 0}, dy[4] = {1, 0, 0, -1};
    for (int side = 0; side < 4; ++side) {
        if (widths[side] > -2)
            continue;
        // An allowance of -4 fills up to 3 pixels, and -1 would fill none, which is why it is
        // skipped above.
        const int32_t reach = -widths[side] - 1;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const int32_t x1 = x + dx[side], y1 = y + dy[side];
                // A run starts only where background meets document along this side's direction
                // and the background pixel is itself dark.
                if (x1 < 0 || y1 < 0 || x1 >= W || y1 >= H || !before(x, y) || before(x1, y1) || !dark(x, y))
                    continue;
                int32_t px = x1, py = y1;
                for (int32_t k = 0; k < reach; ++k) {
                    // The run ends at the first bright or background pixel. With reach 3, dark
                    // rows 9 to 11 and background up to row 9, a top run fills rows 10 and 11 and
                    // stops at 12.
                    if (px < 0 || py < 0 || px >= W || py >= H || before(px, py) || !dark(px, py))
                        break;
                    copy[size_t(py) * W + px] = byFill;
                    px += dx[side];
                    py += dy[side];
                }
            }
    }
    for (int32_t y = 0; y < H; ++y)
        std::copy(&copy[size_t(y) * W], &copy[size_t(y) * W] + W, &m.at(0, y));
    return 1;
}
