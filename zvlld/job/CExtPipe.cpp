// CExtPipe.cpp - the byte pipe (see CExtPipe.h).

#include "job/CExtPipe.h"

#include "support/Dbg.h"
#include "support/DriverFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <type_traits>
#include <utility>

namespace zvlld {

namespace {

constexpr uint32_t kPipeLogLevel = 2;
constexpr const char *kDefaultMemInfo = "/proc/meminfo";

std::atomic<const char *> g_memInfoPath{nullptr};
std::atomic<int (*)()> g_tempFileOpener{nullptr};
std::atomic<bool> g_hugePageHint{true};

// Memory blocks of ended pipes, kept for the pipes of the next jobs: a new
// block is memory the kernel maps and clears page by page on first touch
// (a huge page at once), which costs more than the work a page of a job
// does with it. At most kKeptBlocks are kept, each with whether it was
// offered as huge pages, so that a pipe made without that hint gets no
// block made with it. The store is trivially destructible, so that a pipe
// ending while the process exits still finds it; the keeper below frees
// the blocks then and marks the store closed.
constexpr size_t kKeptBlocks = 8;
struct KeptBlocks {
    std::mutex lock;
    std::array<uint8_t *, kKeptBlocks> blocks{};
    std::array<bool, kKeptBlocks> hinted{};
    size_t count = 0;
    bool closed = false;
};
static_assert(std::is_trivially_destructible_v<KeptBlocks>);
KeptBlocks g_kept;

struct KeptBlocksRelease {
    ~KeptBlocksRelease()
    {
        const std::lock_guard<std::mutex> guard(g_kept.lock);
        g_kept.closed = true;
        for (size_t k = 0; k < g_kept.count; ++k)
            std::free(g_kept.blocks[k]);
        g_kept.count = 0;
    }
} g_keptRelease;

// A kept block made with the hint `hinted`, or null.
uint8_t *TakeKeptBlock(bool hinted)
{
    const std::lock_guard<std::mutex> guard(g_kept.lock);
    for (size_t k = g_kept.count; k-- > 0;) {
        if (g_kept.hinted[k] != hinted)
            continue;
        uint8_t *const block = g_kept.blocks[k];
        --g_kept.count;
        g_kept.blocks[k] = g_kept.blocks[g_kept.count];
        g_kept.hinted[k] = g_kept.hinted[g_kept.count];
        return block;
    }
    return nullptr;
}

// An anonymous file that disappears when its descriptor is closed.
int OpenAnonymousTempFile()
{
    std::FILE *file = std::tmpfile();
    if (file == nullptr)
        return -1;
    int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    return fd;
}

// "%x" of the log texts: the low bits of the pipe's address.
unsigned LogId(const void *pipe) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pipe)); }

int64_t RoundToBlocks(int64_t value)
{
    if (value < 0)
        value = 0;
    return (value / CExtPipe::kBlockSize + 1) * CExtPipe::kBlockSize;
}

} // namespace

void SetPipeMemInfoPathForTest(const char *path) { g_memInfoPath.store(path); }
void SetPipeTempFileOpenerForTest(int (*opener)()) { g_tempFileOpener.store(opener); }
void SetPipeHugePageHintForTest(bool hint) { g_hugePageHint.store(hint); }

bool GetMemAvailable(uint64_t *bytes)
{
    *bytes = 0;
    const char *path = g_memInfoPath.load();
    const mrz::FileRead file =
        ReadDriverFile(path != nullptr ? path : kDefaultMemInfo, kMemInfoMaxBytes, "Memory figures");
    if (!file.ok())
        return false;
    bool haveAvailable = false, haveFree = false, haveBuffers = false, haveCached = false;
    uint64_t available = 0, memFree = 0, buffers = 0, cached = 0;
    std::size_t at = 0;
    std::string piece;
    while (mrz::NextLinePiece(file.contents, at, 1024, piece)) {
        char *line = piece.data();
        char *colon = std::strchr(line, ':');
        if (colon == nullptr)
            continue;
        *colon = '\0';
        const char *value = colon + 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        if (*value < '0' || *value > '9')
            continue;
        uint64_t kb = std::strtoull(value, nullptr, 10);
        if (strcasecmp(line, "MemAvailable") == 0) {
            available = kb;
            haveAvailable = true;
        } else if (strcasecmp(line, "MemFree") == 0) {
            memFree = kb;
            haveFree = true;
        } else if (strcasecmp(line, "Buffers") == 0) {
            buffers = kb;
            haveBuffers = true;
        } else if (strcasecmp(line, "Cached") == 0) {
            cached = kb;
            haveCached = true;
        }
    }
    if (haveAvailable)
        *bytes = available * 1024;
    else if (haveFree && haveBuffers && haveCached)
        *bytes = (memFree + buffers + cached) * 1024;
    else
        return false;
    return true;
}

