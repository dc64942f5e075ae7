// Auto orientation of A4 300-dpi pages through the loaded libLumivex
// (AutoOrientation, report only) against tesseract's orientation and
// script detection (tesseract --psm 0, Debian tesseract-ocr-osd,
// test-only) on the same pages in the same run.
//
// Pages are drawn at run time by bench_orientation_pages.py: Latin,
// Chinese, Japanese and Korean text, forms, text beside a photograph, in
// gray and in colour, each in a face the shape template generator used or
// in one it never opened (tools/orientation/faces.py), and blank and
// photograph pages without text; each is judged at 0, 90, 180 and 270
// degrees (counter-clockwise turns).
//
// Prints the share of text pages found right by kind and by script, the
// faces the templates were made from apart from the faces they never saw,
// what the blank and photo pages got (unknown, or a turn), and the time
// per page: our thread CPU time against tesseract's CPU time (one thread,
// OMP_THREAD_LIMIT=1), median and worst, and their ratio; and a hash of
// our answers, page by page and turn by turn (the pages asked for are the
// set it covers).
//
// Usage: bench_orientation [TEXT_PAGES [OTHER_PAGES [PEER_STRIDE [FACE_PAGES]]]]
//   defaults 192, 20, 1 and 0; text pages cycle through 6 kinds x 2 face
//   sets x gray and colour (24 pages); with a stride k, tesseract runs on
//   every k-th page only (its figures then cover those pages, ours every
//   page). Face pages are the orientation tests' letters, invoices and
//   running text in held-out faces at 150, 200 and 300 dpi, cycling through
//   Chinese, Japanese, Korean and Latin, reported by script and resolution
//   beside tesseract on the same pages.
// With --against PATH it runs AutoOrientation of the tree's libLumivex.so
// and of an earlier one on the same pages and turns instead, twice each,
// in turn, one row per kind of page (bench_against.h).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

#include "bench_against.h"
#include "bench_support.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "orientation_turns.h"

namespace {

// The export as the public header declares it (its fourth argument is reserved).
using ImageFn = decltype(&AutoOrientation);

struct Page {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, channels = 1;
};

bool readPnm(const std::string &path, Page *page)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char kind = 0;
    int top = 0;
    bool ok = std::fscanf(f, "P%c %d %d %d", &kind, &page->width, &page->height, &top) == 4 && std::fgetc(f) != EOF &&
              (kind == '5' || kind == '6') && page->width > 0 && page->height > 0;
    if (ok) {
        page->channels = kind == '6' ? 3 : 1;
        page->pixels.resize(size_t(page->width) * size_t(page->height) * size_t(page->channels));
        ok = std::fread(page->pixels.data(), 1, page->pixels.size(), f) == page->pixels.size();
    }
    std::fclose(f);
    return ok;
}

bool writePnm(const std::string &path, const Page &page)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::fprintf(f, "P%c\n%d %d\n255\n", page.channels == 3 ? '6' : '5', page.width, page.height);
    const bool ok = std::fwrite(page.pixels.data(), 1, page.pixels.size(), f) == page.pixels.size();
    return std::fclose(f) == 0 && ok;
}

// The page turned counter-clockwise by quarter turns.
Page turnedCounterClockwise(const Page &src, int quarters)
{
    Page out = src;
    for (int q = 0; q < quarters; ++q) {
        const Page in = out;
        out.width = in.height;
        out.height = in.width;
        const size_t c = size_t(in.channels);
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                // (x, y) goes to (y, width - 1 - x).
                const size_t to = (size_t(in.width - 1 - x) * size_t(out.width) + size_t(y)) * c;
                std::memcpy(&out.pixels[to], &in.pixels[(size_t(y) * size_t(in.width) + size_t(x)) * c], c);
            }
    }
    return out;
}

// What the page maker drew: the page's kind, script, face set, face and
// resolution.
struct Drawn {
    std::string kind, script, faces, face;
    int dpi = 300;
};

