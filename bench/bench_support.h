// bench_support.h - what the benchmarks share: thread CPU time, medians of
// interleaved rounds, the machine load line, the loaded library's exports,
// a page's copy on huge pages, and the OpenCV peer process.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

/* CPU time of this thread in ms: on a shared machine wall time also counts
 * the time the thread waited for a core. */
inline double threadMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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

/* The image library as a client loads it, once per process (a benchmark
 * loads one library). */
inline void *loadedLibrary(const char *path)
{
    static void *const loaded = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    return loaded;
}

/* An export of that library; a missing library or export ends the
 * benchmark with its name. */
template <class Fn> Fn exportOf(const char *library, const char *name)
{
    void *const loaded = loadedLibrary(library);
    void *symbol = loaded != nullptr ? dlsym(loaded, name) : nullptr;
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s: no %s (%s)\n", library, name, loaded == nullptr ? dlerror() : "not exported");
        std::exit(1);
    }
    return reinterpret_cast<Fn>(symbol);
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

private:
    size_t size_;
    size_t mapped_ = 0;
    void *mapping_ = MAP_FAILED;
    uint8_t *data_ = nullptr;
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
        : folder_(std::filesystem::temp_directory_path() / (tag + "." + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        std::vector<std::string> args{python, script};
        for (const auto &[name, bytes] : files) {
            const auto path = folder_ / name;
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
            args.push_back(path.string());
        }
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0)
            return;
        if (pipe(fromPeer) != 0) {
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
        if (posix_spawn(&child_, python, &actions, nullptr, argv.data(), environ) != 0)
            child_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toPeer[0]);
        close(fromPeer[1]);
        requests_ = fdopen(toPeer[1], "w");
        answers_ = fdopen(fromPeer[0], "r");
    }
    OpenCVPeer(const OpenCVPeer &) = delete;
    OpenCVPeer &operator=(const OpenCVPeer &) = delete;
    ~OpenCVPeer()
    {
        // End of input ends the peer.
        if (requests_ != nullptr)
            std::fclose(requests_);
        if (answers_ != nullptr)
            std::fclose(answers_);
        if (child_ > 0)
            waitpid(child_, nullptr, 0);
        std::filesystem::remove_all(folder_);
    }

    /* Milliseconds of one run of the operation, or a negative value when
     * the peer does not answer. */
    double time(const std::string &name)
    {
        double ms = -1;
        if (child_ <= 0 || requests_ == nullptr || answers_ == nullptr)
            return ms;
        std::fprintf(requests_, "%s\n", name.c_str());
        std::fflush(requests_);
        if (std::fscanf(answers_, "%lf", &ms) != 1)
            ms = -1;
        return ms;
    }

private:
    std::filesystem::path folder_;
    pid_t child_ = -1;
    FILE *requests_ = nullptr;
    FILE *answers_ = nullptr;
};

} // namespace bench
