// The merged read: the canvas of both stored sides, eroded at its dark
// borders when the merge asked for it.
#include "carrier/read_out.h"

#include <cstring>

#include "carrier/border_finish.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"

namespace {

// Delivers a finished duplex merge: the two stored side images are drawn onto one canvas in the
// caller's buffer, dark borders are erased there when asked, and the stored sides are then
// released. Its inputs are the carrier engine's process-wide records, so a merge must have filled
// them and set nIsMergeMode to 1 beforehand. One result value runs through the read: a stage
// starts only while it is still positive, and the size is reported either way. The infrared query
// only looks at the stored sides.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000003;
constexpr uint32_t kLogStep = 0x80000004;

// Selects the crop engine's carrier-sheet record set for a scope.
struct CarrierRecordSet {
    // The selection is global to the crop engine, so the destructor puts set 0 back on every
    // return path. It does not remember the earlier selection: nesting two of these would leave
    // set 0 active for the rest of the outer scope.
    CarrierRecordSet() { cdcSelectRecordSet(1); }
    ~CarrierRecordSet() { cdcSelectRecordSet(0); }
};

int32_t erodeMergedBorders(const CDCSDestination &dst, const CDCSParameters &p, const CDCSMergeLayout &l)
{
    const CDCRecordSet &rs = lv::cdc::recordSet(1);
    lv::cdc::EdgeCleanRequest req;
    req.lAdaptiveMode = rs.info.AdaptiveMode;
    req.lDoStrongDetect = p.nDoErodeDarkBorder == 5 ? 1 : 0;
    // The front's measured background is preferred and the rear's used only when the front has
    // none; with neither, the request keeps its defaults.
    if (rs.bg.nDoGetBackground[0] != 0) {
        req.lDoGetScannerBg = 1;
        req.byScannerBg = uint8_t(rs.bg.backgroundVal[0]);
    } else if (rs.bg.nDoGetBackground[1] != 0) {
        req.lDoGetScannerBg = 1;
        req.byScannerBg = uint8_t(rs.bg.backgroundVal[1]);
    }
    req.dEdgeFill_Top = p.dEdgeFill_Top;
    req.dEdgeFill_Left = p.dEdgeFill_Left;
    req.dEdgeFill_Right = p.dEdgeFill_Right;
    req.dEdgeFill_Bottom = p.dEdgeFill_Bottom;
    // Two sides one above the other count twice along the stacking axis.
    const bool stacked = l.first.nBlockWidth == l.nWidth || l.second.nBlockWidth == l.nWidth;
    lv::MutableImageView view;
    view.pixels = dst.pixels;
    view.width = l.nWidth;
    view.height = l.nHeight;
    view.stride = dst.stride;
    view.bitsPerPixel = 8 * dst.channels;
    view.channelOrder = dst.channelSeq;
    // Doubling makes the canvas measure as one page: two stacked sides of 3300 rows at 300 dpi are
    // 6600 rows, passed as 600 dpi, which is 11 inches again.
    view.xResolution = stacked ? p.nResolutionX : 2 * p.nResolutionX;
    view.yResolution = stacked ? 2 * p.nResolutionY : p.nResolutionY;
    lv::cdc::InfraredPlane ir{dst.ir, dst.irStride};
    return LVEdgeClean(req, view, ir);
}

} // namespace

int32_t LVCheckHasCDCSMergeIRImage()
{
    const CDCSImage &f = lv::cs::frontImage(), &r = lv::cs::rearImage();
    const int32_t has = f.nIsReady != 0 && r.nIsReady != 0 && f.pbyIRImage != nullptr && r.pbyIRImage != nullptr;
    LVLOG(kLogStep, "Out: nDoHasIRImage=%d\n", has);
    return has;
}

