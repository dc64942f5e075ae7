// Form-line removal of A4 300- and 600-dpi forms through libLumivex's
// FormLinesRemoval, against an OpenCV morphological line removal (the
// shared OpenCV peer with Debian's python3-opencv), one core each.
//
// Two forms drawn from fixed seeds: the project's form (a ruled table of
// 8 x 4 cells, rules of 3 pixels, text touching and crossing the rules, a
// skew of one degree) and a dense form (a grid of 44 x 8 small cells with
// rules of 2 pixels, text in every cell, framed fields in every fifth cell,
// a skew of half a degree). Each is cleared of both kinds of line, of its
// horizontal lines and of its vertical lines.
//
// Both forms are drawn again at 600 dpi (rules twice as thick, the same
// layout in millimetres): four times the pixels, and each side's growth
// from 300 to 600 dpi is printed per case (4 is linear in the area).
//
// Both sides get the same input and give the same output: the packed 1-bit
// page (1 white, most significant bit first) in, a packed 1-bit page out.
// Both results are scored against the drawn masks: line pixels removed,
// text pixels off the lines kept.
//
// Ours and the peer's runs take turns over the rounds, the odd rounds in
// the reverse order; each figure is the median of the rounds (lowest and
// highest beside it) in CPU time of the thread, the ratio the median of
// the rounds' ratios (lowest and highest beside it), after one untimed
// run of each; the page faults of each side's runs (fresh memory first
// touched) are counted. Both sides'
// pages lie in mappings of their own advised for huge pages, placed the
// same way (HugePageCopy and the peer's huge_page_copy); a peer serves
// each resolution and keeps its freed memory, as the library keeps its
// own. Our first output of each case is hashed.
//
// With --against PATH it compares the tree's FormLinesRemoval with the
// one of an earlier libLumivex.so on the same forms instead
// (bench_against.h).
//
// Usage: bench_formlines [rounds] [--against PATH]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_against.h"
#include "bench_library.h"
#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "synthetic_form.h"

namespace {

using RemoveFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);

struct Sample {
    const char *name;
    flrtest::FormDesign design;
    flrtest::Form form;
};

// The two forms at dpi: A4, their rules' thickness in proportion.
std::vector<Sample> samples(int dpi)
{
    const auto at = [dpi](flrtest::FormDesign d) {
        d.width = d.width * dpi / d.dpi;
        d.height = d.height * dpi / d.dpi;
        d.thickness = d.thickness * dpi / d.dpi;
        d.dpi = dpi;
        return d;
    };
    flrtest::FormDesign project;
    project.skewDegrees = 1.0;
    project = at(project);
    flrtest::FormDesign dense;
    dense.rows = 44;
    dense.columns = 8;
    dense.thickness = 2;
    dense.skewDegrees = 0.5;
    dense.boxes = true;
    dense.seed = 11;
    dense = at(dense);
    return {{"project", project, flrtest::paintForm(project)}, {"dense", dense, flrtest::paintForm(dense)}};
}

// byteLineTypeBeRemoved, the peer's name of the same request and the rules
// it asks to remove (the scoring's directions).
struct Kind {
    uint8_t lineType;
    const char *name;
    int directions;
};
constexpr Kind kKinds[] = {{1, "both", 3}, {2, "horizontal", 1}, {3, "vertical", 2}};

// The forms of one resolution, their pages and the peer that reads them.
struct Resolution {
    int dpi = 300;
    std::vector<Sample> forms;
    std::vector<std::unique_ptr<bench::HugePageCopy>> pages; // each form's bits
    std::unique_ptr<bench::OpenCVPeer> peer;
    std::string tag; // the peer's, which names its folder
    std::vector<std::string> hugePages;
};

struct Case {
    const Sample *sample;
    const bench::HugePageCopy *page; // the sample's bits
    Kind kind;
    Resolution *at;
    std::vector<double> ours, theirs;
    std::vector<double> ourFaults, theirFaults;
    flrtest::Scores ourScores, peerScores;
};

