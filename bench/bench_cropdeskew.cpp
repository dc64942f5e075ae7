// bench_cropdeskew: deskew and crop of an A4 300-dpi colour page with the
// document turned by 4 degrees, as a client calls it (`DeskewCrop`, one
// sheet-fed page), against two peers doing the same job on the same
// document in the same run, round by round:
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
// and highest. Each side runs untimed first (the library twice: its first
// two calls take their memory fresh from the system).
//
// `bench_cropdeskew --rounds N` sets the rounds (default 7);
// `--no-unpaper` leaves unpaper out (it takes seconds a round);
// `--no-reference --rounds N` runs the library alone N times (for a
// profiler: nothing but the engine's calls in the process); `--library
// PATH` loads another build of libLumivex (a before/after pair run one
// after the other).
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
#include <string>
#include <vector>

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

/* The library's side: the page, the record a client fills for it, and the
 * call. */
class Library {
public:
    Library(const std::string &path, const croppage::Page &page)
        : page_(page), crop_(bench::exportOf<decltype(&DeskewCrop)>(path.c_str(), "DeskewCrop")),
          release_(bench::exportOf<decltype(&FreeMemory)>(path.c_str(), "FreeMemory"))
    {
        bench::exportOf<decltype(&InitializeLibEx2)>(path.c_str(), "InitializeLibEx2")(nullptr, nullptr, nullptr,
                                                                                       nullptr, nullptr);
    }

    /* CPU ms of one call; negative when the call fails. */
    double run()
    {
        NIDATA ni = record();
        DOCUMENTINFO info{};
        void *out = nullptr;
        long status = 0;
        const double t0 = processMs();
        const long r = crop_(const_cast<uint8_t *>(page_.pixels.data()), &out, &ni, &info, &status);
        const double ms = processMs() - t0;
        release_(out);
        // The library answers the turn it undid: the negated skew.
        skew_ = -info.fSkewedAngle;
        width_ = ni.OutImage.ImageWidth;
        height_ = ni.OutImage.ImageHeight;
        return r == 0 && out != nullptr ? ms : -1;
    }

    double skew() const { return skew_; }
    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

private:
    NIDATA record() const
    {
        NIDATA ni = croptest::colourPageRecord(page_.width, page_.height, 300);
        ni.OutImage.AutoCrop = 0x11;
        ni.OutImage.Rotate = 1;
        return ni;
    }