CExtPipe::CExtPipe(const PipeTuning &tuning, int64_t minimum, int64_t maximum) : m_tuning(tuning)
{
    InitialThresholdValues();
    Reset(minimum, maximum);
}

CExtPipe::~CExtPipe() { DeleteBuffer(); }

void CExtPipe::InitialThresholdValues()
{
    uint64_t available = 0;
    m_threshold = m_tuning.PipeDiskModeHardLimit;
    if (GetMemAvailable(&available) && m_tuning.PipeMemoryUsageDivider != 0) {
        uint64_t share = available / m_tuning.PipeMemoryUsageDivider;
        if (share < static_cast<uint64_t>(m_threshold))
            m_threshold = static_cast<int64_t>(share);
    }
}

void CExtPipe::DeleteBuffer()
{
    m_blocks.clear();
    m_read = {};
    m_write = {};
    if (m_file >= 0) {
        close(m_file);
        m_file = -1;
    }
}

// Where the store is full, a block of the other hint makes room: the
// blocks kept are those of the latest pipes.
void CExtPipe::FreeBlock::operator()(uint8_t *p) const noexcept
{
    if (p == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard(g_kept.lock);
        if (!g_kept.closed && g_kept.count < kKeptBlocks) {
            g_kept.blocks[g_kept.count] = p;
            g_kept.hinted[g_kept.count] = hinted;
            ++g_kept.count;
            return;
        }
        for (size_t k = 0; !g_kept.closed && k < g_kept.count; ++k) {
            if (g_kept.hinted[k] == hinted)
                continue;
            std::swap(p, g_kept.blocks[k]);
            g_kept.hinted[k] = hinted;
            break;
        }
    }
    std::free(p);
}

// A block is one 2 MiB huge page where the kernel grants it: a page of a
// ring that grows to tens of megabytes would otherwise fault in 4 KiB at a
// time on first use. A block an ended pipe left is taken first.
CExtPipe::Block *CExtPipe::NewBlock()
{
    auto block = std::make_unique<Block>();
    const auto bytes = static_cast<size_t>(m_blockSize);
    const bool hinted = g_hugePageHint.load();
    block->data = std::unique_ptr<uint8_t[], FreeBlock>(TakeKeptBlock(hinted), FreeBlock{hinted});
    if (!block->data) {
        block->data.reset(static_cast<uint8_t *>(std::aligned_alloc(bytes, bytes)));
        if (!block->data)
            return nullptr;
        // Only a hint: where the kernel declines, the pages stay small.
        if (hinted)
            madvise(block->data.get(), bytes, MADV_HUGEPAGE);
    }
    block->end.store(m_blockSize, std::memory_order_relaxed);
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

int CExtPipe::Reset(int64_t minimum, int64_t maximum)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rawMinimum = minimum;
    m_minimum = RoundToBlocks(minimum);
    m_maximum = std::max(RoundToBlocks(maximum), m_minimum);
    DbgPrintf(kPipeLogLevel, "Pipe=%x Allocate size = %lld ~ %lld", LogId(this), static_cast<long long>(m_minimum),
              static_cast<long long>(m_maximum));
    m_pageCount = 0;
    m_pageWait = false;
    m_waitPage = 0;
    DeleteBuffer();
    m_readWait = m_writeWait = 0;
    m_data = 0;
    m_reserving = false;
    m_reserved = 0;
    m_committed = 0;
    m_lent = 0;
    m_failed = false;
    m_writerClosed = false;

    if (m_minimum > m_threshold && m_maximum != 0) {
        // Disk mode: one file of the whole maximum; its offset wraps.
        m_minimum = m_maximum;
        DbgPrintf(kPipeLogLevel, "  !!! disk mode");
        int (*opener)() = g_tempFileOpener.load();
        m_file = opener != nullptr ? opener() : OpenAnonymousTempFile();
        if (m_file < 0)
            throw std::bad_alloc();
        m_diskMode = true;
        m_blockSize = m_total = m_free = m_maximum;
    } else {
        m_maximum = std::max(std::min(m_maximum, m_threshold), m_minimum);
        DbgPrintf(kPipeLogLevel, "  !!! memory mode");
        m_diskMode = false;
        m_blockSize = kBlockSize;
        Block *first = NewBlock();
        Block *last = first != nullptr ? NewBlock() : nullptr;
        if (last == nullptr) {
            DeleteBuffer();
            throw std::bad_alloc();
        }
        first->next = last;
        last->next = first;
        m_total = 2 * m_blockSize;
        while (m_total < m_minimum) {
            Block *more = NewBlock();
            if (more == nullptr) {
                DeleteBuffer();
                throw std::bad_alloc();
            }
            more->next = first;
            last->next = more;
            last = more;
            m_total += m_blockSize;
        }
        m_free = m_total;
        m_read = m_write = Position{first, 0};
    }
    DbgPrintf(kPipeLogLevel, "Pipe=%x Reset Total=%lld Free=%lld Data=%lld", LogId(this),
              static_cast<long long>(m_total), static_cast<long long>(m_free), static_cast<long long>(m_data));
    return 1;
}

