/*
 * debug_output.h - the QY debug writers: 8-bit images as TIFF files, bar
 * charts of integer arrays, text and elapsed-time lines; the processor-
 * clock interval test; percent-escaping formatters.
 *
 *   QYCheckInterval, QYAppendElapsed
 *   QYMakeDebugFileName, QYDefaultImageDump, QYDefaultPlotDump,
 *   QYSetImageDumpHandler, QYSetPlotDumpHandler, QYDumpImage,
 *   QYDumpMarkedImage, QYPlotHistogram, QYPlotHistogramBig5
 *   QYLogText, QYLogTextLine, QYLogTextWide, QYLogTextWideLine
 *   QYFormatText, QYFormatTextWide, QYDebugNop, QYDebugUnsupported
 *
 * Files are written only while the library's debug word is not 0, only
 * inside the configured debug folder (never the working directory), with
 * mode 0600 and never through a symbolic link.
 */
#ifndef LUMIVEX_ANALYSIS_QY_DEBUG_OUTPUT_H
#define LUMIVEX_ANALYSIS_QY_DEBUG_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "qy_types.h"

/* 1 when more than interval ms of processor time passed since the slot's
 * previous reading (slots 0 and 1), else 0; the reading is stored. */
int32_t QYCheckInterval(int32_t slot, int32_t intervalMs);

struct QYElapsed {
    int64_t start;
    int64_t stop;
};
inline constexpr int32_t QY_ELAPSED_START = 1;
inline constexpr int32_t QY_ELAPSED_STOP = 2;
inline constexpr int32_t QY_ELAPSED_APPEND = 4;
inline constexpr int32_t QY_ELAPSED_STOP_APPEND = 8;
/* 0, -5 when enable is 0, -4 for another action or no pair. */
int32_t QYAppendElapsed(int32_t enable, QYElapsed *pair, int32_t action, const char *path, const char *label);

inline constexpr size_t QY_NAME_SIZE = 256;
/* Mode 1 folder + name, 2 folder + "_" + name, 4 and 8 folder + four
 * digits + "_" + name; another mode leaves the buffer as it was. */
char *QYMakeDebugFileName(char *buffer, int32_t nameMode, int32_t number, const char *name);

using QYDumpHandler = int32_t (*)(const uint8_t *pixels, int32_t width, int32_t height, int32_t resolution,
                                  int32_t bits, int32_t nameMode, int32_t number, const char *name);
int32_t QYDefaultImageDump(const uint8_t *pixels, int32_t width, int32_t height, int32_t resolution, int32_t bits,
                           int32_t nameMode, int32_t number, const char *name);
int32_t QYDefaultPlotDump(const uint8_t *pixels, int32_t width, int32_t height, int32_t resolution, int32_t bits,
                          int32_t nameMode, int32_t number, const char *name);
/* Null restores the default; returns the handler now in effect. */
QYDumpHandler QYSetImageDumpHandler(QYDumpHandler handler);
QYDumpHandler QYSetPlotDumpHandler(QYDumpHandler handler);
int32_t QYDumpImage(const QYImage *image, int32_t nameMode, int32_t number, const char *name);

/*
 * QYDumpMarkedImage
 *   block    receives a copy of the width x height source (QYCopyToBlock
 *            with copyMode); bytes equal to marker become replacement,
 *            the others v * scale / 1000
 * Return: 0; -5 when enable is not 1; the copy's code when it fails.
 * Notes
 *   1. The file is the debug folder, "0000_" and the name.
 */
int32_t QYDumpMarkedImage(int32_t enable, int32_t pool, const uint8_t *source, uint8_t **block, int32_t width,
                          int32_t height, uint16_t resolution, uint8_t marker, uint8_t replacement, uint32_t scale,
                          int32_t copyMode, const char *name, QYOwnerTag owner);

/* What a histogram plot draws; the flags pick fixed or derived sizes. */
struct QYPlotRequest {
    int32_t iWidth, iHeight;
    int32_t iSizeFlags;
    int32_t iColumnStep, iRowStep;
    int32_t iGridFlags;
    uint8_t ucGridByte;
    const int32_t *spValues;
    int32_t iValueNumber;
    int32_t iFirstIndex, iLastIndex;
    int32_t iIndexFlags;
    int32_t iLowest, iHighest;
    int32_t iValueFlags;
};
/* 0; -20 when enable is 0; -11 an empty plot; -2 no image. */
int32_t QYPlotHistogram(int32_t enable, int32_t pool, const QYPlotRequest &request, const char *name);
/* The name in BIG5; -17 no converter, -18 the name does not convert. */
int32_t QYPlotHistogramBig5(int32_t enable, int32_t pool, const QYPlotRequest &request, const char *name);

/* Appends to the debug folder + "\" + file name; 0 or -15. */
int32_t QYLogText(const char *fileName, const char *tag, int32_t tagFlag, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int32_t QYLogTextLine(const char *fileName, const char *tag, int32_t tagFlag, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
/* Wide text; the folder is converted from BIG5 (-17, -18). */
int32_t QYLogTextWide(const wchar_t *fileName, const wchar_t *tag, int32_t tagFlag, const wchar_t *format, ...);
int32_t QYLogTextWideLine(const wchar_t *fileName, const wchar_t *tag, int32_t tagFlag, const wchar_t *format, ...);

/* Formats (at most 255 characters) and copies with every "%" doubled;
 * null for capacity 0. The destination is always terminated. */
char *QYFormatText(char *destination, int32_t capacity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
wchar_t *QYFormatTextWide(wchar_t *destination, int32_t capacity, const wchar_t *format, ...);

int32_t QYDebugNop();
int32_t QYDebugUnsupported();

#endif /* LUMIVEX_ANALYSIS_QY_DEBUG_OUTPUT_H */
