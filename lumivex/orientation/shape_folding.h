/*
 * shape_folding.h - folding the shape path's recognitions into the votes.
 *
 *   AOFoldRecognitions   15 votes per recognition not yet folded; Latin
 *                        letters only reinforce an orientation that
 *                        another script has just pushed over 60
 */
#ifndef LUMIVEX_ORIENTATION_SHAPE_FOLDING_H
#define LUMIVEX_ORIENTATION_SHAPE_FOLDING_H

#include <cstdint>

#include "orientation/shape_groups.h"

inline constexpr int32_t AO_FOLD_VOTE = 15;
inline constexpr int32_t AO_FOLD_LEVEL = 60;
inline constexpr int32_t AO_LATIN_GROUP = 3;

/* groups: the five script groups; votes: 360 counters. */
void AOFoldRecognitions(AOShapeGroup *groups, int32_t *votes);
inline constexpr auto &AOMergeModelVotes = AOFoldRecognitions;

#endif /* LUMIVEX_ORIENTATION_SHAPE_FOLDING_H */
