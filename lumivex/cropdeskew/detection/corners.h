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

int32_t cdcCheckBorderColor(int32_t *pnDoDetect1, int32_t *pnDoDetect2, const uint8_t *origin, int channels,
                            const int *offsets, int32_t lineCount, double weight, int32_t lineLength,
                            ptrdiff_t lineStep, ptrdiff_t sampleStep, int32_t lineCountThreshold,
                            int32_t lineThreshold);

int32_t cdcDetectCornerOfImage(int32_t *pnHasDetected, int type, int32_t *profile, const uint8_t *origin, int channels,
                               const int *offsets, int32_t width, int32_t height, ptrdiff_t stepAlong,
                               ptrdiff_t stepInto, int32_t resAlong, int32_t resInto, int32_t positions, int32_t margin,
                               int32_t depthLimit, int32_t offsetLimit);

int32_t cdcCreateCornerFilter(int type, int32_t *filter, const int32_t *profile, int32_t positions, int32_t margin,
                              int32_t depth, int32_t minWidth, int32_t minDepth);

int32_t cdcCheckCorner(int32_t *pnHasChecked, int type, const int32_t *profile, int32_t positions, int32_t depth,
                       const int32_t *filter, double weight, int32_t window, int32_t tolerance, int32_t rangeAlong,
                       int32_t rangeInto, int32_t fullDepthStart, int32_t minFilterDepth, int32_t filterAreaThreshold,
                       int32_t profileAreaThreshold);

int32_t cdcFillCornerOfImage(int32_t *profile, uint8_t *origin, int channels, int32_t width, int32_t height,
                             ptrdiff_t stepAlong, ptrdiff_t stepInto, int32_t positions, const uint8_t *fillPixel,
                             int32_t halfWindow);

int32_t cdcDetectOutOfDocumentCorners(int32_t *DoCutCorner, const uint8_t *mask, int32_t width, int32_t height,
                                      int32_t bytesPerLine, int32_t cornerWidth, double ratio, int32_t cornerHeight);

#endif /* LUMIVEX_CROPDESKEW_CORNERS_H */
