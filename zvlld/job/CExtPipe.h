// CExtPipe.h - the bounded byte pipe between two threads of a scan job.
//
// One writer thread and one reader thread per pipe. Write blocks while the
// bytes do not fit, Read until enough bytes have arrived. The bytes live in
// a ring of 2 MiB memory blocks that grows at the write position up to the
// pipe's maximum, or, when the requested minimum exceeds the memory the
// system can spare, in one anonymous temporary file of the maximum size
// (disk mode), so that a batch of cached pages does not exhaust memory.
// Blocks of an ended pipe are kept (a few, for the process) for the pipes
// of later jobs, which then write into memory already mapped.
// The pipe also counts completed pages so that a writer can throttle a
// batch by page count.
//
// The mutex guards counters and positions only; the copies run unlocked,
// because the writer touches only free bytes and the reader only data
// bytes, and each publishes its new position under the mutex afterwards.
//
// A reader that consumes its bytes where they lie (an encoder reading
// lines) takes them with ReadInPlace, a piece at a time up to the end of a
// block, and hands them back with CommitRead, instead of copying them out.
//
// A writer that produces its bytes in place (a decoder writing lines)
// reserves them in one piece with ReserveWrite and hands them over with
// CommitWrite, instead of producing them elsewhere and copying them in.
// Where the rest of the write block is too short for the piece, the write
// position moves on to the next block and the rest stays unused; the
// reader steps over it. When the pipe is empty, a write starts again at
// the beginning of its block, so that a pipe whose reader keeps up uses
// (and maps) the same few blocks over and over.
//
// A writer waiting for more room than is free and a reader waiting for
// more data than the pipe holds would wait for each other for ever (the
// room can come only from the reader, the data only from the writer): so
// while one side waits, the other moves what it can, the writer what fits
// and the reader what is there, and each call still returns only once all
// its bytes have gone through.
//
//   PipeTuning            divider and disk-mode limit from the device item
//   CExtPipe              the pipe
//   GetMemAvailable       available memory from a meminfo file
//   SetPipeMemInfoPathForTest, SetPipeTempFileOpenerForTest,
//   SetPipeHugePageHintForTest   test and benchmark seams
#pragma once

#include <atomic>
#include <chrono>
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
     *   split unread data; while the reader waits for more than the pipe
     *   holds, the bytes go in as room frees up.
     *   Return: 1; 0 when n exceeds what the pipe can ever hold, when the
     *           pipe was aborted or failed, or when the temporary file could
     *           not be written (Failed() is then true)
     */
    int Write(uint32_t n, const uint8_t *src);

    /*
     * ReserveWrite()
     *   Blocks until n bytes are free in one piece at the write position
     *   and returns that piece; the writer fills it and hands it to the
     *   reader with CommitWrite. One reservation at a time.
     *   Return: the n bytes; null, with nothing changed, in disk mode, for
     *           n above one block, or when the piece would have to wait for
     *           more free bytes than n (the caller writes a copy instead);
     *           null when the pipe was aborted, failed or closed, or while
     *           a reservation is open
     */
    uint8_t *ReserveWrite(uint32_t n);

    /*
     * CommitWrite()
     *   The first n bytes of the open reservation become data (n at most
     *   the reserved size; 0 hands nothing over); the reservation ends.
     *   Return: 1; 0 without a reservation of at least n bytes, or when the
     *           pipe was aborted meanwhile
     */
    int CommitWrite(uint32_t n);

    /*
     * Read()
     *   Removes n bytes into dst (null: skips them), blocking until they are
     *   there; while the writer waits for room, it takes the bytes there are
     *   first.
     *   Return: 1; 0 when the no-wait flag is set and fewer than n bytes are
     *           there, when n exceeds what the pipe can ever hold, when the
     *           pipe was aborted or its writer closed and it holds fewer than
     *           the bytes still wanted, or when the temporary file could not
     *           be read
     *   Notes:
     *     (1) A Read that fails has consumed the bytes it took before, in
     *         pieces while the writer waited for room: they are gone from
     *         the pipe and stand at the start of dst. Once the pipe is
     *         aborted or closed it takes nothing more, so the data left stay
     *         in the pipe. A refusal for the no-wait flag or the capacity
     *         consumes nothing.
     */
    int Read(uint32_t n, uint8_t *dst);

    /*
     * ReadInPlace()
     *   Blocks, as Read does, until n bytes are there, and lends the first
     *   of them that lie in one piece: *size gets their count (1 to n; less
     *   where a block ends first, or where the writer waits for room and
     *   fewer are there). They stay in the pipe, safe from the
     *   writer, until CommitRead hands them back; a later ReadInPlace or Read
     *   without a commit starts from the same bytes again.
     *   Return: the bytes; null, with nothing changed, in disk mode (the
     *           caller reads a copy) and for n 0; null where Read would fail
     */
    const uint8_t *ReadInPlace(uint32_t n, uint32_t *size);

    /*
     * CommitRead()
     *   The first n bytes of the piece ReadInPlace lent are consumed and
     *   become free (0: none); the loan ends.
     *   Return: 1; 0, with nothing consumed, without a loan of at least n
     *           bytes
     */
    int CommitRead(uint32_t n);

    // Block until n bytes are readable / free (n 0: at once). False when
    // the pipe was aborted first.
    bool WaitData(int64_t n);
    // WaitData with a limit: Ready, Ended when the stream can no longer
    // bring n bytes (aborted, failed, writer closed, n beyond the capacity),
    // or TimedOut when the limit passed first.
    enum class Wait {
        Ready,
        Ended,
        TimedOut
    };
    Wait WaitDataFor(int64_t n, std::chrono::steady_clock::duration limit);
    bool WaitFree(int64_t n);
    // Waits until n bytes are free and at most `page` pages are counted
    // (n 1: for the pages alone); false when aborted.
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
    // Waits until the usage is low: a writer at its page limit until the
    // pages drain to one (a limit of one page: to none) whatever room the
    // bytes have, as compressed pages fill little of a pipe sized for raw
    // ones; then, or without the limit, until the bytes have room. False
    // when aborted.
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
    // Bytes handed over by CommitWrite since the last Reset.
    int64_t CommittedBytes();
    // Test seams, so that a test knows that a call waits rather than
    // guessing it from a pause: how often calls have blocked in one of the
    // pipe's waits so far, and a wake-up of every blocked call, which looks
    // at the pipe again and blocks again where it must still wait (every
    // wait rechecks what it waits for, as after a spurious wake-up).
    uint64_t TimesBlocked();
    void WakeBlockedCalls();

