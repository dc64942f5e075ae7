// bench_colour - speed of the colour family's operations on an A4 page at
// 300 dpi, with OpenCV measured in the same run on one core. The page
// (colour_page.h): tinted paper, coloured blocks and dark strokes over a
// form printed in red (rules, column lines, light red field boxes), so
// that each dropout has ink to remove and the fast and quality modes
// remove different pixels.
//
// DoFilter (blur, sharpen, unsharp mask at level 8) runs on a colour page
// (24-bit, filtered on luma) and on a gray page; each is set against
// OpenCV doing the filtering with the same 9 x 9 kernel over the same page:
// for colour, RGB to YCrCb, the luma plane taken out into a plane of its
// own (as the library filters rows of luma), filter2D on it, put back, back
// to RGB; for gray, filter2D on the page. The library also mixes the
// smoothed and the source value by the level (blur), adds back their
// difference (sharpen) or does so only above a threshold (unsharp): work
// the peer does not do. The page operations follow:
// background processing (automatic, text and smoothing kinds) against an
// OpenCV page whitening (gray conversion, adaptive threshold, paper set to
// white), and automatic colour detection on the colour page and on its gray
// copy (where the whole page is examined and then thresholded) against
// OpenCV's HSV conversion with a saturation count. The dropouts (one colour,
// a list, and the automatic dropout of AdvColorDrop2, of its infrared
// variant and of AdvColorDrop3 in fast and quality modes) are set against an
// OpenCV hue-window dropout into gray. Those peers do a pass of the same
// kind over the page, not the library's steps: their ratios say how the
// library's cost compares with one such pass.
//
// Ours and OpenCV's runs take turns in rounds (the odd rounds in the
// reverse order); each figure is the median of the rounds, with the
// lowest and the highest, in CPU time of the thread; the ratio is the
// median of the rounds' ratios. The pages lie in mappings of their own
// advised for huge pages, placed the same way on both sides (HugePageCopy
// and the peer's huge_page_copy). Each operation's first output is hashed.
//
// With --against PATH it runs the same operations through the tree's
// libLumivex.so and an earlier one instead (bench_against.h).
//
// Usage: bench_colour [rounds] [--against PATH]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "bench_against.h"
#include "bench_support.h"
#include "colour_page.h"
#include "colour/filters.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

using cpage::kHeight;
using cpage::kResolution;
using cpage::kWidth;
using cpage::Page;

/* The page's planes as the library reads them, each a copy on huge pages
 * as the peer places its own. */
struct MappedPage {
    explicit MappedPage(const Page &p) : rgb(p.rgb), gray(p.gray), grayRgb(p.grayRgb), infrared(p.infrared) {}
    bench::HugePageCopy rgb, gray, grayRgb, infrared;
};

/* Our output of an operation into `outputs`, the first time: the result,
 * the status, the size the record gives back, and the page's pixels in the
 * output's layout (bilevel rows BW.BytesPerLine apart, or Pixel when 0). */
void take(bench::Outputs &outputs, const std::string &what, long result, long status, const NIDATA &ni, const void *out,
          int bitsPerPixel)
{
    outputs.first(what, [&](bench::OutputHash &h) {
        h.number(result).number(status).number(ni.OutImage.ImageWidth).number(ni.OutImage.ImageHeight);
        if (result != 0 || out == nullptr)
            return;
        const size_t packed = (size_t(kWidth) * size_t(bitsPerPixel) + 7) / 8;
        const size_t stride =
            bitsPerPixel == 1 && ni.OutImage.BW.BytesPerLine != 0 ? ni.OutImage.BW.BytesPerLine : packed;
        h.image(out, kWidth, kHeight, bitsPerPixel, stride);
    });
}

std::vector<uint8_t> kernelText()
{
    std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> k{};
    long w = 0, h = 0, n = 0;
    fGetFixedFilter(k.data(), &w, &h, &n, LVF_KERNEL_SMOOTH, 4, LVF_KERNEL_SHIFT);
    std::string text = std::to_string(w);
    for (long t = 0; t < n; ++t)
        text += " " + std::to_string(k[t]);
    return {text.begin(), text.end()};
}

