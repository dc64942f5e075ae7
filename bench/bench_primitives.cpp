// bench_primitives - speed of the shared primitives on a scanned page,
// as ratios to OpenCV measured in the same run, both on one core.
//
// A synthetic A4 page at 300 dpi (2480 x 3508, text-like strokes on a
// light background) is timed through LVScaling to 50 dpi, the two
// colour-to-gray conversions, a 3 x 3 rectangular erosion and 8-connected
// labelling. The OpenCV side runs in a Python subprocess that times itself
// on the same page (cv2.setNumThreads(1)), one run per request, so that
// the two sides take turns and meet the same load of a shared machine
// (in rounds, the odd rounds in the reverse order). Each figure is the
// median of the rounds with the lowest and the highest, in CPU time of
// the running thread on both sides; a ratio is the median of the rounds'
// ratios. The same is done on an A5 page to show that the cost grows with
// the area. Both sides' pages lie in mappings of their own advised for huge
// pages, placed the same way (HugePageCopy and the peer's huge_page_copy).
// Both sides keep freed memory in their process (keepFreedMemory and the
// peer's keep_freed_memory), so a new plane or array (ColorToGrayPlane's,
// each cvtColor's) comes from memory an earlier run gave back on both sides
// in every round; the page faults of each side's runs are counted and
// printed. Each side runs each operation twice untimed first; each of our
// operations' first output is hashed.
//
// Usage: bench_primitives [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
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

/* What each side does, operation by operation. */
struct Operation {
    const char *name, *ours, *theirs;
};

constexpr Operation kOperations[] = {
    {"scale_to_50dpi", "LVScaling bilinear, 24-bit, to a sixth (no half-pixel offset)",
     "resize INTER_LINEAR to a sixth (half-pixel centres)"},
    {"rgb_to_gray_packed", "RGBToGray into the caller's buffer", "cvtColor RGB2GRAY (a new array)"},
    {"rgb_to_gray_work", "ColorToGrayPlane, a new plane, freed", "cvtColor RGB2GRAY (a new array)"},
    {"erode_3x3", "ErodeRectBit 3 x 3 on the 0/255 page, into a buffer", "erode 3 x 3 (a new array)"},
    {"label_8", "LabelRegions: label map and region records", "connectedComponentsWithStats, 8-connected"},
};

/* Milliseconds of each operation over the rounds, ours and OpenCV's, and
 * the page faults of each run. */
struct Rounds {
    std::vector<double> ours, theirs;
    std::vector<double> ourFaults, theirFaults;
};

/* Ours and OpenCV's taking turns, round by round; our outputs of the
 * first round go into `outputs` under the page's name. */
std::map<std::string, Rounds> timeBoth(const char *pageName, const Page &p, int rounds, bench::Outputs &outputs)
{
    const int w = p.width, h = p.height;
    const int ow = w / 6, oh = h / 6; // 300 -> 50 dpi
    const bench::HugePageCopy rgb(p.rgb), bilevel(p.bilevel);
    std::vector<uint8_t> small(static_cast<size_t>(ow) * oh * 3);
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h);
    std::vector<uint8_t> eroded(p.bilevel.size());
    LabelRegionStore store{};
    const auto name = [&](const char *op) { return std::string(pageName) + " " + op; };
    const std::map<std::string, std::function<void()>> ours = {
        {"scale_to_50dpi",
         [&, what = name("scale_to_50dpi")] {
             uint8_t *out = small.data();
             const int r = LVScaling(rgb.data(), w, h, w * 3, 4, &out, ow, oh, ow * 3, 4, 24, 3);
             outputs.first(what, [&](bench::OutputHash &o) { o.number(r).image(out, ow, oh, 24, ow * 3); });
         }},
        {"rgb_to_gray_packed",
         [&, what = name("rgb_to_gray_packed")] {
             uint8_t *out = gray.data();
             const auto r = RGBToGray(const_cast<uint8_t *>(rgb.data()), w, h, &out);
             outputs.first(what, [&](bench::OutputHash &o) { o.number(r).image(out, w, h, 8, w); });
         }},
        {"rgb_to_gray_work",
         [&, what = name("rgb_to_gray_work")] {
             uint8_t *out = nullptr;
             const auto r = ColorToGrayPlane(rgb.data(), &out, w, h);
             outputs.first(what, [&](bench::OutputHash &o) {
                 o.number(r);
                 if (out != nullptr)
                     o.image(out, w, h, 8, w);
             });
             FreeMemory(out);
         }},
        {"erode_3x3",
         [&, what = name("erode_3x3")] {
             uint8_t *out = eroded.data();
             const auto r = ErodeRectBit(const_cast<uint8_t *>(bilevel.data()), w, h, 1, 1, 255, &out);
             outputs.first(what, [&](bench::OutputHash &o) { o.number(r).image(out, w, h, 8, w); });
         }},
        {"label_8",
         [&, what = name("label_8")] {
             const int r = LabelRegions(bilevel.data(), w, h, 255, &store);
             outputs.first(what, [&](bench::OutputHash &o) {
                 o.number(r).number(store.regionCount);
                 if (r == 0) {
                     o.bytes(store.regions + 1, sizeof(LabelRegion) * size_t(store.regionCount));
                     o.bytes(store.map, sizeof(int32_t) * size_t(w) * size_t(h));
                 }
             });
         }},
    };
    bench::OpenCVPeer peer("bench_primitives", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT,
                           {{"page.rgb", &p.rgb}, {"page.bw", &p.bilevel}}, {std::to_string(w), std::to_string(h)});
    // Two untimed runs of each first: a first plane or array is fresh
    // memory on either side, and a plane freed in the first pass may be
    // taken by the label store that follows it, so that the next plane
    // is fresh again.
    for (int pass = 0; pass < 2; ++pass)
        for (const Operation &op : kOperations) {
            ours.at(op.name)();
            peer.time(op.name);
        }
    std::map<std::string, Rounds> t;
    std::vector<std::function<double()>> sides;
    for (const Operation &op : kOperations) {
        Rounds &r = t[op.name];
        sides.push_back([&work = ours.at(op.name), &r] {
            const long before = bench::minorFaults();
            const double ms = bench::millisecondsOf(work);
            r.ourFaults.push_back(double(bench::minorFaults() - before));
            return ms;
        });
        sides.push_back([&peer, &r, name = std::string(op.name)] {
            const long before = peer.minorFaults();
            const double ms = peer.time(name);
            const long after = peer.minorFaults();
            r.theirFaults.push_back(before >= 0 && after >= 0 ? double(after - before) : -1.0);
            return ms;
        });
    }
    const auto samples = bench::interleavedRounds(rounds, sides);
    for (size_t k = 0; k < std::size(kOperations); ++k) {
        t[kOperations[k].name].ours = samples[2 * k];
        t[kOperations[k].name].theirs = samples[2 * k + 1];
    }
    std::printf("  (%d x %d page, %d components)\n", w, h, store.regionCount);
    std::printf("  RGB page in huge pages: %s\n", rgb.hugePagesShown(peer.hugeKilobytes("page.rgb")).c_str());
    std::printf("  bilevel page in huge pages: %s\n", bilevel.hugePagesShown(peer.hugeKilobytes("page.bw")).c_str());
    RegionListFree(&store);
    return t;
}

