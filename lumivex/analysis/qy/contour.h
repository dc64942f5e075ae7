/*
 * contour.h - boundary tracing of packed 1-bit images into outer and hole
 * contours (lists of boundary pixels), contour records grouping outers
 * with their holes, image histograms and linked point lists.
 *
 *   QYTraceContours, QYTraceRowWindow, QYChainAddPoint, QYFinishContour,
 *   QYOpenContourLists, QYReleaseChains, QYChainRingDetach, QYChainRingAddPair,
 *   QYBuildContourRecords, QYFreeContourRecords, QYFreeContourArrays,
 *   QYImageHistograms, QYMakePointList, QYFreePointList
 */
#ifndef LUMIVEX_ANALYSIS_QY_CONTOUR_H
#define LUMIVEX_ANALYSIS_QY_CONTOUR_H

#include <cstdint>

#include "qy_types.h"

inline constexpr int32_t QY_CONTOUR_OUTER = 1;
inline constexpr int32_t QY_CONTOUR_HOLE = 0;

struct QYContour {
    int32_t iMinX, iMinY, iMaxX, iMaxY;
    int32_t iKind; /* 1 outer boundary, 0 hole */
    int32_t iWidth, iHeight;
    int32_t iPointNumber;
    int32_t *piX; /* boundary pixels in boundary order */
    int32_t *piY;
};

struct QYContourPoints {
    int32_t *pPoints; /* (x, y) pairs */
    int32_t iPointNumber;
    int32_t iMinX, iMaxX, iMinY, iMaxY;
};

inline constexpr int32_t QY_RECORD_HOLES = 20;

struct QYContourRecord {
    QYContourPoints *pContour;
    int32_t iHoleNumber; /* holes inside the outer's box (at most 20 kept) */
    int32_t iHoleFilled;
    QYContourPoints *apHoles[QY_RECORD_HOLES];
};

/* One open boundary chain of the tracer. */
struct QYChainNode {
    int32_t iLabel;
    uint32_t iDirection; /* 0 points forwards from the block's start, else backwards from its end */
    int32_t iPointAdded;
    uint32_t iLastKind;
    int32_t iTouched;
    QYChainNode *pPartner; /* the chain that continues this one */
    QYChainNode *pPrev;
    QYChainNode *pNext;
    QYPoint *pPoints;
    QYPoint *pPointsEnd;
    QYPoint *pCursor;
};

struct QYChainRing {
    int32_t iLabelCounter;
    int32_t iNumOfChains;
    QYChainNode *pCurrent;
};

/* Takes a chain out of the ring without releasing it; the current chain
 * moves to its predecessor when it was the one taken. */
void QYChainRingDetach(QYChainRing *ring, QYChainNode *node);
/* Opens a pair of chains after the current one; 0 or -2. */
int32_t QYChainRingAddPair(QYChainRing *ring, int32_t firstDirection, int32_t secondDirection);
/* Appends (direction 0) or prepends one point of the given kind for the
 * pixel at column x of row y: 0 its left neighbour (x - 1, y), 1 the upper
 * left (x - 1, y - 1), 2 the one above (x, y - 1), 3 the upper right
 * (x + 1, y - 1), 6 the pixel itself, any other (0, 0); 0 or -2. */
int32_t QYChainAddPoint(int32_t x, uint32_t kind, QYChainNode *chain, int32_t y);

/* A contour list of the tracer. */
struct QYContourList {
    int32_t iCount;
    int32_t iCapacity;
    int32_t iLargest; /* index of the largest box, -1 when empty */
    int64_t iLargestArea;
    QYContour *spContours;
};

struct QYTracerState {
    QYChainRing qy_s_Ring;
    QYContourList qy_s_Outer;
    QYContourList qy_s_Holes;
};

/* Gathers the chains of a closed contour (the first, then each one's
 * continuation through pPartner until none or the first again, in or out
 * of the ring) into a new QYContour of the list of its kind: their points
 * concatenated in that order, the box over those points. The chains are
 * released, also when the contour cannot be kept; 0 or -2. */
