// LVPrivateFile.cpp - see LVPrivateFile.h.
#include "lvjpeg/LVPrivateFile.h"

#include "support/Dbg.h"
#include "support/DriverFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace zvlld {

namespace {

// Keeps one descriptor for a log or dump file and checks the file's owner before changing its
// contents. Open sets the descriptor, Print passes its arguments to VPrint, and VPrint hands the
// formatted bytes to Write. Without an open file Size gives 0 and printing has no effect. Nothing
// here locks, so threads sharing an object must take turns.
constexpr uint32_t kLogError = 1;

} // namespace

LVPrivateFile::~LVPrivateFile()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool LVPrivateFile::Open(const std::string &path, Mode mode)
{
    // An object that is already open keeps its file: the new path is ignored, and Replace does not
    // empty it.
    if (m_fd >= 0)
        return true;
    // Emptied below only once its owner is known: opened to append either
    // way, which a fresh file written from its start does not notice.
    const int fd = OpenDriverFileForWriting(path, mrz::FileWriting::Append, "JPEG log file", &m_refused);
    if (fd < 0)
        return false;
    // Asks about the open descriptor and not the path, so the answer holds for the very file
    // written later, even if the name is changed in between.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    if (st.st_uid != geteuid()) {
        DbgPrintf(kLogError, "JPEG log file refused: another user's file. Path=%s", path.c_str());
        m_refused = true;
        close(fd);
        return false;
    }
    if (mode == Replace && ftruncate(fd, 0) != 0) {
        close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

uint64_t LVPrivateFile::Size() const
{
    struct stat st {};
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

void LVPrivateFile::Truncate()
{
    if (m_fd >= 0 && ftruncate(m_fd, 0) != 0) {
        // The next lines are still appended; a log that cannot shrink only
        // stays large.
    }
}

bool LVPrivateFile::Write(const void *data, uint64_t size)
{
    const auto *p = static_cast<const char *>(data);
    // write may take only part of the data or be interrupted by a signal, so the loop goes on from
    // the first unwritten byte.
    while (size > 0 && m_fd >= 0) {
        const ssize_t n = write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<uint64_t>(n);
    }
    return size == 0;
}

void LVPrivateFile::Print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VPrint(format, args);
    va_end(args);
}

void LVPrivateFile::VPrint(const char *format, va_list args)
{
    char small[512];
    va_list copy;
    // A va_list can be walked only once: the copy serves the measuring pass, and args stays fresh
    // for the second one.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    // n leaves out the terminating null, so 511 characters still fit and 512 need the larger
    // buffer.
    if (static_cast<size_t>(n) < sizeof small) {
        Write(small, static_cast<uint64_t>(n));
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    Write(big.data(), static_cast<uint64_t>(n));
}

} // namespace zvlld