int64_t CExtPipe::Capacity() const { return std::max(m_maximum, m_total); }

bool CExtPipe::GrowthWouldSplitData() const
{
    if (m_read.block != m_write.block)
        return false;
    return m_read.offset > m_write.offset || (m_read.offset == m_write.offset && m_data > 0);
}

bool CExtPipe::InsertBlockAfterWrite()
{
    Block *block = NewBlock();
    if (block == nullptr)
        return false;
    block->next = m_write.block->next;
    m_write.block->next = block;
    m_total += m_blockSize;
    m_free += m_blockSize;
    DbgPrintf(kPipeLogLevel, "Pipe=%x Write graw size Total=%lld Free=%lld Data=%lld", LogId(this),
              static_cast<long long>(m_total), static_cast<long long>(m_free), static_cast<long long>(m_data));
    return true;
}

bool CExtPipe::Transfer(Position &pos, int64_t n, uint8_t *user, bool toPipe, int64_t *skipped)
{
    const bool stepsOverEnds = !toPipe && !m_diskMode;
    for (;;) {
        int64_t limit = m_blockSize;
        if (stepsOverEnds) {
            limit = pos.block->end.load(std::memory_order_relaxed);
            // The reader steps over an unused block end at once, so that
            // its bytes are free again even before more data follow.
            if (pos.offset == limit && limit < m_blockSize) {
                *skipped += m_blockSize - limit;
                pos.block->end.store(m_blockSize, std::memory_order_relaxed);
                pos.block = pos.block->next;
                pos.offset = 0;
                continue;
            }
        }
        if (n <= 0)
            return true;
        int64_t piece = std::min(n, limit - pos.offset);
        if (user != nullptr) {
            if (m_diskMode) {
                int64_t done = 0;
                while (done < piece) {
                    ssize_t got = toPipe ? pwrite(m_file, user + done, static_cast<size_t>(piece - done),
                                                  static_cast<off_t>(pos.offset + done))
                                         : pread(m_file, user + done, static_cast<size_t>(piece - done),
                                                 static_cast<off_t>(pos.offset + done));
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0) {
                        DbgPrintf(1, "Pipe=%x temporary file %s failed at offset %lld", LogId(this),
                                  toPipe ? "write" : "read", static_cast<long long>(pos.offset + done));
                        return false;
                    }
                    done += got;
                }
            } else if (toPipe) {
                std::memcpy(pos.block->data.get() + pos.offset, user, static_cast<size_t>(piece));
            } else {
                std::memcpy(user, pos.block->data.get() + pos.offset, static_cast<size_t>(piece));
            }
            user += piece;
        }
        pos.offset += piece;
        n -= piece;
        if (pos.offset == m_blockSize) {
            pos.offset = 0;
            if (!m_diskMode)
                pos.block = pos.block->next;
        }
    }
}

