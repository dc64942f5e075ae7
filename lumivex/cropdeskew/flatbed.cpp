// The flatbed paths of the whole-page crop: every document of the page
// found by the multi-document crop, the first handed out at once, the
// others left in its store for GetMultipleImage; and the variant for a
// scan with the cover open, made black by subtracting a lamp-off scan.
#include <cstdio>
#include <cstring>

#include "cropdeskew/flatbed.h"
#include "cropdeskew/four_byte_twin.h"
#include "families/cropdeskew.h"
#include "families/multidoc.h"
#include "frame/image_operation.h"
#include "frame/init_count.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"

namespace {

constexpr uint32_t kLog = 0x80000001;

// Bits and samples of a raw image of a scan mode; the source's own for a
// mode without a pixel layout.
void depthOf(int mode, const LVINIMAGE &src, uint8_t *bits, uint8_t *samples)
{
    const uint32_t bytes = lv::modePixelBytes(uint32_t(mode));
    if (mode == 1)
        *bits = 1, *samples = 1;
    else if (bytes != 0)
        *bits = uint8_t(8 * bytes), *samples = uint8_t(bytes);
    else
        *bits = src.BitsPerPixel, *samples = src.SamplePerPixel;
}

// The record EdgeCleanup gets for one document of the store.
NIDATA edgeRecordFor(const NIDATA &ni, uint64_t width, uint64_t height)
{
    NIDATA e{};
    std::memcpy(e.Model, ni.Model, sizeof e.Model);
    const LVINIMAGE &in = ni.InImage;
    const LVOUTIMAGE &out = ni.OutImage;
    e.InImage.ScanType = in.ScanType;
    const int mode = (out.OutMode & 0x7F) != 0 ? out.OutMode & 0x7F : in.ScanMode & 0x7F;
    e.InImage.ScanMode = uint8_t(mode);
    depthOf(mode, in, &e.InImage.BitsPerPixel, &e.InImage.SamplePerPixel);
    e.OutImage.OutMode = uint16_t(out.OutMode & 0x7F);
    e.InImage.Pixel = uint32_t(width);
    e.InImage.Line = uint32_t(height);
    e.OutImage.ImageWidth = uint32_t(width);
    e.OutImage.ImageHeight = uint32_t(height);
    e.InImage.CurPages = in.CurPages;
    e.InImage.ScanTypeMaxWidth = in.ScanTypeMaxWidth;
    e.InImage.XRes = in.XRes;
    e.InImage.YRes = in.YRes;
    e.InImage.BackgroundColor = in.BackgroundColor;
    e.OutImage.BW.BackgroundColor = out.BW.BackgroundColor;
    e.OutImage.Gray.BackgroundColor = out.Gray.BackgroundColor;
    e.OutImage.Color.BackgroundColorR = out.Color.BackgroundColorR;
    e.OutImage.Color.BackgroundColorG = out.Color.BackgroundColorG;
    e.OutImage.Color.BackgroundColorB = out.Color.BackgroundColorB;
    e.OutImage.Edge = out.Edge;
    e.InImage.BytesPerLine = uint32_t((width * e.InImage.BitsPerPixel + 7) / 8);
    e.OutImage.EdgeCleanup = out.EdgeCleanup;
    if ((e.OutImage.EdgeCleanup & 0x0C) == 0x0C) {
        LVLOG(kLog, "Warning!! MCD don't support EDGE_TAIWANIDCARDBORDER mode. Change to EDGE_TAIWANIDCARD.\n");
        e.OutImage.EdgeCleanup &= uint8_t(~0x08);
    }
    return e;
}

void cleanEdges(MCDStore &s, const NIDATA &ni, const char *name)
{
    if ((ni.OutImage.EdgeCleanup & 0x06) == 0)
        return;
    for (int i = 0; i < s.DocOutNumber; ++i) {
        if (s.pOutImage == nullptr || s.pOutWidth == nullptr || s.pOutHeight == nullptr || s.pOutImage[i] == nullptr ||
            s.pOutWidth[i] == 0 || s.pOutHeight[i] == 0) {
            MDBG(2, "", "", "[%s:%d] %s EdgeCleanup() by pass because of the wrong arguments.\n", "Interface_INT",
                 __LINE__, name);
            continue;
        }
        NIDATA e = edgeRecordFor(ni, s.pOutWidth[i], s.pOutHeight[i]);
        long status = SS_OK;
        void *slot = s.pOutImage[i];
        const long r = INT_EdgeCleanup(s.pOutImage[i], &slot, &e, nullptr, &status);
        s.pOutImage[i] = static_cast<uint8_t *>(slot);
        if (r != 0) {
            LVLOG(kLog, "%s DeskewCrop out - EdgeCleanup failed! Out=%d, Status=%d\n", name, int(r), int(status));
            continue;
        }
        if (e.OutImage.ImageWidth != 0 && e.OutImage.ImageHeight != 0) {
            s.pOutWidth[i] = e.OutImage.ImageWidth;
            s.pOutHeight[i] = e.OutImage.ImageHeight;
        }
    }
}

// What a flatbed entry refuses before it reads a byte of the page: a record
// no buffer could back, rows shorter than the region's pixels as the crop
// reads them, and an output buffer of the caller's own (the documents come
// out as blocks of this library, and the one *pDes holds is freed).
lv::OpResult flatbedRefusal(const LVINIMAGE &in, void *const *pDes)
{
    if (const lv::OpResult bounds = lv::checkRecordBounds(in); bounds.failed())
        return bounds;
    if (!MCDRowsFitStride(in)) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Error!!pNi->InImage.BytesPerLine=%u is below the region's row\n",
             __FILE_NAME__, __LINE__, in.BytesPerLine);
        return {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    }
    if (const lv::OpResult caller = lv::refuseCallerOutput(pDes); caller.failed()) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] Error!!Bad value: *pDes=%p is not a buffer of this library\n",
             __FILE_NAME__, __LINE__, *pDes);
        return caller;
    }
    return {};
}

