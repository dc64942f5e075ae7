// ColorRegistration on an A4 300-dpi colour page of black text whose red
// and blue channels are shifted by 1 and 2 pixels, against OpenCV aligning
// the channels (findTransformECC, translation, then warpAffine) on the same
// page in the same run; one core each, thread CPU time, the two taking
// turns in rounds (the odd rounds in the reverse order): the median of the
// rounds with the lowest and the highest, the ratio the median of the
// rounds' ratios. Both sides' page lies in a mapping of its own advised for
// huge pages, placed the same way (HugePageCopy and the peer's
// huge_page_copy).
// The two do different work for the same end: we neutralise the fringes
// in one pass, OpenCV registers the whole planes. Then, for pages shifted
// by 1 and 2 pixels across and along the lines, the fringe pixels around
// the text before and after (no peer: the figure is ours alone). Our
// first output and each of those is hashed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_against.h"
#include "bench_support.h"
#include "lumivex/lumivex.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

struct Shift {
    int rx, ry, bx, by; // red and blue planes against green, in pixels
};

// Text-like strokes in lines of words.
std::vector<uint8_t> makeInk()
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
    return ink;
}

std::vector<uint8_t> makePage(const std::vector<uint8_t> &ink, Shift s)
{
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    auto inkAt = [&](int x, int y) {
        return x >= 0 && x < kWidth && y >= 0 && y < kHeight && ink[size_t(y) * kWidth + x] != 0;
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = inkAt(x - s.rx, y - s.ry) ? 20 : 240;
            p[1] = inkAt(x, y) ? 20 : 240;
            p[2] = inkAt(x - s.bx, y - s.by) ? 20 : 240;
        }
    return rgb;
}

// 1 within 3 pixels of a stroke: a square dilation, rows then columns.
std::vector<uint8_t> nearInk(const std::vector<uint8_t> &ink)
{
    std::vector<uint8_t> across(ink.size(), 0), near(ink.size(), 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int d = -3; d <= 3; ++d)
                if (x + d >= 0 && x + d < kWidth && ink[size_t(y) * kWidth + x + d])
                    across[size_t(y) * kWidth + x] = 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int d = -3; d <= 3; ++d)
                if (y + d >= 0 && y + d < kHeight && across[size_t(y + d) * kWidth + x])
                    near[size_t(y) * kWidth + x] = 1;
    return near;
}

// Pixels near the text whose channels differ by more than 40 levels.
long fringePixels(const uint8_t *rgb, const std::vector<uint8_t> &near)
{
    long n = 0;
    for (size_t i = 0; i < near.size(); ++i) {
        const uint8_t *p = rgb + 3 * i;
        const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
        n += (near[i] && spread > 40) ? 1 : 0;
    }
    return n;
}

NIDATA recordOfPage()
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = kWidth * 3;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    return ni;
}

// The output of a call, the first time under its name.
void take(bench::Outputs &outputs, const std::string &what, long result, long status, const void *des)
{
    outputs.first(what, [&](bench::OutputHash &h) {
        h.number(result).number(status);
        if (result == 0 && des != nullptr)
            h.image(des, kWidth, kHeight, 24, size_t(kWidth) * 3);
    });
}