int32_t QYFinishContour(QYTracerState *state, QYChainNode *first, int32_t kind);
/* Gives both lists of the state room for 300 contours (a list that is
 * full grows by 100); 0 or -2 (the list already made stays in the state). */
int32_t QYOpenContourLists(QYTracerState *state);
/* Releases the open chains and those linked to them (a trace given up). */
void QYReleaseChains(QYTracerState *state);

/*
 * QYTraceRowWindow
 *   state      tracer state; its lists take the contours finished here
 *   ring       three rows of rowLength bytes, each with a zero byte on
 *              both sides; image row r lies in slot (r + 2) mod 3
 *   row        the image row to process (the middle of the window); the
 *              rows above and below are in the two other slots (zero
 *              beyond the image)
 *   rowLength  bytes per image row + 2
 * Return: 0; -5 when rowLength is below 3; -4 for a null state or ring, a
 *         negative row, a row too wide for int32 columns or rows that do
 *         not follow each other (an action finds no chain to act on); -2
 *         when a chain or contour cannot be allocated.
 * Notes
 *   1. Rows are processed from the first to the last, the last against a
 *      zero row; a contour is finished at the pixel where its last two
 *      open ends meet, and appended to its list then.
 *   2. Objects are 8-connected, holes 4-connected. A contour lists the
 *      object pixels along one boundary, in the order a walk with the
 *      background on its left meets them (an outer contour clockwise on the
 *      page, a hole anticlockwise): a pixel the walk passes twice, as on a
 *      line one pixel wide, is listed twice. Each contour starts at a top of
 *      its boundary, the first pixel of a pair of chains, and ends with it
 *      again; the top of each further pair of the contour is listed
 *      twice in a row. An isolated pixel has no contour.
 *   3. After a failure the open chains are released with QYReleaseChains.
 */
int32_t QYTraceRowWindow(QYTracerState *state, const uint8_t *ring, int32_t row, int32_t rowLength);

/*
 * QYTraceContours
 *   image        packed 1-bit rows, most significant bit first, set = object
 * Return: 0 or -2. Every output pointer may be null; contour arrays are
 *         AllocateMemory blocks released with QYFreeContourArrays.
 *   outer, holes the contour lists: for each contour its boundary pixels,
 *                its box over them (iWidth = iMaxX - iMinX + 1) and kind
 *   largest...   index of the first contour with the largest box area in
 *                its list, -1 when the list is empty
 * Return: 0, -2 (outputs null and 0), -4 for a null image or a size below 1.
 *         Every output pointer may be null; contour arrays are
 *         AllocateMemory blocks released with QYFreeContourArrays, also
 *         when they hold no contour.
 * Notes
 *   1. The image is traced with QYTraceRowWindow: its notes tell what a
 *      contour lists. Each list is in the order its contours are finished,
 *      that of the pixel where the last two ends of each meet.
 */
int32_t QYTraceContours(const uint8_t *image, int32_t bytesPerRow, int32_t rows, QYContour **outer,
                        int32_t *outerCount, int32_t *largestOuter, QYContour **holes, int32_t *holeCount,
                        int32_t *largestHole);
void QYFreeContourArrays(QYContour *contours, int32_t count);

/* One record per outer contour within the size limits, with copies of the
 * holes within theirs that lie inside its box. 0, -4, -2. */
int32_t QYBuildContourRecords(int32_t pool, QYContourRecord **records, int32_t *recordCount,
                              const QYContour *outer, int32_t outerCount, int32_t outerWidth, int32_t outerHeight,
                              const QYContour *holes, int32_t holeCount, int32_t holeWidth, int32_t holeHeight);
void QYFreeContourRecords(QYContourRecord **records, int32_t count);

/* 8-bit: A counts every byte; 24-bit: per channel as given. 0, -13, -4. */
int32_t QYImageHistograms(const QYImage *image, int32_t *histogramA, int32_t lengthA, int32_t *histogramB,
                          int32_t lengthB, int32_t *histogramC, int32_t lengthC);
QYPointNode *QYMakePointList(const int32_t *points, int32_t count);
void QYFreePointList(QYPointNode **first);

#endif /* LUMIVEX_ANALYSIS_QY_CONTOUR_H */
