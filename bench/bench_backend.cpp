// bench_backend: the SANE backend's CPU time per A4 300-dpi colour page,
// beyond the driver's, as a ratio to the JPEG decode time of the same page
// measured in the same run.
//
// The backend runs its whole scan path (reader thread, callback copies into
// the ring, hand-over to the page buffer, document colour matching, reads
// by the frontend) against the scripted test driver, which serves raw
// pages of its test chart, drawn once; the driver's own CPU time (outside
// the backend's callback) is subtracted. The reference is libjpeg decoding
// the same chart page, encoded at quality 95, in this process.
//
// Usage: bench_backend [pages]   (default 6)
#include "Lifecycle.h"
#include "Options.h"
#include "ScanStart.h"
#include "TestChart.h"

#include <dlfcn.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace mrz;
namespace fs = std::filesystem;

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

void setString(Zorvik_Scanner *s, int option, const char *value)
{
    std::vector<char> v(value, value + std::strlen(value) + 1);
    ControlOption(s, option, SANE_ACTION_SET_VALUE, v.data(), nullptr);
}

void setWord(Zorvik_Scanner *s, int option, SANE_Word w)
{
    ControlOption(s, option, SANE_ACTION_SET_VALUE, &w, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    const int pages = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    char pattern[] = "/tmp/mrz-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    fs::create_directories(dir / "home/Documents/Pelo");
    std::ofstream(dir / "home/Documents/Pelo/Pelo.json")
        << "{\n    \"PID\": \"0101\",\n    \"ProductName\": \"MERROW Heron\",\n    \"SerialNo\": \"FAKE0001\",\n"
           "    \"VID\": \"3A5D\",\n    \"VendorName\": \"Merrow\"\n}\n";
    std::ofstream(dir / "DeviceList_merrow_rz_series.conf") << "\"zvfake\" 3A5D 0101 \"Document Scanner\" \"H\"\n";
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    // One more sheet than measured: the first page warms the caches.
    const std::string script = "jpeg=0;cache=1;sheets=" + std::to_string(pages + 1);
    setenv("MRZ_FAKE_SCRIPT", script.c_str(), 1);

    BackendInit(nullptr);
    SANE_Handle h = nullptr;
    if (BackendOpen("netscan:3A5D:0101", &h) != SANE_STATUS_GOOD) {
        std::fprintf(stderr, "bench_backend: the scripted driver did not open\n");
        return 1;
    }
    auto *s = static_cast<Zorvik_Scanner *>(h);
    setString(s, OPT_MODE, "Color");
    setString(s, OPT_SOURCE, "ADF Front");
    setWord(s, OPT_RESOLUTION, 300);
    setWord(s, OPT_BR_X, SANE_FIX(210.0));
    setWord(s, OPT_BR_Y, SANE_FIX(297.0));

    const fs::path driver = fs::read_symlink("/proc/self/exe").parent_path() / "merrow_rz_series" / "zvfake_x64.so.1.0";
    void *self = dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    auto *driverCpu = self ? reinterpret_cast<int64_t (*)()>(dlsym(self, "FakeDriverCpuNanoseconds")) : nullptr;
    if (!driverCpu) {
        std::fprintf(stderr, "bench_backend: no driver time\n");
        return 1;
    }
    std::vector<SANE_Byte> buffer(65536);
    auto readPage = [&] {
        SANE_Int n = 0;
        while (ReadScan(s, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n) == SANE_STATUS_GOOD) {
        }
    };
    if (StartScan(s) != SANE_STATUS_GOOD)
        return 1;
    readPage();
    const int64_t p0 = cpuNow(CLOCK_PROCESS_CPUTIME_ID), d0 = driverCpu();
    int scanned = 0;
    while (StartScan(s) == SANE_STATUS_GOOD) {
        readPage();
        ++scanned;
    }
    const int64_t p1 = cpuNow(CLOCK_PROCESS_CPUTIME_ID), d1 = driverCpu();
    SANE_Parameters params{};
    GetParameters(s, &params);
    BackendExit();
    if (self)
        dlclose(self);
    fs::remove_all(dir);
    if (scanned == 0)
        return 1;

    const auto width = static_cast<uint32_t>(params.pixels_per_line), lines = static_cast<uint32_t>(params.lines);
    const std::vector<uint8_t> jpeg =
        testchart::EncodeJpeg(testchart::Render(2, width, 0, lines, 300, 3), width, lines, 3);
    int64_t decode = INT64_MAX;
    for (int i = 0; i < 3; ++i)
        decode = std::min(decode, decodeNanoseconds(jpeg));
    const double backendMs = static_cast<double>((p1 - p0) - (d1 - d0)) / scanned / 1e6;
    const double decodeMs = static_cast<double>(decode) / 1e6;
    std::printf("pages: %d (%d x %d colour)\n", scanned, params.pixels_per_line, params.lines);
    std::printf("backend CPU per page beyond the driver's: %.2f ms\n", backendMs);
    std::printf("libjpeg decode of the page (%zu bytes): %.2f ms\n", jpeg.size(), decodeMs);
    std::printf("ratio backend / decode: %.3f\n", backendMs / decodeMs);
    return 0;
}
