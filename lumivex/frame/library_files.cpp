/*
 * library_files.cpp - the library's files through the one reader and the
 * one opening step for writing, with their refusals in the library's log.
 */
#include "library_files.h"

#include "logger.h"

#include <cerrno>
#include <cstring>

namespace lv {

namespace {

// Opens, reads and probes files through the mrz regular-file calls and puts one warning line in
// the log when a file is refused or cannot be read. Reads and probes pass their record through
// logged, which hands it back unchanged, so the caller still decides what a failure means. A
// missing file leaves no line; the write path logs refusals only.
mrz::FileRead logged(mrz::FileRead read, const std::string &path, const char *what, uint32_t level = LV_LOG_ENTRY)
{
    if (read.refused() || read.outcome == mrz::FileOutcome::ReadFailed)
        LVLOG(level, "Warning!! %s refused: %s. Path=%s\n", what, mrz::DescribeRefusal(read).c_str(), path.c_str());
    else if (unreadable(read))
        LVLOG(level, "Warning!! %s cannot be read: %s. Path=%s\n", what, std::strerror(read.error), path.c_str());
    return read;
}

} // namespace

bool unreadable(const mrz::FileRead &read)
{
    // ENOENT and ENOTDIR mean that nothing stands at the path; with EACCES, for example, the
    // outcome is still Missing but this answers true.
    return read.outcome == mrz::FileOutcome::Missing && read.error != ENOENT && read.error != ENOTDIR;
}

lv::UniqueFd openLibraryFileForWriting(const std::string &path, mrz::FileWriting how, const char *what,
                                       mode_t permissions)
{
    const mrz::FileWrite write = mrz::OpenRegularFileForWriting(path, how, permissions);
    if (write.refused())
        LVLOG(LV_LOG_ENTRY, "Warning!! %s refused: %s. Path=%s\n", what, mrz::DescribeRefusal(write).c_str(),
              path.c_str());
    return lv::UniqueFd(write.fd);
}

mrz::FileRead readLibraryFile(const std::string &path, uint64_t limit, const char *what, mrz::FileLinks links,
                              uint32_t refusalLevel)
{
    return logged(mrz::ReadRegularFile(path, limit, links), path, what, refusalLevel);
}

bool probeLibraryFile(const std::string &path, uint64_t limit, const char *what)
{
    return logged(mrz::ProbeRegularFile(path, limit), path, what).ok();
}

} // namespace lv
