/*
 * analysis_steps.h - the steps the object analysis and the whole-object
 * analysis share: one call's context, the slanted-stroke test, the
 * confirmation of candidate runs, the two shears of an object and the
 * second pass over the other direction of a band.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_ANALYSIS_STEPS_H
#define LUMIVEX_ANALYSIS_FORMLINES_ANALYSIS_STEPS_H

#include "analysis/formlines/flr_records.h"
#include "analysis/qy/element_store.h"

/* What every step of one page's analysis reads. */
struct FLRAnalysis {
    QYImage *image;
    FLRParameters *params;
    const FLRLineRequest *request;
    FLRCandidateLines *lines;
    FLRWorkBuffers *work;
    FLRCandidateStore *store;
    int32_t r1, r4, r10, r40; /* 1, 4, 10 mm and 10 x r4 in pixels */
    int32_t *subObjects;      /* page-wide budget of sub-object analyses */
};

/* The owned scratch of a driver: band and gap lists, two sheared bitmaps
 * and their shift tables. */
struct FLRShearScratch {
    QYElementStore bands, gaps;
    QYBitmap once, twice;
    QYBuffer shifts1, shifts2, spare;
};
void FLRInitShearScratch(FLRShearScratch *scratch, QYOwnerTag owner);

/* r1, r4, r10, r40 from the resolution. */
void FLRSetLengths(FLRAnalysis *analysis, int32_t resolution);

/* Maximum of an i32 buffer (0 when empty). */
int32_t FLRProfileMax(const QYBuffer *profile);

/*
 * FLRSlantedStroke
 * Return: 1 a slanted horizontal stroke, 2 a vertical one, 0 neither:
 * both border lines of the object fit well and lie less than a stroke
 * width apart at both ends of its box.
 */
int32_t FLRSlantedStroke(const FLRAnalysis &analysis, const FLRObject *object, uint8_t label, int32_t hm, int32_t vm);

/* An object's lengths along its angle and the maxima of its profiles:
 * filtered (hc, vc) and raw (hm, vm). */
struct FLRObjectExtents {
    int32_t lh, lv, hc, vc, hm, vm;
};

/*
 * FLRLineJoinedToShape
 * Return: 1 (horizontal) or 2 (vertical) when the object is a long line
 * joined to a shape 10 mm or more across it, 0 otherwise: at 80 % of its
 * height the line's raw profile holds one run no wider than
 * iMaxSegmentThickness, at half the height of the other raw profile no run
 * as narrow as iMaxStrokeWidth reaches iDefaultLineLength and 3/4 of the
 * object's extent across the line, and the filtered profile at the band's
 * threshold holds one run. Marks the candidate bitmaps of both axes on the
 * way.
 */
int32_t FLRLineJoinedToShape(const FLRAnalysis &analysis, FLRObject *object, const FLRObjectExtents &extents);

/*
 * FLRLineBetweenEnds
 * Return: 1 with the angle (thousandths of a degree, 0 to 179999) of the
 * line from the middle of the object's first row of label to the middle of
 * its last (an object taller than wide; its first and last columns
 * otherwise), when both hold no more than iMaxStrokeWidth of it, lie
 * iDefaultLineLength apart or more, and the straight line between them
 * meets ink of label within a pixel at 98 % of its positions at least: a
 * line that runs from end to end of the object. 0 otherwise.
 */
int32_t FLRLineBetweenEnds(const FLRAnalysis &analysis, const FLRObject *object, uint8_t label, int32_t *angle);

/* Clears the runs of an axis that the object does not cross along a long
 * enough stretch; returns the runs left. */
int32_t FLRConfirmRuns(const FLRAnalysis &analysis, FLRObject *object, uint8_t label, int32_t axis, int32_t angle);

/* Shears the object's box by angle and then by angle + 90000, and finds the
 * box of label in the result; 0 or the shear's error. */
int32_t FLRShearObject(const FLRAnalysis &analysis, const FLRObject *object, int32_t angle, uint8_t label,
                       FLRShearScratch *scratch, QYRect *found, QYRect *whole);

/* Second pass: the other direction's bands of an object whose first lines
 * were relabelled, marked from its raw profile with threshold. */
void FLRSecondPass(const FLRAnalysis &analysis, FLRObject *object, uint8_t label, int32_t direction, int32_t threshold);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_ANALYSIS_STEPS_H */
