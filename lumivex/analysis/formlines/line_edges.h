/*
 * line_edges.h - the rows a line itself takes at each position of a band,
 * apart from the ink that joins it there.
 *
 *   FLRLineOwnRows  the line's own first and last run row per position
 *
 * Direction 1: positions are columns and the rows are rows; direction 2:
 * positions are rows and the "rows" are columns.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_LINE_EDGES_H
#define LUMIVEX_ANALYSIS_FORMLINES_LINE_EDGES_H

#include "analysis/formlines/flr_records.h"

/*
 * FLRLineOwnRows
 *   lines        a measured band: the first and last run row of every
 *                position, as FLRMeasureBandThickness leaves them, and
 *                its class bytes (may be null)
 *   reach        positions on either side that speak for a position
 *   top, bottom  out, iNumOfPositions entries each: the line's own first
 *                and last row at every position
 * Notes
 *   1. A glyph standing on the line, a serif or a glyph bottom resting on
 *      it, a stroke crossing it: each makes the run of a few positions
 *      start above the line's upper edge or end below its lower edge. A
 *      closing of the first rows and an opening of the last rows over
 *      2 x reach + 1 positions take away every such excursion narrower
 *      than that, and leave the edges' own course, the steps of a skewed
 *      line included, as it is. At an end of the line an edge keeps a
 *      step of one row, as a skewed line makes it; what changes it by
 *      more (a glyph stroke across the line's end) is taken away.
 *   2. A position whose run is measured takes its edges within the run:
 *      top >= first row, bottom <= last row. Positions without ink, runs
 *      the measurement cut short (79 rows and more: a stroke standing on
 *      the line) and positions that met several stretches of ink (class
 *      bit 0x02: their run ends where its first stretch began plus all the
 *      ink it met) take no part and get the edges of the line around them;
 *      a position with no measured run within reach keeps its own.
 *   3. Where an excursion or a position without an edge hides the line's
 *      own edge, a step of a skewed line may lie anywhere under it: the
 *      hidden stretch takes the edge of whichever side gives the line
 *      fewer rows, so that what joins the line keeps its pixels and at
 *      most a row of the line stays under it.
 *   4. A stroke crossing the line hides both edges somewhere along its
 *      width, and where it leans over one side only, the edge seen there
 *      may be its own ink. Over a stretch where either edge is hidden and
 *      some position has both hidden, both edges are hidden throughout
 *      (note 3). A glyph that hides one edge only leaves the other as seen.
 *   5. A shape wider than the windows (a filled box, a bullet, a stamp)
 *      survives the smoothing: where the rows left are more than a row
 *      thicker than the line's own thickness (the commonest), an edge more
 *      than a row beyond the rims of the line in view beside it is hidden,
 *      and so are positions past the smoothing's reach that took no part
 *      in it. Rims are taken where the line is seen at no more than its
 *      thickness, past a flank a row beyond it.
 *   6. What joins the line at an end of the band (past the last piece of
 *      the line in view) hides where the line ends: the line takes no rows
 *      there (top = bottom + 1), and what joins it keeps every pixel. Runs
 *      cut short over no more than three lines' width are a crossing line,
 *      not such an end; glyph bottoms apart from the line leave it in view.
 *      Where both edges are hidden, a piece in view shorter than twice the
 *      line's thickness at the band's end (or before a gap) is no piece of
 *      the line: a pointed shape's tip looks the same.
 *   7. A skewed line steps both edges at once. Where the rows are a row
 *      thicker than the line for three positions or more between two
 *      pieces of it a step apart (a flat stroke lying on the line, level
 *      with it past the step), the stretch takes only the rows the line
 *      has on both sides. Between two pieces of it on the same rows, every
 *      position where the line is not seen at its thickness takes only
 *      those rows (a flat stroke along the line as wide as the windows,
 *      the first row of a stem lying along it).
 */
void FLRLineOwnRows(const FLRCandidateLines *lines, int32_t reach, int32_t *top, int32_t *bottom);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_LINE_EDGES_H */
