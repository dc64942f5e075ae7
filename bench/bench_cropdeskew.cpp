// bench_cropdeskew: deskew and crop of an A4 colour page with the document
// turned by 4 degrees, as a client calls it (`DeskewCrop`, one sheet-fed
// page), at 300 and at 600 dpi, against two peers doing the same job on the
// same document in the same run, round by round:
//
// - OpenCV (bench_cropdeskew_opencv.py, one thread): Otsu threshold,
//   largest outer contour, minAreaRect, warpAffine of the document upright
//   cut to its rectangle, on the same dark-backed page; each round also
//   times its steps before the warp alone, so the warp's share shows.
// - unpaper, with bilinear interpolation like the other two: mask scan and
//   deskew of the whole sheet, no crop. It finds a turn from where content
//   starts inside its mask, which on a dark backing is the backing itself
//   (it finds 0 degrees there: the run shows it), so it gets the same
//   document on a white backing. Being a program, its CPU time includes its
//   start, reading and writing the file: each round also runs it with every
//   step off on the same file, and the difference is its processing.
//
// Each side's skew and output size are printed beside the drawn ones, so a
// side that did not deskew shows, and what each side does, where their
// work differs. Times are CPU milliseconds of the processing alone: the
// library's call in this process (its two render threads included), the
// OpenCV runs on the peer's thread, unpaper's user and system time as a
// child; medians of interleaved rounds (the odd ones in the reverse order,
// so that no side always runs right after the same other) with the lowest
// and highest, and each ratio the median of the rounds' ratios. The 600-dpi
// page has four times the pixels of the 300-dpi one: each side's growth is
// the median of its rounds' ratios of the two, 4 where its cost is linear
// in the area. The page faults of the library's call and of the OpenCV run
// (fresh memory first touched) are counted too. Each side runs untimed
// first (the library twice: its first two calls take their memory fresh
// from the system). The library's and OpenCV's page lies in a mapping of
// its own advised for huge pages, placed the same way (HugePageCopy and the
// peer's huge_page_copy); unpaper reads its file. The library's output of
// each page's first round is hashed.
//
// `bench_cropdeskew --rounds N` sets the rounds (default 7);
// `--no-unpaper` leaves unpaper out (it takes seconds a round);
// `--dpi 300` or `--dpi 600` runs one page alone;
// `--no-reference --rounds N` runs the library alone N times (for a
// profiler: nothing but the engine's calls in the process); `--library
// PATH` loads another build of libLumivex (a before/after pair run one
// after the other); `--against PATH` compares it with an earlier
// libLumivex.so on the same pages, call by call (bench_against.h).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_against.h"
#include "bench_library.h"
#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "page_record.h"
#include "synthetic_page.h"

namespace {

constexpr double kDrawnSkew = 4.0;
constexpr double kSkewTolerance = 0.2; // degrees: a side further off did not deskew

/* CPU time of the whole process in ms: the library's render threads count. */
double processMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

/* User and system time of the children waited for so far, in ms. */
double childrenMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// A turn found of less than 0.005 degrees prints as 0.00, with no sign.
double shown(double degrees) { return std::fabs(degrees) < 0.005 ? 0.0 : degrees; }

const char *deskewed(double found)
{
    return std::fabs(found - kDrawnSkew) <= kSkewTolerance ? "deskewed" : "DID NOT DESKEW";
}

/* What a side made of a page: the skew it undid and its output's size. */
struct Found {
    double skew = NAN;
    int width = 0, height = 0;
};

/* The library's side: the record a client fills for a page, and the call. */
class Library {
public:
    explicit Library(const std::string &path)
        : crop_(bench::exportOf<decltype(&DeskewCrop)>(path.c_str(), "DeskewCrop")),
          release_(bench::exportOf<decltype(&FreeMemory)>(path.c_str(), "FreeMemory"))
    {
        bench::exportOf<decltype(&InitializeLibEx2)>(path.c_str(), "InitializeLibEx2")(nullptr, nullptr, nullptr,
                                                                                       nullptr, nullptr);
    }

