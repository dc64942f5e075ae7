// bench_primitives - speed of the shared primitives on a scanned page,
// as ratios to OpenCV measured in the same run, both on one core.
//
// A synthetic A4 page at 300 dpi (2480 x 3508, text-like strokes on a
// light background) is timed through LVScaling to 50 dpi, the two
// colour-to-gray conversions, a 3 x 3 rectangular erosion and 8-connected
// labelling. The OpenCV side runs in a Python subprocess that times itself
// on the same page (cv2.setNumThreads(1)), one run per request, so that
// the two sides take turns and meet the same load of a shared machine.
// Each figure is the best of several runs, in CPU time of the running
// thread on both sides. The same is done on an A5 page to show that the
// cost grows with the area.
//
// Usage: bench_primitives [repetitions]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "primitives/labelling.h"
#include "primitives/packed_pixels.h"
#include "primitives/rect_morphology.h"
#include "primitives/sampling.h"
#include "primitives/scaling.h"

namespace {

struct Page {
    int width, height;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> bilevel; // 0 / 255, 255 = ink
};

/* Light paper with dark strokes of text-like size, and some noise. */
Page makePage(int width, int height)
{
    Page p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3),
           std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    std::mt19937 rng(42);
    for (size_t k = 0; k < p.rgb.size(); k += 3) {
        const int n = static_cast<int>(rng() % 9);
        p.rgb[k] = static_cast<uint8_t>(236 + n);
        p.rgb[k + 1] = static_cast<uint8_t>(232 + n);
        p.rgb[k + 2] = static_cast<uint8_t>(225 + n);
    }
    // Lines of "characters": short strokes in 40-pixel text lines.
    for (int line = 150; line + 30 < height - 150; line += 45)
        for (int x = 150; x + 20 < width - 150;) {
            const int glyph = 10 + static_cast<int>(rng() % 14);
            for (int s = 0; s < 3; ++s) {
                const int x0 = x + static_cast<int>(rng() % glyph);
                const int y0 = line + static_cast<int>(rng() % 24);
                const bool vertical = rng() & 1;
                const int len = 6 + static_cast<int>(rng() % 18);
                for (int t = 0; t < len; ++t)
                    for (int u = 0; u < 3; ++u) {
                        const int px = vertical ? x0 + u : x0 + t;
                        const int py = vertical ? y0 + t : y0 + u;
                        if (px < width && py < height) {
                            uint8_t *q = &p.rgb[(static_cast<size_t>(py) * width + px) * 3];
                            q[0] = 20;
                            q[1] = 25;
                            q[2] = 60;
                        }
                    }
            }
            x += glyph + 4 + (rng() % 7 == 0 ? 20 : 0);
        }
    for (size_t k = 0; k < p.bilevel.size(); ++k)
        p.bilevel[k] = p.rgb[k * 3] < 128 ? 255 : 0;
    return p;
}

struct Figures {
    double ours = 1e300, theirs = 1e300;
};

/* Best of the repetitions on each side, ours and OpenCV's taking turns. */
std::map<std::string, Figures> timeBoth(const Page &p, int repetitions)
{
    const int w = p.width, h = p.height;
    const int ow = w / 6, oh = h / 6; // 300 -> 50 dpi
    std::vector<uint8_t> small(static_cast<size_t>(ow) * oh * 3);
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    std::vector<uint8_t> eroded(p.bilevel.size());
    LabelRegionStore store{};
    const std::map<std::string, std::function<void()>> ours = {
        {"scale_to_50dpi",
         [&] {
             uint8_t *out = small.data();
             LVScaling(p.rgb.data(), w, h, w * 3, 4, &out, ow, oh, ow * 3, 4, 24, 3);
         }},
        {"rgb_to_gray_packed",
         [&] {
             uint8_t *out = gray.data();
             RGBToGray(const_cast<uint8_t *>(p.rgb.data()), w, h, &out);
         }},
        {"rgb_to_gray_work",
         [&] {
             uint8_t *out = nullptr;
             ColorToGrayPlane(p.rgb.data(), &out, w, h);
             FreeMemory(out);
         }},
        {"erode_3x3",
         [&] {
             uint8_t *out = eroded.data();
             ErodeRectBit(const_cast<uint8_t *>(p.bilevel.data()), w, h, 1, 1, 255, &out);
         }},
        {"label_8", [&] { LabelRegions(p.bilevel.data(), w, h, 255, &store); }},
    };
    bench::OpenCVPeer peer("bench_primitives", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT,
                           {{"page.rgb", &p.rgb}, {"page.bw", &p.bilevel}}, {std::to_string(w), std::to_string(h)});
    std::map<std::string, Figures> t;
    for (int r = 0; r < repetitions; ++r)
        for (const auto &[name, work] : ours) {
            Figures &f = t[name];
            f.ours = std::min(f.ours, bench::millisecondsOf(work));
            const double theirs = peer.time(name);
            f.theirs = theirs < 0 ? -1 : std::min(f.theirs, theirs);
        }
    std::printf("  (%d x %d page, %d components)\n", w, h, store.regionCount);
    RegionListFree(&store);
    return t;
}

std::map<std::string, double> report(const char *title, const Page &page, int repetitions)
{
    std::printf("%s\n", title);
    const auto figures = timeBoth(page, repetitions);
    std::printf("  %-20s %10s %10s %8s\n", "operation", "ours ms", "OpenCV ms", "ratio");
    std::map<std::string, double> ours;
    for (const auto &[name, f] : figures) {
        ours[name] = f.ours;
        if (f.theirs < 0)
            std::printf("  %-20s %10.2f %10s %8s\n", name.c_str(), f.ours, "-", "-");
        else
            std::printf("  %-20s %10.2f %10.2f %8.2f\n", name.c_str(), f.ours, f.theirs, f.ours / f.theirs);
    }
    return ours;
}

} // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const Page a4 = makePage(2480, 3508);
    const Page a5 = makePage(2480, 1754);
    bench::printLoad();
    const auto large = report("A4 at 300 dpi (ratio = ours / OpenCV, one core)", a4, repetitions);
    const auto half = report("A5 at 300 dpi (half the area: times should halve)", a5, repetitions);
    std::printf("ours, A4 time / A5 time (2 = linear in the area)\n");
    for (const auto &[name, ms] : large)
        std::printf("  %-20s %8.2f\n", name.c_str(), ms / half.at(name));
    bench::printLoad();
    return 0;
}