bool makePage(bench::PeerProcess &peer, const char *kind, int number, const std::string &path, Page *page, Drawn *drawn)
{
    char line[256] = {}, answer[16] = {}, what[4][64] = {};
    int dpi = 0;
    std::fprintf(peer.requests(), "%s %d %s\n", kind, number, path.c_str());
    std::fflush(peer.requests());
    if (std::fgets(line, sizeof line, peer.answers()) == nullptr ||
        std::sscanf(line, "%15s %63s %63s %63s %63s %d", answer, what[0], what[1], what[2], what[3], &dpi) != 6 ||
        std::strcmp(answer, "done") != 0 || dpi <= 0)
        return false;
    *drawn = {what[0], what[1], what[2], what[3], dpi};
    return readPnm(path, page);
}

struct Tesseract {
    int turn = -1;         // -1: no answer
    double confidence = 0; // its orientation confidence
    double ms = 0;         // its CPU time
};

// tesseract --psm 0 on one file, one thread; its CPU time from rusage.
Tesseract runTesseract(const std::string &image, const std::string &outBase, int dpi)
{
    Tesseract t;
    std::string args[] = {"tesseract", image, outBase, "--dpi", std::to_string(dpi), "--psm", "0"};
    char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), args[6].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    static char limit[] = "OMP_THREAD_LIMIT=1";
    std::vector<char *> env{limit};
    for (char **e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    pid_t child = -1;
    const bool started = posix_spawnp(&child, "tesseract", &actions, nullptr, argv, env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return t;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return t;
    t.ms = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    FILE *f = std::fopen((outBase + ".osd").c_str(), "r");
    if (f == nullptr)
        return t;
    char line[256];
    int rotate = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::sscanf(line, "Rotate: %d", &rotate);
        std::sscanf(line, "Orientation confidence: %lf", &t.confidence);
    }
    std::fclose(f);
    std::filesystem::remove(outBase + ".osd");
    // tesseract's "Rotate" is the clockwise turn that sets the page upright,
    // which is the counter-clockwise turn it was given.
    t.turn = rotate;
    return t;
}

struct Tally {
    int pages = 0, right = 0, unknown = 0, wrong = 0;
    void add(int expected, int found)
    {
        ++pages;
        if (found < 0)
            ++unknown;
        else if (found == expected)
            ++right;
        else
            ++wrong;
    }
    void add(const Tally &t) { pages += t.pages, right += t.right, unknown += t.unknown, wrong += t.wrong; }
    void print(const char *who, const std::string &what) const
    {
        std::printf("  %-22s %-28s %4d turns: %4d right (%5.1f %%), %4d unknown, %4d wrong\n", who, what.c_str(), pages,
                    right, pages ? 100.0 * right / pages : 0.0, unknown, wrong);
    }
};