/* Prints the table of one page; answers our median per operation. */
std::map<std::string, double> report(const char *title, const char *pageName, const Page &page, int rounds,
                                     bench::Outputs &outputs)
{
    std::printf("%s\n", title);
    const auto figures = timeBoth(pageName, page, rounds, outputs);
    std::printf("  %-20s %-26s %-26s %-26s %s\n", "operation", "ours ms", "OpenCV ms", "ratio",
                "page faults, ours / OpenCV");
    std::map<std::string, double> ours;
    for (const Operation &op : kOperations) {
        const Rounds &f = figures.at(op.name);
        const bench::Spread mine = bench::spreadOf(f.ours);
        ours[op.name] = mine.median;
        std::printf("  %-20s %-26s %-26s %-26s %.0f / %.0f\n", op.name, bench::shown(mine).c_str(),
                    bench::shown(bench::spreadOf(f.theirs)).c_str(),
                    bench::shown(bench::ratioOf(f.ours, f.theirs), 3).c_str(), bench::spreadOf(f.ourFaults).median,
                    bench::spreadOf(f.theirFaults).median);
    }
    return ours;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    bench::keepFreedMemory();
    const Page a4 = makePage(2480, 3508);
    const Page a5 = makePage(2480, 1754);
    bench::printLoad();
    std::printf("%d interleaved rounds, one core each; median (lowest-highest) of thread CPU ms;\n"
                "ratio = ours / OpenCV, the median of the rounds' ratios; page faults: the median of a\n"
                "run's (fresh memory first touched). What each side does:\n",
                rounds);
    for (const Operation &op : kOperations)
        std::printf("  %-20s ours: %s\n  %-20s OpenCV: %s\n", op.name, op.ours, "", op.theirs);
    std::printf("  both sides' pages: a copy each in a mapping of its own, on a 2 MB boundary and advised for huge\n"
                "    pages before it is written (the same way on both sides); working memory as each side's\n"
                "    allocator gives it, both keeping freed memory in their process: a new plane or array\n"
                "    (rgb_to_gray_work's on both sides, every cvtColor's) comes warm from memory an earlier\n"
                "    run gave back, in every round (the page faults per run show it)\n");
    bench::Outputs outputs;
    const auto large = report("A4 at 300 dpi", "A4", a4, rounds, outputs);
    const auto half = report("A5 at 300 dpi (half the area: times should halve)", "A5", a5, rounds, outputs);
    std::printf("ours, A4 median / A5 median (2 = linear in the area)\n");
    for (const auto &[name, ms] : large)
        std::printf("  %-20s %8.2f\n", name.c_str(), ms / half.at(name));
    bench::printLoad();
    outputs.print();
    return 0;
}
