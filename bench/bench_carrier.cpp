// bench_carrier: the continuous form-paper split of A4 300-dpi pages
// (ContFormPaper on a drawn fan-fold run fed in one-inch strips, gray and
// colour) and the two-side merge (Merge2Side on an A4 300-dpi colour front
// and rear, side by side, without and with the carrier-sheet check), per
// page, against the crop engine's per-page time (DeskewCropCont +
// GetDeskewCropContImage on an A4 300-dpi colour page) in the same run.
// Prints each per page and the ratio to the crop engine (below 1: faster);
// a merge's page is one side (a merge crops two). Wall time and the
// process's CPU time (all its threads: the work one core would do) of the
// library's calls. The five measurements take turns in rounds (the odd
// rounds in the reverse order); each figure is the median of the rounds
// with the lowest and the highest, and a ratio is the median of the rounds'
// ratios. Each measurement's first outputs (the split's every page) are
// hashed, outside the times.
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
// `--library PATH` loads another build of libLumivex;
// `--against PATH` runs the same measurements (or, with --sheets, the
// sheets') on this build and on an earlier one (a libLumivex.so built the
// same way) instead, call by call, into one table (bench_against.h): CPU
// time new/old per measurement, instructions where they can be counted,
// and whether the outputs (results, statuses, every page) are
// byte-identical.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "bench_against.h"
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

// The exports the measurements call; false when one is missing.
bool bindLibrary(const lvtest::Library &loaded, Library *lib)
{
    return loaded.bind(lib->cont, "DeskewCropCont") && loaded.bind(lib->get, "GetDeskewCropContImage") &&
           loaded.bind(lib->formPaper, "ContFormPaper") && loaded.bind(lib->merge, "Merge2Side") &&
           loaded.bind(lib->release, "FreeMemory");
}

// A measurement's call as the run sees it: the library's work timed, and
// what it made (numbers and pages), in order. The bench's own rounds time
// with the process's clocks and hash the first run's outputs; --against
// hands both to the side of bench_against.h.
class Probe {
public:
    virtual ~Probe() = default;
    virtual void timed(const std::function<void()> &work) = 0;
    virtual void number(const std::string &what, long value) = 0;
    virtual void page(const std::string &what, const void *page, const NIDATA &ni, int channels) = 0;
};

// The bench's own rounds: the calls' wall and CPU time, and a hash of the
// outputs while `recording`.
class RoundProbe : public Probe {
public:
    explicit RoundProbe(bool recording) : recording_(recording) {}

    void timed(const std::function<void()> &work) override
    {
        const double wall = bench::wallMilliseconds(), cpu = bench::processMilliseconds();
        work();
        wall_ += bench::wallMilliseconds() - wall;
        cpu_ += bench::processMilliseconds() - cpu;
    }
    void number(const std::string &, long value) override
    {
        if (recording_)
            hash_.number(value);
    }
    void page(const std::string &, const void *page, const NIDATA &ni, int channels) override
    {
        if (recording_)
            hashPage(hash_, page, ni, channels);
    }

    // The times per unit into `into` (negative with no unit), the hash
    // under `what` into `outputs`; answers the CPU per unit.
    double keep(PerPage *into, double units, bench::Outputs &outputs, const std::string &what) const
    {
        into->wall.push_back(units > 0 ? wall_ / units : -1);
        into->cpu.push_back(units > 0 ? cpu_ / units : -1);
        if (recording_)
            outputs.add(what, hash_);
        return into->cpu.back();
    }

private:
    bool recording_;
    double wall_ = 0, cpu_ = 0;
    bench::OutputHash hash_;
};

// A side of --against: its time, instructions and outputs.
class SideProbe : public Probe {
public:
    explicit SideProbe(bench::AgainstSide &side) : side_(side) {}

