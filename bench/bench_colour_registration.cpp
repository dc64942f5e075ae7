// ColorRegistration on an A4 300-dpi colour page of black text whose red
// and blue channels are shifted by 1 and 2 pixels, against OpenCV aligning
// the channels (findTransformECC, translation, then warpAffine) on the same
// page in the same run; one core each, thread CPU time, median of the runs.
// The two do different work for the same end: we neutralise the fringes
// in one pass, OpenCV registers the whole planes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "lumivex/lumivex.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

// Text-like strokes in lines of words; red 1 pixel right, blue 2 left.
std::vector<uint8_t> makePage()
{
    std::vector<uint8_t> ink(size_t(kWidth) * kHeight, 0);
    for (int y = 200; y < kHeight - 200; ++y) {
        const int cy = y % 60;
        if (cy < 10 || cy > 40)
            continue;
        for (int x = 200; x < kWidth - 200; ++x) {
            const int cx = x % 34;
            if ((x / 170) % 5 == 4)
                continue;
            const bool stem = cx >= 6 && cx < 10;
            const bool bar = (cy >= 22 && cy < 26) && cx >= 6 && cx < 24;
            const bool bowl = (cx >= 20 && cx < 24) && cy >= 22;
            ink[size_t(y) * kWidth + x] = (stem || bar || bowl) ? 1 : 0;
        }
    }
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    auto inkAt = [&](int x, int y) { return x >= 0 && x < kWidth && ink[size_t(y) * kWidth + x] != 0; };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = inkAt(x - 1, y) ? 20 : 240;
            p[1] = inkAt(x, y) ? 20 : 240;
            p[2] = inkAt(x + 2, y) ? 20 : 240;
        }
    return rgb;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    InitializeLib(nullptr);
    const std::vector<uint8_t> page = makePage();
    std::vector<uint8_t> out(page.size());
    bench::printLoad();
    bench::OpenCVPeer peer("bench_colour_registration", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.rgb", &page}},
                           {std::to_string(kWidth), std::to_string(kHeight)});
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = kWidth * 3;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    std::vector<double> ours, theirs;
    for (int i = 0; i < repetitions; ++i) {
        void *des = out.data();
        long status = 0;
        long result = 0;
        ours.push_back(bench::millisecondsOf(
            [&] { result = ColorRegistration(const_cast<uint8_t *>(page.data()), &des, &ni, nullptr, &status); }));
        if (result != 0) {
            std::printf("ColorRegistration failed: %ld\n", result);
            return 1;
        }
        theirs.push_back(peer.time("align_channels"));
    }
    const double o = median(ours), t = median(theirs);
    std::printf("ColorRegistration on A4 at 300 dpi (%d x %d), ratio = ours / OpenCV channel alignment, one core\n",
                kWidth, kHeight);
    std::printf("  %-22s %10s %10s %8s\n", "operation", "ours ms", "OpenCV ms", "ratio");
    if (t < 0)
        std::printf("  %-22s %10.2f %10s %8s\n", "colour registration", o, "-", "-");
    else
        std::printf("  %-22s %10.2f %10.2f %8.4f\n", "colour registration", o, t, o / t);
    TerminateLib();
    return 0;
}
