/*
 * edge_partition.h - one document's geometry from its labelled region:
 * extreme points, side lines, skew, corners and range in gray-image
 * pixels (MCDDetectEdgePartition).
 *
 *   edgePartition   fills pg.docs at index k; 0, -1 when an extreme
 *                   point is missing (the document is marked failed:
 *                   str -1000, end -10000), 3 for a page neither gray
 *                   nor colour
 *   leastSquare     MCDLeastSquare: the side line through the samples
 *   decideSkew      the skew angle from the four side lines
 *   pick3           the three-point choice with tolerance
 */
#ifndef LUMIVEX_MULTIDOC_EDGE_PARTITION_H
#define LUMIVEX_MULTIDOC_EDGE_PARTITION_H

#include <cstdint>

#include "multidoc/pipeline.h"

namespace lv::mcd {

int edgePartition(Page &pg, int32_t k, int mode);

/* Samples (at most 35); the end points may be moved onto the first and
 * last sample; null end points are never moved. Returns the slope (1000
 * vertical, intercept its x; 0 horizontal, intercept its y). */
struct EndPoints {
    int32_t *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
};
double leastSquare(const int32_t *vx, const int32_t *vy, int count, double *b, double *error, EndPoints ends);

struct SkewDecision {
    double theta = 0;
    int flags[4] = {0, 0, 0, 0};
    bool accepted = false; // a nonzero angle from one of the rules
    bool boxRule = false;  // lines from the box of the refined points
    int angleMaybeWrong = 0;
};
/* error[] may be raised to 0.5 by the weighted means, as the fits'
 * errors are. */
SkewDecision decideSkew(const double slope[4], double error[4]);

int32_t pick3(int32_t a, int32_t b, int32_t c, int32_t tolerance);

/* An identity card measured close to its size (77.2-82 by 44.8-50.5 mm)
 * widened to 86 x 54 mm around its centre in its own frame, kept on a
 * W x H page; cx, cy get its corners on the page. False when the size
 * does not fit. */
struct CardBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
bool idCardWidened(const CardBox &in, double theta, int rx, int ry, int64_t W, int64_t H, CardBox *out, double cx[4],
                   double cy[4]);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_EDGE_PARTITION_H */