NIDATA filterRecord(bool colour, uint8_t filter)
{
    NIDATA ni{};
    ni.InImage.ScanMode = colour ? 4 : 2;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = colour ? kWidth * 3 : kWidth;
    ni.InImage.XRes = ni.InImage.YRes = kResolution;
    ni.OutImage.Filter = filter;
    ni.OutImage.Mask = 8;
    return ni;
}

long runFilter(const MappedPage &p, bool colour, uint8_t filter, std::vector<uint8_t> &out, bench::Outputs &outputs,
               const std::string &what)
{
    NIDATA ni = filterRecord(colour, filter);
    void *dst = out.data();
    long status = 0;
    const long result =
        DoFilter(const_cast<uint8_t *>(colour ? p.rgb.data() : p.gray.data()), &dst, &ni, nullptr, &status);
    take(outputs, what, result, status, ni, dst, colour ? 24 : 8);
    return result;
}

NIDATA backgroundRecord(uint8_t smooth)
{
    NIDATA ni = cpage::colourRecord();
    ni.OutImage.BackgroundSmooth = smooth;
    ni.OutImage.Mask = 10;
    return ni;
}

long runBackground(const MappedPage &p, uint8_t smooth, std::vector<uint8_t> &out, bench::Outputs &outputs,
                   const std::string &what)
{
    NIDATA ni = backgroundRecord(smooth);
    void *dst = out.data();
    long status = 0;
    const long result = BackgroundProcess(const_cast<uint8_t *>(p.rgb.data()), &dst, &ni, nullptr, &status);
    take(outputs, what, result, status, ni, dst, 24);
    return result;
}

/* Decision on the page; a page without colour is thresholded into out
 * (a colour page: a copy of it). */
NIDATA autoColourRecord()
{
    NIDATA ni = cpage::colourRecord();
    ni.OutImage.ACThreshold = 40;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.BWThreshold = 128;
    return ni;
}

long runAutoColour(const uint8_t *rgb, std::vector<uint8_t> &out, long *status, bench::Outputs &outputs,
                   const std::string &what)
{
    NIDATA ni = autoColourRecord();
    void *dst = AllocateMemory(nullptr, static_cast<uint32_t>(out.size()), 0);
    const long result = AutoColorDetection(const_cast<uint8_t *>(rgb), &dst, &ni, nullptr, status);
    take(outputs, what, result, *status, ni, dst, *status == -1002 ? 24 : 1);
    FreeMemory(dst);
    return result;
}

/* Gray rendering of the colour page: 0 document, 1 photo. */
long runGray(const MappedPage &p, uint8_t mode, std::vector<uint8_t> &out, bench::Outputs &outputs,
             const std::string &what)
{
    NIDATA ni = cpage::colourRecord();
    ni.OutImage.Gray.Mode = mode;
    void *dst = AllocateMemory(nullptr, static_cast<uint32_t>(out.size()), 0);
    long status = 0;
    const long result = GrayQuality(const_cast<uint8_t *>(p.rgb.data()), &dst, &ni, nullptr, &status);
    take(outputs, what, result, status, ni, dst, 8);
    FreeMemory(dst);
    return result;
}

/* Dropout into gray (rendered as a document) or bilevel (fixed
 * threshold): red ink by its channel, or a list of two colours. */
NIDATA dropoutRecord(bool list, bool bilevel)
{
    NIDATA ni = cpage::colourRecord();
    ni.OutImage.OutMode = bilevel ? 1 : 2;
    ni.OutImage.Gray.AdvDrop = ni.OutImage.BW.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = ni.OutImage.BW.ColorFilter = list ? 4 : 1;
    ni.OutImage.Gray.DropThreshold = ni.OutImage.BW.DropThreshold = 40;
    ni.OutImage.Gray.BackgroundLevel = 230;
    ni.OutImage.BW.BWThreshold = 128;
    ni.OutImage.BW.BackgroundColor = 255;
    return ni;
}

/* The list of two colours the list dropout takes out. */
std::array<DropColor, 2> dropColours()
{
    std::array<DropColor, 2> colours{};
    colours[0] = {200, 40, 40, 50, 255, {}};
    colours[1] = {40, 60, 200, 50, 255, {}};
    return colours;
}

