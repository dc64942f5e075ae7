/*
 * flr_records.h - the records that the steps of form-line removal share.
 *
 *   FLRParameters      lengths and limits derived from the resolution
 *   FLRLineRequest     which lines the caller wants removed
 *   FLRObject          one ink object (or sub-object) under analysis
 *   FLRCandidate       a short straight segment found on the page
 *   FLRCandidateStore  chunked store of candidates (also a list node)
 *   FLRStoreList       list header of candidate stores or line groups
 *   FLRInterval(Store) chunked store of inclusive intervals
 *   FLRLineGroup       a group of parallel segments (bar groups)
 *   FLRWorkBuffers     work arrays lent to the routines a step calls
 *   FLRLineSegment     one stretch of a band with one thickness class
 *   FLRCandidateLines  positions, classes and segments of the band in hand
 *
 * Labels of the work image: 0 ink not yet examined, 1 object in hand,
 * 2 and 4 sub-objects, 16 kept, 32 line kept, 64 line removed,
 * 128 background. Angles are thousandths of a degree.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_FLR_RECORDS_H
#define LUMIVEX_ANALYSIS_FORMLINES_FLR_RECORDS_H

#include <cstdint>

#include "analysis/qy/qy_types.h"

namespace flr {

/* Labels of the work image. */
inline constexpr uint8_t kInk = 0;
inline constexpr uint8_t kObject = 1;
inline constexpr uint8_t kSubObject1 = 2;
inline constexpr uint8_t kSubObject2 = 4;
inline constexpr uint8_t kKept = 16;
inline constexpr uint8_t kLineKept = 32;
inline constexpr uint8_t kLineRemoved = 64;
inline constexpr uint8_t kBackground = 128;
inline constexpr uint8_t kExaminedMask = 112;

/* Line request bits and analysis directions. */
inline constexpr uint8_t kRemoveHorizontal = 1;
inline constexpr uint8_t kRemoveVertical = 2;
inline constexpr int kHorizontal = 1;
inline constexpr int kVertical = 2;

/* Thickness histograms stop at this bin. */
inline constexpr int kThicknessBins = 80;
/* Records in a chunk of the candidate and segment stores. */
inline constexpr int kChunkRecords = 100;
/* Records in a chunk of the interval store. */
inline constexpr int kIntervalChunk = 5;
/* Border angles an object keeps. */
inline constexpr int kMaxAngles = 12;

} // namespace flr

struct FLRParameters {
    int32_t iMinObjectWidth;
    int32_t iMinObjectHeight;
    int32_t iThicknessMargin;
    int32_t iMinLineSpacing;
    int32_t iMaxThinExtent;
    int32_t iMaxStrokeWidth;
    int32_t iLengthRatioX10;
    int32_t iThinLineLimit;
    int32_t iMinStrokeLength;
    int32_t iDefaultLineLength;
    int32_t iPositionTolerance;
    int32_t iSpanRatioX10;
    int32_t iJoinReach;
    int32_t iAngleTolerance;
    int32_t iAngleToleranceWide;
    int32_t iMinScorePercent;
    int32_t iMinScorePercentHigh;
    int32_t iMaxJoinGap;
    int32_t iSpeckSearchMm;
    int32_t iMaxSubObjects;
    int32_t iMinSideLength;
    int32_t iMainThicknessHigh;
    int32_t iMainThicknessLow;
    int32_t iSecondThicknessHigh;
    int32_t iSecondThicknessLow;
    int32_t iAllMainThicknessHigh;
    int32_t iAllMainThicknessLow;
    int32_t iAllSecondThicknessHigh;
    int32_t iAllSecondThicknessLow;
    int32_t iMaxSegmentLength;
    int32_t iMaxSegmentThickness;
    /* Resolution the block was derived from (dpi). */
    int32_t iResolution;
};

struct FLRLineRequest {
    uint8_t byteLinesToRemove;
    int32_t iLinePixelLength;
};

