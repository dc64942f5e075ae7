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

#include "frame/image_view.h"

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

/* What LVBGPColorDetection analyses of the page, and where the labels go. */
struct BGPDetectionArea {
    int32_t resolution;            /* the analysis grid (>= 50 dpi) */
    int32_t foreground;            /* analyse the given mask (255 = analyse), or everything */
    const uint8_t *foregroundMask; /* rows foregroundStride apart */
    int32_t foregroundStride;
    int32_t foregroundOnly; /* analyse the page's foreground (threshold by lPerformanceMode) */
    uint8_t *roiMask;       /* with foregroundOnly, receives the colour labels */
    int32_t roiStride;
};

/*
 * LVBGPColorDetection
 *   settings       lMode 3..8, lPerformanceMode, byThreshold,
 *                  lHasColorCorrection, lRegionSize100In2,
 *                  byForegroundSensitivity, lColorDetectRange,
 *                  lErosionIterations
 *   colourCount    receives the number of colours (at most 16)
 *   mostColours    that many records are cleared and may be filled
 *   records        the colours, largest share first
 *   image          8 bits per channel, 1, 3 or 4 channels, order 0..5
 *   area           the grid and the pixels analysed
 * Return: 1, 2 (page smaller than one inch), -2, -4, -9
 */
int LVBGPColorDetection(const BGPSettings *settings, int32_t *colourCount, int32_t mostColours, BGPColorItem *records,
                        const lv::ImageView &image, const BGPDetectionArea &area);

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

/* The detection bgpColorDetection is asked for. */
struct BGPColorRequest {
    int64_t lHasColorCorrection;
    int64_t DetectResolution; /* the analysis grid (>= 50) */
    int64_t lMode; /* 0 all colours, 1 red, 2 green, 3 blue, 4 chromatic, 5 not dark (by lColorDetectRange) */
    /* Analyse only the foreground found by lPerformanceMode (0 dynamic
     * threshold with byForegroundSensitivity 0..20, 1 byThreshold, 2 the
     * paper threshold); pMaskROI then receives the labels. */
    int64_t lDetectForegroundOnly;
    int64_t lPerformanceMode;
    uint8_t byThreshold;
    uint8_t byForegroundSensitivity;
    int64_t lColorDetectRange;
    int64_t lErosionIterations; /* erosion of the analysis mask (>= 0) */
    uint8_t *pMaskROI;
    int64_t lROIBytesPerLine;
};

/*
 * bgpColorDetection
 *   plColorCount, MaxColorCount, pColor
 *                   at most min(MaxColorCount, 16) colours; the first
 *                   MaxColorCount records are cleared
 *   source          8, 24 or 32 bits per pixel, channel order 0..5; a
 *                   resolution of 0 or less counts as 200 dpi
 * Return: 0, or -4000..-4004 with *pStatus; a page smaller than one inch
 *   gives 0 with status -1024 and no colour
 */
long bgpColorDetection(int64_t *plColorCount, int64_t MaxColorCount, BGPDetectedColor *pColor,
                       const lv::ImageView &source, const BGPColorRequest &request, long *pStatus);

/*
 * LVBGPAutoThreshold
 *   image            8 bits per channel, 1, 3 or 4 channels; the channel
 *                    order 0..5 gives the byte order
 *   floorFlag        when set, only pixels lighter than floorValue
 *                    (0..255) are counted
 *   found            receives 1 when a paper peak was found, else 0
 *   threshold        receives the threshold, 127 when none was found
 * Return: 1, 2, -2, -4 or -9
 * Notes
 *   1. Lightness is the gray value, or (R + 2G + B) >> 2.
 *   2. Pages wider or higher than 65535 pixels count as unusable (2).
 */
int LVBGPAutoThreshold(const lv::ImageView &image, long floorFlag, int32_t floorValue, int32_t *found,
                       int32_t *threshold);

/* Which peaks of the lightness histogram bgpDetectDocThreshold takes. */
struct BGPPaperPeaks {
    long floorFlag = 0; /* when set, only pixels lighter than floorValue are counted */
    int32_t floorValue = 0;
    double areaFactor = 0.2;               /* minimum peak area as a share of one square inch of samples (S * S) */
    long samplingResolution = 100;         /* S, the grid the histogram is taken on (>= 50) */
    uint8_t defaultThreshold = 127;        /* the threshold when no peak qualifies */
    long upper = 256, lower = 0;           /* peaks qualify at lower <= position < upper */
    long lowestFoot1 = 0, lowestFoot2 = 0; /* and with their dark foot at or above both */
};

/*
 * bgpDetectDocThreshold
 *   image   8 bits per channel, 1, 3 or 4 channels, order 0..5
 * Return: 1 (outputs written), -2, -9
 */
int bgpDetectDocThreshold(const lv::ImageView &image, const BGPPaperPeaks &peaks, int32_t *found, uint8_t *threshold);

#endif /* LUMIVEX_COLOUR_COLOUR_DETECTION_H */
