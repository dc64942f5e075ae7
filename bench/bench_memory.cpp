// bench_memory: the resident memory a client process holds once its scans
// have ended, as a frontend that keeps the device open waits for the next
// job: its growth over the process before the first call, after one
// 600-dpi DeskewCrop of an A4 colour page, after ten, and after mixed
// 600-dpi work (AdvColorDrop, lThreshold, BlankPageDetection,
// AutoColorDetection, one more crop) and a return to a 300-dpi page. Every
// output is freed as a client frees it. Beside it the same for another
// build of libLumivex (`--against PATH`, a previous release built the same
// way), each library in a process of its own, and the median CPU time of
// the 600-dpi crops of each.
//
//   bench_memory [--library PATH] [--against PATH]
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

/* 600-dpi work besides the crop, each output freed as a client frees it
 * (the gray page is the client's own buffer, gone when the work ends). */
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
    std::vector<uint8_t> gray(size_t(fine.width) * fine.height);
    void *grayOut = gray.data();
    long status = 0;
    drop(pixels, &grayOut, &ni, nullptr, &status);
    NIDATA g = ni;
    g.InImage.ScanMode = 2;
    g.InImage.BitsPerPixel = 8;
    g.InImage.SamplePerPixel = 1;
    g.InImage.BytesPerLine = uint32_t(fine.width);
    g.OutImage.OutMode = 1;
    g.OutImage.BW.Mode = 1;
    void *bilevel = nullptr;
    threshold(gray.data(), &bilevel, &g, nullptr, &status);
    release(bilevel);
    NIDATA b = croptest::colourPageRecord(fine.width, fine.height, 600);
    blank(pixels, nullptr, &b, nullptr, &status);
    NIDATA c = croptest::colourPageRecord(fine.width, fine.height, 600);
    void *detected = nullptr;
    colour(pixels, &detected, &c, nullptr, &status);
    release(detected);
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
    const long before = residentKb();
    cropPage(fine, 600);
    const long one = residentKb() - before;
    for (int i = 0; i < 9; ++i)
        cropPage(fine, 600);
    const long ten = residentKb() - before;
    mixedWork(path, fine);
    cropPage(fine, 600);
    cropPage(coarse, 300);
    const long mixed = residentKb() - before;
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f %.1f %.1f %.1f\n", double(one) / 1024, double(ten) / 1024, double(mixed) / 1024,
                ms[ms.size() / 2]);
    return 0;
}

struct Figures {
    double one = 0, ten = 0, mixed = 0, cropMs = 0;
    bool ok = false;
};

/* One library measured by this program in a child process of its own. */
Figures measuredApart(const char *self, const std::string &library)
{
    Figures f;
    const std::string command = std::string(self) + " --child '" + library + "'";
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr)
        return f;
    f.ok = std::fscanf(child, "%lf %lf %lf %lf", &f.one, &f.ten, &f.mixed, &f.cropMs) == 4;
    f.ok = pclose(child) == 0 && f.ok;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    std::string library = LUMIVEX_LIBRARY_PATH, against;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--child" && i + 1 < argc)
            return measure(argv[i + 1]);
        if (arg == "--library" && i + 1 < argc)
            library = argv[++i];
        else if (arg == "--against" && i + 1 < argc)
            against = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--library PATH] [--against PATH]\n", argv[0]);
            return 2;
        }
    }
    std::printf("resident memory growth (MB) once the scans have ended, and 600-dpi DeskewCrop CPU ms (median)\n");
    std::printf("  %-12s %8s %8s %8s %10s\n", "", "1 crop", "10 crops", "mixed", "crop ms");
    const Figures ours = measuredApart(argv[0], library);
    if (!ours.ok) {
        std::fprintf(stderr, "%s: the measurement failed\n", library.c_str());
        return 1;
    }
    std::printf("  %-12s %8.1f %8.1f %8.1f %10.1f  %s\n", "this build", ours.one, ours.ten, ours.mixed, ours.cropMs,
                library.c_str());
    if (against.empty())
        return 0;
    const Figures theirs = measuredApart(argv[0], against);
    if (!theirs.ok) {
        std::fprintf(stderr, "%s: the measurement failed\n", against.c_str());
        return 1;
    }
    std::printf("  %-12s %8.1f %8.1f %8.1f %10.1f  %s\n", "against", theirs.one, theirs.ten, theirs.mixed,
                theirs.cropMs, against.c_str());
    std::printf("  %-12s %+8.1f %+8.1f %+8.1f %9.2fx\n", "difference", ours.one - theirs.one, ours.ten - theirs.ten,
                ours.mixed - theirs.mixed, ours.cropMs / theirs.cropMs);
    return 0;
}
