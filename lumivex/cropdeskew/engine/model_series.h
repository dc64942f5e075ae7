/*
 * model_series.h - per-model corrections of the detection settings.
 *
 *   cdcCheckSeries         USB vendor and product ID -> model series code
 *   cdcCheckModel          corrections of a strip's settings by series,
 *                          product, resolution and the side's background
 *   cdcCheckModelBg        background switches of a few products
 *   cdcCheckModelBgAdjust  the side's edge thresholds by series and rough crop
 *   cdcCheckModelCS        carrier-sheet settings of the carrier-sheet vendor
 *
 * The series table is data: one row per product, "vendor product series
 * [marks]" with hexadecimal IDs, read once from "CropSeries.tbl" in the
 * library's folder. A scanner that is not in the table (or no table at all)
 * is series 0 and gets only the corrections that depend on neither series
 * nor product. The carrier-sheet vendor is the vendor of the series-6 rows.
 *
 * The strip's settings travel as one record (`CheckModelSettings`), the
 * two optional ones as pointers that may be null. `SideBackground` holds
 * the fields of one side of the background record that these corrections
 * read and change (pBg points to two of them, front then rear).
 */
#ifndef LUMIVEX_CROPDESKEW_MODEL_SERIES_H
#define LUMIVEX_CROPDESKEW_MODEL_SERIES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lv::cdc {

enum SeriesMark : uint32_t {
    kCornerTopOff = 1u << 0,
    kSideRangeChr = 1u << 1,
    kForceHorizontal = 1u << 2,
    kCsGroup1 = 1u << 3,
    kCsGroup2 = 1u << 4,
};

struct SeriesRow {
    uint32_t key = 0; // (vendor << 16) | product
    int32_t series = 0;
    uint32_t marks = 0;
};

struct SeriesTable {
    std::vector<SeriesRow> rows; // sorted by key
    const SeriesRow *find(uint32_t vendorID, uint32_t productID) const;
    bool isCarrierSheetVendor(uint32_t vendorID) const;
};

/* Parses the table's text: one row a line, '#' starts a comment. A line
 * that is not a row (bad ID, unknown series or mark, duplicate product) is
 * skipped and named in *rejected (one line number each). */
SeriesTable parseSeriesTable(std::string_view text, std::vector<int> *rejected = nullptr);

/* The process's table; installSeriesTable replaces it (the loaded file,
 * or a test's fixture). */
void installSeriesTable(SeriesTable table);
SeriesTable currentSeriesTable();

struct SideBackground {
    int32_t nDoGetBackground = 0;
    int32_t backgroundVal = 255;
    int32_t backgroundChrDiff = 0;
    int32_t nDoDetectSide = 0;
    int32_t nDoDetectSideDiff = 0;
    int32_t nDoDetectHorizontal = 0;
    int32_t nIsLinePair = 0;
    int32_t backgroundLumDiff = 0;
    int32_t backgroundLumVDiff = 0;
};

struct CheckModelSettings {
    int32_t DoCrop = 0, DoDeskew = 0, DoKeepShadow = 0, DoSwitchBackground = 0;
    int32_t DisableDetectBadPixels = 0, DoFillBadPixels = 0, IsPageMode = 0;
    int32_t *DoUseBackgroundLum = nullptr, *DoUseBackgroundChr = nullptr;
    int32_t DoDetectCornerTop = 0, DoDetectCornerBottom = 0, DoDetectScanArea = 0;
    double DetectSideRange = 0, dExtraCropDarkBorder = 0;
    double ExtraCropT = 0, ExtraCropB = 0, ExtraCropL = 0, ExtraCropR = 0;
    double ShadowT = 0, ShadowB = 0, ShadowL = 0, ShadowR = 0;
};

/* The scanner a correction is for: whether the per-model corrections
 * apply, its USB identity and its series. */
struct ModelKey {
    int nDoInternalSettings = 0;
    uint32_t vendorID = 0, productID = 0;
    int32_t series = 0;
};

/* The strip a correction is for. */
struct ModelStrip {
    int IsFirstDoc = 0, IsRearSide = 0;
    int nDepth = 8, nChannels = 1;
    int32_t ResolutionX = 0, ResolutionY = 0;
    int DoRoughCrop = 0, DoRoughCropForCS = 0;
};

} // namespace lv::cdc

/* The scanner's USB identity from the library's model key: four
 * hexadecimal digits of the product ID, then four of the vendor ID (upper
 * or lower case; any other character, or the key's end, counts as 0). */
void modelIdentity(const char *model, uint32_t *vendorID, uint32_t *productID);

void cdcCheckSeries(uint32_t vendorID, uint32_t productID, int32_t *pSeries);
void cdcCheckModel(const lv::cdc::ModelKey &model, const lv::cdc::ModelStrip &strip, lv::cdc::SideBackground *pBg,
                   lv::cdc::CheckModelSettings *s);
void cdcCheckModelBg(int nDoInternalSettings, uint32_t vendorID, uint32_t productID, int32_t series,
                     int32_t *pDoUseBackgroundLum, int32_t *pDoUseBackgroundChr);
void cdcCheckModelBgAdjust(int IsRearSide, int nDoInternalSettings, uint32_t vendorID, uint32_t productID,
                           int32_t series, int DoRoughCrop, int DoRoughCropForCS, lv::cdc::SideBackground *pBg);
void cdcCheckModelCS(int first, uint32_t vendorID, uint32_t productID, int32_t series, int32_t *pCSType,
                     double *pCSBlackBgGapMin, double *pCSBlackBgGapMax, int32_t *pDoBlackBGPassCrop);

#endif /* LUMIVEX_CROPDESKEW_MODEL_SERIES_H */
