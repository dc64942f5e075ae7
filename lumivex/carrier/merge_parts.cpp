// The parts of a two-side merge around the engine's passes.
#include "carrier/merge_parts.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "carrier/merge_state.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

// Helpers that turn a merge's loose flags and lengths into the engine's records, translate its
// failure codes, and bring the finished page to a fixed size. They keep no state here; the carrier
// sheet type alone is fetched from a stored value. Border arrays run Top, Left, Right, Bottom
// throughout. The fitting step takes a plane description, such as the one m2sPlaneInPlace builds,
// and may work inside the block that already holds the page.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogArgs = 0x80000002;

} // namespace

// Trims an edge fill when the crop on that side is negative by a set share of the unit: 6% for Top
// and Bottom, 4% for Left and Right. At 300 units t is 6 and the limits are 18 and 12, so a Top
// fill of 20 with a crop of -18 becomes 14. The fill never drops below t: 8 becomes 6, not 2.
void m2sAdjustEdgeFill(long lResolutionUnit, const long extraCrop[4], long edgeFill[4])
{
    static const char *const names[4] = {"Top", "Left", "Right", "Bottom"};
    const long t = long(0.02 * lResolutionUnit);
    for (int side = 0; side < 4; ++side) {
        const double k = side == 0 || side == 3 ? 0.06 : 0.04;
        const long limit = long(k * lResolutionUnit);
        // The separate test for a negative crop matters when the unit is so small that limit is 0;
        // a crop of 0 would otherwise pass.
        if (edgeFill[side] > t && extraCrop[side] < 0 && extraCrop[side] <= -limit) {
            edgeFill[side] = std::max(edgeFill[side] - t, t);
            LVLOG(kLogArgs, "In: Adjust EdgeFill range: lEdgeFill_%s=%ld\n", names[side], edgeFill[side]);
        }
    }
}

void m2sSetBorderLengths(CDCParam *p, const long extraCrop[4], const long edgeFill[4])
{
    p->lExtraCrop_Top = extraCrop[0];
    p->lExtraCrop_Left = extraCrop[1];
    p->lExtraCrop_Right = extraCrop[2];
    p->lExtraCrop_Bottom = extraCrop[3];
    // The trimming works on a copy, so the caller's array stays as it was. p->lResolutionUnit must
    // be set before this call, since the limits are derived from it.
    long fills[4] = {edgeFill[0], edgeFill[1], edgeFill[2], edgeFill[3]};
    m2sAdjustEdgeFill(long(p->lResolutionUnit), extraCrop, fills);
    p->lEdgeFill_Top = fills[0];
    p->lEdgeFill_Left = fills[1];
    p->lEdgeFill_Right = fills[2];
    p->lEdgeFill_Bottom = fills[3];
}

int64_t m2sDetectDocType(int nDoDetectDocType)
{
    // Only the low two bits count, and 2 on its own is treated as no detection: 5 gives 1, 2 gives
    // 0.
    const int code = nDoDetectDocType & 3;
    return code == 1 ? 1 : code == 3 ? 3 : 0;
}

uint64_t m2sMergeOptionWord(const M2SMergeFlags &f)
{
    // This bit is set whatever the flags say. Merge, crop and deskew alone give 0x10000403.
    uint64_t w = 0x10000000;
    // Bits are only ever added, so the order of the calls below does not matter.
    const auto set = [&w](bool on, uint64_t bits) {
        if (on)
            w |= bits;
    };
    const bool merge = f.nIsMergeMode != 0;
    set(merge, 0x400);
    set(f.nDoUseBgChr != 0, 0x40);
    set(f.nDoCrop != 0, 0x1);
    set(f.nDoDeskew != 0, 0x2);
    set(f.nKeepShadow != 0, 0x4);
    set(f.nDoSwitchBackground != 0 || f.switchBgMode != 0, 0x8);
    set(f.nIsPageMode != 0 || f.pageMode != 0, 0x10);
    // Counts only together with the carrier sheet check, and then also sets 0x20 as if background
    // luminance had been asked for.
    const bool notTopAligned = f.nCheckCarrierSheet != 0 && f.nIsNotTopAlignedDoc != 0;
    set(f.nDoUseBgLum != 0 || notTopAligned, 0x20);
    set(f.nDoDeskewReferFront != 0, 0x100);
    set(f.nCheckCarrierSheet != 0, 0x200);
    set(merge && f.nDoVerticalMerge != 0, 0x800);
    // Modes 1, 3, 4 and 5 share 0x1000, and the last three add a bit of their own: 5 gives
    // 0x20001000. Other values, 2 among them, set nothing.
    const int erode = f.nDoErodeDarkBorder;
    set(erode == 1 || erode == 3 || erode == 4 || erode == 5, 0x1000);
    set(erode == 3, 0x8000);
    set(erode == 4, 0x400000);
    set(erode == 5, 0x20000000);
    set(f.nIsA5Sheet != 0, 0x2000);
    set(f.nDoFillBadPixels != 0, 0x4000);
    set(f.nDoCropReferFront != 0, 0x10000);
    set(merge && f.nDisableSideRecognize != 0, 0x40000);
    set(merge && f.nDisableSideRecognize != 0 && f.nDoSideInvert != 0, 0x80000);
    set(f.nDoCrop != 0 && f.nDoCropWithinImage != 0 && f.nDoDeskew == 0, 0x800000);
    set(notTopAligned, 0x2000000 | 0x4000000);
    set(f.nDoUseIREdgeOnly != 0, 0x40000000);
    set(f.nDoDetectBGOnBottomOnly != 0, 0x80000000ull);
    return w;
}

