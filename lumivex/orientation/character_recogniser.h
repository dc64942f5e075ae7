/*
 * character_recogniser.h - recognition of single characters along the
 * text lines of a tile, voting for the upright or the turned reading.
 *
 *   AORecognizeCharacters   turns, normalises and profiles each candidate,
 *                           then tries the template rules its profiles
 *                           admit
 *
 * Direct rules vote at once. Magnetic-ink digits only vote together: when
 * more than three were found and their weights pass the limit.
 *
 * Result: 0 when a direct rule matched (whatever its template's weight) or
 * the magnetic-ink digits voted, 1 otherwise (also for no candidates): the
 * caller then reads the votes. Once a vote of one of the two readings
 * passes the limit the call returns 0 at once, without the remaining
 * candidates and without the magnetic-ink digits found so far.
 */
#ifndef LUMIVEX_ORIENTATION_CHARACTER_RECOGNISER_H
#define LUMIVEX_ORIENTATION_CHARACTER_RECOGNISER_H

#include <cstdint>

#include "orientation/contour_tests.h"
#include "orientation/pipeline.h"

int32_t AORecognizeCharacters(const AOPCharacterRun &run);

/* Strokes of Chinese, Japanese and Korean text take the shapes of a few
 * letters (the corner of a box is an L turned over, the foot of a
 * character a turned T), at turns the text's characters set, not the
 * page's: such readings are few, or fall at both turns. A tile's readings
 * tell its turn when they are of at least AO_TEXT_LETTERS different
 * letters, at least AO_TEXT_READINGS of them, all at one of the two turns;
 * or when magnetic-ink digits voted. (Italic and other faces the letter
 * templates read poorly give few different letters, but all at the turn
 * of the text.) */
inline constexpr int32_t AO_TEXT_LETTERS = 3;
inline constexpr int32_t AO_TEXT_READINGS = 5;
inline constexpr uint64_t AO_MICR_LETTERS = uint64_t{1} << 63;
bool AOReadsText(const AOPReadings &readings);

/* A tile's readings that do not read text, added to its page's at the
 * two page angles the tile read (its upright and turned reading). */
void AOAddPageReadings(AOPPageReadings &page, const AOPReadings &tile, int32_t upright, int32_t turned);

/* A page's readings read text taken together when they are of at least
 * AO_PAGE_TEXT_LETTERS different letters, at least `readings` of them,
 * every one within one quarter turn: an italic or typewriter face gives
 * each tile too few letters, but the same turn on every tile, where the
 * strokes of Chinese, Japanese and Korean text fall at more than one turn
 * over a page. *angle is then the angle read most (the lowest of a tie),
 * else -1. While the page is read AO_PAGE_SETTLING_READINGS settle it;
 * once its first pass is read, AO_TEXT_READINGS suffice.
 *
 * One letter read over and over is mostly a stroke's look-alike: those
 * strokes are straight and meet at corners and feet, and give the letters
 * of straight strokes (L and T, hundreds of times over a page). A letter
 * of bowls and arches (AO_CURVED_LETTERS: C, G, a, e, h, m) is no such
 * look-alike: read alone AO_PAGE_SETTLING_READINGS times or more, all
 * within one quarter turn, it reads text too, while the page is read and
 * after (the m of an italic whose other letters no template reads, on
 * every line of the page). */
inline constexpr int32_t AO_PAGE_TEXT_LETTERS = 2;
inline constexpr int32_t AO_PAGE_SETTLING_READINGS = 20;
inline constexpr uint64_t AO_CURVED_LETTERS = uint64_t{1} << 20 | uint64_t{1} << 23 | uint64_t{1} << 43 |
                                              uint64_t{1} << 44 | uint64_t{1} << 46 | uint64_t{1} << 48;
bool AOPageReadsText(const AOPPageReadings &page, int32_t readings, int32_t *angle);

/* A page's readings read text when the letters read at one quarter turn
 * only read it on their own: at least AO_PAGE_TEXT_LETTERS of them, with
 * at least AO_TEXT_READINGS readings, all in one quarter turn; or the 7
 * alone (AO_LONE_LETTERS), read AO_LONE_LETTER_READINGS times or more. A
 * letter read in more than one quarter turn over the page is a look-alike
 * of the strokes of its script and is set aside: Hangul pairs its letters
 * a half turn apart (the L of its corner, the T and h of its vowels read at
 * both turns), while the letters read at one turn only (a pen face's
 * digits, its 7 and e) keep to the page's. The letters CJK strokes give
 * at both half turns over many pages (AO_STROKE_LETTERS: L, T, h, k) are
 * set aside wherever they fall: a page with few of them may have them at
 * one half turn only, either one (a pen face's L read five times, all at
 * the half turn of its 7s). The 7's slanted stem is no stroke's look-alike
 * turned over: the first consonant of pen and Batang faces gives it at the
 * page's turn, and on seeded documents of every script no page read it at
 * another. *angle is then the angle read most in that quarter turn, else
 * -1. */
inline constexpr uint64_t AO_STROKE_LETTERS =
    uint64_t{1} << 26 | uint64_t{1} << 29 | uint64_t{1} << 46 | uint64_t{1} << 47;
inline constexpr uint64_t AO_LONE_LETTERS = uint64_t{1} << 4;
inline constexpr int32_t AO_LONE_LETTER_READINGS = 3;
bool AOSteadyLettersReadText(const AOPPageReadings &page, int32_t *angle);

/* The four edge profiles of a normalised outline and their classes. */
enum AOProfileClass : int32_t {
    AO_CLASS_NONE = 0,
    AO_CLASS_OPEN = 1,
    AO_CLASS_CLOSE = 0x10,
    AO_CLASS_FLAT = 0x30,
    AO_CLASS_APEX = 0x100
};

struct AOProfiles {
    int32_t T[11], R[11], B[11], L[11];
    int32_t cT, cR, cB, cL;
};

/* Profiles of a dense outline in a box of extents width x height (0-99). */
void AOOutlineProfiles(const AOOutline &dense, int32_t width, int32_t height, AOProfiles *profiles);
int32_t AOProfileClassOf(const int32_t *profile);

#endif /* LUMIVEX_ORIENTATION_CHARACTER_RECOGNISER_H */