long runDropout(const MappedPage &p, bool list, bool bilevel, std::vector<uint8_t> &out, bench::Outputs &outputs,
                const std::string &what)
{
    NIDATA ni = dropoutRecord(list, bilevel);
    std::array<DropColor, 2> colours = dropColours();
    CustomColorStructure custom{colours.data(), 2};
    void *dst = AllocateMemory(nullptr, static_cast<uint32_t>(out.size()), 0);
    long status = 0;
    auto *src = const_cast<uint8_t *>(p.rgb.data());
    const long result =
        list ? AdvColorDrop3(src, &dst, &ni, &custom, &status) : AdvColorDrop(src, &dst, &ni, nullptr, &status);
    take(outputs, what, result, status, ni, dst, bilevel ? 1 : 8);
    FreeMemory(dst);
    return result;
}

/* The automatic dropout (AdvDrop 0x41 fast, 0x81 quality) of one of the
 * three exports that offer it, into gray or bilevel output. */
enum class AutoExport {
    Drop2,
    Drop2Infrared,
    Drop3
};

long runAutoDropout(const MappedPage &p, AutoExport which, uint8_t advDrop, uint8_t filter, bool bilevel,
                    std::vector<uint8_t> &out, bench::Outputs &outputs, const std::string &what)
{
    NIDATA ni = cpage::autoDropoutRecord(advDrop, filter, bilevel);
    void *dst = AllocateMemory(nullptr, static_cast<uint32_t>(out.size()), 0);
    long status = 0;
    auto *src = const_cast<uint8_t *>(p.rgb.data());
    long result = 0;
    switch (which) {
    case AutoExport::Drop2: result = AdvColorDrop2(src, &dst, &ni, nullptr, &status); break;
    case AutoExport::Drop2Infrared:
        result = AdvColorDrop2_IR(src, const_cast<uint8_t *>(p.infrared.data()), &dst, &ni, nullptr, nullptr, &status);
        break;
    case AutoExport::Drop3: {
        CustomColorStructure none{nullptr, 0};
        result = AdvColorDrop3(src, &dst, &ni, &none, &status);
        break;
    }
    }
    take(outputs, what, result, status, ni, dst, bilevel ? 1 : 8);
    FreeMemory(dst);
    return result;
}

/* One timed operation of ours (given its name, under which it takes its
 * output) and the peer's operation it is set against. */
struct Timed {
    std::string name;
    std::function<long(const std::string &)> run;
    const char *reference;
};

/* The rounds of each operation, ours and the peer's: samples in ms. */
struct Rounds {
    std::vector<double> ours, theirs;
};

/* Every operation and its peer take turns, round by round. */
std::vector<Rounds> measure(const std::vector<Timed> &operations, int rounds, bench::OpenCVPeer &peer)
{
    std::vector<std::function<double()>> sides;
    for (const Timed &op : operations) {
        sides.push_back([&op] {
            long result = 0;
            const double ms = bench::millisecondsOf([&] { result = op.run(op.name); });
            if (result != 0)
                std::printf("  %s failed: %ld\n", op.name.c_str(), result);
            return ms;
        });
        sides.push_back([&op, &peer] { return peer.time(op.reference); });
    }
    const auto samples = bench::interleavedRounds(rounds, sides);
    std::vector<Rounds> figures;
    for (size_t k = 0; k < operations.size(); ++k)
        figures.push_back({samples[2 * k], samples[2 * k + 1]});
    return figures;
}

void print(const std::vector<Timed> &operations, const std::vector<Rounds> &figures)
{
    std::printf("  %-24s %-26s %-26s %s\n", "operation", "ours ms", "OpenCV ms", "ratio");
    for (size_t k = 0; k < operations.size(); ++k) {
        const Rounds &f = figures[k];
        std::printf("  %-24s %-26s %-26s %s\n", operations[k].name.c_str(),
                    bench::shown(bench::spreadOf(f.ours)).c_str(), bench::shown(bench::spreadOf(f.theirs)).c_str(),
                    bench::shown(bench::ratioOf(f.ours, f.theirs), 3).c_str());
    }
}

/* The operations above through the tree's library and an earlier one:
 * each output is the library's own (none is passed in) and is freed with
 * its FreeMemory outside the timed call. */