CDCSSheetSettings m2sSheetSettings(int64_t nIsDuplex, int nFrontRotateAngle, int nRearRotateAngle,
                                   int nFrontVerticalNoFlip)
{
    // Zeroed first, so a field not assigned below is 0 and not indeterminate.
    CDCSSheetSettings sheet{};
    sheet.nIsDuplex = nIsDuplex;
    sheet.nRearRotateAngle = nRearRotateAngle;
    // With a first argument of 0 this asks for the type that Merge2Side stored earlier with a 1,
    // so the type must be set before the merge starts.
    sheet.CarrierSheetType = m2sSetCarrierSheetType(0, 0);
    sheet.nFrontVerticalNoFlip = nFrontVerticalNoFlip != 0 ? 1 : 0;
    sheet.nFrontRotateAngle = nFrontRotateAngle;
    return sheet;
}

CDCSideParam m2sSideParam(int nIsRearSide, int nDisableUseBackground, int nIsDummyImage, const long shadow[4],
                          long lDetectSideRange)
{
    CDCSideParam sp;
    sp.nIsRearSide = nIsRearSide != 0 ? 1 : 0;
    sp.nDisableUseBackground = nDisableUseBackground != 0 ? 1 : 0;
    // The array is read as Top, Left, Right, Bottom, which differs from the order in which
    // m2sMergeTwoSides receives the shadows.
    sp.lShadow_Top = shadow[0];
    sp.lShadow_Left = shadow[1];
    sp.lShadow_Right = shadow[2];
    sp.lShadow_Bottom = shadow[3];
    sp.lDetectSideRange = lDetectSideRange;
    sp.nIsDummyImage = nIsDummyImage != 0 ? 1 : 0;
    return sp;
}

CDCSSideImage m2sSideImage(const uint8_t *const *rows, long width, long height, long bytesPerLine, long bitsPerPixel,
                           long channelSeq, long xres, long yres)
{
    CDCSSideImage img;
    // The row table is borrowed, not copied, so it must outlive the returned record.
    img.rows = rows;
    img.width = width;
    img.height = height;
    img.bytesPerLine = bytesPerLine;
    // Whole bytes per pixel: 24 bits give 3 and 8 bits give 1.
    img.samplesPerPixel = int32_t(bitsPerPixel / 8);
    img.channelSeq = int32_t(channelSeq);
    img.xres = xres;
    img.yres = yres;
    return img;
}

M2SAnswer m2sMapAnswer(long answer)
{
    // Meant for failures only: a value not listed, even 0 or a positive one, falls to the default
    // and is reported as bad data.
    switch (answer) {
    case -3: return {ERR_EXCEPTION, SS_PROCESSFAILED};
    case -4: return {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED};
    case -9: return {ERR_LOWMEMORY, SS_LOWMEMORY};
    case -10: return {ERR_BADVALUE, SS_NULLPARAMETER};
    default: return {ERR_BADVALUE, SS_ILLEGALDATA};
    }
}

M2SPlaneFit m2sPlaneInPlace(uint8_t *block, int64_t stride, int64_t capacity, int32_t w0, int32_t h0, int64_t w,
                            int64_t h, int b)
{
    M2SPlaneFit fit;
    // Source and target are the same block, so m2sFitFixedSize will accept the result only if the
    // new packed stride w * b is no longer than the old one.
    fit.natural = fit.out = block;
    fit.stride0 = stride;
    fit.w0 = w0;
    fit.h0 = h0;
    fit.stride = w * b;
    fit.capacity = capacity;
    fit.w = int32_t(w);
    fit.h = int32_t(h);
    fit.b = b;
    return fit;
}

