/*
 * block_revision.h - the per-block revision of a page from the variation
 * data of a magnification data set: each block is moved to its standard
 * place and stretched or shrunk by its variation, inserting averaged lines
 * into blocks that are too small and dropping lines from blocks that are
 * too large. The output keeps the page's size.
 *
 *   IM_Revision_OriImage   the revision (no export reaches it)
 *   IM_LoadDataBuffer      a loaded set's block arrays, edges prepared
 *   IM_ReadIMPandVData     the same arrays read from a data file
 *   IM_PrintSCPointData    marks the destination corners
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_BLOCK_REVISION_H
#define LUMIVEX_REPAIR_GEOMETRY_BLOCK_REVISION_H

#include <cstdint>
#include <string>

/* Six arrays of `count` entries each, in block order. */
struct IMBlockArrays {
    int32_t *BIX, *BIY, *BWX, *BHY, *HVD, *VVD;
};

struct IMBlockGrid {
    int32_t columns, rows, count; /* XpositionCnt, YpositionCnt, VariationDataCnt */
    int32_t width, height;        /* W, H of the page */
};

/* 0; -4002 another resolution, feed mode, a set not loaded or one with
 * fewer blocks than grid.count. */
long IM_LoadDataBuffer(const IMBlockGrid &grid, const IMBlockArrays &out, int32_t dataResolution, int32_t feedMode);
/* 0 (also when the file is missing: the arrays stay zero); -4002 another
 * resolution. folder ends in "/". */
long IM_ReadIMPandVData(const IMBlockGrid &grid, const IMBlockArrays &out, int32_t resolution, int32_t feedMode,
                        const std::string &folder);
void IM_PrintSCPointData(uint8_t *des, int32_t width, int32_t height, const int32_t *destX, const int32_t *destY,
                         int32_t count);

struct IMRevisionOriRequest {
    const uint8_t *src; /* gray, width x height */
    uint8_t *des;       /* the caller's gray image of the same size */
    int32_t resolution;
    int32_t stdWidth, stdHeight;
    IMBlockGrid grid;
    int32_t feedMode;      /* 1 ADF, 2 flatbed */
    int32_t bandMode;      /* 1 with the ADF: two bands */
    int32_t limitSelector; /* non-zero: 120 mm, else 110 mm */
    int32_t dataResolution;
};
/* 0, -4001 (memory) or -4005 (no data). Reads and writes stay inside the page. */
long IM_Revision_OriImage(const IMRevisionOriRequest &rq);

#endif /* LUMIVEX_REPAIR_GEOMETRY_BLOCK_REVISION_H */
