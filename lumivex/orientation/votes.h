/*
 * votes.h - the vote array of a detection and its decision.
 *
 *   AOP_DecideVote   the angle the votes support, and its count
 *   AOP_DecidePage   the decision from the votes of all tiles
 *   AOP_DecideAgreeing  the decision from the votes of the tiles read so
 *                    far, when they all agree
 *
 * The leader is the angle with most votes; a clearly separate runner-up
 * with at least 60 votes and a stronger neighbourhood wins when the
 * leader does not dominate.
 */
#ifndef LUMIVEX_ORIENTATION_VOTES_H
#define LUMIVEX_ORIENTATION_VOTES_H

#include <cstdint>

inline constexpr int32_t AO_VOTE_ANGLES = 360;

/* The quarter turn a page angle lies in: 0 to 3, the nearest quarter. */
inline constexpr int32_t AOQuarterOf(int32_t angle) { return ((angle + 45) / 90) % 4; }

/* The answer's count; *angle is -1 and the count 0 when no counter is set. */
int32_t AOP_DecideVote(const int32_t *votes, int32_t *angle);

/* The decision from the votes of all tiles: AOP_DecideVote's answer when
 * the quarter turn around its angle holds more votes than each of the
 * other three, else 0 (angle -1): readings split evenly between turns
 * decide nothing. */
int32_t AOP_DecidePage(const int32_t *votes, int32_t *angle);

/* Votes that all fall in one quarter turn, at least AOP_AGREEING_VOTES of
 * them (two readings of the shape path, which adds 15 a character and
 * turn), settle the page: AOP_DecidePage's answer, which the tiles not yet
 * read would rarely change (on seeded documents in held-out faces of every
 * script no page's answer changed, nor with up to 30 votes in other
 * quarters); else 0 (angle -1). A page that reads nothing, or whose
 * readings disagree, is read on. */
inline constexpr int32_t AOP_AGREEING_VOTES = 30;
int32_t AOP_DecideAgreeing(const int32_t *votes, int32_t *angle);

#endif /* LUMIVEX_ORIENTATION_VOTES_H */
