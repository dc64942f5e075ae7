// ExportSupport.h: what the JPEG exports of the image library share.
//
//   lvjpegapi::kInterfaceSource  source name of the exports' log lines
//   lvjpegapi::Running           a running flag of the JPEG module, set
//                                for the length of one export call
//   lvjpegapi::kGuardName        the name every JPEG export's exception
//                                line carries
//   lvjpegapi::logImageRequest   the five InImage/OutMode lines the
//                                encoder and the crop exports log
#pragma once

#include "frame/logger.h"
#include "lumivex/nidata.h"

namespace lvjpegapi {

inline constexpr const char *kInterfaceSource = "Interface.c";
inline constexpr const char *kGuardName = "JPEG export";

class Running {
public:
    Running(void (*run)(), void (*stop)()) : stop_(stop) { run(); }
    ~Running() { stop_(); }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    void (*stop_)();
};

// Logs ScanType/ScanMode, CurPages/BackgroundColor/BackgroundType, the
// region, depth/stride/resolutions and OutMode of the request, each line
// under the export's name.
void logImageRequest(const char *function, const NIDATA &ni);

} // namespace lvjpegapi
