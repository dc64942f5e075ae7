// Detection only: a whole page through the strip driver in page mode, then
// its read-back without an image, and the engine put back to neutral.
#include "cropdeskew/engine/detect_info.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

#include "cropdeskew/engine/carrier_entry.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/side_records.h"
#include "cropdeskew/engine/strip_driver.h"
#include "cropdeskew/engine/strip_records.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr uint32_t kLogArgs = 0x80000002;
constexpr uint32_t kLogStep = 0x80000003;
constexpr uint32_t kLogError = 0x80000001;

using lv::cdc::DetectInfoOutputs;
using lv::cdc::DetectInfoPage;
using lv::cdc::DetectInfoResult;
using lv::cdc::DetectInfoSettings;

// An infrared plane and its line length come together or not at all.
bool irConsistent(const DetectInfoPage &page) { return (page.ir != nullptr) == (page.irBytesPerLine >= 1); }

// The strip's two records as the detection builds them: no model series,
// lengths of 0 in 1/300 inch, page mode; the output only when the corners
// are to be looked for in it.
void buildRecords(const DetectInfoSettings &s, bool hasIR, int side, CDCParam *param, CDCSideParam *sideParam)
{
    using namespace lv::cdc;
    *param = CDCParam{};
    // The page goes in as the first document, and lengths are counted in units of 1/300 inch.
    // These assignments come after the whole-record reset above, which would otherwise wipe them.
    param->nDoInternalSettings = 1;
    param->nIsFirstDoc = 1;
    param->lResolutionUnit = 300;
    param->lOptions = cdcDetectInfoOptions(s, hasIR);
    *sideParam = CDCSideParam{};
    sideParam->nIsRearSide = side;
    // A non-zero setting of any value becomes exactly 1 in the record.
    sideParam->nIsDummyImage = s.isDummyImage != 0 ? 1 : 0;
}

// The source position of the output window's top-left corner, turned back
// by the window's angle.
void originOf(const lv::cdc::Geometry &g, int32_t *x, int32_t *y)
{
    // The factor turns degrees into radians, and the minus sign undoes the window's rotation.
    // Adding 0.5 before the cast rounds a non-negative coordinate to the nearest pixel. With
    // outAngle 90, begX -100 and begY 20, sn is about -1 and cs about 0, which gives x = 20 and y
    // = 100.
    const double a = g.outAngle, sn = std::sin(-0.01745329 * a), cs = std::cos(-0.01745329 * a);
    *x = int32_t(g.begX * cs - g.begY * sn + 0.5);
    *y = int32_t(g.begX * sn + g.begY * cs + 0.5);
}

