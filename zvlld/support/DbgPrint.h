// DbgPrint.h - CDbgPrint, the writer of the driver's text log.
//
// One line at a time is formatted (print lock): optional "%x-%x:" (process
// and thread id), optional "[h:m:s.us] : ", four blanks per thread column,
// the message, "\r\n"; at most 255 characters a line, a longer message is
// cut. Direct mode appends each line to the file at once; buffered mode
// copies it into a 512 KiB ring that a writer thread drains to the file, so
// callers never wait for the disk unless the ring is full.
//
//   CDbgPrint               the logger
//   CDbgPrint::FormatLine   the line format, shared by both modes
//   DebugSaveFileBin        append/truncate/delete a file in the log folder
#pragma once

#include <pthread.h>

#include <array>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zvlld {

class CDbgPrint {
public:
    // Option bits of the constructor.
    static constexpr uint32_t kOptionTime = 0x1;
    static constexpr uint32_t kOptionProcessThread = 0x2;
    static constexpr uint32_t kOptionBuffered = 0x4;

    static constexpr std::size_t kMaxLine = 255; // "\r\n" included
    static constexpr std::size_t kRingSize = 0x80000;
    static constexpr std::size_t kColumns = 8;

    /*
     * CDbgPrint()
     *   Input:  path     the log file
     *           options  kOption* bits
     *           level    lines above it are dropped; 0 makes the logger inert
     *   Notes:
     *     (1) The creating thread takes column 0.
     *     (2) Throws std::bad_alloc when the ring or the writer thread cannot
     *         be had.
     */
    CDbgPrint(const std::string &path, uint32_t options, uint32_t level);
    // Stops the writer after it has written out every line still in the ring.
    ~CDbgPrint();
    CDbgPrint(const CDbgPrint &) = delete;
    CDbgPrint &operator=(const CDbgPrint &) = delete;

    int ThreadvPrintf(pthread_t threadId, uint32_t level, const char *format, va_list args);
    int ThreadPrintf(pthread_t threadId, uint32_t level, const char *format, ...) __attribute__((format(printf, 4, 5)));
    int Printf(uint32_t level, const char *format, ...) __attribute__((format(printf, 3, 4)));
    int Print(uint32_t level, const char *text);

    bool NewThreadColumn(pthread_t threadId);
    bool DeleteThreadColumn(pthread_t threadId);

    uint32_t Level() const { return m_level; }

    /*
     * FormatLine()
     *   Writes one complete line (prefixes, indentation of `column` columns,
     *   the message cut to fit, "\r\n") into out[0..kMaxLine].
     *   Return: the line's length, at most kMaxLine.
     */
    static std::size_t FormatLine(char *out, uint32_t options, pid_t pid, pthread_t threadId, unsigned column,
                                  const char *format, va_list args);

private:
    void WaitFreeSpace(std::unique_lock<std::mutex> &ring);
    void CheckUpdate(std::size_t length);
    void WriterLoop();
    unsigned ColumnOf(pthread_t threadId) const;

    const std::string m_path;
    const uint32_t m_options;
    const uint32_t m_level;

    std::mutex m_printLock; // one line formatted at a time
    std::array<char, kMaxLine + 1> m_line{};

    // Ring of the buffered mode. Bytes [readOffset, writeOffset) are pending,
    // or, after the producer wrapped, [readOffset, size - wrapGap) then
    // [0, writeOffset). `used` counts pending bytes and the gap.
    std::unique_ptr<char[]> m_ring;
    std::mutex m_ringLock;
    std::condition_variable m_ringChanged;
    std::size_t m_readOffset = 0;
    std::size_t m_writeOffset = 0;
    std::size_t m_wrapGap = 0;
    std::size_t m_used = 0;
    bool m_stop = false;
    std::thread m_writer;

    mutable std::mutex m_columnLock;
    std::array<pthread_t, kColumns> m_columns{};
};

/*
 * DebugSaveFileBin()
 *   Input:  path, data, length
 *           mode  bit 0x100: the path is relative to the save path;
 *                 low byte 1: truncate first (with length 0: delete the
 *                 file); other values append
 *   Return: true when the bytes were written (or the file deleted)
 *   Notes:
 *     (1) Files are created 0600 and opened without following links.
 */
bool DebugSaveFileBin(const char *path, const void *data, std::size_t length, uint32_t mode);

} // namespace zvlld
