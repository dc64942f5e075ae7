/*
 * roi_borders.h - the region-of-interest map's background around a document.
 *
 *   cdcSetROIBorders   marks as background everything outside each found
 *                      edge line, following the real edge where the line
 *                      runs past it
 *   cdcFillROIBorders  lets the background grow through the edge-free area
 *                      and, when asked, takes in the dark shadow band along
 *                      an edge
 *
 * Maps are sample images (W x H at R dpi); pointers address sample (0, 0).
 * The edge map is read as 0 outside the image, so it needs no frame of its
 * own. byFill marks background. The growth keeps its stack for as long as
 * it needs (no seed is dropped when a fixed-size stack would be full). Border points and found flags are indexed
 * 0 top, 1 left, 2 right, 3 bottom.
 */
#ifndef LUMIVEX_CROPDESKEW_ROI_BORDERS_H
#define LUMIVEX_CROPDESKEW_ROI_BORDERS_H

#include <cstdint>

namespace lv::cdc {

/* The sample maps the region of interest is made from: the edge map (its
 * bits in nEdgeMask; may be null) and the region map written, where byFill
 * marks backing; their size and resolution. */
struct RoiMaps {
    int32_t nEdgeMask = 0;
    uint8_t byFill = 0;
    const uint8_t *pEdge = nullptr;
    int32_t nEdgeStride = 0;
    uint8_t *pROI = nullptr;
    int32_t nROIStride = 0;
    int32_t nWidth = 0, nHeight = 0, nResolution = 0;
};

/* The shadow fill: the luminance sample, whether dark shadows are filled,
 * their luminance threshold, and the shadow allowance at each border. */
struct RoiShadowFill {
    const uint8_t *pLum = nullptr;
    int32_t nLumStride = 0;
    int nDoShadowFill = 0;
    int32_t nLumThreshold = 0;
    int32_t nShadowT = 0, nShadowL = 0, nShadowR = 0, nShadowB = 0;
};

} // namespace lv::cdc

/* dTan the edge lines' slope, dSlack inches; pnFound and the border points
 * (top, left, right, bottom) as the crop step found them. */
int32_t cdcSetROIBorders(const lv::cdc::RoiMaps &maps, double dTan, double dSlack, const int32_t *pnFound,
                         const int32_t *pnBorderPosX, const int32_t *pnBorderPosY);

int32_t cdcFillROIBorders(const lv::cdc::RoiMaps &maps, double dSlack, const lv::cdc::RoiShadowFill &shadow);

#endif /* LUMIVEX_CROPDESKEW_ROI_BORDERS_H */
