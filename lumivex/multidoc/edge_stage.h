/*
 * edge_stage.h - the working state of one edge partition, shared by its
 * stages (extreme points, side fits, source points, corners and range).
 */
#ifndef LUMIVEX_MULTIDOC_EDGE_STAGE_H
#define LUMIVEX_MULTIDOC_EDGE_STAGE_H

#include <cstdint>

#include "multidoc/edge_partition.h"

namespace lv::mcd {

struct Pt {
    int32_t x = 0, y = 0;
};

struct EdgeStage {
    Page &pg;
    int32_t k = 0;
    int mode = 0; // 0 several documents, 1 the page is one, 2 one found
    const uint8_t *label = nullptr;
    int64_t lw = 0, lh = 0;
    double srx = 1, sry = 1, cutL = 0, cutT = 0, cutR = 0, cutB = 0;
    int resX = 0, resY = 0;
    const uint8_t *gray = nullptr;
    int64_t gw = 0, gh = 0;
    int low = 0, high = 0; // background gray band
    int32_t minx = 0, miny = 0, maxx = 0, maxy = 0;
    Pt pt[4], pt2[4];
    int32_t ew[12] = {};
    double slope[4] = {}, intercept[4] = {}, error[4] = {};

    explicit EdgeStage(Page &p) : pg(p) {}
    bool isDoc(int64_t x, int64_t y) const;
    int grayAt(int64_t x, int64_t y) const { return gray[y * gw + x]; }
};

void fitSides(EdgeStage &s);
void refineOnSource(EdgeStage &s);
/* The edge-pixel run search of the gray image (see source_points.cpp). */
struct RunSearch {
    int64_t outerFrom, outerBound, innerFrom, innerBound;
    int outerStep, innerStep;
    bool outerIsRow;
    int ownDx, ownDy, compDx, compDy;
};
bool findRun(const EdgeStage &s, const RunSearch &r, Pt *hit);
void cornersAndRange(EdgeStage &s, const SkewDecision &dec);
/* The identity-card end; true when the call ends. */
bool edgeShortcut(EdgeStage &s);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_EDGE_STAGE_H */
