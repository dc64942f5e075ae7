/*
 * rect_morphology.h - erosion and dilation with rectangular windows of
 * bit planes held in byte images.
 *
 *   ErodeRectBit, DilateRectBit    every pixel acts
 *   ErodeRectByte, DilateRectByte  only pixels of four border bands act
 *
 * A pixel belongs to the plane when it carries any bit of the pattern;
 * only those bits change. The window of (x, y) is columns x-hx..x+hx and
 * rows y-hy..y+hy, clipped to the image (outside pixels do not count).
 * Erosion: an acting pixel carrying none of the bits clears them in every
 * pixel of its window. Dilation: an acting pixel carrying any of them sets
 * them in every pixel of its window. All tests read the unchanged source.
 *
 * Bands: columns 0..leftColumns-1 and rightStart+1..width-1 over all rows,
 * rows 0..topRows-1 and bottomStart+1..height-1 over all columns.
 *
 * Output: null changes the image itself; a pointer to null receives a new
 * buffer of width x height bytes (release with FreeMemory); a pointer to a
 * buffer receives the result there. Result 0, or ERR_LOWMEMORY (-4001)
 * with the image unchanged (also for sizes above 32 bits), or ERR_BADVALUE
 * (-4003) for negative sizes or half windows.
 */
#ifndef LUMIVEX_PRIMITIVES_RECT_MORPHOLOGY_H
#define LUMIVEX_PRIMITIVES_RECT_MORPHOLOGY_H

#include <cstdint>

int ErodeRectBit(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                 uint8_t **output);
int DilateRectBit(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                  uint8_t **output);
int ErodeRectByte(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                  uint8_t **output, int32_t topRows, int32_t bottomStart, int32_t leftColumns, int32_t rightStart);
int DilateRectByte(uint8_t *image, int32_t width, int32_t height, int32_t hx, int32_t hy, uint8_t pattern,
                   uint8_t **output, int32_t topRows, int32_t bottomStart, int32_t leftColumns, int32_t rightStart);

#endif /* LUMIVEX_PRIMITIVES_RECT_MORPHOLOGY_H */
