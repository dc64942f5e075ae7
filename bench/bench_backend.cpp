// bench_backend: the SANE backend's own CPU time per A4 300-dpi colour page,
// as a ratio to the JPEG decode time of the same page measured in the same
// run.
//
// The staged backend, loaded as SANE's dll backend loads it, scans a feeder
// stack through the real driver against the scanner emulator (a process of
// its own, raw transfers, network link) with sane_start and sane_read. Its
// driver file is bench_backend_timing_driver, which passes every call to the
// real driver and times the ones made while scanning. The backend's CPU is
// measured where it runs, on each thread's own CPU clock:
//   - the frontend's calls (sane_start, sane_read) on this thread, less the
//     driver calls made inside them;
//   - the backend's reader thread, less the driver calls it makes;
//   - the backend's scan-data callback on the driver's thread.
// The batch's every page counts (job start and end included), divided by
// the pages delivered. The reference is libjpeg decoding the last page the
// backend delivered, encoded at quality 95, in this process. Rounds of a
// batch (a fresh emulator each) and a decode; each figure is the median of
// the rounds with the lowest and the highest, the ratio the median of the
// rounds' ratios. Each page of the first batch is hashed as the frontend
// received it, between its calls.
//
// First, the page copy-out alone: sane_read copies the page out through
// the colour match curve (ByteTable.h), in the build the backend picks on
// this processor. Every build the processor runs (named, with the one
// picked, which MRZ_BYTE_TABLE can change) is timed on an A4 300-dpi
// colour chart page against memcpy of the same bytes to the same place,
// in interleaved rounds (seven per batch round); each ratio is the median
// of the rounds' ratios to memcpy, with the lowest and the highest.
//
// Usage: bench_backend [pages [rounds]]   (default 8 pages, 3 rounds)
#include "ByteTable.h"
#include "TestChart.h"
#include "bench_support.h"
#include "library_loader.h"
#include "zvlld/zvapi.h"

#include <sane/sane.h>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h> // after <cstdio>: it uses FILE

namespace fs = std::filesystem;

extern char **environ;

