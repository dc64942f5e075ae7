/*
 * convert.h - small pixel-format helpers shared by several families.
 *
 *   Color2BW, Gray2BW   threshold to 1 bit (MSB first, set = light)
 *   Color2Gray          colour to gray by channel or luminance
 *   RotateImage         quarter and half turns of 1-, 8- and 24-bit images
 *   MakeToneTable       256-entry tone table of the gray enhancement
 *   ConvertMULTIBANDToImage2D_Offset  bands to one array of line pointers
 */
#ifndef LUMIVEX_FRAME_CONVERT_H
#define LUMIVEX_FRAME_CONVERT_H

#include <cstdint>
#include <optional>

#include "lumivex/nidata.h"

/*
 * Color2BW
 *   dst, src              destination (1 bit) and 24-bit source lines
 *   lines                 number of lines
 *   srcBytesPerLine, dstBytesPerLine  strides
 *   threshold             a pixel at or above it is light (bit set)
 *   backgroundColor       fills pixels missing from a partial last group
 *                         (bit by threshold) and whole destination bytes
 *                         past the source (the value itself)
 *   filter                channel compared: 1 for filter 2, 2 for filter
 *                         3, 0 otherwise
 * Return: 0
 */
long Color2BW(uint8_t *dst, const uint8_t *src, long lines, long srcBytesPerLine, long dstBytesPerLine, int threshold,
              int backgroundColor, int filter);
/* The same for 8-bit sources; dumps the result as "dropbw_out.tif". */
long Gray2BW(uint8_t *dst, const uint8_t *src, long lines, long srcBytesPerLine, long dstBytesPerLine, int threshold,
             int backgroundColor);

/*
 * Color2Gray
 *   The source is Pixel x Line packed pixels described by pNi. 8-bit
 *   sources are copied; 24-bit sources take channel 1 for gray filter 2,
 *   channel 2 for filter 3, channel 0 for other non-zero filters and the
 *   luminance (3 c0 + 6 c1 + c2) / 10 for filter 0.
 *   Writes OutImage.ImageWidth and ImageHeight.
 * Return: 0; -4003 for a missing pointer
 */
long Color2Gray(uint8_t *dst, const uint8_t *src, pLNIDATA pNi);

/*
 * RotateImage
 *   src          source image, lines of bytesPerLine bytes
 *   dst          address of the destination pointer; *dst == src turns
 *                in place, otherwise *dst is grown or allocated
 *                (AllocateMemory, zero-filled) and stored
 *   bits         1, 8 or 24
 *   angle        0, 11520 (quarter counter-clockwise), 23040 (half),
 *                34560 (quarter clockwise)
 *   outBytesPerLine, outWidth, outHeight  results
 * Return: 0; -1012 when memory runs out
 * Notes
 *   1. A quarter turn counter-clockwise takes pixel (x, y) to
 *      (y, W - 1 - x), clockwise to (H - 1 - y, x), a half turn to
 *      (W - 1 - x, H - 1 - y), W and H being width and height: every
 *      pixel of the page is kept and the padding of a source line is
 *      never taken for one.
 *   2. Quarter turns give lines of height pixels: (height + 7) / 8 bytes
 *      at 1 bit, height x bytes per pixel deeper; a half turn keeps
 *      bytesPerLine. The padding at the end of a turned line is zero.
 *   3. In place, a 1-bit quarter turn may need more bytes than the
 *      source's lines hold; the source is then grown with AllocateMemory
 *      and stored at *dst, and a buffer of the caller's own, which cannot
 *      grow, gives -1012 with the source left as it was.
 *   4. Another bit depth or angle, or a line shorter than its pixels,
 *      does nothing and answers 0.
 */
long RotateImage(uint8_t *src, uint8_t **dst, int bits, long width, long height, long bytesPerLine,
                 long *outBytesPerLine, long *outWidth, long *outHeight, long angle);

/* Brightness and contrast are neutral at 100; gamma 100 is neutral and
 * gamma 0 gives an all-zero table. */
void MakeToneTable(uint8_t *table, int brightness, int contrast, int highlight, int shadow, int gamma, int invert);

/*
 * ConvertMULTIBANDToImage2D_Offset
 *   The bands form one run of lines with one stride; the array holds one
 *   pointer per line from line y on, each advanced by (bits * x + 7) / 8
 *   bytes; its first `lines` entries are filled.
 * Return: the array (release with FreeMemory), or NULL on a bad argument
 *         or low memory
 */
uint8_t **ConvertMULTIBANDToImage2D_Offset(long bandCount, const MULTIBANDIMAGE *bands, long bits, long x, long y,
                                           long pixels, long lines, long stride);

namespace lv {

/*
 * bandListLines
 *   Whether `bandCount` bands (at least one, the list not NULL) can hand
 *   out `lines` lines from line `y` of their run: every band has a line
 *   pointer and at least one line, and the bands hold more than y lines
 *   and at least y + lines.
 *   caller   the function the log line names
 * Return: the bands' lines in all, or nothing (the first fault logged, in
 *         the words of ConvertMULTIBANDToImage2D_Offset)
 */
std::optional<uint64_t> bandListLines(long bandCount, const MULTIBANDIMAGE *bands, uint64_t y, uint64_t lines,
                                      const char *caller);

} // namespace lv

#endif /* LUMIVEX_FRAME_CONVERT_H */
