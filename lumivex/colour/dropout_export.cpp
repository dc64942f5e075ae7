/*
 * dropout_export.cpp - the frame the colour dropout and keep exports
 * share, the exports AdvColorDrop (drop the colour the request names) and
 * AdvColorKeep (keep it and dark neutral marks, drop the rest), and the
 * engine choice of the exports that also take a list of colours.
 */
#include "colour/dropout_export.h"

#include "bilevel/g4.h"
#include "colour/colour_dropout.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"

namespace {

// The frame checks a request, finds the region's first byte, sizes the caller's buffer, calls the
// body it was given, then dumps the output and may turn it into a Group 4 stream. The two exports
// at the end supply bodies around one engine call each, and chooseDropEngine serves callers that
// have several engines. The record links the steps: preparing the output may fill BW.BytesPerLine,
// the body may change settings and output size, and the later steps read what it left, so their
// order is fixed.
constexpr const char *kInterface = "Interface.c";

/* The output buffer is made or grown to what the engine writes: Pixel x
 * Line for gray, BW.BytesPerLine x Line for bilevel (BytesPerLine filled
 * in from the width when 0); a NULL one is allocated (the output buffer
 * rule: a client has no other buffer to give). */
lv::OpResult prepareOutput(void **pDes, NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    uint64_t bytesPerLine = in.Pixel;
    // Gray wins when both bits are set, so OutMode 3 is sized at one byte per pixel. For bilevel
    // output 1001 pixels pack into (1001 + 7) / 8 = 126 bytes.
    if ((ni.OutImage.OutMode & 2) == 0 && (ni.OutImage.OutMode & 1) != 0) {
        if (ni.OutImage.BW.BytesPerLine == 0) {
            const uint64_t packed = (uint64_t{in.Pixel} + 7) / 8;
            if (packed > UINT16_MAX)
                return {ERR_BADVALUE, SS_ILLEGALDATA};
            ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(packed);
        }
        // A non-zero row length from the caller is used as it stands, so padded rows enlarge the
        // buffer.
        bytesPerLine = ni.OutImage.BW.BytesPerLine;
    }
    if ((ni.OutImage.OutMode & 3) == 0)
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
    // Filter 2, for example, becomes the colour 0, 255, 0 under filter 4. ColorFilter has to be
    // rewritten last, because these three lines still read it.
    s.RDropValue = s.ColorFilter == 1 ? 255 : 0;
    s.GDropValue = s.ColorFilter == 2 ? 255 : 0;
    s.BDropValue = s.ColorFilter == 3 ? 255 : 0;
    s.DropTolerance = 20;
    s.ColorFilter = 4;
}

} // namespace

namespace lvcolour {

long runDropoutExport(const DropoutExportSetup &setup, void *pSrc, void **pDes, NIDATA *pNi, long *pStatus,
                      const DropoutAccepts &accepts, const DropoutBody &body)
{
    return lv::guarded(setup.name, lv::operationAnswer(pStatus), [&] {
        lv::ImageOperation op(kInterface, setup.name, pStatus);
        lv::OpResult r = op.checkCommon(pSrc, pDes, pNi, true);
        if (r.failed())
            return op.finish(r);
        // The record may be dereferenced only from here on, after checkCommon has passed it.
        LVINIMAGE &in = pNi->InImage;
        const uint8_t *source = lv::regionStart(pSrc, in);
        MDBG_IMG(1, source, in.Pixel, in.Line, in.BytesPerLine, 4, in.XRes, in.YRes, setup.inDump);
        if (in.ScanMode < 4)
            return op.finish(op.refuse(ERR_BADVALUE, SS_COLORONLY, "Bad value: pNi->InImage.ScanMode"));
        if (in.BitsPerPixel != 24 && !(setup.allow32 && in.BitsPerPixel == 32))
            return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "Bad value: pNi->InImage.BitsPerPixel"));
        // An empty function accepts every request, which the nullptr from AdvColorDrop and
        // AdvColorKeep relies on. A refusal comes before prepareOutput, so *pDes is left alone.
        if (accepts && !accepts(*pNi))
            return op.finish(op.refuse(ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, "out(Fail-ERR_NOTSUPPORT)"));
        r = prepareOutput(pDes, *pNi);
        if (r.failed())
            return op.finish(r);
        long status = SS_OK;
        long result = body(source, pDes, *pNi, status);
        // Read after the body, which may have stored another block in *pDes.
        uint8_t *out = static_cast<uint8_t *>(*pDes);
        const uint32_t width = pNi->OutImage.ImageWidth;
        if (pNi->OutImage.OutMode == 1 && out != nullptr) {
            MDBG_IMG(1, out, width, pNi->OutImage.ImageHeight, (uint64_t{width} + 7) / 8, 1, in.XRes, in.YRes,
                     setup.outDump);
            const uint8_t compression = pNi->OutImage.BW.Compression;
            if (setup.g4Step && result >= 0 && (compression == 1 || compression == 2)) {
                uint32_t w = pNi->OutImage.ImageWidth, h = pNi->OutImage.ImageHeight;
                // The encoder takes the addresses of w and h, so it gets copies and cannot alter
                // the record's size through them. Its answer replaces result, while status stays
                // as the body set it.
                result = SaveBWToG4Tiff(out, &w, &h, pNi->OutImage.BW.BytesPerLine, in.XRes, in.YRes, pNi, pDes);
            }
        } else if (pNi->OutImage.OutMode == 2 && out != nullptr) {
            MDBG_IMG(1, out, width, pNi->OutImage.ImageHeight, width, 2, in.XRes, in.YRes, setup.outDump);
        }
        return op.finish({result, status});
    });
}

