/* qy_log.h - the QY routines' log lines: level 1, "[source:line]" first. */
#ifndef LUMIVEX_ANALYSIS_QY_QY_LOG_H
#define LUMIVEX_ANALYSIS_QY_QY_LOG_H

#include "frame/logger.h"

/* source is the name the log shows ("QYimageProcess", "FLRmain", ...). */
#define QY_LOG(source, fmt, ...)                                                                                     \
    MDBG(LV_LOG_DETAIL, "", "", "\n[%s:%d]\n" fmt, (source), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

inline constexpr const char *QY_SOURCE_IMAGE = "QYimageProcess";

#endif /* LUMIVEX_ANALYSIS_QY_QY_LOG_H */
