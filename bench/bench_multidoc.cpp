// Multi-document crop of A4 300-dpi colour flatbed pages with four cards
// through the library (DeskewCrop, then GetMultipleImage for the other
// three) against an OpenCV pipeline cutting the same cards out
// (bench_multidoc_opencv.py). Both sides crop each page once per round, in
// turn, the order reversed every other round; one core each, thread CPU
// time; medians of the rounds with the lowest and highest, and the ratio
// ours / OpenCV of each round. Both sides' page lies in a mapping of its
// own advised for huge pages, placed the same way (HugePageCopy and the
// peer's huge_page_copy). Then the acceptance figures of the
// full-size page set (multidoc_acceptance.cpp).
//
// Usage: bench_multidoc [rounds] [acceptance pages per count]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "multidoc_acceptance.h"
#include "multidoc_pages.h"

#include <unistd.h>

namespace {

using namespace mdpages;

struct BenchPage {
    const char *name, *what;
    CardsPage page;
};

// What one side made of a page: per card its turn and the size of its
// cut-out.
struct Cut {
    double deg;
    int w, h;
};

NIDATA recordFor()
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = kWidth * 3;
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.OutImage.OutMode = 4;
    ni.OutImage.AutoCrop = 0x80;
    ni.OutImage.Rotate = 1;
    // White where a cut-out reaches past the page, as the peer fills.
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}

// One page through the library: every card out; false on a failure.
bool cropPage(const uint8_t *page, std::vector<Cut> *cuts)
{
    NIDATA ni = recordFor();
    DOCUMENTINFO info{};
    void *out = nullptr;
    long status = 0;
    cuts->clear();
    if (DeskewCrop(const_cast<uint8_t *>(page), &out, &ni, &info, &status) != 0)
        return false;
    for (;;) {
        cuts->push_back({info.fSkewedAngle, int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight)});
        if (status <= 0)
            break;
        if (GetMultipleImage(nullptr, &out, &ni, &info, &status) != 0) {
            FreeMemory(out);
            return false;
        }
    }
    FreeMemory(out);
    return true;
}

// The peer's cards of a page, from the file its report wrote.
std::vector<Cut> peerCuts(const std::filesystem::path &file)
{
    std::vector<Cut> cuts;
    std::ifstream in(file);
    double cx, cy, deg;
    int w, h;
    while (in >> cx >> cy >> deg >> w >> h)
        cuts.push_back({deg, w, h});
    return cuts;
}

// "n cards, turns a b c d, size within x %" against a card's drawn size.
std::string describe(std::vector<Cut> cuts)
{
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.deg < b.deg; });
    const double w = kDpi * 85.6 / 25.4, h = kDpi * 54 / 25.4;
    std::string s = std::to_string(cuts.size()) + " cards, turns";
    double worst = 0;
    for (const Cut &c : cuts) {
        char turn[16];
        std::snprintf(turn, sizeof turn, " %.2f", c.deg);
        s += turn;
        worst = std::max({worst, std::fabs(c.w - w) / w, std::fabs(c.h - h) / h});
    }
    char size[64];
    std::snprintf(size, sizeof size, ", size within %.1f %%", 100 * worst);
    return s + size;
}

std::string drawnTurns(const std::vector<DrawnCard> &cards)
{
    std::vector<double> deg;
    for (const DrawnCard &c : cards)
        deg.push_back(c.deg);
    std::sort(deg.begin(), deg.end());
    std::string s;
    for (double d : deg) {
        char turn[16];
        std::snprintf(turn, sizeof turn, " %.2f", d);
        s += turn;
    }
    return s;
}

