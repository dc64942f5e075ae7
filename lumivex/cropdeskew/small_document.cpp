// Turning a cropped card upright with AutoOrientation.
#include "cropdeskew/small_document.h"

#include <cstdint>

#include "cropdeskew/read_layout.h"
#include "frame/image_operation.h"
#include "frame/logger.h"

namespace {

constexpr const char *kSource = "Interface.c";

/* NIDATA that describes the cropped output to the orientation step, as
 * the crop's read-back laid it out: its depth comes from the source and
 * the output mode together, not from the output mode alone (a gray page
 * asked for in a colour mode is still one byte a pixel). */
NIDATA describeOutput(const NIDATA &ni)
{
    NIDATA copy = ni;
    LVINIMAGE &in = copy.InImage;
    const lv::cdc::ReadLayout layout = lv::cdc::readLayout(ni.InImage, ni.OutImage.OutMode);
    in.ScanMode = uint8_t(layout.bits == 8 ? 2 : lv::colourModeOf(layout.channelOrder));
    in.BitsPerPixel = uint8_t(layout.bits);
    in.SamplePerPixel = uint8_t(layout.bits / 8);
    in.x = in.y = 0;
    in.Pixel = ni.OutImage.ImageWidth;
    in.Line = ni.OutImage.ImageHeight;
    in.BytesPerLine = static_cast<uint32_t>((uint64_t{in.Pixel} * in.BitsPerPixel + 7) / 8);
    LVOUTIMAGE &out = copy.OutImage;
    out.Merge2Side = 0;
    out.AutoCrop = 0;
    out.Rotate = 2; // turned, also when the caller only asked to detect
    out.InternalUse = 0;
    out.EdgeCleanup = 0;
    out.AO.AOMode = 6;
    return copy;
}

/* A cropped document of at most four inches each way, with turning asked
 * for and not excluded; an output spanning two documents is no card. */
bool wantsOrientation(const NIDATA &ni, const lv::AutoCropFlags &asked, void **pDes, long status)
{
    const LVINIMAGE &in = ni.InImage;
    const LVOUTIMAGE &out = ni.OutImage;
    return pDes != nullptr && *pDes != nullptr && status != SS_BLANKPAGE && status != SS_DOCUMENTLIST &&
           !asked.fixedSize && (out.Rotate == 2 || out.Rotate == 6) && out.AO.AOMode != 6 && in.XRes != 0 &&
           in.YRes != 0 && out.ImageWidth <= 4u * in.XRes && out.ImageHeight <= 4u * in.YRes;
}

} // namespace

namespace lv {

void orientSmallDocument(const char *operation, void **pDes, NIDATA *pNi, const AutoCropFlags &asked, long *result,
                         long *status)
{
    if (*result < 0 || !wantsOrientation(*pNi, asked, pDes, *status))
        return;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: %s already finished!!AutoOrientation begins.\n", kSource, __LINE__,
         operation, operation);
    NIDATA copy = describeOutput(*pNi);
    *result = AutoOrientation(*pDes, pDes, &copy, nullptr, status);
    if (*result >= 0) {
        pNi->OutImage.ImageWidth = copy.OutImage.ImageWidth;
        pNi->OutImage.ImageHeight = copy.OutImage.ImageHeight;
    } else {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!The card was not turned upright: %ld, status %ld.\n", kSource,
             __LINE__, operation, *result, *status);
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: %s already finished!!AutoOrientation ends.\n", kSource, __LINE__,
         operation, operation);
}

} // namespace lv
