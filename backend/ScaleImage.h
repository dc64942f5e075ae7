// ScaleImage.h - the backend library's scale-image module: rescales a page
// in place on its own canvas and can run a two-table gamma step and three
// 3x3 filters over it, steered by the scale-image settings record.
//
// Exported from the backend library for applications that load it; the
// backend itself uses only the tone-table builder. Scaled content sits at the top-left of
// the unchanged canvas, the uncovered part takes a background value and
// content beyond the canvas is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#define MRZ_SCALE_EXPORT extern "C" __attribute__((visibility("default")))

// The scale-image settings file's record (read at open).
struct ZV_SCALE_IMAGE_INI_SETTING {
    int32_t bHasData;
    uint16_t wTargetXValue, wTargetYValue, wXscale, wYscale, wRes, wBackgroundValue, wZoomMode,
        wFilter_GraySemiGrayPixels, wFilter_SharpenGrayPixels, wFilter_ShadowHighlight, wFuzzyThreshold, wGamma,
        wGamma1, wFILTER_Red;
    double dbSharpen_a, dbSharpen_b, dbSharpen_c;
};
static_assert(sizeof(ZV_SCALE_IMAGE_INI_SETTING) == 56, "the record's layout");
static_assert(offsetof(ZV_SCALE_IMAGE_INI_SETTING, wFILTER_Red) == 30, "the record's layout");
static_assert(offsetof(ZV_SCALE_IMAGE_INI_SETTING, dbSharpen_a) == 32, "the record's layout");

namespace mrz {

// A page on its canvas, as the module's steps see it: rows of BytesPerLine
// bytes (the bilevel steps pack eight pixels a byte, first pixel in the top
// bit).
struct ScaleView {
    uint8_t *pixels = nullptr;
    uint32_t width = 0, height = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t bytesPerLine = 0;
    uint16_t xRes = 0;
};

// One resampling: the caller's zero-filled target of trgWidth pixels a row,
// the factors, the fill byte of the uncovered canvas and the zoom mode.
struct ScaleRequest {
    uint8_t *target = nullptr;
    uint32_t targetWidth = 0;
    double xRate = 1, yRate = 1;
    uint16_t background = 0;
    uint32_t zoomMode = 0;
};

// What the exports below do, on the records.
int32_t ScalePage(const ScaleView &page, uint16_t scanMode, double uiXScale, double uiYScale,
                  const ZV_SCALE_IMAGE_INI_SETTING *ini);
int64_t ScaleMultiByte(const ScaleView &src, const ScaleRequest &request);
int32_t ScaleBilevel(const ScaleView &src, const ScaleRequest &request);

} // namespace mrz

// Scales by the percentages, then (for filtered modes below 600 dpi) runs
// the gamma step and the filters the record turns on. 0 without a record
// holding data, else 1.
MRZ_SCALE_EXPORT int32_t ScaleImage(uint8_t *pImageData, uint16_t Width, uint16_t Height, uint16_t XRes, uint16_t YRes,
                                    uint8_t BitsPerPixel, uint32_t BytesPerLine, uint16_t ScanMode, double UiXScale,
                                    double UiYScale, const ZV_SCALE_IMAGE_INI_SETTING *pIniSetting);

// Resamples a multi-byte image into trglpbuf (rows of PB x trgWidth bytes,
// zero-filled by the caller, room for floor(srcHigh x Yrate) rows), then
// copies it back onto the source canvas. ZoomMode 1 bilinear, 2 bicubic.
// Returns the target row count.
MRZ_SCALE_EXPORT int64_t ScaleProcess(uint8_t *srclpbuf, uint32_t srcWidth, uint32_t srcHigh, uint8_t *trglpbuf,
                                      uint32_t trgWidth, double Xrate, double Yrate, uint16_t colorbits,
                                      uint16_t BackgroundValue, uint32_t ZoomMode);

// The same for 1-bit rows, nearest neighbour; the uncovered canvas is 255.
MRZ_SCALE_EXPORT int32_t ScaleProcessBW(uint8_t *srclpbuf, uint32_t srcWidth, uint32_t srcHigh, uint8_t *trglpbuf,
                                        uint32_t trgWidth, double Xrate, double Yrate, uint16_t colorbits,
                                        uint16_t BackgroundValue, uint32_t ZoomMode, uint32_t BytesPerLine);

// Two tone tables over 24-bit pixels: reddish pixels through the first.
MRZ_SCALE_EXPORT uint16_t GammaProcess(uint8_t *srclpbuf, uint32_t srcWidth, uint32_t srcHigh, int gamma, int gamma1,
                                       int Highlight, int Shadow, int brightness, int contrast, int Filter_Red);

MRZ_SCALE_EXPORT void LocalBuildGammaTable(uint8_t *GammaTable, int Brightness, int Contrast, uint8_t Highlight,
                                           uint8_t Shadow, uint16_t Gamma, int Invert);

// The 3x3 filters: rows of bits x width / 8 bytes, bytes in groups of
// three; each returns `lines`, or 0 for a null image or no work memory.
MRZ_SCALE_EXPORT uint16_t Denoise_Filter_GraySemiGrayPixels_3x3(uint8_t *lpbuf, uint16_t width, uint16_t high,
                                                                uint16_t lines, uint8_t bits,
                                                                const int16_t *FilterArray, int16_t ArrayWidth,
                                                                uint16_t Threshold);
MRZ_SCALE_EXPORT uint16_t Filter_SharpenGrayPixels_3x3(uint8_t *lpbuf, uint16_t width, uint16_t high, uint16_t lines,
                                                       uint8_t bits, const int16_t *FilterArray, int16_t ArrayWidth,
                                                       double tempsharpen_a, double tempsharpen_b,
                                                       double tempsharpen_c);
MRZ_SCALE_EXPORT uint16_t Filter_ShadowHighlight_3x3(uint8_t *lpbuf, uint16_t width, uint16_t high, uint16_t lines,
                                                     uint8_t bits, const int16_t *FilterArray, int16_t ArrayWidth);

MRZ_SCALE_EXPORT int local_int_max(int a, int b);
MRZ_SCALE_EXPORT int local_int_min(int a, int b);
