// HomeFiles.cpp - the home folder and the files the backend keeps there.
#include "HomeFiles.h"

#include "Debug.h"

#include "regularfile/RegularFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mrz {

namespace {

std::string passwordEntryFolder()
{
    // sysconf gives -1 when the system states no size; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    // pw_dir points into buffer, so the text is copied into the returned string before buffer goes
    // away.
    return found->pw_dir;
}

// One line per process, not one per file the backend would have written.
void refuseOnce(const char *why)
{
    // exchange returns the old value, so when several threads arrive together exactly one sees
    // false and logs.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        DBG(1, "no home folder (%s): the log and settings files of the home folder are left out\n", why);
}

} // namespace

std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    std::string folder;
    if (home) {
        // An empty HOME counts as set: it is refused, with no fall back to the password entry.
        if (*home == '\0') {
            refuseOnce("HOME is empty");
            return {};
        }
        folder = home;
    } else {
        folder = passwordEntryFolder();
    }
    if (folder.empty() || folder.front() != '/') {
        refuseOnce(home ? "HOME is not an absolute path" : "HOME is unset and there is no password entry");
        return {};
    }
    if (!home) {
        // Said once: the files a user set up under another HOME (the network
        // scanner's Pelo.json among them) are not found here.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            DBG(1, "HOME is unset: the home folder is %s, the password entry's\n", folder.c_str());
    }
    return folder;
}

FileRead ReadHomeFile(const char *name, uint64_t limit)
{
    FileRead read;
    // This is the answer for the early return below: no folder or an unusable name reads as a
    // missing file.
    read.error = ENOENT;
    const std::string folder = HomeFolder();
    if (folder.empty() || !name || *name == '\0' || std::strchr(name, '/'))
        return read;
    // The file is then opened relative to this descriptor, so folder and file cannot come apart if
    // the path changes in between.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        read.error = errno;
        return read;
    }
    read = ReadRegularFileAt(dir, name, limit, FileLinks::Refuse);
    close(dir);
    if (read.refused() || read.outcome == FileOutcome::ReadFailed)
        DBG(1, "%s/%s refused: %s\n", folder.c_str(), name, DescribeRefusal(read).c_str());
    return read;
}

FilePtr OpenHomeFile(const char *name, HomeFileMode mode)
{
    const std::string folder = HomeFolder();
    if (folder.empty() || !name || *name == '\0' || std::strchr(name, '/')) {
        errno = ENOENT;
        return nullptr;
    }
    // When this fails, errno is left as open set it, for the caller to read.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return nullptr;
    const FileWrite write = OpenRegularFileForWritingAt(
        dir, name, mode == HomeFileMode::Append ? FileWriting::Append : FileWriting::Rewrite, S_IRUSR | S_IWUSR);
    close(dir);
    if (write.refused())
        DBG(1, "%s/%s refused: %s\n", folder.c_str(), name, DescribeRefusal(write).c_str());
    if (!write.ok()) {
        // The reason comes from the record and not from errno, which close(dir) may have changed.
        // A refusal has no system error of its own and is given as EINVAL.
        errno = write.refused() ? EINVAL : write.error;
        return nullptr;
    }
    // "w" does not empty a file when given to fdopen; emptying is the part of FileWriting::Rewrite
    // above.
    FILE *f = fdopen(write.fd, mode == HomeFileMode::Append ? "a" : "w");
    // Without a stream nothing else owns the descriptor. On success the stream does, and closes
    // it.
    if (!f)
        close(write.fd);
    return FilePtr(f);
}

} // namespace mrz
