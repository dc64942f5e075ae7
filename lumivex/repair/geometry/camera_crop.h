/*
 * camera_crop.h - building blocks of the crop of a photographed page (no
 * export reaches them): the rotation into a target of any size and
 * offset, the gray working image, the trim of the dark margins a rotation
 * leaves, and the ordering of four corner values.
 *
 *   CDFCDeskewOnly, CDFCColor2Gray, CDFCFillEdge, CDFCMinToFront
 *   CropDeskewForCameraFindArea   the crop by projection classes
 *   CropDeskewForCameraFindArea2  the crop by text-line bands
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_CAMERA_CROP_H
#define LUMIVEX_REPAIR_GEOMETRY_CAMERA_CROP_H

#include <cstdint>

#include "lumivex/nidata.h"

struct CDFCRotation {
    const uint8_t *src;
    int32_t srcWidth, srcHeight;
    int32_t xStart, yStart, xEnd; /* the target has xEnd - xStart columns */
    double angle;                 /* radians */
    int32_t height;               /* target rows */
    uint8_t *target;
    int32_t type; /* 3 or 4 colour, otherwise one byte a pixel */
    int32_t xOffset, yOffset;
};

/*
 * CDFCDeskewOnly
 *   Target column i, row j takes the source at the rotated position of
 *   (xStart + xOffset + i, yStart + yOffset + j), bilinear in 1/2048.
 *   Targets whose source lies outside (or in the last column or row) are
 *   not written. An OutImage.OutMode of 0 is set to the scan mode.
 * Return: 0.
 */
long CDFCDeskewOnly(const CDFCRotation &rq, NIDATA *ni);

/* Gray working image of InImage.Pixel x Line from three-byte pixels by the
 * gray colour filter or the weights; an 8-bit source is copied. Sets
 * OutImage.ImageWidth and ImageHeight. Return: 0. */
long CDFCColor2Gray(uint8_t *target, const uint8_t *source, int32_t red, int32_t green, int32_t blue, NIDATA *ni);

/*
 * CDFCFillEdge
 *   The page of a rotated image cut free of the dark margins around it.
 *   target   null: a new buffer (FreeMemory) is stored in *target
 * Return: 0, -4001, -4002 (BitsPerPixel not 8 or 24) or LVScaling's result.
 */
long CDFCFillEdge(const uint8_t *rotated, int32_t width, int32_t height, uint16_t resolution, uint8_t **target,
                  int32_t *outWidth, int32_t *outHeight, NIDATA *ni);

/* The smallest of the four to the front, the others in their order. 0. */
int CDFCMinToFront(int32_t values[4]);
/*
 * CropDeskewForCameraFindArea
 *   A photographed page turned upright (orientation pipeline, then the
 *   best of 21 angles one degree apart by the row profile of a page mask)
 *   and cut to the page's bounds; outside the source is white.
 *   des       receives a new buffer (FreeMemory); one held there is
 *             released first
 * Return: 0; -4003 width or height 0; -4002 BitsPerPixel not 8 or 24, or
 *   a ScanMode whose depth is another (tested before the source is read);
 *   -4001 memory; the orientation pipeline's or the resampler's failure.
 */
long CropDeskewForCameraFindArea(const uint8_t *src, int32_t width, int32_t height, uint16_t resolution, uint8_t **des,
                                 int32_t *outWidth, int32_t *outHeight, NIDATA *ni);

/*
 * CropDeskewForCameraFindArea2
 *   The same by the second search: the page boxed coarsely, the angle of
 *   49 candidates 0.2 degree apart chosen by the thinnest band around the
 *   darkest text row, the rotation onto black trimmed by CDFCFillEdge.
 *   Leaves InImage.Pixel, Line and BytesPerLine describing the rotation.
 * Return: as CropDeskewForCameraFindArea, or CDFCFillEdge's failure.
 */
long CropDeskewForCameraFindArea2(const uint8_t *src, int32_t width, int32_t height, uint16_t resolution, uint8_t **des,
                                  int32_t *outWidth, int32_t *outHeight, NIDATA *ni);

#endif /* LUMIVEX_REPAIR_GEOMETRY_CAMERA_CROP_H */
