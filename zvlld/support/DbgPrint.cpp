// DbgPrint.cpp - line formatting, the ring and its writer thread.
#include "support/DbgPrint.h"

#include "support/Dbg.h"

#include "regularfile/RegularFile.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace zvlld {

namespace {

// Writes all bytes, retrying short writes.
bool WriteAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The log is a regular file or nothing: a FIFO would hold the writer, a
// link would send the lines elsewhere. A refusal has no log to go to.
int OpenLog(const std::string &path) { return mrz::OpenRegularFileForWriting(path, mrz::FileWriting::Append).fd; }

bool AppendToFile(const std::string &path, const char *data, std::size_t length)
{
    UniqueFd fd(OpenLog(path));
    return fd.get() >= 0 && WriteAll(fd.get(), data, length);
}

} // namespace

std::size_t CDbgPrint::FormatLine(char *out, uint32_t options, pid_t pid, pthread_t threadId, unsigned column,
                                  const char *format, va_list args)
{
    // Room for the text: the line holds kMaxLine characters, "\r\n" included.
    constexpr std::size_t kText = kMaxLine - 2;
    std::size_t n = 0;
    auto room = [&] { return kText - n; };
    auto advance = [&](int written) {
        if (written > 0)
            n += std::min<std::size_t>(static_cast<std::size_t>(written), room());
    };
    if (options & kOptionProcessThread)
        advance(std::snprintf(out + n, room() + 1, "%x-%lx:", static_cast<unsigned>(pid),
                              static_cast<unsigned long>(threadId)));
    if (options & kOptionTime) {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        tm local{};
        localtime_r(&tv.tv_sec, &local);
        advance(std::snprintf(out + n, room() + 1, "[%d:%d:%d.%06d] : ", local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<int>(tv.tv_usec)));
    }
    for (unsigned c = 0; c < column && room() >= 4; ++c) {
        std::memcpy(out + n, "    ", 4);
        n += 4;
    }
    if (format) {
        va_list copy;
        va_copy(copy, args);
        advance(std::vsnprintf(out + n, room() + 1, format, copy));
        va_end(copy);
    }
    out[n++] = '\r';
    out[n++] = '\n';
    out[n] = '\0';
    return n;
}

CDbgPrint::CDbgPrint(const std::string &path, uint32_t options, uint32_t level)
    : m_path(path), m_options(options), m_level(level)
{
    if (m_level == 0)
        return;
    m_columns[0] = pthread_self();
    if (m_options & kOptionBuffered) {
        m_ring.reset(new char[kRingSize]);
        try {
            m_writer = std::thread([this] { WriterLoop(); });
        } catch (const std::system_error &) {
            throw std::bad_alloc();
        }
    }
}

CDbgPrint::~CDbgPrint()
{
    if (m_writer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_ringLock);
            m_stop = true;
        }
        m_ringChanged.notify_all();
        m_writer.join();
    }
}

unsigned CDbgPrint::ColumnOf(pthread_t threadId) const
{
    std::lock_guard<std::mutex> lock(m_columnLock);
    for (unsigned i = 0; i < kColumns; ++i) {
        if (m_columns[i] != 0 && pthread_equal(m_columns[i], threadId))
            return i;
    }
    return 0;
}

bool CDbgPrint::NewThreadColumn(pthread_t threadId)
{
    std::lock_guard<std::mutex> lock(m_columnLock);
    for (pthread_t &slot : m_columns) {
        if (slot == 0) {
            slot = threadId;
            return true;
        }
    }
    return false;
}

bool CDbgPrint::DeleteThreadColumn(pthread_t threadId)
{
    std::lock_guard<std::mutex> lock(m_columnLock);
    for (pthread_t &slot : m_columns) {
        if (slot != 0 && pthread_equal(slot, threadId)) {
            slot = 0;
            return true;
        }
    }
    return false;
}

// A new line needs its own bytes plus the gap a wrap may leave at the end of
// the ring; waiting for twice a line keeps the writer from ever reaching the
// reader (which would make a full ring look empty).
void CDbgPrint::WaitFreeSpace(std::unique_lock<std::mutex> &ring)
{
    m_ringChanged.wait(ring, [this] { return kRingSize - m_used > 2 * (kMaxLine + 1); });
}

void CDbgPrint::CheckUpdate(std::size_t length)
{
    m_writeOffset += length;
    m_used += length;
    const std::size_t remaining = kRingSize - m_writeOffset;
    if (remaining <= kMaxLine) {
        m_wrapGap = remaining;
        m_used += remaining;
        m_writeOffset = 0;
    }
}

int CDbgPrint::ThreadvPrintf(pthread_t threadId, uint32_t level, const char *format, va_list args)
{
    if (m_level < level || m_level == 0)
        return 0;
    const unsigned column = ColumnOf(threadId);
    std::lock_guard<std::mutex> print(m_printLock);
    if (m_ring) {
        std::unique_lock<std::mutex> ring(m_ringLock);
        WaitFreeSpace(ring);
        const std::size_t at = m_writeOffset;
        ring.unlock();
        // Only this (print-locked) thread writes at the write offset; the
        // writer thread reads below it.
        char line[kMaxLine + 1];
        const std::size_t n = FormatLine(line, m_options, getpid(), threadId, column, format, args);
        std::memcpy(m_ring.get() + at, line, n);
        ring.lock();
        CheckUpdate(n);
        ring.unlock();
        m_ringChanged.notify_all();
        return static_cast<int>(n);
    }
    const std::size_t n = FormatLine(m_line.data(), m_options, getpid(), threadId, column, format, args);
    AppendToFile(m_path, m_line.data(), n);
    return static_cast<int>(n);
}

int CDbgPrint::ThreadPrintf(pthread_t threadId, uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = ThreadvPrintf(threadId, level, format, args);
    va_end(args);
    return n;
}

int CDbgPrint::Printf(uint32_t level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = ThreadvPrintf(pthread_self(), level, format, args);
    va_end(args);
    return n;
}

int CDbgPrint::Print(uint32_t level, const char *text) { return Printf(level, "%s", text); }

// Drains the ring. Each pass writes out what was pending at its snapshot and
// advances the reader exactly that far, so lines added meanwhile wait for
// the next pass; at the stop request the ring is drained before the thread
// ends.
void CDbgPrint::WriterLoop()
{
    std::unique_lock<std::mutex> ring(m_ringLock);
    for (;;) {
        m_ringChanged.wait(ring, [this] { return m_stop || m_used != 0; });
        if (m_used == 0) {
            if (m_stop)
                return;
            continue;
        }
        const std::size_t read = m_readOffset;
        const std::size_t write = m_writeOffset;
        const std::size_t gap = m_wrapGap;
        const bool wrapped = write < read;
        ring.unlock();

        UniqueFd fd(OpenLog(m_path));
        std::size_t consumed;
        if (wrapped) {
            const std::size_t tail = kRingSize - gap - read;
            if (fd.get() >= 0) {
                WriteAll(fd.get(), m_ring.get() + read, tail);
                WriteAll(fd.get(), m_ring.get(), write);
            }
            consumed = tail + gap + write;
        } else {
            if (fd.get() >= 0)
                WriteAll(fd.get(), m_ring.get() + read, write - read);
            consumed = write - read;
        }

        ring.lock();
        m_readOffset = write;
        m_used -= consumed;
        if (wrapped)
            m_wrapGap = 0;
        m_ringChanged.notify_all();
    }
}

} // namespace zvlld
