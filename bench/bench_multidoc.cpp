// Multi-document crop of A4 300-dpi colour flatbed pages with four cards
// through the library (DeskewCrop, then GetMultipleImage for the other
// three) against an OpenCV pipeline cutting the same cards out
// (bench_multidoc_opencv.py). Both sides crop each page once per round, in
// turn, the order reversed every other round; one core each, thread CPU
// time; medians of the rounds with the lowest and highest, and the ratio
// ours / OpenCV of each round, with the page faults of each side's runs.
// The printed cards' page is drawn at 600 dpi too (the same cards, four
// times the pixels), and each side's growth from 300 to 600 dpi is printed
// (4 is linear in the area); a peer serves each resolution. Both sides'
// page lies in a mapping of its own advised for huge pages, placed the
// same way (HugePageCopy and the peer's huge_page_copy). Then the
// acceptance figures of the
// full-size page set (multidoc_acceptance.cpp). The library's cut-outs of
// each page in the first round, and of each acceptance set, are hashed.
//
// With --against PATH it crops the four pages through the tree's
// libLumivex.so and an earlier one instead (bench_against.h).
//
// Usage: bench_multidoc [rounds] [acceptance pages per count] [--against PATH]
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

#include "bench_against.h"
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

NIDATA recordFor(const CardsPage &page)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = page.width;
    ni.InImage.Line = page.height;
    ni.InImage.BytesPerLine = page.width * 3;
    ni.InImage.XRes = ni.InImage.YRes = page.dpi;
    ni.OutImage.OutMode = 4;
    ni.OutImage.AutoCrop = 0x80;
    ni.OutImage.Rotate = 1;
    // White where a cut-out reaches past the page, as the peer fills.
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}

