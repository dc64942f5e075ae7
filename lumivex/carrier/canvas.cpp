// The merged canvas: layout of two turned sides, and its drawing with
// precomputed byte steps per side.
#include "carrier/canvas.h"

#include <algorithm>
#include <cstring>

#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"

namespace {

// Works out where two stored side images lie on one joint canvas, and draws them there.
// cdcsGetCSSize sets the sides beside or below each other, turns the whole arrangement, and
// records for each side a block, an image rectangle, a start pixel and the byte steps to take
// through the source. cdcsGetCSMergeImage then follows those steps without looking at an angle
// again, so its layout has to come from a successful cdcsGetCSSize with the same parameters and
// images. A side is drawn as pad, then image, then infrared. cdcsGetCSImage uses no layout and
// copies a side as it is stored.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000004;
constexpr uint32_t kLogValues = 0x80000005;

struct Rect {
    int32_t x0, y0, x1, y1; // right and bottom exclusive
};

// A pixel of a wc x hc canvas turned clockwise by `angle`.
void turnPoint(int32_t angle, int32_t wc, int32_t hc, int32_t x, int32_t y, int32_t *tx, int32_t *ty)
{
    // Example for 90 degrees on a canvas 4 wide and 3 high: pixel (0, 0) goes to (2, 0) and pixel
    // (3, 2) goes to (0, 3). The turned canvas is 3 wide and 4 high.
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
    // An empty rectangle has no last pixel to turn: x1 - 1 would lie left of x0 and come out as a
    // rectangle with an area.
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return {0, 0, 0, 0};
    int32_t ax, ay, bx, by;
    turnPoint(angle, wc, hc, r.x0, r.y0, &ax, &ay);
    // The last pixel inside is turned rather than the exclusive edge, and the 1 is added again
    // after sorting the corners. On a 4 x 3 canvas turned by 90, {0, 0, 2, 3} gives the corners
    // (2, 0) and (0, 1), hence {0, 0, 3, 2}.
    turnPoint(angle, wc, hc, r.x1 - 1, r.y1 - 1, &bx, &by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
}

// Describes a turn as a walk through the source: the source pixel shown at the top left of the
// turned image, and the bytes to add for one pixel right (StepX) and one row down (StepY). The
// start is in pixels, so the infrared plane can share it; the steps are in bytes and differ
// between the planes.
void sourceWalk(int32_t r, const CDCSImage &s, int32_t c, CDCSPlacement &p)
{
    const int32_t w = s.nWidth, h = s.nHeight, b = s.nBytesPerLine, i = s.nIRBytesPerLine;
    switch (r) {
    // Turned clockwise, the source's bottom left pixel comes to the top left. Going right then
    // climbs the source one row at a time, and going down moves one pixel to the right in it.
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
    // Cleared before the checks, so that any failing result leaves a canvas of 0 x 0. The
    // placements are not cleared, so they mean something only after a result of 1.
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
        // With IsCSInvert the first image is the rear, so the angles change places too and stay
        // with their images. mergeSizing picks the images by the same flag.
        int32_t a1 = param.IsCSInvert == 1 ? param.nRearRotateAngle : param.nFrontRotateAngle;
        const int32_t a2 = param.IsCSInvert == 1 ? param.nFrontRotateAngle : param.nRearRotateAngle;
        // In a vertical merge the upper side gets a further half turn unless that is switched off:
        // 270 becomes 450 % 360 = 90.
        if (nIsVerticalMerge != 0 && param.nFrontVerticalNoFlip == 0)
            a1 = (a1 + 180) % 360;
        const bool q1 = a1 == 90 || a1 == 270, q2 = a2 == 90 || a2 == 270;
        // Sizes after the side's own turn, in 64 bits so that adding two of them cannot overflow.
        const int64_t w1 = q1 ? first.nHeight : first.nWidth, h1 = q1 ? first.nWidth : first.nHeight;
        const int64_t w2 = q2 ? second.nHeight : second.nWidth, h2 = q2 ? second.nWidth : second.nHeight;
        const int64_t wc = nIsVerticalMerge != 0 ? std::max(w1, w2) : w1 + w2;
        const int64_t hc = nIsVerticalMerge != 0 ? h1 + h2 : std::max(h1, h2);
        // Up to this limit a row of four-byte pixels still fits a 32-bit count. The canvas size is
        // still 0 x 0 on this return.
        if (wc > INT32_MAX / 4 || hc > INT32_MAX / 4) {
            LVLOG(kLogError, "Error!! No output image.\n");
            return -102;
        }
        Rect block[2], image[2];
        // Blocks divide the canvas between the sides without a gap, while images keep their own
        // size at the left of the block. With widths 100 and 80 both blocks are 100 wide, and the
        // second image leaves 20 columns of pad on its right.
        if (nIsVerticalMerge != 0) {
            block[0] = {0, 0, int32_t(wc), int32_t(h1)};
            block[1] = {0, int32_t(h1), int32_t(wc), int32_t(hc)};
            image[0] = {0, 0, int32_t(w1), int32_t(h1)};
            image[1] = {0, int32_t(h1), int32_t(w2), int32_t(hc)};
        } else {
            // Side by side, both blocks take the height of the taller side and the images stand at
            // the top, so the pad falls below the shorter one.
            block[0] = {0, 0, int32_t(w1), int32_t(hc)};
            block[1] = {int32_t(w1), 0, int32_t(wc), int32_t(hc)};
            image[0] = {0, 0, int32_t(w1), int32_t(h1)};
            image[1] = {int32_t(w1), 0, int32_t(wc), int32_t(h2)};
        }
        const int32_t angles[2] = {a1, a2};
        const CDCSImage *sides[2] = {&first, &second};
        CDCSPlacement *places[2] = {&pLayout->first, &pLayout->second};
        for (int k = 0; k < 2; ++k) {
            // Block and image are turned within the unturned canvas size wc x hc; the exchanged
            // size is stored only after the loop.
            const Rect b = turnRect(o, int32_t(wc), int32_t(hc), block[k]);
            const Rect im = turnRect(o, int32_t(wc), int32_t(hc), image[k]);
            CDCSPlacement &p = *places[k];
            p.nBlockX = b.x0;
            p.nBlockY = b.y0;
            p.nBlockWidth = b.x1 - b.x0;
            p.nBlockHeight = b.y1 - b.y0;
            // The image rectangle is kept relative to its block, so drawing needs just the block's
            // address.
            p.nImageLeft = im.x0 - b.x0;
            p.nImageTop = im.y0 - b.y0;
            p.nImageRight = im.x1 - b.x0;
            p.nImageBottom = im.y1 - b.y0;
            // The side's own turn and the canvas turn add up to a single walk: 270 and 180 give
            // 90.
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
    // The side's measured background is used as a grey pad when one was found and no pad colour
    // was demanded; otherwise the fill colour applies.
    if (param.nDoSetPaddedColor == 0 && has != 0) {
        const uint8_t v = uint8_t(std::clamp(front ? param.nBgValueFront : param.nBgValueRear, 0, 255));
        return {v, v, v};
    }
    return {uint8_t(param.byFillR), uint8_t(param.byFillG), uint8_t(param.byFillB)};
}

struct Drawing {
    const CDCSDestination &dst;
    // The defaults, one sample and orders of zero, already describe a one-channel plane.
    // drawInfrared relies on that.
    int32_t c = 1; // side samples per pixel
    int srcOrder[4] = {0, 0, 0, 0}, dstOrder[4] = {0, 0, 0, 0};
};

// The image rectangle of a placement, held to its block.
struct Span {
    int32_t left, top, right, bottom;
};

Span imageSpan(const CDCSPlacement &p)
{
    Span s;
    // The left edge is clamped first and then serves as the lower limit of the right one, so the
    // width cannot turn negative. Top and bottom follow the same pattern, which keeps writes
    // inside the block.
    s.left = std::clamp(p.nImageLeft, 0, p.nBlockWidth);
    s.right = std::clamp(p.nImageRight, s.left, p.nBlockWidth);
    s.top = std::clamp(p.nImageTop, 0, p.nBlockHeight);
    s.bottom = std::clamp(p.nImageBottom, s.top, p.nBlockHeight);
    return s;
}

template <int CH>
void fillPixels(uint8_t *q, int32_t n, const uint8_t *px)
{
    if constexpr (CH == 1) {
        std::memset(q, px[0], size_t(n));
    } else {
        for (int32_t u = 0; u < n; ++u, q += CH)
            std::memcpy(q, px, CH);
    }
}

// The pad around a block's image: whole rows above and below it, the
// columns beside it.
template <int CH>
void padBlock(uint8_t *block, int64_t stride, const CDCSPlacement &p, const Span &im, const uint8_t *px)
{
    for (int32_t v = 0; v < p.nBlockHeight; ++v) {
        uint8_t *row = block + int64_t(v) * stride;
        // An image without width has nothing beside it to pad around, so its rows are filled whole
        // as well.
        if (v < im.top || v >= im.bottom || im.left == im.right) {
            fillPixels<CH>(row, p.nBlockWidth, px);
            continue;
        }
        fillPixels<CH>(row, im.left, px);
        fillPixels<CH>(row + int64_t(im.right) * CH, p.nBlockWidth - im.right, px);
    }
}

// One run of side pixels along a canvas row, `step` bytes apart.
template <int CH>
void copyRun(uint8_t *q, const uint8_t *px, int64_t step, int32_t n, const Drawing &d)
{
    // A one-channel canvas takes the first byte of a side pixel; the channel orders play no part
    // here.
    if constexpr (CH == 1) {
        for (int32_t u = 0; u < n; ++u, px += step)
            q[u] = px[0];
    } else {
        // Held in locals because a write through a uint8_t pointer may alias the Drawing, and the
        // orders would otherwise have to be loaded again for every pixel.
        const int s0 = d.srcOrder[0], s1 = d.srcOrder[1], s2 = d.srcOrder[2], s3 = d.srcOrder[3];
        const int o0 = d.dstOrder[0], o1 = d.dstOrder[1], o2 = d.dstOrder[2], o3 = d.dstOrder[3];
        for (int32_t u = 0; u < n; ++u, px += step, q += CH) {
            q[o0] = px[s0];
            q[o1] = px[s1];
            q[o2] = px[s2];
            if constexpr (CH == 4)
                q[o3] = px[s3];
        }
    }
}

// Whether a side pixel is the canvas pixel byte for byte: the same
// channels in the same places.
bool sameLayout(const Drawing &d, int ch)
{
    if (d.c != ch)
        return false;
    // Single-channel pixels have no order to compare, so the loop runs zero times for them.
    for (int k = 0; k < (ch == 1 ? 0 : ch); ++k)
        if (d.srcOrder[k] != d.dstOrder[k])
            return false;
    return true;
}

// The side's pixels into its image rectangle. Unturned rows of the same
// layout are copied whole; a quarter turn walks the side down its columns,
// so the rectangle goes in bands of canvas rows that stay in the cache.
template <int CH>
void drawImage(const Drawing &d, uint8_t *block, int64_t stride, const CDCSImage &s, const CDCSPlacement &p,
               const Span &im)
{
    const int32_t n = im.right - im.left;
    if (n <= 0)
        return;
    // Starts at the side's first pixel in walking order and steps past any columns the block clamp
    // cut off at the left. sideRow does the same for rows at the top.
    const uint8_t *origin = s.pbyImage + int64_t(p.nSrcX) * d.c + int64_t(p.nSrcY) * s.nBytesPerLine +
                            int64_t(im.left - p.nImageLeft) * p.nSrcStepX;
    const auto sideRow = [&](int32_t v) { return origin + int64_t(v - p.nImageTop) * p.nSrcStepY; };
    const auto canvasRow = [&](int32_t v) { return block + int64_t(v) * stride + int64_t(im.left) * CH; };
    if (p.nSrcStepX == d.c && sameLayout(d, CH)) {
        for (int32_t v = im.top; v < im.bottom; ++v)
            std::memcpy(canvasRow(v), sideRow(v), size_t(n) * CH);
        return;
    }
    // If a step along the canvas row is not one pixel forward or back in the source row, it jumps
    // to another source row. A tile of 16 rows by 256 pixels then reads neighbouring source
    // columns from the same 256 source rows, so their cache lines are used again.
    const bool alongColumns = p.nSrcStepX != d.c && p.nSrcStepX != -d.c;
    constexpr int32_t kBand = 16, kRun = 256;
    // Without a quarter turn, band and run cover the whole rectangle and the loops come down to
    // one run per row.
    const int32_t band = alongColumns ? kBand : im.bottom - im.top;
    const int32_t run = alongColumns ? kRun : n;
    for (int32_t v0 = im.top; v0 < im.bottom; v0 += band) {
        const int32_t v1 = std::min(im.bottom, v0 + band);
        for (int32_t u0 = 0; u0 < n; u0 += run) {
            const int32_t k = std::min(run, n - u0);
            for (int32_t v = v0; v < v1; ++v)
                copyRun<CH>(canvasRow(v) + int64_t(u0) * CH, sideRow(v) + int64_t(u0) * p.nSrcStepX, p.nSrcStepX, k, d);
        }
    }
}

// The infrared plane of a block: 255 outside the image, the side's
// infrared walked the same way inside.
void drawInfrared(const Drawing &d, const CDCSImage &s, const CDCSPlacement &p, const Span &im)
{
    const CDCSDestination &dst = d.dst;
    uint8_t *block = dst.ir + int64_t(p.nBlockY) * dst.irStride + p.nBlockX;
    const uint8_t white = 255;
    if (s.pbyIRImage == nullptr) {
        for (int32_t v = 0; v < p.nBlockHeight; ++v)
            std::memset(block + int64_t(v) * dst.irStride, 255, size_t(p.nBlockWidth));
        return;
    }
    padBlock<1>(block, dst.irStride, p, im, &white);
    // Infrared is drawn as a one-channel image: the copy of the side points at the infrared rows,
    // and the copy of the placement takes the infrared steps. The start pixel carries over
    // unchanged because it is counted in pixels.
    Drawing plane{dst};
    CDCSImage side = s;
    side.pbyImage = s.pbyIRImage;
    side.nBytesPerLine = s.nIRBytesPerLine;
    CDCSPlacement walk = p;
    walk.nSrcStepX = p.nIRStepX;
    walk.nSrcStepY = p.nIRStepY;
    drawImage<1>(plane, block, dst.irStride, side, walk, im);
}

template <int CH>
void drawSide(const Drawing &d, const CDCSImage &s, const CDCSPlacement &p, Pad pad)
{
    const CDCSDestination &dst = d.dst;
    uint8_t px[4] = {pad.r, 0, 0, 0};
    if constexpr (CH > 1) {
        // Zeroed before the colours are set, so that a colour sharing this index wins.
        px[d.dstOrder[3]] = 0;
        px[d.dstOrder[0]] = pad.r;
        px[d.dstOrder[1]] = pad.g;
        px[d.dstOrder[2]] = pad.b;
    }
    const Span im = imageSpan(p);
    uint8_t *block = dst.pixels + int64_t(p.nBlockY) * dst.stride + int64_t(p.nBlockX) * CH;
    padBlock<CH>(block, dst.stride, p, im, px);
    drawImage<CH>(d, block, dst.stride, s, p, im);
    if (dst.ir != nullptr && dst.irStride >= 1)
        drawInfrared(d, s, p, im);
}

using SideDrawer = void (*)(const Drawing &, const CDCSImage &, const CDCSPlacement &, Pad);

} // namespace

int32_t cdcsGetCSMergeImage(const CDCSDestination &dst, const CDCSParameters &param, const CDCSImage &first,
                            const CDCSImage &second, const CDCSMergeLayout &layout)
{
    LVLOG(kLogEntry, "In\n");
    const int ch = dst.channels;
    // Rounded up to whole bytes: 100 pixels of three 8-bit channels need 300.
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
    // Orders are looked up as soon as either end has more than one channel. With one channel at
    // both ends the requested sequence has to be 0.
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
    // The pad belongs to the side, not to its place: when the rear comes first, the first block
    // takes the rear's background.
    const bool frontFirst = param.IsCSInvert != 1;
    const SideDrawer draw = ch == 1 ? &drawSide<1> : ch == 3 ? &drawSide<3> : &drawSide<4>;
    draw(d, first, layout.first, padOf(param, frontFirst));
    draw(d, second, layout.second, padOf(param, !frontFirst));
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
    // The shortest of pixel bytes, source row and destination row, so neither row is overrun. A
    // destination narrower than the side loses pixels at the right.
    const int64_t bytes =
        std::min<int64_t>({int64_t(param.nSamplesPerPixel) * side.nWidth, side.nBytesPerLine, dst.stride});
    for (int32_t y = 0; y < side.nHeight; ++y)
        std::memcpy(dst.pixels + y * dst.stride, side.pbyImage + int64_t(y) * side.nBytesPerLine, size_t(bytes));
    // Infrared is copied only when both the destination and the side have a plane; otherwise the
    // destination plane is left untouched.
    if (dst.ir != nullptr && side.pbyIRImage != nullptr) {
        const int64_t irBytes = std::min<int64_t>(side.nWidth, dst.irStride);
        for (int32_t y = 0; y < side.nHeight; ++y)
            std::memcpy(dst.ir + y * dst.irStride, side.pbyIRImage + int64_t(y) * side.nIRBytesPerLine,
                        size_t(irBytes));
    }
    LVLOG(kLogEntry, "MSGOut: %d\n", 1);
    return 1;
}
