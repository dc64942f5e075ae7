/*
 * magnification.h - magnification correction from per-resolution chart
 * data: the data sets loaded at initialisation and the block correction.
 *
 *   IMPDataSet            one feed mode and resolution of chart data
 *   IM_LoadIMPData        index entry and data file of one set
 *   IM_ReadVariationData  the six block arrays of a data file
 *   IM_SetupDataBuffer    column widths and row heights
 *   IM_FreeDataSet        releases a set's arrays
 *   IM_DataSet            the loaded set of a feed mode and resolution
 *   IM_ImageMagnification the correction (export ImageMagnification)
 *   IMRevisionImageAccordingToCenter  the block grid and corrected image
 *
 * Files: "FarneIMPD.ini" (ADF) and "FarneIMPDFB.ini" (flatbed) index the
 * sets ([IMP300] with XpositionCnt300 ...); "FarneIMPD300.ini" and so on
 * hold the blocks ([BIX300G] 0=...). Only the library's own folder is read.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_H
#define LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_H

#include <cstdint>
#include <string>

struct IMPDataSet {
    uint8_t bLoaded;
    int32_t XpositionCnt;
    int32_t YpositionCnt;
    int32_t StdBlockChartWidth;
    int32_t StdBlockChartHeight;
    int32_t VariationDataCnt;
    int32_t *HVD;
    int32_t *VVD;
    int32_t *BWX;
    int32_t *BHY;
    int32_t *BIX;
    int32_t *BIY;
    int32_t *ColumnWidths;
    int32_t *RowHeights;
};

/* Largest block count per direction a data set may hold. */
inline constexpr int32_t IM_MAX_BLOCKS_PER_AXIS = 256;

inline constexpr int32_t IM_FEED_ADF = 1;
/* The correction's answer for a page where a block larger than the
 * standard holds print in every path it could drop: no output. */
inline constexpr long IM_PRINT_IN_THE_WAY = -4005;
inline constexpr int32_t IM_FEED_FLATBED = 2;

/*
 * IM_LoadIMPData
 *   folder    the library's folder, ending in "/"
 *   baseName  "FarneIMPD" or "FarneIMPDFB"
 * Return: 0 (also when the set stays not loaded) or -4001.
 * Notes
 *   1. Counts below 2, a block count other than their product, counts
 *      past IM_MAX_BLOCKS_PER_AXIS, standard sizes or column widths and
 *      row heights that are not positive, variations that are not the
 *      block sizes less the standard size, or a standard size more than a
 *      tenth off the inner blocks' sizes leave the set not loaded, with a
 *      log line that says which (its pages then pass unchanged).
 */
long IM_LoadIMPData(const char *folder, const char *baseName, int32_t resolution, IMPDataSet *set);
/* 0, or -4002 when the file cannot be opened; lines longer than 259
 * characters are read as one line, their rest skipped. */
long IM_ReadVariationData(const char *path, int32_t resolution, int32_t count, IMPDataSet *set);
void IM_SetupDataBuffer(IMPDataSet *set);
int IM_FileExist(const char *path);
// 1 when nothing stands at the path (a file there that cannot be read or
// is refused is no missing file: the probe names why).
int IM_FileMissing(const char *path);
void IM_FreeDataSet(IMPDataSet *set);
/* One integer of an INI-style file at path (sections and keys without
 * regard to case, ";" comments, lines up to 259 characters); found. */
bool IM_ReadIniInteger(const std::string &path, const char *section, const char *key, int32_t *value);
/* The set of a feed mode (1, 2) and exact resolution (150 ... 600), or null. */
const IMPDataSet *IM_DataSet(int32_t feedMode, int32_t resolution);

/*
 * IM_ImageMagnification
 *   src       packed rows, 1 (scanMode 2) or 3 (scanMode 4) bytes a pixel
 *   des       receives a new buffer (FreeMemory) on success
 * Return: 0 corrected or passed through; -4002 another scan mode; -4001
 *   memory; IM_PRINT_IN_THE_WAY a block cannot take its size without
 *   cutting a thin line (no buffer handed out on any failure)
 */
long IM_ImageMagnification(const uint8_t *src, int32_t width, int32_t height, int32_t scanMode, uint32_t resolution,
                           int32_t algorithmId, int32_t reserved, int32_t imageSide, uint8_t **des, uint32_t *outWidth,
                           uint32_t *outHeight);

struct IMRevisionRequest {
    const uint8_t *src;
    int32_t width, height, resolution, depth;
    int32_t feedMode;
};
/* 0 with *des set, 0 without an output (no set for the resolution),
 * -4001, or IM_PRINT_IN_THE_WAY. */
long IMRevisionImageAccordingToCenter(const IMRevisionRequest &rq, uint8_t **des, uint32_t *outWidth,
                                      uint32_t *outHeight);

#endif /* LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_H */
