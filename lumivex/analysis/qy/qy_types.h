/*
 * qy_types.h - result codes and shared records of the QY sub-library.
 *
 *   result codes   QY_SUCCESS, QY_LOWMEMORY, QY_PARAERROR and the rest
 *   QYOwnerTag     the tag a block is filed under (a routine's address)
 *   QYBuffer, QYImage, QYBitmap, QYRect, QYRegionBox, QYPoint,
 *   QYPointNode, QYPointArray, QYSignal, QYIntSignal, QYCentroid
 *
 * Every QY routine takes the pool index first and ends with QYFreeOwned,
 * so one call releases everything the routine filed under its own tag.
 */
#ifndef LUMIVEX_ANALYSIS_QY_QY_TYPES_H
#define LUMIVEX_ANALYSIS_QY_QY_TYPES_H

#include <cstdint>

/* Result codes; only the first three have names in the family's own
 * vocabulary, the others are named here for what they report. */
inline constexpr int32_t QY_SUCCESS = 0;
inline constexpr int32_t QY_FITFAILED = -1;      /* line fit without two distinct points */
inline constexpr int32_t QY_LOWMEMORY = -2;
inline constexpr int32_t QY_NOTINITIALISED = -3; /* element store used before its init */
inline constexpr int32_t QY_PARAERROR = -4;
inline constexpr int32_t QY_NOTHING = -5;        /* nothing found, or switched off */
inline constexpr int32_t QY_UNUSABLE = -11;      /* data or allocation mode unusable */
inline constexpr int32_t QY_TOOSMALL = -13;      /* the caller's block or array is too small */
inline constexpr int32_t QY_FILEFAILED = -15;    /* a debug text file could not be opened */
inline constexpr int32_t QY_CONVOPENFAILED = -17;
inline constexpr int32_t QY_CONVFAILED = -18;
inline constexpr int32_t QY_PLOTOFF = -20;
inline constexpr int32_t QY_SEEDREFUSED = -24; /* the seed cannot start a fill */

/* The three pools: auto orientation, form-line removal, region analysis. */
inline constexpr int32_t QY_POOL_ORIENTATION = 0;
inline constexpr int32_t QY_POOL_FORMLINES = 1;
inline constexpr int32_t QY_POOL_REGIONS = 2;
inline constexpr int32_t QY_POOL_COUNT = 3;

/* Owner tags are 64-bit; by convention the owning routine's address.
 * 0, 1 and 2 are reserved (whole pool, whole thread, untracked). */
using QYOwnerTag = uint64_t;
inline constexpr QYOwnerTag QY_OWNER_POOL = 0;
inline constexpr QYOwnerTag QY_OWNER_THREAD = 1;
inline constexpr QYOwnerTag QY_OWNER_UNTRACKED = 2;

template <typename Function> QYOwnerTag QYOwnerOf(Function *routine)
{
    return static_cast<QYOwnerTag>(reinterpret_cast<uintptr_t>(routine));
}

/* Allocation modes of the records' blocks. */
inline constexpr int32_t QY_ALLOC_TRACKED = 1; /* QYTrackedAlloc in the caller's pool under pfnOwner */
inline constexpr int32_t QY_ALLOC_PLAIN = 2;   /* AllocateMemory, untracked */

/* Flag word of the allocation functions: zero-fill. */
inline constexpr uint16_t QY_ZERO_FILL = 0x40;

struct QYBuffer {
    uint8_t *cpBuf;
    int32_t iBufSize;    /* capacity in bytes */
    int32_t iDataNumber; /* elements in use */
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

struct QYImage {
    uint8_t *cpData; /* top row; 1-bit rows most significant bit first */
    int32_t iWidth;
    int32_t iHeight;
    int16_t sXResolution;
    int16_t sYResolution;
    uint8_t ucBitsPerPixel; /* 1, 8 or 24 */
    int32_t iBytesPerLine;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
};

struct QYBitmap {
    QYImage qy_s_Image;
    QYBuffer qy_s_Buf; /* holds the pixel block cpData points into */
};

/* Inclusive pixel rectangle. */
struct QYRect {
    int32_t iLeft;
    int32_t iRight;
    int32_t iTop;
    int32_t iBottom;
};

struct QYRegionBox {
    int32_t iMinX;
    int32_t iMaxX;
    int32_t iMinY;
    int32_t iMaxY;
    int32_t iPixelNumber;
    int32_t iWidth;
    int32_t iHeight;
};

struct QYPoint {
    int32_t x;
    int32_t y;
};

struct QYPointNode {
    int32_t x;
    int32_t y;
    QYPointNode *next; /* null at the end */
};

struct QYPointArray {
    QYPoint *spPoints;
    int32_t iNumOfPoints;
};

/* Normalisation modes of the signals. */
inline constexpr int32_t QY_NORM_SCALE = 1;
inline constexpr int32_t QY_NORM_RANGE = 2;
inline constexpr int32_t QY_NORM_PEAK = 4;

struct QYSignal {
    uint8_t *cpBuf; /* doubles */
    int32_t iBufSize;
    int32_t iDataNumber;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
    double dScale;
    double dLow;
    double dHigh;
    int32_t iNormMode;
};

struct QYIntSignal {
    uint8_t *cpBuf; /* int32 values */
    int32_t iBufSize;
    int32_t iDataNumber;
    QYOwnerTag pfnOwner;
    int32_t iAllocMode;
    int32_t iScale;
    int32_t iLow;
    int32_t iHigh;
    int32_t iNormMode;
};

struct QYCentroid {
    uint32_t iValid;
    int32_t iScale;
    double dX;
    double dY;
    int32_t iScaledX;
    int32_t iScaledY;
};

#endif /* LUMIVEX_ANALYSIS_QY_QY_TYPES_H */
