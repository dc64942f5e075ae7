/*
 * camera_geometry.h - geometry helpers of the camera page crop that
 * nothing calls: two least-squares line fits, the angle of a line, the
 * warp of a page quadrilateral into a fixed-size image, and two boundary
 * followers for two-level images.
 *
 *   CDFCFitLine, CDFCFitLineBytes, CDFCLineAngle, CDFCWarpQuad,
 *   CDFCTraceContour, CDFCTraceContours
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_CAMERA_GEOMETRY_H
#define LUMIVEX_REPAIR_GEOMETRY_CAMERA_GEOMETRY_H

#include <cstdint>

#include "lumivex/nidata.h"

/* La x + Lb y + Lc = 0 fitted to count points; mode 1 x on y, 2 y on x,
 * 3 the better. 0, or -1 (count <= 1, another mode, or all points equal
 * in mode 3). Any out pointer may be null. */
int CDFCFitLine(const int32_t *x, const int32_t *y, int32_t count, double *La, double *Lb, double *Lc, int mode,
                int64_t *quality);
/* y = slope x + intercept over signed bytes every stride bytes; 0, or 90
 * when the x values do not spread. */
int CDFCFitLineBytes(const int8_t *x, const int8_t *y, int32_t stride, int32_t count, double *slope, double *intercept);
/* Degrees; 0, or -4003 for a null out pointer. */
int CDFCLineAngle(double *angle, double La, double Lb);

inline constexpr int32_t CDFC_WARP_WIDTH = 1172;
inline constexpr int32_t CDFC_WARP_HEIGHT = 1046;

struct CDFCQuad {
    int32_t x[4], y[4]; /* top left, top right, bottom left, bottom right */
};
/*
 * CDFCWarpQuad
 *   The quadrilateral of a 24-bit source warped into 1172 x 1046 pixels.
 *   des  null: a new buffer (FreeMemory) is stored in *des
 * Return: 0; -4001 memory; -4002 BitsPerPixel other than 8 and 24, or
 *   corners outside columns 0 .. width - 2 and rows 0 .. height - 2.
 */
long CDFCWarpQuad(const uint8_t *src, int32_t width, int32_t height, const CDFCQuad &quad, uint8_t **des,
                  int32_t *outWidth, int32_t *outHeight, const NIDATA *ni);

/* Boundary of the object (255) around (startX, startY), labelled 1 in the
 * label map (255 = unlabelled); the counter grows when the trace closes.
 * 0, or -4001 when the point list cannot be had. */
long CDFCTraceContour(const uint8_t *image, int32_t width, int32_t height, int32_t startX, int32_t startY,
                      uint8_t *labels, int32_t *counter, int32_t *points);
/* Traces from the start pixel for every seed of the raster scan, each
 * under its own label. 0 or -4001. */
long CDFCTraceContours(const uint8_t *image, int32_t width, int32_t height, int32_t startX, int32_t startY,
                       uint8_t *labels, int32_t *counter, int32_t *points);

#endif /* LUMIVEX_REPAIR_GEOMETRY_CAMERA_GEOMETRY_H */
