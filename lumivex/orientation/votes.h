/*
 * votes.h - the vote array of a detection and its decision.
 *
 *   AOP_DecideVote   the angle the votes support, and its count
 *   AOP_DecidePage   the decision from the votes of all tiles
 *   AOP_DecideStrokes  the quarter turn the stroke judgements favour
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

/* Stroke judgements a page needs before its leading direction counts, and
 * the lead that ends the judging of further tiles. */
inline constexpr int32_t AOP_STROKE_MIN_VOTES = 60;
inline constexpr int32_t AOP_STROKES_SETTLE = 4 * AOP_STROKE_MIN_VOTES;
/* Candidates a page's stroke judgement reads at most (about 0.1 ms each):
 * a page of text whose strokes lead at all leads within them; pages of
 * many small shapes that lead nowhere stop there. */
inline constexpr int32_t AOP_STROKE_CANDIDATES = 2000;

/* Text lines along the rows (a page upright or turned by half a turn) or
 * along the columns (turned by a quarter). */
inline constexpr int32_t AOP_LINES_ROWS = 0;
inline constexpr int32_t AOP_LINES_COLUMNS = 90;

/* The stroke judgements' answer: of the votes at 0, 90, 180 and 270, the
 * direction that holds at least AOP_STROKE_MIN_VOTES and more than twice
 * each of the other three, and that turns the page along its text lines
 * (0 or 180 for AOP_LINES_ROWS, 90 or 270 for AOP_LINES_COLUMNS, any for
 * -1); -1 otherwise. One judgement reads a character as any of the four,
 * so only a clear lead over many of them says more than how the face
 * draws its strokes; a lead across the lines is the strokes of letters
 * the analysis was not made for. */
int32_t AOP_DecideStrokes(const int32_t *votes, int32_t lines);

#endif /* LUMIVEX_ORIENTATION_VOTES_H */
