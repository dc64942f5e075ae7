// Angle-only detection: the size, position and skew of the document on a
// sheet-fed page, written into the caller's list without any output image.
// A flatbed page goes through the multi-document crop, which may find
// several documents.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>
#include <cstddef>
#include <optional>
#include <string>

#include "cropdeskew/crop_settings.h"
#include "cropdeskew/engine/carrier_entry.h"
#include "cropdeskew/engine/detect_info.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/four_byte_twin.h"
#include "cropdeskew/source_dump.h"
#include "families/cropdeskew.h"
#include "families/multidoc.h"
#include "frame/auto_crop.h"
#include "frame/boundary.h"
#include "frame/convert.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/upload.h"
#include "lumivex/lumivex.h"

static_assert(sizeof(AngleDetectEntry) == 48, "AngleDetectEntry is 48 bytes");
static_assert(offsetof(AngleDetectEntry, angle) == 40, "angle at 40");

namespace {

constexpr uint32_t kLog = 0x80000001;
constexpr int32_t kWidenLimit = 150; // half an inch in 1/300 inch

struct DetectSettings {
    bool read = false;
    int32_t steps[5] = {0, 0, 0, 0, 0};
    int32_t enableLumDiff = 0, lumDiff = 0;
    // Flags that force the caller's background type bits on.
    int32_t dummyImage = 0, userDefinedBG = 0, nonuniformBlackBG = 0, bottomOnly = 0;
    int32_t darkBorder = 0, top = 0, left = 0, right = 0, bottom = 0;
};

bool readInt(const std::string &model, const char *key, int32_t *value)
{
    return lv::cdc::readSettingInt(model, key, value);
}

// Each export keeps its own copy, read once per process; the widening is
// clamped to half an inch either way as it is read.
void readDetectSettings(const NIDATA &ni, bool widening, DetectSettings *s)
{
    if (s->read)
        return;
    s->read = true;
    if (ni.InImage.BackgroundColor < 32)
        s->lumDiff = 32;
    else if (ni.InImage.BackgroundColor < 64)
        s->lumDiff = 24;
    const std::string model = lv::cdc::settingsModel(ni.Model);
    static constexpr const char *kSteps[5] = {"BackgroundLumDiffStep", "BackgroundLumVDiffStep",
                                              "BlackBackgroundLumDiffStep", "BlackBackgroundLumVDiffStep",
                                              "BackgroundChrDiffStep"};
    for (int i = 0; i < 5; ++i)
        readInt(model, kSteps[i], &s->steps[i]);
    if (readInt(model, "CDCEnableBGLumDiff", &s->enableLumDiff) && s->enableLumDiff != 0) {
        s->enableLumDiff = 1;
        readInt(model, "CDCBGLumDiff", &s->lumDiff);
    }
    auto flag = [&](const char *key, int32_t *v) {
        if (readInt(model, key, v))
            *v = *v != 0 ? 1 : 0;
    };
    flag("IsDummyImage", &s->dummyImage);
    flag("CDCUserDefinedBGColor", &s->userDefinedBG);
    flag("CDCNonuniformBlackBG", &s->nonuniformBlackBG);
    flag("CDCDetectBGOnBottomOnly", &s->bottomOnly);
    if (!widening)
        return;
    auto clamped = [&](const char *key, int32_t *v) {
        if (readInt(model, key, v))
            *v = std::clamp(*v, -kWidenLimit, kWidenLimit);
    };
    clamped("ExtraAdjCrop_DarkBorder", &s->darkBorder);
    clamped("ExtraAdjCrop_Top", &s->top);
    clamped("ExtraAdjCrop_Left", &s->left);
    clamped("ExtraAdjCrop_Right", &s->right);
    clamped("ExtraAdjCrop_Bottom", &s->bottom);
}

long roundAway(double v) { return v < 0 ? -long(-v + 0.5) : long(v + 0.5); }

// The channel order of a gray or colour mode; -1 with the status for a
// black-and-white page or a mode the table has no pixel bytes for.
int channelCodeOf(uint8_t scanMode, long *status)
{
    const uint8_t mode = lv::lowMode(scanMode);
    if (lv::modePixelBytes(mode) == 0) {
        *status = mode == 1 ? SS_MODEUNSUPPORTED : SS_BITSUNSUPPORTED;
        return -1;
    }
    return lv::modeChannelOrder(mode);
}

// The sheet-fed detection shared by both forms; rows are the region's rows.
long detectSheet(const uint8_t *const *rows, NIDATA *pNi, const lv::AutoCropFlags &asked, AngleDetectEntry *entry,
                 bool widening, DetectSettings *settings, long *status)
{
    LVINIMAGE &in = pNi->InImage;
    const LVOUTIMAGE &out = pNi->OutImage;
    const bool enableBg = in.BackgroundColor < 64 || in.BackgroundColor > 239;
    const bool darkBorder = in.BackgroundColor < 96;
    readDetectSettings(*pNi, widening, settings);
    const int code = channelCodeOf(in.ScanMode, status);
    if (code < 0)
        return ERR_NOTSUPPORT;
    const bool zeroSteps = settings->enableLumDiff != 0 && settings->lumDiff > 0;
    for (int side = 0; side < 2; ++side) {
        const int32_t *st = settings->steps;
        if (zeroSteps)
            cdcAdjustBgSettings(side, 0, 0, 0, 0, 0);
        else
            cdcAdjustBgSettings(side, st[0], st[1], st[2], st[3], st[4]);
    }

    lv::cdc::DetectInfoSettings ds;
    ds.carrierSheet = asked.checkCarrierSheet ? 1 : 0;
    ds.isDummyImage = settings->dummyImage;
    ds.enableBGColor = enableBg ? 1 : 0;
    ds.bgColor = in.BackgroundColor;
    ds.enableBGLumDiff = settings->enableLumDiff;
    ds.bgLumDiff = settings->lumDiff;
    ds.userDefinedBGColor = settings->userDefinedBG != 0 ? 1 : in.BackgroundType & 1;
    ds.nonuniformBlackBG = settings->nonuniformBlackBG != 0 ? 1 : (in.BackgroundType >> 1) & 1;
    ds.detectBGOnBottomOnly = settings->bottomOnly != 0 ? 1 : (in.BackgroundType >> 2) & 1;
    ds.detectCutCorners = 0;
    ds.fillBadPixels = out.BadPixelRemoval & 1;
    lv::cdc::DetectInfoPage page;
    page.rows = rows;
    page.depth = 8;
    page.channels = (in.BitsPerPixel + 7) / 8;
    page.sequence = code;
    page.width = int32_t(in.Pixel);
    page.height = int32_t(in.Line);
    page.bytesPerLine = std::max<int64_t>(in.BytesPerLine, (int64_t(in.Pixel) * in.BitsPerPixel + 7) / 8);
    page.xres = in.XRes;
    page.yres = in.YRes;
    long badPixels = 0, docType = 0, ox = 0, oy = 0, width = 0, height = 0;
    float angle = 0;
    const long result =
        cdcCropDeskewInfo_2D(ds, page, {&badPixels, &docType, &angle, &ox, &oy, &width, &height, nullptr, status});
    if (result < 0)
        return result;
    // No document, or none large enough to be one: -1024, and the list is
    // left as it was, as on a flatbed page where none is found.
    if (*status == SS_ORIENTATIONUNKNOWN)
        return LV_OK;
    if (widening) {
        const DetectSettings &s = *settings;
        const int32_t extra = darkBorder ? s.darkBorder : 0;
        long T = s.top + extra, B = s.bottom + extra, L = s.left + extra, R = s.right + extra;
        if (in.YRes != 0) {
            T += roundAway(double(out.AdjCrop.Top) / in.YRes * 300);
            B += roundAway(double(out.AdjCrop.Bottom) / in.YRes * 300);
        }
        if (in.XRes != 0) {
            L += roundAway(double(out.AdjCrop.Left) / in.XRes * 300);
            R += roundAway(double(out.AdjCrop.Right) / in.XRes * 300);
        }
        const double c = std::cos(angle * 0.01745329);
        const int64_t t = int64_t(T / 300.0 * in.YRes / c + 0.5), l = int64_t(L / 300.0 * in.XRes / c + 0.5);
        oy -= long(t);
        height += long(t + int64_t(B / 300.0 * in.YRes / c + 0.5));
        ox -= long(l);
        width += long(l + int64_t(R / 300.0 * in.XRes / c + 0.5));
    }
    entry->index = 0;
    entry->width = width;
    entry->height = height;
    entry->x = int64_t(ox) + in.x;
    entry->y = int64_t(oy) + in.y;
    entry->angle = -int64_t(angle * 128);
    LVLOG(kLog, "Out: SkewedAngle=%f\n", double(angle));
    LVLOG(kLog, "Out: lOriginX=%d, lOriginY=%d\n", int(ox), int(oy));
    LVLOG(kLog, "Out: lDstWidth=%d, lDstHeight=%d\n", int(width), int(height));
    // A page holding two documents keeps its -1023: the entry spans both.
    if (*status != SS_DOCUMENTLIST)
        *status = 1;
    return LV_OK;
}

long runDetect(const char *name, NIDATA *pNi, const lv::AutoCropFlags &asked, long *pStatus, bool widening,
               DetectSettings *settings, const uint8_t *const *(*rowsOf)(void *ctx, long *status), void *ctx,
               AngleDetectEntry *entry)
{
    lv::cdc::EngineRun run;
    long status = SS_OK;
    long result = LV_OK;
    const uint8_t *const *rows = rowsOf(ctx, &status);
    if (rows == nullptr)
        result = status == SS_LOWMEMORY ? ERR_LOWMEMORY : ERR_ILLEGALINPUTBUFFER;
    else
        result = detectSheet(rows, pNi, asked, entry, widening, settings, &status);
    if (result < 0) {
        LVLOG(kLog, "Reset.\n");
        cdcResetCDC();
        if (const lv::cdc::CarrierSheetEntry e = lv::cdc::carrierSheetEntry(); e.reset != nullptr)
            e.reset();
    }
    *pStatus = status;
    LVLOG(kLog, "%s Out: msg=%d, status=%d\n", name, int(result), int(status));
    return result;
}

// Row pointers of a contiguous region or of a band list, released on every path.
struct RowTable {
    uint8_t **rows = nullptr;
    ~RowTable() { FreeMemory(rows); }
};

struct SourceContext {
    RowTable table;
    const void *pSrc = nullptr;
    long bandCount = 0;
    const MULTIBANDIMAGE *bands = nullptr;
    const LVINIMAGE *in = nullptr;
};

const uint8_t *const *rowsOfSource(void *ctx, long *status)
{
    auto *c = static_cast<SourceContext *>(ctx);
    const LVINIMAGE &in = *c->in;
    const int64_t bpl = std::max<int64_t>(in.BytesPerLine, (int64_t(in.Pixel) * in.BitsPerPixel + 7) / 8);
    MULTIBANDIMAGE band{};
    band.pbyImage = const_cast<uint8_t *>(static_cast<const uint8_t *>(c->pSrc));
    band.ulLines = uint32_t(std::min<uint64_t>(uint64_t(in.y) + in.Line, 0xFFFFFFFFu));
    c->table.rows =
        ConvertMULTIBANDToImage2D_Offset(1, &band, in.BitsPerPixel, in.x, in.y, in.Pixel, in.Line, long(bpl));
    if (c->table.rows == nullptr)
        *status = SS_LOWMEMORY;
    return c->table.rows;
}

const uint8_t *const *rowsOfBands(void *ctx, long *status)
{
    auto *c = static_cast<SourceContext *>(ctx);
    const LVINIMAGE &in = *c->in;
    const int64_t bpl = std::max<int64_t>(in.BytesPerLine, (int64_t(in.Pixel) * in.BitsPerPixel + 7) / 8);
    c->table.rows = ConvertMULTIBANDToImage2D_Offset(c->bandCount, c->bands, in.BitsPerPixel, in.x, in.y, in.Pixel,
                                                     in.Line, long(bpl));
    if (c->table.rows == nullptr) {
        LVLOG(kLog, "Error!!Convert MULTIBAND to Image2D failed!!\n");
        *status = SS_ILLEGALINPUTBUFFER;
    }
    return c->table.rows;
}

// Checks shared by both forms; 0 when the call may go on, with what the
// record's AutoCrop word asks in *asked.
long commonChecks(void **pDes, NIDATA *pNi, long *plMaxPagesBufferIn, long *pStatus, lv::AutoCropFlags *asked)
{
    if (pStatus == nullptr || pNi == nullptr || plMaxPagesBufferIn == nullptr)
        return ERR_BADVALUE;
    if (*plMaxPagesBufferIn < 1 || pDes == nullptr || *pDes == nullptr) {
        *pStatus = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    if ((pNi->InImage.ScanMode & 0x7F) < 2) {
        *pStatus = SS_MODEUNSUPPORTED;
        return ERR_BADVALUE;
    }
    // A record no buffer could back, before the memory probe or the band
    // conversion reads through it.
    const lv::CheckedRecord checked = lv::checkRecord(*pNi);
    if (checked.bounds.failed()) {
        *pStatus = checked.bounds.status;
        return checked.bounds.result;
    }
    *asked = checked.autoCrop;
    return LV_OK;
}

// A sheet-fed page needs a region to look at.
long sizeCheck(const NIDATA *pNi, long *pStatus)
{
    if (pNi->InImage.Pixel == 0 || pNi->InImage.Line == 0) {
        *pStatus = SS_ILLEGALDATA;
        return ERR_BADVALUE;
    }
    return LV_OK;
}

/* Every document of a flatbed page into the caller's list: index, deskewed
 * size, corner 0 on the page and the angle in 1/128 degree (positive:
 * turned clockwise on screen). The status is the count, or -1023 when the
 * list is too short for all of them or two documents may be listed as
 * one. The store is left empty. */
// The call's start as the 24-character date text, colons and blanks made
// underscores (Wed_Jun_30_21_49_08_1993): the name of its uploads.
std::string uploadStamp(time_t started)
{
    char text[32] = {};
    tm local{};
    localtime_r(&started, &local);
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    std::string stamp(text);
    std::replace(stamp.begin(), stamp.end(), ':', '_');
    std::replace(stamp.begin(), stamp.end(), ' ', '_');
    return stamp;
}

// The diagnostics of one written entry: the list so far, the record and,
// for a page in one buffer, the image. The page is the engine's packed
// copy of the region: Line rows of Pixel pixels of the mode's size.
void uploadEntry(const std::string &stamp, const std::vector<AngleDetectEntry> &work, const NIDATA &ni,
                 const uint8_t *page)
{
    const char *type = "LumivexDeskewCropOnlyDetectAngle";
    Tovrel_UploadData(work.data(), long(work.size() * sizeof(AngleDetectEntry)), type,
                      (stamp + "_LVDCODALOG.txt").c_str(), nullptr, 0);
    Tovrel_UploadData(&ni, 269, type, (stamp + "_LVDCODANI.txt").c_str(), nullptr, 0);
    if (page != nullptr) {
        const uint64_t bytes =
            uint64_t(ni.InImage.Pixel) * ni.InImage.Line * lv::modePixelBytes(lv::lowMode(ni.InImage.ScanMode));
        Tovrel_UploadData(page, long(bytes), type, (stamp + "_LVDCODAIMG").c_str(), nullptr, 0);
    }
}

long detectFlatbed(const char *name, const uint8_t *src, const MULTIBANDIMAGE *bandList, long bandCount, NIDATA *pNi,
                   const lv::AutoCropFlags &asked, AngleDetectEntry *list, long capacity, long *pStatus)
{
    const time_t started = std::time(nullptr);
    const LVINIMAGE &in = pNi->InImage;
    const uint8_t bits = in.BitsPerPixel;
    if (bits != 24 && bits != 8) {
        LVLOG(kLog, "%s out(BITSUNSUPPORTED)\n", name);
        *pStatus = SS_BITSUNSUPPORTED;
        return ERR_BADVALUE;
    }
    if (!MCDRowsFitStride(in)) {
        LVLOG(kLog, "Error!!pNi->InImage.BytesPerLine=%u is below the region's row\n", in.BytesPerLine);
        *pStatus = SS_ILLEGALINPUTBUFFER;
        return ERR_ILLEGALINPUTBUFFER;
    }
    // The engine reads packed rows of the region, from the page or the bands.
    const MCDPackedPage packed = src != nullptr ? MCDPackedPage(src, in) : MCDPackedPage(bandList, bandCount, in);
    if (!packed.ready()) {
        LVLOG(kLog, "%s out(Fail-Low Memory)\n", name);
        *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    const uint8_t *page = packed.page();
    // A four-byte page is searched as its three-byte twin.
    std::optional<lv::cdc::FourByteTwin> twin;
    if (lv::cdc::hasFourBytePixels(in) && !twin.emplace(packed, *pNi).ready()) {
        LVLOG(kLog, "%s out(Fail-Low Memory)\n", name);
        *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    MCDRequest rq = twin ? MCDRequestFor(twin->record(), asked, twin->page(), 20) : MCDRequestFor(pNi, asked, page, 20);
    if (list[0].index == 1) {
        list[0].index = 0;
        MDBG(kLog, "", "", "[Interface]\tline:%d: It is IDCard! \n", __LINE__);
        rq.isIDCard = 1;
    }
    rq.bands = twin ? twin->bands() : packed.bands();
    rq.bandNum = twin ? twin->bandCount() : packed.bandCount();
    auto lock = MCDLockStore();
    MCDStore &s = MCDResultStore();
    const int answer = MultiCropDeskew(rq, s);
    if (twin)
        twin->returnRecord(*pNi);
    long result = LV_OK;
    if (answer != 0) {
        MCDFailureCodes(answer, &result, pStatus);
        LVLOG(kLog, "%s out(%s)\n", name,
              answer == 2   ? "Fail-Low Memory"
              : answer == 3 ? "not support"
                            : "unknow fail");
    } else if (s.noDocument) {
        // The crop gives the page back when it found no document (or no
        // lid): that is no document's place, and the list stays as it was.
        *pStatus = SS_ORIENTATIONUNKNOWN;
        LVLOG(kLog, "%s out(no document)\n", name);
    } else {
        const long n = s.DocOutNumber;
        std::vector<AngleDetectEntry> work(static_cast<size_t>(n));
        const bool upload = (lv::debugWord() & LV_DEBUG_UPLOAD) != 0;
        const std::string stamp = upload ? uploadStamp(started) : std::string();
        for (long i = 0; i < n && i < capacity; ++i) {
            work[size_t(i)] = {i, int64_t(s.pOutWidth[i]), int64_t(s.pOutHeight[i]),
                               // positions in the caller's buffer, as the sheet-fed entry gives them
                               (s.pInXpoint != nullptr ? s.pInXpoint[i] : 0) + in.x,
                               (s.pInYpoint != nullptr ? s.pInYpoint[i] : 0) + in.y,
                               s.MCD_pAngle != nullptr ? int64_t(double(s.MCD_pAngle[i]) * 128) : 0};
            if (upload)
                uploadEntry(stamp, work, *pNi, page);
        }
        std::copy(work.begin(), work.begin() + std::min(n, capacity), list);
        // Where two documents may have been listed as one entry the count
        // would be one short with success: the caller is told as DeskewCrop
        // tells it, the list still holding what was found.
        *pStatus = n <= capacity && !s.joinInDoubt ? long(n) : long(SS_DOCUMENTLIST);
        LVLOG(kLog, "%s out(Success)\n", name);
    }
    MCDReleaseStore(s);
    return result;
}

DetectSettings g_plainSettings, g_bandSettings; // touched only under the runner flag

} // namespace

extern "C" {

LUMIVEX_API long DeskewCropOnlyDetectAngle(void *pSrc, void **pDes, pLNIDATA pNi, long *plMaxPagesBufferIn,
                                           long *pStatus)
{
    const lv::ExceptionAnswer failed = lv::operationAnswer(pStatus, ERR_UNKNOWN, SS_PROCESSFAILED);
    return lv::guarded("DeskewCropOnlyDetectAngle", failed, [&]() -> long {
        LVLOG(kLog, "DeskewCropOnlyDetectAngle In\n");
        if (pSrc == nullptr && pStatus != nullptr && pDes != nullptr && pNi != nullptr) {
            *pStatus = SS_ILLEGALINPUTBUFFER;
            return ERR_ILLEGALINPUTBUFFER;
        }
        lv::AutoCropFlags asked;
        long checked = commonChecks(pDes, pNi, plMaxPagesBufferIn, pStatus, &asked);
        if (checked != LV_OK)
            return checked;
        if (pNi->InImage.ScanType == 0)
            return detectFlatbed("DeskewCropOnlyDetectAngle", static_cast<const uint8_t *>(pSrc), nullptr, 0, pNi,
                                 asked, static_cast<AngleDetectEntry *>(*pDes), *plMaxPagesBufferIn, pStatus);
        if ((checked = sizeCheck(pNi, pStatus)) != LV_OK)
            return checked;
        long probe = SS_OK;
        if (MemoryAllocationTest(pSrc, 1, lv::sourceBytes(pNi->InImage), &probe) < 0) {
            *pStatus = probe;
            return ERR_EXCEPTION;
        }
        lv::cdc::dumpSource("LVCDC_", pSrc, pNi->InImage);
        lv::logImageRequest("Interface", "DeskewCropOnlyDetectAngle", *pNi, false);
        const LVOUTIMAGE &out = pNi->OutImage;
        LVLOG(kLog, "In: pNi->OutImage.AutoCrop=0x%X, pNi->OutImage.Rotate=%d, pNi->OutImage.BadPixelRemoval=0x%X",
              out.AutoCrop, out.Rotate, out.BadPixelRemoval);
        LVLOG(kLog, "In: pNi->OutImage.Merge2Side=0x%X, pNi->OutImage.EdgeCleanup=0x%X\n", out.Merge2Side,
              out.EdgeCleanup);
        SourceContext ctx;
        ctx.pSrc = pSrc;
        ctx.in = &pNi->InImage;
        return runDetect("DeskewCropOnlyDetectAngle", pNi, asked, pStatus, true, &g_plainSettings, rowsOfSource, &ctx,
                         static_cast<AngleDetectEntry *>(*pDes));
    });
}

LUMIVEX_API long DeskewCropOnlyDetectAngle_MB(long lBandCount, pLMULTIBANDIMAGE pBands, void **pDes, pLNIDATA pNi,
                                              long *plMaxPagesBufferIn, long *pStatus)
{
    const lv::ExceptionAnswer failed = lv::operationAnswer(pStatus, ERR_UNKNOWN, SS_PROCESSFAILED);
    return lv::guarded("DeskewCropOnlyDetectAngle_MB", failed, [&]() -> long {
        LVLOG(kLog, "DeskewCropOnlyDetectAngle_MB In\n");
        lv::AutoCropFlags asked;
        const long checked = commonChecks(pDes, pNi, plMaxPagesBufferIn, pStatus, &asked);
        if (checked != LV_OK)
            return checked;
        if (pBands == nullptr || lBandCount < 1) {
            *pStatus = SS_ILLEGALINPUTBUFFER;
            return ERR_ILLEGALINPUTBUFFER;
        }
        if (pNi->InImage.ScanType == 0) {
            // Every band once, before any work: the engine reads the bands
            // as they are, or a packed copy of them, and either needs each
            // band's lines and the region's lines within them.
            if (!lv::bandListLines(lBandCount, pBands, pNi->InImage.y, pNi->InImage.Line,
                                   "DeskewCropOnlyDetectAngle_MB")) {
                *pStatus = SS_ILLEGALINPUTBUFFER;
                return ERR_ILLEGALINPUTBUFFER;
            }
            return detectFlatbed("DeskewCropOnlyDetectAngle_MB", nullptr, pBands, lBandCount, pNi, asked,
                                 static_cast<AngleDetectEntry *>(*pDes), *plMaxPagesBufferIn, pStatus);
        }
        if (sizeCheck(pNi, pStatus) != LV_OK)
            return ERR_BADVALUE;
        if (pNi->InImage.x >= pNi->InImage.Pixel || pNi->InImage.y >= pNi->InImage.Line) {
            LVLOG(kLog, "Error!! Wrong offset value. pNi->InImage.x=%d, pNi->InImage.y=%d\n", pNi->InImage.x,
                  pNi->InImage.y);
            *pStatus = SS_ILLEGALDATA;
            return ERR_BADVALUE;
        }
        SourceContext ctx;
        ctx.bandCount = lBandCount;
        ctx.bands = pBands;
        ctx.in = &pNi->InImage;
        return runDetect("DeskewCropOnlyDetectAngle_MB", pNi, asked, pStatus, false, &g_bandSettings, rowsOfBands, &ctx,
                         static_cast<AngleDetectEntry *>(*pDes));
    });
}

} // extern "C"
