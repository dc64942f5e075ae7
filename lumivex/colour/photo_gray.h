/*
 * photo_gray.h - gray quality enhancement of photographs: a working copy
 * of the page at a standard size, its histogram analysed, a black and a
 * white point and a highlight lift chosen by a fixed tree of cases, a text
 * check before the stronger corrections, and the page mapped through the
 * resulting level table.
 *
 *   PhotoGray                  the enhancement of one 8-bit gray page
 *   lvcolour::photo::...       its stages, for the family's tests:
 *     Initial, CheckEdge, FindMax, ScaleSum, MarkOnIt   histogram analysis
 *     auto_level, highlight_up, FinalColor              the level table
 *     CheckWord                                         the text check
 *     CutCorner, CutCornerBlack                         corner report
 *     scaleOf                                           the working size
 *
 * The brand setting (lv::isTessaly) is read once at the start of every
 * page and handed to the stages in a Brand record, so a page is analysed
 * with one setting throughout.
 */
#ifndef LUMIVEX_COLOUR_PHOTO_GRAY_H
#define LUMIVEX_COLOUR_PHOTO_GRAY_H

#include <cstdint>

/*
 * PhotoGray
 *   dst, src       width x height bytes of 8-bit gray, packed; may be the
 *                  same buffer. The table is applied to src in place and
 *                  the result copied to dst: src ends equal to dst.
 * Return: 0 processed (possibly unchanged); 1 no memory for the working
 *   copy or the text check: dst then holds the unchanged source
 */
int PhotoGray(uint8_t *dst, uint8_t *src, uint64_t width, uint64_t height);

namespace lvcolour::photo {

/* The constants that follow the brand setting. */
struct Brand {
    bool tessaly = false;
    int floor = 173; // highlight floor: a level above it is a highlight
    int window = 35; // level window of the black and white points
    static Brand current();
};

/* The working copy's size: a longer side of 1000..1999 stays, longer
 * pages are reduced by the integer factor times (a side shorter than it
 * keeps one row or column), shorter ones enlarged by -times until the
 * longer side reaches 2000; displacement = ln(width / 1000) / 0.301. */
struct Scale {
    int times = 0;
    uint64_t newW = 0, newH = 0;
    int displacement = 0;
    int resolutionOption = 0; // -1 when a side is below 1000
};
Scale scaleOf(uint64_t width, uint64_t height);

/* The analysis state of one page. */
struct Analysis {
    uint64_t nr[256] = {};
    uint8_t table[256] = {};
    int top = 0, topHighlight = 255, levelBeg = 255, levelEnd = 0, oriTop = 0, oriTopHigh = 0;
    uint64_t insertH = 0;
    int markLow = 0, markTop = 0, whiteMark = 0;
};

struct EdgeReport {
    uint64_t shiftTop = 0, shiftDown = 0, shiftLeft = 0, shiftRight = 0;
    int mainColor = 0, markedColor = 0;
};

/* Identity table, histogram of levels 1..254, the levels, smoothing;
 * option 0 first measures the uniform bottom rows and whitens a bottom
 * band found by CheckEdge. */
void Initial(Analysis &a, uint8_t *work, uint64_t w, uint64_t h, int option, const Brand &brand);
/* Edge profiles of mode buckets (level / 10) and the step of each edge. */
EdgeReport CheckEdge(const uint8_t *work, uint64_t h, uint64_t w);
/* Fullest bin of 0..254 and fullest bin above the floor; a range without
 * counts leaves its result. */
void FindMax(const uint64_t *nr, int &top, int &topHighlight, const Brand &brand);
/* Count at or below the floor and total count. */
void ScaleSum(const uint64_t *nr, int64_t &dark, int64_t &total, const Brand &brand);
/* Marks a highlight peak (markTop) or valley (markLow); returns its bin or 0. */
int MarkOnIt(const uint64_t *nr, int &markLow, int &markTop, int &whiteMark, int topHighlight, int top,
             const Brand &brand);

/* Black and white points by option (0 checked, 1 dark end, 2 unchecked,
 * below 0 clipped with -option extra pixels, 3 and above nothing). */
void auto_level(uint64_t size, uint8_t *table, uint64_t *nr, int oriTop, int oriTopHigh, int top, int topHighlight,
                int option, int displacement, const Brand &brand);
/* Lifts the highlights so level h (option 0) or a valley above it (option
 * 1) maps to 255, then remaps the histogram. */
void highlight_up(uint8_t *table, uint64_t *nr, int h, int option, const Brand &brand);
void FinalColor(uint8_t *out, const uint8_t *in, const uint8_t *table, uint64_t size);

/* 1 text present, 0 none, -1 no memory. */
int CheckWord(const uint8_t *work, uint64_t w, uint64_t h, uint64_t insertH, int topHighlight);

/*
 * CutCorner, CutCornerBlack
 *   corner  per corner (A top left, B top right, C bottom left, D bottom
 *           right) the run of white (255) pixels, or of black (0) ones,
 *           from the corner along its vertical edge [0] and along its
 *           horizontal edge [1]; 0 for a corner not of that colour
 * Return: the corner bits (A 1, B 2, C 4, D 8)
 * Notes
 *   1. The measurements only feed the debug log.
 *   2. CutCornerBlack takes corners B, C and D only when more than a
 *      third of the rectangle their two runs span is black.
 */
int CutCorner(const uint8_t *work, uint64_t corner[4][2], uint64_t newH, uint64_t newW);
int CutCornerBlack(const uint8_t *work, uint64_t corner[4][2], uint64_t newH, uint64_t newW);

} // namespace lvcolour::photo

#endif /* LUMIVEX_COLOUR_PHOTO_GRAY_H */
