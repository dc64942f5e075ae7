/*
 * flr_log.h - the log lines of form-line removal: level 1 through the
 * library logger, each beginning with the source name and line as
 * "\n[%s:%d]" (the format supplies that opening).
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_FLR_LOG_H
#define LUMIVEX_ANALYSIS_FORMLINES_FLR_LOG_H

#include "frame/logger.h"

namespace flr {
inline constexpr const char *kMainSource = "FLRmain";
inline constexpr const char *kAnalysisSource = "FLRanalysis";
inline constexpr const char *kStoreSource = "FLRstructManager";
} // namespace flr

#define FLRLOG(source, fmt, ...) MDBG(LV_LOG_DETAIL, "", "", fmt, (source), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#endif /* LUMIVEX_ANALYSIS_FORMLINES_FLR_LOG_H */
