/*
 * tiff_writer.h - uncompressed single-strip TIFF files for debug dumps.
 *
 * Layout: an 8-byte header, one directory of 11 entries at offset 8,
 * the two resolutions as rationals at 146 and 154, the three 8-bit
 * bits-per-sample values of 24-bit files at 162, and the rows from 168
 * on, each (bits * width + 7) / 8 bytes, top row first, unpadded.
 */
#ifndef LUMIVEX_FRAME_TIFF_WRITER_H
#define LUMIVEX_FRAME_TIFF_WRITER_H

#include <array>
#include <cstdint>

namespace lv {

inline constexpr uint32_t LV_TIFF_HEADER_SIZE = 168;

/* The 168 bytes before the rows. */
std::array<uint8_t, LV_TIFF_HEADER_SIZE> tiffHeader(uint32_t width, uint32_t rows, int bits, int samples,
                                                    uint32_t xResolution, uint32_t yResolution);

} // namespace lv

/*
 * SaveTiffFile
 *   image        first row
 *   width        pixels per row
 *   rows         number of rows
 *   stride       bytes between row starts
 *   bits         1, 8 or 24 bits per pixel
 *   samples      1 or 3 samples per pixel
 *   xResolution, yResolution  dpi (rationals over 1)
 *   path         file to write (a regular file replaced, created 0600; a
 *                link, a FIFO or a folder at the path is refused and
 *                named in the log)
 * Return: 0; -4003 for a NULL image, or width, stride or rows below 1, or
 *         a strip larger than 32 bits; -4002 for other bits or samples
 * Notes
 *   1. A stride smaller than the packed row narrows the image to
 *      stride * 8 / bits pixels.
 *   2. A file that cannot be created is only logged; the result is 0.
 */
long SaveTiffFile(const void *image, long width, long rows, long stride, int bits, int samples, long xResolution,
                  long yResolution, const char *path);
/* The same routine under the name the debug dumps use. */
long SaveTiffFile2(const void *image, long width, long rows, long stride, int bits, int samples, long xResolution,
                   long yResolution, const char *path);

#endif /* LUMIVEX_FRAME_TIFF_WRITER_H */
