/*
 * gray_conversions.h - bilevel pages as two-level gray images and back.
 *
 *   QYBWTo2ValueGray   1 bit to 8 bits: set bit 128, clear bit 0
 *   QYGrayToBW_V2      8 bits to 1 bit: inside [low, high] clear, else set
 */
#ifndef LUMIVEX_ANALYSIS_QY_GRAY_CONVERSIONS_H
#define LUMIVEX_ANALYSIS_QY_GRAY_CONVERSIONS_H

#include <cstdint>

#include "qy_types.h"

/*
 * QYBWTo2ValueGray
 *   source        1-bit image (bits per pixel not read)
 *   destination   gets the gray header; its pixels are obtained by its
 *                 iAllocMode (1 tracked under pfnOwner, 2 AllocateMemory,
 *                 else its cpData is used as it is)
 *   bytesPerRow   destination row length, at least the width
 *   keepPolarity  0 inverts the source in place first (it stays inverted)
 * Return: 0; -2 (cpData null, nothing left allocated under it); -4 for
 *         null records, negative sizes or a row shorter than the width.
 */
int32_t QYBWTo2ValueGray(int32_t pool, QYImage *source, QYImage *destination, int32_t bytesPerRow,
                         int32_t keepPolarity);

/*
 * QYGrayToBW_V2
 *   output      mode 1: the address of the caller's output pointer (a null
 *               pointer gets a new block, tracked under owner, untracked
 *               for owner 2); modes 2 and 4: the block of outputSize bytes
 * Return: 0; -2 no block; -13 the caller's block is too small; -4 for an
 *         unknown mode, null arguments, negative sizes or short rows.
 * Notes
 *   1. Bits past the width, and bytes past (width + 7) / 8, come out set.
 */
int32_t QYGrayToBW_V2(int32_t pool, const uint8_t *gray, int32_t width, int32_t height, uint16_t grayBytesPerRow,
                      uint16_t bilevelBytesPerRow, uint8_t low, uint8_t high, void *output, int32_t outputSize,
                      int32_t outputMode, QYOwnerTag owner);

#endif /* LUMIVEX_ANALYSIS_QY_GRAY_CONVERSIONS_H */
