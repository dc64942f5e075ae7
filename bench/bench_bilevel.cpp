// bench_bilevel - the bilevel family on an A4 page at 300 dpi (2480 x 3508).
//
// Group 4 coding: SaveBWToG4Tiff (the TIFF-wrapped stream in memory) of a
// text-like bilevel page against libtiff's `tiffcp -c g4` of the same page
// stored uncompressed, measured in the same run. tiffcp's figure includes
// starting the program and reading and writing the files, so the same run
// on an 8 x 8 page is timed too and taken off for libtiff's coding time.
// Blank page detection: milliseconds per page for a blank gray page with
// noise and a page with a few lines of text, and for a colour page.
// Each figure is the best of several runs (wall clock).
//
// Usage: bench_bilevel [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "bilevel/g4.h"
#include "blankpage/blank_page.h"
#include "frame/tiff_writer.h"
#include "lumivex/lumivex.h"

extern char **environ;

namespace {

constexpr int kW = 2480, kH = 3508, kDpi = 300;

template <typename F>
double bestMs(int reps, F &&f)
{
    double best = 1e30;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

bool runTool(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* Gray page: paper with noise and, when asked, lines of text-like strokes. */
std::vector<uint8_t> grayPage(int textLines, int channels, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(kW) * kH * channels);
    for (auto &p : px)
        p = uint8_t(228 + rng() % 13);
    for (int line = 0; line < textLines; ++line) {
        const int y0 = 300 + line * 75;
        for (int x = 250; x < kW - 250; x += 18 + int(rng() % 10)) {
            if (rng() % 7 == 0) {
                x += 20; // a space between words
                continue;
            }
            const int h = 30 + int(rng() % 12), w = 3 + int(rng() % 3);
            for (int y = y0; y < y0 + h; ++y)
                for (int dx = 0; dx < w; ++dx)
                    for (int c = 0; c < channels; ++c)
                        px[(size_t(y) * kW + x + dx) * channels + c] = uint8_t(15 + rng() % 30);
        }
    }
    return px;
}

} // namespace

int main(int argc, char **argv)
{
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const auto dir = std::filesystem::temp_directory_path() / ("bench_bilevel." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    // A text page as bilevel (1 = white).
    const std::vector<uint8_t> gray = grayPage(40, 1, 1);
    const int stride = (kW + 7) / 8;
    std::vector<uint8_t> bits(size_t(stride) * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (gray[size_t(y) * kW + x] >= 128)
                bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));

    NIDATA ni{};
    ni.OutImage.BW.Compression = 1;
    const uint32_t w = kW, h = kH;
    uint32_t g4Bytes = 0;
    const double ours = bestMs(reps, [&] {
        void *out = nullptr;
        if (SaveBWToG4Tiff(bits.data(), &w, &h, uint16_t(stride), kDpi, kDpi, &ni, &out) == 0)
            g4Bytes = (uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16) | (ni.OutImage.BW.G4SizeMedianByte << 8) |
                      ni.OutImage.BW.G4SizeLowByte;
        FreeMemory(out);
    });

    const std::string raw = (dir / "page.tif").string(), g4 = (dir / "g4.tif").string(),
                      tinyRaw = (dir / "tiny.tif").string(), tinyG4 = (dir / "tiny_g4.tif").string();
    // The dump writer's 1-bit files are min-is-black: inverted bits store
    // the same page (white paper) for libtiff.
    std::vector<uint8_t> inverted(bits);
    for (auto &b : inverted)
        b = uint8_t(~b);
    SaveTiffFile(inverted.data(), kW, kH, stride, 1, 1, kDpi, kDpi, raw.c_str());
    SaveTiffFile(inverted.data(), 8, 8, stride, 1, 1, kDpi, kDpi, tinyRaw.c_str());
    bool toolOk = true;
    const double tiffG4 = bestMs(reps, [&] { toolOk &= runTool({"tiffcp", "-c", "g4", raw, g4}); });
    const double tiffStart = bestMs(reps, [&] { toolOk &= runTool({"tiffcp", "-c", "g4", tinyRaw, tinyG4}); });
    const auto libtiffBytes = toolOk ? std::filesystem::file_size(g4) : 0;

    std::printf("G4 coding, A4 300 dpi text page (%d x %d):\n", kW, kH);
    std::printf("  SaveBWToG4Tiff           %8.2f ms  %u bytes\n", ours, g4Bytes);
    if (toolOk) {
        const double coding = std::max(tiffG4 - tiffStart, 0.01);
        std::printf("  tiffcp -c g4             %8.2f ms  %ju bytes (file)\n", tiffG4, uintmax_t(libtiffBytes));
        std::printf("  tiffcp -c g4, 8 x 8 page %8.2f ms  (start and files)\n", tiffStart);
        std::printf("  ratio to tiffcp -c g4          %6.3f\n", ours / tiffG4);
        std::printf("  ratio to libtiff's coding      %6.3f  (tiffcp less its 8 x 8 run)\n", ours / coding);
    } else {
        std::printf("  tiffcp not available: no reference\n");
    }

    std::printf("Blank page detection, A4 300 dpi, ms per page:\n");
    struct Case {
        const char *name;
        int lines, channels;
    };
    for (const Case &c : {Case{"gray, blank with noise", 0, 1}, Case{"gray, 3 lines of text", 3, 1},
                          Case{"colour, blank with noise", 0, 3}}) {
        std::vector<uint8_t> page = grayPage(c.lines, c.channels, 7);
        NIDATA pn{};
        pn.InImage.ScanMode = c.channels == 1 ? 2 : 4;
        pn.InImage.Pixel = kW;
        pn.InImage.Line = kH;
        pn.InImage.XRes = pn.InImage.YRes = kDpi;
        pn.InImage.BytesPerLine = uint32_t(kW * c.channels);
        pn.InImage.BackgroundColor = 255;
        pn.OutImage.BlankThreshold = 50;
        int answer = -1;
        const double ms = bestMs(reps, [&] {
            const lv::ImageView view{.pixels = page.data(),
                                     .width = kW,
                                     .height = kH,
                                     .stride = kW * c.channels,
                                     .bitsPerPixel = c.channels == 1 ? 8 : 24,
                                     .xResolution = kDpi};
            answer = blank_page2(view, 50, &pn);
        });
        std::printf("  %-28s %8.2f ms  (%s)\n", c.name, ms,
                    answer == 1   ? "blank"
                    : answer == 0 ? "not blank"
                                  : "error");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
