/*
 * linker.h - which segments of a band are pieces of a ruled line.
 *
 * FLRAcceptLineSegments walks the band's normal list (longest first) and
 * marks accepted segments 0x80 (remove), 0x100 (shorter than the request)
 * or 0x200 (direction not requested). With sPass 0 or 1 it grows lines
 * from seed segments along their neighbours; with sPass 2 it accepts single
 * segments that run between lines already marked or whose two ends meet
 * crossing strokes. Always returns 0.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_LINKER_H
#define LUMIVEX_ANALYSIS_FORMLINES_LINKER_H

#include "analysis/formlines/corridors.h"

/* Link states the linker writes. */
namespace flr {
inline constexpr int32_t kLinkSeed = 2;
inline constexpr int32_t kLinkPart = 16;
inline constexpr int32_t kLinkOther = 32;
inline constexpr int32_t kLinkBeyond = 64;
inline constexpr uint16_t kSegDone = 0x08;
inline constexpr uint16_t kSegTentative = 0x20;
inline constexpr uint16_t kSegTentativeOther = 0x40;
} // namespace flr

int32_t FLRAcceptLineSegments(const QYImage *image, FLRCandidateLines *lines, const FLRParameters *params,
                              const FLRLineRequest *request, int32_t direction, FLRCorridor *first,
                              FLRCorridor *second);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_LINKER_H */
