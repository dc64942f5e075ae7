// bench_threshold - the dynamic threshold (lThreshold of libLumivex.so) on an
// A4 page at 300 dpi, in bilevel mode 0 (block threshold) and 10 (region
// threshold), as ratios to both of OpenCV's adaptive thresholds (mean and
// Gaussian, 31 x 31) measured in the same run on one core (the shared
// OpenCV peer with Debian's python3-opencv). The faster peer of the run
// heads the figures, and every row of ours has its ratio to each.
//
// The page (threshold_page.h) is unevenly lit paper with noise and zones
// of text-like strokes with soft edges: on the paper, on a shaded band, in
// a light box, faint, light on a dark band; the two modes set different
// pixels on it. The four runs take turns in rounds (the odd rounds in the
// reverse order); each figure is the median of the rounds with the lowest
// and the highest, in CPU time of the running thread on both sides, and a
// ratio is the median of the rounds' ratios. Both sides' page lies in a mapping of its
// own advised for huge pages, placed the same way (HugePageCopy and the
// peer's huge_page_copy). Each mode's first output is hashed.
//
// The two sides reach a bilevel page by different work: lThreshold tones
// the page, marks edges on block means and sets each block's threshold
// from them (mode 10: levels of regions), and packs 1-bit rows; OpenCV
// thresholds every pixel against the mean or Gaussian-weighted mean of its
// 31 x 31 window into an 8-bit page.
//
// With --against PATH it compares the tree's lThreshold with the one of
// an earlier libLumivex.so on the same page instead (bench_against.h).
//
// Usage: bench_threshold [rounds] [--against PATH]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_against.h"
#include "bench_library.h"
#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "threshold_page.h"

namespace {

using ThresholdFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);

/* Both modes on both libraries (bench_against.h). */
int compareAgainst(const std::string &older, int rounds, const bench::HugePageCopy &page)
{
    bench::Against against("bench_threshold", older, rounds);
    for (const uint8_t mode : {uint8_t{0}, uint8_t{10}})
        against.compare("lThreshold mode " + std::to_string(mode), [&](bench::AgainstSide &side) {
            bench::callPageExport(side, "lThreshold", page.data(), thpage::thresholdRecord(mode), nullptr,
                                  [](const NIDATA &ni, long) {
                                      return bench::PageLayout{(ni.OutImage.ImageWidth + 7) / 8u,
                                                               ni.OutImage.BW.BytesPerLine, ni.OutImage.ImageHeight};
                                  });
        });
    against.print();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto threshold = bench::exportOf<ThresholdFn>(lvtest::kLumivexPath, "lThreshold");
    auto release = bench::exportOf<FreeFn>(lvtest::kLumivexPath, "FreeMemory");
    const int width = thpage::kWidth, height = thpage::kHeight;
    const std::vector<uint8_t> made = thpage::thresholdPage();
    const bench::HugePageCopy page(made);
    if (!older.empty())
        return compareAgainst(older, rounds, page);
    std::vector<std::vector<double>> samples;
    bench::Outputs outputs;
    std::string hugePages;
    {
        bench::OpenCVPeer peer("bench_threshold", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.gray", &made}},
                               {std::to_string(width), std::to_string(height)});
        void *out = nullptr;
        auto run = [&](uint8_t mode, const char *what) {
            NIDATA ni = thpage::thresholdRecord(mode);
            long status = 0, result = 0;
            const double ms = bench::millisecondsOf(
                [&] { result = threshold(const_cast<uint8_t *>(page.data()), &out, &ni, nullptr, &status); });
            if (result != 0)
                std::fprintf(stderr, "lThreshold mode %d failed: %ld\n", mode, status);
            outputs.first(what, [&](bench::OutputHash &h) {
                h.number(result).number(status);
                if (result == 0)
                    h.image(out, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, 1, ni.OutImage.BW.BytesPerLine);
            });
            return ms;
        };
        samples = bench::interleavedRounds(rounds, {[&] { return run(0, "lThreshold mode 0 (block)"); },
                                                    [&] { return run(10, "lThreshold mode 10 (region)"); },
                                                    [&] { return peer.time("adaptive_mean"); },
                                                    [&] { return peer.time("adaptive_gaussian"); }});
        release(out);
        hugePages = page.hugePagesShown(peer.hugeKilobytes("page.gray"));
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
    std::printf("  the page: unevenly lit paper with noise, text strokes with soft edges on the paper, on a shaded\n"
                "    band, in a light box, faint ones, light ones on a dark band\n");
    std::printf("  ours: lThreshold, gray to 1-bit (toning, edge marks on block means, a threshold per block;\n"
                "    mode 10 levels of regions); two OpenCV peers: adaptiveThreshold, each pixel against its 31 x 31\n"
                "    window's mean (mean 31) or Gaussian mean (gaussian 31), 8-bit output. Different methods for the\n"
                "    same end: a bilevel page. lThreshold reuses the output buffer of its first run; OpenCV allocates\n"
                "    one in every run\n"
                "  both sides' page: a copy in a mapping of its own, on a 2 MB boundary and advised for huge pages\n"
                "    before it is written (the same way on both sides); working memory as each side's allocator\n"
                "    gives it\n");
    std::printf("  page in huge pages: %s\n", hugePages.c_str());
    std::printf("  the faster peer in this run: %s; ours against both:\n", peers[0].name);
    std::printf("  %-28s %-28s %-28s %s\n", "", "ms", (std::string("ratio to ") + peers[0].name).c_str(),
                (std::string("ratio to ") + peers[1].name).c_str());
    for (const Side &peer : peers)
        std::printf("  %-28s %s\n", peer.name, bench::shown(bench::spreadOf(*peer.ms)).c_str());
    for (const Side &side : ours)
        std::printf("  %-28s %-28s %-28s %s\n", side.name, bench::shown(bench::spreadOf(*side.ms)).c_str(),
                    bench::shown(bench::ratioOf(*side.ms, *peers[0].ms), 3).c_str(),
                    bench::shown(bench::ratioOf(*side.ms, *peers[1].ms), 3).c_str());
    outputs.print();
    return 0;
}
