// DoDespeckle: the exported removal of isolated dots from 1-bit pages
// (FormLinesRemoval lives with its engine in the analysis family).
#include "bilevel/dot_removal.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "Interface.c";

lv::OpResult dotRemovalOutcome(int answer)
{
    switch (answer) {
    case DOTS_LOWMEMORY: return {ERR_LOWMEMORY, SS_LOWMEMORY};
    case DOTS_BADMODE: return {ERR_FAIL, SS_ILLEGALDATA};
    default: return {};
    }
}

} // namespace

extern "C" LUMIVEX_API long DoDespeckle(void *pSrc, void **pDes, pLNIDATA pNi, void * /*reserved*/, long *pStatus)
{
    return lv::guarded(__func__, lv::operationAnswer(pStatus), [&] {
        lv::ImageOperation op(kSource, "DoDespeckle", pStatus);
        if (!pNi)
            return op.finish(op.refuse(ERR_BADVALUE, SS_NULLPARAMETER, "pNi=NULL"));
        if (!pSrc)
            return op.finish(op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "pSrc=NULL"));
        const LVINIMAGE &in = pNi->InImage;
        if (in.ScanMode >= 2)
            return op.finish(op.refuse(ERR_BADVALUE, SS_BITSUNSUPPORTED, "ScanMode is not black-and-white"));
        if (in.Pixel == 0 || in.Line == 0)
            return op.finish(op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "empty page"));
        if (const lv::OpResult bounds = lv::checkRecordBounds(in); bounds.failed())
            return op.finish(op.refuse(bounds.result, bounds.status, "sizes out of range"));
        // A one-bit row is an eighth of its width in bytes, but the working
        // rows hold five bytes a pixel: a width whose working rows pass the
        // largest block a record may ask for is refused as a record of that
        // many bytes is, before anything is allocated.
        if (dotRemovalWorkBytes(in.Pixel) > lv::kMaxRecordBytes)
            return op.finish(op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Pixel past the working rows' reach"));
        if (!pDes)
            return op.finish(op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "pDes=NULL"));
        if (const lv::OpResult rule = op.checkOutput(pSrc, pDes); rule.failed())
            return op.finish(rule);

        const LVNOISE &noise = pNi->OutImage.Noise;
        const int answer = RemoveDotsBW(static_cast<uint8_t *>(pSrc), reinterpret_cast<uint8_t **>(pDes), in.Pixel,
                                        in.Line, noise.ratio, noise.dotsNumber, 'b', noise.isZeroBlack != 0);
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
        pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>((uint64_t{in.Pixel} + 7) >> 3);
        return op.finish(dotRemovalOutcome(answer));
    });
}
