/*
 * side_crop.cpp - border profiles and the left/right edge sweeps.
 */
#include "cropdeskew/engine/side_crop.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/shadow_profile.h"
#include "frame/logger.h"

namespace {

// Measures runs along the four borders of an edge map, and finds the left or right document edge
// in it. cdcCompensateRotatedBorder writes the four profiles through profileRuns. Each cropping
// call reads a border profile from its parameters: croppingSide first lets borderTouchRow see
// whether the document lies against the image border, and otherwise sweeps a skewed line inward
// until enough edge pixels gather, then has the shadow measured there. Positions are written into
// the shared CDCInfo. The right side compares its result with the left position stored there, so
// that must be set first.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;

/* One border line of the edge map: position i along it, depth j inward. */
struct BorderLine {
    // The two strides let one routine serve all four borders; inward is negative for the bottom
    // and right lines, which are read back into the image.
    const uint8_t *first; // the pixel at position 0, depth 0
    ptrdiff_t along, inward;
    int32_t length;
    uint8_t at(int32_t i, int32_t j) const { return first[i * along + j * inward]; }
};

/* Runs of non-zero bytes with gaps of at most maxGap along the line; each
 * run longer than minRun stores its count of bytes above 15 on the first
 * depth lines at its start (atStart) or its end. */
void profileRuns(const BorderLine &line, int32_t *profile, bool atStart, int32_t depth, int32_t maxGap, int32_t minRun)
{
    int32_t i = 0;
    while (i < line.length) {
        if (line.at(i, 0) == 0) {
            ++i;
            continue;
        }
        const int32_t start = i;
        int32_t last = i;
        // With maxGap 2 and the last set byte at 10, a set byte at 13 still joins the run, as only
        // 11 and 12 are empty. A byte at 14 starts a new one.
        for (++i; i < line.length && i - last <= maxGap + 1; ++i) {
            if (line.at(i, 0) != 0)
                last = i;
        }
        // i now lies just past the gap that ended the run (or at the line's end).
        if (last - start + 1 <= minRun)
            continue;
        // Any non-zero byte on the border line extends a run, but only bytes above 15 are counted,
        // over all depth lines.
        int32_t count = 0;
        for (int32_t j = 0; j < depth; ++j) {
            for (int32_t k = start; k <= last; ++k)
                count += line.at(k, j) > 15 ? 1 : 0;
        }
        // The whole count goes to one end of the run and the other entries stay 0, so a positive
        // entry marks where a run starts or ends.
        profile[atStart ? start : last] = count;
    }
}

} // namespace

int32_t cdcCompensateRotatedBorder(const uint8_t *pEdge, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                   double dAngle, const lv::cdc::BorderProfiles &profiles, int32_t nDepth,
                                   int32_t nMaxGap, int32_t nMinRun)
{
    int32_t *pnTop = profiles.pnTop, *pnLeft = profiles.pnLeft, *pnRight = profiles.pnRight,
            *pnBottom = profiles.pnBottom;
    LVLOG(kLogStep, "In\n");
    int32_t result = 1;
    if (pnTop == nullptr || pnLeft == nullptr || pnRight == nullptr || pnBottom == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        result = lv::cdc::kCdcNullParameter;
    } else {
        // The profiles are cleared before the remaining checks, so a failure after this point
        // leaves zeros in them.
        std::fill_n(pnTop, std::max(nWidth, 0), 0);
        std::fill_n(pnBottom, std::max(nWidth, 0), 0);
        std::fill_n(pnLeft, std::max(nHeight, 0), 0);
        std::fill_n(pnRight, std::max(nHeight, 0), 0);
        // With almost no skew the zero profiles are the result, and the edge image is not even
        // looked at.
        if (std::fabs(dAngle) < 0.1) {
            result = 1;
        } else if (nWidth < nMinRun || nHeight < nMinRun || pEdge == nullptr || nWidth < 1 || nHeight < 1 ||
                   nStride < nWidth) {
            LVLOG(kLogError, "Error!! Wrong parameters - Bad edge image.\n");
            result = lv::cdc::kCdcBadValue;
        } else if (nMaxGap >= nMinRun || nDepth >= nMinRun || nMaxGap < 0) {
            // The counted lines must stay inside the image (depth < run <= side).
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            result = lv::cdc::kCdcBadValue;
        } else {
            // The sign of the skew decides which end of a run is marked: for a positive angle the
            // start on the top and right lines, and the far end on the bottom and left lines.
            const bool a = dAngle > 0;
            const ptrdiff_t s = nStride;
            const BorderLine top{pEdge, 1, s, nWidth};
            const BorderLine bottom{pEdge + (nHeight - 1) * s, 1, -s, nWidth};
            const BorderLine left{pEdge, s, 1, nHeight};
            const BorderLine right{pEdge + (nWidth - 1), s, -1, nHeight};
            profileRuns(top, pnTop, a, nDepth, nMaxGap, nMinRun);
            profileRuns(bottom, pnBottom, !a, nDepth, nMaxGap, nMinRun);
            profileRuns(left, pnLeft, !a, nDepth, nMaxGap, nMinRun);
            profileRuns(right, pnRight, a, nDepth, nMaxGap, nMinRun);
        }
    }
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}

