// bench_support.h - what the benchmarks share: thread CPU time less the
// work beside the measured one, fresh memory (page faults, freed memory
// kept), medians of interleaved rounds, the machine load line, the hashes
// of what the library made, a page's copy on huge pages, a peer process
// asked line by line and the OpenCV peer (the loaded library's exports are
// in bench_library.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

inline int64_t clockNanoseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

/* The work a benchmark does beside the work it measures (hashing what the
 * library made) is not the library's: untimed() runs it and notes its CPU
 * time (on its own thread and for the process) and its wall time, and the
 * clocks below leave that out. It must run on the measured path, not
 * beside other measured threads, for the wall time to be taken out. */
struct UntimedTotals {
    std::atomic<int64_t> processNs{0}, wallNs{0};
    static UntimedTotals &get()
    {
        static UntimedTotals totals;
        return totals;
    }
    static int64_t &threadNs()
    {
        thread_local int64_t ns = 0;
        return ns;
    }
};

inline void untimed(const std::function<void()> &work)
{
    const int64_t cpu = clockNanoseconds(CLOCK_THREAD_CPUTIME_ID), wall = clockNanoseconds(CLOCK_MONOTONIC);
    work();
    const int64_t spent = clockNanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
    UntimedTotals::threadNs() += spent;
    UntimedTotals::get().processNs += spent;
    UntimedTotals::get().wallNs += clockNanoseconds(CLOCK_MONOTONIC) - wall;
}

/* CPU time of this thread in ms, less its untimed work: on a shared
 * machine wall time also counts the time the thread waited for a core. */
inline double threadMilliseconds()
{
    return static_cast<double>(clockNanoseconds(CLOCK_THREAD_CPUTIME_ID) - UntimedTotals::threadNs()) / 1e6;
}

/* CPU time of the whole process in ms (every thread of the library),
 * less the untimed work. */
inline double processMilliseconds()
{
    return static_cast<double>(clockNanoseconds(CLOCK_PROCESS_CPUTIME_ID) - UntimedTotals::get().processNs) / 1e6;
}

/* Wall time in ms on a steady clock, less the untimed work. */
inline double wallMilliseconds()
{
    return static_cast<double>(clockNanoseconds(CLOCK_MONOTONIC) - UntimedTotals::get().wallNs) / 1e6;
}

/* Freed memory of any size stays in this process from then on, as
 * opencv_peer.keep_freed_memory keeps it in a peer's: a buffer a run
 * allocates comes from memory an earlier run gave back, on both sides and
 * in every round, not from fresh pages whose faults one side or some
 * rounds alone would pay. */
inline void keepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

/* The page faults this process (every thread) has taken so far without
 * reading a disk: each is a page of fresh memory first touched. */
inline long minorFaults()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_minflt;
}

inline double millisecondsOf(const std::function<void()> &work)
{
    const double start = threadMilliseconds();
    work();
    return threadMilliseconds() - start;
}

/* A figure over rounds: the median, the lowest and the highest. A best
 * round alone flatters the side whose rounds scatter most; the median is
 * what a run typically costs. */
struct Spread {
    double median = -1, lowest = -1, highest = -1;
    bool known() const { return median >= 0; }
};

/* The spread of the samples; unknown when there are none or one is
 * negative (a peer that did not answer). */
inline Spread spreadOf(std::vector<double> samples)
{
    if (samples.empty() || std::any_of(samples.begin(), samples.end(), [](double v) { return v < 0; }))
        return {};
    std::sort(samples.begin(), samples.end());
    const size_t half = samples.size() / 2;
    const double median = samples.size() % 2 == 1 ? samples[half] : (samples[half - 1] + samples[half]) / 2;
    return {median, samples.front(), samples.back()};
}

/* The spread of the ratios a / b round by round: the two samples of a
 * round met the same moments of a shared machine. Unknown when the rounds
 * do not pair up or a sample is unknown or zero. */
inline Spread ratioOf(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size())
        return {};
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] < 0 || b[i] <= 0)
            return {};
        ratios.push_back(a[i] / b[i]);
    }
    return spreadOf(ratios);
}

/* Runs every side once a round, in turn, the odd rounds in the reverse
 * order so that no side always runs right after the same other. A side
 * answers its milliseconds, negative for none. The samples per side, in
 * the order of the rounds. */
inline std::vector<std::vector<double>> interleavedRounds(int rounds, const std::vector<std::function<double()>> &sides)
{
    std::vector<std::vector<double>> samples(sides.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < sides.size(); ++k) {
            const size_t side = round % 2 == 0 ? k : sides.size() - 1 - k;
            samples[side].push_back(sides[side]());
        }
    return samples;
}

/* "median (lowest-highest)", or "-" for an unknown figure. */
inline std::string shown(const Spread &s, int decimals = 2)
{
    if (!s.known())
        return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, s.median, decimals, s.lowest, decimals, s.highest);
    return text;
}

