/*
 * votes.h - the vote array of a detection and its decision.
 *
 *   AOP_DecideVote   the angle the votes support, and its count
 *   AOP_DecidePage   the decision from the votes of all tiles
 *
 * The leader is the angle with most votes; a clearly separate runner-up
 * with at least 60 votes and a stronger neighbourhood wins when the
 * leader does not dominate.
 */
#ifndef LUMIVEX_ORIENTATION_VOTES_H
#define LUMIVEX_ORIENTATION_VOTES_H

#include <cstdint>

inline constexpr int32_t AO_VOTE_ANGLES = 360;

/* The answer's count; *angle is -1 and the count 0 when no counter is set. */
int32_t AOP_DecideVote(const int32_t *votes, int32_t *angle);

/* The decision from the votes of all tiles: AOP_DecideVote's answer when
 * the quarter turn around its angle holds more votes than each of the
 * other three, else 0 (angle -1): readings split evenly between turns
 * decide nothing. */
int32_t AOP_DecidePage(const int32_t *votes, int32_t *angle);

#endif /* LUMIVEX_ORIENTATION_VOTES_H */
