// bench_memory: the resident memory a client process holds once its scans
// have ended, as a frontend that keeps the device open waits for the next
// job: its growth over the process before the first call, after one
// 600-dpi DeskewCrop of an A4 colour page, after ten, and after mixed
// 600-dpi work (AdvColorDrop, lThreshold, BlankPageDetection,
// AutoColorDetection, one more crop) and a return to a 300-dpi page. Every
// output is freed as a client frees it, and each figure is read once no
// call has run for three seconds (the library keeps a job's large blocks
// until no call has run for two); beside them what is held right after
// the ten crops, while the job goes on. Beside it the same for another
// build of libLumivex (`--against PATH`, a previous release built the same
// way), each library in a process of its own, and the median CPU time of
// the 600-dpi crops of each.
//
// `--threads` measures instead what a threaded client holds after its
// last TerminateLib: four threads call DeskewCrop, AdvColorDrop,
// lThreshold, BlankPageDetection and AutoColorDetection on a 600-dpi page
// in turn, 4 calls in all and then 100 (each in a process of its own), and
// the growth is printed with what the C library's heaps hold free then
// (mallinfo2: the freed memory of the threads' heaps stays with them).
//
//   bench_memory [--library PATH] [--against PATH] [--threads]
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_library.h"
#include "lumivex/lumivex.h"
#include "page_record.h"
#include "synthetic_page.h"

namespace {

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

croppage::Page a4(int dpi)
{
    croppage::PageDesign d;
    d.dpi = dpi;
    d.angle = 4.0;
    d.channels = 3;
    return croppage::makePage(d);
}

/* The record of a gray page of `width` thresholded to black and white
 * (lThreshold mode 1). */
void asGrayToBilevel(NIDATA &ni, int width)
{
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.BytesPerLine = uint32_t(width);
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = 1;
}

/* 600-dpi work besides the crop, each output freed as a client frees it
 * (the gray page AdvColorDrop makes is thresholded, then freed). */
void mixedWork(const char *path, const croppage::Page &fine)
{
    const auto release = bench::exportOf<decltype(&FreeMemory)>(path, "FreeMemory");
    const auto drop = bench::exportOf<decltype(&AdvColorDrop)>(path, "AdvColorDrop");
    const auto threshold = bench::exportOf<decltype(&lThreshold)>(path, "lThreshold");
    const auto blank = bench::exportOf<decltype(&BlankPageDetection)>(path, "BlankPageDetection");
    const auto colour = bench::exportOf<decltype(&AutoColorDetection)>(path, "AutoColorDetection");
    auto *pixels = const_cast<uint8_t *>(fine.pixels.data());
    NIDATA ni = croptest::colourPageRecord(fine.width, fine.height, 600);
    ni.OutImage.OutMode = 2;
    ni.OutImage.Gray.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = 1;
    void *grayOut = nullptr;
    long status = 0;
    drop(pixels, &grayOut, &ni, nullptr, &status);
    NIDATA g = ni;
    asGrayToBilevel(g, fine.width);
    void *bilevel = nullptr;
    if (grayOut != nullptr)
        threshold(grayOut, &bilevel, &g, nullptr, &status);
    release(bilevel);
    release(grayOut);
    NIDATA b = croptest::colourPageRecord(fine.width, fine.height, 600);
    blank(pixels, nullptr, &b, nullptr, &status);
    NIDATA c = croptest::colourPageRecord(fine.width, fine.height, 600);
    void *detected = nullptr;
    colour(pixels, &detected, &c, nullptr, &status);
    release(detected);
}

/* The exports a threaded client calls on 600-dpi pages, in turn: call k
 * of a thread runs the export k modulo five, each output freed. */
class ThreadedWork {
public:
    ThreadedWork(const char *path, const croppage::Page &page)
        : page_(page), crop_(bench::exportOf<decltype(&DeskewCrop)>(path, "DeskewCrop")),
          release_(bench::exportOf<decltype(&FreeMemory)>(path, "FreeMemory")),
          drop_(bench::exportOf<decltype(&AdvColorDrop)>(path, "AdvColorDrop")),
          threshold_(bench::exportOf<decltype(&lThreshold)>(path, "lThreshold")),
          blank_(bench::exportOf<decltype(&BlankPageDetection)>(path, "BlankPageDetection")),
          colour_(bench::exportOf<decltype(&AutoColorDetection)>(path, "AutoColorDetection")),
          gray_(size_t(page.width) * size_t(page.height))
    {
        // The page's luminance, for the threshold.
        for (size_t i = 0; i < gray_.size(); ++i) {
            const uint8_t *p = &page.pixels[3 * i];
            gray_[i] = uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
        }
    }

