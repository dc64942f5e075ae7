/*
 * stroke_tile.h - the stroke judgement of one orientation tile.
 *
 *   AOJudgeTileStrokes   the tile's candidates judged by their strokes
 *
 * The pipeline's last resort for a page that no template reading decided
 * (pipeline.h): the Chinese-text stroke analysis (stroke_driver.h) run on
 * the tile's own mask, so that it sees exactly the characters and the
 * polarity the readings saw.
 */
#ifndef LUMIVEX_ORIENTATION_STROKE_TILE_H
#define LUMIVEX_ORIENTATION_STROKE_TILE_H

#include "orientation/pipeline.h"

/*
 * AOJudgeTileStrokes
 *   run  the tile's mask, its candidates and the page's stroke votes
 * Notes
 *   1. The mask is read as a page of its own in mask cells, the candidates'
 *      components upright as they lie (no skew); each is judged in four
 *      views and votes at 0, 90, 180 or 270 in the pipeline's angles.
 *   2. Each tile is judged on its own and stops where the analysis stops
 *      (one direction past 95), so one tile cannot outweigh the page.
 *   3. A tile whose work buffers cannot be had adds nothing.
 */
void AOJudgeTileStrokes(const AOPStrokeRun &run);

#endif /* LUMIVEX_ORIENTATION_STROKE_TILE_H */
