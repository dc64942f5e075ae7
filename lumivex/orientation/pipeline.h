/*
 * pipeline.h - the orientation pipeline over the tiles of a page.
 *
 *   AOPRequest, AOPRecognisers, AOPContext   what a detection works with
 *   AOP_Main, AOP_Run   tiles, bands, per-tile recognition, final vote
 *   AOP_ProcessTile     one tile with one band
 *   AOP_SweepBands      the bands of the threshold sweep
 *
 * The recognisers (character templates, shape classifier) are reached
 * through AOPRecognisers, so the pipeline's flow is tested on its own.
 * Everything a detection changes lives in its context, its work buffers
 * and its own script groups: detections on several threads share only the
 * constant template tables.
 */
#ifndef LUMIVEX_ORIENTATION_PIPELINE_H
#define LUMIVEX_ORIENTATION_PIPELINE_H

#include <cstdint>
#include <vector>

#include "orientation/components.h"
#include "orientation/line_direction.h"
#include "orientation/luminance_band.h"
#include "orientation/shape_groups.h"
#include "orientation/tiles.h"

inline constexpr int32_t AOP_EARLY_STOP = 60;
inline constexpr int32_t AOP_NO_EARLY_STOP = 10000000;
inline constexpr int32_t AOP_MAX_HOLES = 20;
inline constexpr int32_t AOP_DENSE_POINTS = 19602;
inline constexpr int32_t AOP_ROTATED_POINTS = 1000;

/* A candidate with its holes, for the shape classifier. */
struct AOPShapeGroup {
    const AOPComponent *component;
    int32_t holes;
    const AOPComponent *hole[AOP_MAX_HOLES];
};
static_assert(sizeof(AOPShapeGroup) == 176, "1000 groups fill 176,000 bytes");

inline constexpr int32_t AOP_LETTERS = 64; /* a bit of a letter mask each */

/* What a character recogniser's call read: a bit per letter that voted,
 * and the readings (votes of a letter template) at each of the two turns,
 * in all and of each letter. */
struct AOPReadings {
    uint64_t letters;
    int32_t upright;
    int32_t turned;
    uint16_t uprightOf[AOP_LETTERS] = {};
    uint16_t turnedOf[AOP_LETTERS] = {};
};

/* The readings of a page's tiles that did not read text on their own: a
 * bit per letter, the readings at each page angle, and each letter's by
 * quarter turn of the page (AOPageReadsText and AOSteadyLettersReadText
 * judge them together). */
struct AOPPageReadings {
    uint64_t letters;
    int32_t at[360];
    int32_t letterAt[AOP_LETTERS][4] = {};
};

/* The character recogniser's call: the line direction, the two readings
 * it may vote for, the candidates, and where it may work. readings, when
 * not null, gets what the call read (AOReadsText judges it); the call then
 * ends early only once its readings read text. */
struct AOPCharacterRun {
    int32_t direction;
    int32_t upright; /* (360 - direction) mod 360 */
    int32_t turned;  /* (upright + 180) mod 360 */
    int32_t quarter; /* (upright + 270) mod 360, passed on unread */
    int32_t threeQuarter;
    const AOPCandidate *candidates;
    int32_t count;
    int32_t limit;
    int32_t *denseX, *denseY;     /* AOP_DENSE_POINTS each */
    int32_t *rotatedX, *rotatedY; /* AOP_ROTATED_POINTS each */
    const void *templateTable;
    int32_t *votes;
    AOPReadings *readings;
};

/* The shape classifier's call over the groups of one tile. */
struct AOPGroupRun {
    int32_t tileLeft; /* in cells: source pixels / scale */
    int32_t tileTop;
    const AOPShapeGroup *groups;
    int32_t count;
    int32_t *votes;
    int32_t limit;
    double direction; /* -1.0 none */
    AOShapeGroup *scripts; /* the detection's five script groups */
};

struct AOPRecognisers {
    const void *(*templateTable)();                     /* null: no table */
    int32_t (*recogniseCharacters)(const AOPCharacterRun &); /* 0: matches voted */
    void (*classifyGroups)(const AOPGroupRun &); /* null: no shape classifier */
    void (*scriptGroups)(AOShapeGroup *five); /* copies the constant template lists */
};

struct AOPRequest {
    AOPSource source;
    int32_t resolution;
    int32_t mode; /* AOP_MODE_* bits */
    AOPRect inclusion;
    AOPRect exclusion;
};