struct FLRObject {
    int32_t iMinX, iMaxX, iMinY, iMaxY, iPixelNumber, iWidth, iHeight;
    int32_t iObjectType;
    int32_t iThickness;
    int32_t iNumOfMarkedPixels;
    uint32_t uiPositionFlags;
    uint16_t usObjectFlags;
    int32_t ia_Angles[flr::kMaxAngles];
    int32_t iNumOfAngles;
    QYBuffer s_ProjectToHorAxis, s_ProjectToVerAxis;
    QYBuffer s_ProjectToHorAxisCopy, s_ProjectToVerAxisCopy;
    QYBuffer s_HorAxisOffsets, s_VerAxisOffsets;
    QYBuffer s_BitmapOfCandidateLinePixLocation_Hor, s_BitmapOfCandidateLinePixLocation_Ver;
    int32_t iNumOfCandidateLines_ProjectToHorAxis, iNumOfCandidateLines_ProjectToVerAxis;
    int32_t iNumOfStrongCandidateLines_ProjectToHorAxis, iNumOfStrongCandidateLines_ProjectToVerAxis;
    int32_t iMaxGapOfCandidateLines_ProjectToHorAxis, iMaxGapOfCandidateLines_ProjectToVerAxis;
    int32_t iMinGapOfCandidateLines_ProjectToHorAxis, iMinGapOfCandidateLines_ProjectToVerAxis;
    int32_t iLengthAlongHorAxis, iLengthAlongVerAxis;
    QYBuffer s_PartProfile1, s_PartProfile2, s_PartOffsets1, s_PartOffsets2;
    double da_Values[20];
    /* Band histograms of the object summed (saturating; nothing reads it). */
    int32_t ia_ThicknessHistogram[flr::kThicknessBins];
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

/* Payload of a candidate: everything before pNext. */
struct FLRCandidatePayload {
    int32_t iAngle;
    int32_t iNumOfMarkedPixels;
    int32_t iSeedX, iSeedY;
    int32_t iMinX, iMaxX, iMinY, iMaxY;
    int32_t iaUnused[4];
};

struct FLRCandidate : FLRCandidatePayload {
    FLRCandidate *pNext;
};

/* One chunk of a store: its records, their capacity and use. */
template <typename Record>
struct FLRChunk {
    Record *pNodes;
    int32_t iCapacity;
    int32_t iUsed;
    FLRChunk *pNext;
};

struct FLRCandidateStore {
    FLRCandidate records[flr::kChunkRecords];
    FLRCandidate *pHead, *pTail;
    FLRChunk<FLRCandidate> sFirstChunk;
    FLRChunk<FLRCandidate> *pCurrentChunk;
    int32_t iNodeNumber;
    int32_t iInitialised;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
    FLRCandidateStore *pNextStore;
};

struct FLRInterval {
    int32_t iStart, iEnd;
    FLRInterval *pNext;
};

struct FLRIntervalStore {
    FLRInterval records[flr::kIntervalChunk];
    FLRInterval *pHead, *pTail;
    FLRChunk<FLRInterval> sFirstChunk;
    FLRChunk<FLRInterval> *pCurrentChunk;
    int32_t iNodeNumber;
    int32_t iInitialised;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

struct FLRLineGroup {
    int32_t iAngle;
    FLRCandidatePayload *sp_Segments;
    int32_t iNumOfSegments;
    QYRect s_Box;
    FLRIntervalStore s_BarIntervals;
    QYBuffer s_ProfileOffsets;
    FLRLineGroup *pNext;
};

/* Header of a list of candidate-store nodes or of line groups. */
struct FLRStoreList {
    void *pFirst, *pLast;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

struct FLRWorkBuffers {
    QYBuffer s_Work0, s_Work1, s_Work2, s_Work3, s_Work4, s_Work5, s_Work6, s_Work7, s_Work8;
};

/* Angle of a segment edge with fewer than 8 positions. */
inline constexpr int32_t kFLRNoEdgeAngle = 0x1000000;

struct FLRLineSegment {
    int32_t iInUse;
    int32_t iLinkState;
    int32_t iLength;
    int32_t iStart, iEnd;
    int32_t iUpperAngle, iLowerAngle;
    int32_t iUpperScore, iLowerScore;
    int32_t iThicknessHigh, iThicknessLow, iThicknessMean;
    uint16_t usFlags;
    uint8_t ucClass;
    FLRLineSegment *sp_NextAlong, *sp_PrevAlong;
    FLRLineSegment *sp_Next;
};

struct FLRSegmentChunk {
    FLRLineSegment records[flr::kChunkRecords];
    int32_t iCount;
    FLRSegmentChunk *pNext;
};

struct FLRCandidateLines {
    uint16_t sPass;
    uint8_t *ucp_PositionClass;
    int32_t *ip_RunRows;
    int32_t iBufPositions;
    int32_t iNumOfPositions;
    int32_t iFirstPosition, iLastPosition;
    FLRSegmentChunk s_FirstChunk;
    FLRSegmentChunk *sp_CurrentChunk;
    FLRLineSegment *sp_NormalHead, *sp_NormalCursor;
    FLRLineSegment *sp_ThickHead, *sp_ThickCursor;
    FLRLineSegment *sp_OverThickHead, *sp_OverThickCursor;
    int16_t sa_ThicknessHistogram[flr::kThicknessBins];
    int32_t iAngle;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

#endif /* LUMIVEX_ANALYSIS_FORMLINES_FLR_RECORDS_H */
