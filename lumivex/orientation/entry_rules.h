/*
 * entry_rules.h - how the detection entry reads its arguments and writes
 * its answer.
 *
 *   AOFormatOfDepth      bits per pixel to the pipeline's format code
 *   AOModeRequest        orientation mode to pipeline mode and rectangles
 *   AODegreeToAngleCode  pipeline degree to the caller's angle code
 *   AOP_RepairInclusion, AOP_RepairExclusion   the pipeline's rectangles
 *
 * Angle codes are degrees x 128: angle type 0 answers the nearest quarter
 * turn (0, 11520, 23040, 34560), any other type the whole degree; -1 is
 * "no orientation found".
 */
#ifndef LUMIVEX_ORIENTATION_ENTRY_RULES_H
#define LUMIVEX_ORIENTATION_ENTRY_RULES_H

#include <cstdint>

#include "orientation/tiles.h"

/* Only the low 8 bits count; 0 for a depth the pipeline does not read. */
int32_t AOFormatOfDepth(long bitsPerPixel);

/* Pipeline mode bits. */
inline constexpr int32_t AOP_MODE_NO_EARLY_STOP = 1; /* overlapping tiles, every tile votes */
inline constexpr int32_t AOP_MODE_INCLUSION = 2;
inline constexpr int32_t AOP_MODE_EXCLUSION = 4;
inline constexpr int32_t AOP_MODE_SWEEP = 8; /* overlapping tiles and the threshold sweep */

struct AOModeRequest {
    int32_t mode;
    AOPRect inclusion;
    AOPRect exclusion;
};
AOModeRequest AOModeToPipeline(long aoMode, long width, long height, const AOPRect &area);

int64_t AODegreeToAngleCode(double degree, long angleType);

/* Unrequested rectangles become the whole page and (0, 0, 0, 0); requested
 * ones are repaired so they lie on the page and are ordered. */
AOPRect AOP_RepairInclusion(int32_t mode, const AOPRect &given, int32_t width, int32_t height);
AOPRect AOP_RepairExclusion(int32_t mode, const AOPRect &given);

#endif /* LUMIVEX_ORIENTATION_ENTRY_RULES_H */