private:
    // Gives a block back to the blocks kept for later pipes, or frees it.
    struct FreeBlock {
        bool hinted; // offered to the kernel as huge pages
        void operator()(uint8_t *p) const noexcept;
    };
    struct Block {
        std::unique_ptr<uint8_t[], FreeBlock> data;
        Block *next = nullptr;
        // Where the block's bytes end for the reader: below the block size
        // where a reservation left the rest unused. Written under the mutex,
        // read by the reader's unlocked copy (hence atomic).
        std::atomic<int64_t> end{0};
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
    void GrowFor(int64_t n);
    void RewindIfEmpty();
    // Copies n bytes between the pipe storage at `pos` and `user` (null:
    // no copy); advances pos, for the reader past unused block ends, whose
    // bytes it adds to *skipped. False when a file transfer failed.
    bool Transfer(Position &pos, int64_t n, uint8_t *user, bool toPipe, int64_t *skipped = nullptr);
    // Waits until n bytes are data, or until some are while the writer
    // waits for room only this reader can give; *ready is how many may be
    // taken. False where the read fails instead.
    bool WaitReadable(std::unique_lock<std::mutex> &lock, int64_t n, int64_t *ready);
    int64_t WaitWritable(std::unique_lock<std::mutex> &lock, int64_t n);
    // Moves the read position past an unused block end it stands at,
    // whose bytes become free.
    void StepOverUnusedEnd();
    // Counts n bytes the reader consumed (and `skipped` unused ones it
    // passed) as free and wakes a waiting writer.
    void PublishRead(std::unique_lock<std::mutex> &lock, int64_t n, int64_t skipped);
    void WakeWriterIfReady(std::unique_lock<std::mutex> &lock);
    // Counts n bytes the writer placed as data and wakes a waiting reader.
    void PublishWritten(std::unique_lock<std::mutex> &lock, int64_t n);
    // Every wait of a call blocks here, counted in m_timesBlocked.
    void BlockOn(std::condition_variable &ready, std::unique_lock<std::mutex> &lock);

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
    bool m_reserving = false; // a reservation is open
    int64_t m_reserved = 0;   // its bytes
    int64_t m_committed = 0;  // bytes handed over in place
    int64_t m_lent = 0;       // bytes ReadInPlace lent the reader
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
    uint64_t m_timesBlocked = 0;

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
// Benchmarks only: whether new memory blocks are offered to the kernel as
// huge pages (default true).
void SetPipeHugePageHintForTest(bool hint);

} // namespace zvlld
