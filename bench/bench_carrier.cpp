// bench_carrier: the continuous form-paper split of A4 300-dpi pages
// (ContFormPaper on a drawn fan-fold run fed in one-inch strips, gray and
// colour) and the two-side merge (Merge2Side on an A4 300-dpi colour front
// and rear, side by side, without and with the carrier-sheet check), per
// page, against the crop engine's per-page time (DeskewCropCont +
// GetDeskewCropContImage on an A4 300-dpi colour page) in the same run.
// Prints each per page and the ratio to the crop engine (below 1: faster);
// a merge's page is one side (a merge crops two). Wall time and the
// process's CPU time (all its threads: the work one core would do). The
// five measurements take turns in rounds (the odd rounds in the reverse
// order); each figure is the median of the rounds with the lowest and the
// highest, and a ratio is the median of the rounds' ratios. Each
// measurement's first outputs (the split's every page) are hashed, outside
// the times.
//
// The reference is the same library's crop engine, not an outside peer:
// the split cuts a fan-fold run fed in strips at its cut lines and crops
// the pages to the paper's width (no deskew), the merge crops and deskews
// both sides and joins them, the crop engine detects, deskews and crops
// one page.
//
// `bench_carrier --runs N` takes N rounds (default 5);
// `--split-only` times the colour split alone and `--merge-only` the plain
// merge alone (for a profiler);
// `--sheets` times type-6 carrier sheets instead (DeskewCropCont +
// GetDeskewCropContImage on a 300-dpi gray sheet with its document
// top-aligned, and with one that is not, AutoCrop bit 7), against the same
// crop engine page, with a settings file that enables the carrier-sheet
// types (read once per process: the other measurements run without it);
// `--library PATH` loads another build of libLumivex.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "carrier_page.h"
#include "library_loader.h"
#include "sheet_scan.h"
#include "fanfold.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "page_record.h"
#include "synthetic_page.h"

namespace {

// Wall and CPU milliseconds per page, one sample a round.
struct PerPage {
    std::vector<double> wall, cpu;
};

// Times one run from construction (wall, and the process's CPU: all its
// threads), the untimed work left out; keep() divides by the pages it did
// and answers the CPU per page.
struct Stopwatch {
    double wall = bench::wallMilliseconds();
    double cpu = bench::processMilliseconds();
    double keep(PerPage *into, double pages) const
    {
        into->wall.push_back((bench::wallMilliseconds() - wall) / pages);
        into->cpu.push_back((bench::processMilliseconds() - cpu) / pages);
        return into->cpu.back();
    }
};

// An output page: its size and its packed rows.
void hashPage(bench::OutputHash &h, const void *page, const NIDATA &ni, int channels)
{
    h.image(page, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, 8 * channels,
            size_t(ni.OutImage.ImageWidth) * size_t(channels));
}

struct Library {
    decltype(&DeskewCropCont) cont = nullptr;
    decltype(&GetDeskewCropContImage) get = nullptr;
    decltype(&ContFormPaper) formPaper = nullptr;
    decltype(&Merge2Side) merge = nullptr;
    decltype(&FreeMemory) release = nullptr;
};

// One page through the strip entry and its read-back (the lines it asks
// for taken from `next`, or none), timed; the first run's answers and page
// hashed into `outputs`.
double stripAndRead(const Library &lib, uint8_t *src, uint8_t *next, NIDATA *ni, void **des, int channels,
                    const std::string &what, PerPage *into, bench::Outputs &outputs)
{
    long status = 0, request = 0;
    const Stopwatch watch;
    const long analysed = lib.cont(src, nullptr, ni, nullptr, &status, &request);
    const long read = lib.get(src, des, ni, next, &status, next != nullptr ? request : 0);
    const double cpu = watch.keep(into, 1);
    outputs.first(what, [&](bench::OutputHash &h) {
        h.number(analysed).number(read).number(status).number(request);
        if (read == 0 && *des != nullptr)
            hashPage(h, *des, *ni, channels);
    });
    return cpu;
}

// The crop engine on one A4 colour page: one run a call.
class CropRun {
public:
    explicit CropRun(const Library &lib) : lib_(lib)
    {
        croppage::PageDesign design;
        design.angle = 4.0;
        design.channels = 3;
        page_ = croppage::makePage(design);
        cut_ = page_.height - int(0.5 * 300) - 300;
        ni_.InImage.ScanType = 1;
        ni_.InImage.ScanMode = 4;
        ni_.InImage.BitsPerPixel = 24;
        ni_.InImage.SamplePerPixel = 3;
        ni_.InImage.Pixel = uint32_t(page_.width);
        ni_.InImage.Line = uint32_t(cut_);
        ni_.InImage.BytesPerLine = uint32_t(page_.width * 3);
        ni_.InImage.XRes = ni_.InImage.YRes = 300;
        ni_.InImage.CurPages = 1;
        ni_.OutImage.OutMode = 4;
        ni_.OutImage.AutoCrop = 0x11;
        ni_.OutImage.Rotate = 1;
    }
    CropRun(const CropRun &) = delete;
    CropRun &operator=(const CropRun &) = delete;
    ~CropRun() { lib_.release(des_); }

