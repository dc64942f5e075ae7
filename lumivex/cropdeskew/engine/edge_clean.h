/*
 * edge_clean.h - erosion of the dark borders along the four page edges.
 *
 *   LVEdgeClean   runs the dark-border erosion on all four sides in place
 *   cdcEdgeClean  the facade: destination in the requested channel order,
 *                 library codes
 *
 * LVEdgeClean
 *   widths     the request's edge fills: band widths in inches, each
 *              clamped to [0.02, 0.5]
 *   ir         infrared image of the same size, or none; its rows are at
 *              least the width apart
 * Return: the erosion's result (1, 2 for a card-size or small mixed page
 *   left unchanged), -2, -4, -9.
 *
 * cdcEdgeClean returns 0 or a negative library code with *plStatus
 * (-1024 when the page was left unchanged).
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_CLEAN_H
#define LUMIVEX_CROPDESKEW_EDGE_CLEAN_H

#include <cstdint>

#include "cropdeskew/engine/image_facade.h"
#include "frame/image_view.h"

namespace lv::cdc {

/* How the edge clean runs: adaptive analysis, strong (torn-edge)
 * detection, the scanner's backing level when known, and the depth of
 * backing cleaned at each edge, inches. */
struct EdgeCleanRequest {
    long lAdaptiveMode = 0, lDoStrongDetect = 0;
    long lDoGetScannerBg = 0;
    uint8_t byScannerBg = 0;
    double dEdgeFill_Top = 0, dEdgeFill_Bottom = 0, dEdgeFill_Left = 0, dEdgeFill_Right = 0;
};

/* The infrared image beside a page (one byte per pixel, rows
 * lIRBytesPerLine apart), or none. */
struct InfraredPlane {
    const uint8_t *pIRImage = nullptr;
    long lIRBytesPerLine = 0;
};

} // namespace lv::cdc

/* image: 8 bits per channel, 1, 3 or 4 channels, its order code in
 * channelOrder, resolutions of at least 50 dpi; cleaned in place. */
int LVEdgeClean(const lv::cdc::EdgeCleanRequest &request, const lv::MutableImageView &image,
                const lv::cdc::InfraredPlane &ir);

long cdcEdgeClean(const lv::ImageView &src, const lv::cdc::EdgeCleanRequest &request,
                  const lv::cdc::DestinationFormat &format, const lv::cdc::InfraredPlane &ir, uint8_t **pDst,
                  long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_EDGE_CLEAN_H */