    void timed(const std::function<void()> &work) override { side_.timed(work); }
    void number(const std::string &what, long value) override { side_.number(what, value); }
    void page(const std::string &what, const void *page, const NIDATA &ni, int channels) override
    {
        const size_t row = size_t(ni.OutImage.ImageWidth) * size_t(channels);
        side_.rows(what, page, row, row, ni.OutImage.ImageHeight);
    }

private:
    bench::AgainstSide &side_;
};

// A measurement: its call of a library on its own pages.
class Measurement {
public:
    virtual ~Measurement() = default;
    virtual void call(const Library &lib, Probe &probe) = 0;
    // The units of a call's times: pages, sides or sheets.
    virtual double units() const { return 1; }

    // One of the bench's own rounds: its times per unit into `into`, the
    // first run's outputs hashed under `what`; answers the CPU per unit.
    double run(const Library &lib, PerPage *into, bench::Outputs &outputs, const std::string &what)
    {
        RoundProbe probe(!outputs.taken(what));
        call(lib, probe);
        return probe.keep(into, units(), outputs, what);
    }
};

// One page through the strip entry and its read-back (the lines it asks
// for taken from `next`, or none), timed; its answers and page the
// outputs. The read's output is freed after the call.
void stripAndRead(const Library &lib, uint8_t *src, uint8_t *next, NIDATA *ni, int channels, Probe &probe)
{
    long status = 0, request = 0, analysed = 0, read = 0;
    void *des = nullptr;
    probe.timed([&] {
        analysed = lib.cont(src, nullptr, ni, nullptr, &status, &request);
        read = lib.get(src, &des, ni, next, &status, next != nullptr ? request : 0);
    });
    probe.number("result", analysed);
    probe.number("read", read);
    probe.number("status", status);
    probe.number("lines asked", request);
    if (read == 0 && des != nullptr)
        probe.page("page", des, *ni, channels);
    lib.release(des);
}

// The crop engine on one A4 colour page: one run a call.
class CropRun : public Measurement {
public:
    CropRun()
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

    void call(const Library &lib, Probe &probe) override
    {
        auto *src = const_cast<uint8_t *>(page_.pixels.data());
        uint8_t *next = src + size_t(cut_) * page_.width * 3;
        NIDATA ni = ni_;
        stripAndRead(lib, src, next, &ni, 3, probe);
    }

private:
    croppage::Page page_;
    int cut_ = 0;
    NIDATA ni_{};
};

// The form-paper split of a drawn A4 run fed in one-inch strips: one run
// of the whole fan-fold a call, per page it cut.
class SplitRun : public Measurement {
public:
    explicit SplitRun(int channels) : channels_(channels)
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

    // The pages cut, in order, then how the run ended, are the outputs.
    void call(const Library &lib, Probe &probe) override
    {
        void *page = nullptr;
        long status = SS_CONTINUE, result = 0;
        int pages = 0, y = 0;
        while (status == SS_CONTINUE) {
            NIDATA ni = base_;
            const int h = std::min(300, run_.height - y);
            ni.InImage.Line = uint32_t(std::max(h, 0));
            void *src = h > 0 ? const_cast<uint8_t *>(run_.row(y)) : nullptr;
            y += std::max(h, 0);
            long got = 0;
            probe.timed([&] {
                result = lib.formPaper(src, &page, &ni, &got, &status, y >= run_.height ? 1 : 0, 11.69f, 0, 0, 0);
            });
            if (result != 0)
                break;
            if (got != 0)
                probe.page("page " + std::to_string(++pages), page, ni, channels_);
        }
        probe.number("result", result);
        probe.number("status", status);
        probe.number("pages", pages);
        lib.release(page);
        pages_ = pages;
    }
    double units() const override { return pages_; }
    int pages() const { return pages_; }

private:
    int channels_;
    lv::cfp::test::Fanfold run_;
    NIDATA base_{};
    int pages_ = 0;
};

