// PostProcess.h - a page brought into the form the frontend asked for:
// resolution change, colour matching, colour to gray, gray to bilevel.
#pragma once

#include "Scanner.h"

#include <cstdint>
#include <span>

namespace mrz {

/*
 * AlterImageResolution()
 *   Input:  src   the page (8 or 24 bits per pixel, rows BytesPerLine apart)
 *           info  its geometry; receives the new one
 *           dest  destination resolution
 *   Output: the resampled page (rows without padding)
 *   Return: false for a page that cannot be resampled (bilevel, empty)
 */
bool AlterImageResolution(std::span<const uint8_t> src, Image_Info *info, uint16_t dest, PageBytes *out);

// Tone curve of a colour-match mode (1 document, 2 photo, 3 mix, 4 sRGB).
void ColorMatchCurve(int mode, uint8_t curve[256]);

// A bilevel page (1 for black, the first pixel in the high bit) as gray
// rows of 0 and 255; false when the geometry does not fit the bytes.
bool BilevelToGray(std::span<const uint8_t> bits, Image_Info *info, PageBytes *gray);

// In place: colour rows (3 x Width) to gray rows ((3R + 6G + B) / 10).
void ColorToGray(uint8_t *data, Image_Info *info);
// In place: gray rows to 1-bit rows, 1 where the pixel >= threshold; the
// pad bits of a row's last byte are set like a white pixel (background).
void GrayToBW(uint8_t *data, Image_Info *info, uint8_t threshold);

// Runs the steps for the page in the handle's page buffer. A last byte
// table (the colour match curve) may be left for the copy out: the page is
// read through CopyPageBytes.
int PostProcessPage(Zorvik_Scanner *s);

// Copies bytes [from, from + n) of the page as the frontend reads them:
// through the page's byte table where one is left (below its mapEnd). The
// caller keeps the range inside the page.
void CopyPageBytes(const PageBuffer &page, uint64_t from, uint64_t n, uint8_t *out);

} // namespace mrz
