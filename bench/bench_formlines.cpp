// Form-line removal of A4 300-dpi forms through libLumivex's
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
// Both sides get the same input and give the same output: the packed 1-bit
// page (1 white, most significant bit first) in, a packed 1-bit page out.
// Both results are scored against the drawn masks: line pixels removed,
// text pixels off the lines kept.
//
// Ours and the peer's runs take turns over the rounds, the odd rounds in
// the reverse order; each figure is the median of the rounds (lowest and
// highest beside it) in CPU time of the thread, the ratio the quotient of
// the medians.
//
// Usage: bench_formlines [rounds]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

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

std::vector<Sample> samples()
{
    flrtest::FormDesign project;
    project.skewDegrees = 1.0;
    flrtest::FormDesign dense;
    dense.rows = 44;
    dense.columns = 8;
    dense.thickness = 2;
    dense.skewDegrees = 0.5;
    dense.boxes = true;
    dense.seed = 11;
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

struct Case {
    const Sample *sample;
    Kind kind;
    std::vector<double> ours, theirs;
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

void printSide(const char *side, const std::vector<double> &times, const flrtest::Scores &scores)
{
    const bench::Spread s = bench::spreadOf(times);
    std::printf("    %-18s %9.1f   (%7.1f-%7.1f)   %6.2f %%   %6.2f %%\n", side, s.median, s.lowest, s.highest,
                100 * scores.linesRemoved, 100 * scores.textKept);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    auto remove = bench::exportOf<RemoveFn>(BENCH_LUMIVEX_LIBRARY, "FormLinesRemoval");
    auto release = bench::exportOf<FreeFn>(BENCH_LUMIVEX_LIBRARY, "FreeMemory");
    const std::vector<Sample> forms = samples();
    const Sample &first = forms.front();
    for (const Sample &s : forms)
        if (s.form.width != first.form.width || s.form.height != first.form.height ||
            s.form.bytesPerRow != first.form.bytesPerRow) {
            std::fprintf(stderr, "the forms must share their geometry\n");
            return 1;
        }
    std::vector<Case> cases;
    for (const Sample &s : forms)
        for (const Kind &k : kKinds)
            cases.push_back({&s, k, {}, {}, {}, {}});

    bench::printLoad();
    {
        std::vector<bench::OpenCVPeer::File> files;
        for (const Sample &s : forms)
            files.push_back({std::string(s.name) + ".bits", &s.form.bits});
        std::vector<std::string> extra{std::to_string(first.form.width), std::to_string(first.form.height),
                                       std::to_string(first.form.bytesPerRow), std::to_string(first.design.dpi)};
        for (const Sample &s : forms)
            extra.push_back(s.name);
        bench::OpenCVPeer peer("bench_formlines", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, files, extra);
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
                auto *page = const_cast<uint8_t *>(c.sample->form.bits.data());
                const double ms = bench::millisecondsOf([&] { result = remove(page, &out, &ni, nullptr, &status); });
                if (result != 0) {
                    std::fprintf(stderr, "FormLinesRemoval failed: %ld (status %ld)\n", result, status);
                    failed = true;
                    return -1.0;
                }
                if (!scored)
                    c.ourScores = flrtest::score(c.sample->form, static_cast<uint8_t *>(out),
                                                 ni.OutImage.BW.BytesPerLine, c.kind.directions);
                scored = true;
                release(out);
                return ms;
            });
            sides.push_back([&] { return peer.time(peerOperation("remove", c)); });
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
        // The peer writes its last result, packed as ours, beside its pages.
        const auto folder = std::filesystem::temp_directory_path() / ("bench_formlines." + std::to_string(getpid()));
        const int packedRow = (first.form.width + 7) / 8;
        for (Case &c : cases) {
            peer.time(peerOperation("save", c));
            std::vector<uint8_t> bits(size_t(packedRow) * size_t(first.form.height));
            std::ifstream(folder / "peer.out", std::ios::binary)
                .read(reinterpret_cast<char *>(bits.data()), std::streamsize(bits.size()));
            c.peerScores = flrtest::score(c.sample->form, bits.data(), packedRow, c.kind.directions);
        }
    }

    std::printf("form-line removal, A4 at %d dpi (%d x %d), medians of %d interleaved rounds (the odd ones in the "
                "reverse order), CPU time of one thread each\n",
                first.design.dpi, first.form.width, first.form.height, rounds);
    std::printf("  project form: 8 x 4 cells, rules of 3 px, skew 1 degree; dense form: 44 x 8 cells, rules of "
                "2 px, text in every cell, framed fields, skew 0.5 degree\n");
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
    std::printf("\n  %-8s %-11s\n    %-18s %9s   %17s   %8s   %8s\n", "form", "lines", "side", "median ms",
                "(lowest-highest)", "lines", "text");
    std::printf("    %-18s %9s   %17s   %8s   %8s\n", "", "", "", "removed", "kept");
    for (const Case &c : cases) {
        std::printf("  %-8s %-11s\n", c.sample->name, c.kind.name);
        printSide("OpenCV opening", c.theirs, c.peerScores);
        printSide("FormLinesRemoval", c.ours, c.ourScores);
        std::printf("    %-18s %9.2f\n", "ratio ours/OpenCV",
                    bench::spreadOf(c.ours).median / bench::spreadOf(c.theirs).median);
    }
    bench::printLoad();
    return 0;
}