int32_t LVReadCDCSMergeImage(CDCSDestination dst, CDCSMergeReadOut *pOut)
{
    LVLOG(kLogEntry, "In\n");
    CarrierRecordSet slot;
    CDCSParameters &p = lv::cs::parameters();
    CDCSMergeLayout &layout = lv::cs::mergeLayout();
    const int64_t width = layout.nWidth, height = layout.nHeight;
    int32_t result = 1;
    if (p.nIsMergeMode != 1) {
        LVLOG(kLogError, "Error!! Wrong calling sequence.\n");
        result = -6;
    }
    // An inverted sheet swaps the roles: the rear image is then drawn as the first and supplies
    // the pad values reported to the caller.
    CDCSImage &first = p.IsCSInvert == 1 ? lv::cs::rearImage() : lv::cs::frontImage();
    CDCSImage &second = p.IsCSInvert == 1 ? lv::cs::frontImage() : lv::cs::rearImage();
    if (result == 1) {
        const int32_t seq = dst.channelSeq;
        // One-sample sides accept only order 0; others take four bytes per pixel for orders 2, 4
        // and 5, three for 1 and 3. Any other pairing leaves 0 channels and is refused with -4.
        if (p.nSamplesPerPixel == 1)
            dst.channels = seq == 0 ? 1 : 0;
        else
            dst.channels = seq == 2 || seq == 4 || seq == 5 ? 4 : seq == 1 || seq == 3 ? 3 : 0;
        if (dst.channels == 0) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            result = -4;
        } else if (dst.stride < 1 || dst.pixels == nullptr || (dst.irStride >= 1 && dst.ir == nullptr) ||
                   (dst.ir != nullptr && dst.irStride < 1)) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            result = -2;
        } else if (first.nIsReady != 1 || second.nIsReady != 1) {
            LVLOG(kLogError, "Error!! No output image.\n");
            result = -102;
        }
    }
    // Taken before the drawing, because a successful read resets both image records below and
    // these values with them.
    if (result == 1 && pOut != nullptr) {
        pOut->doPadDocBGColor = first.nDoPadDocBGColor != 0 ? 1 : 0;
        pOut->padR = first.nPadValR;
        pOut->padG = first.nPadValG;
        pOut->padB = first.nPadValB;
        pOut->irPad = first.byIRPadVal;
    }
    if (result == 1 && dst.ir != nullptr) {
        // Tested before the fill, which writes irStride * height bytes.
        if (dst.irCapacity < dst.irStride * height) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            result = -2;
        } else if (first.pbyIRImage == nullptr || second.pbyIRImage == nullptr) {
            // Merged only when both sides have one; otherwise all 255. With
            // both, the two blocks cover the canvas and write every byte.
            std::memset(dst.ir, 255, size_t(dst.irStride * height));
            // Clears only this call's copy of the destination, so the drawing and the erosion get
            // no infrared plane while the caller keeps its filled buffer.
            dst.ir = nullptr;
        }
    }
    if (result == 1) {
        LVLOG(kLogStep, "cdcsGetCSMergeImage\n");
        result = cdcsGetCSMergeImage(dst, p, first, second, layout);
    }
    if (result >= 1) {
        // The erosion's result replaces the drawing's: if it fails, the read fails and both sides
        // stay stored, although the buffer already holds the canvas.
        const int32_t mode = p.nDoErodeDarkBorder;
        if (mode == 1 || mode == 2 || mode == 5)
            result = erodeMergedBorders(dst, p, layout);
    }
    // A side whose document the crop inside the sheet could not measure
    // lies on the canvas as its sheet: the read answers so.
    const lv::cs::SideState &sides = lv::cs::sideState();
    // Only a plain 1 is raised to 2; another positive result reaches the caller unchanged.
    if (result == 1 && (sides.docUnmeasured[0] != 0 || sides.docUnmeasured[1] != 0))
        result = 2;
    if (result >= 1) {
        // The canvas is delivered: the merge run ends.
        cdcsResetCSImage(&lv::cs::frontImage());
        // The reset also clears nIsReady, so a repeated read without newly stored sides ends at
        // -102 and does not touch freed pixels.
        cdcsResetCSImage(&lv::cs::rearImage());
    } else if (result != -6) {
        LVLOG(kLogError, "Warning!! The merged read failed; both sides stay stored.\n");
    }
    if (pOut != nullptr) {
        pOut->width = width;
        pOut->height = height;
    }
    LVLOG(kLogStep, "DstWidth=%d\n", int32_t(width));
    LVLOG(kLogStep, "DstHeight=%d\n", int32_t(height));
    LVLOG(kLogEntry, "MSGOut: %d\n", result);
    return result;
}
