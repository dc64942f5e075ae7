/*
 * multi_stream.h - the gray and bilevel renderings of one page, queued for
 * GetMultipleImage.
 */
#ifndef LUMIVEX_COLOUR_MULTI_STREAM_H
#define LUMIVEX_COLOUR_MULTI_STREAM_H

#include <cstdint>

#include "lumivex/nidata.h"

/*
 * MultiStreamCore
 *   pSrc     an 8-bit gray or 24-bit colour page (InImage.Pixel x Line,
 *            rows InImage.BytesPerLine apart)
 *   pNi      OutImage.OutMode 0x2 asks for a gray image (colour pages:
 *            Gray.Mode 0 document rendering, 1 photo enhancement, else a
 *            plain conversion by Gray.ColorFilter), 0x1 for a bilevel
 *            image (BW.Mode 0 a fixed BWThreshold, else the dynamic
 *            threshold; BW.Compression 1/2 Group 4 for colour pages);
 *            BW.BytesPerLine 0 is taken as (Pixel + 7) / 8 and stored back
 *   pStatus  the number of images queued, or the failure's status
 * Return: 0; -4001/-1012 when an image buffer cannot be had; the failing
 *   rendering or compression step's result with -1011 (a page the photo
 *   enhancement cannot enhance stays the plain gray image)
 * Notes
 *   1. Every call starts a new queue (the old one's images are freed); the
 *      gray image comes first. The bilevel image is thresholded from the
 *      gray one when both colour filters are equal. An image whose
 *      rendering failed is not queued; those made before it stay.
 *   2. The record lent to the dynamic threshold for the gray image is
 *      restored on every path.
 */
long MultiStreamCore(const uint8_t *pSrc, NIDATA *pNi, long *pStatus);

#endif /* LUMIVEX_COLOUR_MULTI_STREAM_H */
