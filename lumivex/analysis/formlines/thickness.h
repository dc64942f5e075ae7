/*
 * thickness.h - how thick the ink of a candidate band is at each position,
 * the band's thickness ranges and the class of each position.
 *
 *   FLRSetBandEdgeFlags           which sides of the sheared object leave the image
 *   FLRMeasureBandThickness       first and last run row per position, histogram
 *   FLRAnalyseThicknessHistogram  main and second thickness range of the band
 *   FLRClassifyPositions          class bit of every position
 *
 * Direction 1: a horizontal line (positions are the object's columns, the
 * band spans rows); 2: a vertical line. The work image must have
 * iBytesPerLine equal to iWidth.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_THICKNESS_H
#define LUMIVEX_ANALYSIS_FORMLINES_THICKNESS_H

#include "analysis/formlines/flr_records.h"

namespace flr {
/* Position classes. */
inline constexpr uint8_t kClassNoInk = 0x01;
inline constexpr uint8_t kClassBroken = 0x02;
inline constexpr uint8_t kClassMain = 0x04;
inline constexpr uint8_t kClassSecond = 0x08;
inline constexpr uint8_t kClassThin = 0x10;
inline constexpr uint8_t kClassBetween = 0x20;
inline constexpr uint8_t kClassThick = 0x40;
inline constexpr uint8_t kClassOverThick = 0x80;
} // namespace flr

int32_t FLRSetBandEdgeFlags(const QYImage *image, FLRObject *object);

/*
 * FLRMeasureBandThickness
 *   bandStart, bandEnd  band in the sheared frame (profile bins)
 *   inkValue            label of the object's pixels
 * Return: 0, -2 no memory for the position arrays, -4 bad direction.
 * Notes
 *   1. A run touching the band is followed up to 80 pixels beyond it on
 *      either side; the measurement stops at 79.
 */
int32_t FLRMeasureBandThickness(const QYImage *image, FLRObject *object, FLRCandidateLines *lines,
                                const FLRParameters *params, int32_t bandStart, int32_t bandEnd, uint8_t inkValue,
                                int32_t direction);
/* 0, or -10 when the resolution gives a search limit below 4 bins. */
int32_t FLRAnalyseThicknessHistogram(unsigned resolution, FLRCandidateLines *lines, FLRParameters *params);
int32_t FLRClassifyPositions(const FLRObject *object, FLRCandidateLines *lines, const FLRParameters *params,
                             int32_t direction);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_THICKNESS_H */