// Returns 1 when the page fits or nothing had to be done, -2 for measures that contradict each
// other and -9 when memory runs out, the code m2sMapAnswer turns into low memory.
int32_t m2sFitFixedSize(const M2SPlaneFit &p, uint32_t seed)
{
    if (p.out == nullptr || p.natural == nullptr || p.w0 <= 0 || p.h0 <= 0 || p.w <= 0 || p.h <= 0)
        return 1;
    const int64_t s0 = int64_t(p.w0) * p.b, s = int64_t(p.w) * p.b;
    // In place, rows are written from the top down. As long as the new stride is not the longer
    // one, writing row y ends before source row y + 1 begins, so no unread row is overwritten.
    if (p.stride < s || p.stride0 < s0 || p.capacity < p.stride * p.h || (p.natural == p.out && p.stride0 < p.stride)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    if (p.natural == p.out && p.stride0 == p.stride && p.w == p.w0 && p.h == p.h0)
        return 1;
    std::vector<uint8_t> rowCopy, padLine;
    try {
        rowCopy.resize(size_t(s0));
        padLine.resize(size_t(s));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", uint32_t(s0 + s));
        return -9;
    }
    // One full row in the padding colour is prepared here and copied in parts below. order gives
    // the byte position of each channel; the fourth byte of a 4-byte pixel is 0.
    for (int32_t x = 0; x < p.w; ++x) {
        uint8_t *q = padLine.data() + int64_t(x) * p.b;
        if (p.b == 1) {
            q[0] = p.pad[0];
            continue;
        }
        if (p.b == 4)
            q[p.order[3]] = 0;
        q[p.order[0]] = p.pad[0];
        q[p.order[1]] = p.pad[1];
        q[p.order[2]] = p.pad[2];
    }
    // Centred across: cut equally (the odd column on the right) or padded
    // (the odd column on the right).
    const int32_t srcX = p.w < p.w0 ? (p.w0 - p.w) / 2 : 0;
    // From 100 to 107 columns gives 3 on the left and 4 on the right; from 107 to 100, srcX is 3
    // and 4 columns are cut on the right.
    const int32_t dstX = p.w < p.w0 ? 0 : (p.w - p.w0) / 2;
    const int32_t cols = std::min(p.w, p.w0);
    // The same seed gives the same jitter, so a repeated fit yields identical padding.
    std::minstd_rand gen(seed == 0 ? 1 : seed);
    // Padded pixels of a row, left to right, one draw per channel.
    const auto jitterRun = [&](uint8_t *q, int32_t n) {
        const int channels = p.b == 1 ? 1 : 3;
        for (int32_t x = 0; x < n; ++x, q += p.b)
            for (int c = 0; c < channels; ++c) {
                uint8_t &v = q[p.b == 1 ? 0 : p.order[c]];
                // The draw modulo 13 less 6 moves the value by -6 to 6, and the clamp keeps it
                // from wrapping: 250 + 6 stays at 255.
                v = uint8_t(std::clamp(int(v) + int(gen() % 13) - 6, 0, 255));
            }
    };
    // left, image and right add up to s, so the three copies below fill the row exactly.
    const int64_t left = int64_t(dstX) * p.b, image = int64_t(cols) * p.b, right = s - left - image;
    for (int32_t y = 0; y < p.h; ++y) {
        uint8_t *row = p.out + int64_t(y) * p.stride;
        // Vertically the page stays at the top: missing rows are padded at the bottom, and surplus
        // source rows are never reached by the loop.
        if (y >= p.h0) {
            std::memcpy(row, padLine.data(), size_t(s));
            if (p.jitter)
                jitterRun(row, p.w);
            continue;
        }
        // The source row is saved first because in place the padding written next can overwrite
        // its first pixels.
        std::memcpy(rowCopy.data(), p.natural + int64_t(y) * p.stride0, size_t(s0));
        std::memcpy(row, padLine.data(), size_t(left));
        std::memcpy(row + left, rowCopy.data() + int64_t(srcX) * p.b, size_t(image));
        std::memcpy(row + left + image, padLine.data() + left + image, size_t(right));
        if (p.jitter) {
            // Left before right, as the generator's sequence depends on the order of the draws.
            // The image columns themselves are not jittered.
            jitterRun(row, dstX);
            jitterRun(row + left + image, p.w - dstX - cols);
        }
    }
    return 1;
}