    void call(int k)
    {
        auto *pixels = const_cast<uint8_t *>(page_.pixels.data());
        NIDATA ni = croptest::colourPageRecord(page_.width, page_.height, 600);
        void *out = nullptr;
        long status = 0;
        switch (k % 5) {
        case 0:
            ni.OutImage.AutoCrop = 0x11;
            ni.OutImage.Rotate = 1;
            crop_(pixels, &out, &ni, nullptr, &status);
            break;
        case 1:
            ni.OutImage.OutMode = 2;
            ni.OutImage.Gray.AdvDrop = 1;
            ni.OutImage.Gray.ColorFilter = 1;
            drop_(pixels, &out, &ni, nullptr, &status);
            break;
        case 2:
            asGrayToBilevel(ni, page_.width);
            threshold_(gray_.data(), &out, &ni, nullptr, &status);
            break;
        case 3: blank_(pixels, nullptr, &ni, nullptr, &status); break;
        default: colour_(pixels, &out, &ni, nullptr, &status); break;
        }
        release_(out);
    }

private:
    const croppage::Page &page_;
    decltype(&DeskewCrop) crop_;
    decltype(&FreeMemory) release_;
    decltype(&AdvColorDrop) drop_;
    decltype(&lThreshold) threshold_;
    decltype(&BlankPageDetection) blank_;
    decltype(&AutoColorDetection) colour_;
    std::vector<uint8_t> gray_;
};

/* Calls the exports on four threads, then TerminateLib: one line, the
 * growth in MB and what the C library's heaps hold free in MB. */
int measureThreads(const char *path, int calls)
{
    const auto init = bench::exportOf<decltype(&InitializeLibEx2)>(path, "InitializeLibEx2");
    const auto terminate = bench::exportOf<decltype(&TerminateLib)>(path, "TerminateLib");
    const croppage::Page fine = a4(600);
    ThreadedWork work(path, fine);
    init(nullptr, nullptr, nullptr, nullptr, nullptr);
    const long before = residentKb();
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int k = t; k < calls; k += kThreads)
                work.call(k);
        });
    for (std::thread &t : threads)
        t.join();
    terminate();
    const long after = residentKb() - before;
    const struct mallinfo2 heaps = mallinfo2();
    std::printf("%.1f %.1f\n", double(after) / 1024, double(heaps.fordblks) / (1 << 20));
    return 0;
}

/* The measurements of one library, printed as one line: growth in MB after
 * one crop, ten and the mixed work, and the crops' median CPU ms. */
int measure(const char *path)
{
    const auto crop = bench::exportOf<decltype(&DeskewCrop)>(path, "DeskewCrop");
    const auto release = bench::exportOf<decltype(&FreeMemory)>(path, "FreeMemory");
    bench::exportOf<decltype(&InitializeLibEx2)>(path, "InitializeLibEx2")(nullptr, nullptr, nullptr, nullptr, nullptr);
    const croppage::Page fine = a4(600), coarse = a4(300);
    std::vector<double> ms;
    auto cropPage = [&](const croppage::Page &p, int dpi) {
        NIDATA ni = croptest::colourPageRecord(p.width, p.height, uint32_t(dpi));
        ni.OutImage.AutoCrop = 0x11;
        ni.OutImage.Rotate = 1;
        void *out = nullptr;
        long status = 0;
        const double t0 = cpuMs();
        crop(const_cast<uint8_t *>(p.pixels.data()), &out, &ni, nullptr, &status);
        if (dpi == 600)
            ms.push_back(cpuMs() - t0);
        release(out);
    };
    // Read once the job has ended: the library gives a job's kept blocks
    // back two seconds after its last call.
    const auto heldAfterTheJob = [] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return residentKb();
    };
    const long before = residentKb();
    cropPage(fine, 600);
    const long one = heldAfterTheJob() - before;
    for (int i = 0; i < 9; ++i)
        cropPage(fine, 600);
    const long inJob = residentKb() - before;
    const long ten = heldAfterTheJob() - before;
    mixedWork(path, fine);
    cropPage(fine, 600);
    cropPage(coarse, 300);
    const long mixed = heldAfterTheJob() - before;
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f %.1f %.1f %.1f %.1f\n", double(one) / 1024, double(ten) / 1024, double(mixed) / 1024,
                double(inJob) / 1024, ms[ms.size() / 2]);
    return 0;
}

struct Figures {
    double one = 0, ten = 0, mixed = 0, inJob = 0, cropMs = 0;
    bool ok = false;
};

/* Runs this program on one library in a child process of its own with
 * `mode` and its arguments; the child's line of figures, or false. */
