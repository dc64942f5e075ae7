/*
 * corridors.h - whether a short line is the side of a frame: a corridor is
 * a strip a few pixels wide along an angle through a point; ink that runs
 * far enough inside corridors at both ends of a line crosses it there.
 *
 *   FLRProjectedLength        a length along an angle, measured on the nearer axis
 *   FLRLineMarkForInterval    label for a band interval with its near neighbours
 *   FLRBuildCorridor          pixel ranges of a corridor
 *   FLRCorridorInkExtent      ink along a corridor from its centre
 *   FLRBothCorridorsHaveInk   both corridors hold a stroke's length of ink
 *   FLRTestLineEnds           the two ends of an object's line
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_CORRIDORS_H
#define LUMIVEX_ANALYSIS_FORMLINES_CORRIDORS_H

#include "analysis/formlines/flr_records.h"

struct FLRCorridor {
    int32_t iFirst;
    int32_t iLast;
    int32_t iCenterX, iCenterY;
    int32_t iCenterIndex;
    int32_t *ip_Ranges; /* {low, high} per covered column (direction 1) or row */
    int32_t iRangesBufSize;
    int32_t iLastIndex;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
    int32_t iBuilt;
    int32_t iDirection;
    int32_t iValid;
    int32_t iAngle;
};

/* Ink labels of the corridor tests: 1, 2, 4, 8, 32 and 64. */
inline constexpr int32_t kFLRCorridorInk = 0x6F;

int32_t FLRProjectedLength(int32_t length, int32_t angle);
/*
 * FLRLineMarkForInterval
 *   interval  the band's interval (x = start, y = end)
 *   head      first interval of the band's list
 * Return: 0 with *label 64 (direction requested) or 32; -27 with *label 16
 *         when the interval and its neighbours within iJoinReach are
 *         shorter than the requested (or default) length along angle.
 */
int32_t FLRLineMarkForInterval(const QYPointNode *interval, const QYPointNode *head, int32_t angle,
                               const FLRParameters *params, const FLRLineRequest *request, int32_t direction,
                               uint8_t *label);
/* 0, -11 when the corridor has no centre, -2 when its ranges cannot be had. */
int32_t FLRBuildCorridor(const QYImage *image, int32_t reachBack, int32_t reachForward, FLRCorridor *corridor,
                         int32_t halfWidth);
int32_t FLRCorridorInkExtent(const QYImage *image, const FLRParameters *params, const FLRCorridor *corridor,
                             int32_t mask);
int32_t FLRBothCorridorsHaveInk(const QYImage *image, const FLRParameters *params, int32_t halfWidth,
                                FLRCorridor *first, FLRCorridor *second, int32_t mask);
int32_t FLRTestLineEnds(const QYImage *image, FLRObject *object, FLRCandidateLines *lines, const FLRParameters *params,
                        uint8_t label, FLRCorridor *first, FLRCorridor *second, int32_t direction);

/* Brings an angle in thousandths of a degree into 0 to 179999. */
int32_t FLRNormaliseAngle(int64_t angle);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_CORRIDORS_H */
