// Auto orientation of seeded office documents (letters, invoices, forms,
// ruled tables, two-column reports, pages mixing two scripts) at 150, 200
// and 300 dpi in every script, and of pages that must not be turned
// (photographs, barcodes, tables of numbers, nearly blank pages), each at
// four quarter turns, through the loaded libLumivex (AutoOrientation),
// beside an earlier build of the library on the same pages in the same
// process, the two called in turn, page by page and turn by turn.
//
// Pages are drawn at run time by lumivex/orientation/tests/document_pages.py
// in the held-out faces of tools/orientation/faces.py (faces no template,
// judge or test opens), or in the tests' faces with --set judge.
//
// Prints right / no turn / wrong per script, per kind of Latin face
// (serif, sans, condensed, italic, typewriter, script) and per kind of
// document; the turns given to pages that must not be turned; and the CPU
// time per call (one thread) and the minor page faults the process took in
// it per script: median, 95th percentile and worst
// of each library and their ratios. With --list, every page's four answers
// (R right, - none, W wrong; U a page that must not be turned turned
// upright) of each library and the CPU time of its slowest turn. An output
// line hashes this build's answers.
//
// Usage: bench_orientation_documents [--library PATH] [--earlier | --against LIBRARY] [--set held-out|judge]
//            [--first SEED] [--pages N] [--still N] [--script NAME] [--list]
//   defaults: the build's own library, no earlier library, held-out faces, seeds from 0, 36 pages a
//   script, 30 pages that must not be turned; --script keeps one script
//   (latin, simplified, traditional, japanese, korean).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "orientation_turns.h"

