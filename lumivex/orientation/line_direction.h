/*
 * line_direction.h - the direction of the text lines of a tile.
 *
 *   AOPCandidate       a character-sized component of a tile
 *   AOP_LineDirection  the axis the candidates are lined up along
 *
 * The recogniser then has to tell apart only two readings along that
 * axis instead of four. The direction comes from the pairs of
 * neighbouring, similar candidates; it or its perpendicular is kept,
 * whichever projects the candidates into more clearly separated lines.
 */
#ifndef LUMIVEX_ORIENTATION_LINE_DIRECTION_H
#define LUMIVEX_ORIENTATION_LINE_DIRECTION_H

#include <cstdint>

#include "orientation/components.h"

struct AOPCandidate {
    const AOPComponent *component;
    int32_t reserved[2]; /* zero */
    int32_t holes;
    int32_t width;
    int32_t height;
    int32_t minX;
    int32_t maxX;
    int32_t minY;
    int32_t maxY;
    int32_t centreX;
    int32_t centreY;
};
static_assert(sizeof(AOPCandidate) == 56, "1000 candidates fill 56,000 bytes");

inline constexpr int32_t AOP_PROFILE_BINS = 1200;

/* Room the direction search works in: one projection per candidate and
 * the profile of AOP_PROFILE_BINS bins. */
struct AOPProjectionWork {
    int32_t *projections;
    int32_t *profile;
};

/*
 * AOP_LineDirection
 *   direction  out: degrees 0-90 or 270-359, counter-clockwise with y up
 * Return: 1 with fewer than 3 candidates (direction untouched), else 0.
 */
int32_t AOP_LineDirection(const AOPCandidate *candidates, int32_t count, const AOPProjectionWork &work,
                          int32_t *direction);

/* The bin of the pair (dx, dy) = centre of a - centre of q, mask cells. */
int32_t AOP_PairBin(int32_t dx, int32_t dy);

#endif /* LUMIVEX_ORIENTATION_LINE_DIRECTION_H */
