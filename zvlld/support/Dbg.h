// Dbg.h - the driver's log: settings, DbgPrintf and raw dumps.
//
// Every part of the driver logs through DbgPrintf with a level; nothing is
// written while the debug level is 0, the default. The level, the save path
// and buffered mode come from the debug file "Debug.conf" in the log folder
// ("/tmp/DrvLog"), read by InitializeDbg. That folder lies in a directory
// every user can write, so it and the save path are used only when they are
// real directories owned by this user and not writable by others.
//
//   InitializeDbg, TerminateDbg        open and close the log
//   SetDbgInf                          level and save path set by a client
//   DbgPrintf, DbgDump                 lines of text, hex dumps
//   DbgNewThread, DbgDelThread         indentation columns of threads
//   DeleteDebugRawFile, AppendDebugRawFile   raw dumps in the save path
//   DumpSystemEnvironmentToLog, GetLLDFilePathLinux, GetDriverPath
//   DbgLevel, DbgSavePath              current settings (for the JPEG part)
//   DbgSetBaseDirectoryForTest         moves the log folder (tests only)
//
// Level of the entry/exit lines of the exported functions: 1.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvlld {

constexpr std::size_t kDbgPathSize = 256; // path buffers: 255 characters
constexpr const char *kDbgDefaultBase = "/tmp/DrvLog";
constexpr const char *kDbgConfName = "Debug.conf";
constexpr const char *kDbgLogName = "ZVDrv.txt";

/*
 * InitializeDbg()
 *   Reads the debug file and opens the log; repeats are skipped until
 *   TerminateDbg. Without the debug file nothing is logged and no file is
 *   made.
 *   Return: false when the debug-file path does not fit (255 characters)
 */
bool InitializeDbg(void *unused);
// Closes the log; in buffered mode every line still in the ring is written.
void TerminateDbg();

/*
 * SetDbgInf()
 *   Sets the debug level and the save path ("/" appended), creating the
 *   directory and its missing parents (mode 0700). A path that is not
 *   absolute, holds "..", does not fit, or names a directory that is not
 *   this user's private one is refused: the save path stays. The open
 *   logger keeps its own level and file.
 */
void SetDbgInf(uint32_t level, const char *path);

// The current debug level; a line is written when its level is at most this.
uint32_t DbgLevel();
std::string DbgSavePath();

/*
 * DbgPrintf()
 *   Return: characters written; 0 when the level drops the line
 */
int DbgPrintf(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// One line per 16 bytes: "%04x : " and "%02x " per byte.
void DbgDump(uint32_t level, const void *data, std::size_t length);

void DbgNewThread(pthread_t threadId);
void DbgDelThread(pthread_t threadId);

bool DeleteDebugRawFile(const char *name);
bool AppendDebugRawFile(const char *name, const void *data, std::size_t length);

void DumpSystemEnvironmentToLog();
/*
 * GetLLDFilePathLinux()
 *   The directory (with its last "/") of the mapped file that holds the
 *   driver's code, from /proc/self/maps, cut to `size` characters.
 *   Return: 0 when no mapping matches, else non-zero
 */
int GetLLDFilePathLinux(char *buffer, std::size_t size);
const char *GetDriverPath();

// Tests only: the folder that holds Debug.conf (default "/tmp/DrvLog");
// nullptr restores the default.
void DbgSetBaseDirectoryForTest(const char *directory);

// Whether a directory may hold the log: a real directory (not a link) owned
// by this user and writable by nobody else.
bool DbgDirectoryIsPrivate(const std::string &directory);

// Whether the debug file's text holds a line of a key the driver reads
// (DebugLevel, SavePath, BufferedLog, LLDScanRealRaw, each with a value):
// a file without one (junk, a file of another kind) sets nothing.
bool DebugFileHoldsKey(const std::string &contents);

} // namespace zvlld
