// The merged canvas: layout of two turned sides, and its drawing with
// precomputed byte steps per side.
#include "carrier/canvas.h"

#include <algorithm>
#include <cstring>

#include "cropdeskew/engine/engine_state.h"
#include "frame/logger.h"

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000004;
constexpr uint32_t kLogValues = 0x80000005;

struct Rect {
    int32_t x0, y0, x1, y1; // right and bottom exclusive
};

// A pixel of a wc x hc canvas turned clockwise by `angle`.
void turnPoint(int32_t angle, int32_t wc, int32_t hc, int32_t x, int32_t y, int32_t *tx, int32_t *ty)
{
    switch (angle) {
    case 90:
        *tx = hc - 1 - y;
        *ty = x;
        break;
    case 180:
        *tx = wc - 1 - x;
        *ty = hc - 1 - y;
        break;
    case 270:
        *tx = y;
        *ty = wc - 1 - x;
        break;
    default:
        *tx = x;
        *ty = y;
        break;
    }
}

Rect turnRect(int32_t angle, int32_t wc, int32_t hc, const Rect &r)
{
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return {0, 0, 0, 0};
    int32_t ax, ay, bx, by;
    turnPoint(angle, wc, hc, r.x0, r.y0, &ax, &ay);
    turnPoint(angle, wc, hc, r.x1 - 1, r.y1 - 1, &bx, &by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
}

void sourceWalk(int32_t r, const CDCSImage &s, int32_t c, CDCSPlacement &p)
{
    const int32_t w = s.nWidth, h = s.nHeight, b = s.nBytesPerLine, i = s.nIRBytesPerLine;
    switch (r) {
    case 90:
        p.nSrcX = 0;
        p.nSrcY = h - 1;
        p.nSrcStepX = -b;
        p.nSrcStepY = c;
        p.nIRStepX = -i;
        p.nIRStepY = 1;
        break;
    case 180:
        p.nSrcX = w - 1;
        p.nSrcY = h - 1;
        p.nSrcStepX = -c;
        p.nSrcStepY = -b;
        p.nIRStepX = -1;
        p.nIRStepY = -i;
        break;
    case 270:
        p.nSrcX = w - 1;
        p.nSrcY = 0;
        p.nSrcStepX = b;
        p.nSrcStepY = -c;
        p.nIRStepX = i;
        p.nIRStepY = -1;
        break;
    default:
        p.nSrcX = 0;
        p.nSrcY = 0;
        p.nSrcStepX = c;
        p.nSrcStepY = b;
        p.nIRStepX = 1;
        p.nIRStepY = i;
        break;
    }
}

bool quarterTurn(int32_t a) { return a == 0 || a == 90 || a == 180 || a == 270; }

} // namespace

