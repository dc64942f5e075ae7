/*
 * proofread.h - chart proofreading: a scanned block chart (24 mm blocks,
 * dark grid lines on white) measured into magnification data.
 *
 *   Proofread_Main        measures a chart and writes its data files
 *   ProofreadMeasure      the measurement alone
 *   ProofreadDataSet      what one chart gives
 *   ProofreadGrid         the grid lines a measurement found
 *   PrintLineData         draws that grid, to look at what was measured
 *   IM_WriteIMPData       writes a data set as the loader reads it
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_PROOFREAD_H
#define LUMIVEX_REPAIR_GEOMETRY_PROOFREAD_H

#include <cstdint>
#include <string>
#include <vector>

struct ProofreadDataSet {
    int32_t XpositionCnt = 0;
    int32_t YpositionCnt = 0;
    int32_t StdBlockChartWidth = 0;
    int32_t StdBlockChartHeight = 0;
    int64_t NewTotalPixelCnt = 0;
    int32_t VariationDataCnt = 0;
    std::vector<int32_t> BIX, BIY, BWX, BHY, HVD, VVD;
};

// Column and row positions (0, then each grid line found) and the chart's
// right and bottom borders.
struct ProofreadGrid {
    std::vector<int32_t> cols, rows;
    int32_t right = 0, bottom = 0;
};

/*
 * ProofreadMeasure
 *   image      gray chart, packed rows
 *   chartType  1 or 2: where the first block corner is looked for
 *   resolution 150, 200, 300, 400 or 600
 *   grid       when not null, receives the grid lines found
 * Return: 0; -4002 another chart type; -4001 another resolution or no
 *   memory. Every search stays inside the image.
 */
int ProofreadMeasure(const uint8_t *image, int32_t width, int32_t height, int32_t resolution, uint8_t chartType,
                     ProofreadDataSet *out, ProofreadGrid *grid = nullptr);

/*
 * PrintLineData
 *   grid       as ProofreadMeasure found it
 *   image      gray, packed rows of width bytes; the lines become 128
 * Notes
 *   1. Per grid point, row by row: a vertical segment at the column's x
 *      from the row's y up to the previous row's y (0 above the first
 *      row) and a horizontal segment on the row from the column's x back
 *      to the previous column's x (0 left of the first), ends included.
 *   2. The last column's horizontal segments reach the right edge; the
 *      vertical segment at the last column of the last row reaches the
 *      bottom edge.
 *   3. What falls outside the image is not drawn.
 */
void PrintLineData(const ProofreadGrid &grid, uint8_t *image, int32_t width, int32_t height);

/*
 * IM_WriteIMPData
 *   folder    ends in "/"; baseName "FarneIMPD" or "FarneIMPDFB"
 * Writes the [IMP<dpi>] section of the index file (other sections are
 * kept) and the data file of the resolution, each through a temporary
 * file renamed into place. Return: 0, or -4008 when a file cannot be
 * written.
 */
long IM_WriteIMPData(const std::string &folder, const char *baseName, int32_t resolution, const ProofreadDataSet &set);

/*
 * Proofread_Main
 * Return: as ProofreadMeasure; -4008 when the data cannot be written.
 * Notes
 *   1. Chart type 1 measures for the ADF data ("FarneIMPD"), 2 for the
 *      flatbed data ("FarneIMPDFB"); the files go to the library's own
 *      folder and take effect at the library's next first initialisation.
 */
int Proofread_Main(const uint8_t *image, int32_t width, uint32_t height, uint32_t resolution, uint8_t chartType);

#endif /* LUMIVEX_REPAIR_GEOMETRY_PROOFREAD_H */