// Grows the ring ahead of a write of n bytes, where that cannot split
// unread data.
void CExtPipe::GrowFor(int64_t n)
{
    while (!m_diskMode && m_total < m_maximum) {
        if (GrowthWouldSplitData()) {
            // The reader is ahead of the writer in this block: a block
            // inserted now would land inside unread data. Wait instead.
            DbgPrintf(kPipeLogLevel,
                      "Pipe=%x write & read in same block, Write offset %lld Read offset %lld "
                      "data size %lld",
                      LogId(this), static_cast<long long>(m_write.offset), static_cast<long long>(m_read.offset),
                      static_cast<long long>(m_data));
            break;
        }
        if (m_write.block->next == m_read.block && m_read.block != m_write.block) {
            if (n < m_blockSize - m_write.offset)
                break;
        } else if (n <= m_free) {
            break;
        }
        if (!InsertBlockAfterWrite())
            break;
    }
}

// An empty pipe starts again at the beginning of its write block: with a
// reader that keeps up, the same memory is written over and over. No
// reader is inside its copy then (it holds data until it has copied them).
void CExtPipe::RewindIfEmpty()
{
    if (m_diskMode || m_data != 0 || m_reserving)
        return;
    if (m_free != m_total) {
        // Unused block ends the reader has not stepped over yet.
        for (const auto &block : m_blocks)
            block->end.store(m_blockSize, std::memory_order_relaxed);
        m_free = m_total;
    }
    m_read = m_write = Position{m_write.block, 0};
}

// Room for up to n bytes: all n where they fit, growing the ring first
// where it may; otherwise, while the reader waits for more data than the
// pipe holds, the room there is, so that neither side waits for the other
// (a page's bytes are one stream: the reader gets them in the same order).
// 0 when the pipe was aborted or failed meanwhile. The writer waits no more
// once it returns: a wait left recorded would let a later reader take the
// bytes in pieces as if the writer still needed room.
int64_t CExtPipe::WaitWritable(std::unique_lock<std::mutex> &lock, int64_t n)
{
    bool logged = false;
    for (;;) {
        if (m_aborted || m_failed) {
            m_writeWait = 0;
            return 0;
        }
        RewindIfEmpty();
        GrowFor(n);
        if (n <= m_free || (m_free > 0 && m_readWait != 0)) {
            m_writeWait = 0;
            return std::min(n, m_free);
        }
        if (!logged) {
            DbgPrintf(kPipeLogLevel, "Pipe=%x Need to wait free for size=%lld", LogId(this), static_cast<long long>(n));
            logged = true;
        }
        m_writeWait = n;
        // A full pipe with a waiting reader: it takes what is there.
        if (m_readWait != 0)
            m_dataReady.notify_all();
        BlockOn(m_freeReady, lock);
    }
}

int CExtPipe::Write(uint32_t n, const uint8_t *src)
{
    std::unique_lock<std::mutex> lock(m_lock);
    DbgPrintf(kPipeLogLevel, "Pipe=%x Write Total=%lld Free=%lld Data=%lld", LogId(this),
              static_cast<long long>(m_total), static_cast<long long>(m_free), static_cast<long long>(m_data));
    if (n > Capacity() || m_aborted || m_failed || m_writerClosed || m_reserving) {
        DbgPrintf(1, "Pipe=%x Write of %u bytes refused (capacity %lld, aborted %d, failed %d, closed %d)", LogId(this),
                  n, static_cast<long long>(Capacity()), m_aborted, m_failed, m_writerClosed);
        return 0;
    }
    for (int64_t done = 0; done < n;) {
        if (!lock.owns_lock())
            lock.lock();
        const int64_t piece = WaitWritable(lock, n - done);
        if (piece == 0)
            return 0;
        Position pos = m_write;
        lock.unlock();
        const bool ok = Transfer(pos, piece, src != nullptr ? const_cast<uint8_t *>(src) + done : nullptr, true);
        lock.lock();
        if (!ok) {
            m_failed = true;
            m_dataReady.notify_all();
            m_freeReady.notify_all();
            return 0;
        }
        m_write = pos;
        done += piece;
        PublishWritten(lock, piece);
    }
    return 1;
}

