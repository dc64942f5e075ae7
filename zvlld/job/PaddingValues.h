// PaddingValues.h - the colour that fills a page which ended before the
// client's page size: the average of the feeder background the scanner
// reported, or, without a usable background, the level the client's gamma
// tables give a light background.
//
//   PaddingFromBackground   the background path
//   PaddingFromGamma        the gamma path
//   EOPPadding              fills the rest of a page with a padding colour
#pragma once

#include <cstdint>

namespace zvlld {

/*
 * PaddingFromBackground()
 *   Input:  front, rear   each side's processed background (rear may be
 *                         null for one side); `planes` blocks of `width`
 *                         bytes each
 *   Output: padding[0..2] front, padding[3..5] rear (rear only with a rear)
 *   Return: false, with nothing written, for a width of 0
 *   Notes:
 *     (1) Each byte is the average of the middle half of its block
 *         (positions width/4 to width - width/4 - 1), divided by the number
 *         of bytes summed, so a white background pads white at any width.
 */
bool PaddingFromBackground(const uint8_t *front, const uint8_t *rear, uint32_t width, uint32_t planes,
                           uint8_t padding[6]);

/*
 * PaddingFromGamma()
 *   Input:  tables       four tables of size/4 bytes (table 0, red, green,
 *                        blue); size 1024 or 2048
 *           scanMode     the client's scan mode
 *           colorFilter  0, or 1 to 3 for the channel a gray scan takes
 *           invertBilevel  the model inverts bilevel padding
 *   Output: all six bytes; the rear copies the front
 *   Notes:
 *     (1) The level read is 220 in 256-byte tables and 440 otherwise;
 *         colour modes read level 220 of each colour table.
 *     (2) Reads beyond a table (a size that is neither 1024 nor 2048)
 *         count as 0xFF.
 */
void PaddingFromGamma(const uint8_t *tables, uint32_t size, uint32_t scanMode, uint8_t colorFilter, bool invertBilevel,
                      uint8_t padding[6]);

/*
 * EOPPadding()
 *   Fills `length` bytes of `buffer` with the padding colour for the client
 *   mode: gray 8 bit and every other mode each byte with colour[0]; colour
 *   24 bit byte triples colour[0..2]; 16-bit gray and 48-bit colour the
 *   16-bit sample of the same level (v x 257, both bytes v) per sample.
 *   Notes:
 *     (1) A trailing partial word or pixel group of a 16-bit mode stays
 *         as it is.
 */
void EOPPadding(uint8_t *buffer, uint32_t length, const uint8_t colour[3], uint32_t scanMode, uint32_t bitsPerPixel);

} // namespace zvlld
