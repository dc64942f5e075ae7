/*
 * masked_fill.h - fill of masked pixels from their unmasked neighbours.
 *
 *   FillMaskedPixels   weighted mean of the nearest unmasked pixels up,
 *                      down, left and right
 */
#ifndef LUMIVEX_PRIMITIVES_MASKED_FILL_H
#define LUMIVEX_PRIMITIVES_MASKED_FILL_H

#include <cstdint>

/*
 * FillMaskedPixels
 *   Every pixel whose mask byte is non-zero gets, per channel, the mean of
 *   the nearest unmasked pixels in the four axis directions, a direction at
 *   distance d weighted with (sum of the four distances) - d, so nearer
 *   pixels count more; directions without an unmasked pixel count nothing.
 * Input: layout 2 gray (one channel), 4 R G B, 8 R G B X, 16 X R G B (the
 *   filler byte is left alone); rows without padding; the mask has one byte
 *   per pixel.
 * Return: 0, -4003 for another layout, a size below 1 or a null pointer,
 *   -4001 (also above 32 bits).
 * Notes
 *   1. A pixel with an unmasked pixel in one direction only, or in none,
 *      has a weight sum of 0 and is left as it is.
 *   2. Only unmasked pixels are read, so the order of filling is free.
 */
int FillMaskedPixels(uint8_t *image, const uint8_t *mask, int32_t width, int32_t height, int32_t layout);

#endif /* LUMIVEX_PRIMITIVES_MASKED_FILL_H */