// One page (its pixels at `pixels`) through the library: every card out;
// false on a failure. With `hash`, each card's turn and cut-out go into
// it, untimed.
bool cropPage(const CardsPage &page, const uint8_t *pixels, std::vector<Cut> *cuts,
              bench::OutputHash *hash = nullptr)
{
    NIDATA ni = recordFor(page);
    DOCUMENTINFO info{};
    void *out = nullptr;
    long status = 0;
    cuts->clear();
    if (DeskewCrop(const_cast<uint8_t *>(pixels), &out, &ni, &info, &status) != 0)
        return false;
    for (;;) {
        cuts->push_back({info.fSkewedAngle, int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight)});
        if (hash != nullptr)
            bench::untimed([&] {
                hash->number(info.fSkewedAngle).number(status);
                hash->image(out, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, 24,
                            size_t(ni.OutImage.ImageWidth) * 3);
            });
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

// Every card of each page through both libraries: DeskewCrop, then
// GetMultipleImage while the status says more cards are left, all timed.
int compareAgainst(const std::string &older, int rounds, const std::vector<BenchPage> &pages,
                   const std::vector<std::unique_ptr<bench::HugePageCopy>> &copies)
{
    bench::Against against("bench_multidoc", older, rounds);
    for (size_t k = 0; k < pages.size(); ++k)
        against.compare(std::string(pages[k].name) + " page, every card", [&](bench::AgainstSide &side) {
            const auto crop = side.exportOf<decltype(&DeskewCrop)>("DeskewCrop");
            const auto next = side.exportOf<decltype(&GetMultipleImage)>("GetMultipleImage");
            NIDATA ni = recordFor(pages[k].page);
            DOCUMENTINFO info{};
            void *out = nullptr;
            long status = 0, result = 0;
            side.timed([&] { result = crop(const_cast<uint8_t *>(copies[k]->data()), &out, &ni, &info, &status); });
            for (int card = 0; result == 0; ++card) {
                const std::string name = "card " + std::to_string(card);
                side.number(name + " skew", info.fSkewedAngle);
                side.number(name + " status", status);
                side.rows(name, out, size_t(ni.OutImage.ImageWidth) * 3, size_t(ni.OutImage.ImageWidth) * 3,
                          ni.OutImage.ImageHeight);
                if (status <= 0)
                    break;
                side.timed([&] { result = next(nullptr, &out, &ni, &info, &status); });
            }
            side.number("result", result);
            side.exportOf<decltype(&FreeMemory)>("FreeMemory")(out);
        });
    against.print();
    return 0;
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

// "n cards, turns a b c d, size within x %" against a card's drawn size
// at dpi.
std::string describe(std::vector<Cut> cuts, int dpi)
{
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.deg < b.deg; });
    const double w = dpi * 85.6 / 25.4, h = dpi * 54 / 25.4;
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
        "    copy of the whole page at 300 dpi (of a 600-dpi page too), its 100-dpi copy, the backing's level\n"
        "    from the pixels beside strong edges and from the histogram, the marked and closed two-level\n"
        "    image, boundary following\n"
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
    const std::string older = bench::takeAgainst(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int acceptancePages = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    InitializeLib(nullptr);
    // The last one is the cards page again at 600 dpi; every page's peer
    // serves the pages of its resolution.
    std::vector<BenchPage> pages = {
        {"project",
         "the project's page: four plain cards on an even black backing, the 3- and -11-degree ones 5 mm\n"
         "  apart: the search window of each takes in a corner of the other, whose edge its scans pass over",
         projectPage()},
        {"cards", "four printed ID cards, one in each quarter, noisy black backing", cardsPage(Layout::Quarters, 1, 3)},
        {"block", "the same kind of cards laid two by two in the top half", cardsPage(Layout::Block, 3, 3)},
        {"cards-600", "the cards page drawn at 600 dpi: the same cards, four times the pixels",
         cardsPage(Layout::Quarters, 1, 3, 600)},
    };
    const size_t small = 1, large = pages.size() - 1; // the cards page at 300 and at 600 dpi
    std::vector<std::unique_ptr<bench::HugePageCopy>> copies;
    for (const BenchPage &p : pages)
        copies.push_back(std::make_unique<bench::HugePageCopy>(p.page.rgb));
    if (!older.empty())
        return compareAgainst(older, rounds, pages, copies);
    bench::printLoad();
    std::vector<int> resolutions;
    for (const BenchPage &p : pages)
        if (std::find(resolutions.begin(), resolutions.end(), p.page.dpi) == resolutions.end())
            resolutions.push_back(p.page.dpi);
    std::vector<std::unique_ptr<bench::OpenCVPeer>> peers;
    std::vector<std::string> tags;
    std::vector<size_t> peerOf(pages.size());
    for (size_t r = 0; r < resolutions.size(); ++r) {
        std::vector<bench::OpenCVPeer::File> files;
        int width = 0, height = 0;
        for (size_t k = 0; k < pages.size(); ++k)
            if (pages[k].page.dpi == resolutions[r]) {
                files.emplace_back(std::string(pages[k].name) + ".rgb", &pages[k].page.rgb);
                width = pages[k].page.width, height = pages[k].page.height;
                peerOf[k] = r;
            }
        tags.push_back("bench_multidoc_" + std::to_string(resolutions[r]));
        peers.push_back(std::make_unique<bench::OpenCVPeer>(tags.back(), BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, files,
                                                            std::vector<std::string>{std::to_string(width),
                                                                                     std::to_string(height)}));
    }
    std::vector<std::vector<Cut>> ours(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        if (!cropPage(pages[k].page, copies[k]->data(), &ours[k])) {
            std::printf("the library failed on the %s page\n", pages[k].name);
            return 1;
        }
        peers[peerOf[k]]->time(std::string("crop_") + pages[k].name);
    }
    bench::Outputs outputs;
    std::vector<std::function<double()>> sides;
    std::vector<std::vector<double>> ourFaults(pages.size()), theirFaults(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        sides.push_back([&, k, what = std::string(pages[k].name) + " page, every card"] {
            std::vector<Cut> cuts;
            bool ok = true;
            bench::OutputHash hash;
            const bool take = !outputs.taken(what);
            const long before = bench::minorFaults();
            const double ms = bench::millisecondsOf(
                [&] { ok = cropPage(pages[k].page, copies[k]->data(), &cuts, take ? &hash : nullptr); });
            ourFaults[k].push_back(double(bench::minorFaults() - before));
            if (!ok)
                std::printf("  the library failed on the %s page\n", pages[k].name);
            else if (take)
                outputs.add(what, hash);
            return ms;
        });
        sides.push_back([&, k] {
            bench::OpenCVPeer &peer = *peers[peerOf[k]];
            const long before = peer.minorFaults();
            const double ms = peer.time(std::string("crop_") + pages[k].name);
            const long after = peer.minorFaults();
            theirFaults[k].push_back(before >= 0 && after >= 0 ? double(after - before) : -1.0);
            return ms;
        });
    }
    const auto samples = bench::interleavedRounds(rounds, sides);
    std::printf("\nMulti-document crop, A4 at 300 dpi colour (%d x %d) and the cards page at 600 dpi (%d x %d), one "
                "core each, %d interleaved rounds\n",
                pages[small].page.width, pages[small].page.height, pages[large].page.width,
                pages[large].page.height, rounds);
    printSides();
    for (size_t k = 0; k < pages.size(); ++k) {
        const BenchPage &p = pages[k];
        const std::vector<double> &a = samples[2 * k], &b = samples[2 * k + 1];
        std::printf("\n%s: %s\n", p.name, p.what);
        std::printf("  drawn: 4 cards, turns%s\n", drawnTurns(p.page.cards).c_str());
        std::printf("  library: %s\n", describe(ours[k], p.page.dpi).c_str());
        long peerHugeKB = -1;
        if (peers[peerOf[k]]->time(std::string("report_") + p.name) >= 0) {
            // The peer writes beside its page, in the folder it was given.
            const auto folder =
                std::filesystem::temp_directory_path() / (tags[peerOf[k]] + "." + std::to_string(getpid()));
            std::printf("  OpenCV:  %s\n",
                        describe(peerCuts(folder / (std::string(p.name) + ".cards")), p.page.dpi).c_str());
            std::ifstream(folder / (std::string(p.name) + ".mapping")) >> peerHugeKB;
        }
        std::printf("  page in huge pages: library %ld kB, OpenCV %ld kB, of %zu kB\n", copies[k]->hugeKilobytes(),
                    peerHugeKB, copies[k]->size() / 1024);
        std::printf("  ms, median (lowest-highest): library %s, OpenCV %s; ratio round by round %s\n",
                    bench::shown(bench::spreadOf(a), 1).c_str(), bench::shown(bench::spreadOf(b), 1).c_str(),
                    bench::shown(bench::ratioOf(a, b), 2).c_str());
        std::printf("  page faults a run, median: library %.0f, OpenCV %.0f\n", bench::spreadOf(ourFaults[k]).median,
                    bench::spreadOf(theirFaults[k]).median);
    }
    std::printf("\ngrowth from 300 to 600 dpi of the cards page (4 times the pixels: 4 is linear in the area), "
                "median (lowest-highest) of the rounds' ratios: library %s, OpenCV %s\n",
                bench::shown(bench::ratioOf(samples[2 * large], samples[2 * small])).c_str(),
                bench::shown(bench::ratioOf(samples[2 * large + 1], samples[2 * small + 1])).c_str());
    peers.clear();
    if (acceptancePages > 0) {
        std::printf("\n");
        runMultidocAcceptance(acceptancePages, outputs);
    }
    outputs.print();
    return 0;
}
