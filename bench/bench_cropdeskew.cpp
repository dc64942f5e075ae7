// bench_cropdeskew: crop/deskew of an A4 300-dpi colour page, as libLumivex
// gets it from a scanner (one image cut between the document's bottom
// corners, the rest as look-ahead lines), against unpaper deskewing the
// same page in the same run. Prints detection, read-back and the whole
// page per page, and the ratio to unpaper (below 1: faster).
//
// `bench_cropdeskew --pages N --no-reference` runs the library alone on N
// pages (for a profiler: nothing but the engine's calls in the process);
// `--library PATH` loads another build of libLumivex (a before/after pair
// run one after the other).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "synthetic_page.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <typename Fn>
double bestOf(int runs, Fn fn)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, ms(Clock::now() - t0));
    }
    return best;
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
    double detect = 1e30, read = 1e30;
    for (int i = 0; i < pages; ++i) {
        const auto t0 = Clock::now();
        cont(src, nullptr, &ni, nullptr, &status, &request);
        const auto t1 = Clock::now();
        get(src, &des, &ni, next, &status, request);
        const auto t2 = Clock::now();
        detect = std::min(detect, ms(t1 - t0));
        read = std::min(read, ms(t2 - t1));
    }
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
    const std::string in = std::string(dir) + "/in.ppm", out = std::string(dir) + "/out.ppm";
    {
        std::ofstream f(in, std::ios::binary);
        f << "P6\n" << page.width << " " << page.height << "\n255\n";
        f.write(reinterpret_cast<const char *>(page.pixels.data()), std::streamsize(page.pixels.size()));
    }
    // unpaper with every filter but the deskew switched off.
    const std::string cmd = "unpaper --overwrite --no-blackfilter --no-noisefilter --no-blurfilter --no-grayfilter "
                            "--no-mask-scan --no-mask-center --no-border-scan --no-border-align -q " +
                            in + " " + out + " >/dev/null 2>&1";
    int rc = 0;
    const double unpaper = bestOf(3, [&] { rc = std::system(cmd.c_str()); });
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    if (rc != 0) {
        std::printf("unpaper failed (%d); is it installed?\n", rc);
        return 1;
    }
    const double whole = detect + read;
    std::printf("detection   %8.1f ms/page   ratio to unpaper %.3f\n", detect, detect / unpaper);
    std::printf("read-back   %8.1f ms/page   ratio to unpaper %.3f\n", read, read / unpaper);
    std::printf("whole page  %8.1f ms/page   ratio to unpaper %.3f\n", whole, whole / unpaper);
    std::printf("unpaper     %8.1f ms/page (deskew only, with its file reading and writing)\n", unpaper);
    return 0;
}
