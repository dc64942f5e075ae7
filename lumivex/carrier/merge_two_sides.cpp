// The two-side merge: two passes of the carrier-sheet engine, the merged
// read and the fixed-size fit.
#include "carrier/merge_two_sides.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_parts.h"
#include "carrier/merge_state.h"
#include "carrier/read_out.h"
#include "carrier/work_memory.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "frame/large_pages.h"

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogArgs = 0x80000002;
constexpr uint32_t kLogStep = 0x80000003;
constexpr uint32_t kLogMemory = 0x80000009;

using lv::cs::MergeOutputs;
using lv::cs::MergeSettings;
using lv::cs::MergeSource;
using lv::cs::RowArray;

// The result and status of a merge, and the output so far.
struct MergeRun {
    // References, not copies: the source, settings and output records must outlive the run. In
    // mergeTwoSides they are its own parameters, so they do.
    const MergeSource &src;
    const MergeSettings &set;
    const MergeOutputs &out;
    // Starts as success. Only fail() changes result, so a merge that simply ends early with
    // nothing to read keeps result 0 and reports the reason through status alone.
    long result = 0, status = SS_OK;
    // Bad-pixel counts, index 0 for the front pass and 1 for the rear. runPass stores them
    // whatever the engine answers, so they are reported for a failed merge too.
    long bad[2] = {0, 0};
    // Size of the finished output, set at the very end of readAndFit. Every earlier exit leaves
    // zeros here, and the caller then gets zeros.
    long width = 0, height = 0, bpl = 0, irBpl = 0;
    // Set by prepareTarget when the caller's slot was null. They decide what releaseOwnOutputs may
    // free.
    bool ownOutput = false, ownIR = false; // allocated here
    // Bits per pixel of the output, which can differ from the source: a 24-bit source with
    // destination sequence 0 gives 8.
    int depth = 0;
    // Natural size of the merged canvas in pixels, filled in by the engine passes before any fixed
    // size is applied.
    int64_t w0 = 0, h0 = 0;

    // Records the outcome and hands r back, so a caller can record and return in one statement.
    // Nothing is freed or written to the caller here; mergeTwoSides does both once, at its end.
    long fail(long r, long s)
    {
        result = r;
        status = s;
        return r;
    }
};

// Logs the message and records the failure. The text goes through "%s", so a percent sign in it
// would not be taken as a format.
long failWith(MergeRun &m, const char *msg, long r, long s)
{
    LVLOG(kLogError, "%s", msg);
    return m.fail(r, s);
}

// The base crop settings of both passes.
CDCParam baseSettings(const MergeSettings &s, int switchBgMode, int pageMode)
{
    // nIsMergeMode and nDoUseBgChr are not copied and keep their default of 1, which marks the
    // option word as that of a merge.
    M2SMergeFlags f;
    f.nDoCrop = s.nDoCrop;
    f.nDoDeskew = s.nDoDeskew;
    f.nKeepShadow = s.nKeepShadow;
    f.nDoSwitchBackground = s.nDoSwitchBackground;
    f.nIsPageMode = s.nIsPageMode;
    f.nDoUseBgLum = s.nDoUseBgLum;
    f.nCheckCarrierSheet = s.nCheckCarrierSheet;
    f.nIsNotTopAlignedDoc = s.nIsNotTopAlignedDoc;
    f.nDoDeskewReferFront = s.nDoDeskewReferFront;
    f.nDoVerticalMerge = s.nDoVerticalMerge;
    f.nDoErodeDarkBorder = s.nDoErodeDarkBorder;
    f.nIsA5Sheet = s.nIsA5Sheet;
    f.nDoFillBadPixels = s.nDoFillBadPixels;
    f.nDoCropReferFront = s.nDoCropReferFront;
    f.nDisableSideRecognize = s.nDisableSideRecognize;
    f.nDoSideInvert = s.nDoSideInvert;
    f.nDoCropWithinImage = s.nDoCropWithinImage;
    f.nDoUseIREdgeOnly = s.nDoUseIREdgeOnly;
    f.nDoDetectBGOnBottomOnly = s.nDoDetectBGOnBottomOnly;
    f.switchBgMode = switchBgMode;
    f.pageMode = pageMode;
    CDCParam p;
    p.wVID = s.wVID;
    p.wPID = s.wPID;
    p.nDoInternalSettings = 1;
    // The adaptive and first-scan switches are reduced to 0 or 1, so a caller's value such as 5
    // reaches the engine as 1.
    p.nAdaptiveMode = s.nAdaptiveMode != 0 ? 1 : 0;
    p.nIsFirstDoc = s.nIsFirstScan != 0 ? 1 : 0;
    // The word leaves out the two corner bits, since they differ between front and rear; runPass
    // adds them to its own copy.
    p.lOptions = int64_t(m2sMergeOptionWord(f));
    p.lResolutionUnit = s.lResolutionUnit;
    p.nDoSetPaddedColor = s.nDoSetPaddedColor;
    p.byFillR = s.fill[0];
    p.byFillG = s.fill[1];
    p.byFillB = s.fill[2];
    p.nGetRotateAngle = s.nGetRotateAngle;
    p.lOrientationAngle = s.nRotateAngle;
    p.lExtraCropDarkBorder = s.lExtraCropDarkBorder;
    p.lExtraCropCompensationDocMax = s.lExtraCropCompensationDocMax;
    p.lExtraCropCompensation = s.lExtraCropCompensation;
    // Border lengths are in 1/p.lResolutionUnit inch and the edge fills are adjusted in that unit,
    // so lResolutionUnit has to be set on p before this call.
    m2sSetBorderLengths(&p, s.lExtraCrop, s.lEdgeFill);
    p.nDetectDocType = m2sDetectDocType(s.nDoDetectDocType);
    return p;
}