int compareAgainst(const std::string &older, int rounds, const MappedPage &p)
{
    using Call = std::function<long(const bench::AgainstSide &, void **, NIDATA &, long *)>;
    struct Case {
        std::string name;
        NIDATA record;
        int bitsPerPixel; // 0: 24 when the page is found coloured, else 1
        Call call;
    };
    auto *rgb = const_cast<uint8_t *>(p.rgb.data());
    auto *infrared = const_cast<uint8_t *>(p.infrared.data());
    const auto plain = [](const char *name, uint8_t *src) -> Call {
        return [name, src](const bench::AgainstSide &side, void **dst, NIDATA &ni, long *status) {
            using Fn = long (*)(void *, void **, pLNIDATA, void *, long *);
            return side.exportOf<Fn>(name)(src, dst, &ni, nullptr, status);
        };
    };
    const auto drop3 = [rgb](bool list) -> Call {
        return [rgb, list](const bench::AgainstSide &side, void **dst, NIDATA &ni, long *status) {
            std::array<DropColor, 2> colours = dropColours();
            CustomColorStructure custom{list ? colours.data() : nullptr, uint8_t(list ? 2 : 0)};
            return side.exportOf<decltype(&AdvColorDrop3)>("AdvColorDrop3")(rgb, dst, &ni, &custom, status);
        };
    };
    const Call drop2Infrared = [rgb, infrared](const bench::AgainstSide &side, void **dst, NIDATA &ni, long *status) {
        return side.exportOf<decltype(&AdvColorDrop2_IR)>("AdvColorDrop2_IR")(rgb, infrared, dst, &ni, nullptr,
                                                                              nullptr, status);
    };
    std::vector<Case> cases;
    for (const bool colour : {true, false})
        for (const auto &[filter, name] : {std::pair{1, "blur"}, std::pair{2, "sharpen"}, std::pair{3, "unsharp"}})
            cases.push_back({std::string("DoFilter ") + name + (colour ? " colour" : " gray"),
                             filterRecord(colour, uint8_t(filter)), colour ? 24 : 8,
                             plain("DoFilter", const_cast<uint8_t *>(colour ? rgb : p.gray.data()))});
    for (const auto &[smooth, name] : {std::pair{0x00, "auto"}, std::pair{0x10, "text"}, std::pair{0x40, "smooth"}})
        cases.push_back({std::string("BackgroundProcess ") + name, backgroundRecord(uint8_t(smooth)), 24,
                         plain("BackgroundProcess", rgb)});
    cases.push_back({"AutoColorDetection colour", autoColourRecord(), 0, plain("AutoColorDetection", rgb)});
    cases.push_back({"AutoColorDetection gray", autoColourRecord(), 0,
                     plain("AutoColorDetection", const_cast<uint8_t *>(p.grayRgb.data()))});
    for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        NIDATA ni = cpage::colourRecord();
        ni.OutImage.Gray.Mode = mode;
        cases.push_back({mode == 0 ? "GrayQuality document" : "GrayQuality photo", ni, 8, plain("GrayQuality", rgb)});
    }
    cases.push_back({"AdvColorDrop red, gray", dropoutRecord(false, false), 8, plain("AdvColorDrop", rgb)});
    cases.push_back({"AdvColorDrop red, bilevel", dropoutRecord(false, true), 1, plain("AdvColorDrop", rgb)});
    cases.push_back({"AdvColorDrop3 list, gray", dropoutRecord(true, false), 8, drop3(true)});
    struct Auto {
        const char *name;
        uint8_t advDrop, filter;
        bool bilevel;
        Call call;
    };
    const Auto autos[] = {{"AdvColorDrop2 fast red, gray", 0x41, 1, false, plain("AdvColorDrop2", rgb)},
                          {"AdvColorDrop2 fast auto, gray", 0x41, 5, false, plain("AdvColorDrop2", rgb)},
                          {"AdvColorDrop2 quality red, gray", 0x81, 1, false, plain("AdvColorDrop2", rgb)},
                          {"AdvColorDrop2 quality auto, gray", 0x81, 5, false, plain("AdvColorDrop2", rgb)},
                          {"AdvColorDrop2 quality auto, bw", 0x81, 5, true, plain("AdvColorDrop2", rgb)},
                          {"AdvColorDrop2_IR quality auto", 0x81, 5, false, drop2Infrared},
                          {"AdvColorDrop3 fast red, gray", 0x41, 1, false, drop3(false)},
                          {"AdvColorDrop3 quality auto, bw", 0x81, 5, true, drop3(false)}};
    for (const Auto &a : autos)
        cases.push_back({a.name, cpage::autoDropoutRecord(a.advDrop, a.filter, a.bilevel), a.bilevel ? 1 : 8, a.call});

    bench::Against against("bench_colour", older, rounds);
    for (const Case &c : cases)
        against.compare(c.name, [&](bench::AgainstSide &side) {
            NIDATA ni = c.record;
            void *dst = nullptr;
            long status = 0, result = 0;
            side.timed([&] { result = c.call(side, &dst, ni, &status); });
            side.number("result", result);
            side.number("status", status);
            side.output("record", &ni, sizeof ni);
            const int bits = c.bitsPerPixel != 0 ? c.bitsPerPixel : status == -1002 ? 24 : 1;
            const size_t packed = (size_t(kWidth) * size_t(bits) + 7) / 8;
            if (result == 0 && dst != nullptr)
                side.rows("page", dst, packed,
                          bits == 1 && ni.OutImage.BW.BytesPerLine != 0 ? ni.OutImage.BW.BytesPerLine : packed,
                          kHeight);
            side.exportOf<decltype(&FreeMemory)>("FreeMemory")(dst);
        });
    against.print();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    InitializeLib(nullptr);
    const Page made = cpage::colourPage();
    const MappedPage page(made);
    if (!older.empty())
        return compareAgainst(older, rounds, page);
    const std::vector<uint8_t> kernel = kernelText();
    std::vector<uint8_t> out(made.rgb.size());
    bench::Outputs outputs;
    bench::printLoad();
    bench::OpenCVPeer peer("bench_colour", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT,
                           {{"page.rgb", &made.rgb}, {"page.gray", &made.gray}, {"kernel.txt", &kernel}},
                           {std::to_string(kWidth), std::to_string(kHeight)});
    std::vector<Timed> filters;
    for (const bool colour : {true, false})
        for (const auto &[filter, name] : {std::pair{1, "blur"}, std::pair{2, "sharpen"}, std::pair{3, "unsharp"}})
            filters.push_back({std::string(name) + (colour ? " colour" : " gray"),
                               [&, colour, filter = filter](const std::string &what) {
                                   return runFilter(page, colour, filter, out, outputs, what);
                               },
                               colour ? "filter2d_luma" : "filter2d_gray"});
    const auto filterFigures = measure(filters, rounds, peer);
    std::printf("DoFilter on A4 at 300 dpi (%d x %d, 9 x 9 kernel, level 8), one core, %d interleaved rounds:\n"
                "  median (lowest-highest) of thread CPU ms; ratio = ours / OpenCV, the median of the rounds' ratios\n",
                kWidth, kHeight, rounds);
    std::printf("  ours, colour: luma of each row, the kernel over the luma rows, each row to YCbCr, the level's\n"
                "    rule on luma (blur: mix of smoothed and source; sharpen: the difference added back; unsharp:\n"
                "    the same where it passes the threshold), back to RGB\n"
                "  ours, gray: the kernel over the rows, the level's rule on each pixel\n"
                "  OpenCV, colour: cvtColor to YCrCb, extractChannel of luma (a plane of its own), filter2D on it,\n"
                "    insertChannel, cvtColor back to RGB\n"
                "  OpenCV, gray: filter2D on the page\n"
                "  differs: OpenCV applies no level rule (the smoothed value is its output); ours writes into\n"
                "    the caller's buffer, OpenCV allocates its arrays in every run\n"
                "  both sides' pages: a copy each in a mapping of its own, on a 2 MB boundary and advised for\n"
                "    huge pages before it is written (the same way on both sides); working memory as each\n"
                "    side's allocator gives it\n");
    std::printf("  colour page in huge pages: %s\n", page.rgb.hugePagesShown(peer.hugeKilobytes("page.rgb")).c_str());
    std::printf("  gray page in huge pages: %s\n", page.gray.hugePagesShown(peer.hugeKilobytes("page.gray")).c_str());
    print(filters, filterFigures);

    long colourStatus = 0, grayStatus = 0;
    const std::vector<Timed> pageOperations = {
        {"background auto", [&](const std::string &what) { return runBackground(page, 0x00, out, outputs, what); },
         "whiten_page"},
        {"background text", [&](const std::string &what) { return runBackground(page, 0x10, out, outputs, what); },
         "whiten_page"},
        {"background smooth", [&](const std::string &what) { return runBackground(page, 0x40, out, outputs, what); },
         "whiten_page"},
        {"auto colour, colour",
         [&](const std::string &what) { return runAutoColour(page.rgb.data(), out, &colourStatus, outputs, what); },
         "hsv_count"},
        {"auto colour, gray",
         [&](const std::string &what) { return runAutoColour(page.grayRgb.data(), out, &grayStatus, outputs, what); },
         "hsv_count"},
        {"gray document", [&](const std::string &what) { return runGray(page, 0, out, outputs, what); }, "gray_levels"},
        {"gray photo", [&](const std::string &what) { return runGray(page, 1, out, outputs, what); }, "gray_levels"},
        {"dropout red, gray",
         [&](const std::string &what) { return runDropout(page, false, false, out, outputs, what); }, "hsv_drop"},
        {"dropout red, bilevel",
         [&](const std::string &what) { return runDropout(page, false, true, out, outputs, what); }, "hsv_drop"},
        {"dropout list, gray",
         [&](const std::string &what) { return runDropout(page, true, false, out, outputs, what); }, "hsv_drop"},
        {"drop2 fast red, gray",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop2, 0x41, 1, false, out, outputs, what);
         },
         "hsv_drop"},
        {"drop2 fast auto, gray",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop2, 0x41, 5, false, out, outputs, what);
         },
         "hsv_drop"},
        {"drop2 quality red, gray",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop2, 0x81, 1, false, out, outputs, what);
         },
         "hsv_drop"},
        {"drop2 quality auto, gray",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop2, 0x81, 5, false, out, outputs, what);
         },
         "hsv_drop"},
        {"drop2 quality auto, bw",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop2, 0x81, 5, true, out, outputs, what);
         },
         "hsv_drop"},
        {"drop2 IR quality auto",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop2Infrared, 0x81, 5, false, out, outputs, what);
         },
         "hsv_drop"},
        {"drop3 fast red, gray",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop3, 0x41, 1, false, out, outputs, what);
         },
         "hsv_drop"},
        {"drop3 quality auto, bw",
         [&](const std::string &what) {
             return runAutoDropout(page, AutoExport::Drop3, 0x81, 5, true, out, outputs, what);
         },
         "hsv_drop"},
    };
    const auto pageFigures = measure(pageOperations, rounds, peer);
    std::printf("Page operations on the same page, one core, %d interleaved rounds (aim: under 250 ms)\n", rounds);
    std::printf("  the page: tinted paper, coloured blocks, dark strokes over a form printed in red (rules, column\n"
                "    lines, light red field boxes)\n");
    std::printf("  ours: the library's exports (background processing, automatic colour detection, gray\n"
                "    rendering, dropouts), each with its own analysis of the page\n"
                "  OpenCV (one pass of the same kind, not the same steps):\n"
                "    whiten_page  cvtColor to gray, adaptiveThreshold mean 31, the paper set to white\n"
                "    hsv_count    cvtColor to HSV, inRange of saturated pixels, countNonZero\n"
                "    gray_levels  cvtColor to gray, equalizeHist\n"
                "    hsv_drop     cvtColor to HSV, two inRange hue windows, cvtColor to gray, the ink set to paper\n"
                "  differs: the library analyses the page (paper colour, histograms, colour choice) before it\n"
                "    renders it; the peers run one fixed pass\n");
    print(pageOperations, pageFigures);
    std::printf("  (auto colour status: colour page %ld, gray page %ld)\n", colourStatus, grayStatus);
    bench::printLoad();
    outputs.print();
    TerminateLib();
    return 0;
}
