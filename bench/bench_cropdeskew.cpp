// bench_cropdeskew: crop/deskew of an A4 300-dpi colour page, as libLumivex
// gets it from a scanner (one image cut between the document's bottom
// corners, the rest as look-ahead lines), against unpaper deskewing the
// same document in the same run. unpaper finds a page's turn from the
// edges of its content inside a mask it scans for, so it gets the document
// on a white backing (on the dark one its mask is the whole sheet) with
// mask scan and deskew on and its other filters off; the angle it detects
// is printed, to show it did deskew. Both sides are CPU time (all threads
// of this process; unpaper's user and system time as a child), and the
// threads each side ran are printed. Prints detection, read-back and the
// whole page per page, and the ratio to unpaper (below 1: faster).
//
// `bench_cropdeskew --pages N --no-reference` runs the library alone on N
// pages (for a profiler: nothing but the engine's calls in the process);
// `--library PATH` loads another build of libLumivex (a before/after pair
// run one after the other).
#include <dlfcn.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lumivex/lumivex.h"
#include "synthetic_page.h"

namespace {

/* CPU time of the whole process in ms: the library's threads count too. */
double processMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double childrenMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

/* Threads of a process now, from /proc (0 when it is gone). */
int threadsOf(const std::string &pid)
{
    std::ifstream f("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

/* The most threads this process had while work ran, sampled every
 * millisecond by a thread that is not counted. */
template <typename Fn>
int peakOwnThreads(Fn work)
{
    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), threadsOf("self") - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak;
}

extern "C" char **environ;

/* Starts unpaper on in -> out, verbose output into log; its pid, or -1. */
pid_t startUnpaper(const std::string &in, const std::string &out, const std::string &log)
{
    std::vector<std::string> args{"unpaper",
                                  "-v",
                                  "--overwrite",
                                  "--no-blackfilter",
                                  "--no-noisefilter",
                                  "--no-blurfilter",
                                  "--no-grayfilter",
                                  "--no-border-scan",
                                  "--no-border-align",
                                  in,
                                  out};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "unpaper", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

/* Waits for unpaper, sampling its threads meanwhile when asked; true when
 * it succeeded. */
bool finishUnpaper(pid_t pid, int *peak = nullptr)
{
    if (pid <= 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, peak != nullptr ? WNOHANG : 0) == 0) {
        *peak = std::max(*peak, threadsOf(std::to_string(pid)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The turn unpaper applied, in degrees, from its "rotate" line; NaN when
 * it applied none. */
double unpaperRotation(const std::string &log)
{
    std::ifstream f(log);
    std::string line;
    while (std::getline(f, line)) {
        const auto at = line.find("): ");
        if (line.rfind("rotate (", 0) == 0 && at != std::string::npos)
            return std::atof(line.c_str() + at + 3) * 180.0 / 3.14159265358979;
    }
    return std::nan("");
}

} // namespace

int main(int argc, char **argv)
{
    int pages = 5;
    bool reference = true;
    std::string library = BENCH_LUMIVEX_LIBRARY;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pages" && i + 1 < argc)
            pages = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-reference")
            reference = false;
        else if (arg == "--library" && i + 1 < argc)
            library = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--pages N] [--no-reference] [--library PATH]\n", argv[0]);
            return 2;
        }
    }

    void *lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto init = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(lib, "InitializeLibEx2"));
    auto cont = reinterpret_cast<decltype(&DeskewCropCont)>(dlsym(lib, "DeskewCropCont"));
    auto get = reinterpret_cast<decltype(&GetDeskewCropContImage)>(dlsym(lib, "GetDeskewCropContImage"));
    auto release = reinterpret_cast<decltype(&FreeMemory)>(dlsym(lib, "FreeMemory"));
    if (init == nullptr || cont == nullptr || get == nullptr || release == nullptr)
        return 1;
    init(nullptr, nullptr, nullptr, nullptr, nullptr);

    croppage::PageDesign design;
    design.angle = 4.0;
    design.channels = 3;
    const croppage::Page page = croppage::makePage(design);
    // Half way between the bottom corners (the lower one lies on the bottom
    // margin, the higher one docWidth * sin(angle) above it): the bottom
    // edge starts in the first image and ends in the look-ahead lines.
    const double rise = std::fabs(std::sin(design.angle * 3.14159265358979 / 180)) * page.docWidthPx;
    const int cut = page.height - int(0.5 * 300) - int(rise / 2);
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = uint32_t(page.width);
    ni.InImage.Line = uint32_t(cut);
    ni.InImage.BytesPerLine = uint32_t(page.width * 3);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = 4;
    ni.OutImage.AutoCrop = 0x11;
    ni.OutImage.Rotate = 1;
    auto *src = const_cast<uint8_t *>(page.pixels.data());
    uint8_t *next = src + size_t(cut) * page.width * 3;

    void *des = nullptr;
    long status = 0, request = 0;
    double detect = 1e30, read = 1e30;
    for (int i = 0; i < pages; ++i) {
        const double t0 = processMs();
        cont(src, nullptr, &ni, nullptr, &status, &request);
        const double t1 = processMs();
        get(src, &des, &ni, next, &status, request);
        const double t2 = processMs();
        detect = std::min(detect, t1 - t0);
        read = std::min(read, t2 - t1);
    }
    const int ourThreads = peakOwnThreads([&] {
        cont(src, nullptr, &ni, nullptr, &status, &request);
        get(src, &des, &ni, next, &status, request);
    });
    std::printf("page %dx%d (document %dx%d), output %ux%u, %ld look-ahead lines\n", page.width, page.height,
                page.docWidthPx, page.docHeightPx, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, request);
    release(des);
    if (!reference) {
        std::printf("detection   %8.1f ms/page\nread-back   %8.1f ms/page\nwhole page  %8.1f ms/page\n", detect, read,
                    detect + read);
        return 0;
    }

    char dir[] = "/tmp/benchcropXXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    const std::string in = std::string(dir) + "/in.ppm", out = std::string(dir) + "/out.ppm",
                      log = std::string(dir) + "/unpaper.log";
    {
        croppage::PageDesign light = design;
        light.background = 255;
        const croppage::Page white = croppage::makePage(light);
        std::ofstream f(in, std::ios::binary);
        f << "P6\n" << white.width << " " << white.height << "\n255\n";
        f.write(reinterpret_cast<const char *>(white.pixels.data()), std::streamsize(white.pixels.size()));
    }
    bool ok = true;
    double unpaper = 1e30;
    for (int i = 0; i < 3 && ok; ++i) {
        const double t0 = childrenMs();
        ok = finishUnpaper(startUnpaper(in, out, log));
        unpaper = std::min(unpaper, childrenMs() - t0);
    }
    const double turned = unpaperRotation(log);
    int unpaperThreads = 0;
    ok = ok && finishUnpaper(startUnpaper(in, out, log), &unpaperThreads);
    for (const auto &f : {in, out, log})
        std::remove(f.c_str());
    rmdir(dir);
    if (!ok) {
        std::printf("unpaper failed; is it installed?\n");
        return 1;
    }
    const double whole = detect + read;
    std::printf("CPU ms per page, libLumivex on the dark backing against unpaper on the white one:\n");
    std::printf("detection   %8.1f ms/page   ratio to unpaper %.3f\n", detect, detect / unpaper);
    std::printf("read-back   %8.1f ms/page   ratio to unpaper %.3f\n", read, read / unpaper);
    std::printf("whole page  %8.1f ms/page   ratio to unpaper %.3f   (%d threads)\n", whole, whole / unpaper,
                ourThreads);
    std::printf("unpaper     %8.1f ms/page   (%d threads; mask scan and deskew, turned by %.2f degrees, "
                "with its file reading and writing)\n",
                unpaper, unpaperThreads, turned);
    return 0;
}