// The checks of the failure table, in its order, after the status pointer.
bool argumentsUsable(MergeRun &m)
{
    const MergeSource &s = m.src;
    const MergeOutputs &o = m.out;
    // The width and height pointers are required even without a fixed size, because the size is
    // returned through them. Infrared outputs, line lengths and bad-pixel counts are optional and
    // are not checked here.
    if (s.rowsB == nullptr || s.rowsA == nullptr || o.plDstWidth == nullptr || o.pDst == nullptr ||
        o.plDstHeight == nullptr) {
        failWith(m, "Error!! Wrong parameters - Null pointers.\n", ERR_BADVALUE, SS_ILLEGALDATA);
        return false;
    }
    // Source depth only. How the destination sequence agrees with it was checked in mergeTwoSides
    // before this call.
    if (s.bitsPerPixel != 8 && s.bitsPerPixel != 24 && s.bitsPerPixel != 32) {
        failWith(m, "Error!! Wrong parameters.\n", ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
        return false;
    }
    // A row must hold all its pixels: 1001 pixels at 24 bits need (1001 * 24 + 7) / 8 = 3003
    // bytes, so a line length of 3002 is refused. Longer, padded lines are accepted. The upper
    // limits keep each dimension within 32 bits.
    if (s.height < 1 || s.width < 1 || s.xres < 1 || s.bytesPerLine < (s.width * s.bitsPerPixel + 7) / 8 ||
        s.yres < 1 || s.width > INT32_MAX || s.height > INT32_MAX || s.bytesPerLine > INT32_MAX) {
        failWith(m, "Error!! Wrong parameters.\n", ERR_BADVALUE, SS_ILLEGALDATA);
        return false;
    }
    // Plane and line length must come together on both sides. One plane needs a positive line
    // length, and a positive line length needs both planes, so after this loop infrared is present
    // for both sides or for neither.
    for (const uint8_t *ir : {s.irA, s.irB})
        if ((s.irBytesPerLine > 0 && ir == nullptr) || (ir != nullptr && s.irBytesPerLine <= 0)) {
            failWith(m, "Error!! Wrong parameters - Bad pIRImage.\n", ERR_BADVALUE, SS_ILLEGALDATA);
            return false;
        }
    // A buffer of the caller's own has no size the merge could respect.
    if (*o.pDst != nullptr && !lv::isLibraryBlock(*o.pDst)) {
        failWith(m, "Error!! Wrong parameters - *pDst is not a buffer of this library.\n", ERR_BADVALUE,
                 SS_ILLEGALDATA);
        return false;
    }
    // The infrared slot follows the same rule as *pDst: null, to have a block allocated, or a
    // block of this library, which prepareTarget can pass to AllocateMemory for resizing.
    if (o.pIRDst != nullptr && *o.pIRDst != nullptr && !lv::isLibraryBlock(*o.pIRDst)) {
        failWith(m, "Error!! Wrong parameters - *pIRDst is not a buffer of this library.\n", ERR_BADVALUE,
                 SS_ILLEGALDATA);
        return false;
    }
    return true;
}

// One side through the carrier-sheet engine.
int32_t runPass(MergeRun &m, const CDCParam &base, int side, int64_t *ready, int64_t *w0, int64_t *h0)
{
    // Side 0 is the front and takes the A image, side 1 is the rear and takes the B image. The
    // same index selects the settings, the infrared plane and the bad-pixel count, so these must
    // stay in step.
    const MergeSettings &set = m.set;
    const lv::cs::MergeSide &ms = side == 0 ? set.front : set.rear;
    const CDCSSheetSettings sheet =
        m2sSheetSettings(1, set.nFrontRotateAngle, set.nRearRotateAngle, set.nFrontVerticalNoFlip);
    // A copy, so that the corner bits set for the front do not carry over into the rear pass.
    CDCParam p = base;
    if (ms.cornersTop != 0)
        p.lOptions |= 0x100000;
    if (ms.cornersBottom != 0)
        p.lOptions |= 0x200000;
    // The order is top, left, right, bottom, as m2sSideParam expects. It differs from the order of
    // the entry points' parameters, which is top, bottom, left, right.
    const long shadow[4] = {ms.shadowTop, ms.shadowLeft, ms.shadowRight, ms.shadowBottom};
    const CDCSideParam sp =
        m2sSideParam(side, set.nDisableUseBackground, set.nIsDummyImage, shadow, ms.detectSideRange);
    // Each side has its own background colour, so this is set again in each pass, ahead of the
    // engine call that is to work with it.
    LVCDCSetDefaultBackgroundColor(8, set.nEnableBGColor, ms.bgColor, set.nUserDefinedBGColor, set.nNonuniformBlackBG);
    const MergeSource &s = m.src;
    CDCSSideImage img = m2sSideImage(side == 0 ? s.rowsA : s.rowsB, s.width, s.height, s.bytesPerLine, s.bitsPerPixel,
                                     s.srcSeq, s.xres, s.yres);
    img.ir = side == 0 ? s.irA : s.irB;
    // With no plane the line length is forced to 0. A negative length with null planes gets past
    // argumentsUsable and would otherwise be handed to the engine.
    img.irBytesPerLine = img.ir != nullptr ? s.irBytesPerLine : 0;
    int64_t lines = 0, bad = 0;
    CDCSSideOutputs o;
    o.ready = ready;
    o.badPixels = &bad;
    o.requestLines = &lines;
    o.width = w0;
    o.height = h0;
    LVLOG(kLogStep, "LVCarrierSheet_2D\n");
    const int32_t answer = LVCarrierSheet_2D(&sheet, &p, &sp, img, o);
    // Stored before the answer is judged, so the count survives a failing pass.
    m.bad[side] = long(bad);
    return answer;
}

// Where the merged canvas is read: *pDst grown to hold the natural and the
// output image at the larger line length, so the fit can move rows in
// place. Returns false after a failed allocation.
bool prepareTarget(MergeRun &m, uint8_t **slot, int64_t natStride, int64_t outStride, int64_t rows, bool *own)
{
    // The larger line length leaves room for both images in one block. A natural line of 3000
    // bytes and an output line of 3600 give 3600; with 1500 rows that makes 5,400,000 bytes.
    const int64_t stride = std::max(natStride, outStride);
    // Record sizes from the caller can make the product overflow.
    int64_t size = 0;
    // AllocateMemory takes a 32-bit size, so a larger product must be refused, not cut down to a
    // small block. A line of 70,000 bytes by 70,000 rows gives 4,900,000,000, above the limit of
    // 4,294,967,295.
    if (__builtin_mul_overflow(stride, rows, &size) || size > int64_t(UINT32_MAX)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(UINT32_MAX));
        m.fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        return false;
    }
    // Noted before *slot is overwritten, as it cannot be told afterwards who supplied the block.
    const bool fresh = *slot == nullptr;
    void *block = AllocateMemory(*slot, uint32_t(size), 0);
    // On failure neither *slot nor *own is written here, so a slot that was null stays null and
    // releaseOwnOutputs finds nothing to free in it.
    if (block == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size));
        m.fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        return false;
    }
    // The canvas is written once, top to bottom, into fresh memory: large
    // pages spare most of its page faults.
    lv::AdviseLargePages(block, uint64_t(size));
    *slot = static_cast<uint8_t *>(block);
    *own = *own || fresh;
    return true;
}

