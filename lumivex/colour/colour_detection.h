/*
 * colour_detection.h - what the crop/deskew engine and the patch-code
 * reader call in the colour family.
 *
 *   LVBGPColorDetection    the main colours of a page or of its foreground,
 *                          largest first (library layer, BGPColorItem)
 *   bgpColorDetection      the same with plain arguments and the library's
 *                          result and status codes (BGPDetectedColor)
 *   LVBGPAutoThreshold     the paper threshold of a page: the dark foot of
 *                          its large flat-area peaks, on a 100-dpi grid
 *   bgpDetectDocThreshold  the same with every parameter open
 *
 * Results: 1 success, 2 page smaller than one inch (outputs untouched),
 * -2 wrong parameters, -4 format not supported, -9 memory exhausted.
 */
#ifndef LUMIVEX_COLOUR_COLOUR_DETECTION_H
#define LUMIVEX_COLOUR_COLOUR_DETECTION_H

#include <cstddef>
#include <cstdint>

/* Settings of the background-processing module's two cores; cleared, then
 * filled by the caller. Byte-packed. */
#pragma pack(push, 1)
struct BGPSettings {
    int32_t lMode;                   /* 0..2 background processing, 3..8 colour-detection modes */
    int32_t lDoRemoveAll;            /* 0..2 */
    int32_t lDisableHatchRemoval;    /* 1: no spaced 3 x 3 average */
    int32_t lPerformanceMode;        /* foreground by 0 dynamic, 1 fixed, 2 detected threshold */
    uint8_t byThreshold;             /* fixed foreground threshold */
    int32_t lHasColorCorrection;     /* 1 when the scanner corrected colour */
    int32_t lPadWithBG;              /* fill removed background with the detected colour */
    int32_t lFillColor[3];           /* R, G, B 0..255 */
    int32_t lRegionSize100In2;       /* smallest region, 1/100 square inch */
    uint8_t byForegroundSensitivity; /* 0..20 */
    uint8_t byBackgroundSensitivity; /* 0..20 */
    int32_t lColorDetectRange;       /* 0..255 */
    int32_t lErosionIterations;
    uint8_t reserved[13];
};
#pragma pack(pop)
static_assert(sizeof(BGPSettings) == 64);
static_assert(offsetof(BGPSettings, byThreshold) == 16 && offsetof(BGPSettings, lRegionSize100In2) == 37 &&
              offsetof(BGPSettings, lColorDetectRange) == 43);

/* One detected colour: 64 signed 32-bit words. */
struct BGPColorItem {
    int32_t lValid;           /* 1 in every filled record */
    int32_t lIndex;           /* label 1..16 */
    int32_t lColorIndex;      /* its group: own label or the colour merged into */
    int32_t lFeatureType;     /* 0 weak, 1 chromatic, 2 neutral */
    int32_t lRegionSizeRatio; /* per cent of the analysed pixels */
    int32_t lC1C2Ratio;       /* 100 C1 / C2, 9999 when C2 is 0 */
    int32_t RGB[4];
    int32_t LCC[4];
    int32_t lLCCRangeL[4]; /* inclusive lower bounds */
    int32_t lLCCRangeH[4]; /* exclusive upper bounds */
    int32_t reserved[42];
};
static_assert(sizeof(BGPColorItem) == 256);
static_assert(offsetof(BGPColorItem, RGB) == 24 && offsetof(BGPColorItem, lLCCRangeH) == 72);

/*
 * LVBGPColorDetection
 *   settings       lMode 3..8, lPerformanceMode, byThreshold,
 *                  lHasColorCorrection, lRegionSize100In2,
 *                  byForegroundSensitivity, lColorDetectRange,
 *                  lErosionIterations
 *   colourCount    receives the number of colours (at most 16)
 *   mostColours    that many records are cleared and may be filled
 *   records        the colours, largest share first
 *   image ...      8 bits, 1, 3 or 4 channels, sequence 0..5
 *   resolution     the analysis grid (>= 50 dpi)
 *   foreground, foregroundMask, foregroundStride
 *                  analyse the given mask (255 = analyse), or everything
 *   foregroundOnly analyse the page's foreground (threshold by
 *                  lPerformanceMode); roiMask receives the colour labels
 * Return: 1, 2 (page smaller than one inch), -2, -4, -9
 */
