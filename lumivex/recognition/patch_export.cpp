// PatchCode: draws a patch sheet of a valid create type, or reads the
// patch on a page.
#include <cstdio>

#include "families/recognition.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "recognition/patch_code.h"

namespace {

// Serves one call that either draws a patch sheet or reads the patch on a page. The create type
// decides: a value that names a patch type selects drawing, and a missing or unknown one selects
// reading. Record bounds and source memory are checked before either path, and the chosen path
// hands back a result and a status that leave through one closing step. The component is marked
// busy for the whole call.
constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "PatchCode";
constexpr uint32_t kLog = 0x80000001;

// Holds the component's busy flag for one call.
struct Busy {
    // The flag is tied to the object's lifetime, so an early return or an exception also ends in
    // pcrStop. Copying is deleted because a copy would call pcrStop a second time.
    Busy() { pcrRun(); }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    ~Busy() { pcrStop(); }
};

void dumpPage(const char *what, const void *image, long width, long lines, long bytesPerLine, const LVINIMAGE &in)
{
    char name[64];
    // The page number is kept to four digits: CurPages 10012 with "pSrc" gives
    // LVPCR_0012_pSrc.tif.
    std::snprintf(name, sizeof name, "LVPCR_%04d_%s.tif", int(in.CurPages % 10000), what);
    MDBG_IMG(1, image, width, lines, bytesPerLine, lv::lowMode(in.ScanMode), in.XRes, in.YRes, name);
}

lv::OpResult create(int64_t type, void **pDes, NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    LVOUTIMAGE &out = ni.OutImage;
    // An output mode of 0 is filled in from the scan mode; a mode the caller has set is kept.
    if (out.OutMode == 0)
        out.OutMode = lv::lowMode(in.ScanMode);
    int64_t bytesPerLine = 0, status = 0;
    const int64_t result =
        pcrPatchCodeCreator(type, pDes, &bytesPerLine, in.BitsPerPixel, lv::modeChannelOrder(lv::lowMode(in.ScanMode)),
                            in.Pixel, in.Line, in.XRes, in.YRes, &status);
    if (in.BitsPerPixel == 1)
        out.BW.BytesPerLine = uint16_t(bytesPerLine);
    // The sizes are reported even when the creator fails or leaves the sheet undrawn; result and
    // status tell whether there is a drawing.
    out.ImageWidth = in.Pixel;
    out.ImageHeight = in.Line;
    MDBG(kLog, "", "", "[%s:%d] %s Out: *pDes=%p\n", kSource, __LINE__, kName, *pDes);
    // The status test matters because a sheet that is too small comes back with a good result and
    // a valid pointer, but undrawn.
    if (result >= 0 && *pDes != nullptr && status == 0)
        dumpPage("pDes", *pDes, long(out.ImageWidth), long(out.ImageHeight),
                 long((uint64_t(out.ImageWidth) * in.BitsPerPixel + 7) / 8), in);
    return {result, status};
}

lv::OpResult read(const void *pSrc, const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    // The region's rows must lie inside the caller's lines: a shorter
    // BytesPerLine is refused, not widened.
    if (lv::packedRowBytes(in) > in.BytesPerLine) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!!Bad value: BytesPerLine=%u\n", kSource, __LINE__, kName, in.BytesPerLine);
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    }
    int64_t status = 0;
    // On success the status carries the type that was found, so the caller of a read gets its
    // answer through *pStatus and not through plCreateType.
    const int64_t result =
        pcrPatchCodeReader(lv::regionStart(pSrc, in), in.BitsPerPixel, lv::modeChannelOrder(lv::lowMode(in.ScanMode)),
                           in.Pixel, in.Line, in.BytesPerLine, in.XRes, in.YRes, &status);
    return {result, status};
}

long patchCode(void *pSrc, void **pDes, pLNIDATA pNi, const int64_t *plCreateType, long *pStatus)
{
    // Declared before everything else, so that the flag is released last, after finish has written
    // the status and the closing log line.
    Busy busy;
    MDBG(kLog, "", "", "[%s:%d] %s In\n", kSource, __LINE__, kName);
    lv::OpResult o;
    // Captures o by reference and reports what it holds at the time of the call, so o must be set
    // before each return through here. A null pStatus is accepted; the result is still returned.
    auto finish = [&]() {
        if (pStatus != nullptr)
            *pStatus = long(o.status);
        MDBG(kLog, "", "", "[%s:%d] %s Out: Msg=%d, Status=%d\n", kSource, __LINE__, kName, int(o.result),
             int(o.status));
        return long(o.result);
    };
    if (pNi == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, plCreateType=%p\n", kSource, __LINE__, kName, pSrc,
             static_cast<void *>(pDes), static_cast<void *>(pNi), static_cast<const void *>(plCreateType));
        MDBG(kLog, "", "", "[%s:%d] %s Error!!Bad value: pNi=%p\n", kSource, __LINE__, kName, static_cast<void *>(pNi));
        o = {ERR_BADVALUE, SS_NULLPARAMETER};
        return finish();
    }
    NIDATA &ni = *pNi;
    const LVINIMAGE &in = ni.InImage;
    // A stride or size no buffer could back, to read or to draw into.
    o = lv::checkRecordBounds(in);
    if (o.failed())
        return finish();
    // A null source passes with size 0, because drawing needs no source; whether reading lacks one
    // is decided further down. The record was checked just before, as the byte count is worked out
    // from it.
    o.result = MemoryAllocationTest(pSrc, 1, pSrc != nullptr ? lv::sourceBytes(in) : 0, &o.status);
    if (o.failed())
        return finish();
    MDBG(kLog, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, plCreateType=%p\n", kSource, __LINE__, kName, pSrc,
         static_cast<void *>(pDes), static_cast<void *>(pNi), static_cast<const void *>(plCreateType));
    // The dump covers the page from its origin to the region's far corner, not just the region: x
    // = 100 with 1600 pixels gives a width of 1700.
    if (pSrc != nullptr)
        dumpPage("pSrc", pSrc, long(in.x) + long(in.Pixel), long(in.y) + long(in.Line), long(in.BytesPerLine), in);
    lv::logImageRequest(kSource, kName, ni, false);
    const int64_t type = plCreateType != nullptr ? *plCreateType : 0;
    const bool creating = plCreateType != nullptr && lv::recog::patchCodeOf(type) != 0;
    // Each path requires only its own pointer, so a drawing call may leave pSrc null and a reading
    // call may leave pDes null. create dereferences pDes without a test of its own and relies on
    // this check.
    if (creating && pDes == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!!Illegal input buffer: pDes=%p\n", kSource, __LINE__, kName,
             static_cast<void *>(pDes));
        o = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    } else if (!creating && pSrc == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p\n", kSource, __LINE__, kName, pSrc);
        o = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    } else {
        o = creating ? create(type, pDes, ni) : read(pSrc, ni);
    }
    MDBG(kLog, "", "", "[%s:%d] %s Out: CreateType=%d, OutImage.ImageWidth=%d, OutImage.ImageHeight=%d\n", kSource,
         __LINE__, kName, creating ? int(type) : 0, int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight));
    return finish();
}

} // namespace

/* Draws or reads a patch-code sheet (see lumivex.h). */
extern "C" LUMIVEX_API long PatchCode(void *pSrc, void **pDes, pLNIDATA pNi, int64_t *plCreateType, long *pStatus)
{
    return lv::guarded(kName, lv::operationAnswer(pStatus),
                       [&] { return patchCode(pSrc, pDes, pNi, plCreateType, pStatus); });
}