// The page detected and read; the engine state is restored by the caller.
int detectAndRead(const DetectInfoSettings &s, const DetectInfoPage &page, int side, DetectInfoResult *out)
{
    using namespace lv::cdc;
    CDCParam param;
    CDCSideParam sideParam;
    const bool hasIR = page.ir != nullptr;
    buildRecords(s, hasIR, side, &param, &sideParam);
    LVLOG(kLogStep, "LVCDCSetDefaultBackgroundColor\n");
    // Both defaults are engine-wide state rather than part of the records. They are set ahead of
    // the carrier branch so that they are in place on either path, and LVCropDeskewInfo_2D
    // disables them again whatever this function returns.
    LVCDCSetDefaultBackgroundColor(8, s.enableBGColor, s.bgColor, s.userDefinedBGColor, s.nonuniformBlackBG);
    LVLOG(kLogStep, "LVCDCSetDefaultBackgroundLumDiff\n");
    LVCDCSetDefaultBackgroundLumDiff(8, s.enableBGLumDiff, s.bgLumDiff);
    if (s.carrierSheet != 0) {
        const CarrierSheetEntry entry = carrierSheetEntry();
        // A null detectSheet means no sheet engine is registered. The request then fails as
        // unsupported and does not fall back to ordinary detection, which would treat the sheet
        // itself as the document.
        if (entry.detectSheet == nullptr) {
            LVLOG(kLogError, "Error!!Unsupport: carrier sheet detection, its engine is not installed.\n");
            return lv::cdc::kCdcNotSupported;
        }
        LVLOG(kLogStep, "LVCarrierSheet_2D\n");
        // The sheet's engine fills the result and supplies the code itself, so nothing below, the
        // read-back included, runs for a carrier sheet.
        return entry.detectSheet(s, page, side, out);
    }

    // One view of the source serves both the detection and the read-back, so the caller's rows and
    // infrared plane must stay valid until this function returns.
    SourceView src;
    src.stripRows = page.rows;
    src.bytesPerLine = page.bytesPerLine;
    src.width = page.width;
    src.height = page.height;
    src.channels = page.channels;
    src.sequence = page.sequence;
    cdcGetRGBChannelSequence(page.channels, unsigned(page.sequence), src.order);
    src.ir = page.ir;
    src.irBytesPerLine = page.irBytesPerLine;
    // The flags have to be decoded first, because the strip parameters are derived from them
    // together with both records and the page's resolution.
    const StripFlags flags = cdcDecodeOptions(param, sideParam, hasIR);
    const StripParams p = stripParamsOf(param, sideParam, flags, page.xres, page.yres);

    LVLOG(kLogStep, "LVCropDeskewCont_2D\n");
    StripResult r;
    const int code = LVCropDeskewCont(src, p, &r);
    // These four values are copied before the code is examined, so a page that is too small or a
    // failed detection still reports whatever the driver left in its result.
    out->angle = float(r.angle);
    out->badPixels = r.badPixels;
    out->width = r.width;
    out->height = r.height;
    {
        // The side records are shared, so the geometry is read under their lock. The scope ends
        // before the read-back, which therefore runs without this function holding the lock.
        std::lock_guard<std::mutex> hold(sideRecordsLock());
        const SideRecord &rec = sideRecord(side);
        // The record's geometry is used only when the detection did not fail and left a page
        // waiting to be read. Otherwise the origin keeps the value it was reset to.
        if (code >= 0 && rec.readPending)
            originOf(rec.geometry, &out->originX, &out->originY);
    }
    // Only code 1 leads to the read-back. Other codes, such as 2 for a document that is too small,
    // return here with docType and haveCorners still at their reset values.
    if (code != 1)
        return code;

    // The read: with an image of the output's size only to look for cut
    // corners in it.
    ReadTarget target;
    target.channels = page.channels;
    // The output takes the source's channel order, so the read has no colours to swap.
    std::copy(src.order, src.order + 4, target.order);
    std::vector<uint8_t> image;
    // Without a request for cut corners, or with an empty output, target.dst is not set and the
    // read goes ahead without an image.
    if (s.detectCutCorners != 0 && out->width >= 1 && out->height >= 1) {
        // The product is formed in 64 bits because 32 could overflow: 40000 pixels by 3 channels
        // by 40000 lines is 4,800,000,000 bytes, above the 4,294,967,295 an unsigned 32-bit value
        // can hold.
        const uint64_t size = uint64_t(out->width) * uint64_t(page.channels) * uint64_t(out->height);
        // Caught here rather than left to the caller's handler so that the requested size can be
        // logged.
        try {
            image.resize(size_t(size));
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size));
            return lv::cdc::kCdcLowMemory;
        }
        target.dst = image.data();
        // Lines are packed without padding, matching the size computed above: 2550 pixels of 3
        // channels take 7650 bytes.
        target.dstBytesPerLine = int64_t(out->width) * page.channels;
        target.dstWidth = out->width;
        target.dstHeight = out->height;
    }
    LVLOG(kLogStep, "LVReadCDCImage_2D\n");
    const int read = LVReadCDCImage(side, src, &target);
    // Only a successful read replaces the size. After any other code the caller keeps the size the
    // detection reported.
    if (read == 1) {
        out->width = target.width;
        out->height = target.height;
    }
    out->docType = target.docType;
    out->haveCorners = target.haveCutCorners != 0 ? 1 : 0;
    return read;
}