    double run(PerPage *into, bench::Outputs &outputs)
    {
        auto *src = const_cast<uint8_t *>(page_.pixels.data());
        uint8_t *next = src + size_t(cut_) * page_.width * 3;
        return stripAndRead(lib_, src, next, &ni_, &des_, 3, "crop engine", into, outputs);
    }

private:
    const Library &lib_;
    croppage::Page page_;
    int cut_ = 0;
    NIDATA ni_{};
    void *des_ = nullptr;
};

// The form-paper split of a drawn A4 run fed in one-inch strips: one run
// of the whole fan-fold a call, per page it cut.
class SplitRun {
public:
    SplitRun(const Library &lib, int channels, std::string what)
        : lib_(lib), channels_(channels), what_(std::move(what))
    {
        lv::cfp::test::FanfoldDrawing d;
        d.dpi = 300;
        d.pages = 4;
        d.pageInches = 11.69;
        d.paperWidth = 8.27;
        d.scanWidth = 9.0;
        d.cutLines = true;
        d.channels = channels;
        run_ = lv::cfp::test::drawFanfold(d);
        base_.InImage.ScanType = 1;
        base_.InImage.ScanMode = channels == 1 ? 2 : 4;
        base_.InImage.BitsPerPixel = uint8_t(8 * channels);
        base_.InImage.SamplePerPixel = uint8_t(channels);
        base_.InImage.Pixel = uint32_t(run_.width);
        base_.InImage.BytesPerLine = uint32_t(run_.stride);
        base_.InImage.XRes = base_.InImage.YRes = 300;
        base_.InImage.BackgroundColor = 40;
        base_.OutImage.AutoCrop = 1;
        base_.OutImage.Reserved[0] = 2;
    }

    // CPU ms per page; negative when no page came out. The first run's
    // pages, in order, and how it ended are taken into `outputs`.
    double run(PerPage *into, bench::Outputs &outputs)
    {
        void *page = nullptr;
        long status = SS_CONTINUE, result = 0;
        int pages = 0, y = 0;
        const bool take = !outputs.taken(what_);
        bench::OutputHash hash;
        const Stopwatch watch;
        while (status == SS_CONTINUE) {
            NIDATA ni = base_;
            const int h = std::min(300, run_.height - y);
            ni.InImage.Line = uint32_t(std::max(h, 0));
            void *src = h > 0 ? const_cast<uint8_t *>(run_.row(y)) : nullptr;
            y += std::max(h, 0);
            long got = 0;
            result = lib_.formPaper(src, &page, &ni, &got, &status, y >= run_.height ? 1 : 0, 11.69f, 0, 0, 0);
            if (result != 0)
                break;
            pages += got != 0 ? 1 : 0;
            if (take && got != 0)
                bench::untimed([&] { hashPage(hash, page, ni, channels_); });
        }
        const double cpu = pages > 0 ? watch.keep(into, pages) : -1;
        if (pages == 0)
            into->wall.push_back(-1), into->cpu.push_back(-1);
        if (take)
            outputs.add(what_, hash.number(result).number(status).number(pages));
        lib_.release(page);
        pages_ = pages;
        return cpu;
    }
    int pages() const { return pages_; }

private:
    const Library &lib_;
    int channels_;
    std::string what_;
    lv::cfp::test::Fanfold run_;
    NIDATA base_{};
    int pages_ = 0;
};

// Merge2Side on an A4 colour front and rear, per side; autoCrop 0x51
// crops each side on its own, 0x41 also looks for a carrier sheet.
class MergeRun {
public:
    MergeRun(const Library &lib, uint8_t autoCrop, std::string what) : lib_(lib), what_(std::move(what))
    {
        croppage::PageDesign design;
        design.channels = 3;
        design.angle = 4.0;
        front_ = croppage::makePage(design);
        design.angle = -4.0; // the same turn the other way: the same page size
        design.seed = 2;
        rear_ = croppage::makePage(design);
        base_ = croptest::colourPageRecord(front_.width, front_.height, 300);
        base_.InImage.ScanType = 2;
        base_.InImage.BackgroundColor = 30;
        base_.OutImage.AutoCrop = autoCrop;
        base_.OutImage.Rotate = 1;
        base_.OutImage.Merge2Side = 0x01;
        base_.OutImage.Color.BackgroundColorR = base_.OutImage.Color.BackgroundColorG = 255;
        base_.OutImage.Color.BackgroundColorB = 255;
    }

