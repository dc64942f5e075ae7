// bench_blankpage: BlankPageDetection (and BlankPageDetectionIR) on A4
// pages at each resolution: blank paper with noise, the same with a pencil
// note, with a line of printed words; in gray, in colour, and gray with
// its infrared plane. Per page: the median CPU ms of a call on this thread
// (lowest-highest over the rounds), the instructions of one call where the
// processor's counters can be read (said where they cannot), and the
// answer.
//
// With --against PATH (a previous release built the same way) both builds
// are loaded in this process as clients load them and called in turn on
// the same pages, call by call, into one table (bench_against.h): per page
// the median CPU ms of each build (lowest-highest), the median of the
// rounds' ratios, instructions new/old where they can be counted, and
// whether the answers and the records the calls left are byte-identical.
//
//   bench_blankpage [--library PATH] [--against PATH] [--rounds N]
//                   [--dpi 150,200,300,600] [--only TEXT]
//
// --only runs the pages whose name holds TEXT ("gray, blank"): under
// valgrind --tool=callgrind --toggle-collect='BlankPageDetection*', with
// one library and one round, a page's instructions are half the count
// (the round's call and the counter's).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_against.h"
#include "bench_support.h"
#include "drawn_pages.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace {

using BlankFn = decltype(&BlankPageDetection);
using BlankIRFn = decltype(&BlankPageDetectionIR);

/* One build of the library and its two exports. */
struct Build {
    std::unique_ptr<lvtest::Library> library;
    BlankFn blank = nullptr;
    BlankIRFn blankIR = nullptr;

    explicit Build(const std::string &path) : library(std::make_unique<lvtest::Library>(path, lvtest::Binding::Lazy))
    {
        if (!library->bind(blank, "BlankPageDetection") || !library->bind(blankIR, "BlankPageDetectionIR") ||
            !lvtest::initialise(*library)) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), library->error().c_str());
            std::exit(1);
        }
    }
};

/* Instructions `work` took on the counter, or -1 where it cannot be read. */
double instructionsOf(const bench::InstructionCounter &counter, const std::function<void()> &work)
{
    const int64_t before = counter.now();
    work();
    const int64_t after = counter.now();
    return before < 0 || after < 0 ? -1 : double(after - before);
}

/* A page of the run: what is drawn on it and how it is handed over. */
struct Case {
    std::string name;
    drawn::Layout layout;
    bool infrared = false;
    drawn::Page page;
    std::vector<uint8_t> ir;
};

/* The pages at a resolution whose name holds `only`. */
std::vector<Case> casesAt(int dpi, const std::string &only)
{
    struct Kind {
        const char *name;
        drawn::Mark mark;
        int channels;
        bool infrared;
    };
    const Kind kinds[] = {
        {"gray, blank", drawn::Mark::Nothing, 1, false},        {"gray, pencil note", drawn::Mark::Pencil, 1, false},
        {"gray, words", drawn::Mark::Words, 1, false},          {"colour, blank", drawn::Mark::Nothing, 3, false},
        {"colour, pencil note", drawn::Mark::Pencil, 3, false}, {"gray+IR, blank", drawn::Mark::Nothing, 1, true},
        {"gray+IR, pencil note", drawn::Mark::Pencil, 1, true}};
    std::vector<Case> cases;
    for (const Kind &k : kinds) {
        if (std::string(k.name).find(only) == std::string::npos)
            continue;
        Case c;
        c.name = k.name;
        drawn::Layout &l = c.layout;
        l.dpi = dpi, l.channels = k.channels, l.pageW = 210, l.pageH = 297, l.paper = 232, l.noise = 4;
        l.mark = k.mark, l.ink = 20, l.at = 150;
        l.noteX = 120, l.noteY = 40, l.notePt = 10, l.depth = 70, l.pen = 0.4, l.slant = 10;
        c.infrared = k.infrared;
        c.page = drawn::draw(l, 7);
        if (c.infrared)
            c.ir = drawn::infraredOf(c.page, l);
        cases.push_back(std::move(c));
    }
    return cases;
}

