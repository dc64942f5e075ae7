/*
 * edge_clean.h - erosion of the dark borders along the four page edges.
 *
 *   LVEdgeClean   runs the dark-border erosion on all four sides in place
 *   cdcEdgeClean  the facade: destination in the requested channel order,
 *                 library codes
 *
 * LVEdgeClean
 *   widths     top, left, right, bottom band widths in inches, each
 *              clamped to [0.02, 0.5]
 *   pIRImage   infrared image of the same size (one byte per pixel) or
 *              null; its rows are nIRBytesPerLine apart (at least the
 *              width)
 * Return: the erosion's result (1, 2 for a card-size or small mixed page
 *   left unchanged), -2, -4, -9.
 *
 * cdcEdgeClean returns 0 or a negative library code with *plStatus
 * (-1024 when the page was left unchanged).
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_CLEAN_H
#define LUMIVEX_CROPDESKEW_EDGE_CLEAN_H

#include <cstdint>

int LVEdgeClean(int nAdaptiveMode, int nDoStrongDetect, int nDoGetScannerBg, uint8_t byScannerBg, uint8_t *pImage,
                int nBitsPerChannel, double dWidthT, double dWidthL, double dWidthR, double dWidthB, int nChannels,
                int nChannelSeq, int32_t nWidth, int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX,
                int32_t nResolutionY, const uint8_t *pIRImage, int32_t nIRBytesPerLine);

long cdcEdgeClean(long lAdaptiveMode, long lDoStrongDetect, long lDoGetScannerBg, uint8_t byScannerBg,
                  const uint8_t *pSrc, uint8_t **pDst, double dEdgeFill_Top, double dEdgeFill_Bottom,
                  double dEdgeFill_Left, double dEdgeFill_Right, long lSrcBitsPerPixel, long lSrcChannelSeq,
                  long lDstChannelSeq, long lWidth, long lHeight, long lSrcBytesPerLine, long lDoSetDstBytesPerLine,
                  long lSetDstBytesPerLine, long lResolutionX, long lResolutionY, const uint8_t *pIRImage,
                  long lIRBytesPerLine, long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_EDGE_CLEAN_H */