// Ours, tesseract's raw answers and tesseract's confident ones, per key.
struct Rows {
    std::map<std::string, Tally> ours, tess, tessConfident;
    void print(const std::string &key) const
    {
        ours.at(key).print("AutoOrientation", key);
        if (tess.count(key) != 0) {
            tess.at(key).print("tesseract OSD", key);
            tessConfident.at(key).print("tesseract OSD conf>=2", key);
        }
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// tesseract answers every page; beside its raw answers, those under this
// orientation confidence (our choice of cut) are shown as "unknown".
constexpr double kTesseractConfident = 2.0;

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int textPages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 192;
    const int otherPages = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
    const int stride = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const int facePages = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    const lvtest::Library loaded(lvtest::kLumivexPath);
    if (!loaded.loaded()) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    auto orient = loaded.symbol<ImageFn>("AutoOrientation");
    auto init = loaded.symbol<long (*)(const char *)>("InitializeLib");
    auto terminate = loaded.symbol<long (*)()>("TerminateLib");
    if (orient == nullptr || init == nullptr || terminate == nullptr || init("key") != 0) {
        std::fprintf(stderr, "libLumivex: AutoOrientation not available\n");
        return 1;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench_orientation." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    bench::PeerProcess maker({BENCH_PYTHON3, BENCH_PAGES_SCRIPT});

    const char *kinds[] = {"latin", "chinese", "japanese", "korean", "form", "text+photo"};
    const char *scripts[] = {"latin", "chinese", "japanese", "korean"};
    const char *faceSets[] = {"generator", "held-out"};
    Rows byKind, byScript, byFace, byColour, heldOutPages;
    std::map<std::string, int> wrongEverywhere; // face pages wrong at all four turns, by script and who
    Tally oursOther, tessOther, tessOtherConfident;
    std::vector<double> oursMs, tessMs, faceMs, faceTessMs;
    bench::OutputHash answers;
    const auto against = older.empty() ? nullptr : std::make_unique<bench::Against>("bench_orientation", older, 2);
    std::printf("orientation of A4 300-dpi pages, %d text and %d blank/photo pages at 4 turns each;"
                " tesseract on every %d. page; %d held-out face pages\n",
                textPages, otherPages, stride, facePages);
    bench::printLoad();
    const int total = textPages + otherPages + facePages;
    for (int number = 0; number < total; ++number) {
        const bool text = number < textPages;
        const int other = number - textPages;
        const bool face = other >= otherPages;
        const char *kind = text ? "text" : face ? "face" : (other % 2 == 0 ? "blank" : "photo");
        const int seed = text ? number : face ? other - otherPages : other / 2;
        int oursWrong = 0, tessWrong = 0;
        Page upright;
        Drawn drawn;
        const std::string source = (folder / "upright.pnm").string();
        if (!makePage(maker, kind, seed, source, &upright, &drawn)) {
            std::fprintf(stderr, "page %s %d could not be drawn\n", kind, seed);
            return 1;
        }
        for (int q = 0; q < 4; ++q) {
            const Page page = turnedCounterClockwise(upright, q);
            NIDATA ni{};
            ni.InImage.Pixel = uint32_t(page.width);
            ni.InImage.Line = uint32_t(page.height);
            ni.InImage.BytesPerLine = uint32_t(page.width * page.channels);
            ni.InImage.BitsPerPixel = uint8_t(8 * page.channels);
            ni.InImage.SamplePerPixel = uint8_t(page.channels);
            ni.InImage.ScanMode = page.channels == 3 ? 4 : 2;
            ni.InImage.XRes = ni.InImage.YRes = uint16_t(drawn.dpi);
            ni.InImage.CurPages = 1;
            ni.OutImage.Rotate = 6;
            if (against != nullptr) {
                against->compare(std::string("AutoOrientation ") + kind + " pages", [&](bench::AgainstSide &side) {
                    bench::callPageExport(side, "AutoOrientation", page.pixels.data(), ni, nullptr,
                                          [&](const NIDATA &o, long) {
                                              const size_t row = size_t(o.OutImage.ImageWidth) * page.channels;
                                              return bench::PageLayout{row, row, o.OutImage.ImageHeight};
                                          });
                });
                continue;
            }
            void *out = nullptr;
            long status = 0, result = 0;
            const double ms = bench::millisecondsOf(
                [&] { result = orient(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, nullptr, &status); });
            (face ? faceMs : oursMs).push_back(ms);
            const int ours = result == 0 ? bench::turnOfStatus(status) : -1;
            answers.number(result).number(status);
            const bool peer = number % stride == 0;
            const std::string turned = (folder / "turned.pnm").string();
            Tesseract tess;
            if (peer && writePnm(turned, page))
                tess = runTesseract(turned, (folder / "osd").string(), drawn.dpi);
            if (peer)
                (face ? faceTessMs : tessMs).push_back(tess.ms);
            const int tessConfident = tess.confidence >= kTesseractConfident ? tess.turn : -1;
            if (face) {
                oursWrong += ours >= 0 && ours != 90 * q;
                tessWrong += peer && tess.turn >= 0 && tess.turn != 90 * q;
                const std::string keys[] = {drawn.script, drawn.script + " " + std::to_string(drawn.dpi) + " dpi",
                                            "all scripts"};
                for (const std::string &key : keys) {
                    heldOutPages.ours[key].add(90 * q, ours);
                    if (peer) {
                        heldOutPages.tess[key].add(90 * q, tess.turn);
                        heldOutPages.tessConfident[key].add(90 * q, tessConfident);
                    }
                }
            } else if (text) {
                const std::string keys[] = {drawn.kind + " " + drawn.faces, drawn.script + " " + drawn.faces,
                                            drawn.script + " " + drawn.faces + " " + drawn.face,
                                            number % 2 ? "colour" : "gray"};
                Rows *rows[] = {&byKind, &byScript, &byFace, &byColour};
                for (int r = 0; r < 4; ++r) {
                    rows[r]->ours[keys[r]].add(90 * q, ours);
                    if (peer) {
                        rows[r]->tess[keys[r]].add(90 * q, tess.turn);
                        rows[r]->tessConfident[keys[r]].add(90 * q, tessConfident);
                    }
                }
            } else {
                oursOther.add(-2, ours); // every answer but unknown is wrong
                if (peer) {
                    tessOther.add(-2, tess.turn);
                    tessOtherConfident.add(-2, tessConfident);
                }
            }
        }
        if (face) {
            wrongEverywhere[drawn.script + " AutoOrientation"] += oursWrong == 4;
            wrongEverywhere[drawn.script + " tesseract OSD"] += tessWrong == 4;
        }
        if ((number + 1) % 10 == 0)
            std::fprintf(stderr, "%d of %d pages\n", number + 1, total);
    }
    maker.stop();
    std::filesystem::remove_all(folder);
    terminate();
    if (against != nullptr) {
        against->print();
        return 0;
    }

    Tally oursAll, tessAll, tessAllConfident;
    std::printf("text pages by kind, in faces the generator used and in faces it never opened:\n");
    for (const char *k : kinds)
        for (const char *f : faceSets)
            if (byKind.ours.count(std::string(k) + " " + f) != 0)
                byKind.print(std::string(k) + " " + f);
    std::printf("text pages by script (aim: at least 7 of 8 turns right in every script on held-out faces):\n");
    for (const char *sc : scripts)
        for (const char *f : faceSets)
            if (byScript.ours.count(std::string(sc) + " " + f) != 0)
                byScript.print(std::string(sc) + " " + f);
    std::printf("text pages by face:\n");
    for (const auto &[key, tally] : byFace.ours)
        byFace.print(key);
    std::printf("text pages in gray and in colour:\n");
    for (const auto &[key, tally] : byColour.ours) {
        byColour.print(key);
        oursAll.add(tally);
        if (byColour.tess.count(key) != 0) {
            tessAll.add(byColour.tess.at(key));
            tessAllConfident.add(byColour.tessConfident.at(key));
        }
    }
    std::printf("all text pages (aim: at least 97 %% right):\n");
    oursAll.print("AutoOrientation", "text");
    tessAll.print("tesseract OSD", "text");
    tessAllConfident.print("tesseract OSD conf>=2", "text");
    if (facePages > 0) {
        std::printf("held-out face pages (letters, invoices, running text at 150-300 dpi) by script and "
                    "resolution (aim: at least 95 %% right per script, no page wrong at every turn):\n");
        for (const auto &[key, tally] : heldOutPages.ours)
            heldOutPages.print(key);
        for (const auto &[key, pages] : wrongEverywhere)
            std::printf("  pages wrong at every turn: %-30s %d\n", key.c_str(), pages);
        std::printf("  CPU time per face page, one thread: AutoOrientation median %.1f ms, worst %.1f ms;"
                    " tesseract OSD median %.1f ms\n",
                    percentile(faceMs, 0.5), percentile(faceMs, 1.0), percentile(faceTessMs, 0.5));
    }
    std::printf("blank and photo pages (right = none; aim: unknown, never a turn):\n");
    oursOther.print("AutoOrientation", "blank/photo");
    tessOther.print("tesseract OSD", "blank/photo");
    tessOtherConfident.print("tesseract OSD conf>=2", "blank/photo");
    const double oursMedian = percentile(oursMs, 0.5), tessMedian = percentile(tessMs, 0.5);
    std::printf("CPU time per A4 300-dpi page, one thread (aim: 30 ms typical, 150 ms worst):\n");
    std::printf("  AutoOrientation  median %8.1f ms  95th %8.1f ms  worst %8.1f ms\n", oursMedian,
                percentile(oursMs, 0.95), percentile(oursMs, 1.0));
    std::printf("  tesseract OSD    median %8.1f ms  95th %8.1f ms  worst %8.1f ms (whole process: read, OSD)\n",
                tessMedian, percentile(tessMs, 0.95), percentile(tessMs, 1.0));
    std::printf("  ratio ours / tesseract (medians) %.3f\n", tessMedian > 0 ? oursMedian / tessMedian : 0.0);
    bench::Outputs outputs;
    outputs.add("AutoOrientation answers, " + std::to_string(textPages) + " text and " + std::to_string(otherPages) +
                    " blank/photo pages" +
                    (facePages > 0 ? " and " + std::to_string(facePages) + " held-out face pages" : "") + " at 4 turns",
                answers);
    outputs.print();
    return 0;
}