/* One call of a build's exports on a page: its result, status and the
 * record as the call left it. */
struct Answer {
    long result = 0, status = 0;
    NIDATA ni{};
};
Answer detect(BlankFn blank, BlankIRFn blankIR, Case &c)
{
    Answer a;
    a.ni = drawn::record(c.page, 50);
    auto *pixels = c.page.px.data();
    a.result = c.infrared ? blankIR(pixels, c.ir.data(), nullptr, &a.ni, nullptr, nullptr, &a.status)
                          : blank(pixels, nullptr, &a.ni, nullptr, &a.status);
    return a;
}

const char *said(const Answer &answer)
{
    return answer.result != 0       ? "error"
           : answer.status == -1003 ? "blank"
           : answer.status == -1024 ? "undecided"
                                    : "not blank";
}

/* --against: every page at every resolution a case of the table. */
int compareAgainst(const std::string &newer, const std::string &older, int rounds, const std::vector<int> &dpis,
                   const std::string &only)
{
    bench::Against against("bench_blankpage", older, rounds, newer);
    for (int dpi : dpis)
        for (Case &c : casesAt(dpi, only))
            against.compare(c.name + ", " + std::to_string(dpi) + " dpi", [&](bench::AgainstSide &side) {
                const auto blank = side.exportOf<BlankFn>("BlankPageDetection");
                const auto blankIR = side.exportOf<BlankIRFn>("BlankPageDetectionIR");
                Answer a;
                side.timed([&] { a = detect(blank, blankIR, c); });
                side.number("result", a.result);
                side.number("status", a.status);
                side.output("record", &a.ni, sizeof a.ni);
            });
    against.print();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string library = lvtest::kLumivexPath, against;
    int rounds = 9;
    std::vector<int> dpis{150, 200, 300, 600};
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--library" && i + 1 < argc) {
            library = argv[++i];
        } else if (k == "--against" && i + 1 < argc) {
            against = argv[++i];
        } else if (k == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (k == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (k == "--dpi" && i + 1 < argc) {
            dpis.clear();
            std::stringstream list(argv[++i]);
            for (std::string v; std::getline(list, v, ',');)
                dpis.push_back(std::atoi(v.c_str()));
        } else {
            std::fprintf(stderr,
                         "usage: %s [--library PATH] [--against PATH] [--rounds N] [--dpi 150,200,300,600] "
                         "[--only TEXT]\n",
                         argv[0]);
            return 2;
        }
    }
    bench::keepFreedMemory();
    if (!against.empty())
        return compareAgainst(library, against, rounds, dpis, only);
    const Build ours(library);
    bench::InstructionCounter counter;
    bench::printLoad();
    std::printf("BlankPageDetection(IR), A4 pages, BlankThreshold 50, %d rounds\n"
                "  this build: %s\n",
                rounds, library.c_str());
    if (!counter.readable())
        std::printf("  instructions: the processor's counters cannot be read here (%s)\n", counter.why().c_str());
    std::printf("  CPU ms of a call, median (lowest-highest)\n");
    for (int dpi : dpis) {
        std::vector<Case> cases = casesAt(dpi, only);
        std::printf("%d dpi\n", dpi);
        for (Case &c : cases) {
            Answer mine;
            std::vector<double> ms;
            for (int round = 0; round < rounds; ++round)
                ms.push_back(bench::millisecondsOf([&] { mine = detect(ours.blank, ours.blankIR, c); }));
            const double instructions = instructionsOf(counter, [&] { detect(ours.blank, ours.blankIR, c); });
            std::printf("  %-22s %-10s %s ms", c.name.c_str(), said(mine), bench::shown(bench::spreadOf(ms)).c_str());
            if (instructions > 0)
                std::printf("  instructions %.1f M", instructions / 1e6);
            std::printf("\n");
        }
    }
    return 0;
}
