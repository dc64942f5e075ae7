/*
 * two_level.h - two-level planes (bytes 0 / 255) and region helpers.
 *
 *   ErodeBinary3x3, DilateBinary3x3  3 x 3 morphology of 0/255 planes
 *   BinarizeWithRatio                threshold with the 0:255 ratio
 *   FillRegionByContent              whiten, blacken or gray a rectangle
 *   CopyRegion                       rectangle into a packed buffer
 *   ResizeGrayPlane                  10-bit bilinear resize / copy / to 1 bit
 */
#ifndef LUMIVEX_PRIMITIVES_TWO_LEVEL_H
#define LUMIVEX_PRIMITIVES_TWO_LEVEL_H

#include <cstdint>

/*
 * ErodeBinary3x3 / DilateBinary3x3
 *   The destination's first dstWidth x dstHeight bytes are set to fill,
 *   then (fill 0 or 255) every source pixel is written: erosion turns a
 *   pixel equal to fill with an in-image neighbour equal to 255 - fill into
 *   255 - fill; dilation turns a pixel equal to 255 - fill with a neighbour
 *   equal to fill into fill; other values are copied and never count.
 * Return: 0; -4002 for another fill (destination filled, nothing copied);
 *   -4003 for a source below 2 x 2 or a destination smaller than the source
 */
int ErodeBinary3x3(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, int32_t dstWidth, int32_t dstHeight,
                   int32_t fill);
int DilateBinary3x3(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, int32_t dstWidth,
                    int32_t dstHeight, int32_t fill);

/* 255 where v >= threshold (0 with invert), else 0 (255); ratio = zeros /
 * 255s written, 1.0 when no 255 was written. */
int BinarizeWithRatio(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, int unused1, int unused2,
                      int32_t threshold, int32_t invert, double *ratio);

/*
 * FillRegionByContent
 *   Rows firstRow..endRow-1, columns firstColumn..endColumn-1. Mode 8: all
 *   128. Otherwise with w pixels of 255 and z of 0: w > 0 and z/(z+w) <=
 *   0.03 whitens it (mode becomes 1 when the share is above 0); else it is
 *   blackened and the flag set to 1.
 */
int FillRegionByContent(uint8_t *plane, int32_t stride, int unused, int32_t firstColumn, int32_t firstRow,
                        int32_t endColumn, int32_t endRow, int32_t *flag, int32_t *mode);

/* rows x length bytes from plane rows row.. at column, packed. */
int CopyRegion(const uint8_t *plane, int32_t stride, int unused, uint8_t *dst, int32_t length, int32_t rows,
               int32_t column, int32_t row);

/*
 * ResizeGrayPlane
 *   Equal sizes: kind 1 copies; other kinds write 1-bit rows through
 *   Gray2BW (threshold 128, background 255) and return its result.
 *   Different sizes, kind 1: one step s = floor(srcWidth x 1024 / dstWidth)
 *   for both axes (the aspect ratio is kept), 10-bit bilinear weights; the
 *   last two rows and columns are interpolated along one axis only and the
 *   bottom-right 2 x 2 takes the source's last pixel. Other kinds: nothing.
 * Return: 0, -4001, the result of Gray2BW, or -4003 when the destination
 *   is below 2 x 2 or would read rows or columns outside the source
 */
int ResizeGrayPlane(const uint8_t *src, int32_t srcWidth, int32_t srcHeight, uint8_t **dst, int32_t dstWidth,
                    int32_t dstHeight, int32_t kind);

#endif /* LUMIVEX_PRIMITIVES_TWO_LEVEL_H */
