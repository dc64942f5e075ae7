// ExportSupport.cpp: see ExportSupport.h.
#include "ExportSupport.h"

#include "frame/image_operation.h"

namespace lvjpegapi {

void logImageRequest(const char *function, const NIDATA &ni)
{
    lv::logImageRequest(kInterfaceSource, function, ni, true);
}

} // namespace lvjpegapi
