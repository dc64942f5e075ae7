// bench_support.h - what the benchmarks against OpenCV share: thread CPU
// time, the median of interleaved rounds, the machine load line, the
// loaded library's exports, and the OpenCV peer process.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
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

/* A side's figures over the interleaved rounds: the median says what a run
 * costs, the lowest and highest how much the shared machine moved it. */
struct Spread {
    double median = 0, lowest = 0, highest = 0;
};

inline Spread spreadOf(std::vector<double> figures)
{
    Spread s;
    if (figures.empty())
        return s;
    std::sort(figures.begin(), figures.end());
    const size_t n = figures.size();
    s.median = n % 2 == 1 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
    s.lowest = figures.front();
    s.highest = figures.back();
    return s;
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