// The row table a page given as one buffer is read through: one pointer per
// line, from the library's own allocator, given back on every way out.
class RowTable {
public:
    RowTable(const uint8_t *base, int32_t lines, int64_t bytesPerLine)
    {
        const uint64_t size = uint64_t(lines) * sizeof(const uint8_t *);
        // The allocator takes a 32-bit size, so a larger table is never requested and rows_ stays
        // null. With 8-byte pointers, 3300 lines need 26,400 bytes, and the limit is passed at
        // 536,870,912 lines.
        if (size <= UINT32_MAX)
            rows_ = static_cast<const uint8_t **>(AllocateMemoryInternal(nullptr, uint32_t(size), 0));
        if (rows_ == nullptr) {
            // A table past the allocator's 32 bits logs as its largest size.
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
                  unsigned(std::min<uint64_t>(size, UINT32_MAX)));
            return;
        }
        // Only pointers are stored, not pixels, so the page buffer must outlive the table. The
        // 64-bit product keeps offsets right in buffers over 2 GB.
        for (int32_t y = 0; y < lines; ++y)
            rows_[y] = base + int64_t(y) * bytesPerLine;
    }
    // The table owns its allocation, and a copy would free the same block a second time.
    RowTable(const RowTable &) = delete;
    RowTable &operator=(const RowTable &) = delete;
    ~RowTable()
    {
        if (rows_ != nullptr)
            FreeMemoryInternal(static_cast<void *>(rows_));
    }
    // Null means the allocation failed, and callers must test for it before use. The pointer is
    // valid only while the table object lives.
    const uint8_t *const *rows() const { return rows_; }

private:
    const uint8_t **rows_ = nullptr;
};

// What the flat forms check before they can point rows at the buffer.
bool flatPageUsable(const uint8_t *pSrcImage, const DetectInfoPage &page)
{
    // This covers only what is needed to step from line to line. Whether a line is long enough for
    // its pixels depends on width and channels and is checked separately.
    return page.height >= 1 && pSrcImage != nullptr && page.bytesPerLine >= 1;
}

} // namespace

// Builds the option word that cdcDecodeOptions later reads from the record. Crop, deskew, page
// mode and the chroma test are fixed, and the rest follows the settings. A page without infrared,
// with background colour 40 enabled and no cut corners wanted, adds the luminance and no-output
// bits.
int64_t lv::cdc::cdcDetectInfoOptions(const DetectInfoSettings &s, bool hasIR)
{
    int64_t w = kOptCrop | kOptDeskew | kOptPageMode | kOptUseBackgroundChr;
    // The luminance test is added only for an enabled dark background: 64 sets the bit, 65 does
    // not, and a disabled colour is ignored whatever its value.
    if (s.enableBGColor != 0 && s.bgColor < 65)
        w |= kOptUseBackgroundLum;
    // Exactly one of the two bits is set, because looking for cut corners needs the output image
    // that the other bit turns off.
    w |= s.detectCutCorners != 0 ? int64_t(kOptDetectCutCorners) : int64_t(kOptNoOutput);
    if (hasIR)
        w |= kOptIREdgeOnly;
    if (s.detectBGOnBottomOnly != 0)
        w |= kOptBackgroundAtBottomOnly;
    if (s.fillBadPixels != 0)
        w |= kOptFillBadPixels;
    return w;
}