// Merge2Side on an A4 colour front and rear, per side; autoCrop 0x51
// crops each side on its own, 0x41 also looks for a carrier sheet.
class MergeRun : public Measurement {
public:
    explicit MergeRun(uint8_t autoCrop)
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

    // No call when the two sides differ in size (no time either).
    void call(const Library &lib, Probe &probe) override
    {
        if (rear_.width != front_.width || rear_.height != front_.height) {
            result_ = -1;
            return;
        }
        NIDATA ni = base_;
        void *des = nullptr;
        long status = 0;
        probe.timed([&] {
            result_ = lib.merge(const_cast<uint8_t *>(front_.pixels.data()), &des, &ni,
                                const_cast<uint8_t *>(rear_.pixels.data()), &status);
        });
        probe.number("result", result_);
        probe.number("status", status);
        if (result_ == 0 && des != nullptr)
            probe.page("page", des, ni, 3);
        lib.release(des);
    }
    double units() const override { return result_ == -1 ? 0 : 2; }
    long result() const { return result_; }

private:
    croppage::Page front_, rear_;
    NIDATA base_{};
    long result_ = 0;
};

// A type-6 carrier sheet (300 dpi, gray, turned by 4 degrees) through the
// strip entry and its read: a 2.2 x 3 inch document top-aligned (AutoCrop
// 0x01), or 0.4 inch below the header and turned by 2 degrees in the sleeve
// (0x81). One run a call.
class SheetRun : public Measurement {
public:
    explicit SheetRun(bool topAligned)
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

    void call(const Library &lib, Probe &probe) override
    {
        NIDATA ni = ni_;
        stripAndRead(lib, page_.pixels.data(), nullptr, &ni, 1, probe);
    }

private:
    lv::cs::test::CarrierPage page_;
    NIDATA ni_{};
};

// The sheets' settings file for every library of the process: the
// carrier-sheet types on, read by each library's first crop of a sheet.
// False when the file cannot be written or a library lacks the export.
bool sheetSettings(const std::vector<std::string> &paths, std::string *dir)
{
    char made[] = "/tmp/carrier_bench_XXXXXX";
    if (mkdtemp(made) == nullptr)
        return false;
    *dir = made;
    std::ofstream(*dir + "/Lumivex.ini") << "[CAFEF00D]\nCarrierSheetType=63\n";
    for (const std::string &path : paths) {
        const lvtest::Library loaded(path); // the process's one load of it
        auto setPath = loaded.symbol<decltype(&SetLumivexINIPath)>("SetLumivexINIPath");
        if (setPath == nullptr)
            return false;
        setPath(dir->c_str());
    }
    return true;
}