/* The figures depend on what else runs: print the load beside them. */
inline void printLoad()
{
    double one = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = -1;
        std::fclose(f);
    }
    std::printf("machine load (1 min) %.1f on %ld cores\n", one, sysconf(_SC_NPROCESSORS_ONLN));
}

/* A 64-bit FNV-1a hash of what the library made: the bytes of its pages
 * and its result numbers (sizes, angles, codes), in the order added. Two
 * builds that make the same outputs print the same hashes. */
class OutputHash {
public:
    OutputHash &bytes(const void *data, size_t size)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) {
            value_ ^= p[i];
            value_ *= 0x100000001b3u;
        }
        return *this;
    }

    /* `count` rows of `rowBytes` bytes, `stride` apart: the padding after
     * a row is no one's output. */
    OutputHash &rows(const void *data, size_t rowBytes, size_t stride, size_t count)
    {
        for (size_t r = 0; r < count; ++r)
            bytes(static_cast<const uint8_t *>(data) + r * stride, rowBytes);
        return *this;
    }

    /* An image's size and depth, then its rows of packed pixels. */
    OutputHash &image(const void *pixels, size_t width, size_t height, int bitsPerPixel, size_t stride)
    {
        number(width).number(height).number(bitsPerPixel);
        return rows(pixels, (width * size_t(bitsPerPixel) + 7) / 8, stride, height);
    }

    /* A result number: an integer as 8 bytes little-endian, a floating
     * point one as the 8 bytes of its double. */
    template <class T>
    OutputHash &number(T value)
    {
        static_assert(std::is_arithmetic_v<T>);
        uint64_t bits = 0;
        if constexpr (std::is_floating_point_v<T>) {
            const double wide = static_cast<double>(value);
            std::memcpy(&bits, &wide, sizeof bits);
        } else {
            bits = static_cast<uint64_t>(static_cast<int64_t>(value));
        }
        uint8_t le[8];
        for (int i = 0; i < 8; ++i)
            le[i] = static_cast<uint8_t>(bits >> (8 * i));
        return bytes(le, sizeof le);
    }

    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 0xcbf29ce484222325u;
};

/* The outputs of a benchmark's library side, one line each:
 * "output <what>: <16 hex digits>". The rounds repeat the same work, so
 * each output is taken once, from the first round, and the lines do not
 * depend on timing or on the number of rounds: two builds are compared
 * with diff (bench/output_hashes.sh). */
class Outputs {
public:
    bool taken(const std::string &what) const
    {
        return std::any_of(lines_.begin(), lines_.end(), [&](const Line &l) { return l.what == what; });
    }

    /* Keeps the hash under `what` unless an output of that name is kept
     * (a value: a hash taken in another process). */
    void add(const std::string &what, const OutputHash &hash) { add(what, hash.value()); }
    void add(const std::string &what, uint64_t value)
    {
        if (taken(what))
            return;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016" PRIx64, value);
        lines_.push_back({what, hex});
    }

    /* The first time only: hashes what `fill` adds, untimed. */
    void first(const std::string &what, const std::function<void(OutputHash &)> &fill)
    {
        if (taken(what))
            return;
        OutputHash hash;
        untimed([&] { fill(hash); });
        add(what, hash);
    }

    /* The lines, in the order the outputs were taken. */
    std::vector<std::string> lines() const
    {
        std::vector<std::string> text;
        for (const Line &l : lines_)
            text.push_back("output " + l.what + ": " + l.hex);
        return text;
    }

    void print() const
    {
        for (const std::string &line : lines())
            std::printf("%s\n", line.c_str());
    }

private:
    struct Line {
        std::string what, hex;
    };
    std::vector<Line> lines_;
};

/* A copy of a page in a mapping of its own: private anonymous memory whose
 * page-holding part starts on a 2 MB boundary and is advised for
 * transparent huge pages before the page is written into it, with
 * unadvised room after it so that the kernel keeps it apart from any
 * neighbour. The OpenCV peers place their pages the same way
 * (opencv_peer.huge_page_copy): a page held in 2 MB pages costs fewer
 * page faults and TLB misses than one in 4 KB pages, and a benchmark must
 * not give that to one side only. */
class HugePageCopy {
public:
    static constexpr size_t kHugePage = size_t{2} << 20;

    explicit HugePageCopy(const std::vector<uint8_t> &page) : size_(page.size())
    {
        const size_t rounded = (size_ + 4095) / 4096 * 4096;
        mapped_ = rounded + 2 * kHugePage;
        mapping_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        const auto start = reinterpret_cast<uintptr_t>(mapping_);
        data_ = reinterpret_cast<uint8_t *>((start + kHugePage - 1) / kHugePage * kHugePage);
        madvise(data_, rounded, MADV_HUGEPAGE);
        std::memcpy(data_, page.data(), size_);
    }
    HugePageCopy(const HugePageCopy &) = delete;
    HugePageCopy &operator=(const HugePageCopy &) = delete;
    ~HugePageCopy() { munmap(mapping_, mapped_); }

    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