// Picks a side, checks the page, runs detectAndRead and then resets the engine, even when the page
// was refused. The exception is the wrong-procedure return, which leaves the engine and the
// caller's result untouched.
int LVCropDeskewInfo_2D(const DetectInfoSettings &s, const DetectInfoPage &page, DetectInfoResult *out)
{
    LVLOG(kLogStep, "In\n");
    // The side whose page is not in progress; none when both are.
    if (cdcIsPageInProgress(0) != 0 && cdcIsPageInProgress(1) != 0) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return lv::cdc::kCdcWrongProcedure;
    }
    // Side 0 is used unless it has a page in progress, in which case side 1 must be free, since
    // the test above has ruled out both being busy.
    const int side = cdcIsPageInProgress(0) != 0 ? 1 : 0;
    DetectInfoResult local;
    // The result is optional. Without one, a local takes its place so that the code below needs no
    // null tests.
    DetectInfoResult &res = out != nullptr ? *out : local;
    res = DetectInfoResult{};
    int code = 0;
    if (page.depth != 8 || page.rows == nullptr || (page.channels != 1 && page.channels != 3 && page.channels != 4) ||
        page.height < 1 || page.width < 1 || page.bytesPerLine < 1 || page.xres < 1 || page.yres < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        code = lv::cdc::kCdcBadValue;
    } else if (!irConsistent(page)) {
        LVLOG(kLogError, "Error!! Wrong parameters - Bad pIRImage.\n");
        code = lv::cdc::kCdcBadValue;
    } else if (page.channels == 3 && page.sequence == 5) {
        // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
        LVLOG(kLogError, "Error!! Not support.\n");
        code = lv::cdc::kCdcNotSupported;
    } else {
        // Running out of memory becomes a code here, so that control still reaches the reset
        // below.
        try {
            code = detectAndRead(s, page, side, &res);
        } catch (const std::bad_alloc &) {
            code = lv::cdc::kCdcLowMemory;
        }
    }
    // Back to neutral: the defaults disabled, and the records of both
    // sides (with what each kept for its read) started afresh.
    LVLOG(kLogStep, "LVCDCSetDefaultBackgroundColor\n");
    LVCDCSetDefaultBackgroundColor(8, 0, 255, 0, 0);
    LVLOG(kLogStep, "LVCDCSetDefaultBackgroundLumDiff\n");
    LVCDCSetDefaultBackgroundLumDiff(8, 0, 18);
    {
        // LVResetCDC runs while this lock is held. The mutex is not recursive, so that function
        // must not take the same lock itself.
        std::lock_guard<std::mutex> hold(lv::cdc::sideRecordsLock());
        lv::cdc::sideRecord(0) = lv::cdc::SideRecord{};
        lv::cdc::sideRecord(1) = lv::cdc::SideRecord{};
        LVResetCDC();
    }
    LVLOG(kLogStep, "MSGOut: %d\n", code);
    return code;
}