// Every document of the page into the store, the first handed out to
// *pDes; the status counts those still waiting (-1023 when a join is in
// doubt). A four-byte page is searched as its twin, and its documents are
// turned back into its own layout before any is handed out.
long cropDocuments(const char *name, const uint8_t *page, lv::cdc::FourByteTwin *twin, void **pDes, NIDATA *pNi,
                   const lv::AutoCropFlags &asked, DOCUMENTINFO *pDocInfo, long *result)
{
    NIDATA *searched = twin != nullptr ? twin->record() : pNi;
    auto lock = MCDLockStore();
    MCDStore &s = MCDResultStore();
    const int option = MCDCropOption(asked, pNi->OutImage.Rotate);
    const int answer = MultiCropDeskew(MCDRequestFor(searched, asked, page, option), s);
    if (twin != nullptr)
        twin->returnRecord(*pNi);
    long status = SS_OK;
    if (answer != 0) {
        MCDReleaseStore(s);
        MCDFailureCodes(answer, result, &status);
        LVLOG(kLog, "%s DeskewCrop out(%s)\n", name,
              answer == 2   ? "Fail-Low Memory"
              : answer == 3 ? "not support"
                            : "unknow fail");
        return status;
    }
    cleanEdges(s, *searched, name);
    if (twin != nullptr && !twin->toPageLayout(s)) {
        MCDReleaseStore(s);
        LVLOG(kLog, "%s DeskewCrop out(Fail-Low Memory)\n", name);
        *result = ERR_LOWMEMORY;
        return SS_LOWMEMORY;
    }
    s.nextIndex = 0;
    // The hand-out of the last document empties the store.
    const uint32_t layout = s.pixelMode;
    const bool joinInDoubt = s.joinInDoubt;
    status = MCDHandOutNext(s, pDes, pNi, pDocInfo);
    const long width = long(pNi->OutImage.ImageWidth);
    MDBG_IMG(1, *pDes, width, long(pNi->OutImage.ImageHeight), long(lv::modeRowBytes(layout, uint64_t(width))),
             int(layout), pNi->InImage.XRes, pNi->InImage.YRes, "DeskewCrop_FB_out1.tif");
    LVLOG(kLog, "%s DeskewCrop out(Success)\n", name);
    if (status < 0) { // a store without an image: nothing to hand out
        *result = ERR_FAIL;
        status = SS_NODATA;
    } else if (joinInDoubt) {
        // Two documents may have come out as one: the caller is told, as
        // the strip-wise crop tells an output holding two documents; the
        // others still wait for GetMultipleImage, which ends with -1009.
        LVLOG(kLog, "%s DeskewCrop: two documents may be joined in one output\n", name);
        status = SS_DOCUMENTLIST;
    }
    return status;
}

void logMemoryWhenClosed(const char *name)
{
    if (lv::initializeCounter() < 1 && (lv::debugWord() & LV_DEBUG_TRACKING) != 0) {
        LVLOG(kLog, "%s Out: Current memory usage: %u\n", name, MemoryUsage_Current());
        LVLOG(kLog, "%s Out: Maximum memory usage: %u\n", name, MemoryUsage_Max());
    }
}

} // namespace