// Sizes, the read, the fit.
long readAndFit(MergeRun &m)
{
    const MergeSettings &set = m.set;
    const MergeOutputs &o = m.out;
    // Bytes per pixel of the output: 1, 3 or 4 for a depth of 8, 24 or 32.
    const int b = m.depth / 8;
    int64_t W = m.w0, H = m.h0;
    // With a fixed size, *plDstWidth and *plDstHeight are inputs as well as outputs. They are read
    // here, before writeOutputs replaces them. A failed merge leaves 0 in both, so a caller that
    // tries again has to set them anew.
    if (set.nDoFixedSizeCrop != 0) {
        LVLOG(kLogArgs, "In: FixedSizeCrop: nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
              set.nDoFixedSizeCrop, int(*o.plDstWidth), int(*o.plDstHeight));
        if (*o.plDstWidth <= 0 || *o.plDstHeight <= 0 || *o.plDstWidth > INT32_MAX || *o.plDstHeight > INT32_MAX) {
            LVLOG(kLogError, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
                  set.nDoFixedSizeCrop, int(*o.plDstWidth), int(*o.plDstHeight));
            return m.fail(ERR_BADVALUE, SS_ILLEGALDATA);
        }
        W = *o.plDstWidth;
        H = *o.plDstHeight;
    }
    const int64_t S0 = m.w0 * b, S = W * b;
    // Infrared is read only if the caller wants it, both sides supplied it and the engine reports
    // a merged plane. The engine is asked at this point because both passes have run by now.
    const bool withIR = o.pIRDst != nullptr && m.src.irA != nullptr && m.src.irB != nullptr &&
                        LVCheckHasCDCSMergeIRImage() != 0;
    // The taller of natural and output height. For a canvas of 1500 rows cut to 1400 the block
    // still holds 1500, since the whole canvas is read before it is fitted.
    const int64_t rows = std::max(m.h0, H);
    if (!prepareTarget(m, o.pDst, S0, S, rows, &m.ownOutput))
        return m.result;
    // One byte per pixel, so the widths serve as line lengths. If this fails after the colour
    // block was allocated, ownOutput is already set and mergeTwoSides gives that block back.
    if (withIR && !prepareTarget(m, o.pIRDst, m.w0, W, rows, &m.ownIR))
        return m.result;
    // These must equal the strides prepareTarget worked out for itself, because the capacities
    // below are computed from them and describe the blocks it allocated.
    const int64_t stride = std::max(S0, S), irStride = withIR ? std::max(m.w0, W) : 0;
    CDCSDestination dst;
    dst.pixels = *o.pDst;
    dst.channelSeq = int32_t(m.src.dstSeq);
    dst.stride = stride;
    dst.capacity = stride * rows;
    if (withIR) {
        dst.ir = *o.pIRDst;
        dst.irStride = irStride;
        dst.irCapacity = irStride * rows;
    }
    CDCSMergeReadOut read;
    LVLOG(kLogStep, "LVReadCDCSMergeImage\n");
    const int32_t answer = LVReadCDCSMergeImage(dst, &read);
    // The answer may map to a result that is not negative. In that case the block stays with the
    // caller, and the reported size is still 0.
    if (answer <= 0) {
        const M2SAnswer a = m2sMapAnswer(answer);
        return m.fail(a.result, a.status);
    }
    // A side's document not measured: the canvas holds its sheet.
    if (answer == 2)
        m.status = SS_ORIENTATIONUNKNOWN;
    // Without a fixed size the output takes the size the read reports, in place of the size the
    // passes announced.
    if (set.nDoFixedSizeCrop == 0) {
        W = read.width;
        H = read.height;
    }
    // The natural rows lie stride bytes apart and the fitted rows W * b. As stride is at least W *
    // b, the fit can work within the one block. With 1000 natural pixels at 3 bytes and W = 800,
    // rows go from 3000 bytes apart to 2400.
    M2SPlaneFit fit =
        m2sPlaneInPlace(*o.pDst, stride, stride * rows, int32_t(read.width), int32_t(read.height), W, H, b);
    // The channel positions are needed to put the pad colour's R, G and B into the right bytes. A
    // single-channel plane has no such order and skips the lookup.
    if (b > 1 && cdcGetRGBChannelSequence(b, unsigned(m.src.dstSeq), fit.order) < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return m.fail(ERR_FAIL, SS_PROCESSFAILED);
    }
    fit.pad[0] = uint8_t(read.padR);
    fit.pad[1] = uint8_t(read.padG);
    fit.pad[2] = uint8_t(read.padB);
    // Jitter goes with a pad taken from the document's own background; other pads stay flat.
    fit.jitter = read.doPadDocBGColor != 0;
    // An empty read is not an error: the fit is skipped and the empty size is reported with the
    // current result. The seed depends on the output size alone, so 100 x 50 gives 100 * 7919 + 50
    // = 791,950 every time.
    if (W > 0 && H > 0) {
        if (const int32_t r = m2sFitFixedSize(fit, uint32_t(W * 7919 + H)); r < 1)
            return m.fail(r == -9 ? ERR_LOWMEMORY : ERR_BADVALUE, r == -9 ? SS_LOWMEMORY : SS_ILLEGALDATA);
        if (withIR) {
            // The infrared plane gets the same natural and output size as the colour image, so the
            // two stay aligned. It has one byte per pixel, so pad[0] is enough and no channel
            // order is needed; jitter stays off.
            M2SPlaneFit irFit = m2sPlaneInPlace(*o.pIRDst, irStride, irStride * rows, fit.w0, fit.h0, W, H, 1);
            irFit.pad[0] = read.irPad;
            if (const int32_t r = m2sFitFixedSize(irFit, 1); r < 1)
                return m.fail(r == -9 ? ERR_LOWMEMORY : ERR_BADVALUE, r == -9 ? SS_LOWMEMORY : SS_ILLEGALDATA);
        }
    }
    // The output size is published only now, after both planes are fitted.
    m.width = long(W);
    m.height = long(H);
    // The line length after the fit, not the stride of the read; the block may therefore be larger
    // than height times this value.
    m.bpl = long(W * b);
    m.irBpl = withIR ? long(W) : 0;
    return m.result;
}

