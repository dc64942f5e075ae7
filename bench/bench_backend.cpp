// bench_backend: the SANE backend's CPU time per A4 300-dpi colour page,
// beyond the driver's, as a ratio to the JPEG decode time of the same page
// measured in the same run.
//
// Both runs scan through the real driver, against the scanner emulator (a
// process of its own, raw transfers) over the network link:
//   1. the staged backend, loaded as SANE's dll backend loads it, scans the
//      pages through sane_start and sane_read (reader thread, transfer ring,
//      page hand-over, document colour matching, the frontend's reads);
//   2. the same driver alone scans as many pages of the same size, with a
//      callback that only counts the bytes.
// The backend's overhead is the process CPU time of run 1 less that of
// run 2, per page. The reference is libjpeg decoding the last page the
// backend delivered, encoded at quality 95, in this process.
//
// Usage: bench_backend [pages]   (default 4; one more page warms up each run)
#include "TestChart.h"
#include "zvlld/zvapi.h"
#include "zvlld/zvstatus.h"

#include <sane/sane.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

constexpr uint32_t kControlId = 0x42454E43;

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
class Library {
public:
    explicit Library(const fs::path &file) : lib_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (lib_)
            dlclose(lib_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;
    // Binds a function pointer to its name; false when it is missing.
    template <typename F>
    bool bind(F &f, const char *name)
    {
        f = lib_ ? reinterpret_cast<F>(dlsym(lib_, name)) : nullptr;
        return f != nullptr;
    }

private:
    void *lib_;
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

// The driver alone.
struct Driver : Library {
    decltype(&::ZVInitializeDriver) initDriver = nullptr;
    decltype(&::ZVTerminateDriver) terminateDriver = nullptr;
    decltype(&::ZVInitializeDevice) initDevice = nullptr;
    decltype(&::ZVTerminateDevice) terminateDevice = nullptr;
    decltype(&::ZVStartJob) startJob = nullptr;
    decltype(&::ZVStopJob) stopJob = nullptr;
    decltype(&::ZVSetParameter) setParameter = nullptr;
    decltype(&::ZVStartScan) startScan = nullptr;
    decltype(&::ZVStopScan) stopScan = nullptr;
    bool bound = false;

    explicit Driver(const fs::path &file) : Library(file)
    {
        bound = bind(initDriver, "ZVInitializeDriver") && bind(terminateDriver, "ZVTerminateDriver") &&
                bind(initDevice, "ZVInitializeDevice") && bind(terminateDevice, "ZVTerminateDevice") &&
                bind(startJob, "ZVStartJob") && bind(stopJob, "ZVStopJob") && bind(setParameter, "ZVSetParameter") &&
                bind(startScan, "ZVStartScan") && bind(stopScan, "ZVStopScan");
    }
};

// What the driver-only run's callback saw of the current page.
std::atomic<uint64_t> g_pageBytes{0};
std::atomic<bool> g_pageEnded{false};

int64_t countBytes(uint32_t, uint32_t *, void *, uint32_t bytes, int64_t, int64_t, STATUSLIST_VER200 *list)
{
    if (bytes == 0xFFFFFFFFu) {
        g_pageEnded = true;
        return 0;
    }
    g_pageBytes += bytes;
    for (int64_t s : list->Status)
        if (s == -UVAR_END_OF_PAGE)
            g_pageEnded = true;
    return 0;
}

// Scans `pages` pages of the backend's size in one job with the driver
// alone; the process CPU time of every page after the first (which warms up
// like the backend run's first page) goes to *cpu. The number of whole
// pages, or -1.
int driverOnlyPages(Driver &zv, const SANE_Parameters &p, int pages, int64_t *cpu)
{
    uint32_t handle = 0;
    if (zv.initDriver(kControlId) != 0 || zv.initDevice(kControlId, "virtual:0x3a5d:0x0101:EMU00001", &handle) != 0)
        return -1;
    SCANPARAMETER_VER200 scan{};
    scan.Version = 200;
    scan.Size = sizeof scan;
    scan.BaseRes = 300;
    scan.XRes = scan.YRes = 300;
    scan.PixelNum = static_cast<uint32_t>(p.pixels_per_line);
    scan.LineNum = static_cast<uint32_t>(p.lines);
    scan.Width = scan.PixelNum;
    scan.Length = scan.LineNum;
    scan.BitsPerPixel = 24;
    scan.BytesPerLine = scan.PixelNum * 3;
    scan.ScanMode = 4;
    scan.ScanMethod = 1;
    int done = 0;
    int64_t t0 = 0;
    if (zv.startJob(kControlId, &handle) == 0 && zv.setParameter(kControlId, &handle, &scan) == 0) {
        for (; done < pages; ++done) {
            if (done == 1)
                t0 = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
            g_pageBytes = 0;
            g_pageEnded = false;
            if (zv.startScan(kControlId, &handle, countBytes, 0) != 0)
                break;
            for (int i = 0; i < 60000 && !g_pageEnded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (zv.stopScan(kControlId, &handle, 0) != 0 || g_pageBytes < uint64_t{scan.BytesPerLine} * scan.LineNum)
                break;
        }
        *cpu = cpuNow(CLOCK_PROCESS_CPUTIME_ID) - t0;
        zv.stopJob(kControlId, &handle);
    }
    zv.terminateDevice(kControlId, &handle);
    zv.terminateDriver(kControlId);
    return done;
}

} // namespace

int main(int argc, char **argv)
{
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    char pattern[] = "/tmp/mrz-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern, stage = MRZ_STAGE_PATH;
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};
    // Both runs, each with a warm-up page, from one feeder.
    // The backend's reader fills its four ring slots ahead of the frontend,
    // so its run may feed up to four sheets more than it hands over.
    Emulator emulator(dir, 2 * (pages + 1) + 4);
    if (!emulator.ready(dir)) {
        std::fprintf(stderr, "bench_backend: the emulator did not start\n");
        return 1;
    }
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("SANE_CONFIG_DIR", (stage / "etc/sane.d").c_str(), 1);

    // Run 1: the backend.
    SANE_Parameters params{};
    std::vector<uint8_t> page;
    int64_t backendCpu = 0;
    int scanned = 0;
    {
        Backend sane(stage / "lib/sane/libsane-merrow_rz_series.so.1");
        SANE_Handle h = nullptr;
        if (!sane.bound || sane.init(nullptr, nullptr) != SANE_STATUS_GOOD ||
            sane.open("netscan:3A5D:0101", &h) != SANE_STATUS_GOOD) {
            std::fprintf(stderr, "bench_backend: the staged backend did not open the emulator's scanner\n");
            return 1;
        }
        const bool set = sane.set(h, "mode", "Color", 0) && sane.set(h, "source", "ADF Front", 0) &&
                         sane.set(h, "resolution", nullptr, 300) && sane.set(h, "br-x", nullptr, SANE_FIX(210.0)) &&
                         sane.set(h, "br-y", nullptr, SANE_FIX(297.0));
        std::vector<SANE_Byte> buffer(1 << 20);
        auto scanPage = [&] {
            if (sane.start(h) != SANE_STATUS_GOOD)
                return false;
            page.clear();
            SANE_Int n = 0;
            SANE_Status st;
            while ((st = sane.read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n)) == SANE_STATUS_GOOD)
                page.insert(page.end(), buffer.data(), buffer.data() + n);
            return st == SANE_STATUS_EOF;
        };
        if (set && scanPage()) {
            const int64_t t0 = cpuNow(CLOCK_PROCESS_CPUTIME_ID);
            while (scanned < pages && scanPage())
                ++scanned;
            backendCpu = cpuNow(CLOCK_PROCESS_CPUTIME_ID) - t0;
            sane.parameters(h, &params);
        }
        sane.close(h);
        sane.exit();
    }
    if (scanned == 0 || params.format != SANE_FRAME_RGB) {
        std::fprintf(stderr, "bench_backend: the backend scanned no colour page\n");
        return 1;
    }

