/*
 * gray_quality.h - the gray rendering behind the exports GrayQuality and
 * AutoContrast, for the family's other users (automatic colour detection,
 * multi-stream outputs).
 *
 *   INT_GrayQuality  a gray or 24-bit colour page rendered as 8-bit gray by
 *                    OutImage.Gray.Mode: 0 document rendering, 1 photo
 *                    enhancement, any other value a plain conversion
 */
#ifndef LUMIVEX_COLOUR_GRAY_QUALITY_H
#define LUMIVEX_COLOUR_GRAY_QUALITY_H

#include "lumivex/nidata.h"

/*
 * INT_GrayQuality
 *   pSrc      8-bit or 24-bit page; the region InImage.x, y, Pixel x Line,
 *             rows BytesPerLine apart
 *   pDes      address of the output: NULL has the library allocate it, a
 *             buffer of AllocateMemory is grown to Pixel x Line when smaller
 *             (free it with FreeMemory); rows are Pixel bytes
 *   pNi       Model names the settings section of AutoPercent (document
 *             mode); Gray.Mode, Gray.ColorFilter, Gray.BackgroundLevel
 *   reserved  address of a 64-bit value: 51 switches automatic contrast on
 *             in document mode; NULL or another value leaves it off
 * Return: 0, or a result code with the status in *pStatus (when given)
 * Notes
 *   1. Writes OutImage.ImageWidth/ImageHeight; photo mode leaves only the
 *      low 7 bits of InImage.ScanMode.
 */
long INT_GrayQuality(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

#endif /* LUMIVEX_COLOUR_GRAY_QUALITY_H */
