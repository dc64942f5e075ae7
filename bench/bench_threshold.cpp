// bench_threshold - the dynamic threshold (lThreshold of libLumivex.so) on an
// A4 page at 300 dpi, in bilevel mode 0 (block threshold) and 10 (region
// threshold), as ratios to both of OpenCV's adaptive thresholds (mean and
// Gaussian, 31 x 31) measured in the same run on one core (the shared
// OpenCV peer with Debian's python3-opencv). The faster peer of the run
// heads the figures, and every row of ours has its ratio to each.
//
// The page is gray paper with noise and lines of text-like strokes. The
// four runs take turns in rounds (the odd rounds in the reverse order);
// each figure is the median of the rounds with the lowest and the highest,
// in CPU time of the running thread on both sides, and a ratio is the
// median of the rounds' ratios.
//
// The two sides reach a bilevel page by different work: lThreshold tones
// the page, marks edges on block means and sets each block's threshold
// from them (mode 10: levels of regions), and packs 1-bit rows; OpenCV
// thresholds every pixel against the mean or Gaussian-weighted mean of its
// 31 x 31 window into an 8-bit page.
//
// Usage: bench_threshold [rounds]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lumivex/lumivex.h"

namespace {

using ThresholdFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);

std::vector<uint8_t> makePage(int width, int height)
{
    std::vector<uint8_t> page(static_cast<size_t>(width) * height);
    std::mt19937 rng(7);
    for (uint8_t &p : page)
        p = static_cast<uint8_t>(222 + rng() % 12);
    for (int line = 150; line + 30 < height - 150; line += 45)
        for (int x = 150; x + 20 < width - 150;) {
            const int glyph = 10 + static_cast<int>(rng() % 14);
            for (int s = 0; s < 3; ++s) {
                const int x0 = x + static_cast<int>(rng() % glyph), y0 = line + static_cast<int>(rng() % 24);
                const bool vertical = rng() & 1;
                const int len = 6 + static_cast<int>(rng() % 18);
                for (int t = 0; t < len; ++t)
                    for (int u = 0; u < 3; ++u) {
                        const int px = vertical ? x0 + u : x0 + t, py = vertical ? y0 + t : y0 + u;
                        if (px < width && py < height)
                            page[static_cast<size_t>(py) * width + px] = 30;
                    }
            }
            x += glyph + 4 + (rng() % 7 == 0 ? 20 : 0);
        }
    return page;
}

NIDATA grayRecord(int width, int height, uint8_t mode)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.DyThreshold = 20;
    ni.OutImage.BW.Mode = mode;
    return ni;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto threshold = bench::exportOf<ThresholdFn>(BENCH_LUMIVEX_LIBRARY, "lThreshold");
    auto release = bench::exportOf<FreeFn>(BENCH_LUMIVEX_LIBRARY, "FreeMemory");
    const int width = 2480, height = 3508;
    const std::vector<uint8_t> page = makePage(width, height);
    std::vector<std::vector<double>> samples;
    {
        bench::OpenCVPeer peer("bench_threshold", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.gray", &page}},
                               {std::to_string(width), std::to_string(height)});
        void *out = nullptr;
        auto run = [&](uint8_t mode) {
            NIDATA ni = grayRecord(width, height, mode);
            long status = 0;
            return bench::millisecondsOf([&] {
                if (threshold(const_cast<uint8_t *>(page.data()), &out, &ni, nullptr, &status) != 0)
                    std::fprintf(stderr, "lThreshold mode %d failed: %ld\n", mode, status);
            });
        };
        samples = bench::interleavedRounds(rounds, {[&] { return run(0); }, [&] { return run(10); },
                                                    [&] { return peer.time("adaptive_mean"); },
                                                    [&] { return peer.time("adaptive_gaussian"); }});
        release(out);
    }
    // Both peers, the faster in this run first: the figures open with the
    // harder comparison.
    struct Side {
        const char *name;
        const std::vector<double> *ms;
    };
    std::vector<Side> peers = {{"OpenCV mean 31", &samples[2]}, {"OpenCV gaussian 31", &samples[3]}};
    std::stable_sort(peers.begin(), peers.end(), [](const Side &a, const Side &b) {
        return bench::spreadOf(*a.ms).median < bench::spreadOf(*b.ms).median;
    });
    const Side ours[] = {{"lThreshold mode 0 (block)", &samples[0]}, {"lThreshold mode 10 (region)", &samples[1]}};
    bench::printLoad();
    std::printf("dynamic threshold, A4 at 300 dpi (%d x %d gray), %d interleaved rounds (the odd ones in the reverse\n"
                "order), one core; median (lowest-highest) of thread CPU ms; ratio: the median of the rounds' ratios\n",
                width, height, rounds);
    std::printf("  ours: lThreshold, gray to 1-bit (toning, edge marks on block means, a threshold per block;\n"
                "    mode 10 levels of regions); two OpenCV peers: adaptiveThreshold, each pixel against its 31 x 31\n"
                "    window's mean (mean 31) or Gaussian mean (gaussian 31), 8-bit output. Different methods for the\n"
                "    same end: a bilevel page. lThreshold reuses the output buffer of its first run; OpenCV allocates\n"
                "    one in every run\n");
    std::printf("  the faster peer in this run: %s; ours against both:\n", peers[0].name);
    std::printf("  %-28s %-28s %-28s %s\n", "", "ms", (std::string("ratio to ") + peers[0].name).c_str(),
                (std::string("ratio to ") + peers[1].name).c_str());
    for (const Side &peer : peers)
        std::printf("  %-28s %s\n", peer.name, bench::shown(bench::spreadOf(*peer.ms)).c_str());
    for (const Side &side : ours)
        std::printf("  %-28s %-28s %-28s %s\n", side.name, bench::shown(bench::spreadOf(*side.ms)).c_str(),
                    bench::shown(bench::ratioOf(*side.ms, *peers[0].ms), 3).c_str(),
                    bench::shown(bench::ratioOf(*side.ms, *peers[1].ms), 3).c_str());
    return 0;
}
