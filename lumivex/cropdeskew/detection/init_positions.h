/*
 * init_positions.h - the first rough rectangle of a document in an edge map.
 *
 * cdcFindInitPositions probes columns of the edge plane for their first
 * edge, trims probe columns that hold too few edges, and takes the top and
 * bottom from bands of rows whose edge count jumps. An edge pixel is a byte
 * of 16 or more; coordinates are sample pixels. Results: 1 found, 102 no
 * edge (the default rectangle 1, 1, W - 1, H - 1), -9 out of memory (with
 * the default rectangle), -2 arguments that describe no plane.
 */
#ifndef LUMIVEX_CROPDESKEW_INIT_POSITIONS_H
#define LUMIVEX_CROPDESKEW_INIT_POSITIONS_H

#include <cstdint>

namespace lv::cdc {

struct DocPos {
    int32_t top = 0, left = 0, right = 0, bottom = 0;
};

} // namespace lv::cdc

int32_t cdcFindInitPositions(const uint8_t *pEdgeOrigin, int32_t nEdgeStride, int32_t nWidth, int32_t nHeight,
                             int32_t nSampleResolution, lv::cdc::DocPos *pPos);

#endif /* LUMIVEX_CROPDESKEW_INIT_POSITIONS_H */
