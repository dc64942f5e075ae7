// CExtPipe.h - the bounded byte pipe between two threads of a scan job.
//
// One writer thread and one reader thread per pipe. Write blocks while the
// bytes do not fit, Read until enough bytes have arrived. The bytes live in
// a ring of 2 MiB memory blocks that grows at the write position up to the
// pipe's maximum, or, when the requested minimum exceeds the memory the
// system can spare, in one anonymous temporary file of the maximum size
// (disk mode), so that a batch of cached pages does not exhaust memory.
// The pipe also counts completed pages so that a writer can throttle a
// batch by page count.
//
// The mutex guards counters and positions only; the copies run unlocked,
// because the writer touches only free bytes and the reader only data
// bytes, and each publishes its new position under the mutex afterwards.
//
//   PipeTuning            divider and disk-mode limit from the device item
//   CExtPipe              the pipe
//   GetMemAvailable       available memory from a meminfo file
//   SetPipeMemInfoPathForTest, SetPipeTempFileOpenerForTest   test seams
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zvlld {

// The two values a pipe takes from its device item when it is built.
struct PipeTuning {
    uint32_t PipeMemoryUsageDivider = 2; // share of the available memory a pipe may use
    int64_t PipeDiskModeHardLimit = 0;   // largest minimum kept in memory
};

class CExtPipe {
public:
    static constexpr int64_t kBlockSize = 0x200000;

    /*
     * CExtPipe()
     *   Input:  tuning   divider and hard limit (see PipeTuning)
     *           minimum, maximum   capacity range in bytes (Reset rounds them)
     *   Notes:
     *     (1) Throws std::bad_alloc when the initial storage (memory blocks
     *         or the temporary file) cannot be had; job start reports that
     *         as UVAR_ALLOCATE_MEMORY_FAILED.
     */
    CExtPipe(const PipeTuning &tuning, int64_t minimum, int64_t maximum);
    ~CExtPipe();
    CExtPipe(const CExtPipe &) = delete;
    CExtPipe &operator=(const CExtPipe &) = delete;

    /*
     * Reset()
     *   Rounds both sizes up to the next multiple of 2 MiB, so that an exact
     *   multiple gains one block (0 becomes 2 MiB), raises the maximum to
     *   the minimum, drops all data and page counts and chooses the mode.
     *   Return: 1; throws std::bad_alloc as the constructor does
     */
    int Reset(int64_t minimum, int64_t maximum);

    /*
     * Write()
     *   Appends n bytes of src (null: reserves n bytes without copying),
     *   blocking until they fit, growing the ring first where that cannot
     *   split unread data.
     *   Return: 1; 0 when n exceeds what the pipe can ever hold, when the
     *           pipe was aborted, or when the temporary file could not be
     *           written (Failed() is then true)
     */
    int Write(uint32_t n, const uint8_t *src);

    /*
     * Read()
     *   Removes n bytes into dst (null: skips them), blocking until they are
     *   there.
     *   Return: 1; 0 when the no-wait flag is set and fewer than n bytes are
     *           there, when n exceeds what the pipe can ever hold, when the
     *           pipe was aborted and holds fewer than n bytes, or when the
     *           temporary file could not be read
     */
    int Read(uint32_t n, uint8_t *dst);

    // Block until n bytes are readable / free (n 0: at once). False when
    // the pipe was aborted first.
    bool WaitData(int64_t n);
    bool WaitFree(int64_t n);
    // Waits while fewer than n bytes are free and more than `page` pages
    // are counted; false when aborted.
    bool WaitFreeAndPageCount(int64_t n, uint32_t page);
    bool IsBufferFull(uint32_t n);

    enum class Growth {
        Grown,
        Later,
        Failed
    };
    /*
     * EnlargeBuffer()
     *   Adds one block after the write block (beyond the maximum, for pages
     *   of unknown length).
     *   Return: Grown; Later, with nothing changed, while the reader sits in
     *           the write block at or ahead of the writer with unread data
     *           there (a block inserted then would land inside unread data;
     *           the caller writes on and lets Write wait); Failed when the
     *           allocation fails or the pipe is in disk mode
     */
    Growth EnlargeBuffer(uint32_t n);

    bool IsHighUsage();
    bool WaitToLowUsage();

    void SetMaximumPageCount(uint32_t count);
    void IncreasePageCount();
    void DecreasePageCount();
    uint32_t PageCount();

    void SetNoWait(bool noWait);

    /*
     * Abort()
     *   Wakes every waiter for good: blocked and later Writes and waits
     *   return failure, Reads return failure once the data left cannot
     *   satisfy them. Job end calls it on every pipe before joining.
     */
    void Abort();
    bool Aborted();

    /*
     * CloseWrite()
     *   The writer is done for good (its thread ends): later Writes fail,
     *   and Reads and data waits fail once the data left cannot satisfy
     *   them, so that no reader ever waits on a pipe without a writer.
     */
    void CloseWrite();
    bool WriterClosed();
    // A temporary-file transfer failed; the data of the pipe are lost.
    bool Failed();

    // Observers for job start's plans and for tests.
    bool DiskMode() const { return m_diskMode; }
    int64_t TotalBufferSize();
    int64_t FreeSize();
    int64_t DataSize();
    int64_t MinimizeAllocateSize() const { return m_minimum; }
    int64_t MaximumAllocateSize() const { return m_maximum; }
    int64_t Threshold() const { return m_threshold; }

private:
    struct FreeBlock {
        void operator()(uint8_t *p) const noexcept;
    };
    struct Block {
        std::unique_ptr<uint8_t[], FreeBlock> data;
        Block *next = nullptr;
    };
    struct Position {
        Block *block = nullptr;
        int64_t offset = 0;
    };

    void InitialThresholdValues();
    void DeleteBuffer();
    Block *NewBlock();
    bool GrowthWouldSplitData() const;
    bool InsertBlockAfterWrite();
    int64_t Capacity() const;
    // Copies n bytes between the pipe storage at `pos` and `user` (null:
    // no copy); advances pos. False when a file transfer failed.
    bool Transfer(Position &pos, int64_t n, uint8_t *user, bool toPipe);
    void WakeWriterIfReady(std::unique_lock<std::mutex> &lock);

    const PipeTuning m_tuning;
    int64_t m_threshold = 0;
    int64_t m_rawMinimum = 0;
    int64_t m_minimum = 0;
    int64_t m_maximum = 0;
    int64_t m_blockSize = kBlockSize;
    int64_t m_total = 0;
    int64_t m_free = 0;
    int64_t m_data = 0;
    bool m_diskMode = false;

    std::vector<std::unique_ptr<Block>> m_blocks; // owner of every block
    int m_file = -1;                              // disk mode

    Position m_read;
    Position m_write;
    int64_t m_readWait = 0;
    int64_t m_writeWait = 0;
    uint32_t m_waitPage = 0;
    bool m_pageWait = false;
    uint32_t m_maximumPageCount = 0;
    uint32_t m_pageCount = 0;
    bool m_noWait = false;
    bool m_aborted = false;
    bool m_writerClosed = false;
    bool m_failed = false;

    std::mutex m_lock;
    std::condition_variable m_dataReady;
    std::condition_variable m_freeReady;
};

// Closes the writing side of each pipe it names when it goes out of scope:
// a job thread holds one over its outputs, so every exit path closes them.
class PipeWriterEnd {
public:
    PipeWriterEnd(CExtPipe *first, CExtPipe *second) : m_pipes{first, second} {}
    ~PipeWriterEnd()
    {
        for (CExtPipe *pipe : m_pipes)
            if (pipe)
                pipe->CloseWrite();
    }
    PipeWriterEnd(const PipeWriterEnd &) = delete;
    PipeWriterEnd &operator=(const PipeWriterEnd &) = delete;

private:
    CExtPipe *m_pipes[2];
};

/*
 * GetMemAvailable()
 *   Reads the meminfo file (default "/proc/meminfo"): MemAvailable, or the
 *   sum of MemFree, Buffers and Cached when all three are there; kB values,
 *   names compared without regard to case.
 *   Return: true with the bytes; false and 0 when neither rule applies
 */
bool GetMemAvailable(uint64_t *bytes);

// Tests only: the meminfo file read by GetMemAvailable (nullptr: default).
void SetPipeMemInfoPathForTest(const char *path);
// Tests only: the function that opens a disk-mode pipe's temporary file
// (returns a read-write descriptor or -1; nullptr: the default).
void SetPipeTempFileOpenerForTest(int (*opener)());

} // namespace zvlld
