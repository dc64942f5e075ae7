/*
 * calibration_line.h - the bright calibration band of a dark backing.
 *
 * Some scanners show a narrow bright band down the middle of a dark
 * backing. cdcDetectBGCalibrationLine finds it in the backing lines at the
 * top (or bottom) of a strip, marks its columns bad in the column maps so
 * that they are read from good columns beside it, and, when asked to fill
 * it, works out how strongly it shows through the paper: line marks (bit 7
 * set: the line is darkened; low bits: an extra shift) and column marks (a
 * shift s: v becomes v - (v >> s); the bit depth or more: no change).
 *
 * Source lines are the carried-over lines above the strip (nTopExLines at
 * nBytesPerLine from pTopExLines), then the strip's lines; pbyLineMark has
 * one byte per source line in that order, pbyColMark one per column.
 */
#ifndef LUMIVEX_CROPDESKEW_CALIBRATION_LINE_H
#define LUMIVEX_CROPDESKEW_CALIBRATION_LINE_H

#include <cstdint>

void cdcDetectBGCalibrationLine(int nIsTopLines, int nDoFillCalibrationLine, const uint8_t *pTopExLines,
                                const uint8_t *const *ppLines, uint8_t *pbyPOI, int16_t *pnPOIPos, uint8_t *pbyLineMark,
                                uint8_t *pbyColMark, int nBitsPerChannel, int nChannels, int nChannelSeq,
                                int32_t nWidth, int32_t nLines, int32_t nTopExLines, int32_t nBytesPerLine,
                                int32_t nResolutionX, int32_t nResolutionY, int32_t nBackgroundVal, int32_t nLumDiff,
                                int32_t *pnDoGetCalibrationLine);

#endif /* LUMIVEX_CROPDESKEW_CALIBRATION_LINE_H */