long lv::cdc::deskewCropFlatbed(const char *name, const uint8_t *src, const LVINIMAGE &layout, void **pDes, NIDATA *pNi,
                                const lv::AutoCropFlags &asked, DOCUMENTINFO *pDocInfo, long *pStatus)
{
    long result = LV_OK, status = SS_OK;
    const uint8_t bits = pNi->InImage.BitsPerPixel;
    if (bits != 24 && bits != 8) {
        LVLOG(kLog, "%s DeskewCrop out(BITSUNSUPPORTED)\n", name);
        result = ERR_BADVALUE, status = SS_BITSUNSUPPORTED;
    } else if (pDes == nullptr) {
        result = ERR_ILLEGALINPUTBUFFER, status = SS_ILLEGALINPUTBUFFER;
    } else if (const lv::OpResult refused = flatbedRefusal(layout, pDes); refused.failed()) {
        result = refused.result, status = refused.status;
    } else if (const MCDPackedPage packed(src, layout); !packed.ready()) {
        LVLOG(kLog, "%s DeskewCrop out(Fail-Low Memory)\n", name);
        result = ERR_LOWMEMORY, status = SS_LOWMEMORY;
    } else if (lv::cdc::hasFourBytePixels(pNi->InImage)) {
        lv::cdc::FourByteTwin twin(packed, *pNi);
        if (!twin.ready()) {
            LVLOG(kLog, "%s DeskewCrop out(Fail-Low Memory)\n", name);
            result = ERR_LOWMEMORY, status = SS_LOWMEMORY;
        } else {
            status = cropDocuments(name, twin.page(), &twin, pDes, pNi, asked, pDocInfo, &result);
        }
    } else {
        status = cropDocuments(name, packed.page(), nullptr, pDes, pNi, asked, pDocInfo, &result);
    }
    logMemoryWhenClosed(name);
    if (pStatus != nullptr)
        *pStatus = status;
    return result;
}

long INT_DeskewCrop_FB_NoUpperCover(void *pSrc, void *pSrcLightOff, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo,
                                    void * /*reserved*/, long *pStatus)
{
    const char *name = "INT_DeskewCrop_FB_NoUpperCover";
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s INT_DeskewCrop_FB_NoUpperCover In\n", "Interface_INT", __LINE__, __func__);
    auto finish = [&](long result, long status) {
        if (pStatus != nullptr)
            *pStatus = status;
        return result;
    };
    if (pNi == nullptr || pSrc == nullptr || pSrcLightOff == nullptr)
        return finish(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER);
    const LVINIMAGE &in = pNi->InImage;
    const int mode = in.ScanMode & 0x7F;
    // The lamp-off scan is taken away from gray or three-byte colour pixels
    // only: a four-byte page would be read past the difference image.
    if (mode != 2 && mode != 4)
        return finish(ERR_BADVALUE, SS_MODEUNSUPPORTED);
    const lv::CheckedRecord checked = lv::checkRecord(*pNi);
    if (checked.bounds.failed())
        return finish(checked.bounds.result, checked.bounds.status);
    if (const lv::OpResult refused = flatbedRefusal(in, pDes); refused.failed())
        return finish(refused.result, refused.status);
    const uint64_t channels = lv::modePixelBytes(uint32_t(mode)), row = uint64_t(in.Pixel) * channels;
    const auto size = lv::checkedBufferSize(in.Line, row);
    uint8_t *diff = size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
    if (diff == nullptr)
        return finish(ERR_LOWMEMORY, SS_LOWMEMORY);
    // The lamp-off scan holds what the open cover lets in: taken away, the
    // documents lie on black. The lamp-on scan is read through the region
    // and stride of its record, the lamp-off scan has Pixel bytes a line;
    // the difference has packed rows.
    for (uint64_t y = 0; y < in.Line; ++y) {
        const uint8_t *on = static_cast<const uint8_t *>(pSrc) + (in.y + y) * in.BytesPerLine + in.x * channels;
        const uint8_t *off = static_cast<const uint8_t *>(pSrcLightOff) + y * in.Pixel;
        uint8_t *out = diff + y * row;
        for (uint64_t i = 0; i < in.Pixel; ++i)
            for (uint64_t c = 0; c < channels; ++c) {
                const int v = int(on[i * channels + c]) - int(off[i]);
                out[i * channels + c] = uint8_t(v < 0 ? 0 : v);
            }
    }
    MDBG_IMG(1, diff, long(in.Pixel), long(in.Line), long(in.Pixel * channels), mode, in.XRes, in.YRes,
             "FB_NoUpperCover_Minus_in.tif");
    long result, status;
    if (in.ScanType != 0) {
        MDBG(1, "", "", "[%s:%d] %s not support(ADF not support!)\n", "Interface_INT", __LINE__, name);
        result = ERR_NOTSUPPORT, status = SS_ILLEGALDATA;
    } else if (in.BitsPerPixel != 24 && in.BitsPerPixel != 8) {
        LVLOG(kLog, "%s DeskewCrop out(BITSUNSUPPORTED)\n", name);
        result = ERR_BADVALUE, status = SS_BITSUNSUPPORTED;
    } else if (in.BackgroundColor >= 128) {
        LVLOG(kLog, "%s not support\n", name);
        result = ERR_NOTSUPPORT, status = SS_ILLEGALDATA;
    } else {
        LVINIMAGE packed = in;
        packed.x = packed.y = 0;
        packed.BytesPerLine = uint32_t(row);
        result = lv::cdc::deskewCropFlatbed(name, diff, packed, pDes, pNi, checked.autoCrop, pDocInfo, &status);
    }
    FreeMemory(diff);
    return finish(result, status);
}
