// ExportSupport.h: what the JPEG exports of the image library share.
//
//   lvjpegapi::kInterfaceSource  source name of the exports' log lines
//   lvjpegapi::Running           a running flag of the JPEG module, set
//                                for the length of one export call
//   lvjpegapi::guarded           runs an export's body; an exception
//                                becomes -4001/-1012 (memory) or
//                                -4004/-1011, never leaves
//   lvjpegapi::logImageRequest   the five InImage/OutMode lines the
//                                encoder and the crop exports log
#pragma once

#include "frame/boundary.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"

namespace lvjpegapi {

inline constexpr const char *kInterfaceSource = "Interface.c";

class Running {
public:
    Running(void (*run)(), void (*stop)()) : stop_(stop) { run(); }
    ~Running() { stop_(); }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    void (*stop_)();
};

// Exceptions never leave an export: memory that ran out is reported as
// such (-4001 with status -1012), any other exception as an exception of
// the library (-4004 with status -1011).
template <class Body>
long guarded(long *pStatus, Body &&body)
{
    return lv::guardedOperation("JPEG export", pStatus, ERR_EXCEPTION, SS_EXCEPTION, body);
}

// Logs ScanType/ScanMode, CurPages/BackgroundColor/BackgroundType, the
// region, depth/stride/resolutions and OutMode of the request, each line
// under the export's name.
void logImageRequest(const char *function, const NIDATA &ni);

} // namespace lvjpegapi