// Runs for every outcome, including rejected arguments, so each pointer is tested before use.
// Bad-pixel counts and status are written in any case, while sizes and line lengths become 0 on a
// negative result.
void writeOutputs(const MergeRun &m)
{
    const MergeOutputs &o = m.out;
    if (o.plBadPixelsCountA != nullptr)
        *o.plBadPixelsCountA = m.bad[0];
    if (o.plBadPixelsCountB != nullptr)
        *o.plBadPixelsCountB = m.bad[1];
    // Only a negative result counts as failure. A merge that ended with result 0 and nothing to
    // read also gives zeros, because its sizes were never set.
    const bool failed = m.result < 0;
    if (o.plDstWidth != nullptr)
        *o.plDstWidth = failed ? 0 : m.width;
    if (o.plDstHeight != nullptr)
        *o.plDstHeight = failed ? 0 : m.height;
    if (o.plDstBytesPerLine != nullptr)
        *o.plDstBytesPerLine = failed ? 0 : m.bpl;
    if (o.plIRDstBytesPerLine != nullptr)
        *o.plIRDstBytesPerLine = failed ? 0 : m.irBpl;
    if (o.plStatus != nullptr)
        *o.plStatus = m.status;
    LVLOG(kLogArgs, "Out: plDstWidth[0]=%d, plDstHeight[0]=%d, plDstBytesPerLine[0]=%d\n", int(m.width),
          int(m.height), int(m.bpl));
}

