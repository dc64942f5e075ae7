/*
 * detector_state.h - the working state of one blank-page detection.
 *
 * One instance per call; every buffer is owned here and released when the
 * call ends, on every exit. The detector runs in three stages: entry and
 * reduction (detector.cpp), histogram levels and background fill
 * (histogram_levels.cpp), information points and areas (info_areas.cpp).
 */
#ifndef LUMIVEX_BLANKPAGE_DETECTOR_STATE_H
#define LUMIVEX_BLANKPAGE_DETECTOR_STATE_H

#include <cstdint>
#include <vector>

#include "lumivex/nidata.h"

namespace lv::blank {

/* A point or an area record of the seven-int tables. */
struct InfoPoint {
    int32_t area = 0, x = 0, y = 0;
};
struct InfoArea {
    int32_t count = 0, seedX = 0, seedY = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
};
/* What a crop may leave between the image's border and the page's edge
 * (mm): a line from side to side within it may be the edge's shadow. */
inline constexpr double kCropSlackMm = 2.5;
/* A level this detector takes for black (a backing declared at it or
 * under is a black one); a line darker than it is printed ink, never the
 * shade an edge casts on a white backing. */
inline constexpr int kBlackLevel = 60;

/* Records the 196028-byte tables of seven ints hold. */
inline constexpr int kTableRecords = 196028 / 28;

struct DetectorState {
    // Arguments.
    const uint8_t *image = nullptr;
    int bytesPerLine = 0, pixel = 0, line = 0, xRes = 0;
    uint8_t mode = 0;
    double blankThreshold = 0;
    NIDATA *pNi = nullptr;
    int bg = 255;                 // clamped background colour
    int declaredBackground = 255; // the level the record gave, before the clamp

    // The infrared twin: its image (one byte a pixel, irPixel x irLine) and
    // whether the page was not cropped (OutImage.BlankPageDetect bit 7).
    bool ir = false;
    bool irNoneCropped = false;
    const uint8_t *irImage = nullptr;
    int irPixel = 0, irLine = 0;

    // Sensitivity and resolution constants.
    int thresholdOfGradation = 0, areaTH = 0, minDensity = 0, edgeDifference = 0, gradientThreshold = 0;
    int areaFactor = 0, maxInfoPoints = 3000;
    double dpmm = 0;
    int minWidth = 0, width10mm = 0;

    // Reduced page: the page sampled, whose levels the histogram stage
    // analyses, and its block means, in which the points are looked for;
    // both W x H, row length W, and whitened alike.
    int scale = 1;
    std::vector<uint8_t> reduced;
    std::vector<uint8_t> means;
    // The background that the fill around the paper whitened, with the
    // paper's edge (1, else 0; empty when nothing was filled): no point is
    // taken beside it, whatever the path.
    std::vector<uint8_t> background;
    int W = 0, H = 0, wDif8 = 0, hDif8 = 0, nSize = 0, imageStep = 0;
    int gridOffsetX = 0, gridOffsetY = 0; // page position of reduced cell 0
    int32_t hist[256] = {};

    // Histogram levels, background fill and the frame's width.
    int darkBand = 0, darkBandAtTop = 0, topBandEdge = 0, bottomBandEdge = 0;
    int darkBandLine = 59; // cells from the border to the dark band's line
    int numberOfExtreme = 0, isAfterGrayQualityImage = 0;
    int backgroundPeak = 255, peakFloor = 0;
    int firstPeakLevel = 0, firstPeakNum = 0, secondPeakLevel = 0, secondPeakNum = 0, thirdPeakLevel = 0,
        thirdPeakNum = 0;
    int valleyLevel = 0, nMaxHistValue = 0, nMaxHistIndex = 0, numOfPeak = 0;
    int paperLevel = 0, backLevel = 0, paperSpansColumn = 0;
    int borderWidth = 0;
    int frameTop = 0, frameBottom = 0; // the frame's rows above and below, for the points and areas
    bool borderWidthSet = false;

    // Information points and areas.
    std::vector<InfoPoint> points; // kTableRecords records
    std::vector<InfoArea> areas;   // kTableRecords records, 0 unused

    uint8_t at(int x, int y) const { return reduced[size_t(y) * size_t(W) + size_t(x)]; }
    uint8_t meanAt(int x, int y) const { return means[size_t(y) * size_t(W) + size_t(x)]; }
    /* Background and what the infrared plane shows bright become paper
     * white in both planes. */
    void whiten(int x, int y)
    {
        const size_t i = size_t(y) * size_t(W) + size_t(x);
        reduced[i] = 255;
        means[i] = 255;
    }
};

/* The sensitivity parameters from s.blankThreshold (the infrared
 * twin's table when s.ir), for a page of s.pixel x s.line at
 * s.pNi->InImage.XRes. */
void sensitivity(DetectorState &s);

/* The infrared level above which a reduced pixel counts as paper, from
 * the histogram of the reduced infrared image. */
int infraredThreshold(const int32_t *irHist);

/* Small pages: blank when the minority of light and dark samples covers
 * at most 2 * blankThreshold % of the page (all of it at 1.0); mode 1, 8
 * or 24, else BP_MODE_UNSUPPORTED. */
int smallPage(const DetectorState &s);
/* Large pages with a reference size: the Group 4 length test on a gray
 * plane (or the bilevel page itself). */
int g4Page(DetectorState &s);

/* Dark bands, peaks, paper and background levels, the background's
 * whitening and the frame's width; 0 to go on, BP_NO_PEAK or
 * BP_MAIN_LOWMEMORY. */
int histogramLevels(DetectorState &s);
/* Information points, areas and the decision; BP_BLANK, BP_NOT_BLANK,
 * BP_EDGE_LINE or BP_MAIN_LOWMEMORY. */
int informationAreas(DetectorState &s);

} // namespace lv::blank

#endif /* LUMIVEX_BLANKPAGE_DETECTOR_STATE_H */
