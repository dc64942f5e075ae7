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

int32_t cdcSetROIBorders(int32_t nEdgeMask, uint8_t byFill, const uint8_t *pEdge, int32_t nEdgeStride, uint8_t *pROI,
                         int32_t nROIStride, double dTan, double dSlack, int32_t nWidth, int32_t nHeight,
                         int32_t nResolution, const int32_t *pnFound, const int32_t *pnBorderPosX,
                         const int32_t *pnBorderPosY);

int32_t cdcFillROIBorders(int32_t nEdgeMask, uint8_t byFill, const uint8_t *pLum, int32_t nLumStride,
                          const uint8_t *pEdge, int32_t nEdgeStride, double dSlack, uint8_t *pROI, int32_t nROIStride,
                          int32_t nWidth, int32_t nHeight, int32_t nResolution, int nDoShadowFill,
                          int32_t nLumThreshold, int32_t nShadowT, int32_t nShadowL, int32_t nShadowR,
                          int32_t nShadowB);

#endif /* LUMIVEX_CROPDESKEW_ROI_BORDERS_H */
