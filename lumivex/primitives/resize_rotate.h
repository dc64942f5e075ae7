/*
 * resize_rotate.h - whole-image resizing and right-angle rotation.
 *
 *   ResizeBilinear   fixed point, positions in 1/128 source pixel
 *   ResizeNearest    the source pixel at floor(i * source / output)
 *   RotateLeft90, Rotate180, RotateRight90
 *
 * Layouts (scan-mode codes): 2 gray, 4 R G B, 8 R G B X, 16 X R G B; rows
 * without padding. Each operation converts the layout on the way: colour
 * to gray as (10 R + 19 G + 3 B) >> 5; a gray pixel into a colour layout
 * gives R = G = B; the resizers write only R, G, B of a four-byte pixel
 * (the filler keeps the buffer's byte), the rotations also write the
 * filler (the source's filler, or 0 when the source has none).
 *
 * Output: *out null receives a new buffer (zero-filled for the resizers;
 * release it with FreeMemory); any other *out receives the result without
 * a size check. The rotations also take a null out (or *out equal to the
 * source) to rotate in place, which needs equal layouts.
 * Return: 0, -4001 (low memory, also above 32 bits; nothing handed out),
 * -4003 for a layout other than 2, 4, 8, 16, a size below 1, a null
 * source, a resizer without out, or an in-place rotation across layouts.
 */
#ifndef LUMIVEX_PRIMITIVES_RESIZE_ROTATE_H
#define LUMIVEX_PRIMITIVES_RESIZE_ROTATE_H

#include <cstdint>

int ResizeBilinear(const uint8_t *source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceLayout,
                   int32_t outWidth, int32_t outHeight, int32_t outLayout, uint8_t **out);
int ResizeNearest(const uint8_t *source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceLayout,
                  int32_t outWidth, int32_t outHeight, int32_t outLayout, uint8_t **out);

/* The output of the quarter turns is height pixels wide and width high. */
int RotateLeft90(uint8_t *source, int32_t width, int32_t height, int32_t sourceLayout, int32_t outLayout,
                 uint8_t **out);
int Rotate180(uint8_t *source, int32_t width, int32_t height, int32_t sourceLayout, int32_t outLayout, uint8_t **out);
int RotateRight90(uint8_t *source, int32_t width, int32_t height, int32_t sourceLayout, int32_t outLayout,
                  uint8_t **out);

#endif /* LUMIVEX_PRIMITIVES_RESIZE_ROTATE_H */