// Fringe pixels before and after, per shift of the planes.
bool printFringes(const std::vector<uint8_t> &ink, bench::Outputs &outputs)
{
    const std::vector<uint8_t> near = nearInk(ink);
    const struct {
        const char *name;
        Shift shift;
    } cases[] = {
        {"red 1 across", {1, 0, 0, 0}}, {"red 1 along", {0, 1, 0, 0}}, {"red +1, blue -1 across", {1, 0, -1, 0}},
        {"red 2 across", {2, 0, 0, 0}}, {"red 2 along", {0, 2, 0, 0}}, {"red +2, blue -2 across", {2, 0, -2, 0}},
    };
    std::printf("Colour fringe pixels within 3 pixels of the text (channels more than 40 apart)\n");
    std::printf("  %-24s %10s %10s %8s\n", "planes shifted", "before", "after", "reduced");
    for (const auto &c : cases) {
        const std::vector<uint8_t> page = makePage(ink, c.shift);
        NIDATA ni = recordOfPage();
        void *des = nullptr;
        long status = 0;
        const long result = ColorRegistration(const_cast<uint8_t *>(page.data()), &des, &ni, nullptr, &status);
        take(outputs, std::string("fringes, ") + c.name, result, status, des);
        if (result != 0) {
            std::printf("ColorRegistration failed\n");
            return false;
        }
        const long before = fringePixels(page.data(), near);
        const long after = fringePixels(static_cast<uint8_t *>(des), near);
        FreeMemory(des);
        std::printf("  %-24s %10ld %10ld %7.1f%%\n", c.name, before, after,
                    before > 0 ? 100.0 * double(before - after) / double(before) : 0.0);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    InitializeLib(nullptr);
    const std::vector<uint8_t> ink = makeInk();
    // Red 1 pixel right, blue 2 left.
    const std::vector<uint8_t> made = makePage(ink, Shift{1, 0, -2, 0});
    const bench::HugePageCopy page(made);
    if (!older.empty()) {
        bench::Against against("bench_colour_registration", older, repetitions);
        against.compare("ColorRegistration", [&](bench::AgainstSide &side) {
            bench::callPageExport(side, "ColorRegistration", page.data(), recordOfPage(), nullptr,
                                  [](const NIDATA &, long) {
                                      return bench::PageLayout{size_t(kWidth) * 3, size_t(kWidth) * 3, kHeight};
                                  });
        });
        against.print();
        return 0;
    }
    std::vector<uint8_t> out(made.size());
    bench::Outputs outputs;
    bench::printLoad();
    bench::OpenCVPeer peer("bench_colour_registration", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.rgb", &made}},
                           {std::to_string(kWidth), std::to_string(kHeight)});
    NIDATA ni = recordOfPage();
    long result = 0;
    const auto samples = bench::interleavedRounds(
        repetitions, {[&] {
                          void *des = out.data();
                          long status = 0, r = 0;
                          const double ms = bench::millisecondsOf([&] {
                              r = ColorRegistration(const_cast<uint8_t *>(page.data()), &des, &ni, nullptr, &status);
                          });
                          result = r != 0 ? r : result;
                          take(outputs, "colour registration", r, status, des);
                          return ms;
                      },
                      [&] { return peer.time("align_channels"); }});
    if (result != 0) {
        std::printf("ColorRegistration failed: %ld\n", result);
        return 1;
    }
    std::printf("ColorRegistration on A4 at 300 dpi (%d x %d), %d interleaved rounds, one core;\n"
                "median (lowest-highest) of thread CPU ms; ratio = ours / OpenCV, the median of the rounds' ratios\n"
                "  ours: the colour fringes beside dark strokes neutralised in one pass\n"
                "  OpenCV: red and blue registered onto green (findTransformECC, translation), shifted into place\n"
                "    (warpAffine): a different method for the same end\n"
                "  both sides' page: a copy in a mapping of its own, on a 2 MB boundary and advised for huge pages\n"
                "    before it is written (the same way on both sides); working memory as each side's allocator\n"
                "    gives it; page in huge pages: %s\n",
                kWidth, kHeight, repetitions, page.hugePagesShown(peer.hugeKilobytes("page.rgb")).c_str());
    std::printf("  %-22s %-26s %-26s %s\n", "operation", "ours ms", "OpenCV ms", "ratio");
    std::printf("  %-22s %-26s %-26s %s\n", "colour registration", bench::shown(bench::spreadOf(samples[0])).c_str(),
                bench::shown(bench::spreadOf(samples[1])).c_str(),
                bench::shown(bench::ratioOf(samples[0], samples[1]), 4).c_str());
    const bool fringesMeasured = printFringes(ink, outputs);
    outputs.print();
    TerminateLib();
    return fringesMeasured ? 0 : 1;
}
