// DriverFiles.h - every file the driver reads goes through the one reader
// of regular files (regularfile/RegularFile.h): the debug file, the network
// device file, the memory figures, the process map. A FIFO, a device or a
// folder in a file's place is refused at once instead of holding the
// driver, and so is a file above its kind's limit. Every file it writes
// (its logs, the debug data files, the JPEG log and dumps) is opened by
// the one opening step beside the reader: a regular file or none.
//
//   ReadDriverFile, ReadDriverFileAt   read a file, a refusal in the log
//   OpenDriverFileForWriting           open a file to write, a refusal in the log
//   limits per file kind
#pragma once

#include "regularfile/RegularFile.h"

#include <cstdint>
#include <string>

namespace zvlld {

// The debug file holds a few "key value" lines.
inline constexpr uint64_t kDebugFileMaxBytes = 1u << 20;
// /proc/meminfo holds some fifty short lines.
inline constexpr uint64_t kMemInfoMaxBytes = 1u << 20;
// The process map: vm.max_map_count (65530) lines of some 200 bytes.
inline constexpr uint64_t kProcessMapMaxBytes = uint64_t{32} << 20;

/*
 * ReadDriverFile(), ReadDriverFileAt()
 *   path      the file (ReadDriverFileAt: name relative to folderFd, and
 *             shown as `shown` in the log)
 *   limit     the most bytes a file of its kind holds
 *   what      the kind, for the log ("Debug file", ...)
 *   links     whether a link in the last place is followed
 *   Return: the reader's record (contents when ok())
 *   Notes:
 *     (1) A refused file is named at level 1: "<what> refused: <why>.
 *         Path=<path>"; a missing one is not logged here. The log's own
 *         set-up reads the debug file from the reader directly: no log
 *         exists yet, and a line would wait for the lock that set-up holds.
 */
mrz::FileRead ReadDriverFile(const std::string &path, uint64_t limit, const char *what,
                             mrz::FileLinks links = mrz::FileLinks::Follow);
mrz::FileRead ReadDriverFileAt(int folderFd, const std::string &name, const std::string &shown, uint64_t limit,
                               const char *what, mrz::FileLinks links);

/*
 * OpenDriverFileForWriting()
 *   path   the file
 *   how    emptied or appended to
 *   what   the kind, for the log ("Debug data file", ...)
 *   refused  (optional) set when the file was refused: no later open can
 *            write it while it stands
 *   Return: the descriptor, the caller's to close; -1 when not opened
 *   Notes:
 *     (1) A link, a FIFO, a device or a folder at the name is refused at
 *         once, left as it stands and named at level 1: "<what> refused:
 *         <why>. Path=<path>"; a failed open is not logged here.
 *     (2) A created file is the owner's alone (0600).
 *     (3) The driver's own log files are opened by the reader's step
 *         directly: a refusal of the log has no log to be named in.
 */
int OpenDriverFileForWriting(const std::string &path, mrz::FileWriting how, const char *what, bool *refused = nullptr);

} // namespace zvlld