    const croppage::Page &page_;
    decltype(&DeskewCrop) crop_;
    decltype(&FreeMemory) release_;
    double skew_ = NAN;
    unsigned width_ = 0, height_ = 0;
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
    std::printf("%-32s %8.1f ms  [%.1f, %.1f]\n", name, s.median, s.lowest, s.highest);
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 7;
    bool reference = true, unpaper = true;
    std::string library = BENCH_LUMIVEX_LIBRARY;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--no-reference")
            reference = false;
        else if (arg == "--no-unpaper")
            unpaper = false;
        else if (arg == "--library" && i + 1 < argc)
            library = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--no-unpaper] [--no-reference] [--library PATH]\n", argv[0]);
            return 2;
        }
    }

    croppage::PageDesign design;
    design.angle = kDrawnSkew;
    design.channels = 3;
    const croppage::Page page = croppage::makePage(design);
    Library lib(library, page);
    // Untimed: the first call also reads the settings, and the first two
    // take their working memory fresh from the system (page faults), until
    // the allocator keeps blocks of these sizes.
    lib.run();
    lib.run();
    std::printf("page %dx%d colour 300 dpi, document %dx%d turned by %.2f degrees on a dark backing\n", page.width,
                page.height, page.docWidthPx, page.docHeightPx, kDrawnSkew);

    if (!reference) {
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i)
            ms.push_back(lib.run());
        std::printf("libLumivex found %.2f degrees, output %ux%u\n", lib.skew(), lib.width(), lib.height());
        printSpread("libLumivex DeskewCrop", bench::spreadOf(ms));
        return 0;
    }

    const auto folder = std::filesystem::temp_directory_path() / ("bench_cropdeskew_files." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string result = (folder / "opencv.txt").string();
    std::vector<double> ours, opencv, detection, whole, around, processing;
    bool ok = true;
    {
        bench::OpenCVPeer peer("bench_cropdeskew", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.rgb", &page.pixels}},
                               {std::to_string(page.width), std::to_string(page.height), result});
        Unpaper program(folder);
        const std::string dark = (folder / "dark.ppm").string(), white = (folder / "white.ppm").string();
        double darkSkew = NAN;
        if (unpaper) {
            writePpm(dark, page);
            croppage::PageDesign light = design;
            light.background = 255;
            writePpm(white, croppage::makePage(light));
            ok = program.run(dark, true) >= 0;
            darkSkew = program.skew();
        }
        ok = ok && peer.time("deskew_crop") >= 0; // untimed, as the library's first calls
        // The sides take turns, the odd rounds in the reverse order; after
        // a failure every side answers -1 at once.
        const auto side = [&ok](std::function<double()> run) {
            return [&ok, run] {
                const double ms = ok ? run() : -1;
                ok = ok && ms >= 0;
                return ms;
            };
        };
        std::vector<std::function<double()>> sides{side([&] { return lib.run(); }),
                                                   side([&] { return peer.time("deskew_crop"); }),
                                                   side([&] { return peer.time("detect"); })};
        if (unpaper) {
            sides.push_back(side([&] { return program.run(white, true); }));
            sides.push_back(side([&] { return program.run(white, false); }));
        }
        if (ok) {
            const auto samples = bench::interleavedRounds(rounds, sides);
            ours = samples[0];
            opencv = samples[1];
            detection = samples[2];
            if (unpaper) {
                whole = samples[3];
                around = samples[4];
                for (size_t i = 0; i < whole.size(); ++i)
                    processing.push_back(whole[i] - around[i]);
            }
        }
        if (ok && unpaper) {
            program.run(white, true);
            const double whiteSkew = program.skew();
            std::printf("unpaper    on the dark backing found %.2f degrees: %s (its mask is the whole sheet and "
                        "its deskew scan meets the dark backing first)\n",
                        shown(darkSkew), deskewed(darkSkew));
            std::printf("unpaper    on the same document on a white backing found %.2f degrees: %s; the whole "
                        "sheet turned, not cropped\n",
                        shown(whiteSkew), deskewed(whiteSkew));
        }
    }
    double ocvSkew = NAN;
    int ocvWidth = 0, ocvHeight = 0;
    std::ifstream(result) >> ocvSkew >> ocvWidth >> ocvHeight;
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::printf("a side failed (the library's call, the OpenCV peer or unpaper; are python3-opencv and "
                    "unpaper installed?)\n");
        return 1;
    }
    std::printf("libLumivex found %.2f degrees: %s; output %ux%u\n", shown(lib.skew()), deskewed(lib.skew()),
                lib.width(), lib.height());
    std::printf("OpenCV     found %.2f degrees: %s; output %dx%d\n", shown(ocvSkew), deskewed(ocvSkew), ocvWidth,
                ocvHeight);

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
                "              (bilinear) of the document upright into arrays made once; one thread\n"
                "  Where they differ: the library's detection does the searches above, which OpenCV's\n"
                "  threshold and contour do not (no backing level, dust column, shadow or corner); both\n"
                "  render the document's rectangle, the library's cut inside the edges and shadows it\n"
                "  found (the output sizes below).\n");
    if (unpaper)
        std::printf("  unpaper     mask scan from the centre, skew from the content's left and right edges\n"
                    "              (range 5 degrees), the whole sheet turned (--interpolate linear), no crop,\n"
                    "              its other filters off; one thread; less the same command with\n"
                    "              --no-mask-scan --no-mask-center --no-deskew on the same file (its start,\n"
                    "              reading and writing the PPM files)\n");
    std::printf("\nCPU ms per page, median [lowest, highest] of %d interleaved rounds (the odd ones in the reverse "
                "order):\n",
                rounds);
    const bench::Spread ourSpread = bench::spreadOf(ours), ocvSpread = bench::spreadOf(opencv);
    std::vector<double> warp;
    for (size_t i = 0; i < opencv.size(); ++i)
        warp.push_back(opencv[i] - detection[i]);
    printSpread("libLumivex DeskewCrop", ourSpread);
    printSpread("OpenCV", ocvSpread);
    printSpread("OpenCV, steps before the warp", bench::spreadOf(detection));
    printSpread("OpenCV, warp (the difference)", bench::spreadOf(warp));
    if (unpaper) {
        printSpread("unpaper, whole program", bench::spreadOf(whole));
        printSpread("unpaper, every step off", bench::spreadOf(around));
        printSpread("unpaper, processing", bench::spreadOf(processing));
    }
    std::printf("ratio libLumivex / OpenCV   %.3f\n", ourSpread.median / ocvSpread.median);
    if (unpaper)
        std::printf("ratio libLumivex / unpaper  %.3f (its processing alone)\n",
                    ourSpread.median / bench::spreadOf(processing).median);
    bench::printLoad();
    return 0;
}
