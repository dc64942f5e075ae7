/*
 * laminator.h - cutting a document of known size out of a larger scan.
 *
 *   LVLaminatorFixedSize   the rectangle of the document: mode 0 a size
 *                          from the caller (or the settings), modes 1 and 3
 *                          an ID card, mode 2 nothing
 *   cdcLaminatorFixedSize  the facade: cuts the rectangle out into the
 *                          destination (optionally centred in a set size)
 *
 * LVLaminatorFixedSize
 *   dDocLong, dDocShort   the document's sides, inches
 *   dDetectBorderL/S      the widest margin around it along each side
 *   pClip                 when given (or in mode 0) the rectangle is
 *                         clipped to the image
 *   DocType               1 ID-card front, 2 rear (modes 1 and 3), else 0;
 *                         mode 3 grows a found card by 0.1 inch each side
 * Return: 1 (DoGetDoc 1 when found), 2, 106 (the image cannot hold the
 *   document: whole image), -2, -4, -9. On anything but 1 the rectangle
 *   is the whole image.
 *
 * cdcLaminatorFixedSize returns 0 or a negative library code with
 * *plStatus (-1024 when nothing was found and the whole image is the
 * output); *plDstWidth and *plDstHeight receive the output size.
 *
 * cdcGetLaminatorFixedSize only reports the rectangle: *plDoGetDoc 1 when
 * a document was found, its position and size (the whole image with status
 * -1024 when nothing usable was found, a zero rectangle on a negative
 * result). With pClipToImage given the rectangle is clipped to the image.
 * plDoGetDoc and plDstY may be null.
 */
#ifndef LUMIVEX_CROPDESKEW_LAMINATOR_H
#define LUMIVEX_CROPDESKEW_LAMINATOR_H

#include <cstdint>

int LVLaminatorFixedSize(const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq, int32_t nWidth,
                         int32_t nHeight, double dDocLong, double dDocShort, double dDetectBorderL,
                         double dDetectBorderS, int32_t nBytesPerLine, int32_t nResolutionX, int32_t nResolutionY,
                         int nUnused, int64_t *DoGetDoc, int64_t *DocType, int64_t *X, int64_t *Y, int64_t *SizeX,
                         int64_t *SizeY, const int *pClip, int nMode);

long cdcLaminatorFixedSize(const uint8_t *pSrc, uint8_t **pDst, long lSrcBitsPerPixel, long lSrcChannelSeq,
                           long lSrcWidth, long lSrcHeight, double dDocLong, double dDocShort, double dDetectBorderL,
                           double dDetectBorderS, long lSrcBytesPerLine, long lDstChannelSeq,
                           long lDoSetDstBytesPerLine, long lSetDstBytesPerLine, long *plDstWidth, long *plDstHeight,
                           long lResolutionX, long lResolutionY, long lType, long lDoSetSize, long lSetWidth,
                           long lSetHeight, long *plStatus);

long cdcGetLaminatorFixedSize(const uint8_t *pSrc, long lSrcBitsPerPixel, long lSrcChannelSeq, long lSrcWidth,
                              long lSrcHeight, long lSrcBytesPerLine, double dDocLong, double dDocShort,
                              double dDetectBorderL, double dDetectBorderS, long *plDoGetDoc, long *plDstX,
                              long *plDstY, long *plDstSizeX, long *plDstSizeY, long lResolutionX, long lResolutionY,
                              const int *pClipToImage, long lType, long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_LAMINATOR_H */
