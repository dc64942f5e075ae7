/*
 * library_files.h - every file the library reads goes through the one
 * reader of regular files (regularfile/RegularFile.h): settings, the
 * magnification data, the zone model, the crop series table, an OMR
 * template, the process map. Every file it writes but its own log is
 * opened by the one opening step beside it: debug dumps and TIFF files,
 * the magnification data and its index, an OMR template, the recognisers'
 * debug files.
 *
 *   lv::readLibraryFile   read a file up to its kind's limit, a refusal logged
 *   lv::probeLibraryFile  the same checks without reading
 *   lv::openLibraryFileForWriting  open a regular file to write, a refusal logged
 *   limits per file kind
 */
#ifndef LUMIVEX_FRAME_LIBRARY_FILES_H
#define LUMIVEX_FRAME_LIBRARY_FILES_H

#include <cstdint>
#include <string>

#include "logger.h"
#include "regularfile/RegularFile.h"
#include "unique_fd.h"

namespace lv {

/* Settings files and the magnification data (INI text) hold a few
 * kilobytes; a data set of 256 x 256 blocks, the most the reader takes, is
 * some 4 MiB. */
inline constexpr uint64_t kMaxIniFileBytes = uint64_t{16} << 20;
/* The process map: vm.max_map_count (65530) lines of some 200 bytes. */
inline constexpr uint64_t kMaxProcessMapBytes = uint64_t{32} << 20;

/*
 * readLibraryFile
 *   path   the file
 *   limit  the most bytes a file of its kind holds
 *   what   the kind, for the log ("INI file", "Zone model file", ...)
 *   links  whether a link in the last place is followed
 *   refusalLevel  the log level of a refusal's line
 * Return: the reader's record (contents when ok())
 * Notes
 *   1. A refused file (no regular file, above the limit) is named in the
 *      log, at the entry level unless the caller asks for another (a file
 *      looked up again and again is named once): "Warning!! <what>
 *      refused: <why>. Path=<path>"; so is one that stands there but
 *      cannot be opened (unreadable): "Warning!! <what> cannot be read:
 *      <reason>. Path=<path>". A missing file is not: its caller knows
 *      whether that is worth a line.
 */
mrz::FileRead readLibraryFile(const std::string &path, uint64_t limit, const char *what,
                              mrz::FileLinks links = mrz::FileLinks::Follow, uint32_t refusalLevel = LV_LOG_ENTRY);

/* Whether the open failed for another reason than nothing standing at
 * the path (no permission, say): the file is there but cannot be read. */
bool unreadable(const mrz::FileRead &read);

/* The open and the checks of readLibraryFile without the read; a refusal
 * is logged the same way. True when the file would be read. */
bool probeLibraryFile(const std::string &path, uint64_t limit, const char *what);

/*
 * openLibraryFileForWriting
 *   path  the file
 *   how   emptied or appended to
 *   what  the kind, for the log ("Debug dump", "TIFF file", ...)
 *   permissions  of a file the open creates, before the umask
 * Return: the descriptor, not valid() when the file was not opened
 * Notes
 *   1. Only a regular file is written: a FIFO, a link, a device or a
 *      folder at the name is refused at once, left as it stands and named
 *      in the log at the entry level: "Warning!! <what> refused: <why>.
 *      Path=<path>". A failed open (no folder, no permission) is not
 *      logged here.
 *   2. A created file is the owner's alone unless the caller asks for
 *      more: files other users read are created 0666, the umask deciding.
 *   3. The log itself is opened by the reader's step directly: a refusal
 *      of the log has no log to be named in.
 */
lv::UniqueFd openLibraryFileForWriting(const std::string &path, mrz::FileWriting how, const char *what,
                                       mode_t permissions = 0600);

} // namespace lv

#endif /* LUMIVEX_FRAME_LIBRARY_FILES_H */