// An output allocated here goes back when the merge fails; the caller's
// own block is never freed.
void releaseOwnOutputs(MergeRun &m)
{
    // With a result of 0 or more the blocks belong to the caller.
    if (m.result >= 0)
        return;
    // The ownership flag is tested first: it can be set only after the argument checks, so a null
    // pDst or a block the caller passed in is left alone. The slot is cleared after the free so
    // that the caller holds no dangling pointer.
    if (m.ownOutput && m.out.pDst != nullptr && *m.out.pDst != nullptr) {
        LVLOG(kLogMemory, "In: Free memory-*pDst=%p\n", static_cast<void *>(*m.out.pDst));
        FreeMemory(*m.out.pDst);
        *m.out.pDst = nullptr;
    }
    if (m.ownIR && m.out.pIRDst != nullptr && *m.out.pIRDst != nullptr) {
        LVLOG(kLogMemory, "In: Free memory-*pIRDst=%p\n", static_cast<void *>(*m.out.pIRDst));
        FreeMemory(*m.out.pIRDst);
        *m.out.pIRDst = nullptr;
    }
}

// The two passes. Returns false when the merge ends here.
bool runPasses(MergeRun &m, const CDCParam &base)
{
    // Both passes write to the same ready flag and canvas size, and these are judged only after
    // the rear pass.
    int64_t ready = 0;
    const int32_t front = runPass(m, base, 0, &ready, &m.w0, &m.h0);
    // Any positive answer lets the rear pass run, including 2; what the merge can deliver is
    // decided from the rear answer.
    if (front <= 0) {
        const M2SAnswer a = m2sMapAnswer(front);
        m.fail(a.result, a.status);
        return false;
    }
    const int32_t rear = runPass(m, base, 1, &ready, &m.w0, &m.h0);
    if (rear <= 0) {
        // Drops any size the front pass may have left, so that none remains after a failed rear
        // pass.
        m.w0 = m.h0 = 0;
        const M2SAnswer a = m2sMapAnswer(rear);
        m.fail(a.result, a.status);
        return false;
    }
    // Only a rear answer of 1 together with a ready canvas leads on to the read. Otherwise the
    // merge ends with result 0, and the caller can recognise it by the zero sizes.
    if (rear != 1 || ready == 0) {
        // Nothing to read: a side too small, or no canvas.
        m.status = rear == 2 ? SS_ORIENTATIONUNKNOWN : SS_OK;
        return false;
    }
    // readAndFit computes line lengths from these sizes and the fit takes 32-bit dimensions, so an
    // empty or oversized canvas must stop here.
    if (m.w0 <= 0 || m.h0 <= 0 || m.w0 > INT32_MAX || m.h0 > INT32_MAX) {
        failWith(m, "Error!! No output image.\n", ERR_BADVALUE, SS_ILLEGALDATA);
        return false;
    }
    return true;
}

} // namespace

// Checks the arguments, runs the front and rear passes, then reads and fits the canvas. Each stage
// records its outcome in one MergeRun and a failing stage skips the later ones, but all paths meet
// at the end, where own blocks are released, outputs written and the one-shot modes cleared.
// Returns 0 for success or for nothing to read; the status tells more.
long lv::cs::mergeTwoSides(const MergeSource &src, const MergeSettings &set, const MergeOutputs &out)
{
    LVLOG(kLogArgs, "In\n");
    // Read at the start because they are cleared at the end; both passes use the values seen here
    // through the base settings.
    const int switchBg = cdcGetSwitchBgMode(), pageMode = cdcGetPageMode();
    LVLOG(kLogArgs, "In: nSwitchBgMode=%d, nPageMode=%d, CarrierSheetType=%d\n", switchBg, pageMode,
          m2sSetCarrierSheetType(0, 0));
    LVLOG(kLogArgs, "In: lWidth=%ld, lHeight=%ld, lBytesPerLine=%ld, lBitsPerPixel=%ld\n", src.width, src.height,
          src.bytesPerLine, src.bitsPerPixel);
    MergeRun m{src, set, out};
    // Built before the arguments are checked, which works because it copies settings only and
    // touches none of the image or output pointers.
    const CDCParam base = baseSettings(set, switchBg, pageMode);
    // An 8-bit source allows only destination sequence 0; deeper sources allow 0 to 5. This comes
    // before the status pointer test, so a bad sequence is the failure logged when both are wrong.
    if ((src.bitsPerPixel == 8 && src.dstSeq != 0) || (src.bitsPerPixel != 8 && (src.dstSeq > 5 || src.dstSeq < 0))) {
        failWith(m, "Error!! Wrong parameters.\n", ERR_BADVALUE, SS_ILLEGALDATA);
    } else if (out.plStatus == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        m.fail(ERR_BADVALUE, SS_ILLEGALDATA);
    } else {
        // Sequence 0 gives 8 bits, 1 and 3 give 24, and 2, 4 and 5 give 32. An 8-bit source
        // arrives here with sequence 0 only.
        m.depth = src.bitsPerPixel == 8 || src.dstSeq == 0 ? 8 : src.dstSeq == 1 || src.dstSeq == 3 ? 24 : 32;
        if (argumentsUsable(m) && runPasses(m, base))
            readAndFit(m);
    }
    releaseOwnOutputs(m);
    writeOutputs(m);
    // The modes hold for one job. They are cleared after failures as well, or the next merge would
    // pick up a setting meant for this one.
    cdcSetSwitchBgMode(0);
    cdcSetPageMode(0);
    LVLOG(kLogArgs, "MSGOut: %ld\n", m.result);
    return m.result;
}