class AOPPageAt300;

struct AOPContext {
    AOPSource source;
    AOPPageAt300 *page; /* brings the parts of a page below 300 dpi that are read; may be null */
    int32_t resolution;
    int32_t scale;
    AOPRect inclusion, exclusion;
    int32_t pixelsPerMm, pixelsPer15Mm;
    int32_t limit;
    AOPPointStore store;
    AOPComponentList outer, inner;
    uint8_t *visited;
    uint8_t *mask;
    int32_t lineDirection; /* -1 none */
    AOPCandidate *candidates;
    AOPProjectionWork projection;
    const void *templateTable;
    int32_t *denseX, *denseY, *rotatedX, *rotatedY;
    AOPShapeGroup *groups;
    AOShapeGroup scripts[AO_SHAPE_GROUPS];
    int32_t votes[360];
    bool pageReadings;        /* letter readings gather into readings and may decide the page */
    AOPPageReadings readings; /* of the upright (not inverted) reads */
    uint8_t *textLines;       /* a byte a tile: its first read found text lines */
    int32_t lineAxes[90];     /* tiles whose first read found text lines, by direction modulo 90 */
    double degree;
    int32_t success; /* 0, 1 character templates, 2 shapes */
    AOPTileSet tiles;
    int32_t tile;
    AOPBand band;
    bool invert;
    const AOPRecognisers *recognisers;
};

/* 0 and the degree and success flag written when the tile settles the
 * orientation, ERR_FAIL otherwise. */
int32_t AOP_ProcessTile(AOPContext &context);

/*
 * AOP_Run
 *   degree  out: whole degrees 0-359, -1.0 when nothing was decided
 * Notes
 *   1. The search ends early (unless AOP_MODE_NO_EARLY_STOP) when a tile
 *      settles the page, when the votes of the tiles read so far agree
 *      (AOP_DecideAgreeing), when they and three or more letter readings
 *      all fall in one quarter turn, or when the first pass decides the
 *      page.
 *   2. A page that no tile settles takes the decision of all the tiles'
 *      votes (AOP_DecidePage); a page without votes takes the turn of its
 *      letter readings when together they read text (AOPageReadsText),
 *      else no turn: a page whose characters nothing reads comes back
 *      without one. Votes of a lone shape recognition off the axis of the
 *      page's text lines, a quarter turn off three or more readings (all
 *      on the other axis), at another quarter turn than readings that
 *      read text or than the letters read at one quarter turn only that
 *      read text (AOSteadyLettersReadText), or at one where none of 20
 *      or more readings of two
 *      letters or more fell (for a recognition of a Latin letter row:
 *      fewer than 20 or more in another quarter turn), or of a row
 *      whose outline is round at a quarter turn where no reading fell,
 *      do not decide:
 *      the readings do, else no turn. Votes that tie between quarter
 *      turns decide nothing; readings that read text at one of the tied
 *      turns break the tie. A page left without a vote whose readings are
 *      three or more of one letter of bowls and arches, all in one quarter
 *      turn, takes their turn; such readings set aside a lone recognition
 *      at another quarter turn. A page left without a vote, or with only
 *      a lone recognition set aside, whose letters read at one quarter
 *      turn only read text on their own (AOSteadyLettersReadText) takes
 *      their turn.
 *   3. A page below 300 dpi is read from its 300-dpi copy; when the first
 *      pass there finds nothing, it is read once at its own resolution,
 *      where only a settled tile or agreeing votes count at once. A lone
 *      recognition of that reading decides as in note 2 at the end, when
 *      the copy gave no vote in any pass and its letter readings (if any)
 *      fall in one quarter turn, or the recognition is of a CJK row (a
 *      shape group other than the Latin letters').
 * Return: 0 (also when nothing was decided), or ERR_LOWMEMORY when a work
 *         buffer, the tiles or the template table is missing (degree 0).
 */
int32_t AOP_Run(const AOPRequest &request, const AOPRecognisers &recognisers, double *degree);

/* AOP_Run with the library's own recognisers: the detection entry's and
 * the camera page crop's way in. */
int32_t AOP_Main(const AOPRequest &request, double *degree);

/* The sweep's bands in their order: below 300 dpi steps of 5, else 8. */
std::vector<AOPBand> AOP_SweepBands(int32_t resolution);

#endif /* LUMIVEX_ORIENTATION_PIPELINE_H */