int LVBGPColorDetection(const BGPSettings *settings, int32_t *colourCount, int32_t mostColours, BGPColorItem *records,
                        const uint8_t *image, int32_t bitsPerChannel, int32_t channels, int32_t sequence, int32_t width,
                        int32_t height, int32_t bytesPerLine, int32_t xResolution, int32_t yResolution,
                        int32_t resolution, int32_t foreground, const uint8_t *foregroundMask, int32_t foregroundStride,
                        int32_t foregroundOnly, uint8_t *roiMask, int32_t roiStride);

/* One colour as bgpColorDetection reports it; the values of its BGPColorItem. */
struct BGPDetectedColor {
    int64_t lIndex;
    int64_t lColorIndex;
    int64_t lFeatureType; /* 0 weak, 1 chromatic, 2 neutral */
    int64_t lRegionSizeRatio;
    int64_t lC1C2Ratio;
    uint8_t RGB[3]; /* clamped to 0..255 */
    int64_t LCC[3];
    int64_t lLCCRangeL[3];
    int64_t lLCCRangeH[3];
};

/*
 * bgpColorDetection
 *   plColorCount, MaxColorCount, pColor
 *                   at most min(MaxColorCount, 16) colours; the first
 *                   MaxColorCount records are cleared
 *   pSrc ...        8, 24 or 32 bits per pixel, lChannelSeq 0..5
 *   DetectResolution  the analysis grid (>= 50)
 *   lMode           0 all colours, 1 red, 2 green, 3 blue, 4 chromatic,
 *                   5 not dark (by lColorDetectRange)
 *   lDetectForegroundOnly  analyse only the foreground found by
 *                   lPerformanceMode (0 dynamic threshold with
 *                   byForegroundSensitivity 0..20, 1 byThreshold, 2 the
 *                   paper threshold); pMaskROI then receives the labels
 *   lErosionIterations  erosion of the analysis mask (>= 0)
 * Return: 0, or -4000..-4004 with *pStatus; a page smaller than one inch
 *   gives 0 with status -1024 and no colour
 */
long bgpColorDetection(int64_t *plColorCount, int64_t MaxColorCount, BGPDetectedColor *pColor, const uint8_t *pSrc,
                       int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth, int64_t lHeight,
                       int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution, int64_t lHasColorCorrection,
                       int64_t DetectResolution, int64_t lMode, int64_t lDetectForegroundOnly, int64_t lPerformanceMode,
                       uint8_t byThreshold, uint8_t byForegroundSensitivity, int64_t lColorDetectRange,
                       int64_t lErosionIterations, uint8_t *pMaskROI, int64_t lROIBytesPerLine, long *pStatus);

/*
 * LVBGPAutoThreshold
 *   image            first pixel; rows bytesPerLine apart
 *   bitsPerChannel   8
 *   channels         1, 3 or 4; sequence 0..5 gives the byte order
 *   floorFlag        when set, only pixels lighter than floorValue
 *                    (0..255) are counted
 *   found            receives 1 when a paper peak was found, else 0
 *   threshold        receives the threshold, 127 when none was found
 * Return: 1, 2, -2, -4 or -9
 * Notes
 *   1. Lightness is the gray value, or (R + 2G + B) >> 2.
 *   2. Pages wider or higher than 65535 pixels count as unusable (2).
 */
int LVBGPAutoThreshold(const uint8_t *image, long bitsPerChannel, long channels, long sequence, long width, long height,
                       long bytesPerLine, long xResolution, long yResolution, long floorFlag, int32_t floorValue,
                       int32_t *found, int32_t *threshold);

/*
 * bgpDetectDocThreshold
 *   areaFactor        minimum peak area as a share of one square inch of
 *                     samples (S * S)
 *   samplingResolution S, the grid the histogram is taken on (>= 50)
 *   defaultThreshold  the threshold when no peak qualifies
 *   upper, lower      peaks qualify at lower <= position < upper
 *   lowestFoot1/2     and with their dark foot at or above both
 * Return: 1 (outputs written), -2, -9
 */
int bgpDetectDocThreshold(long floorFlag, int32_t floorValue, const uint8_t *image, long bitsPerChannel, long channels,
                          long sequence, double areaFactor, long width, long height, long bytesPerLine,
                          long xResolution, long yResolution, long samplingResolution, uint8_t defaultThreshold,
                          long upper, long lower, long lowestFoot1, long lowestFoot2, int32_t *found,
                          uint8_t *threshold);

#endif /* LUMIVEX_COLOUR_COLOUR_DETECTION_H */
