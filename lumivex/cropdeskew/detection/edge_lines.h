/*
 * edge_lines.h - the document's four edge lines at the source resolution.
 *
 * With the skew angle known, the document's edges are straight lines in
 * the deskewed frame (the strip turned by the angle about its point
 * (0, 0)). Their rough places come from the 100-dpi edge map; each is
 * then refined on the source pixels: short walks across the edge at
 * positions spread over its middle 80 percent find the first document
 * pixel, and the edge is put where most walks found the document already
 * (torn spots and dust do not widen the document; a slanted band of
 * scanner background does not stay inside the crop).
 *
 * A deskewed point (x, y) lies at strip point (x c - y n, x n + y c), with
 * c = cos(-a 0.01745329), n = sin(-a 0.01745329), a the angle in degrees.
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_LINES_H
#define LUMIVEX_CROPDESKEW_EDGE_LINES_H

#include "cropdeskew/detection/background.h"
#include "cropdeskew/detection/edge_map.h"
#include "cropdeskew/detection/sample_image.h"
#include "cropdeskew/detection/source_view.h"

namespace lv::cdc {

struct EdgeLines {
    // Deskewed frame, source pixels: top and left inclusive, bottom and
    // right exclusive.
    double top = 0, bottom = 0, left = 0, right = 0;
    bool bottomInStrip = true; // the bottom edge was seen inside the strip
    int32_t requestLines = 0;  // rows below the strip that reach the bottom corners
};

struct Rotation {
    double c = 1, n = 0;
    explicit Rotation(double angleDeg);
    double stripX(double x, double y) const { return x * c - y * n; }
    double stripY(double x, double y) const { return x * n + y * c; }
    double deskewX(double sx, double sy) const { return sx * c + sy * n; }
    double deskewY(double sx, double sy) const { return -sx * n + sy * c; }
};

/* false when the document has no usable edges. */
bool findEdgeLines(const SourceView &src, const SampleImage &s, const EdgeMap &map, const Background &bg,
                   double angleDeg, EdgeLines *out);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_EDGE_LINES_H */
