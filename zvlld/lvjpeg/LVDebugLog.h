// LVDebugLog.h - the log of the driver's compiled-in JPEG code: its debug
// word, its folder, text lines and raw dumps.
//
// The driver's own log (support/Dbg.h) is separate; this one only serves
// the JPEG code and the driver's image-library entry points. Nothing is
// written while the debug word is 0, the default.
//
//   MDBG                one formatted line (default file "LVJPGDebugLog.Log")
//   MDBG_RAWLv          raw bytes into a file of the debug folder
//   SetFixedFolder      the debug folder (created private when logging)
//   DebugVarInitilize   debug word and folder together
//   LVDebugWord, LVSetDebugWord, LVDebugFolder   current settings
//
// Folders are created 0700 and files 0600; neither is opened through a
// symbolic link. File names never leave the debug folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvlld {

inline constexpr uint32_t kLVDebugLevelMask = 0x0FFFFFFFu;
inline constexpr uint32_t kLVDebugUpload = 0x10000000u;
inline constexpr uint32_t kLVDebugTrackMemory = 0x20000000u;
inline constexpr uint32_t kLVDebugDumps = 0x40000000u;
inline constexpr uint32_t kLVDebugAlways = 0x80000000u;

inline constexpr const char *kLVDefaultLogName = "LVJPGDebugLog.Log";
inline constexpr std::size_t kLVDebugPathSize = 256;
inline constexpr uint64_t kLVLogSizeLimit = 0x4000000; // 64 MiB

uint32_t LVDebugWord();
void LVSetDebugWord(uint32_t word);
std::string LVDebugFolder();

/*
 * MDBG()
 *   Input:  level     line level; bit 31 writes it whenever the debug word
 *                     also has bit 31
 *           fileName  "" for the default log; at most 50 characters, a
 *                     plain name (no "/")
 *           prefix    text written before the formatted message
 *   Notes:
 *     (1) A file larger than 64 MiB is emptied at its first use by this
 *         process; a file used for the first time, or after another one,
 *         gets a "Start time:" line.
 *     (2) Lines with bit 31 start with the monotonic milliseconds.
 *     (3) An open that fails is tried again, up to 1024 times. A file
 *         refused at its name (a link, a FIFO, another user's file) is
 *         named once in the driver's log; its lines are dropped without
 *         another open until the folder is set again.
 */
void MDBG(uint32_t level, const char *fileName, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// Writes `size` bytes to `name` in the debug folder ("wb") when the debug
// word has kLVDebugDumps and the level passes.
void MDBG_RAWLv(uint32_t level, const void *data, uint64_t size, const char *name);

// Sets the debug folder (null: unchanged); creates it when it is not
// empty and logging is on.
void SetFixedFolder(const char *path);
void DebugVarInitilize(uint32_t level, const char *path);

// Whether a line of this level is written under the current debug word.
bool LVLevelPasses(uint32_t level);

// Tests only: forgets which files were used, as a new process would.
void LVResetLogFilesForTest();

} // namespace zvlld