namespace {

int64_t cpuNow(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

int64_t decodeNanoseconds(const std::vector<uint8_t> &jpeg)
{
    const int64_t t0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    std::vector<uint8_t> row(size_t{d.output_width} * d.output_components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return cpuNow(CLOCK_THREAD_CPUTIME_ID) - t0;
}

// The copy-out of one A4 300-dpi colour page with a 256-entry table, each
// build against memcpy (see the top). The vector builds take the same
// time for any table and page; each must give the portable build's bytes.
bool copyOut(int rounds, bench::Outputs *outputs)
{
    constexpr uint32_t width = 2480, lines = 3508;
    const std::vector<uint8_t> page = mrz::testchart::Render(1, width, 0, lines, 300, 3);
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i < 10 ? 0 : i > 180 ? 255 : (i - 10) * 3 / 2);
    // The same written place for every side, its pages touched beforehand.
    const bench::HugePageCopy from(page);
    std::vector<uint8_t> to(page.size(), 1);
    uint8_t *out = to.data();

    std::vector<mrz::ByteTableBuild> builds = mrz::VectorByteTableBuilds();
    builds.push_back(mrz::PortableByteTableBuild());
    std::vector<uint8_t> want(page.size());
    mrz::PortableByteTableBuild().apply(table.data(), from.data(), want.data(), page.size());
    for (const mrz::ByteTableBuild &b : builds) {
        b.apply(table.data(), from.data(), out, page.size());
        if (std::memcmp(out, want.data(), page.size()) != 0) {
            std::fprintf(stderr, "bench_backend: the %s build gives other bytes than the portable one\n", b.name);
            return false;
        }
    }
    outputs->add("copy-out of the chart page through the curve", bench::OutputHash().bytes(want.data(), want.size()));

    std::vector<std::function<double()>> sides;
    sides.push_back([&] { return bench::millisecondsOf([&] { std::memcpy(out, from.data(), page.size()); }); });
    for (const mrz::ByteTableBuild &b : builds)
        sides.push_back(
            [&, b] { return bench::millisecondsOf([&] { b.apply(table.data(), from.data(), out, page.size()); }); });
    const std::vector<std::vector<double>> ms = bench::interleavedRounds(rounds, sides);

    std::printf("page copy-out: %u x %u colour page (%zu bytes) through a 256-entry table, %d interleaved rounds,\n"
                "  thread CPU time, median (lowest-highest); ratio: the rounds' ratios to memcpy of the same page\n",
                width, lines, page.size(), rounds);
    bench::printLoad();
    std::printf("  the backend runs: %s\n", mrz::ChosenByteTableBuild().name);
    std::printf("  %-24s %s ms\n", "memcpy", bench::shown(bench::spreadOf(ms[0])).c_str());
    for (size_t k = 0; k < builds.size(); ++k)
        std::printf("  %-24s %s ms, %s x memcpy\n", builds[k].name, bench::shown(bench::spreadOf(ms[k + 1])).c_str(),
                    bench::shown(bench::ratioOf(ms[k + 1], ms[0])).c_str());
    return true;
}

// The emulator on a free port, with a Pelo.json in `home` that points at it.
class Emulator {
public:
    Emulator(const fs::path &dir, int pages)
    {
        const std::string port = (dir / "port").string(), home = (dir / "home").string();
        const std::string sheets = std::to_string(pages);
        const char *argv[] = {MRZ_EMULATOR_PATH, "--port",    "0",       "--port-file",  port.c_str(), "--write-pelo",
                              home.c_str(),      "--no-jpeg", "--pages", sheets.c_str(), nullptr};
        if (posix_spawn(&pid_, MRZ_EMULATOR_PATH, nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
            pid_ = 0;
            return;
        }
        for (int i = 0; i < 1000 && !ready(dir); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Emulator()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;
    bool ready(const fs::path &dir) const
    {
        std::error_code ec;
        return pid_ > 0 && fs::file_size(dir / "port", ec) > 0 && fs::exists(dir / "home/Documents/Pelo/Pelo.json");
    }

private:
    pid_t pid_ = 0;
};

// A library opened for the run; closed at the end.
struct Library : lvtest::Library {
    explicit Library(const fs::path &file) : lvtest::Library(file, lvtest::Binding::Now, lvtest::Lifetime::Scope) {}
};

// The staged backend through its SANE entry points.
struct Backend : Library {
    decltype(&::sane_init) init = nullptr;
    decltype(&::sane_exit) exit = nullptr;
    decltype(&::sane_open) open = nullptr;
    decltype(&::sane_close) close = nullptr;
    decltype(&::sane_get_option_descriptor) descriptor = nullptr;
    decltype(&::sane_control_option) control = nullptr;
    decltype(&::sane_get_parameters) parameters = nullptr;
    decltype(&::sane_start) start = nullptr;
    decltype(&::sane_read) read = nullptr;
    bool bound = false;

    explicit Backend(const fs::path &file) : Library(file)
    {
        bound = bind(init, "sane_init") && bind(exit, "sane_exit") && bind(open, "sane_open") &&
                bind(close, "sane_close") && bind(descriptor, "sane_get_option_descriptor") &&
                bind(control, "sane_control_option") && bind(parameters, "sane_get_parameters") &&
                bind(start, "sane_start") && bind(read, "sane_read");
    }

    // Sets the option of that name (a string, or a word for the others).
    bool set(SANE_Handle h, const char *name, const char *text, SANE_Word word)
    {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor *d = descriptor(h, i);
            if (!d)
                return false;
            if (!d->name || std::strcmp(d->name, name) != 0)
                continue;
            std::vector<char> value(static_cast<size_t>(std::max(d->size, 4)), 0);
            if (text)
                std::snprintf(value.data(), value.size(), "%s", text);
            else
                std::memcpy(value.data(), &word, sizeof word);
            return control(h, i, SANE_ACTION_SET_VALUE, value.data(), nullptr) == SANE_STATUS_GOOD;
        }
    }
};

// The timing driver's figures.
struct Timing : Library {
    void (*reset)() = nullptr;
    void (*callback)(int64_t *, int64_t *) = nullptr;
    bool (*thread)(int, pthread_t *, int64_t *, int64_t *) = nullptr;
    bool bound = false;

    explicit Timing(const fs::path &file) : Library(file)
    {
        bound = bind(reset, "bench_timing_reset") && bind(callback, "bench_timing_callback") &&
                bind(thread, "bench_timing_thread");
    }
};

// The staged backend with the timing driver in place of the real one: the
// backend looks for its driver beside its own file.
bool makeTimingStage(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    const fs::path sub = to / "lib/sane/merrow_rz_series";
    fs::create_directories(sub, ec);
    // A copy, not a link: the backend finds its folder through the loader,
    // which names the file a link points to.
    fs::copy_file(from / "lib/sane/libsane-merrow_rz_series.so.1", to / "lib/sane/libsane-merrow_rz_series.so.1", ec);
    for (const char *file : {"libLumivex.so_x64_1.0_merrow_rz_series", "libjpeg-turbo.so", "libjpeg.so.62"})
        if (!ec)
            fs::create_symlink(from / "lib/sane/merrow_rz_series" / file, sub / file, ec);
    if (!ec)
        fs::create_symlink(MRZ_TIMING_DRIVER_PATH, sub / "zvlld_x64.so.1.0", ec);
    return !ec;
}

// One batch's figures: the backend's CPU per page and its parts, and the
// last page it delivered.
struct Batch {
    int scanned = 0, readers = 0;
    SANE_Status end = SANE_STATUS_GOOD;
    SANE_Parameters params{};
    std::vector<uint8_t> page;
    int64_t frontendNs = 0, frontendDriverNs = 0, readerNs = 0, readerDriverNs = 0, callbackNs = 0, callbacks = 0;
    double perPage(int64_t ns) const { return static_cast<double>(ns) / scanned / 1e6; }
    double frontendMs() const { return perPage(frontendNs - frontendDriverNs); }
    double readerMs() const { return perPage(readerNs - readerDriverNs); }
    double callbackMs() const { return perPage(callbackNs); }
    double backendMs() const { return frontendMs() + readerMs() + callbackMs(); }
};

// A batch of `pages` pages through the backend against a fresh emulator in
// `dir`; false (with a message) when the scanner did not open or the
// options were refused. With `hashes`, each page's parameters and bytes
// go into a hash of its own.
bool scanBatch(Backend &sane, const fs::path &dir, const fs::path &timingDriver, int pages, Batch *b,
               std::vector<bench::OutputHash> *hashes)
{
    Emulator emulator(dir, pages);
    if (!emulator.ready(dir)) {
        std::fprintf(stderr, "bench_backend: the emulator did not start\n");
        return false;
    }
    setenv("HOME", (dir / "home").c_str(), 1);
    SANE_Handle h = nullptr;
    if (sane.init(nullptr, nullptr) != SANE_STATUS_GOOD || sane.open("netscan:3A5D:0101", &h) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "bench_backend: the staged backend did not open the emulator's scanner\n");
        return false;
    }
    // The backend has loaded the timing driver: bind its figures.
    Timing timing(timingDriver);
    const bool set = sane.set(h, "mode", "Color", 0) && sane.set(h, "source", "ADF Front", 0) &&
                     sane.set(h, "resolution", nullptr, 300) && sane.set(h, "br-x", nullptr, SANE_FIX(210.0)) &&
                     sane.set(h, "br-y", nullptr, SANE_FIX(297.0));
    if (!timing.bound || !set) {
        std::fprintf(stderr, "bench_backend: no timing driver or the options were refused\n");
        sane.close(h);
        sane.exit();
        return false;
    }
    std::vector<SANE_Byte> buffer(1 << 20);
    timing.reset();
    // Every page of the stack, then the start that finds the feeder empty
    // and ends the job.
    for (;;) {
        int64_t t0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
        b->end = sane.start(h);
        b->frontendNs += cpuNow(CLOCK_THREAD_CPUTIME_ID) - t0;
        if (b->end != SANE_STATUS_GOOD)
            break;
        sane.parameters(h, &b->params);
        b->page.clear();
        SANE_Int n = 0;
        SANE_Status st;
        for (;;) {
            t0 = cpuNow(CLOCK_THREAD_CPUTIME_ID);
            st = sane.read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n);
            b->frontendNs += cpuNow(CLOCK_THREAD_CPUTIME_ID) - t0;
            if (st != SANE_STATUS_GOOD)
                break;
            b->page.insert(b->page.end(), buffer.data(), buffer.data() + n);
        }
        if (st != SANE_STATUS_EOF) {
            b->end = st;
            break;
        }
        if (hashes != nullptr) {
            const SANE_Parameters &p = b->params;
            hashes->emplace_back();
            hashes->back().number(int(p.format)).number(p.depth).number(p.pixels_per_line).number(p.lines);
            hashes->back().number(p.bytes_per_line).number(b->page.size()).bytes(b->page.data(), b->page.size());
        }
        ++b->scanned;
    }
    timing.callback(&b->callbackNs, &b->callbacks);
    pthread_t thread{};
    int64_t driverNs = 0, totalNs = 0;
    for (int i = 0; timing.thread(i, &thread, &driverNs, &totalNs); ++i) {
        if (pthread_equal(thread, pthread_self())) {
            b->frontendDriverNs += driverNs;
        } else {
            b->readerNs += totalNs;
            b->readerDriverNs += driverNs;
            ++b->readers;
        }
    }
    sane.close(h);
    sane.exit();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bench::Outputs outputs;
    if (!copyOut(7 * rounds, &outputs))
        return 1;
    char pattern[] = "/tmp/mrz-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern, stage = MRZ_STAGE_PATH;
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};
    if (!makeTimingStage(stage, dir / "stage")) {
        std::fprintf(stderr, "bench_backend: the timing stage was not made\n");
        return 1;
    }
    setenv("SANE_CONFIG_DIR", (stage / "etc/sane.d").c_str(), 1);
    Backend sane(dir / "stage/lib/sane/libsane-merrow_rz_series.so.1");
    if (!sane.bound) {
        std::fprintf(stderr, "bench_backend: the staged backend did not load\n");
        return 1;
    }

    // Each round: a batch, then libjpeg decoding the batch's last page.
    std::vector<double> backendMs, frontendMs, readerMs, callbackMs, frontendDriverMs, readerDriverMs, decodeMs;
    Batch last;
    size_t jpegBytes = 0;
    std::vector<bench::OutputHash> pageHashes;
    for (int round = 0; round < rounds; ++round) {
        Batch b;
        const fs::path roundDir = dir / ("round-" + std::to_string(round));
        fs::create_directories(roundDir);
        if (!scanBatch(sane, roundDir, dir / "stage/lib/sane/merrow_rz_series/zvlld_x64.so.1.0", pages, &b,
                       round == 0 ? &pageHashes : nullptr))
            return 1;
        if (b.scanned != pages || b.end != SANE_STATUS_NO_DOCS || b.params.format != SANE_FRAME_RGB) {
            std::fprintf(stderr, "bench_backend: %d of %d colour pages, batch ended with status %d\n", b.scanned, pages,
                         static_cast<int>(b.end));
            return 1;
        }
        const auto width = static_cast<uint32_t>(b.params.pixels_per_line);
        const auto lines = static_cast<uint32_t>(b.params.lines);
        if (b.page.size() != size_t{width} * lines * 3) {
            std::fprintf(stderr, "bench_backend: the last page has %zu bytes\n", b.page.size());
            return 1;
        }
        const std::vector<uint8_t> jpeg = mrz::testchart::EncodeJpeg(b.page, width, lines, 3);
        jpegBytes = jpeg.size();
        decodeMs.push_back(static_cast<double>(decodeNanoseconds(jpeg)) / 1e6);
        backendMs.push_back(b.backendMs());
        frontendMs.push_back(b.frontendMs());
        readerMs.push_back(b.readerMs());
        callbackMs.push_back(b.callbackMs());
        frontendDriverMs.push_back(b.perPage(b.frontendDriverNs));
        readerDriverMs.push_back(b.perPage(b.readerDriverNs));
        last = std::move(b);
        fs::remove_all(roundDir);
    }
    const auto shown = [](const std::vector<double> &v) { return bench::shown(bench::spreadOf(v)); };
    std::printf("pages: %d a batch (%d x %d colour, 300 dpi) through the real driver and the emulator, %d rounds\n"
                "(a round: one batch, then the decode of its last page); median (lowest-highest) of the rounds,\n"
                "the ratio the median of the rounds' ratios\n",
                last.scanned, last.params.pixels_per_line, last.params.lines, rounds);
    std::printf("  ours: the backend's own CPU per page (its calls, its reader thread, its callback; the driver's\n"
                "    work inside them taken out); reference: libjpeg decoding the batch's last page coded at\n"
                "    quality 95, in this process, on this thread\n");
    std::printf("backend CPU per page: frontend's calls %s ms, reader thread %s ms (%d), callback %s ms "
                "(%.1f calls)\n",
                shown(frontendMs).c_str(), shown(readerMs).c_str(), last.readers, shown(callbackMs).c_str(),
                static_cast<double>(last.callbacks) / last.scanned);
    std::printf("driver CPU per page inside the backend's calls: %s ms on the frontend's thread, %s ms on the "
                "reader's\n",
                shown(frontendDriverMs).c_str(), shown(readerDriverMs).c_str());
    std::printf("backend CPU per page, beyond the driver's: %s ms\n", shown(backendMs).c_str());
    std::printf("libjpeg decode of the page (%zu bytes, quality 95): %s ms\n", jpegBytes, shown(decodeMs).c_str());
    std::printf("ratio backend / decode: %s\n", bench::shown(bench::ratioOf(backendMs, decodeMs), 3).c_str());
    for (size_t p = 0; p < pageHashes.size(); ++p)
        outputs.add("page " + std::to_string(p + 1) + " of the batch through the backend", pageHashes[p]);
    outputs.print();
    return 0;
}