// Checks the arguments, runs LVCropDeskewInfo_2D and translates its code into a result and a
// status. A refused call writes only the status. Once the engine has run, the outputs are written
// even if it failed, so callers must look at the result first.
long cdcCropDeskewInfo_2D(const DetectInfoSettings &s, const DetectInfoPage &page, const DetectInfoOutputs &out)
{
    long *plBadPixelsCount = out.plBadPixelsCount, *plDetectedDocType = out.plDetectedDocType;
    float *pfSkewedAngle = out.pfSkewedAngle;
    long *plOriginX = out.plOriginX, *plOriginY = out.plOriginY;
    long *plDstWidth = out.plDstWidth, *plDstHeight = out.plDstHeight;
    long *plHaveCorners = out.plHaveCorners, *plStatus = out.plStatus;
    LVLOG(kLogArgs, "In: lCarrierSheet=%d\n", s.carrierSheet);
    LVLOG(kLogArgs, "In: lIsDummyImage=%d\n", s.isDummyImage);
    LVLOG(kLogArgs, "In: lEnableBGColor=%d, lBGColor=%d\n", s.enableBGColor, s.bgColor);
    LVLOG(kLogArgs, "In: lEnableBGLumDiff=%d, lBGLumDiff=%d\n", s.enableBGLumDiff, s.bgLumDiff);
    LVLOG(kLogArgs, "In: lUserDefinedBGColor=%d, lNonuniformBlackBG=%d\n", s.userDefinedBGColor, s.nonuniformBlackBG);
    LVLOG(kLogArgs, "In: lDoDetectBGOnBottomOnly=%d, lDoDetectCutCorners=%d, lDoFillBadPixels=%d\n",
          s.detectBGOnBottomOnly, s.detectCutCorners, s.fillBadPixels);
    LVLOG(kLogArgs, "In: lDepth=%d, nChannels=%d, lChannelSeq=%d\n", page.depth, page.channels, page.sequence);
    LVLOG(kLogArgs, "In: lSrcWidth=%d, lSrcHeight=%d, lSrcBytesPerLine=%ld\n", page.width, page.height,
          long(page.bytesPerLine));
    LVLOG(kLogArgs, "In: lSrcResolutionX=%d, lSrcResolutionY=%d\n", page.xres, page.yres);
    LVLOG(kLogArgs, "In: pIRImage=%p, lIRBytesPerLine=%ld\n", static_cast<const void *>(page.ir),
          long(page.irBytesPerLine));
    // The status pointer is the one output tested on its own, because without it no refusal could
    // be reported in detail.
    if (plStatus == nullptr)
        return ERR_BADVALUE;
    long result = LV_OK, status = SS_OK;
    // Sets both values without returning, so each refusal still passes through the single exit
    // that stores and logs the status.
    const auto refuse = [&](long r, long st, const char *text) {
        LVLOG(kLogError, "%s", text);
        result = r;
        status = st;
    };
    // A value is checked only when its switch is on: bgColor 300 passes with enableBGColor 0 and
    // is refused with 1.
    const bool enableOk = (s.enableBGColor == 0 || s.enableBGColor == 1) &&
                          (s.enableBGColor == 0 || (s.bgColor >= 0 && s.bgColor <= 255)) &&
                          (s.enableBGLumDiff == 0 || s.enableBGLumDiff == 1) &&
                          (s.enableBGLumDiff == 0 || (s.bgLumDiff >= 0 && s.bgLumDiff <= 255));
    DetectInfoResult r;
    // The angle, origin and size pointers are mandatory. Those for bad pixels, document type and
    // corners may be null and are tested before each write.
    if (pfSkewedAngle == nullptr || page.rows == nullptr || plOriginY == nullptr || plOriginX == nullptr ||
        plDstHeight == nullptr || plDstWidth == nullptr) {
        refuse(ERR_BADVALUE, SS_NULLPARAMETER, "Error!! Wrong parameters.\n");
    } else if (page.depth != 8 || (page.channels != 1 && page.channels != 3 && page.channels != 4) ||
               page.sequence < 0 || page.sequence > 5 || (page.channels == 3 && page.sequence == 5)) {
        // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
        refuse(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Error!! Wrong parameters.\n");
    } else if (page.height < 1 || page.width < 1 || page.xres < 1 || page.yres < 1 ||
               page.bytesPerLine < int64_t(page.channels) * page.width) {
        // A line must hold all its pixels: at width 2550 with 3 channels, 7650 bytes per line pass
        // and 7649 are refused.
        refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Error!! Wrong parameters.\n");
    } else if (!irConsistent(page)) {
        refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Error!! Wrong parameters - Bad pIRImage.\n");
    } else if (!enableOk) {
        refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Error!! Wrong parameters.\n");
    } else if (page.sequence == 0 && page.channels != 1) {
        // Order 0 is accepted for one channel only. With the earlier test, three channels may use
        // orders 1 to 4 and four channels 1 to 5.
        refuse(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Error!! Wrong parameters.\n");
    } else {
        DetectInfoPage eight = page;
        eight.depth = 8;
        const int code = LVCropDeskewInfo_2D(s, eight, &r);
        // Codes 2 and kCdcSeveralDocuments count as success in the result, and only the status
        // tells them apart from a normal page. In the default branch, 1 gives LV_OK with SS_OK,
        // while an unlisted negative such as -7 gives ERR_UNKNOWN with SS_ILLEGALDATA.
        switch (code) {
        case -4:
            result = ERR_NOTSUPPORT;
            status = SS_FUNCTIONUNSPPORTED;
            break;
        case -10:
            result = ERR_BADVALUE;
            status = SS_NULLPARAMETER;
            break;
        case -9:
            result = ERR_LOWMEMORY;
            status = SS_LOWMEMORY;
            break;
        case -2:
            result = ERR_BADVALUE;
            status = SS_ILLEGALDATA;
            break;
        case -3:
            result = ERR_EXCEPTION;
            status = SS_PROCESSFAILED;
            break;
        case 2:
            result = LV_OK;
            status = SS_ORIENTATIONUNKNOWN;
            break; // the document is too small
        case lv::cdc::kCdcSeveralDocuments:
            result = LV_OK;
            status = SS_DOCUMENTLIST;
            break; // the place found spans two documents
        default:
            result = code >= 0 ? LV_OK : ERR_UNKNOWN;
            status = code >= 0 ? SS_OK : SS_ILLEGALDATA;
            break;
        }
        if (plBadPixelsCount != nullptr)
            *plBadPixelsCount = r.badPixels;
        if (plDetectedDocType != nullptr)
            *plDetectedDocType = r.docType;
        *pfSkewedAngle = r.angle;
        *plOriginX = r.originX;
        *plOriginY = r.originY;
        *plDstWidth = r.width;
        *plDstHeight = r.height;
        // Unless cut corners were asked for, the caller's variable keeps its old value, so "not
        // looked for" is not reported as "none found".
        if (plHaveCorners != nullptr && s.detectCutCorners != 0)
            *plHaveCorners = r.haveCorners;
        LVLOG(kLogArgs, "Out: *lBadPixelsCount=%d\n", r.badPixels);
        LVLOG(kLogArgs, "Out: *lDetectedDocType=%d\n", r.docType);
        LVLOG(kLogArgs, "Out: *pfSkewedAngle=%f\n", double(r.angle));
        LVLOG(kLogArgs, "Out: *plOriginX=%d\n", r.originX);
        LVLOG(kLogArgs, "Out: *plOriginY=%d\n", r.originY);
        LVLOG(kLogArgs, "Out: *plDstWidth=%d\n", r.width);
        LVLOG(kLogArgs, "Out: *plDstHeight=%d\n", r.height);
        LVLOG(kLogArgs, "Out: *plHaveCorners=%d\n", r.haveCorners);
    }
    *plStatus = status;
    LVLOG(kLogArgs, "Out: *plStatus=%d\n", int(status));
    LVLOG(kLogArgs, "MSGOut: %d\n", int(result));
    return result;
}

// Builds a row table over the flat buffer and hands over to the row form. Its own refusals return
// before any engine state is touched.
int LVCropDeskewInfo(const DetectInfoSettings &s, const uint8_t *pSrcImage, const DetectInfoPage &page,
                     DetectInfoResult *out)
{
    // A line length shorter than a line would have the last line read past
    // the buffer's end; the facade refuses it through the row form's check.
    if (!flatPageUsable(pSrcImage, page) || page.bytesPerLine < int64_t(page.channels) * page.width) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    const RowTable table(pSrcImage, page.height, page.bytesPerLine);
    if (table.rows() == nullptr)
        return lv::cdc::kCdcLowMemory;
    DetectInfoPage rowPage = page;
    // page.rows is ignored and replaced in a copy. The table is freed only after the call below
    // has returned, so the rows stay valid throughout the detection.
    rowPage.rows = table.rows();
    return LVCropDeskewInfo_2D(s, rowPage, out);
}

long cdcCropDeskewInfo(const DetectInfoSettings &s, const uint8_t *pSrcImage, const DetectInfoPage &page,
                       const DetectInfoOutputs &out)
{
    long *plStatus = out.plStatus;
    LVLOG(kLogArgs, "In: pSrcImage=%p, lSrcHeight=%d, lSrcBytesPerLine=%ld\n", static_cast<const void *>(pSrcImage),
          page.height, long(page.bytesPerLine));
    // The status pointer has not been checked at this point, so it is tested here. With a usable
    // buffer, a null one is refused later by cdcCropDeskewInfo_2D.
    const auto refuse = [plStatus](long result, long status) {
        if (plStatus != nullptr)
            *plStatus = status;
        LVLOG(kLogArgs, "MSGOut: %d\n", int(result));
        return result;
    };
    // Only a missing buffer, no lines or a non-positive line length is refused here, with
    // SS_NULLPARAMETER. A positive length too short for the width goes on to the row form and
    // comes back as SS_ILLEGALDATA.
    if (!flatPageUsable(pSrcImage, page)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return refuse(ERR_BADVALUE, SS_NULLPARAMETER);
    }
    const RowTable table(pSrcImage, page.height, page.bytesPerLine);
    if (table.rows() == nullptr)
        return refuse(ERR_LOWMEMORY, SS_LOWMEMORY);
    DetectInfoPage rowPage = page;
    rowPage.rows = table.rows();
    return cdcCropDeskewInfo_2D(s, rowPage, out);
}

// Returns the last angle stored in the currently selected record set, taking the rear side's entry
// when that set's input is marked as rear and the front's otherwise.
double LVGetSkewedAngle()
{
    const CDCRecordSet &rs = lv::cdc::selectedRecords();
    const double angle = rs.info.dAngleLast[rs.in.nIsRearSide != 0 ? 1 : 0];
    LVLOG(kLogStep, "pCDCInfo->dAngleLast: %f\n", angle);
    return angle;
}