bool childLine(const char *self, const std::string &mode, const std::string &library, const std::string &more,
               std::string *line)
{
    const std::string command = std::string(self) + " " + mode + " '" + library + "' " + more;
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr)
        return false;
    char text[256] = {};
    const bool read = std::fgets(text, sizeof text, child) != nullptr;
    const bool ended = pclose(child) == 0;
    *line = text;
    return read && ended;
}

/* One library measured by this program in a child process of its own. */
Figures measuredApart(const char *self, const std::string &library)
{
    Figures f;
    std::string line;
    f.ok = childLine(self, "--child", library, "", &line) &&
           std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &f.one, &f.ten, &f.mixed, &f.inJob, &f.cropMs) == 5;
    return f;
}

/* The threaded client's figures of one library: growth and free heap
 * memory after 4 calls and after 100, each in a process of its own. */
struct ThreadFigures {
    double growth[2] = {}, heapFree[2] = {};
    bool ok = false;
};

ThreadFigures threadsApart(const char *self, const std::string &library)
{
    ThreadFigures f;
    f.ok = true;
    const char *calls[2] = {"4", "100"};
    for (int i = 0; i < 2 && f.ok; ++i) {
        std::string line;
        f.ok = childLine(self, "--threads-child", library, calls[i], &line) &&
               std::sscanf(line.c_str(), "%lf %lf", &f.growth[i], &f.heapFree[i]) == 2;
    }
    return f;
}

int reportThreads(const char *self, const std::string &library, const std::string &against)
{
    std::printf("resident memory growth (MB) after the last TerminateLib of a client calling 600-dpi exports on four\n"
                "threads, and what the C library's heaps hold free then (MB)\n");
    std::printf("  %-12s %9s %9s %9s %9s\n", "", "4 calls", "free", "100 calls", "free");
    const std::string paths[2] = {library, against};
    const char *names[2] = {"this build", "against"};
    for (int i = 0; i < 2; ++i) {
        const std::string &path = paths[i];
        if (path.empty())
            continue;
        const ThreadFigures f = threadsApart(self, path);
        if (!f.ok) {
            std::fprintf(stderr, "%s: the measurement failed\n", path.c_str());
            return 1;
        }
        std::printf("  %-12s %9.1f %9.1f %9.1f %9.1f  %s\n", names[i], f.growth[0], f.heapFree[0], f.growth[1],
                    f.heapFree[1], path.c_str());
    }
    return 0;
}

/* One library's figures measured apart and printed as a row of the table;
 * false when the measurement failed. */
bool measuredRow(const char *self, const char *name, const std::string &path, Figures *f)
{
    *f = measuredApart(self, path);
    if (!f->ok) {
        std::fprintf(stderr, "%s: the measurement failed\n", path.c_str());
        return false;
    }
    std::printf("  %-12s %8.1f %8.1f %8.1f %8.1f %10.1f  %s\n", name, f->one, f->ten, f->mixed, f->inJob, f->cropMs,
                path.c_str());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string library = LUMIVEX_LIBRARY_PATH, against;
    bool threaded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--child" && i + 1 < argc)
            return measure(argv[i + 1]);
        if (arg == "--threads-child" && i + 2 < argc)
            return measureThreads(argv[i + 1], std::atoi(argv[i + 2]));
        if (arg == "--library" && i + 1 < argc)
            library = argv[++i];
        else if (arg == "--against" && i + 1 < argc)
            against = argv[++i];
        else if (arg == "--threads")
            threaded = true;
        else {
            std::fprintf(stderr, "usage: %s [--library PATH] [--against PATH] [--threads]\n", argv[0]);
            return 2;
        }
    }
    if (threaded)
        return reportThreads(argv[0], library, against);
    std::printf("resident memory growth (MB) once the scans have ended (and while the job goes on, after ten crops),\n"
                "and 600-dpi DeskewCrop CPU ms (median)\n");
    std::printf("  %-12s %8s %8s %8s %8s %10s\n", "", "1 crop", "10 crops", "mixed", "in job", "crop ms");
    Figures ours, theirs;
    if (!measuredRow(argv[0], "this build", library, &ours))
        return 1;
    if (against.empty())
        return 0;
    if (!measuredRow(argv[0], "against", against, &theirs))
        return 1;
    std::printf("  %-12s %+8.1f %+8.1f %+8.1f %+8.1f %9.2fx\n", "difference", ours.one - theirs.one,
                ours.ten - theirs.ten, ours.mixed - theirs.mixed, ours.inJob - theirs.inJob,
                ours.cropMs / theirs.cropMs);
    return 0;
}
