/*
 * contour.h - boundary tracing of packed 1-bit images into outer and hole
 * contours, contour records grouping outers with their holes, image
 * histograms and linked point lists.
 *
 *   QYTraceContours, QYTraceRowWindow, QYChainAddPoint, QYFinishContour,
 *   QYReleaseChains, QYChainRingDetach, QYChainRingAddPair,
 *   QYBuildContourRecords, QYFreeContourRecords, QYFreeContourArrays, QYImageHistograms, QYMakePointList, QYFreePointList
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
    int32_t *piX; /* corner points in boundary order */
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
/* Appends (direction 0) or prepends one corner point of the given kind for
 * the pixel at (x, y); 0 or -2. */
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
 * of the ring) into a new QYContour of the list of its kind and releases
 * them with any open chain of the first's label; 0 or -2. */
int32_t QYFinishContour(QYTracerState *state, QYChainNode *first, int32_t kind);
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
 *         negative row or a row too wide for int32 corner coordinates; -2
 *         when a chain or contour cannot be allocated.
 * Notes
 *   1. Rows are processed from the first to the last, the last against a
 *      zero row; contours are finished when their lowest row is done.
 *   2. Corners are pixel corners: the pixel in column c of row r spans
 *      (c, r) to (c + 1, r + 1). A contour lists the corners where its
 *      boundary turns; an outer contour runs clockwise on the page, a hole
 *      anticlockwise. Objects are 8-connected, holes 4-connected; an
 *      isolated pixel has no contour.
 *   3. After a failure the open chains are released with QYReleaseChains.
 */
int32_t QYTraceRowWindow(QYTracerState *state, const uint8_t *ring, int32_t row, int32_t rowLength);

/*
 * QYTraceContours
 *   image        packed 1-bit rows, most significant bit first, set = object
 * Return: 0 or -2. Every output pointer may be null; contour arrays are
 *         AllocateMemory blocks released with QYFreeContourArrays.
 * Notes
 *   1. Objects are 8-connected, holes 4-connected; an isolated pixel has
 *      no contour. The image is traced with QYTraceRowWindow, so corners
 *      are pixel corners and a contour lists those where it turns.
 *   2. Each contour starts where a raster scan first meets it (the left end
 *      of its first edge with the object below: an outer contour's top-left
 *      corner) and each list is in the raster order of those starts; the
 *      largest index is the first of the largest boxes in that order.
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
