// ExportSupport.cpp: see ExportSupport.h.
#include "ExportSupport.h"

namespace lvjpegapi {

void logImageRequest(const char *function, const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", kInterfaceSource,
         __LINE__, function, in.ScanType, in.ScanMode);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d, pNi->InImage.BackgroundType=%d\n",
         kInterfaceSource, __LINE__, function, in.CurPages, in.BackgroundColor, in.BackgroundType);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%u, pNi->InImage.Line=%u\n",
         kInterfaceSource, __LINE__, function, in.x, in.y, in.Pixel, in.Line);
    MDBG(LV_LOG_ENTRY, "", "",
         "[%s:%d] %s In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%u, pNi->InImage.XRes=%d, "
         "pNi->InImage.YRes=%d\n",
         kInterfaceSource, __LINE__, function, in.BitsPerPixel, in.BytesPerLine, in.XRes, in.YRes);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pNi->OutImage.OutMode=%d\n", kInterfaceSource, __LINE__, function,
         ni.OutImage.OutMode);
}

} // namespace lvjpegapi