int32_t cdcsGetCSSize(const CDCSParameters &param, const CDCSImage &first, const CDCSImage &second,
                      CDCSMergeLayout *pLayout, int32_t nIsVerticalMerge)
{
    LVLOG(kLogEntry, "In\n");
    if (pLayout == nullptr)
        return -2;
    pLayout->nWidth = pLayout->nHeight = 0;
    int32_t result = 1;
    const int32_t o = param.lOrientationAngle;
    if (first.nIsReady != 1 || second.nIsReady != 1) {
        LVLOG(kLogError, "Warning!! Wait rear side.\n");
        result = 104;
    } else if (first.nWidth < 1 || first.nHeight < 1 || second.nWidth < 1 || second.nHeight < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        result = -7;
    } else if (!quarterTurn(o)) {
        LVLOG(kLogError, "Error!! Wrong oriented angle.\n");
        LVLOG(kLogError, "Error!! No output image.\n");
        result = -102;
    } else {
        int32_t a1 = param.IsCSInvert == 1 ? param.nRearRotateAngle : param.nFrontRotateAngle;
        const int32_t a2 = param.IsCSInvert == 1 ? param.nFrontRotateAngle : param.nRearRotateAngle;
        if (nIsVerticalMerge != 0 && param.nFrontVerticalNoFlip == 0)
            a1 = (a1 + 180) % 360;
        const bool q1 = a1 == 90 || a1 == 270, q2 = a2 == 90 || a2 == 270;
        const int64_t w1 = q1 ? first.nHeight : first.nWidth, h1 = q1 ? first.nWidth : first.nHeight;
        const int64_t w2 = q2 ? second.nHeight : second.nWidth, h2 = q2 ? second.nWidth : second.nHeight;
        const int64_t wc = nIsVerticalMerge != 0 ? std::max(w1, w2) : w1 + w2;
        const int64_t hc = nIsVerticalMerge != 0 ? h1 + h2 : std::max(h1, h2);
        if (wc > INT32_MAX / 4 || hc > INT32_MAX / 4) {
            LVLOG(kLogError, "Error!! No output image.\n");
            return -102;
        }
        Rect block[2], image[2];
        if (nIsVerticalMerge != 0) {
            block[0] = {0, 0, int32_t(wc), int32_t(h1)};
            block[1] = {0, int32_t(h1), int32_t(wc), int32_t(hc)};
            image[0] = {0, 0, int32_t(w1), int32_t(h1)};
            image[1] = {0, int32_t(h1), int32_t(w2), int32_t(hc)};
        } else {
            block[0] = {0, 0, int32_t(w1), int32_t(hc)};
            block[1] = {int32_t(w1), 0, int32_t(wc), int32_t(hc)};
            image[0] = {0, 0, int32_t(w1), int32_t(h1)};
            image[1] = {int32_t(w1), 0, int32_t(wc), int32_t(h2)};
        }
        const int32_t angles[2] = {a1, a2};
        const CDCSImage *sides[2] = {&first, &second};
        CDCSPlacement *places[2] = {&pLayout->first, &pLayout->second};
        for (int k = 0; k < 2; ++k) {
            const Rect b = turnRect(o, int32_t(wc), int32_t(hc), block[k]);
            const Rect im = turnRect(o, int32_t(wc), int32_t(hc), image[k]);
            CDCSPlacement &p = *places[k];
            p.nBlockX = b.x0;
            p.nBlockY = b.y0;
            p.nBlockWidth = b.x1 - b.x0;
            p.nBlockHeight = b.y1 - b.y0;
            p.nImageLeft = im.x0 - b.x0;
            p.nImageTop = im.y0 - b.y0;
            p.nImageRight = im.x1 - b.x0;
            p.nImageBottom = im.y1 - b.y0;
            sourceWalk((angles[k] + o) % 360, *sides[k], param.nSamplesPerPixel, p);
        }
        const bool turned = o == 90 || o == 270;
        pLayout->nWidth = int32_t(turned ? hc : wc);
        pLayout->nHeight = int32_t(turned ? wc : hc);
    }
    LVLOG(kLogValues, "Out: ImageOut->nWidth=%d\n", pLayout->nWidth);
    LVLOG(kLogValues, "Out: ImageOut->nHeight=%d\n", pLayout->nHeight);
    LVLOG(kLogEntry, "MSGOut: %d\n", result);
    return result;
}

namespace {

struct Pad {
    uint8_t r, g, b;
};

Pad padOf(const CDCSParameters &param, bool front)
{
    const int32_t has = front ? param.nHasBgFront : param.nHasBgRear;
    if (param.nDoSetPaddedColor == 0 && has != 0) {
        const uint8_t v = uint8_t(std::clamp(front ? param.nBgValueFront : param.nBgValueRear, 0, 255));
        return {v, v, v};
    }
    return {uint8_t(param.byFillR), uint8_t(param.byFillG), uint8_t(param.byFillB)};
}

struct Drawing {
    const CDCSDestination &dst;
    int32_t c = 1; // side samples per pixel
    int srcOrder[4] = {0, 0, 0, 0}, dstOrder[4] = {0, 0, 0, 0};
};

void drawSide(const Drawing &d, const CDCSImage &s, const CDCSPlacement &p, Pad pad)
{
    const CDCSDestination &dst = d.dst;
    const int ch = dst.channels;
    for (int32_t v = 0; v < p.nBlockHeight; ++v) {
        uint8_t *row = dst.pixels + int64_t(p.nBlockY + v) * dst.stride + int64_t(p.nBlockX) * ch;
        const bool imageRow = v >= p.nImageTop && v < p.nImageBottom;
        const int64_t rowStart =
            int64_t(p.nSrcX) * d.c + int64_t(p.nSrcY) * s.nBytesPerLine + int64_t(v - p.nImageTop) * p.nSrcStepY;
        for (int32_t u = 0; u < p.nBlockWidth; ++u) {
            uint8_t *q = row + int64_t(u) * ch;
            if (imageRow && u >= p.nImageLeft && u < p.nImageRight) {
                const uint8_t *px = s.pbyImage + rowStart + int64_t(u - p.nImageLeft) * p.nSrcStepX;
                if (ch == 1) {
                    q[0] = px[0];
                } else {
                    q[d.dstOrder[0]] = px[d.srcOrder[0]];
                    q[d.dstOrder[1]] = px[d.srcOrder[1]];
                    q[d.dstOrder[2]] = px[d.srcOrder[2]];
                    if (ch == 4)
                        q[d.dstOrder[3]] = px[d.srcOrder[3]];
                }
            } else if (ch == 1) {
                q[0] = pad.r;
            } else {
                q[d.dstOrder[0]] = pad.r;
                q[d.dstOrder[1]] = pad.g;
                q[d.dstOrder[2]] = pad.b;
                if (ch == 4)
                    q[d.dstOrder[3]] = 0;
            }
        }
    }
    if (dst.ir == nullptr || dst.irStride < 1)
        return;
    for (int32_t v = 0; v < p.nBlockHeight; ++v) {
        uint8_t *row = dst.ir + int64_t(p.nBlockY + v) * dst.irStride + p.nBlockX;
        const bool imageRow = s.pbyIRImage != nullptr && v >= p.nImageTop && v < p.nImageBottom;
        for (int32_t u = 0; u < p.nBlockWidth; ++u) {
            if (imageRow && u >= p.nImageLeft && u < p.nImageRight)
                row[u] = s.pbyIRImage[int64_t(p.nSrcX) + int64_t(p.nSrcY) * s.nIRBytesPerLine +
                                      int64_t(u - p.nImageLeft) * p.nIRStepX + int64_t(v - p.nImageTop) * p.nIRStepY];
            else
                row[u] = 255;
        }
    }
}

} // namespace

