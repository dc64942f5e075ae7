// ZVJFIFTables.h - the quantisation tables the driver downloads to a
// scanner that compresses its pages itself, the restart interval of a
// strip, the writer's version text and the driver codes of the writer's
// results.
//
// Tables are 64 bytes in natural (row) order. Results are the writer's
// message codes: 1 success, -1 wrong argument, -3 not supported, -8
// invalid MCU count.
//
//   ZVJFIFGetVersion, ZVJFIFGetQuantTb, ZVJFIFGetQuantTbQuality,
//   ZVJFIFGetDRI, AnalyzeZVJFIFWriterErr
#pragma once

#include <cstdint>

namespace zvlld {

inline constexpr int kJFIFOk = 1;
inline constexpr int kJFIFWrongArg = -1;
inline constexpr int kJFIFNotSupport = -3;
inline constexpr int kJFIFInvalidMCUCount = -8;

// Clears `size` bytes and writes the version text (at most `size` bytes).
// Return: 6; 0 without a buffer or with a size below 1.
int ZVJFIFGetVersion(int size, char *text);

/*
 * ZVJFIFGetQuantTb()
 *   Tables for a compression level (`level`, 1 and up) scaled by the
 *   document's size in 8 x 8 blocks; the luminance values are capped per
 *   position.
 *   Input:  channels 1 or 3; sampling 0 (1x1), 1 (2x1), 2 (1x2), 3 (2x2)
 *   Return: 1; -1 for a missing table, another channel count or an
 *           unknown sampling of a colour image
 */
int ZVJFIFGetQuantTb(int level, int channels, int sampling, int docWidth, int docHeight, uint8_t *luma,
                     uint8_t *chroma);

// Tables for a quality of 0..100. Return: 1; -1 for a missing table.
int ZVJFIFGetQuantTbQuality(int quality, int sampling, int channels, uint8_t *luma, uint8_t *chroma);

/*
 * ZVJFIFGetDRI()
 *   MCUs in one strip of `stripHeight` lines.
 *   Return: 1; -3 for 1 bit per pixel; -1 for other depths than 8 and 24,
 *           sizes below 1, a strip height that is not a multiple of the MCU
 *           height, an unknown sampling (0 stored in each case when an
 *           output is given); -8 for 65536 MCUs or more (the count stored)
 */
int ZVJFIFGetDRI(int sampling, int bitsPerPixel, int width, int stripHeight, int32_t *dri);

// The driver status of a JFIF writer result (0 for success and unknown codes).
int32_t AnalyzeZVJFIFWriterErr(int error);

} // namespace zvlld