// Entry point for images given as row pointers. It only sorts the flat parameter list into the
// three records of mergeTwoSides, where all checking is done, so nothing is dereferenced here.
long m2sMergeTwoSides_2D(
    uint16_t wVID, uint16_t wPID, const uint8_t *const *pSrcA, const uint8_t *const *pSrcB, uint8_t **pDst,
    int nAdaptiveMode, int nIsFirstScan, int nDoCrop, int nDoCropReferFront, int nDoCropWithinImage,
    int nDisableCropWithCornersT_F, int nDisableCropWithCornersB_F, int nDisableCropWithCornersT_R,
    int nDisableCropWithCornersB_R, int nDoDeskew, int nDoDeskewReferFront, int nCheckCarrierSheet, int nIsA5Sheet,
    int nDoVerticalMerge, int nDisableSideRecognize, int nDoSideInvert, int nIsNotTopAlignedDoc,
    int nDoSwitchBackground, int nDoSetPaddedColor, int nDoFillBadPixels, int nDoErodeDarkBorder,
    int nDoDetectDocType, int nIsPageMode, int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor,
    int nBGColorA, int nBGColorB, int nUserDefinedBGColor, int nNonuniformBlackBG, int nDoUseBgLum,
    int nDisableUseBackground, int nDoDetectBGOnBottomOnly, int nKeepShadow, int nFrontRotateAngle,
    int nRearRotateAngle, int nFrontVerticalNoFlip, int nGetRotateAngle, int nRotateAngle, long lShadow_F_Top,
    long lShadow_F_Bottom, long lShadow_F_Left, long lShadow_F_Right, long lShadow_R_Top, long lShadow_R_Bottom,
    long lShadow_R_Left, long lShadow_R_Right, long lDetectSideRange_F, long lDetectSideRange_R, long lBitsPerPixel,
    long lSrcChannelSeq, long lDstChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution,
    long lYResolution, const uint8_t *pIRSrcA, const uint8_t *pIRSrcB, uint8_t **pIRDst, long lIRSrcBytesPerLine,
    long *plIRDstBytesPerLine, long lResolutionUnit, long lExtraCropDarkBorder, long lExtraCrop_Top,
    long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right, long lExtraCropCompensationDocMax,
    long lExtraCropCompensation, long lEdgeFill_Top, long lEdgeFill_Bottom, long lEdgeFill_Left,
    long lEdgeFill_Right, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int nDoFixedSizeCrop,
    long *plBadPixelsCountA, long *plBadPixelsCountB, long *plDstWidth, long *plDstHeight, long *plDstBytesPerLine,
    long *plStatus)
{
    lv::cs::MergeSource src;
    src.rowsA = pSrcA;
    src.rowsB = pSrcB;
    src.bitsPerPixel = lBitsPerPixel;
    src.srcSeq = lSrcChannelSeq;
    src.dstSeq = lDstChannelSeq;
    src.width = lWidth;
    src.height = lHeight;
    src.bytesPerLine = lBytesPerLine;
    src.xres = lXResolution;
    src.yres = lYResolution;
    src.irA = pIRSrcA;
    src.irB = pIRSrcB;
    src.irBytesPerLine = lIRSrcBytesPerLine;

    lv::cs::MergeSettings s;
    s.wVID = wVID;
    s.wPID = wPID;
    s.nAdaptiveMode = nAdaptiveMode;
    s.nIsFirstScan = nIsFirstScan;
    s.nDoCrop = nDoCrop;
    s.nDoCropReferFront = nDoCropReferFront;
    s.nDoCropWithinImage = nDoCropWithinImage;
    s.nDoDeskew = nDoDeskew;
    s.nDoDeskewReferFront = nDoDeskewReferFront;
    s.nCheckCarrierSheet = nCheckCarrierSheet;
    s.nIsA5Sheet = nIsA5Sheet;
    s.nDoVerticalMerge = nDoVerticalMerge;
    s.nDisableSideRecognize = nDisableSideRecognize;
    s.nDoSideInvert = nDoSideInvert;
    s.nIsNotTopAlignedDoc = nIsNotTopAlignedDoc;
    s.nDoSwitchBackground = nDoSwitchBackground;
    s.nDoSetPaddedColor = nDoSetPaddedColor;
    s.nDoFillBadPixels = nDoFillBadPixels;
    s.nDoErodeDarkBorder = nDoErodeDarkBorder;
    s.nDoDetectDocType = nDoDetectDocType;
    s.nIsPageMode = nIsPageMode;
    s.nDoUseIREdgeOnly = nDoUseIREdgeOnly;
    s.nIsDummyImage = nIsDummyImage;
    s.nEnableBGColor = nEnableBGColor;
    s.front.bgColor = nBGColorA;
    s.rear.bgColor = nBGColorB;
    s.nUserDefinedBGColor = nUserDefinedBGColor;
    s.nNonuniformBlackBG = nNonuniformBlackBG;
    s.nDoUseBgLum = nDoUseBgLum;
    s.nDisableUseBackground = nDisableUseBackground;
    s.nDoDetectBGOnBottomOnly = nDoDetectBGOnBottomOnly;
    s.nKeepShadow = nKeepShadow;
    s.nFrontRotateAngle = nFrontRotateAngle;
    s.nRearRotateAngle = nRearRotateAngle;
    s.nFrontVerticalNoFlip = nFrontVerticalNoFlip;
    s.nGetRotateAngle = nGetRotateAngle;
    s.nRotateAngle = nRotateAngle;
    // The initialiser is positional: corner switches, shadows as top, bottom, left, right, then
    // search range and background colour. All of these but the colour are passed as plain numbers,
    // so a swapped pair would still compile.
    s.front = {nDisableCropWithCornersT_F, nDisableCropWithCornersB_F, lShadow_F_Top, lShadow_F_Bottom,
               lShadow_F_Left, lShadow_F_Right, lDetectSideRange_F, nBGColorA};
    s.rear = {nDisableCropWithCornersT_R, nDisableCropWithCornersB_R, lShadow_R_Top, lShadow_R_Bottom,
              lShadow_R_Left, lShadow_R_Right, lDetectSideRange_R, nBGColorB};
    s.lResolutionUnit = lResolutionUnit;
    s.lExtraCropDarkBorder = lExtraCropDarkBorder;
    // The parameters come as top, bottom, left, right but the arrays are indexed top, left, right,
    // bottom, so the bottom value goes to index 3. The edge fills below follow the same order.
    s.lExtraCrop[0] = lExtraCrop_Top;
    s.lExtraCrop[1] = lExtraCrop_Left;
    s.lExtraCrop[2] = lExtraCrop_Right;
    s.lExtraCrop[3] = lExtraCrop_Bottom;
    s.lExtraCropCompensationDocMax = lExtraCropCompensationDocMax;
    s.lExtraCropCompensation = lExtraCropCompensation;
    s.lEdgeFill[0] = lEdgeFill_Top;
    s.lEdgeFill[1] = lEdgeFill_Left;
    s.lEdgeFill[2] = lEdgeFill_Right;
    s.lEdgeFill[3] = lEdgeFill_Bottom;
    s.fill[0] = byFillR;
    s.fill[1] = byFillG;
    s.fill[2] = byFillB;
    s.nDoFixedSizeCrop = nDoFixedSizeCrop;

    lv::cs::MergeOutputs o;
    o.pDst = pDst;
    o.pIRDst = pIRDst;
    o.plIRDstBytesPerLine = plIRDstBytesPerLine;
    o.plBadPixelsCountA = plBadPixelsCountA;
    o.plBadPixelsCountB = plBadPixelsCountB;
    o.plDstWidth = plDstWidth;
    o.plDstHeight = plDstHeight;
    o.plDstBytesPerLine = plDstBytesPerLine;
    o.plStatus = plStatus;
    return lv::cs::mergeTwoSides(src, s, o);
}