void CExtPipe::PublishWritten(std::unique_lock<std::mutex> &lock, int64_t n)
{
    m_data += n;
    m_free -= n;
    if (m_readWait != 0 && m_data >= m_readWait) {
        m_readWait = 0;
        lock.unlock();
        m_dataReady.notify_all();
    }
}

uint8_t *CExtPipe::ReserveWrite(uint32_t n)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_diskMode || n == 0 || n > m_blockSize || m_reserving || m_aborted || m_failed || m_writerClosed)
        return nullptr;
    RewindIfEmpty();
    const int64_t rest = m_blockSize - m_write.offset;
    // A piece that does not fit in the rest of the block starts the next
    // one; the rest waits unused until the reader has passed it.
    const int64_t need = n <= rest ? n : rest + n;
    GrowFor(need);
    // Waiting for more than the n bytes a copy would wait for could meet
    // a reader that waits for data the writer has not produced yet: then
    // the writer copies instead.
    if (need > m_free && n > rest)
        return nullptr;
    while (need > m_free && !m_aborted && !m_failed) {
        m_writeWait = need;
        // The piece fits in this block: a reader waiting for more than
        // the pipe holds takes what is there and makes the room.
        if (m_readWait != 0)
            m_dataReady.notify_all();
        BlockOn(m_freeReady, lock);
    }
    m_writeWait = 0;
    if (m_aborted || m_failed)
        return nullptr;
    if (n > rest) {
        m_write.block->end.store(m_write.offset, std::memory_order_relaxed);
        m_free -= rest;
        m_write = Position{m_write.block->next, 0};
    }
    m_reserving = true;
    m_reserved = n;
    return m_write.block->data.get() + m_write.offset;
}

int CExtPipe::CommitWrite(uint32_t n)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const bool open = m_reserving;
    m_reserving = false;
    if (!open || n > m_reserved || m_aborted) {
        DbgPrintf(1, "Pipe=%x commit of %u bytes refused (reserved %lld, open %d, aborted %d)", LogId(this), n,
                  static_cast<long long>(m_reserved), open, m_aborted);
        return 0;
    }
    m_write.offset += n;
    if (m_write.offset == m_blockSize)
        m_write = Position{m_write.block->next, 0};
    m_committed += n;
    PublishWritten(lock, n);
    return 1;
}

bool CExtPipe::WaitReadable(std::unique_lock<std::mutex> &lock, int64_t n, int64_t *ready)
{
    while (m_data < n) {
        if (m_noWait) {
            DbgPrintf(kPipeLogLevel, "Not enough data for read package header!!");
            return false;
        }
        // Checked before the writer's wait: once the stream can no longer
        // complete the read, nothing more of it is taken.
        if (m_aborted || m_failed || m_writerClosed) {
            m_readWait = 0;
            return false;
        }
        if (m_data > 0 && m_writeWait != 0)
            break;
        m_readWait = n;
        // A writer waiting for more room than is free writes what fits.
        if (m_writeWait != 0)
            m_freeReady.notify_all();
        BlockOn(m_dataReady, lock);
    }
    m_readWait = 0;
    *ready = std::min(n, m_data);
    return true;
}

int CExtPipe::Read(uint32_t n, uint8_t *dst)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (n > Capacity()) {
        DbgPrintf(1, "Pipe=%x Read of %u bytes exceeds the capacity %lld", LogId(this), n,
                  static_cast<long long>(Capacity()));
        return 0;
    }
    int64_t done = 0;
    do {
        if (!lock.owns_lock())
            lock.lock();
        int64_t piece = 0;
        if (!WaitReadable(lock, n - done, &piece))
            return 0;
        if (piece == 0)
            return 1;
        m_lent = 0;
        Position pos = m_read;
        int64_t skipped = 0;
        lock.unlock();
        const bool ok = Transfer(pos, piece, dst != nullptr ? dst + done : nullptr, false, &skipped);
        lock.lock();
        if (!ok) {
            m_failed = true;
            m_freeReady.notify_all();
            return 0;
        }
        m_read = pos;
        done += piece;
        PublishRead(lock, piece, skipped);
    } while (done < n);
    return 1;
}

