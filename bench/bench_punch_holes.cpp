// Punch-hole detection plus repair of an A4 300-dpi gray page (white
// paper, four round holes at the left edge, 80 mm apart, print near the
// edges, the shadow rim a white backing casts) through libLumivex's
// PunchHoleRemoval, against OpenCV doing the same job (HoughCircles in the
// four edge bands, then inpaint; the shared OpenCV peer with Debian's
// python3-opencv), one core each. Both are scored on the drawn holes:
// hole pixels left more than 8 levels from the paper. The two take turns
// in rounds (the odd rounds in the reverse order); each time is the median
// of the rounds with the lowest and the highest, in CPU time of the
// thread, and the ratio the median of the rounds' ratios. Both sides' page
// lies in a mapping of its own advised for huge pages, placed the same way
// (HugePageCopy and the peer's huge_page_copy). Our first output is
// hashed.
//
// With --against PATH it compares the tree's PunchHoleRemoval with the
// one of an earlier libLumivex.so on the same page instead
// (bench_against.h).
//
// Usage: bench_punch_holes [rounds] [--against PATH]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <unistd.h>

#include "bench_against.h"
#include "bench_library.h"
#include "bench_support.h"
#include "hole_pages.h"
#include "lumivex/lumivex.h"

namespace {

using RemoveFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);

int unrepaired(const phrtest::Page &page, const uint8_t *out, int paper)
{
    int n = 0;
    for (size_t i = 0; i < page.holeMask.size(); ++i)
        n += page.holeMask[i] && std::abs(out[i] - paper) > 8;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto remove = bench::exportOf<RemoveFn>(lvtest::kLumivexPath, "PunchHoleRemoval");
    auto release = bench::exportOf<FreeFn>(lvtest::kLumivexPath, "FreeMemory");
    using phrtest::Shape;
    phrtest::PageDesign design{210, 297, 300, 1, {246, 246, 246}, {255, 255, 255}, {}, true};
    for (double y : {28.5, 108.5, 188.5, 268.5})
        design.holes.push_back({Shape::Circle, 12, y, 6, 6});
    const phrtest::Page page = phrtest::drawPage(design);
    const bench::HugePageCopy pixels(page.pixels);
    const int paper = 246;

    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = uint32_t(page.width);
    ni.InImage.Line = uint32_t(page.height);
    ni.InImage.BytesPerLine = uint32_t(page.width);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.InImage.BackgroundColor = 254; /* a white backing, without the settings */

    if (!older.empty()) {
        bench::Against against("bench_punch_holes", older, rounds);
        against.compare("PunchHoleRemoval", [&](bench::AgainstSide &side) {
            bench::callPageExport(side, "PunchHoleRemoval", pixels.data(), ni, nullptr, [](const NIDATA &out, long) {
                return bench::PageLayout{out.OutImage.ImageWidth, out.OutImage.ImageWidth, out.OutImage.ImageHeight};
            });
        });
        against.print();
        return 0;
    }
    std::vector<std::vector<double>> samples;
    int ourLeft = -1, peerLeft = -1;
    bench::Outputs outputs;
    std::string hugePages;
    {
        bench::OpenCVPeer peer("bench_punch_holes", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.gray", &page.pixels}},
                               {std::to_string(page.width), std::to_string(page.height), "300"});
        void *out = nullptr;
        const auto ours = [&] {
            long status = 0, result = 0;
            const double ms = bench::millisecondsOf(
                [&] { result = remove(const_cast<uint8_t *>(pixels.data()), &out, &ni, nullptr, &status); });
            if (result != 0)
                std::fprintf(stderr, "PunchHoleRemoval failed: %ld\n", status);
            outputs.first("PunchHoleRemoval", [&](bench::OutputHash &h) {
                h.number(result).number(status);
                if (result == 0)
                    h.image(out, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, 8, ni.OutImage.ImageWidth);
            });
            return ms;
        };
        samples = bench::interleavedRounds(rounds, {ours, [&] { return peer.time("remove"); }});
        ourLeft = unrepaired(page, static_cast<uint8_t *>(out), paper);
        release(out);
        peer.time("report");
        peer.time("save");
        std::vector<uint8_t> peerPage(page.pixels.size());
        const auto folder = std::filesystem::temp_directory_path() / ("bench_punch_holes." + std::to_string(getpid()));
        if (std::ifstream in{folder / "peer.out", std::ios::binary})
            if (in.read(reinterpret_cast<char *>(peerPage.data()), std::streamsize(peerPage.size())))
                peerLeft = unrepaired(page, peerPage.data(), paper);
        hugePages = pixels.hugePagesShown(peer.hugeKilobytes("page.gray"));
    }
    int holePixels = 0;
    for (uint8_t m : page.holeMask)
        holePixels += m;
    bench::printLoad();
    std::printf("punch-hole detection and repair, A4 gray at 300 dpi (%d x %d), 4 round holes (%d pixels), "
                "print near the edges, %d interleaved rounds, one core;\n"
                "median (lowest-highest) of thread CPU ms\n"
                "  ours: PunchHoleRemoval on a 200-dpi working copy: holes found in the edge bands by shape\n"
                "    tests, each hole pixel filled from the paper pixels around it on the page\n"
                "  OpenCV: median blur and HoughCircles in each of the four bands, a mask of the circles, inpaint\n"
                "    (Telea) of the masked pixels into a copy of the page\n"
                "  both sides' page: a copy in a mapping of its own, on a 2 MB boundary and advised for huge pages\n"
                "    before it is written (the same way on both sides); working memory as each side's allocator\n"
                "    gives it; page in huge pages: %s\n",
                page.width, page.height, holePixels, rounds, hugePages.c_str());
    std::printf("  %-46s %-24s hole pixels off the paper %6d\n", "OpenCV HoughCircles in the bands + inpaint",
                bench::shown(bench::spreadOf(samples[1])).c_str(), peerLeft);
    std::printf("  %-46s %-24s hole pixels off the paper %6d\n", "PunchHoleRemoval",
                bench::shown(bench::spreadOf(samples[0])).c_str(), ourLeft);
    std::printf("  time ratio ours / OpenCV (median of the rounds' ratios) %s\n",
                bench::shown(bench::ratioOf(samples[0], samples[1]), 3).c_str());
    outputs.print();
    return 0;
}