    // CPU ms per side; negative when the two sides differ in size.
    double run(PerPage *into, bench::Outputs &outputs)
    {
        if (rear_.width != front_.width || rear_.height != front_.height) {
            result_ = -1;
            into->wall.push_back(-1), into->cpu.push_back(-1);
            return -1;
        }
        NIDATA ni = base_;
        void *des = nullptr;
        long status = 0;
        const Stopwatch watch;
        result_ = lib_.merge(const_cast<uint8_t *>(front_.pixels.data()), &des, &ni,
                             const_cast<uint8_t *>(rear_.pixels.data()), &status);
        const double cpu = watch.keep(into, 2);
        outputs.first(what_, [&](bench::OutputHash &h) {
            h.number(result_).number(status);
            if (result_ == 0 && des != nullptr)
                hashPage(h, des, ni, 3);
        });
        lib_.release(des);
        return cpu;
    }
    long result() const { return result_; }

private:
    const Library &lib_;
    std::string what_;
    croppage::Page front_, rear_;
    NIDATA base_{};
    long result_ = 0;
};

// A type-6 carrier sheet (300 dpi, gray, turned by 4 degrees) through the
// strip entry and its read: a 2.2 x 3 inch document top-aligned (AutoCrop
// 0x01), or 0.4 inch below the header and turned by 2 degrees in the sleeve
// (0x81). One run a call.
class SheetRun {
public:
    SheetRun(const Library &lib, bool topAligned, std::string what) : lib_(lib), what_(std::move(what))
    {
        lv::cs::test::CarrierPageDesign d;
        d.dpi = 300;
        d.backing = 40;
        d.sheetAngle = 4.0;
        d.docW = 2.2;
        d.docH = 3.0;
        d.docX = 0.6;
        d.docY = topAligned ? 0.835 : 1.235;
        d.docAngle = topAligned ? 0.0 : 2.0;
        page_ = lv::cs::test::drawCarrierPage(d);
        ni_ = lv::cs::test::pageRecord(page_, 1);
        ni_.OutImage.AutoCrop = topAligned ? 0x01 : 0x81;
    }
    SheetRun(const SheetRun &) = delete;
    SheetRun &operator=(const SheetRun &) = delete;
    ~SheetRun() { lib_.release(des_); }

    double run(PerPage *into, bench::Outputs &outputs)
    {
        NIDATA ni = ni_;
        return stripAndRead(lib_, page_.pixels.data(), nullptr, &ni, &des_, 1, what_, into, outputs);
    }

private:
    const Library &lib_;
    std::string what_;
    lv::cs::test::CarrierPage page_;
    NIDATA ni_{};
    void *des_ = nullptr;
};

// "wall median (lowest-highest) ms/unit (CPU median (lowest-highest))".
std::string perPageText(const PerPage &p, const char *unit = "page")
{
    return bench::shown(bench::spreadOf(p.wall), 1) + " ms/" + unit + " (CPU " +
           bench::shown(bench::spreadOf(p.cpu), 1) + ")";
}

// The ratios of a side to the crop engine, wall and CPU.
std::string ratioText(const PerPage &p, const PerPage &crop)
{
    return "ratio to crop engine " + bench::shown(bench::ratioOf(p.wall, crop.wall), 3) + " (CPU " +
           bench::shown(bench::ratioOf(p.cpu, crop.cpu), 3) + ")";
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    bool splitOnly = false, mergeOnly = false, sheets = false;
    std::string path = lvtest::kLumivexPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--split-only")
            splitOnly = true;
        else if (arg == "--merge-only")
            mergeOnly = true;
        else if (arg == "--sheets")
            sheets = true;
        else if (arg == "--library" && i + 1 < argc)
            path = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--split-only | --merge-only | --sheets] [--library PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    const lvtest::Library loaded(path);
    if (!loaded.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loaded.error().c_str());
        return 1;
    }
    Library lib;
    loaded.bind(lib.cont, "DeskewCropCont");
    loaded.bind(lib.get, "GetDeskewCropContImage");
    loaded.bind(lib.formPaper, "ContFormPaper");
    loaded.bind(lib.merge, "Merge2Side");
    loaded.bind(lib.release, "FreeMemory");
    auto init = loaded.symbol<decltype(&InitializeLibEx2)>("InitializeLibEx2");
    if (lib.cont == nullptr || lib.get == nullptr || lib.formPaper == nullptr || lib.release == nullptr ||
        lib.merge == nullptr || init == nullptr)
        return 1;
    init(nullptr, nullptr, nullptr, nullptr, nullptr);