void CExtPipe::StepOverUnusedEnd()
{
    for (;;) {
        const int64_t end = m_read.block->end.load(std::memory_order_relaxed);
        if (m_read.offset != end || end == m_blockSize)
            return;
        m_free += m_blockSize - end;
        m_read.block->end.store(m_blockSize, std::memory_order_relaxed);
        m_read = Position{m_read.block->next, 0};
    }
}

const uint8_t *CExtPipe::ReadInPlace(uint32_t n, uint32_t *size)
{
    *size = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    int64_t ready = 0;
    if (m_diskMode || n == 0 || n > Capacity() || !WaitReadable(lock, n, &ready))
        return nullptr;
    // The bytes stay data until the commit: the writer never reaches them
    // and an empty-pipe rewind cannot happen meanwhile.
    StepOverUnusedEnd();
    const int64_t end = m_read.block->end.load(std::memory_order_relaxed);
    m_lent = std::min(ready, end - m_read.offset);
    *size = static_cast<uint32_t>(m_lent);
    const uint8_t *piece = m_read.block->data.get() + m_read.offset;
    WakeWriterIfReady(lock);
    return piece;
}

int CExtPipe::CommitRead(uint32_t n)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (n > m_lent) {
        DbgPrintf(1, "Pipe=%x commit of %u read bytes refused (lent %lld)", LogId(this), n,
                  static_cast<long long>(m_lent));
        return 0;
    }
    m_lent = 0;
    m_read.offset += n;
    if (m_read.offset == m_blockSize)
        m_read = Position{m_read.block->next, 0};
    // An unused end the reader has reached is room again at once, as a
    // copy's step over it makes it: a writer may be waiting for it.
    StepOverUnusedEnd();
    PublishRead(lock, n, 0);
    return 1;
}

void CExtPipe::PublishRead(std::unique_lock<std::mutex> &lock, int64_t n, int64_t skipped)
{
    m_free += n + skipped;
    m_data -= n;
    WakeWriterIfReady(lock);
}

void CExtPipe::WakeWriterIfReady(std::unique_lock<std::mutex> &lock)
{
    if (m_writeWait == 0 || m_free < m_writeWait)
        return;
    if (m_pageWait && m_pageCount > m_waitPage)
        return;
    m_writeWait = 0;
    m_pageWait = false;
    lock.unlock();
    m_freeReady.notify_all();
}

void CExtPipe::BlockOn(std::condition_variable &ready, std::unique_lock<std::mutex> &lock)
{
    ++m_timesBlocked;
    ready.wait(lock);
}

uint64_t CExtPipe::TimesBlocked()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timesBlocked;
}

void CExtPipe::WakeBlockedCalls()
{
    // Taken and given back first: a call between its count and its wait
    // holds the lock, so it is in the wait before the wake-up comes.
    { std::lock_guard<std::mutex> guard(m_lock); }
    m_dataReady.notify_all();
    m_freeReady.notify_all();
}

bool CExtPipe::WaitData(int64_t n)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (n > Capacity())
        return false;
    while (m_data < n) {
        if (m_aborted || m_failed || m_writerClosed)
            return false;
        m_readWait = n;
        BlockOn(m_dataReady, lock);
    }
    return true;
}

CExtPipe::Wait CExtPipe::WaitDataFor(int64_t n, std::chrono::steady_clock::duration limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(m_lock);
    if (n > Capacity())
        return Wait::Ended;
    while (m_data < n) {
        if (m_aborted || m_failed || m_writerClosed)
            return Wait::Ended;
        m_readWait = n;
        ++m_timesBlocked;
        if (m_dataReady.wait_until(lock, deadline) == std::cv_status::timeout && m_data < n) {
            m_readWait = 0;
            return Wait::TimedOut;
        }
    }
    return Wait::Ready;
}

bool CExtPipe::WaitFree(int64_t n)
{
    std::unique_lock<std::mutex> lock(m_lock);
    DbgPrintf(kPipeLogLevel, "Pipe=%x WaitFree==> size=%lld", LogId(this), static_cast<long long>(n));
    if (n > m_total)
        return false;
    while (m_free < n) {
        if (m_aborted)
            return false;
        m_writeWait = n;
        BlockOn(m_freeReady, lock);
    }
    return !m_aborted;
}

