// bench_colour - speed of the colour family's operations on an A4 page at
// 300 dpi, with OpenCV measured in the same run on one core.
//
// DoFilter (blur, sharpen, unsharp mask at level 8) runs on a colour page
// (24-bit, filtered on luma) and on a gray page; each is set against
// OpenCV's filter2D with the same 9 x 9 kernel over the same page (three
// channels for colour, one for gray). Ours and OpenCV's runs take turns;
// each figure is the best of several runs in CPU time of the thread.
//
// Usage: bench_colour [repetitions]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "colour/filters.h"
#include "lumivex/lumivex.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508, kResolution = 300;

struct Page {
    std::vector<uint8_t> rgb, gray;
};

/* Paper with a light tint, coloured blocks, and text-like dark strokes. */
Page makePage()
{
    Page p{std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 3),
           std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight)};
    std::mt19937 rng(42);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *q = &p.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            const int n = static_cast<int>(rng() % 9);
            const bool block = (x / 300 + y / 400) % 5 == 0;
            const bool stroke = (y % 45) < 24 && (x % 17) < 3;
            q[0] = static_cast<uint8_t>(stroke ? 30 + n : block ? 200 + n : 240 + n);
            q[1] = static_cast<uint8_t>(stroke ? 30 + n : block ? 120 + n : 236 + n);
            q[2] = static_cast<uint8_t>(stroke ? 60 + n : block ? 90 + n : 230 + n);
            p.gray[static_cast<size_t>(y) * kWidth + x] =
                static_cast<uint8_t>((q[0] * 77 + q[1] * 150 + q[2] * 29) >> 8);
        }
    return p;
}

std::vector<uint8_t> kernelText()
{
    std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> k{};
    long w = 0, h = 0, n = 0;
    fGetFixedFilter(k.data(), &w, &h, &n, LVF_KERNEL_SMOOTH, 4, LVF_KERNEL_SHIFT);
    std::string text = std::to_string(w);
    for (long t = 0; t < n; ++t)
        text += " " + std::to_string(k[t]);
    return {text.begin(), text.end()};
}

long runFilter(const Page &p, bool colour, uint8_t filter, std::vector<uint8_t> &out)
{
    NIDATA ni{};
    ni.InImage.ScanMode = colour ? 4 : 2;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = colour ? kWidth * 3 : kWidth;
    ni.InImage.XRes = ni.InImage.YRes = kResolution;
    ni.OutImage.Filter = filter;
    ni.OutImage.Mask = 8;
    void *dst = out.data();
    long status = 0;
    return DoFilter(const_cast<uint8_t *>(colour ? p.rgb.data() : p.gray.data()), &dst, &ni, nullptr, &status);
}

struct Figures {
    double ours = 1e300, theirs = 1e300;
};

} // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    InitializeLib(nullptr);
    const Page page = makePage();
    const std::vector<uint8_t> kernel = kernelText();
    std::vector<uint8_t> out(page.rgb.size());
    bench::printLoad();
    bench::OpenCVPeer peer("bench_colour", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT,
                           {{"page.rgb", &page.rgb}, {"page.gray", &page.gray}, {"kernel.txt", &kernel}},
                           {std::to_string(kWidth), std::to_string(kHeight)});
    struct Operation {
        const char *name;
        bool colour;
        uint8_t filter;
        const char *reference; // the peer's operation
    };
    const std::array<Operation, 6> operations = {{
        {"blur colour", true, 1, "filter2d_colour"},
        {"sharpen colour", true, 2, "filter2d_colour"},
        {"unsharp colour", true, 3, "filter2d_colour"},
        {"blur gray", false, 1, "filter2d_gray"},
        {"sharpen gray", false, 2, "filter2d_gray"},
        {"unsharp gray", false, 3, "filter2d_gray"},
    }};
    std::map<std::string, Figures> figures;
    for (int r = 0; r < repetitions; ++r)
        for (const auto &op : operations) {
            Figures &f = figures[op.name];
            long result = 0;
            f.ours =
                std::min(f.ours, bench::millisecondsOf([&] { result = runFilter(page, op.colour, op.filter, out); }));
            if (result != 0)
                std::printf("  %s failed: %ld\n", op.name, result);
            const double theirs = peer.time(op.reference);
            f.theirs = theirs < 0 ? -1 : std::min(f.theirs, theirs);
        }
    std::printf("DoFilter on A4 at 300 dpi (%d x %d, 9 x 9 kernel), ratio = ours / OpenCV filter2D, one core\n", kWidth,
                kHeight);
    std::printf("  %-18s %10s %10s %8s\n", "operation", "ours ms", "OpenCV ms", "ratio");
    for (const auto &op : operations) {
        const Figures &f = figures[op.name];
        if (f.theirs < 0)
            std::printf("  %-18s %10.2f %10s %8s\n", op.name, f.ours, "-", "-");
        else
            std::printf("  %-18s %10.2f %10.2f %8.2f\n", op.name, f.ours, f.theirs, f.ours / f.theirs);
    }
    bench::printLoad();
    TerminateLib();
    return 0;
}
