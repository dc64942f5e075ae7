/*
 * library_files.h - every file the library reads goes through the one
 * reader of regular files (regularfile/RegularFile.h): settings, the
 * magnification data, the zone model, the crop series table, an OMR
 * template, the process map.
 *
 *   lv::readLibraryFile   read a file up to its kind's limit, a refusal logged
 *   lv::probeLibraryFile  the same checks without reading
 *   limits per file kind
 */
#ifndef LUMIVEX_FRAME_LIBRARY_FILES_H
#define LUMIVEX_FRAME_LIBRARY_FILES_H

#include <cstdint>
#include <string>

#include "regularfile/RegularFile.h"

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
 * Return: the reader's record (contents when ok())
 * Notes
 *   1. A refused file (no regular file, above the limit) is named in the
 *      log at the entry level: "Warning!! <what> refused: <why>.
 *      Path=<path>". A missing file is not: its caller knows whether that
 *      is worth a line.
 */
mrz::FileRead readLibraryFile(const std::string &path, uint64_t limit, const char *what,
                              mrz::FileLinks links = mrz::FileLinks::Follow);

/* The open and the checks of readLibraryFile without the read; a refusal
 * is logged the same way. True when the file would be read. */
bool probeLibraryFile(const std::string &path, uint64_t limit, const char *what);

} // namespace lv

#endif /* LUMIVEX_FRAME_LIBRARY_FILES_H */
