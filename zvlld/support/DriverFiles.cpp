// DriverFiles.cpp - the driver's files through the one reader and the one
// opening step for writing, with their refusals in the driver's log.
#include "support/DriverFiles.h"

#include "support/Dbg.h"

namespace zvlld {

namespace {

// At the default debug level 0 these lines are dropped too, so a caller learns of a refusal only
// from the returned record or flag.
constexpr uint32_t kLogError = 1;

// Hands the record back unchanged; logging never alters what the caller sees.
mrz::FileRead Logged(mrz::FileRead read, const std::string &path, const char *what)
{
    // A failed read is tested on its own and shares the "refused" wording; any other outcome
    // passes without a line.
    if (read.refused() || read.outcome == mrz::FileOutcome::ReadFailed)
        DbgPrintf(kLogError, "%s refused: %s. Path=%s", what, mrz::DescribeRefusal(read).c_str(), path.c_str());
    return read;
}

} // namespace

int OpenDriverFileForWriting(const std::string &path, mrz::FileWriting how, const char *what, bool *refused)
{
    const mrz::FileWrite write = mrz::OpenRegularFileForWriting(path, how);
    // Written on success as well, so -1 with false means the open failed without a refusal.
    if (refused != nullptr)
        *refused = write.refused();
    if (write.refused())
        DbgPrintf(kLogError, "%s refused: %s. Path=%s", what, mrz::DescribeRefusal(write).c_str(), path.c_str());
    return write.fd;
}

mrz::FileRead ReadDriverFile(const std::string &path, uint64_t limit, const char *what, mrz::FileLinks links)
{
    return Logged(mrz::ReadRegularFile(path, limit, links), path, what);
}

mrz::FileRead ReadDriverFileAt(int folderFd, const std::string &name, const std::string &shown, uint64_t limit,
                               const char *what, mrz::FileLinks links)
{
    return Logged(mrz::ReadRegularFileAt(folderFd, name, limit, links), shown, what);
}

} // namespace zvlld