DropEngine chooseDropEngine(const NIDATA &ni, bool infraredVariant)
{
    uint8_t advDrop = 0, filter = 0;
    if (ni.OutImage.OutMode == 1) {
        advDrop = ni.OutImage.BW.AdvDrop;
        filter = ni.OutImage.BW.ColorFilter;
    } else if (ni.OutImage.OutMode == 2) {
        advDrop = ni.OutImage.Gray.AdvDrop;
        filter = ni.OutImage.Gray.ColorFilter;
    } else {
        return DropEngine::Refused;
    }
    // Filter 0 is tested before the dropout byte, so dropout byte 0 is plain without a filter and
    // refused with one.
    if (filter == 0)
        return DropEngine::Plain;
    if (advDrop == 1)
        return filter == 4 && !infraredVariant ? DropEngine::Custom : DropEngine::Plain;
    if (advDrop == 0)
        return DropEngine::Refused;
    if (filter == 4)
        return DropEngine::Custom;
    // Both bits of a mask are needed, so 0x40 alone is refused. 0x81 & 0x41 is 0x01, which falls
    // through to the quality test; 0xC1 satisfies both masks and is fast because this test comes
    // first.
    if ((advDrop & 0x41) == 0x41)
        return DropEngine::Fast;
    if ((advDrop & 0x81) == 0x81)
        return DropEngine::Quality;
    return DropEngine::Refused;
}

} // namespace lvcolour

extern "C" LUMIVEX_API long AdvColorDrop(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    // The defaults apply to the other two fields: 24-bit sources only, with the Group 4 step on.
    static const lvcolour::DropoutExportSetup setup{"AdvColorDrop", "AdvColorDrop_in.tif", "AdvColorDrop_out.tif"};
    return lvcolour::runDropoutExport(setup, pSrc, pDes, pNi, pStatus, nullptr,
                                      [](const uint8_t *source, void **des, NIDATA &ni, long &status) {
                                          return DoAdvColorDrop(source, static_cast<uint8_t *>(*des), &ni, &status);
                                      });
}

extern "C" LUMIVEX_API long AdvColorKeep(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    // With g4Step false the frame leaves the output a bitmap whatever BW.Compression says.
    static const lvcolour::DropoutExportSetup setup{"AdvColorKeep", "AdvColorKeep_in.tif", "AdvColorKeep_out.tif",
                                                    false, false};
    return lvcolour::runDropoutExport(setup, pSrc, pDes, pNi, pStatus, nullptr,
                                      [](const uint8_t *source, void **des, NIDATA &ni, long &status) {
                                          // The settings are rewritten after the output was sized,
                                          // which is harmless to the size because no geometry
                                          // field changes. It must precede the engine call, which
                                          // reads them from ni.
                                          if (ni.OutImage.OutMode == 1)
                                              keepPrimaryAsCustom(ni.OutImage.BW);
                                          else if (ni.OutImage.OutMode == 2)
                                              keepPrimaryAsCustom(ni.OutImage.Gray);
                                          return DoAdvColorKeep(source, static_cast<uint8_t *>(*des), &ni, &status);
                                      });
}
