/*
 * shape_matching.h - the shape path: candidates matched against the shape
 * templates of the five script groups.
 *
 *   AOShapeMatchRun         what one call works on
 *   AOMatchShapeTemplates   descriptors per candidate, search, start
 *                           placement, angle and aspect checks, record
 *   AOClassifyGroups        the pipeline's call: match, then fold
 *
 * Names: this file keeps the shape table's names (AOMatchShapeTemplates,
 * AOFoldRecognitions); AOClassifyShapes and AOMergeModelVotes are the
 * pipeline's names for the same two steps.
 */
#ifndef LUMIVEX_ORIENTATION_SHAPE_MATCHING_H
#define LUMIVEX_ORIENTATION_SHAPE_MATCHING_H

#include <cstdint>

#include "orientation/pipeline.h"
#include "orientation/shape_groups.h"

inline constexpr int32_t AO_SHAPE_MAX_HOLES = 10;
inline constexpr int32_t AO_SHAPE_MIN_POINTS = 32;
inline constexpr int32_t AO_SHAPE_VOTE = 15;

struct AOShapeMatchRun {
    AOShapeGroup *groups; /* the five script groups */
    const AOPShapeGroup *candidates;
    int32_t count;
    int32_t maxHoles;  /* candidates with more inner contours are skipped */
    double lineAngle;  /* degrees, -1.0 when no text-line direction */
    int32_t minPoints; /* candidates with fewer contour points are skipped */
    int32_t *votes;    /* 360 counters */
    int32_t threshold; /* 60 collects, 10000000 votes directly, else nothing */
};

/*
 * AOMatchShapeTemplates
 * Return: 0 always.
 * Notes
 *   1. Collecting mode appends (angle, code, label) to the group that
 *      recognised it and ends the whole call once a group holds 20; direct
 *      mode adds 15 votes at the angle. At most one recognition per
 *      candidate and group.
 *   2. A candidate whose descriptors cannot be computed (no pool memory)
 *      is skipped.
 *   3. Working blocks live in QY pool 0 under this routine's tag and are
 *      released before the return.
 */
int32_t AOMatchShapeTemplates(const AOShapeMatchRun &run);
inline constexpr auto &AOClassifyShapes = AOMatchShapeTemplates;

/* The orientation angle of a recognition: m is the clockwise turn of the
 * placed start point, lineAngle -1 when none. */
int32_t AOShapeOrientation(double m, double lineAngle);
/* Whether the placed start point's turn m is too far from the text line's
 * axis for group g. */
bool AOShapeOffAxis(double m, double lineAngle, int32_t group);

/* The pipeline's shape step over one tile's groups. */
void AOClassifyGroups(const AOPGroupRun &run);

#endif /* LUMIVEX_ORIENTATION_SHAPE_MATCHING_H */