NIDATA request(const Sample &s, const Kind &kind)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 1;
    ni.InImage.Pixel = uint32_t(s.form.width);
    ni.InImage.Line = uint32_t(s.form.height);
    ni.InImage.BytesPerLine = uint32_t(s.form.bytesPerRow);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(s.design.dpi);
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = kind.lineType;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = -1;
    return ni;
}

std::string peerOperation(const char *what, const Case &c)
{
    return std::string(what) + " " + c.sample->name + " " + c.kind.name;
}

void printSide(const char *side, const std::vector<double> &times, const std::vector<double> &faults,
               const flrtest::Scores &scores)
{
    const bench::Spread s = bench::spreadOf(times);
    std::printf("    %-18s %9.1f   (%7.1f-%7.1f)   %6.2f %%   %6.2f %%   %6.0f\n", side, s.median, s.lowest, s.highest,
                100 * scores.linesRemoved, 100 * scores.textKept, bench::spreadOf(faults).median);
}

// The output's name: the 300-dpi cases keep the names they had alone.
std::string outputName(const Case &c)
{
    std::string name = std::string("FormLinesRemoval ") + c.sample->name + " " + c.kind.name;
    return c.at->dpi == 300 ? name : name + " at " + std::to_string(c.at->dpi) + " dpi";
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto remove = bench::exportOf<RemoveFn>(lvtest::kLumivexPath, "FormLinesRemoval");
    auto release = bench::exportOf<FreeFn>(lvtest::kLumivexPath, "FreeMemory");
    // Filled in place: the cases point into them.
    std::vector<Resolution> resolutions(2);
    std::vector<Case> cases;
    for (size_t r = 0; r < resolutions.size(); ++r) {
        Resolution &res = resolutions[r];
        res.dpi = r == 0 ? 300 : 600;
        res.forms = samples(res.dpi);
        const Sample &first = res.forms.front();
        for (const Sample &s : res.forms)
            if (s.form.width != first.form.width || s.form.height != first.form.height ||
                s.form.bytesPerRow != first.form.bytesPerRow) {
                std::fprintf(stderr, "the forms must share their geometry\n");
                return 1;
            }
        for (const Sample &s : res.forms) {
            res.pages.push_back(std::make_unique<bench::HugePageCopy>(s.form.bits));
            for (const Kind &k : kKinds)
                cases.push_back({&s, res.pages.back().get(), k, &res, {}, {}, {}, {}, {}, {}});
        }
    }
    if (!older.empty()) {
        bench::Against against("bench_formlines", older, rounds);
        for (const Case &c : cases)
            against.compare(outputName(c), [&](bench::AgainstSide &side) {
                bench::callPageExport(side, "FormLinesRemoval", c.page->data(), request(*c.sample, c.kind), nullptr,
                                      [&](const NIDATA &ni, long) {
                                          return bench::PageLayout{(size_t(c.sample->form.width) + 7) / 8,
                                                                   ni.OutImage.BW.BytesPerLine,
                                                                   size_t(c.sample->form.height)};
                                      });
            });
        against.print();
        return 0;
    }
    bench::Outputs outputs;

    bench::printLoad();
    {
        for (Resolution &res : resolutions) {
            const Sample &first = res.forms.front();
            std::vector<bench::OpenCVPeer::File> files;
            for (const Sample &s : res.forms)
                files.push_back({std::string(s.name) + ".bits", &s.form.bits});
            std::vector<std::string> extra{std::to_string(first.form.width), std::to_string(first.form.height),
                                           std::to_string(first.form.bytesPerRow), std::to_string(first.design.dpi)};
            for (const Sample &s : res.forms)
                extra.push_back(s.name);
            res.tag = "bench_formlines_" + std::to_string(res.dpi);
            res.peer = std::make_unique<bench::OpenCVPeer>(res.tag, BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, files, extra);
        }
        // Each case gives two sides to the rounds, ours and the peer's; the
        // odd rounds run them in the reverse order. Our first run of each
        // case is scored.
        bool failed = false;
        std::vector<std::function<double()>> sides;
        for (Case &c : cases) {
            sides.push_back([&, scored = false]() mutable {
                NIDATA ni = request(*c.sample, c.kind);
                void *out = nullptr;
                long status = 0, result = 0;
                auto *page = const_cast<uint8_t *>(c.page->data());
                const long before = bench::minorFaults();
                const double ms = bench::millisecondsOf([&] { result = remove(page, &out, &ni, nullptr, &status); });
                c.ourFaults.push_back(double(bench::minorFaults() - before));
                if (result != 0) {
                    std::fprintf(stderr, "FormLinesRemoval failed: %ld (status %ld)\n", result, status);
                    failed = true;
                    return -1.0;
                }
                if (!scored)
                    c.ourScores = flrtest::score(c.sample->form, static_cast<uint8_t *>(out),
                                                 ni.OutImage.BW.BytesPerLine, c.kind.directions);
                outputs.first(outputName(c), [&](bench::OutputHash &h) {
                    h.number(status).number(ni.OutImage.ImageWidth).number(ni.OutImage.ImageHeight);
                    h.image(out, size_t(c.sample->form.width), size_t(c.sample->form.height), 1,
                            ni.OutImage.BW.BytesPerLine);
                });
                scored = true;
                release(out);
                return ms;
            });
            sides.push_back([&] {
                const long before = c.at->peer->minorFaults();
                const double ms = c.at->peer->time(peerOperation("remove", c));
                const long after = c.at->peer->minorFaults();
                c.theirFaults.push_back(before >= 0 && after >= 0 ? double(after - before) : -1.0);
                return ms;
            });
        }
        // One untimed run of every side first: each side's working memory
        // comes, in every timed round, from what an earlier run gave back.
        for (const auto &side : sides)
            side();
        for (Case &c : cases) {
            c.ourFaults.clear();
            c.theirFaults.clear();
        }
        const auto samples = bench::interleavedRounds(rounds, sides);
        for (size_t k = 0; k < cases.size(); ++k) {
            cases[k].ours = samples[2 * k];
            cases[k].theirs = samples[2 * k + 1];
        }
        if (failed)
            return 1;
        // A negative time: a side that did not answer.
        if (std::any_of(samples.begin(), samples.end(), [](const auto &v) { return !bench::spreadOf(v).known(); })) {
            std::fprintf(stderr, "the OpenCV peer did not answer\n");
            return 1;
        }
        // Each peer writes its last result, packed as ours, beside its pages.
        for (Case &c : cases) {
            const flrtest::Form &form = c.sample->form;
            const auto folder = std::filesystem::temp_directory_path() / (c.at->tag + "." + std::to_string(getpid()));
            const int packedRow = (form.width + 7) / 8;
            c.at->peer->time(peerOperation("save", c));
            std::vector<uint8_t> bits(size_t(packedRow) * size_t(form.height));
            std::ifstream(folder / "peer.out", std::ios::binary)
                .read(reinterpret_cast<char *>(bits.data()), std::streamsize(bits.size()));
            c.peerScores = flrtest::score(form, bits.data(), packedRow, c.kind.directions);
        }
        for (Resolution &res : resolutions) {
            for (size_t k = 0; k < res.forms.size(); ++k)
                res.hugePages.push_back(
                    std::string(res.forms[k].name) + " form at " + std::to_string(res.dpi) + " dpi: " +
                    res.pages[k]->hugePagesShown(res.peer->hugeKilobytes(std::string(res.forms[k].name) + ".bits")));
            res.peer.reset();
        }
    }

    const Sample &first = resolutions.front().forms.front(), &large = resolutions.back().forms.front();
    std::printf("form-line removal, A4 at %d dpi (%d x %d) and at %d dpi (%d x %d), medians of %d interleaved rounds "
                "(the odd ones in the reverse order) after an untimed run of each side, CPU time of one thread each\n",
                first.design.dpi, first.form.width, first.form.height, large.design.dpi, large.form.width,
                large.form.height, rounds);
    std::printf("  project form: 8 x 4 cells, rules of 3 px, skew 1 degree; dense form: 44 x 8 cells, rules of "
                "2 px, text in every cell, framed fields, skew 0.5 degree (at 600 dpi the same forms, rules\n"
                "    twice as thick)\n");
    std::printf("  both sides: the packed 1-bit page in, a packed 1-bit page out\n");
    std::printf("  FormLinesRemoval: widens the page into a label image; for each 8-connected ink object measures\n"
                "    its border angles and projects it along its own angle, band-filters the projections,\n"
                "    finds candidate lines and bands, measures their thickness, builds, links and fits\n"
                "    segments, tests where lines meet strokes so that text touching or crossing a rule is\n"
                "    kept, examines what remains sub-object by sub-object at further angles, relabels,\n"
                "    runs the line-group pass and packs the labels back into a block of twelve pages,\n"
                "    zero-filled (the room its callers have always had)\n");
    std::printf("  OpenCV: unpacks the page to a byte a pixel (numpy), opens the ink with 8 mm horizontal and/or\n"
                "    vertical line elements, clears what the openings keep and packs the page back (numpy); no\n"
                "    skew per object, no thickness classes, no segment tests, text lying along a rule goes\n"
                "    with it (the columns below show what each keeps and removes)\n");
    std::printf("  where the work differs: FormLinesRemoval analyses every object in both directions whatever\n"
                "    lines are asked for (the request only picks the label of each line found), so one\n"
                "    direction costs it what both do, where OpenCV runs one opening instead of two\n");
    std::printf("  both sides' pages: a copy each in a mapping of its own, on a 2 MB boundary and advised for huge\n"
                "    pages before it is written (the same way on both sides; a 1-bit A4 page is under 2 MB at\n"
                "    300 dpi, so no huge page fits in it); freed working memory stays in each side's process\n"
                "    (the library's allocator keeps its large blocks, the peer's is told to keep all)\n");
    for (const Resolution &res : resolutions)
        for (const std::string &line : res.hugePages)
            std::printf("  page in huge pages, %s\n", line.c_str());
    for (const Resolution &res : resolutions) {
        std::printf("\n  at %d dpi\n  %-8s %-11s\n    %-18s %9s   %17s   %8s   %8s   %6s\n", res.dpi, "form", "lines",
                    "side", "median ms", "(lowest-highest)", "lines", "text", "page");
        std::printf("    %-18s %9s   %17s   %8s   %8s   %6s\n", "", "", "", "removed", "kept", "faults");
        for (const Case &c : cases) {
            if (c.at != &res)
                continue;
            std::printf("  %-8s %-11s\n", c.sample->name, c.kind.name);
            printSide("OpenCV opening", c.theirs, c.theirFaults, c.peerScores);
            printSide("FormLinesRemoval", c.ours, c.ourFaults, c.ourScores);
            std::printf("    %-18s %s (median, lowest-highest, of the rounds' ratios)\n", "ratio ours/OpenCV",
                        bench::shown(bench::ratioOf(c.ours, c.theirs), 2).c_str());
        }
    }
    std::printf("\n  growth from %d to %d dpi (4 times the pixels: 4 is linear in the area), median (lowest-highest) "
                "of the rounds' ratios\n    %-20s %-24s %s\n",
                first.design.dpi, large.design.dpi, "form, lines", "FormLinesRemoval", "OpenCV opening");
    const size_t perResolution = cases.size() / resolutions.size();
    for (size_t k = 0; k < perResolution; ++k) {
        const Case &low = cases[k], &high = cases[k + perResolution];
        const std::string name = std::string(low.sample->name) + " " + low.kind.name;
        std::printf("    %-20s %-24s %s\n", name.c_str(), bench::shown(bench::ratioOf(high.ours, low.ours)).c_str(),
                    bench::shown(bench::ratioOf(high.theirs, low.theirs)).c_str());
    }
    bench::printLoad();
    outputs.print();
    return 0;
}
