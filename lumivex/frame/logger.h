/*
 * logger.h - the image library's log and debug dumps.
 *
 *   MDBG            one formatted line into a log file of the debug folder
 *   MGetTickCount   monotonic clock in milliseconds
 *   MDBG_IMG        dump of an image buffer as an uncompressed TIFF file
 *   MDBG_IMG2D      the same for an image given as row pointers
 *   MDBG_RAWLv      dump of a raw buffer
 *   SetFixedFolder, DebugVarInitilize, GetHomeDirectory
 *
 * Everything is governed by one 32-bit debug word (bits below). With the
 * word 0 every call returns at once. Files are only ever written inside
 * the debug folder; with no folder known nothing is written at all.
 */
#ifndef LUMIVEX_FRAME_LOGGER_H
#define LUMIVEX_FRAME_LOGGER_H

#include <cstddef>
#include <cstdint>
#include <string>

/* Debug word bits. */
inline constexpr uint32_t LV_DEBUG_LEVEL_MASK = 0x0FFFFFFF; /* log level */
inline constexpr uint32_t LV_DEBUG_UPLOAD = 0x10000000;     /* diagnostics upload */
inline constexpr uint32_t LV_DEBUG_TRACKING = 0x20000000;   /* allocation tracking */
inline constexpr uint32_t LV_DEBUG_DUMPS = 0x40000000;      /* image and raw dumps */
inline constexpr uint32_t LV_DEBUG_TICK = 0x80000000;       /* tick-marked lines pass */

/* Message level words used across the library. */
inline constexpr uint32_t LV_LOG_ENTRY = 0x80000001;  /* entry, exit, errors, warnings */
inline constexpr uint32_t LV_LOG_DETAIL = 0x00000001; /* detail lines without the tick */
inline constexpr uint32_t LV_LOG_ALLOC = 0x80000009;  /* allocation lines */

/* Name of the default log file (the empty file name stands for it). */
inline constexpr const char *LV_DEFAULT_LOG_NAME = "DebugLog.Log";

/*
 * MDBG
 *   level     message level word: low 28 bits the level, bit 31 asks for
 *             the tick prefix "%11lu => "
 *   fileName  log file inside the debug folder ("" = "DebugLog.Log");
 *             at most 49 characters, at most 50 names per process
 *   prefix    text written before the formatted message
 * Notes
 *   1. A line is written when the debug word is not 0 and its level is at
 *      least the message's, or both words have bit 31 set.
 *   2. The file is opened (0600, a regular file only: never through a
 *      symbolic link, never a FIFO), appended to and closed for every
 *      line. The first line of a process to a
 *      file larger than 256 MiB truncates it first.
 *   3. The first line to a name, and the first after truncation, is
 *      preceded by a "Start time:" header.
 */
void MDBG(uint32_t level, const char *fileName, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

/* Every caller of the library logs "[file:line] function message". */
#define LVLOG(level, fmt, ...)                                                                                         \
    MDBG((level), "", "", "[%s:%d] %s " fmt, __FILE_NAME__, __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

/* Stores the monotonic clock in ms; leaves *tick untouched with the debug word 0. */
void MGetTickCount(uint64_t *tick);

/*
 * MDBG_IMG
 *   mode  1 black-and-white (1 bit), 2 gray (8 bits), 4 colour (24 bits);
 *         any other mode writes nothing
 * Notes
 *   1. Writes only with debug bit 0x40000000 set and the low 16 bits of
 *      the debug word at least the low 16 bits of the level.
 */
void MDBG_IMG(uint32_t level, const void *image, long width, long lines, long bytesPerLine, int mode, int xResolution,
              int yResolution, const char *fileName);
void MDBG_IMG2D(uint32_t level, uint8_t *const *rows, long width, long lines, long bytesPerRow, int mode,
                int xResolution, int yResolution, const char *fileName);
void MDBG_RAWLv(uint32_t level, const void *data, uint64_t length, const char *fileName);

/* Sets the debug folder (NULL keeps it) and creates it (0700) when the
 * debug word is not 0 and it does not exist. */
void SetFixedFolder(const char *folder);
/* Stores the debug word, then SetFixedFolder(folder). */
void DebugVarInitilize(uint32_t debugWord, const char *folder);
/* Copies the real user's home directory (empty for the superuser or an
 * unknown user), at most size - 1 characters, always terminated. */
void GetHomeDirectory(char *buffer, size_t size);

namespace lv {

uint32_t debugWord();
void setDebugWord(uint32_t word);
std::string debugFolder();
/* Debug level: the low 28 bits of the debug word. */
inline uint32_t debugLevel() { return debugWord() & LV_DEBUG_LEVEL_MASK; }
/* Whether a line of this level reaches the log under the debug word now in
 * force: a caller that names a fault only once counts it as named only
 * when it was. */
bool logTakes(uint32_t level);
/* Creates a folder and its missing parents with mode 0700. */
bool makeFolder(const std::string &folder);

/* Frees the logger's state (open log files, folder); the unload hook. */
void releaseLoggerState();

} // namespace lv

#endif /* LUMIVEX_FRAME_LOGGER_H */