// Entry point for images given as contiguous blocks. It builds row pointers for both sides and
// passes everything on to m2sMergeTwoSides_2D. When it stops before that call, only the status is
// written; sizes and other outputs keep what the caller had in them.
long m2sMergeTwoSides(
    uint16_t wVID, uint16_t wPID, const uint8_t *pSrcA, const uint8_t *pSrcB, uint8_t **pDst, int nAdaptiveMode,
    int nIsFirstScan, int nDoCrop, int nDoCropReferFront, int nDoCropWithinImage, int nDisableCropWithCornersT_F,
    int nDisableCropWithCornersB_F, int nDisableCropWithCornersT_R, int nDisableCropWithCornersB_R, int nDoDeskew,
    int nDoDeskewReferFront, int nCheckCarrierSheet, int nIsA5Sheet, int nDoVerticalMerge,
    int nDisableSideRecognize, int nDoSideInvert, int nIsNotTopAlignedDoc, int nDoSwitchBackground,
    int nDoSetPaddedColor, int nDoFillBadPixels, int nDoErodeDarkBorder, int nDoDetectDocType, int nIsPageMode,
    int nDoUseIREdgeOnly, int nIsDummyImage, int nEnableBGColor, int nBGColorA, int nBGColorB,
    int nUserDefinedBGColor, int nNonuniformBlackBG, int nDoUseBgLum, int nDisableUseBackground,
    int nDoDetectBGOnBottomOnly, int nKeepShadow, int nFrontRotateAngle, int nRearRotateAngle,
    int nFrontVerticalNoFlip, int nGetRotateAngle, int nRotateAngle, long lShadow_F_Top, long lShadow_F_Bottom,
    long lShadow_F_Left, long lShadow_F_Right, long lShadow_R_Top, long lShadow_R_Bottom, long lShadow_R_Left,
    long lShadow_R_Right, long lDetectSideRange_F, long lDetectSideRange_R, long lBitsPerPixel, long lSrcChannelSeq,
    long lDstChannelSeq, long lWidth, long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
    const uint8_t *pIRSrcA, const uint8_t *pIRSrcB, uint8_t **pIRDst, long lIRSrcBytesPerLine,
    long *plIRDstBytesPerLine, long lResolutionUnit, long lExtraCropDarkBorder, long lExtraCrop_Top,
    long lExtraCrop_Bottom, long lExtraCrop_Left, long lExtraCrop_Right, long lExtraCropCompensationDocMax,
    long lExtraCropCompensation, long lEdgeFill_Top, long lEdgeFill_Bottom, long lEdgeFill_Left,
    long lEdgeFill_Right, uint8_t byFillR, uint8_t byFillG, uint8_t byFillB, int nDoFixedSizeCrop,
    long *plBadPixelsCountA, long *plBadPixelsCountB, long *plDstWidth, long *plDstHeight, long *plDstBytesPerLine,
    long *plStatus)
{
    long status = SS_OK, result = 0;
    // Only what the row arrays need is checked here: both images, a positive line length and a
    // positive height. The rest is left to mergeTwoSides.
    if (pSrcA == nullptr || pSrcB == nullptr || lBytesPerLine <= 0 || lHeight <= 0) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        result = ERR_BADVALUE;
        status = SS_NULLPARAMETER;
    } else {
        // Both arrays live to the end of this block, which covers the whole merge; the engine
        // reads the rows through them.
        const RowArray a(pSrcA, lHeight, lBytesPerLine), b(pSrcB, lHeight, lBytesPerLine);
        if (a.rows() == nullptr || b.rows() == nullptr) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", a.bytes());
            result = ERR_LOWMEMORY;
            status = SS_LOWMEMORY;
        } else {
            // The merge writes to the local status, which is copied out at the end. A null
            // plStatus is passed on as null and not hidden behind the local, so the merge still
            // refuses it with ERR_BADVALUE.
            result = m2sMergeTwoSides_2D(
                wVID, wPID, a.rows(), b.rows(), pDst, nAdaptiveMode, nIsFirstScan, nDoCrop, nDoCropReferFront,
                nDoCropWithinImage, nDisableCropWithCornersT_F, nDisableCropWithCornersB_F, nDisableCropWithCornersT_R,
                nDisableCropWithCornersB_R, nDoDeskew, nDoDeskewReferFront, nCheckCarrierSheet, nIsA5Sheet,
                nDoVerticalMerge, nDisableSideRecognize, nDoSideInvert, nIsNotTopAlignedDoc, nDoSwitchBackground,
                nDoSetPaddedColor, nDoFillBadPixels, nDoErodeDarkBorder, nDoDetectDocType, nIsPageMode,
                nDoUseIREdgeOnly, nIsDummyImage, nEnableBGColor, nBGColorA, nBGColorB, nUserDefinedBGColor,
                nNonuniformBlackBG, nDoUseBgLum, nDisableUseBackground, nDoDetectBGOnBottomOnly, nKeepShadow,
                nFrontRotateAngle, nRearRotateAngle, nFrontVerticalNoFlip, nGetRotateAngle, nRotateAngle,
                lShadow_F_Top, lShadow_F_Bottom, lShadow_F_Left, lShadow_F_Right, lShadow_R_Top, lShadow_R_Bottom,
                lShadow_R_Left, lShadow_R_Right, lDetectSideRange_F, lDetectSideRange_R, lBitsPerPixel,
                lSrcChannelSeq, lDstChannelSeq, lWidth, lHeight, lBytesPerLine, lXResolution, lYResolution,
                pIRSrcA, pIRSrcB, pIRDst, lIRSrcBytesPerLine, plIRDstBytesPerLine, lResolutionUnit,
                lExtraCropDarkBorder, lExtraCrop_Top, lExtraCrop_Bottom, lExtraCrop_Left, lExtraCrop_Right,
                lExtraCropCompensationDocMax, lExtraCropCompensation, lEdgeFill_Top, lEdgeFill_Bottom,
                lEdgeFill_Left, lEdgeFill_Right, byFillR, byFillG, byFillB, nDoFixedSizeCrop, plBadPixelsCountA,
                plBadPixelsCountB, plDstWidth, plDstHeight, plDstBytesPerLine, plStatus != nullptr ? &status : nullptr);
        }
    }
    if (plStatus != nullptr)
        *plStatus = status;
    return result;
}