namespace {

using OrientFn = decltype(&AutoOrientation);

struct Page {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

bool readPgm(const std::string &path, Page *page)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    int top = 0;
    bool ok = std::fscanf(f, "P5 %d %d %d", &page->width, &page->height, &top) == 3 && std::fgetc(f) != EOF &&
              page->width > 0 && page->height > 0;
    if (ok) {
        page->pixels.resize(size_t(page->width) * size_t(page->height));
        ok = std::fread(page->pixels.data(), 1, page->pixels.size(), f) == page->pixels.size();
    }
    std::fclose(f);
    return ok;
}

// The page turned counter-clockwise by a quarter turn.
Page quarterTurned(const Page &in)
{
    Page out;
    out.width = in.height;
    out.height = in.width;
    out.pixels.resize(in.pixels.size());
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            out.pixels[size_t(in.width - 1 - x) * size_t(out.width) + size_t(y)] =
                in.pixels[size_t(y) * size_t(in.width) + size_t(x)];
    return out;
}

// One build of the library: its export and its answers' time.
struct Build {
    std::unique_ptr<lvtest::Library> library;
    OrientFn orient = nullptr;
    bool open(const std::string &path)
    {
        library = std::make_unique<lvtest::Library>(path);
        auto init = library->symbol<long (*)(const char *)>("InitializeLib");
        orient = library->symbol<OrientFn>("AutoOrientation");
        return library->loaded() && init != nullptr && orient != nullptr && init("key") == 0;
    }
    // The turn found (-1 none), the thread CPU time of the call and the
    // minor page faults it took (freshly mapped memory the kernel zeroes).
    int run(const Page &page, int dpi, double *ms, double *faults, long *result) const
    {
        NIDATA ni{};
        ni.InImage.Pixel = uint32_t(page.width);
        ni.InImage.Line = uint32_t(page.height);
        ni.InImage.BytesPerLine = uint32_t(page.width);
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.SamplePerPixel = 1;
        ni.InImage.ScanMode = 2;
        ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
        ni.InImage.CurPages = 1;
        ni.OutImage.Rotate = 6;
        void *out = nullptr;
        long status = 0;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        *ms = bench::millisecondsOf(
            [&] { *result = orient(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, nullptr, &status); });
        getrusage(RUSAGE_SELF, &after);
        *faults = double(after.ru_minflt - before.ru_minflt);
        return *result == 0 ? bench::turnOfStatus(status) : -1;
    }
};

// What the maker drew: the document's kind, face, face style, resolution.
struct Drawn {
    std::string kind, face, style;
    int dpi = 0;
};

bool draw(bench::PeerProcess &maker, const std::string &set, const std::string &script, int seed,
          const std::string &path, Page *page, Drawn *drawn)
{
    char line[256] = {}, answer[16] = {}, what[3][64] = {};
    std::fprintf(maker.requests(), "%s %s %d %s\n", set.c_str(), script.c_str(), seed, path.c_str());
    std::fflush(maker.requests());
    if (std::fgets(line, sizeof line, maker.answers()) == nullptr ||
        std::sscanf(line, "%15s %63s %63s %63s %d", answer, what[0], what[1], what[2], &drawn->dpi) != 5 ||
        std::strcmp(answer, "done") != 0 || drawn->dpi <= 0)
        return false;
    drawn->kind = what[0];
    drawn->face = what[1];
    drawn->style = what[2];
    return readPgm(path, page);
}

struct Tally {
    int right = 0, none = 0, wrong = 0;
    void add(int expected, int found)
    {
        (found < 0 ? none : found == expected ? right : wrong) += 1;
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Per key, this build's and the earlier build's tallies and times.
struct Figures {
    std::map<std::string, Tally> ours, earlier;
    std::map<std::string, std::vector<double>> oursMs, earlierMs, oursFaults, earlierFaults;
};

void printTallies(const char *title, const Figures &f, bool withEarlier)
{
    std::printf("%s (right / no turn / wrong)%s:\n", title, withEarlier ? ", this build and the earlier one" : "");
    for (const auto &[key, t] : f.ours) {
        std::printf("  %-22s %4d / %4d / %4d", key.c_str(), t.right, t.none, t.wrong);
        if (withEarlier) {
            const Tally &e = f.earlier.at(key);
            std::printf("   earlier %4d / %4d / %4d", e.right, e.none, e.wrong);
        }
        std::printf("\n");
    }
}

void printSpread(const char *what, const std::map<std::string, std::vector<double>> &ours,
                 const std::map<std::string, std::vector<double>> &earlier, bool withEarlier)
{
    std::printf("%s (median / 95th percentile / worst)%s:\n", what,
                withEarlier ? ", this build, the earlier one, and their ratio" : "");
    for (const auto &[key, ms] : ours) {
        const double m = percentile(ms, 0.5), p = percentile(ms, 0.95), w = percentile(ms, 1.0);
        std::printf("  %-12s %7.1f %7.1f %7.1f", key.c_str(), m, p, w);
        if (withEarlier) {
            const auto &e = earlier.at(key);
            const double em = percentile(e, 0.5), ep = percentile(e, 0.95), ew = percentile(e, 1.0);
            std::printf("   earlier %7.1f %7.1f %7.1f   ratio %5.2f %5.2f %5.2f", em, ep, ew, em > 0 ? m / em : 0,
                        ep > 0 ? p / ep : 0, ew > 0 ? w / ew : 0);
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string library = lvtest::kLumivexPath, earlierPath, set = "held-out", only;
    int first = 0, pages = 36, still = 30;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool value = i + 1 < argc;
        if (arg == "--library" && value)
            library = argv[++i];
        else if ((arg == "--earlier" || arg == "--against") && value)
            earlierPath = argv[++i];
        else if (arg == "--set" && value)
            set = argv[++i];
        else if (arg == "--first" && value)
            first = std::atoi(argv[++i]);
        else if (arg == "--pages" && value)
            pages = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--still" && value)
            still = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--script" && value)
            only = argv[++i];
        else if (arg == "--list")
            list = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--library PATH] [--earlier LIBRARY] [--set held-out|judge] [--first SEED] [--pages N] "
                         "[--still N] [--script NAME] [--list]\n",
                         argv[0]);
            return 2;
        }
    }
    Build ours, earlier;
    if (!ours.open(library) || (!earlierPath.empty() && !earlier.open(earlierPath))) {
        std::fprintf(stderr, "libLumivex: AutoOrientation not available\n");
        return 1;
    }
    const bool withEarlier = earlier.orient != nullptr;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench_orientation_documents." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    bench::PeerProcess maker({BENCH_PYTHON3, BENCH_DOCUMENTS_SCRIPT, "serve"});
    if (!maker.running()) {
        std::fprintf(stderr, "the page maker did not start\n");
        return 1;
    }
    std::printf("auto orientation of documents in the %s faces, seeds %d-%d, %d pages a script and %d pages that "
                "must not be turned, 4 turns each%s\n",
                set.c_str(), first, first + pages - 1, pages, still,
                withEarlier ? (", beside " + earlierPath).c_str() : "");
    bench::printLoad();
    const char *scripts[] = {"latin", "simplified", "traditional", "japanese", "korean"};
    Figures byScript, byLatinFace, byKind, stills;
    bench::OutputHash answers;
    const std::string path = (folder / "page.pgm").string();
    int call = 0;
    // Runs both builds on the page at its four turns, this build first at
    // turns 0 and 2 of one page and at turns 1 and 3 of the next, so that
    // neither always takes the same place at the same turns (placed by the
    // turn alone, a build beside a copy of itself came out at 0.6-0.7 of
    // the copy's median time). Returns each one's four answers as text and
    // the time of its slowest turn.
    const auto judge = [&](const Page &upright, int dpi, const std::vector<std::pair<Figures *, std::string>> &keys,
                           bool text, const std::string &timeKey, std::string *oursText, std::string *earlierText,
                           double slowest[2]) {
        Page page = upright;
        for (int q = 0; q < 4; ++q, page = quarterTurned(page)) {
            int found[2] = {-1, -1};
            double ms[2] = {0, 0}, faults[2] = {0, 0};
            long result[2] = {0, 0};
            const Build *builds[2] = {&ours, &earlier};
            for (int k = 0; k < (withEarlier ? 2 : 1); ++k) {
                const int side = withEarlier && (call / 4 + q) % 2 == 1 ? 1 - k : k;
                found[side] = builds[side]->run(page, dpi, &ms[side], &faults[side], &result[side]);
            }
            ++call;
            answers.number(result[0]).number(found[0]);
            const int expected = text ? 90 * q : -2; // a page that must not turn has no right turn
            for (const auto &[figures, key] : keys) {
                figures->ours[key].add(expected, found[0]);
                figures->earlier[key].add(expected, found[1]);
            }
            byScript.oursMs[timeKey].push_back(ms[0]);
            byScript.earlierMs[timeKey].push_back(ms[1]);
            byScript.oursFaults[timeKey].push_back(faults[0]);
            byScript.earlierFaults[timeKey].push_back(faults[1]);
            slowest[0] = std::max(slowest[0], ms[0]);
            slowest[1] = std::max(slowest[1], ms[1]);
            // A page that must not be turned shows U where it was turned upright.
            const auto mark = [&](int f) { return f < 0 ? '-' : f == 90 * q ? (text ? 'R' : 'U') : 'W'; };
            *oursText += mark(found[0]);
            *earlierText += mark(found[1]);
        }
    };
    for (const char *script : scripts)
        for (int seed = first; seed < first + pages && (only.empty() || only == script); ++seed) {
            Page page;
            Drawn drawn;
            if (!draw(maker, set, script, seed, path, &page, &drawn)) {
                std::fprintf(stderr, "page %s %d could not be drawn\n", script, seed);
                return 1;
            }
            std::vector<std::pair<Figures *, std::string>> keys{{&byScript, script}, {&byKind, drawn.kind}};
            if (std::strcmp(script, "latin") == 0)
                keys.push_back({&byLatinFace, drawn.style});
            std::string o, e;
            double slowest[2] = {0, 0};
            judge(page, drawn.dpi, keys, true, script, &o, &e, slowest);
            if (list)
                std::printf("  %-11s %4d %-8s %-14s %3d dpi  %s %6.1f ms  %s %6.1f ms\n", script, seed,
                            drawn.kind.c_str(), drawn.face.c_str(), drawn.dpi, o.c_str(), slowest[0],
                            withEarlier ? e.c_str() : "", slowest[1]);
        }
    for (int seed = first; seed < first + still; ++seed) {
        Page page;
        Drawn drawn;
        if (!draw(maker, "still", "-", seed, path, &page, &drawn)) {
            std::fprintf(stderr, "page still %d could not be drawn\n", seed);
            return 1;
        }
        std::string o, e;
        double slowest[2] = {0, 0};
        judge(page, drawn.dpi, {{&stills, drawn.kind}}, false, "still", &o, &e, slowest);
        if (list)
            std::printf("  %-11s %4d %-8s %3d dpi  %s %6.1f ms  %s %6.1f ms\n", "still", seed, drawn.kind.c_str(),
                        drawn.dpi, o.c_str(), slowest[0], withEarlier ? e.c_str() : "", slowest[1]);
    }
    maker.stop();
    std::filesystem::remove_all(folder);

    printTallies("documents by script", byScript, withEarlier);
    printTallies("Latin documents by kind of face", byLatinFace, withEarlier);
    printTallies("documents by kind", byKind, withEarlier);
    printTallies("pages that must not be turned (any turn is wrong)", stills, withEarlier);
    printSpread("CPU time per call, one thread, ms", byScript.oursMs, byScript.earlierMs, withEarlier);
    printSpread("minor page faults per call", byScript.oursFaults, byScript.earlierFaults, withEarlier);
    bench::Outputs outputs;
    outputs.add("AutoOrientation answers, " + set + " documents " + std::to_string(first) + "-" +
                    std::to_string(first + pages - 1) + " and " + std::to_string(still) + " still pages at 4 turns",
                answers);
    outputs.print();
    return 0;
}
