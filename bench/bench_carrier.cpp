// bench_carrier: the continuous form-paper split of A4 300-dpi pages
// (ContFormPaper on a drawn fan-fold run fed in one-inch strips, gray and
// colour) and the two-side merge (Merge2Side on an A4 300-dpi colour front
// and rear, side by side, without and with the carrier-sheet check), per
// page, against the crop engine's per-page time (DeskewCropCont +
// GetDeskewCropContImage on an A4 300-dpi colour page) in the same run.
// Prints each per page and the ratio to the crop engine (below 1: faster);
// a merge's page is one side (a merge crops two). Wall time and the
// process's CPU time (all its threads: the work one core would do), each
// the best of the runs.
//
// `bench_carrier --runs N` repeats each measurement N times (default 3);
// `--split-only` times the colour split alone and `--merge-only` the plain
// merge alone (for a profiler);
// `--library PATH` loads another build of libLumivex.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fanfold.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "synthetic_page.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best wall and CPU milliseconds of the runs.
struct Times {
    double wall = 1e30, cpu = 1e30;
};

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Times one run from construction; keep() divides by the pages it did.
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = cpuMs();
    void keep(Times *best, double pages) const
    {
        best->wall =
            std::min(best->wall, std::chrono::duration<double, std::milli>(Clock::now() - wall).count() / pages);
        best->cpu = std::min(best->cpu, (cpuMs() - cpu) / pages);
    }
};

struct Library {
    decltype(&DeskewCropCont) cont = nullptr;
    decltype(&GetDeskewCropContImage) get = nullptr;
    decltype(&ContFormPaper) formPaper = nullptr;
    decltype(&Merge2Side) merge = nullptr;
    decltype(&FreeMemory) release = nullptr;
};

// ms per page of the crop engine on one A4 colour page.
Times cropPerPage(const Library &lib, int runs)
{
    croppage::PageDesign design;
    design.angle = 4.0;
    design.channels = 3;
    const croppage::Page page = croppage::makePage(design);
    const int cut = page.height - int(0.5 * 300) - 300;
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
    Times best;
    for (int i = 0; i < runs; ++i) {
        const Stopwatch watch;
        lib.cont(src, nullptr, &ni, nullptr, &status, &request);
        lib.get(src, &des, &ni, next, &status, request);
        watch.keep(&best, 1);
    }
    lib.release(des);
    return best;
}

// ms per page of the form-paper split of a drawn A4 run; pages counted.
Times formPaperPerPage(const Library &lib, int channels, int runs, int *pagesOut)
{
    lv::cfp::test::FanfoldDrawing d;
    d.dpi = 300;
    d.pages = 4;
    d.pageInches = 11.69;
    d.paperWidth = 8.27;
    d.scanWidth = 9.0;
    d.cutLines = true;
    d.channels = channels;
    const auto run = lv::cfp::test::drawFanfold(d);
    NIDATA base{};
    base.InImage.ScanType = 1;
    base.InImage.ScanMode = channels == 1 ? 2 : 4;
    base.InImage.BitsPerPixel = uint8_t(8 * channels);
    base.InImage.SamplePerPixel = uint8_t(channels);
    base.InImage.Pixel = uint32_t(run.width);
    base.InImage.BytesPerLine = uint32_t(run.stride);
    base.InImage.XRes = base.InImage.YRes = 300;
    base.InImage.BackgroundColor = 40;
    base.OutImage.AutoCrop = 1;
    base.OutImage.Reserved[0] = 2;
    Times best;
    for (int r = 0; r < runs; ++r) {
        void *page = nullptr;
        long status = SS_CONTINUE;
        int pages = 0, y = 0;
        const Stopwatch watch;
        while (status == SS_CONTINUE) {
            NIDATA ni = base;
            const int h = std::min(300, run.height - y);
            ni.InImage.Line = uint32_t(std::max(h, 0));
            void *src = h > 0 ? const_cast<uint8_t *>(run.row(y)) : nullptr;
            y += std::max(h, 0);
            long got = 0;
            if (lib.formPaper(src, &page, &ni, &got, &status, y >= run.height ? 1 : 0, 11.69f, 0, 0, 0) != 0)
                break;
            pages += got != 0 ? 1 : 0;
        }
        if (pages > 0)
            watch.keep(&best, pages);
        lib.release(page);
        *pagesOut = pages;
    }
    return best;
}