    // Run 2: the driver alone, with a warm-up page too.
    int64_t driverCpu = 0;
    {
        Driver zv(stage / "lib/sane/merrow_rz_series/zvlld_x64.so.1.0");
        const int alone = zv.bound ? driverOnlyPages(zv, params, scanned + 1, &driverCpu) : -1;
        if (alone != scanned + 1) {
            std::fprintf(stderr, "bench_backend: the driver alone scanned %d of %d pages\n", alone, scanned + 1);
            return 1;
        }
    }

    const auto width = static_cast<uint32_t>(params.pixels_per_line), lines = static_cast<uint32_t>(params.lines);
    if (page.size() != size_t{width} * lines * 3) {
        std::fprintf(stderr, "bench_backend: the last page has %zu bytes\n", page.size());
        return 1;
    }
    const std::vector<uint8_t> jpeg = mrz::testchart::EncodeJpeg(page, width, lines, 3);
    int64_t decode = INT64_MAX;
    for (int i = 0; i < 3; ++i)
        decode = std::min(decode, decodeNanoseconds(jpeg));
    const double backendMs = static_cast<double>(backendCpu - driverCpu) / scanned / 1e6;
    const double decodeMs = static_cast<double>(decode) / 1e6;
    std::printf("pages: %d (%u x %u colour, 300 dpi) through the real driver and the emulator\n", scanned, width,
                lines);
    std::printf("process CPU per page: backend run %.2f ms, driver alone %.2f ms\n",
                static_cast<double>(backendCpu) / scanned / 1e6, static_cast<double>(driverCpu) / scanned / 1e6);
    std::printf("backend CPU per page beyond the driver's: %.2f ms\n", backendMs);
    std::printf("libjpeg decode of the page (%zu bytes, quality 95): %.2f ms\n", jpeg.size(), decodeMs);
    std::printf("ratio backend / decode: %.3f\n", backendMs / decodeMs);
    return 0;
}
