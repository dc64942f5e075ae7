/*
 * regular_file.cpp - the one reader of regular files and the one opening
 * step of the files written (library lvfile, public header
 * regularfile/RegularFile.h), shared by the image library, the driver, the
 * backend and the network device tool.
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
    // Takes ownership of fd. A negative value from a failed open is accepted too, and the
    // destructor then closes nothing.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it from then on. Setting fd_ to -1 keeps
    // the destructor from closing it a second time.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Turns a partly filled result into a refusal: status and limit stay for the message, while the
// bytes read so far are dropped and their memory is given up.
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
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, so the fstat below gets
    // to refuse it. O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == FileLinks::Refuse ? O_NOFOLLOW : 0);
    const Descriptor fd(::openat(folderFd, path.c_str(), flags));
    if (fd.get() < 0) {
        r.error = errno;
        // Without following links, a link in the last place is refused by
        // the open itself.
        if (links == FileLinks::Refuse && r.error == ELOOP) {
            r.outcome = FileOutcome::NotRegular;
            // No fstat has run at this point, so the link type is filled in by hand.
            // DescribeRefusal reads it to answer "a symbolic link".
            r.status.st_mode = S_IFLNK;
        }
        return r;
    }
    // Asks the open descriptor, not the path, so the kind and size checked belong to the very file
    // read below, even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &r.status) != 0) {
        r.error = errno;
        r.outcome = FileOutcome::ReadFailed;
        return r;
    }
    if (!S_ISREG(r.status.st_mode)) {
        r.outcome = FileOutcome::NotRegular;
        return r;
    }
    // A file of exactly limit bytes passes. This early check spares reading a file already known
    // to be too long.
    if (uint64_t(r.status.st_size) > limit)
        return tooLarge(std::move(r), uint64_t(r.status.st_size));
    r.outcome = FileOutcome::Read;
    // A probe ends here with outcome Read and empty contents. The file's length is then found in
    // status.st_size, as r.size is set only after reading or on TooLarge.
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
        // Checked again because the file may grow after the fstat. With a limit of 10000 and an
        // st_size of 8000, growth can bring three full chunks: 4096 and 8192 pass, 12288 is
        // refused. Reading stops there, so the size reported is only a lower bound.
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

FileWrite openForWriting(int folderFd, const std::string &path, FileWriting how, mode_t permissions)
{
    FileWrite w;
    // O_TRUNC is left out on purpose: nothing is emptied until fstat has shown a regular file.
    // O_NONBLOCK makes a FIFO without a reader fail at once with ENXIO instead of blocking.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                      (how == FileWriting::Append ? O_APPEND : 0);
    Descriptor fd(::openat(folderFd, path.c_str(), flags, permissions));
    if (fd.get() < 0) {
        w.error = errno;
        // A link (ELOOP under O_NOFOLLOW), a FIFO without a reader (ENXIO)
        // and a folder (EISDIR) are refused by the open itself: what
        // stands there is looked at only to name it.
        struct stat there {};
        // AT_SYMLINK_NOFOLLOW looks at the link itself, not its target. If the lookup fails or
        // finds a regular file by now, the outcome is left as it was and only the errno of the
        // open tells the reason.
        if ((w.error == ELOOP || w.error == ENXIO || w.error == EISDIR) &&
            ::fstatat(folderFd, path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode)) {
            w.outcome = WriteOutcome::NotRegular;
            w.status = there;
        }
        return w;
    }
    if (::fstat(fd.get(), &w.status) != 0) {
        w.error = errno;
        return w;
    }
    if (!S_ISREG(w.status.st_mode)) {
        w.outcome = WriteOutcome::NotRegular;
        return w;
    }
    // Without this a shorter new text would leave the tail of the old file behind it. Append skips
    // it and relies on O_APPEND.
    if (how == FileWriting::Rewrite && ::ftruncate(fd.get(), 0) != 0) {
        w.error = errno;
        return w;
    }
    // Non-blocking mode was needed only for the open. The flags are read first so that clearing
    // this one keeps the others, such as O_APPEND.
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        w.error = errno;
        return w;
    }
    w.outcome = WriteOutcome::Opened;
    // Ownership passes to the caller through w.fd. Each earlier return leaves the descriptor to
    // its destructor, which closes it.
    w.fd = fd.release();
    return w;
}

std::string describeKind(const struct stat &status)
{
    // Links are named here because kindOf has no case for them and would answer "of an unknown
    // kind".
    if (S_ISLNK(status.st_mode))
        return "a symbolic link";
    return std::string("not a regular file (") + kindOf(status.st_mode) + ")";
}

} // namespace

FileRead ReadRegularFile(const std::string &path, uint64_t limit, FileLinks links)
{
    // AT_FDCWD makes a relative path start at the process's current folder.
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
    // snprintf cuts a longer message to fit, so the text is always terminated.
    char text[160];
    switch (read.outcome) {
    case FileOutcome::Read: return "read";
    case FileOutcome::Missing: std::snprintf(text, sizeof text, "not opened (%s)", std::strerror(read.error)); break;
    case FileOutcome::NotRegular: return describeKind(read.status);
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

FileWrite OpenRegularFileForWriting(const std::string &path, FileWriting how, mode_t permissions)
{
    return openForWriting(AT_FDCWD, path, how, permissions);
}

FileWrite OpenRegularFileForWritingAt(int folderFd, const std::string &name, FileWriting how, mode_t permissions)
{
    return openForWriting(folderFd, name, how, permissions);
}

std::string DescribeRefusal(const FileWrite &write)
{
    switch (write.outcome) {
    case WriteOutcome::Opened: return "opened";
    case WriteOutcome::NotRegular: return describeKind(write.status);
    case WriteOutcome::Failed: break;
    }
    return std::string("not opened (") + std::strerror(write.error) + ")";
}

// Cuts text into pieces as fgets would: size counts a terminator, so a piece holds at most size -
// 1 characters and keeps its newline. With size 5, "abcdef\ngh" gives "abcd", "ef\n" and "gh",
// then false. The caller starts at with the first position and passes it back unchanged.
bool NextLinePiece(const std::string &text, std::size_t &at, std::size_t size, std::string &piece)
{
    // A size below 2 leaves no room for a character, so at could not advance and a caller's loop
    // would not end.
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