    /* CPU ms of one call on the page (its pixels in `pixels`) at dpi;
     * negative when the call fails. What it found goes into `found`, its
     * output into `outputs` under `what` when given. */
    double run(const croppage::Page &page, const uint8_t *pixels, int dpi, Found *found,
               bench::Outputs *outputs = nullptr, const std::string &what = "")
    {
        NIDATA ni = croptest::colourPageRecord(page.width, page.height, uint32_t(dpi));
        ni.OutImage.AutoCrop = 0x11;
        ni.OutImage.Rotate = 1;
        DOCUMENTINFO info{};
        void *out = nullptr;
        long status = 0;
        const double t0 = processMs();
        const long r = crop_(const_cast<uint8_t *>(pixels), &out, &ni, &info, &status);
        const double ms = processMs() - t0;
        if (outputs != nullptr)
            outputs->first(what, [&](bench::OutputHash &h) {
                h.number(r).number(status).number(info.fSkewedAngle);
                if (r == 0 && out != nullptr)
                    h.image(out, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, 24, ni.OutImage.ImageWidth * 3);
            });
        release_(out);
        // The library answers the turn it undid: the negated skew.
        *found = {-info.fSkewedAngle, int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight)};
        return r == 0 && out != nullptr ? ms : -1;
    }

private:
    decltype(&DeskewCrop) crop_;
    decltype(&FreeMemory) release_;
};

extern "C" char **environ;

/* unpaper on in -> out with its verbose output into log: with mask scan
 * and deskew, or with every step off (what the program costs around its
 * processing). */
class Unpaper {
public:
    explicit Unpaper(std::filesystem::path folder) : folder_(std::move(folder)) {}