void printSides()
{
    std::printf(
        "What each side does, per page:\n"
        "  library: DeskewCrop and GetMultipleImage as a flatbed scan asks (AutoCrop 0x80, Rotate 1): a gray\n"
        "    copy of the whole page at 300 dpi, its 100-dpi copy, the backing's level from the pixels beside\n"
        "    strong edges and from the histogram, the marked and closed two-level image, boundary following\n"
        "    of every area, then per card the edge partition on the 300-dpi gray (extreme points, side-line\n"
        "    samples and least-squares fits, the skew decision, corners and range, the final angle search,\n"
        "    the extent refined), the merges, and a bilinear deskew of the card upright (11-bit weights)\n"
        "  OpenCV: cvtColor to gray, threshold at 30, findContours (outer, simple chains), minAreaRect of each\n"
        "    contour of 10000 pixels or more, warpAffine of the card upright (bilinear), cut to its size\n"
        "  where the work differs: the library finds the backing's level on each page where the peer is\n"
        "    given one; it samples each side of a card on the 300-dpi gray, fits the side lines and searches\n"
        "    the angle over the samples, where the peer takes the turn of the least rectangle around the\n"
        "    outer contour; its gray is the brightest channel (dark coloured ink lifted), the peer's the\n"
        "    weighted sum; it makes a 100-dpi copy of the gray and finds the cards on it, where the peer\n"
        "    traces its mask at full size; its cut-outs go through the result store the exports hand out\n"
        "    from\n"
        "  both sides keep freed memory in their process, and one untimed round first touches it\n"
        "  both sides' page: a copy in a mapping of its own, on a 2 MB boundary and advised for huge pages\n"
        "    before it is written (the same way on both sides; the kB the kernel holds in huge pages are\n"
        "    printed per page); working memory as each side's allocator gives it\n");
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int acceptancePages = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    InitializeLib(nullptr);
    std::vector<BenchPage> pages = {
        {"project",
         "the project's page: four plain cards on an even black backing, the 3- and -11-degree ones 5 mm\n"
         "  apart: the search window of each takes in a corner of the other, whose edge its scans pass over",
         projectPage()},
        {"cards", "four printed ID cards, one in each quarter, noisy black backing", cardsPage(Layout::Quarters, 1, 3)},
        {"block", "the same kind of cards laid two by two in the top half", cardsPage(Layout::Block, 3, 3)},
    };
    std::vector<bench::OpenCVPeer::File> files;
    std::vector<std::unique_ptr<bench::HugePageCopy>> copies;
    for (const BenchPage &p : pages) {
        files.emplace_back(std::string(p.name) + ".rgb", &p.page.rgb);
        copies.push_back(std::make_unique<bench::HugePageCopy>(p.page.rgb));
    }
    bench::printLoad();
    bench::OpenCVPeer peer("bench_multidoc", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, files,
                           {std::to_string(kWidth), std::to_string(kHeight)});
    std::vector<std::vector<Cut>> ours(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        if (!cropPage(copies[k]->data(), &ours[k])) {
            std::printf("the library failed on the %s page\n", pages[k].name);
            return 1;
        }
        peer.time(std::string("crop_") + pages[k].name);
    }
    std::vector<std::function<double()>> sides;
    for (size_t k = 0; k < pages.size(); ++k) {
        sides.push_back([&, k] {
            std::vector<Cut> cuts;
            bool ok = true;
            const double ms = bench::millisecondsOf([&] { ok = cropPage(copies[k]->data(), &cuts); });
            if (!ok)
                std::printf("  the library failed on the %s page\n", pages[k].name);
            return ms;
        });
        sides.push_back([&, k] { return peer.time(std::string("crop_") + pages[k].name); });
    }
    const auto samples = bench::interleavedRounds(rounds, sides);
    std::printf("\nMulti-document crop, A4 at 300 dpi colour (%d x %d), one core each, %d interleaved rounds\n", kWidth,
                kHeight, rounds);
    printSides();
    for (size_t k = 0; k < pages.size(); ++k) {
        const BenchPage &p = pages[k];
        const std::vector<double> &a = samples[2 * k], &b = samples[2 * k + 1];
        std::printf("\n%s: %s\n", p.name, p.what);
        std::printf("  drawn: 4 cards, turns%s\n", drawnTurns(p.page.cards).c_str());
        std::printf("  library: %s\n", describe(ours[k]).c_str());
        long peerHugeKB = -1;
        if (peer.time(std::string("report_") + p.name) >= 0) {
            // The peer writes beside its page, in the folder it was given.
            const auto folder = std::filesystem::temp_directory_path() / ("bench_multidoc." + std::to_string(getpid()));
            std::printf("  OpenCV:  %s\n", describe(peerCuts(folder / (std::string(p.name) + ".cards"))).c_str());
            std::ifstream(folder / (std::string(p.name) + ".mapping")) >> peerHugeKB;
        }
        std::printf("  page in huge pages: library %ld kB, OpenCV %ld kB, of %zu kB\n", copies[k]->hugeKilobytes(),
                    peerHugeKB, copies[k]->size() / 1024);
        std::printf("  ms, median (lowest-highest): library %s, OpenCV %s; ratio round by round %s\n",
                    bench::shown(bench::spreadOf(a), 1).c_str(), bench::shown(bench::spreadOf(b), 1).c_str(),
                    bench::shown(bench::ratioOf(a, b), 2).c_str());
    }
    if (acceptancePages > 0) {
        std::printf("\n");
        runMultidocAcceptance(acceptancePages);
    }
    return 0;
}