// ms per side of Merge2Side on an A4 colour front and rear; autoCrop 0x51
// crops each side on its own, 0x41 also looks for a carrier sheet.
Times mergePerSide(const Library &lib, int runs, uint8_t autoCrop, long *result)
{
    croppage::PageDesign design;
    design.channels = 3;
    design.angle = 4.0;
    const croppage::Page front = croppage::makePage(design);
    design.angle = -4.0; // the same turn the other way: the same page size
    design.seed = 2;
    const croppage::Page rear = croppage::makePage(design);
    if (rear.width != front.width || rear.height != front.height) {
        *result = -1;
        return {};
    }
    NIDATA base{};
    base.InImage.ScanType = 2;
    base.InImage.ScanMode = 4;
    base.InImage.BitsPerPixel = 24;
    base.InImage.SamplePerPixel = 3;
    base.InImage.Pixel = uint32_t(front.width);
    base.InImage.Line = uint32_t(front.height);
    base.InImage.BytesPerLine = uint32_t(front.width * 3);
    base.InImage.XRes = base.InImage.YRes = 300;
    base.InImage.CurPages = 1;
    base.InImage.BackgroundColor = 30;
    base.OutImage.OutMode = 4;
    base.OutImage.AutoCrop = autoCrop;
    base.OutImage.Rotate = 1;
    base.OutImage.Merge2Side = 0x01;
    base.OutImage.Color.BackgroundColorR = base.OutImage.Color.BackgroundColorG = 255;
    base.OutImage.Color.BackgroundColorB = 255;
    Times best;
    for (int i = 0; i < runs; ++i) {
        NIDATA ni = base;
        void *des = nullptr;
        long status = 0;
        const Stopwatch watch;
        *result = lib.merge(const_cast<uint8_t *>(front.pixels.data()), &des, &ni,
                            const_cast<uint8_t *>(rear.pixels.data()), &status);
        watch.keep(&best, 2);
        lib.release(des);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    bool splitOnly = false, mergeOnly = false;
    std::string path = BENCH_LUMIVEX_LIBRARY;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--split-only")
            splitOnly = true;
        else if (arg == "--merge-only")
            mergeOnly = true;
        else if (arg == "--library" && i + 1 < argc)
            path = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--split-only | --merge-only] [--library PATH]\n", argv[0]);
            return 2;
        }
    }
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    Library lib;
    lib.cont = reinterpret_cast<decltype(lib.cont)>(dlsym(handle, "DeskewCropCont"));
    lib.get = reinterpret_cast<decltype(lib.get)>(dlsym(handle, "GetDeskewCropContImage"));
    lib.formPaper = reinterpret_cast<decltype(lib.formPaper)>(dlsym(handle, "ContFormPaper"));
    lib.merge = reinterpret_cast<decltype(lib.merge)>(dlsym(handle, "Merge2Side"));
    lib.release = reinterpret_cast<decltype(lib.release)>(dlsym(handle, "FreeMemory"));
    auto init = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(handle, "InitializeLibEx2"));
    if (lib.cont == nullptr || lib.get == nullptr || lib.formPaper == nullptr || lib.release == nullptr ||
        lib.merge == nullptr || init == nullptr)
        return 1;
    init(nullptr, nullptr, nullptr, nullptr, nullptr);

    if (splitOnly) {
        int pages = 0;
        const Times split = formPaperPerPage(lib, 3, runs, &pages);
        std::printf("form-paper split (A4 colour) %8.1f ms/page (CPU %.1f)\n", split.wall, split.cpu);
        return 0;
    }
    if (mergeOnly) {
        long result = 0;
        const Times side = mergePerSide(lib, runs, 0x51, &result);
        std::printf("two-side merge (A4 colour, plain, result %ld) %8.1f ms/side (CPU %.1f)\n", result, side.wall,
                    side.cpu);
        return 0;
    }
    const Times crop = cropPerPage(lib, runs);
    std::printf("crop engine (A4 colour, strip + read-back)  %8.1f ms/page (CPU %6.1f)\n", crop.wall, crop.cpu);
    for (int channels : {1, 3}) {
        int pages = 0;
        const Times split = formPaperPerPage(lib, channels, runs, &pages);
        std::printf("form-paper split (A4 %s, cut lines, %d pages) %8.1f ms/page (CPU %6.1f)   ratio to crop engine "
                    "%.3f (CPU %.3f)\n",
                    channels == 1 ? "gray  " : "colour", pages, split.wall, split.cpu, split.wall / crop.wall,
                    split.cpu / crop.cpu);
    }
    for (const uint8_t autoCrop : {uint8_t(0x51), uint8_t(0x41)}) {
        long result = 0;
        const Times side = mergePerSide(lib, runs, autoCrop, &result);
        std::printf("two-side merge (A4 colour, %s, result %ld) %8.1f ms/side (CPU %6.1f)   ratio to crop engine "
                    "%.3f (CPU %.3f)\n",
                    autoCrop == 0x51 ? "plain        " : "carrier check", result, side.wall, side.cpu,
                    side.wall / crop.wall, side.cpu / crop.cpu);
    }
    return 0;
}
