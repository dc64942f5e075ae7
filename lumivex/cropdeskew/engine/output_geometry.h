/*
 * output_geometry.h - the output window of one strip's document.
 *
 * From the skew angle and the four edge lines of the crop step: the
 * quadrant of the requested orientation, the crop window in the deskewed
 * frame (Beg inclusive, End exclusive), the output size, and the margin
 * kept around the document. A document below 0.8 inch either way, or above
 * 65535 pixels, gives the whole strip and result 102 (no edge).
 */
#ifndef LUMIVEX_CROPDESKEW_OUTPUT_GEOMETRY_H
#define LUMIVEX_CROPDESKEW_OUTPUT_GEOMETRY_H

#include <cstdint>

struct CDCInfo;

namespace lv::cdc {

struct GeometryInput {
    int32_t xres = 0, yres = 0;
    int32_t width = 0, height = 0; // of the strip
    int32_t topRows = 0;           // rows kept above the strip (negative strip rows)
    bool doCrop = true, doDeskew = true, cropWithinImage = false, firstStrip = true;
    bool haveEdges = false;
    double angle = 0;                                // degrees
    double top = 0, bottom = 0, left = 0, right = 0; // edge lines, deskewed frame
    double margin = 0;                               // inches kept around the document
    double cropHeightAdjust = 0;                     // inches the crop step moved the bottom line
    int32_t rotateAngle = 0;                         // requested orientation, degrees
    // A deskewed, cropped document whose longest side is below
    // compensationDocMax inches grows by compensation inches on each border.
    double compensation = 0, compensationDocMax = 0;
};

struct Geometry {
    int32_t quadrant = 0;
    double outAngle = 0;
    int32_t begX = 0, endX = 0, begY = 0, endY = 0;
    int32_t width = 0, height = 0; // after the quadrant turn
    // Where the document's bottom edge line meets column 0, and its lower
    // corner's row, counted from the first row after the strip (0 without
    // a document): the next strip clears what lies above them.
    int32_t lastBottomLeft = 0, lastBottom = 0;
};

/* The eight border points of a side, in the order top, left, right,
 * bottom. */
struct BorderPoints {
    int32_t x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
};
BorderPoints borderPointsOf(const CDCInfo &info);
/* The four points as the edge lines of the deskewed frame (angle in
 * degrees), into in's top, bottom, left and right. */
void edgeLinesOf(const BorderPoints &b, double angle, GeometryInput *in);

/* The quadrant of an orientation in degrees: 0, 90, 180 or 270. */
int32_t outputQuadrant(int32_t rotateAngle);

/* 1, or 102 with the whole strip when no usable document edge exists. */
int cdcGetOutputImageSize(const GeometryInput &in, Geometry *out);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_OUTPUT_GEOMETRY_H */
