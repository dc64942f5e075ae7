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

namespace lv::cdc {

/* The lines searched: the lines saved above the strip (or null) and the
 * strip's rows, with their layout and resolution. */
struct CalibrationLines {
    const uint8_t *pTopExLines = nullptr;
    const uint8_t *const *ppLines = nullptr;
    int nBitsPerChannel = 8, nChannels = 1, nChannelSeq = 0;
    int32_t nWidth = 0, nLines = 0, nTopExLines = 0, nBytesPerLine = 0;
    int32_t nResolutionX = 0, nResolutionY = 0;
};

/* The maps the search writes: the column map and its replacements, and
 * the darkening marks of lines and columns (may be null). */
struct CalibrationMaps {
    uint8_t *pbyPOI = nullptr;
    int16_t *pnPOIPos = nullptr;
    uint8_t *pbyLineMark = nullptr, *pbyColMark = nullptr;
};

} // namespace lv::cdc

void cdcDetectBGCalibrationLine(int nIsTopLines, int nDoFillCalibrationLine, const lv::cdc::CalibrationLines &lines,
                                const lv::cdc::CalibrationMaps &maps, int32_t nBackgroundVal, int32_t nLumDiff,
                                int32_t *pnDoGetCalibrationLine);

#endif /* LUMIVEX_CROPDESKEW_CALIBRATION_LINE_H */