int32_t cdcsGetCSMergeImage(const CDCSDestination &dst, const CDCSParameters &param, const CDCSImage &first,
                            const CDCSImage &second, const CDCSMergeLayout &layout)
{
    LVLOG(kLogEntry, "In\n");
    const int ch = dst.channels;
    const int64_t rowBytes = (int64_t(param.nBitsPerSample) * layout.nWidth * ch + 7) / 8;
    // The canvas must fit the buffer the caller names, not only its stride.
    if ((ch != 1 && ch != 3 && ch != 4) || dst.pixels == nullptr || dst.stride < rowBytes ||
        dst.capacity < dst.stride * layout.nHeight ||
        (dst.ir != nullptr && dst.irStride >= 1 &&
         (dst.irStride < layout.nWidth || dst.irCapacity < dst.irStride * layout.nHeight))) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    Drawing d{dst};
    d.c = param.nSamplesPerPixel;
    if (ch > 1 || param.nSamplesPerPixel > 1) {
        int32_t r = cdcGetRGBChannelSequence(param.nSamplesPerPixel, unsigned(param.nChannelSeq), d.srcOrder);
        if (r == 1)
            r = cdcGetRGBChannelSequence(ch, unsigned(dst.channelSeq), d.dstOrder);
        if (r != 1)
            return r;
        // An order naming a byte beyond the side's pixel would read the next one.
        for (int k = 0; k < 4; ++k)
            if (d.srcOrder[k] >= d.c) {
                LVLOG(kLogError, "Error!! Wrong parameters.\n");
                return -2;
            }
    } else if (dst.channelSeq != 0) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -4;
    }
    const bool frontFirst = param.IsCSInvert != 1;
    drawSide(d, first, layout.first, padOf(param, frontFirst));
    drawSide(d, second, layout.second, padOf(param, !frontFirst));
    LVLOG(kLogEntry, "MSGOut: %d\n", 1);
    return 1;
}

int32_t cdcsGetCSImage(const CDCSDestination &dst, const CDCSParameters &param, const CDCSImage &side)
{
    LVLOG(kLogEntry, "In\n");
    if (dst.pixels == nullptr || dst.stride < 1 || (dst.ir != nullptr && dst.irStride < 1)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    if (side.nIsReady != 1) {
        LVLOG(kLogError, "Error!! Wrong calling sequence.\n");
        return -2;
    }
    if (dst.capacity < dst.stride * side.nHeight ||
        (dst.ir != nullptr && side.pbyIRImage != nullptr && dst.irCapacity < dst.irStride * side.nHeight)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    const int64_t bytes =
        std::min<int64_t>({int64_t(param.nSamplesPerPixel) * side.nWidth, side.nBytesPerLine, dst.stride});
    for (int32_t y = 0; y < side.nHeight; ++y)
        std::memcpy(dst.pixels + y * dst.stride, side.pbyImage + int64_t(y) * side.nBytesPerLine, size_t(bytes));
    if (dst.ir != nullptr && side.pbyIRImage != nullptr) {
        const int64_t irBytes = std::min<int64_t>(side.nWidth, dst.irStride);
        for (int32_t y = 0; y < side.nHeight; ++y)
            std::memcpy(dst.ir + y * dst.irStride, side.pbyIRImage + int64_t(y) * side.nIRBytesPerLine,
                        size_t(irBytes));
    }
    LVLOG(kLogEntry, "MSGOut: %d\n", 1);
    return 1;
}
