/*
 * dropout_export.cpp - the exports AdvColorDrop (drop the colour the
 * request names) and AdvColorKeep (keep it and dark neutral marks, drop
 * the rest).
 */
#include "bilevel/g4.h"
#include "colour/colour_dropout.h"
#include "colour/export_guard.h"
#include "frame/output_buffer.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kInterface = "Interface.c";

/* A given output buffer is grown to what the engine writes: Pixel x Line
 * for gray, BW.BytesPerLine x Line for bilevel (BytesPerLine filled in
 * from the width when 0). A missing buffer is left to the engine, which
 * refuses it. */
lv::OpResult prepareOutput(void **pDes, NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    uint64_t bytesPerLine = in.Pixel;
    if ((ni.OutImage.OutMode & 2) == 0 && (ni.OutImage.OutMode & 1) != 0) {
        if (ni.OutImage.BW.BytesPerLine == 0) {
            const uint64_t packed = (uint64_t{in.Pixel} + 7) / 8;
            if (packed > UINT16_MAX)
                return {ERR_BADVALUE, SS_ILLEGALDATA};
            ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(packed);
        }
        bytesPerLine = ni.OutImage.BW.BytesPerLine;
    }
    if (*pDes == nullptr || (ni.OutImage.OutMode & 3) == 0)
        return {};
    return lv::growOutput(pDes, in.Line, bytesPerLine);
}

/* A primary colour filter becomes the custom colour of that primary with
 * a tolerance of 20 degrees. */
template <typename Settings>
void keepPrimaryAsCustom(Settings &s)
{
    s.AdvDrop = 1;
    if (s.ColorFilter < 1 || s.ColorFilter > 3)
        return;
    s.RDropValue = s.ColorFilter == 1 ? 255 : 0;
    s.GDropValue = s.ColorFilter == 2 ? 255 : 0;
    s.BDropValue = s.ColorFilter == 3 ? 255 : 0;
    s.DropTolerance = 20;
    s.ColorFilter = 4;
}

long dropout(const char *name, const char *inDump, const char *outDump, bool keep, void *pSrc, void **pDes, NIDATA *pNi,
             long *pStatus)
{
    lv::ImageOperation op(kInterface, name, pStatus);
    lv::OpResult r = op.checkCommon(pSrc, pDes, pNi, true);
    if (r.failed())
        return op.finish(r);
    LVINIMAGE &in = pNi->InImage;
    const uint8_t *source = lv::regionStart(pSrc, in);
    MDBG_IMG(1, source, in.Pixel, in.Line, in.BytesPerLine, 4, in.XRes, in.YRes, inDump);
    if (in.ScanMode < 4)
        return op.finish(op.refuse(ERR_BADVALUE, SS_COLORONLY, "Bad value: pNi->InImage.ScanMode"));
    if (in.BitsPerPixel != 24)
        return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
    r = prepareOutput(pDes, *pNi);
    if (r.failed())
        return op.finish(r);
    if (keep) {
        if (pNi->OutImage.OutMode == 1)
            keepPrimaryAsCustom(pNi->OutImage.BW);
        else if (pNi->OutImage.OutMode == 2)
            keepPrimaryAsCustom(pNi->OutImage.Gray);
    }
    long status = SS_OK;
    uint8_t *out = static_cast<uint8_t *>(*pDes);
    long result = keep ? DoAdvColorKeep(source, out, pNi, &status) : DoAdvColorDrop(source, out, pNi, &status);
    const uint32_t width = pNi->OutImage.ImageWidth;
    if (pNi->OutImage.OutMode == 1 && out != nullptr) {
        MDBG_IMG(1, out, width, pNi->OutImage.ImageHeight, (uint64_t{width} + 7) / 8, 1, in.XRes, in.YRes, outDump);
        const uint8_t compression = pNi->OutImage.BW.Compression;
        if (!keep && result >= 0 && (compression == 1 || compression == 2)) {
            uint32_t w = pNi->OutImage.ImageWidth, h = pNi->OutImage.ImageHeight;
            result = SaveBWToG4Tiff(out, &w, &h, pNi->OutImage.BW.BytesPerLine, in.XRes, in.YRes, pNi, pDes);
        }
    } else if (pNi->OutImage.OutMode == 2 && out != nullptr) {
        MDBG_IMG(1, out, width, pNi->OutImage.ImageHeight, width, 2, in.XRes, in.YRes, outDump);
    }
    return op.finish({result, status});
}

} // namespace

extern "C" LUMIVEX_API long AdvColorDrop(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lvcolour::guardedOperation("AdvColorDrop", pStatus, [&] {
        return dropout("AdvColorDrop", "AdvColorDrop_in.tif", "AdvColorDrop_out.tif", false, pSrc, pDes, pNi, pStatus);
    });
}

extern "C" LUMIVEX_API long AdvColorKeep(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lvcolour::guardedOperation("AdvColorKeep", pStatus, [&] {
        return dropout("AdvColorKeep", "AdvColorKeep_in.tif", "AdvColorKeep_out.tif", true, pSrc, pDes, pNi, pStatus);
    });
}