bool CExtPipe::WaitFreeAndPageCount(int64_t n, uint32_t page)
{
    std::unique_lock<std::mutex> lock(m_lock);
    DbgPrintf(kPipeLogLevel, "Pipe=%x WaitFreeAndPageCount==> size=%lld page=%u", LogId(this),
              static_cast<long long>(n), page);
    if (n > m_total)
        return false;
    while (m_free < n || m_pageCount > page) {
        if (m_aborted)
            return false;
        m_writeWait = n;
        m_waitPage = page;
        m_pageWait = true;
        BlockOn(m_freeReady, lock);
    }
    return !m_aborted;
}

bool CExtPipe::IsBufferFull(uint32_t n)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return n > m_free;
}

CExtPipe::Growth CExtPipe::EnlargeBuffer(uint32_t)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Growth result = m_diskMode                ? Growth::Failed
                    : GrowthWouldSplitData()  ? Growth::Later
                    : InsertBlockAfterWrite() ? Growth::Grown
                                              : Growth::Failed;
    DbgPrintf(kPipeLogLevel, "Pipe=%x  <==Enlarge buffer ret=%d", LogId(this), result == Growth::Grown);
    return result;
}

bool CExtPipe::IsHighUsage()
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool high =
        m_free + m_maximum - m_total < m_minimum || (m_maximumPageCount != 0 && m_pageCount >= m_maximumPageCount);
    DbgPrintf(kPipeLogLevel, "Pipe=%x <==IsHighUsage ret=%d", LogId(this), high);
    return high;
}

bool CExtPipe::WaitToLowUsage()
{
    int64_t low;
    bool byPage, byBytes;
    // A writer at its page limit waits until the pages drain to one (a
    // limit of one page: to none), whatever room the bytes have; one short
    // of bytes (as well) waits for them.
    uint32_t pagesLeft;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        low = std::min(m_total, std::max(m_maximum - m_minimum, m_minimum));
        byPage = m_maximumPageCount != 0 && m_pageCount >= m_maximumPageCount;
        byBytes = m_free + m_maximum - m_total < m_minimum;
        pagesLeft = m_maximumPageCount > 1 ? 1 : 0;
        DbgPrintf(kPipeLogLevel, "Pipe=%x Low size = %lld ", LogId(this), static_cast<long long>(low));
    }
    // Usage that fell meanwhile needs no wait.
    if (low == 0 || (!byPage && !byBytes))
        return true;
    if (byPage && !WaitFreeAndPageCount(1, pagesLeft))
        return false;
    return !byBytes || WaitFree(low);
}

void CExtPipe::SetMaximumPageCount(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_maximumPageCount = count;
}

void CExtPipe::IncreasePageCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_pageCount;
    DbgPrintf(kPipeLogLevel, "Pipe=%x IncreasePageCount after=%u", LogId(this), m_pageCount);
}

void CExtPipe::DecreasePageCount()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_pageCount > 0)
        --m_pageCount;
    DbgPrintf(kPipeLogLevel, "Pipe=%x DecreasePageCount after=%u", LogId(this), m_pageCount);
    WakeWriterIfReady(lock);
}

uint32_t CExtPipe::PageCount()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pageCount;
}

void CExtPipe::SetNoWait(bool noWait)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_noWait = noWait;
}

void CExtPipe::Abort()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_aborted = true;
    }
    m_dataReady.notify_all();
    m_freeReady.notify_all();
}

void CExtPipe::CloseWrite()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_writerClosed = true;
    }
    m_dataReady.notify_all();
}

bool CExtPipe::WriterClosed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_writerClosed;
}

bool CExtPipe::Aborted()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_aborted;
}

bool CExtPipe::Failed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_failed;
}

int64_t CExtPipe::TotalBufferSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_total;
}

int64_t CExtPipe::FreeSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_free;
}

int64_t CExtPipe::CommittedBytes()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_committed;
}

int64_t CExtPipe::DataSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_data;
}

} // namespace zvlld
