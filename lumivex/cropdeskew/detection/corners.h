/*
 * corners.h - cut and rounded corners of a card-size document.
 *
 *   cdcCheckBorderColor        an image edge dark along its whole length
 *                              switches corner detection off there
 *   cdcDetectCornerOfImage     the dark area at one image corner as a depth
 *                              profile (entry 0 at the corner, outward)
 *   cdcCreateCornerFilter      the expected depth per position: a quarter
 *                              ellipse (type 1) or a straight cut (type 2)
 *   cdcCheckCorner             whether the profile has that shape
 *   cdcFillCornerOfImage       paints the profile's depths
 *   cdcDetectOutOfDocumentCorners  whether a document mask leaves a
 *                              corner triangle of the image uncovered
 *
 * Profiles and filters: `profile` points at entry 0; `margin` entries
 * before it and (positions + 2 margin) entries from it are addressable:
 * positions + margin measured entries, then margin more. Steps are in
 * bytes (negative for corners on the right or bottom). Results: 1 done
 * (also when there was nothing to do), -2 wrong argument.
 */
#ifndef LUMIVEX_CROPDESKEW_CORNERS_H
#define LUMIVEX_CROPDESKEW_CORNERS_H

#include <cstddef>
#include <cstdint>

/* One image corner as it is walked: from the corner pixel `origin`,
 * stepAlong bytes along the edge and stepInto bytes into the image;
 * width counts pixels along the edge, height into the image. offsets:
 * the byte positions of red, green and blue (one channel: unused). */
struct CornerWalk {
    const uint8_t *origin = nullptr;
    int channels = 1;
    const int *offsets = nullptr;
    int32_t width = 0, height = 0;
    ptrdiff_t stepAlong = 0, stepInto = 0;
    int32_t resAlong = 0, resInto = 0;
};

/* The part of a corner measured: positions + margin entries of the
 * profile, each walking at most depthLimit + offsetLimit pixels in. */
struct CornerReach {
    int32_t positions = 0, margin = 0;
    int32_t depthLimit = 0, offsetLimit = 0;
};

/* A line counts as dark when its dark samples, plus weight times the
 * nearly dark ones, reach lineThreshold. */
struct BorderDarkRule {
    double weight = 0;
    int32_t lineCountThreshold = 0, lineThreshold = 0;
};

/* The edge's first height lines into the image, each of width samples
 * along it; resolutions are not read. */
int32_t cdcCheckBorderColor(int32_t *pnDoDetect1, int32_t *pnDoDetect2, const CornerWalk &lines,
                            const BorderDarkRule &rule);

int32_t cdcDetectCornerOfImage(int32_t *pnHasDetected, int type, int32_t *profile, const CornerWalk &corner,
                               const CornerReach &reach);

int32_t cdcCreateCornerFilter(int type, int32_t *filter, const int32_t *profile, int32_t positions, int32_t margin,
                              int32_t depth, int32_t minWidth, int32_t minDepth);

/* The shape test: window and tolerance of the monotony check, the shifts
 * of the filter tried, and the shares (in percent) the overlap needs. */
struct CornerCheckRule {
    double weight = 1.0;
    int32_t window = 0, tolerance = 0;
    int32_t rangeAlong = 0, rangeInto = 0;
    int32_t fullDepthStart = 0, minFilterDepth = 0;
    int32_t filterAreaThreshold = 0, profileAreaThreshold = 0;
};

int32_t cdcCheckCorner(int32_t *pnHasChecked, int type, const int32_t *profile, int32_t positions, int32_t depth,
                       const int32_t *filter, const CornerCheckRule &rule);

int32_t cdcFillCornerOfImage(int32_t *profile, uint8_t *origin, int channels, int32_t width, int32_t height,
                             ptrdiff_t stepAlong, ptrdiff_t stepInto, int32_t positions, const uint8_t *fillPixel,
                             int32_t halfWindow);

int32_t cdcDetectOutOfDocumentCorners(int32_t *DoCutCorner, const uint8_t *mask, int32_t width, int32_t height,
                                      int32_t bytesPerLine, int32_t cornerWidth, double ratio, int32_t cornerHeight);

#endif /* LUMIVEX_CROPDESKEW_CORNERS_H */
