/*
 * line_ends.h - where a line ends in its band: past the last position where
 * it is seen on its own course, what lies in line with it is not the line.
 *
 *   FLRLineEnds  the positions past the line's ends
 *
 * Direction 1: positions are columns and the rows are rows; direction 2:
 * positions are rows and the "rows" are columns.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_LINE_ENDS_H
#define LUMIVEX_ANALYSIS_FORMLINES_LINE_ENDS_H

#include "analysis/formlines/flr_records.h"

/*
 * FLRLineEnds
 *   lines        a measured band: the first and last run row of every
 *                position and its class bytes (may be null), the line's
 *                angle (iAngle) and its segments, the longest first
 *   top, bottom  iNumOfPositions entries each: the line's own first and
 *                last row at every position (FLRLineOwnRows)
 *   lineLength   positions a line takes at the least (iDefaultLineLength)
 *   beyond       out, iNumOfPositions entries: 1 where the position lies
 *                past an end of the line, else 0
 * Notes
 *   1. The line is seen where its run is its own rows and no more, at the
 *      band's commonest thickness. A line level along the rows or columns
 *      (the band's angle and the edges fitted along its longest segment
 *      alike) steps nowhere: from its longest stretch seen on the same
 *      rows, it is followed out to either end of the band over the
 *      positions where it is seen on those rows, or a row aside from the
 *      position next to it (where nothing joins it, a step shows as the
 *      line's own), or a row aside past what joins it when it is seen on
 *      those rows for a line's length (a skewed line whose object was
 *      taken level, its step under a glyph). A skewed line has no
 *      position beyond its ends.
 *   2. Past the last position on its rows at an end, the line takes no
 *      rows and goes on no further: what lies there in line with it (a
 *      stroke a row aside, a row thicker or thinner, a seal's letter
 *      going on past where the line ends in it) is not the line and keeps
 *      its pixels, as does whatever joins the line's last stretch beyond
 *      that position. A line that ends across
 *      another (runs cut short over no more than three of its widths, a
 *      frame's corner) ends at the other's far side.
 *   3. A stretch of one position on the line's rows past positions where
 *      it is not seen (the end column of a stroke in line with it) does
 *      not take the line on.
 *   4. A band where the line is not seen over three positions in a row has
 *      no position beyond its ends.
 *   5. A last piece seen on the line's rows, shorter than a line, past
 *      what joins the line (a gap or ink off its course) and running into
 *      ink shorter across than a line (a letter's stroke going on in line
 *      with the line's end, at its thickness, into the rest of its letter)
 *      cannot be told from the line: the line ends before it, and the
 *      piece keeps its pixels.
 */
void FLRLineEnds(const FLRCandidateLines *lines, const int32_t *top, const int32_t *bottom, int32_t lineLength,
                 uint8_t *beyond);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_LINE_ENDS_H */