// --against: the measurements (the sheets' with `sheets`) on this build
// and the earlier one, call by call, into one table.
int compareAgainst(const std::string &newer, const std::string &older, int runs, bool sheets)
{
    bench::Against against("bench_carrier", older, runs, newer);
    // Given once both are started, as a client gives them.
    std::string dir;
    if (sheets && !sheetSettings({newer, older}, &dir)) {
        std::fprintf(stderr, "cannot give the libraries the sheets' settings\n");
        return 1;
    }
    // Each side's exports, bound once.
    std::vector<std::pair<const lvtest::Library *, Library>> bound;
    const auto exportsOf = [&](const bench::AgainstSide &side) -> const Library & {
        for (const auto &[library, lib] : bound)
            if (library == &side.library())
                return lib;
        Library lib;
        if (!bindLibrary(side.library(), &lib)) {
            std::fprintf(stderr, "%s\n", side.library().error().c_str());
            std::exit(1);
        }
        bound.emplace_back(&side.library(), lib);
        return bound.back().second;
    };
    // A sheet is each library's first crop: the one that reads the
    // settings (for the sheet's model).
    std::vector<std::pair<std::string, std::unique_ptr<Measurement>>> cases;
    if (sheets) {
        cases.emplace_back("type-6 sheet, top-aligned", std::make_unique<SheetRun>(true));
        cases.emplace_back("type-6 sheet, not top-aligned", std::make_unique<SheetRun>(false));
    }
    cases.emplace_back("DeskewCropCont + GetDeskewCropContImage, A4 colour page", std::make_unique<CropRun>());
    if (!sheets) {
        cases.emplace_back("ContFormPaper, A4 gray run of 4 pages", std::make_unique<SplitRun>(1));
        cases.emplace_back("ContFormPaper, A4 colour run of 4 pages", std::make_unique<SplitRun>(3));
        cases.emplace_back("Merge2Side, A4 colour, plain", std::make_unique<MergeRun>(0x51));
        cases.emplace_back("Merge2Side, A4 colour, carrier check", std::make_unique<MergeRun>(0x41));
    }
    for (auto &named : cases) {
        Measurement &measurement = *named.second;
        against.compare(named.first, [&](bench::AgainstSide &side) {
            SideProbe probe(side);
            measurement.call(exportsOf(side), probe);
        });
    }
    against.print();
    if (!dir.empty()) {
        std::remove((dir + "/Lumivex.ini").c_str());
        rmdir(dir.c_str());
    }
    return 0;
}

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
    const std::string older = bench::takeAgainst(argc, argv);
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
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--split-only | --merge-only | --sheets] [--library PATH] "
                         "[--against PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!older.empty())
        return compareAgainst(path, older, runs, sheets);
    const lvtest::Library loaded(path);
    if (!loaded.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loaded.error().c_str());
        return 1;
    }
    Library lib;
    if (!bindLibrary(loaded, &lib) || !lvtest::initialise(loaded))
        return 1;

    bench::Outputs outputs;
    if (splitOnly) {
        SplitRun split(3);
        PerPage times;
        for (int r = 0; r < runs; ++r)
            split.run(lib, &times, outputs, "form-paper split, colour");
        std::printf("form-paper split (A4 colour) %s, median (lowest-highest) of %d runs\n", perPageText(times).c_str(),
                    runs);
        outputs.print();
        return 0;
    }
    if (mergeOnly) {
        MergeRun merge(0x51);
        PerPage times;
        for (int r = 0; r < runs; ++r)
            merge.run(lib, &times, outputs, "two-side merge, plain");
        std::printf("two-side merge (A4 colour, plain, result %ld) %s, median (lowest-highest) of %d runs\n",
                    merge.result(), perPageText(times, "side").c_str(), runs);
        outputs.print();
        return 0;
    }
    CropRun crop;
    PerPage cropTimes;
    const auto cropRound = [&] { return crop.run(lib, &cropTimes, outputs, "crop engine"); };
    if (sheets) {
        // The sheet tests' settings file (read once per process) in the
        // library this program loaded.
        if (!lv::cs::test::loadLibrary("CarrierSheetType=63\n", path))
            return 1;
        SheetRun top(true), below(false);
        PerPage topTimes, belowTimes;
        bench::interleavedRounds(
            runs, {cropRound, [&] { return top.run(lib, &topTimes, outputs, "type-6 sheet, top-aligned"); },
                   [&] { return below.run(lib, &belowTimes, outputs, "type-6 sheet, not top-aligned"); }});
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
    SplitRun gray(1), colour(3);
    MergeRun plain(0x51), carrier(0x41);
    PerPage grayTimes, colourTimes, plainTimes, carrierTimes;
    bench::interleavedRounds(
        runs, {cropRound, [&] { return gray.run(lib, &grayTimes, outputs, "form-paper split, gray"); },
               [&] { return colour.run(lib, &colourTimes, outputs, "form-paper split, colour"); },
               [&] { return plain.run(lib, &plainTimes, outputs, "two-side merge, plain"); },
               [&] { return carrier.run(lib, &carrierTimes, outputs, "two-side merge, carrier check"); }});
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