    /* kB of the copy the kernel holds in huge pages now; -1 when the
     * system does not say. */
    long hugeKilobytes() const
    {
        std::ifstream smaps("/proc/self/smaps");
        const auto at = reinterpret_cast<uintptr_t>(data_);
        bool inside = false;
        for (std::string line; std::getline(smaps, line);) {
            unsigned long low = 0, high = 0;
            long kb = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2)
                inside = low <= at && at < high;
            else if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1)
                return kb;
        }
        return -1;
    }

    /* "library A kB, OpenCV B kB, of C kB": how much of this copy and of
     * the peer's copy of the same page the kernel holds in huge pages. */
    std::string hugePagesShown(long peerKilobytes) const
    {
        char text[128];
        std::snprintf(text, sizeof text, "library %ld kB, OpenCV %ld kB, of %zu kB", hugeKilobytes(), peerKilobytes,
                      size_ / 1024);
        return text;
    }

private:
    size_t size_;
    size_t mapped_ = 0;
    void *mapping_ = MAP_FAILED;
    uint8_t *data_ = nullptr;
};

/* A program started with a pipe to its standard input and one from its
 * standard output, asked a line and answering a line. The end of its input
 * ends it: stop() (and the destructor) closes both ends and waits for it. */
class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> args)
    {
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Closed on exec: a peer started later must not hold this one's
        // ends, or this one would never read the end of its input.
        int toPeer[2], fromPeer[2];
        if (args.empty() || pipe2(toPeer, O_CLOEXEC) != 0)
            return;
        if (pipe2(fromPeer, O_CLOEXEC) != 0) {
            close(toPeer[0]);
            close(toPeer[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], STDOUT_FILENO);
        for (int fd : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        if (posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            child_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toPeer[0]);
        close(fromPeer[1]);
        requests_ = fdopen(toPeer[1], "w");
        answers_ = fdopen(fromPeer[0], "r");
    }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;
    ~PeerProcess() { stop(); }

    bool running() const { return child_ > 0 && requests_ != nullptr && answers_ != nullptr; }
    FILE *requests() const { return requests_; }
    FILE *answers() const { return answers_; }

    void stop()
    {
        if (requests_ != nullptr)
            std::fclose(requests_);
        if (answers_ != nullptr)
            std::fclose(answers_);
        if (child_ > 0)
            waitpid(child_, nullptr, 0);
        requests_ = answers_ = nullptr;
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    FILE *requests_ = nullptr;
    FILE *answers_ = nullptr;
};

/* The OpenCV side: a Python process that loads its input files once, then
 * times one run of the operation named on each line it reads and answers
 * with its milliseconds. Asking it between our own runs puts both sides in
 * the same moments of a shared machine. The script gets the paths of the
 * files, then the extra arguments. */
class OpenCVPeer {
public:
    using File = std::pair<std::string, const std::vector<uint8_t> *>;

    OpenCVPeer(const std::string &tag, const char *python, const char *script, const std::vector<File> &files,
               const std::vector<std::string> &extra)
        : folder_(std::filesystem::temp_directory_path() / (tag + "." + std::to_string(getpid()))),
          peer_(argumentsAfterFiles(folder_, python, script, files, extra))
    {}
    OpenCVPeer(const OpenCVPeer &) = delete;
    OpenCVPeer &operator=(const OpenCVPeer &) = delete;
    ~OpenCVPeer()
    {
        // The peer reads its files until it ends.
        peer_.stop();
        std::filesystem::remove_all(folder_);
    }

    /* Milliseconds of one run of the operation, or a negative value when
     * the peer does not answer. */
    double time(const std::string &name) { return ask(name); }

    /* kB of the peer's copy of one of its files (the name given here) the
     * kernel holds in huge pages, as HugePageCopy::hugeKilobytes; -1 when
     * it did not place that file with huge_page_copy or does not say. */
    long hugeKilobytes(const std::string &file) { return static_cast<long>(ask("huge_page_kb " + file)); }

    /* The page faults the peer process has taken so far without reading a
     * disk (its fresh memory), as bench::minorFaults counts this
     * process's; -1 when it does not answer. */
    long minorFaults() { return static_cast<long>(ask("minor_faults")); }

private:
    /* The files written into folder (made here), and the peer's command
     * line: python, the script, the files' paths, the extra arguments. */
    static std::vector<std::string> argumentsAfterFiles(const std::filesystem::path &folder, const char *python,
                                                        const char *script, const std::vector<File> &files,
                                                        const std::vector<std::string> &extra)
    {
        std::filesystem::create_directories(folder);
        std::vector<std::string> args{python, script};
        for (const auto &[name, bytes] : files) {
            const auto path = folder / name;
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
            args.push_back(path.string());
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    double ask(const std::string &request)
    {
        double answer = -1;
        if (!peer_.running())
            return answer;
        std::fprintf(peer_.requests(), "%s\n", request.c_str());
        std::fflush(peer_.requests());
        if (std::fscanf(peer_.answers(), "%lf", &answer) != 1)
            answer = -1;
        return answer;
    }

    std::filesystem::path folder_;
    PeerProcess peer_;
};

} // namespace bench