namespace {

/* The sweep of one side; right mirrors the left one. */
// A document lying against the image border over most rows [rowBegin,
// rowEnd): the row its side line passes through, or -1. *listed receives
// the rows with an edge at the border.
int32_t borderTouchRow(bool right, const SideCropParams &p, CDCInfo &info, int32_t rowBegin, int32_t rowEnd,
                       std::vector<int32_t> *listed)
{
    const int32_t W = info.SampleWidth, H = info.SampleHeight;
    const uint8_t *edge = info.edgeOrigin();
    const ptrdiff_t stride = info.nEdgeStride;
    const int32_t *profile = p.pnBorderProfile;
    const int32_t rows = std::max(0, rowEnd - rowBegin);
    // Clamped so that the columns read stay inside the image even when it is narrower than
    // nTouchCols.
    const int32_t touchCols = std::clamp(p.nTouchCols, 0, W);
    int64_t touchCount = 0;
    for (int32_t l = rowBegin; l < rowEnd; ++l) {
        int32_t inRow = 0;
        for (int32_t j = 0; j < touchCols; ++j)
            inRow += (edge[l * stride + (right ? W - 1 - j : j)] & p.nEdgeMask) != 0 ? 1 : 0;
        // Rows are added in ascending order, so the entries picked below by their place in the
        // list are order statistics of the row numbers.
        if (inRow > 0)
            listed->push_back(l);
        touchCount += inRow;
    }
    // The count must exceed a share of the border area as well as a fixed minimum: 4 columns, 500
    // rows and a ratio of 0.5 require more than 1000 edge pixels.
    const int64_t touchLimit =
        std::max<int64_t>(int64_t(double(touchCols) * rows * p.dTouchRatio), int64_t(p.nTouchMinCount));
    if (touchCount <= touchLimit || listed->empty())
        return -1;
    const size_t k = listed->size();
    const bool largest = right ? p.dAngle <= -p.fAngleMin : p.dAngle >= p.fAngleMin;
    const bool smallest = right ? p.dAngle >= p.fAngleMin : p.dAngle <= -p.fAngleMin;
    // With little skew the median touching row is used.
    int32_t y = (*listed)[k / 2];
    if (largest) {
        // With skew, the line passes through the lowest row marked in the profile; the row three
        // quarters down the list serves only when no row is marked. The other direction mirrors
        // this with the first marked row and the first quarter.
        y = (*listed)[3 * k / 4];
        for (int32_t i = H - 1; i >= 0; --i) {
            if (profile[i] > 0)
                return i;
        }
    } else if (smallest) {
        y = (*listed)[k / 4];
        for (int32_t i = 0; i < H; ++i) {
            if (profile[i] > 0)
                return i;
        }
    }
    return y;
}

int32_t croppingSide(bool right, const SideCropParams &p, CDCInfo *info, int32_t *pnFound, int32_t *pnShadow)
{
    // Both outputs are cleared before the checks, so that a refused call reports nothing found and
    // no shadow.
    if (pnFound != nullptr)
        *pnFound = 0;
    if (pnShadow != nullptr)
        *pnShadow = 0;
    const int32_t W = info != nullptr ? info->SampleWidth : 0, H = info != nullptr ? info->SampleHeight : 0;
    const uint8_t *edge = info != nullptr ? info->edgeOrigin() : nullptr;
    if (p.nShadowRows < 1 || p.nEdgeWindow < 1 || info == nullptr || pnFound == nullptr || pnShadow == nullptr ||
        edge == nullptr || W < 1 || H < 1 || info->nEdgeStride < W || p.pnBorderProfile == nullptr ||
        p.nFixedBits < 1 || p.nFixedBits > 24) {
        LVLOG(kLogError, "Error!! - Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    const int32_t R = info->SampleResolution;
    // This figure only sets the size limit tested below and the size that is logged; the lists
    // themselves are sized by the rows and the window.
    const uint64_t words = uint64_t(std::max(p.nMemExtra, 0)) + uint64_t(H) + uint64_t(std::max(p.nEdgeWindow, 64));
    std::vector<int32_t> offsets, listed, listed2, window;
    // Each row's window as the sweep left it: the column it ended at and
    // its counts of edge pixels under each mask.
    std::vector<int32_t> windowAt, windowEdges, windowEdges2;
    try {
        if (words * 4 > UINT32_MAX)
            throw std::bad_alloc();
        offsets.resize(size_t(H));
        listed.reserve(size_t(H));
        listed2.reserve(size_t(H));
        window.assign(size_t(p.nEdgeWindow), 0);
        // INT32_MIN stands for a row without a window yet. It cannot equal a neighbouring column,
        // so the first visit counts the window in full.
        windowAt.assign(size_t(H), INT32_MIN);
        windowEdges.assign(size_t(H), 0);
        windowEdges2.assign(size_t(H), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              uint32_t(std::min<uint64_t>(words * 4, UINT32_MAX)));
        return lv::cdc::kCdcLowMemory;
    }

    // Search rows: the end-of-page gap and a guard stay out; the reference
    // row is the bottom when the skew moves this side's lower end outward.
    const int32_t K = int32_t((p.dSzEOPGap + p.dBottomGuard) * R);
    const int32_t end = std::max(0, H - K);
    const bool fromBottom = right ? p.dAngle < 0 : p.dAngle > 0;
    const int32_t U = std::min(fromBottom ? info->nDocPos_Bottom + K : info->nDocPos_Top, H - 1);
    int32_t rowBegin = 0, rowEnd = end;
    if (fromBottom) {
        rowBegin = info->nDocPos_Top;
        rowEnd = U < end ? U + 1 : end;
    } else {
        rowBegin = U;
    }
    rowBegin = std::max(rowBegin, 0);
    rowEnd = std::min(rowEnd, H);

    const int32_t b = p.nFixedBits;
    // The tangent is held with b fraction bits, and half a unit is added before the shift to
    // round. With b = 10 and a tangent of 0.02, t is 20, and the row 100 below U gets (512 + 2000)
    // >> 10 = 2. Row U has offset 0, so a sweep column is named by where it crosses that row.
    const int64_t t = lv::cdc::rnd(p.dTan * double(1 << b));
    for (int32_t l = 0; l < H; ++l)
        offsets[size_t(l)] = int32_t(((int64_t(1) << (b - 1)) + int64_t(l - U) * t) >> b);

    const ptrdiff_t stride = info->nEdgeStride;
    auto isEdge = [&](int32_t x, int32_t y) { return (edge[y * stride + x] & p.nEdgeMask) != 0; };
    // References into the record, so assigning them stores the side's position for the caller.
    int32_t &posX = right ? info->nBorderPos_R_X : info->nBorderPos_L_X;
    int32_t &posY = right ? info->nBorderPos_R_Y : info->nBorderPos_L_Y;
    const int32_t *profile = p.pnBorderProfile;

    // A document against the border has no backing beside it, so the sweep and the shadow walk are
    // skipped.
    if (const int32_t y = borderTouchRow(right, p, *info, rowBegin, rowEnd, &listed); y >= 0) {
        posX = right ? W - 1 : 0;
        posY = y;
        *pnFound = 1;
        return 1;
    }

    // Column sweep from the image border inward.
    const int32_t lo = right ? std::max(info->nDocPos_Left, 0) : 0;
    const int32_t hi = right ? W - 1 : std::min(W, info->nDocPos_Right) - 1; // inclusive
    const int32_t win = p.nEdgeWindow;
    int32_t ringSum = 0; // counts of the previous win - 1 columns
    int32_t edgeCol = -1, move = 0;
    for (int32_t n = 0; n <= hi - lo; ++n) {
        const int32_t m = right ? hi - n : lo + n;
        int32_t count = 0, count2 = 0, profileSum = 0;
        // Reset for each column, so that after the break it belongs to the column that was found.
        move = 0;
        listed.clear();
        listed2.clear();
        for (int32_t l = rowBegin; l < rowEnd; ++l) {
            // The sweep line crosses row l at column d, which moves one column inward with each
            // step of n, as the row's offset is fixed.
            const int32_t d = m - offsets[size_t(l)];
            if (right ? (d < lo || d > W - 2) : (d < 1 || d > hi))
                continue;
            // Near the border the window is cut short. On the left it stops at column 1, so column
            // 0 is not counted.
            const int32_t reach = right ? std::min(win, W - d) : std::min(d, win);
            // The window's pixels: d and reach - 1 more towards the image
            // border. From the last column the window gains d and loses
            // the pixel a whole window beyond it, when that lay inside.
            const uint8_t *const row = edge + l * stride;
            int32_t &at = windowAt[size_t(l)], &edges = windowEdges[size_t(l)], &edges2 = windowEdges2[size_t(l)];
            const int32_t outward = right ? 1 : -1;
            // Updating the counts from the previous column avoids reading the whole window again.
            // On the left with a window of 5, going from d = 7 to 8 adds column 8 and drops column
            // 3.
            if (at == d + outward) {
                const int32_t gone = d + outward * win;
                // The bounds match those of reach: a pixel outside them was never counted and must
                // not be taken off.
                if (gone >= (right ? 0 : 1) && gone <= W - 1) {
                    edges -= (row[gone] & p.nEdgeMask) != 0 ? 1 : 0;
                    edges2 -= (row[gone] & p.nEdgeMask2) != 0 ? 1 : 0;
                }
                edges += (row[d] & p.nEdgeMask) != 0 ? 1 : 0;
                edges2 += (row[d] & p.nEdgeMask2) != 0 ? 1 : 0;
            } else {
                edges = edges2 = 0;
                for (int32_t j = 0; j < reach; ++j) {
                    const uint8_t px = row[right ? d + j : d - j];
                    edges += (px & p.nEdgeMask) != 0 ? 1 : 0;
                    edges2 += (px & p.nEdgeMask2) != 0 ? 1 : 0;
                }
            }
            at = d;
            const bool had = edges > 0, had2 = edges2 > 0;
            if (had)
                listed.push_back(l);
            // count2 adds up whole windows under the second mask, while count takes only the pixel
            // on the line itself under the first.
            count2 += edges2;
            if (isEdge(d, l))
                ++count;
            if (had2)
                listed2.push_back(l);
            // Profile entries count only while the far end of a full window is still close to the
            // image border. They then raise the score, and move records how far the window reaches
            // outward, to be added to the position later.
            const bool nearBorder = right ? (W - 1) - (d + win - 1) < p.nProfileNear : d - win + 1 < p.nProfileNear;
            if (had && nearBorder && profile[l] > 0) {
                profileSum += profile[l];
                move = reach - 1;
            }
        }
        // The second mask's pixels weigh three quarters: a count of 10, a count2 of 40, no profile
        // and a ring sum of 25 give 10 + 30 + 25 = 65.
        const int32_t score = count + ((3 * count2) >> 2) + profileSum + ringSum;
        if (score > p.nEdgeThreshold) {
            edgeCol = m;
            break;
        }
        // The ring has win - 1 slots, and the slot for n holds the count from win - 1 columns
        // back, which leaves the sum as the new one enters. A window of 1 has no earlier columns,
        // and its modulus would be 0.
        if (win > 1) {
            ringSum += count - window[size_t(n % (win - 1))];
            window[size_t(n % (win - 1))] = count;
        }
    }

    int32_t result = 1;
    // No column scored enough: pnFound stays 0, and the document's known side at half its height
    // serves as the position.
    if (edgeCol < 0) {
        *pnShadow = 0;
        posX = right ? info->nDocPos_Right : info->nDocPos_Left;
        posY = (info->nDocPos_Bottom + info->nDocPos_Top) / 2;
    } else {
        // The middle row with an edge under the first mask is preferred, then one under the
        // second. Both lists can be empty when earlier columns carried the score; half the image
        // height is used then.
        const std::vector<int32_t> &rowsSeen = !listed.empty() ? listed : listed2;
        const int32_t y = rowsSeen.empty() ? H / 2 : rowsSeen[rowsSeen.size() / 2];
        if (p.nKeepShadow == 0) {
            const ShadowWalkLR walk{p.nEdgeWindow,    p.nShadowRows,   p.nShadowInside,
                                    p.nShadowOutside, p.nShadowMinRun, p.nShadowMinLen,
                                    p.nShadowRiseSum, p.nShadowStep,   p.nShadowStrongStep};
            result = cdcDetectShadowLR(right ? -1 : 1, 0, pnShadow, {info->pSmpImageLum.data(), W, H, info->nSmpStride},
                                       int32_t(rowsSeen.size()), edgeCol, rowsSeen.data(), offsets.data(), walk);
            // Negative results end the call before the position is stored or reported as found.
            // The result for no shadow, 105, is above 0, so the edge is kept and 105 is returned
            // at the end.
            if (result < 1)
                return result;
        }
        // Carries the edge from row U to row y: with y 250 rows below U and a tangent of 0.02 the
        // skew is 5, so an edge column of 60 becomes 55.
        const int32_t skew = int32_t(0.5 - (U - y) * p.dTan);
        // move and nEdgeBack both push the position outward, to the right on the right side and to
        // the left on the left side.
        const int32_t x = right ? edgeCol - skew + move + p.nEdgeBack : edgeCol - skew - move - p.nEdgeBack;
        posX = std::clamp(x, 0, W - 1);
        posY = y;
        *pnFound = 1;
        if (right) {
            // A right edge this close to the left one is a line inside the document.
            const int64_t dx = posX - info->nBorderPos_L_X, dy = posY - info->nBorderPos_L_Y;
            // At a resolution of 100 the two positions must be more than 80 pixels apart. Squared
            // distances are compared, in 64 bits, which needs no root. A closer edge is turned
            // back into a miss, with the same fallback position as when none is found.
            const int64_t limit = int64_t(0.8 * R);
            if (dx * dx + dy * dy <= limit * limit) {
                *pnFound = 0;
                *pnShadow = 0;
                posX = info->nDocPos_Right;
                posY = (info->nDocPos_Bottom + info->nDocPos_Top) / 2;
            }
        }
    }
    return result;
}

// One place to log, whichever return croppingSide takes. A positive result only says that the
// search ran; *pnFound tells whether an edge was met.
int32_t croppingEntry(bool right, const SideCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow)
{
    const int32_t result = croppingSide(right, p, pInfo, pnFound, pnShadow);
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}

} // namespace

int32_t cdcCroppingLeft(const SideCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow)
{
    LVLOG(kLogStep, "In\n");
    return croppingEntry(false, p, pInfo, pnFound, pnShadow);
}

int32_t cdcCroppingRight(const SideCropParams &p, CDCInfo *pInfo, int32_t *pnFound, int32_t *pnShadow)
{
    LVLOG(kLogStep, "In\n");
    return croppingEntry(true, p, pInfo, pnFound, pnShadow);
}
