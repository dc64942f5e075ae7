/*
 * regular_file.cpp - the one reader of regular files (library lvfile,
 * public header regularfile/RegularFile.h), shared by the image library,
 * the driver and the backend.
 */
#include "regularfile/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mrz {

namespace {

// Closes the descriptor on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

FileRead tooLarge(FileRead r, uint64_t bytes)
{
    r.outcome = FileOutcome::TooLarge;
    r.size = bytes;
    r.contents.clear();
    r.contents.shrink_to_fit();
    return r;
}

// Opens and checks; with `read`, reads the whole file.
FileRead openAndCheck(int folderFd, const std::string &path, uint64_t limit, FileLinks links, bool read)
{
    FileRead r;
    r.limit = limit;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == FileLinks::Refuse ? O_NOFOLLOW : 0);
    const Descriptor fd(::openat(folderFd, path.c_str(), flags));
    if (fd.get() < 0) {
        r.error = errno;
        // Without following links, a link in the last place is refused by
        // the open itself.
        if (links == FileLinks::Refuse && r.error == ELOOP) {
            r.outcome = FileOutcome::NotRegular;
            r.status.st_mode = S_IFLNK;
        }
        return r;
    }
    if (::fstat(fd.get(), &r.status) != 0) {
        r.error = errno;
        r.outcome = FileOutcome::ReadFailed;
        return r;
    }
    if (!S_ISREG(r.status.st_mode)) {
        r.outcome = FileOutcome::NotRegular;
        return r;
    }
    if (uint64_t(r.status.st_size) > limit)
        return tooLarge(std::move(r), uint64_t(r.status.st_size));
    r.outcome = FileOutcome::Read;
    if (!read)
        return r;
    r.contents.reserve(size_t(r.status.st_size));
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errno;
            r.outcome = FileOutcome::ReadFailed;
            r.contents.clear();
            return r;
        }
        if (n == 0)
            break;
        if (r.contents.size() + uint64_t(n) > limit)
            return tooLarge(std::move(r), r.contents.size() + uint64_t(n));
        r.contents.append(chunk, size_t(n));
    }
    r.size = r.contents.size();
    return r;
}

const char *kindOf(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a folder";
    default: return "of an unknown kind";
    }
}

} // namespace

FileRead ReadRegularFile(const std::string &path, uint64_t limit, FileLinks links)
{
    return openAndCheck(AT_FDCWD, path, limit, links, true);
}

FileRead ReadRegularFileAt(int folderFd, const std::string &name, uint64_t limit, FileLinks links)
{
    return openAndCheck(folderFd, name, limit, links, true);
}

FileRead ProbeRegularFile(const std::string &path, uint64_t limit, FileLinks links)
{
    return openAndCheck(AT_FDCWD, path, limit, links, false);
}

std::string DescribeRefusal(const FileRead &read)
{
    char text[160];
    switch (read.outcome) {
    case FileOutcome::Read: return "read";
    case FileOutcome::Missing: std::snprintf(text, sizeof text, "not opened (%s)", std::strerror(read.error)); break;
    case FileOutcome::NotRegular:
        if (S_ISLNK(read.status.st_mode))
            return "a symbolic link";
        std::snprintf(text, sizeof text, "not a regular file (%s)", kindOf(read.status.st_mode));
        break;
    case FileOutcome::TooLarge:
        std::snprintf(text, sizeof text, "%llu bytes or more, the limit is %llu",
                      static_cast<unsigned long long>(read.size), static_cast<unsigned long long>(read.limit));
        break;
    case FileOutcome::ReadFailed:
        std::snprintf(text, sizeof text, "read failed (%s)", std::strerror(read.error));
        break;
    }
    return text;
}

bool NextLinePiece(const std::string &text, std::size_t &at, std::size_t size, std::string &piece)
{
    if (at >= text.size() || size < 2)
        return false;
    const std::size_t newline = text.find('\n', at);
    const std::size_t lineEnd = newline == std::string::npos ? text.size() : newline + 1;
    const std::size_t end = std::min(lineEnd, at + size - 1);
    piece.assign(text, at, end - at);
    at = end;
    return true;
}

} // namespace mrz
