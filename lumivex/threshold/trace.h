/*
 * trace.h - the trace lines of the dynamic threshold: level 1, no log name,
 * "0:[lThreshold:<line>] " before the text.
 */
#ifndef LUMIVEX_THRESHOLD_TRACE_H
#define LUMIVEX_THRESHOLD_TRACE_H

#include "frame/logger.h"

#define LVTHLOG(fmt, ...) MDBG(1, "", "", "%d:[%s:%d] " fmt, 0, "lThreshold", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#endif /* LUMIVEX_THRESHOLD_TRACE_H */