    /* CPU ms of one run; negative when it fails. */
    double run(const std::string &in, bool process)
    {
        std::vector<std::string> args{"unpaper",
                                      "-v",
                                      "--overwrite",
                                      "--interpolate",
                                      "linear",
                                      "--deskew-scan-range",
                                      "5",
                                      "--no-blackfilter",
                                      "--no-noisefilter",
                                      "--no-blurfilter",
                                      "--no-grayfilter",
                                      "--no-border-scan",
                                      "--no-border-align"};
        if (!process)
            args.insert(args.end(), {"--no-mask-scan", "--no-mask-center", "--no-deskew"});
        args.push_back(in);
        args.push_back((folder_ / "out.ppm").string());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log = (folder_ / "unpaper.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const double t0 = childrenMs();
        pid_t pid = -1;
        if (posix_spawnp(&pid, "unpaper", &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        return childrenMs() - t0;
    }

    /* The skew its last run found, in degrees (positive: the top edge
     * rises to the right), from its "rotate" line; NaN without one. */
    double skew() const
    {
        std::ifstream f(folder_ / "unpaper.log");
        std::string line;
        while (std::getline(f, line)) {
            const auto at = line.find("): ");
            // It logs the turn it applies, in radians: the negated skew.
            if (line.rfind("rotate (", 0) == 0 && at != std::string::npos)
                return -std::atof(line.c_str() + at + 3) * 180.0 / M_PI;
        }
        return NAN;
    }

private:
    std::filesystem::path folder_;
};

void writePpm(const std::filesystem::path &path, const croppage::Page &p)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << p.width << " " << p.height << "\n255\n";
    f.write(reinterpret_cast<const char *>(p.pixels.data()), std::streamsize(p.pixels.size()));
}

void printSpread(const char *name, const bench::Spread &s)
{
    std::printf("  %-32s %8.1f ms  [%.1f, %.1f]\n", name, s.median, s.lowest, s.highest);
}

/* The median of a side's page faults per run, "-" when unknown. */
std::string faultsShown(const std::vector<double> &faults)
{
    const bench::Spread s = bench::spreadOf(faults);
    return s.known() ? std::to_string(long(s.median)) : "-";
}

/* One resolution: its page, where each side reads it, what each found and
 * what each run cost, in the order of the rounds. */
struct Resolution {
    int dpi = 300;
    croppage::PageDesign design;
    croppage::Page page;
    std::unique_ptr<bench::HugePageCopy> pixels;
    std::string name, hashed; // the peer's name of the page; its output's
    std::string dark, white;  // unpaper's files
    Found ours, opencv;
    double unpaperDark = NAN, unpaperWhite = NAN;
    std::vector<double> ourMs, opencvMs, detectionMs, wholeMs, aroundMs, processingMs;
    std::vector<double> ourFaults, opencvFaults;
    std::string hugePages;
};

/* DeskewCrop of each page on both libraries, each output freed outside
 * the timed call. */
int compareAgainst(const std::string &newer, const std::string &older, int rounds,
                   const std::vector<Resolution> &pages)
{
    bench::Against against("bench_cropdeskew", older, rounds, newer);
    for (const Resolution &r : pages)
        against.compare("DeskewCrop " + std::to_string(r.dpi) + " dpi", [&](bench::AgainstSide &side) {
            const auto crop = side.exportOf<decltype(&DeskewCrop)>("DeskewCrop");
            NIDATA ni = croptest::colourPageRecord(r.page.width, r.page.height, uint32_t(r.dpi));
            ni.OutImage.AutoCrop = 0x11;
            ni.OutImage.Rotate = 1;
            DOCUMENTINFO info{};
            void *out = nullptr;
            long status = 0, result = 0;
            side.timed([&] { result = crop(const_cast<uint8_t *>(r.pixels->data()), &out, &ni, &info, &status); });
            side.number("result", result);
            side.number("status", status);
            side.number("skew", info.fSkewedAngle);
            side.output("record", &ni, sizeof ni);
            side.output("document", &info, sizeof info);
            if (result == 0 && out != nullptr)
                side.rows("page", out, size_t(ni.OutImage.ImageWidth) * 3, size_t(ni.OutImage.ImageWidth) * 3,
                          ni.OutImage.ImageHeight);
            side.exportOf<decltype(&FreeMemory)>("FreeMemory")(out);
        });
    against.print();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    int rounds = 7;
    bool reference = true, unpaper = true;
    std::vector<int> resolutions{300, 600};
    std::string library = lvtest::kLumivexPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-reference")
            reference = false;
        else if (arg == "--no-unpaper")
            unpaper = false;
        else if (arg == "--dpi" && i + 1 < argc && (std::atoi(argv[i + 1]) == 300 || std::atoi(argv[i + 1]) == 600))
            resolutions = {std::atoi(argv[++i])};
        else if (arg == "--library" && i + 1 < argc)
            library = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--no-unpaper] [--dpi 300|600] [--no-reference] [--library PATH]"
                         " [--against PATH]\n",
                         argv[0]);
            return 2;
        }
    }

    Library lib(library);
    std::vector<Resolution> pages(resolutions.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        Resolution &r = pages[k];
        r.dpi = resolutions[k];
        r.design.dpi = r.dpi;
        r.design.angle = kDrawnSkew;
        r.design.channels = 3;
        r.page = croppage::makePage(r.design);
        r.pixels = std::make_unique<bench::HugePageCopy>(r.page.pixels);
        r.name = "page" + std::to_string(r.dpi);
        // The 300-dpi page's output keeps the name it had alone.
        r.hashed = r.dpi == 300 ? "DeskewCrop" : "DeskewCrop at " + std::to_string(r.dpi) + " dpi";
        // Untimed: the first call also reads the settings, and the first two
        // take their working memory fresh from the system (page faults),
        // until the allocators keep blocks of these sizes.
        lib.run(r.page, r.pixels->data(), r.dpi, &r.ours);
        lib.run(r.page, r.pixels->data(), r.dpi, &r.ours);
        std::printf("page %dx%d colour %d dpi, document %dx%d turned by %.2f degrees on a dark backing\n", r.page.width,
                    r.page.height, r.dpi, r.page.docWidthPx, r.page.docHeightPx, kDrawnSkew);
    }

    if (!older.empty())
        return compareAgainst(library, older, rounds, pages);

    bench::Outputs outputs;
    if (!reference) {
        for (Resolution &r : pages) {
            std::vector<double> ms;
            for (int i = 0; i < rounds; ++i)
                ms.push_back(lib.run(r.page, r.pixels->data(), r.dpi, &r.ours, &outputs, r.hashed));
            std::printf("%d dpi: libLumivex found %.2f degrees, output %dx%d\n", r.dpi, r.ours.skew, r.ours.width,
                        r.ours.height);
            printSpread("libLumivex DeskewCrop", bench::spreadOf(ms));
        }
        outputs.print();
        return 0;
    }

    const auto folder = std::filesystem::temp_directory_path() / ("bench_cropdeskew_files." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string result = (folder / "opencv.txt").string();
    bool ok = true;
    {
        std::vector<bench::OpenCVPeer::File> files;
        std::vector<std::string> extra{result};
        for (const Resolution &r : pages) {
            files.emplace_back(r.name + ".rgb", &r.page.pixels);
            extra.insert(extra.end(), {std::to_string(r.page.width), std::to_string(r.page.height), r.name});
        }
        bench::OpenCVPeer peer("bench_cropdeskew", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, files, extra);
        Unpaper program(folder);
        for (Resolution &r : pages) {
            if (unpaper) {
                r.dark = (folder / (r.name + "-dark.ppm")).string();
                r.white = (folder / (r.name + "-white.ppm")).string();
                writePpm(r.dark, r.page);
                croppage::PageDesign light = r.design;
                light.background = 255;
                writePpm(r.white, croppage::makePage(light));
                ok = ok && program.run(r.dark, true) >= 0;
                r.unpaperDark = program.skew();
            }
            ok = ok && peer.time("deskew_crop " + r.name) >= 0; // untimed, as the library's first calls
        }
        // The sides take turns, the odd rounds in the reverse order; after
        // a failure every side answers -1 at once.
        const auto side = [&ok](std::function<double()> run) {
            return [&ok, run] {
                const double ms = ok ? run() : -1;
                ok = ok && ms >= 0;
                return ms;
            };
        };
        std::vector<std::function<double()>> sides;
        for (Resolution &r : pages) {
            sides.push_back(side([&] {
                const long before = bench::minorFaults();
                const double ms = lib.run(r.page, r.pixels->data(), r.dpi, &r.ours, &outputs, r.hashed);
                r.ourFaults.push_back(double(bench::minorFaults() - before));
                return ms;
            }));
            sides.push_back(side([&] {
                const long before = peer.minorFaults();
                const double ms = peer.time("deskew_crop " + r.name);
                const long after = peer.minorFaults();
                r.opencvFaults.push_back(before >= 0 && after >= 0 ? double(after - before) : -1.0);
                return ms;
            }));
            sides.push_back(side([&] { return peer.time("detect " + r.name); }));
        }
        if (unpaper)
            for (Resolution &r : pages) {
                sides.push_back(side([&] { return program.run(r.white, true); }));
                sides.push_back(side([&] { return program.run(r.white, false); }));
            }
        if (ok) {
            const auto samples = bench::interleavedRounds(rounds, sides);
            for (size_t k = 0; k < pages.size(); ++k) {
                Resolution &r = pages[k];
                r.ourMs = samples[3 * k];
                r.opencvMs = samples[3 * k + 1];
                r.detectionMs = samples[3 * k + 2];
                if (unpaper) {
                    r.wholeMs = samples[3 * pages.size() + 2 * k];
                    r.aroundMs = samples[3 * pages.size() + 2 * k + 1];
                    for (size_t i = 0; i < r.wholeMs.size(); ++i)
                        r.processingMs.push_back(r.wholeMs[i] - r.aroundMs[i]);
                }
            }
        }
        for (Resolution &r : pages) {
            if (ok && unpaper) {
                program.run(r.white, true);
                r.unpaperWhite = program.skew();
            }
            r.hugePages = r.pixels->hugePagesShown(peer.hugeKilobytes(r.name + ".rgb"));
        }
    }
    {
        std::ifstream found(result);
        std::string name;
        Found f;
        while (found >> name >> f.skew >> f.width >> f.height)
            for (Resolution &r : pages)
                if (r.name == name)
                    r.opencv = f;
    }
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::printf("a side failed (the library's call, the OpenCV peer or unpaper; are python3-opencv and "
                    "unpaper installed?)\n");
        return 1;
    }
    for (const Resolution &r : pages) {
        std::printf("\nAt %d dpi:\n", r.dpi);
        std::printf("libLumivex found %.2f degrees: %s; output %dx%d\n", shown(r.ours.skew), deskewed(r.ours.skew),
                    r.ours.width, r.ours.height);
        std::printf("OpenCV     found %.2f degrees: %s; output %dx%d\n", shown(r.opencv.skew), deskewed(r.opencv.skew),
                    r.opencv.width, r.opencv.height);
        if (unpaper) {
            std::printf("unpaper    on the dark backing found %.2f degrees: %s (its mask is the whole sheet and "
                        "its deskew scan meets the dark backing first)\n",
                        shown(r.unpaperDark), deskewed(r.unpaperDark));
            std::printf("unpaper    on the same document on a white backing found %.2f degrees: %s; the whole "
                        "sheet turned, not cropped\n",
                        shown(r.unpaperWhite), deskewed(r.unpaperWhite));
        }
    }

    std::printf("\nWhat each side does:\n"
                "  libLumivex  DeskewCrop, sheet-fed (AutoCrop 0x11, Rotate 1), what a scanner's page gets:\n"
                "              the backing measured from the page's first lines (line pairs, each column's\n"
                "              clean lines, level, luminance steps, white balance), dust columns and the\n"
                "              calibration line looked for, 100-dpi samples (luminance, compensated\n"
                "              luminance, chroma), edge maps (gradients, backing marks, chroma clusters),\n"
                "              a rough box, the skew voted from edge points, the four sides' edges swept\n"
                "              for with their shadows and the corners traced, then the document rendered\n"
                "              upright (7-bit bilinear weights, two threads) into an output it allocates\n"
                "  OpenCV      gray, Otsu threshold, outer contours, minAreaRect of the largest, warpAffine\n"
                "              (bilinear) of the document upright into arrays made once per page; one thread\n"
                "  Where they differ: the library's detection does the searches above, which OpenCV's\n"
                "  threshold and contour do not (no backing level, dust column, shadow or corner); both\n"
                "  render the document's rectangle, the library's cut inside the edges and shadows it\n"
                "  found (the output sizes above).\n"
                "  The library's and OpenCV's page: a copy in a mapping of its own, on a 2 MB boundary and\n"
                "  advised for huge pages before it is written (the same way on both sides); working memory\n"
                "  as each side's allocator gives it: after the untimed runs both sides' outputs and\n"
                "  working arrays come from memory their earlier runs gave back (the page faults per run\n"
                "  below count the fresh memory each still touches).\n");
    for (const Resolution &r : pages)
        std::printf("  %d-dpi page in huge pages: %s\n", r.dpi, r.hugePages.c_str());
    if (unpaper)
        std::printf("  unpaper     mask scan from the centre, skew from the content's left and right edges\n"
                    "              (range 5 degrees), the whole sheet turned (--interpolate linear), no crop,\n"
                    "              its other filters off; one thread; less the same command with\n"
                    "              --no-mask-scan --no-mask-center --no-deskew on the same file (its start,\n"
                    "              reading and writing the PPM files)\n");
    std::printf("\nCPU ms per page, median [lowest, highest] of %d interleaved rounds (the odd ones in the reverse "
                "order):\n",
                rounds);
    for (const Resolution &r : pages) {
        std::printf("%d dpi\n", r.dpi);
        std::vector<double> warp;
        for (size_t i = 0; i < r.opencvMs.size(); ++i)
            warp.push_back(r.opencvMs[i] - r.detectionMs[i]);
        printSpread("libLumivex DeskewCrop", bench::spreadOf(r.ourMs));
        printSpread("OpenCV", bench::spreadOf(r.opencvMs));
        printSpread("OpenCV, steps before the warp", bench::spreadOf(r.detectionMs));
        printSpread("OpenCV, warp (the difference)", bench::spreadOf(warp));
        if (unpaper) {
            printSpread("unpaper, whole program", bench::spreadOf(r.wholeMs));
            printSpread("unpaper, every step off", bench::spreadOf(r.aroundMs));
            printSpread("unpaper, processing", bench::spreadOf(r.processingMs));
        }
        std::printf("  ratio libLumivex / OpenCV   %s: median (lowest-highest) of the rounds' ratios\n",
                    bench::shown(bench::ratioOf(r.ourMs, r.opencvMs), 3).c_str());
        if (unpaper)
            std::printf("  ratio libLumivex / unpaper  %s (its processing alone): median (lowest-highest) of the "
                        "rounds' ratios\n",
                        bench::shown(bench::ratioOf(r.ourMs, r.processingMs), 3).c_str());
        std::printf("  page faults per run, median: libLumivex %s (its process, every thread), OpenCV %s\n",
                    faultsShown(r.ourFaults).c_str(), faultsShown(r.opencvFaults).c_str());
    }
    if (pages.size() == 2) {
        const Resolution &low = pages[0], &high = pages[1];
        std::printf("\nGrowth from %d to %d dpi (4 times the pixels: 4 is linear in the area), median "
                    "(lowest-highest) of the rounds' ratios:\n",
                    low.dpi, high.dpi);
        std::printf("  %-32s %s\n", "libLumivex DeskewCrop",
                    bench::shown(bench::ratioOf(high.ourMs, low.ourMs)).c_str());
        std::printf("  %-32s %s\n", "OpenCV", bench::shown(bench::ratioOf(high.opencvMs, low.opencvMs)).c_str());
        if (unpaper)
            std::printf("  %-32s %s\n", "unpaper, processing",
                        bench::shown(bench::ratioOf(high.processingMs, low.processingMs)).c_str());
    }
    bench::printLoad();
    outputs.print();
    return 0;
}