    bench::Outputs outputs;
    if (splitOnly) {
        SplitRun split(lib, 3, "form-paper split, colour");
        PerPage times;
        for (int r = 0; r < runs; ++r)
            split.run(&times, outputs);
        std::printf("form-paper split (A4 colour) %s, median (lowest-highest) of %d runs\n", perPageText(times).c_str(),
                    runs);
        outputs.print();
        return 0;
    }
    if (mergeOnly) {
        MergeRun merge(lib, 0x51, "two-side merge, plain");
        PerPage times;
        for (int r = 0; r < runs; ++r)
            merge.run(&times, outputs);
        std::printf("two-side merge (A4 colour, plain, result %ld) %s, median (lowest-highest) of %d runs\n",
                    merge.result(), perPageText(times, "side").c_str(), runs);
        outputs.print();
        return 0;
    }
    if (sheets) {
        // The sheet tests' settings file (read once per process) in the
        // library this program loaded.
        if (!lv::cs::test::loadLibrary("CarrierSheetType=63\n", path))
            return 1;
        CropRun crop(lib);
        SheetRun top(lib, true, "type-6 sheet, top-aligned"), below(lib, false, "type-6 sheet, not top-aligned");
        PerPage cropTimes, topTimes, belowTimes;
        bench::interleavedRounds(runs, {[&] { return crop.run(&cropTimes, outputs); },
                                        [&] { return top.run(&topTimes, outputs); },
                                        [&] { return below.run(&belowTimes, outputs); }});
        bench::printLoad();
        std::printf("%d interleaved rounds; median (lowest-highest) of wall ms and process CPU ms per sheet; a ratio\n"
                    "is the median of the rounds' ratios to the same library's crop engine on one A4 colour page\n",
                    runs);
        std::printf("crop engine (A4 colour, strip + read-back)  %s\n", perPageText(cropTimes).c_str());
        for (const auto &[name, times] :
             {std::tuple{"top-aligned    ", &topTimes}, std::tuple{"not top-aligned", &belowTimes}})
            std::printf("type-6 sheet (300 dpi gray, %s) %s   %s\n", name, perPageText(*times, "sheet").c_str(),
                        ratioText(*times, cropTimes).c_str());
        outputs.print();
        return 0;
    }
    CropRun crop(lib);
    SplitRun gray(lib, 1, "form-paper split, gray"), colour(lib, 3, "form-paper split, colour");
    MergeRun plain(lib, 0x51, "two-side merge, plain"), carrier(lib, 0x41, "two-side merge, carrier check");
    PerPage cropTimes, grayTimes, colourTimes, plainTimes, carrierTimes;
    bench::interleavedRounds(
        runs, {[&] { return crop.run(&cropTimes, outputs); }, [&] { return gray.run(&grayTimes, outputs); },
               [&] { return colour.run(&colourTimes, outputs); }, [&] { return plain.run(&plainTimes, outputs); },
               [&] { return carrier.run(&carrierTimes, outputs); }});
    bench::printLoad();
    std::printf("%d interleaved rounds; median (lowest-highest) of wall ms and process CPU ms per page (merge: per\n"
                "side); a ratio is the median of the rounds' ratios. The reference is the same library's crop\n"
                "engine (detect, deskew, crop one page), not an outside peer: the split cuts a fan-fold run\n"
                "fed in one-inch strips at its cut lines and crops the pages to the paper's width (no deskew),\n"
                "the merge crops and deskews two sides and joins them\n",
                runs);
    std::printf("crop engine (A4 colour, strip + read-back)  %s\n", perPageText(cropTimes).c_str());
    for (const auto &[name, split, times] :
         {std::tuple{"gray  ", &gray, &grayTimes}, std::tuple{"colour", &colour, &colourTimes}})
        std::printf("form-paper split (A4 %s, cut lines, %d pages) %s   %s\n", name, split->pages(),
                    perPageText(*times).c_str(), ratioText(*times, cropTimes).c_str());
    for (const auto &[name, merge, times] :
         {std::tuple{"plain        ", &plain, &plainTimes}, std::tuple{"carrier check", &carrier, &carrierTimes}})
        std::printf("two-side merge (A4 colour, %s, result %ld) %s   %s\n", name, merge->result(),
                    perPageText(*times, "side").c_str(), ratioText(*times, cropTimes).c_str());
    outputs.print();
    return 0;
}
