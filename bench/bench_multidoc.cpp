// Multi-document crop of an A4 300-dpi colour flatbed page with four
// cards (DeskewCrop, then GetMultipleImage for the other three) against an
// OpenCV pipeline doing the same job: threshold, contours, minAreaRect and
// warpAffine of each card (bench_multidoc_opencv.py). One core each,
// thread CPU time, median of the runs; ratio = ours / OpenCV. Then the
// acceptance figures of the full-size page set (multidoc_acceptance.cpp).
//
// Usage: bench_multidoc [repetitions] [acceptance pages per count]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "multidoc_acceptance.h"

namespace {

constexpr int kDpi = 300;
constexpr int kWidth = 2480, kHeight = 3508;

struct Card {
    double cx, cy, deg;
};

// Cards of 85.6 x 54 mm, bright with a dark stripe, on a black backing.
std::vector<uint8_t> makePage()
{
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3, 6);
    const Card cards[4] = {{650, 700, 8}, {1800, 800, -5}, {700, 2300, 3}, {1820, 2550, -11}};
    const double w = kDpi * 85.6 / 25.4, h = kDpi * 54 / 25.4;
    for (const Card &c : cards) {
        const double a = c.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
        for (int y = int(c.cy - w); y < int(c.cy + w); ++y)
            for (int x = int(c.cx - w); x < int(c.cx + w); ++x) {
                const double dx = x + 0.5 - c.cx, dy = y + 0.5 - c.cy;
                const double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
                if (std::fabs(u) > w / 2 || std::fabs(v) > h / 2)
                    continue;
                uint8_t *p = &px[(size_t(y) * kWidth + x) * 3];
                const bool stripe = std::fabs(v + h / 4) < h / 10;
                p[0] = stripe ? 40 : 225, p[1] = stripe ? 60 : 215, p[2] = stripe ? 120 : 200;
            }
    }
    return px;
}

// One page through the library: the four cards out; false on a failure.
bool cropPage(const std::vector<uint8_t> &page, int *documents)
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
    void *out = nullptr;
    long status = 0;
    if (DeskewCrop(const_cast<uint8_t *>(page.data()), &out, &ni, nullptr, &status) != 0)
        return false;
    *documents = 1;
    while (status > 0) {
        if (GetMultipleImage(nullptr, &out, &ni, nullptr, &status) != 0)
            return false;
        ++*documents;
    }
    FreeMemory(out);
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int acceptancePages = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    InitializeLib(nullptr);
    const std::vector<uint8_t> page = makePage();
    bench::printLoad();
    bench::OpenCVPeer peer("bench_multidoc", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.rgb", &page}},
                           {std::to_string(kWidth), std::to_string(kHeight)});
    std::vector<double> ours, theirs;
    int documents = 0;
    for (int i = 0; i < repetitions; ++i) {
        bool ok = true;
        ours.push_back(bench::millisecondsOf([&] { ok = cropPage(page, &documents); }));
        if (!ok) {
            std::printf("the library failed on the page\n");
            return 1;
        }
        theirs.push_back(peer.time("crop_cards"));
    }
    const double a = median(ours), b = median(theirs);
    std::printf("Multi-document crop, A4 at 300 dpi colour (%d x %d), four cards, one core, median of %d\n", kWidth,
                kHeight, repetitions);
    std::printf("  documents found by the library: %d\n", documents);
    if (b < 0)
        std::printf("  ours %.1f ms per page; the OpenCV peer did not answer\n", a);
    else
        std::printf("  ours %.1f ms per page, OpenCV (threshold, contours, minAreaRect, warpAffine) %.1f ms, "
                    "ratio %.2f\n",
                    a, b, a / b);
    if (acceptancePages > 0)
        runMultidocAcceptance(acceptancePages);
    return 0;
}
