// bench_jpeg: the own JPEG codec against libjpeg-turbo doing the same
// work on the same in-memory A4 300-dpi page, inside one process.
//
// The own codec runs through libLumivex's JpegDecoder/JpegEncoder exports
// (a copy of the library in a folder without libjpeg-turbo beside it, so
// the library falls back to its own codec). libjpeg-turbo is called
// through its own API, from the copy that a second and third copy of the
// library bind beside themselves; those two are initialised with the
// library's settings key nLVEnableLibJpegSIMD 0 and 1, and the library
// sets JSIMD_FORCENONE from that key at initialisation, before each
// libjpeg-turbo copy reads it once.
//
// Same work:
//   decode  fast integer IDCT, no fancy upsampling (chroma replicated),
//           RGB or gray out into one buffer for the page;
//   encode  the own codec's quantisation tables and sampling (read from
//           its stream) loaded into libjpeg, fast integer FDCT, standard
//           Huffman tables, one output buffer; the stream sizes are shown.
// Every measurement is one page in a forked child process: its CPU time
// and its peak memory growth (resident high-water mark). The rounds are
// interleaved (own, libjpeg SIMD off, libjpeg SIMD on, own, ...) and the
// medians count.
//
// Usage: bench_jpeg [rounds]   (default 7)
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "lumivex/lumivex.h"

namespace {

constexpr int kWidth = 2480; // A4 at 300 dpi
constexpr int kHeight = 3508;
constexpr int kQualityWord = 0x0E; // quality 92, first component 2x1

// ---- The page ----

// What scans have: a smooth background, text, a photo region and noise.
std::vector<uint8_t> makePage(int channels)
{
    std::vector<uint8_t> page(size_t(kWidth) * kHeight * channels);
    uint32_t noise = 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int v[3] = {235 - y * 20 / kHeight, 232 - x * 15 / kWidth, 225};
            const int line = y % 40, cell = x % 18;
            if (y > 200 && line > 10 && line < 30 && cell > 2 && cell < 14 && ((x * 7 + y * 3) % 17) > 4)
                v[0] = v[1] = v[2] = 25 + (x % 5) * 4;
            if (y > 2000 && y < 2600 && x > 400 && x < 2000) {
                v[0] = (x * 255 / kWidth) & 0xFF;
                v[1] = (y * 255 / kHeight) & 0xFF;
                v[2] = ((x + y) / 13) & 0xFF;
            }
            noise = noise * 1103515245u + 12345u;
            const int n = int(noise >> 28) - 8; // sensor noise, -8..7
            uint8_t *p = page.data() + (size_t(y) * kWidth + x) * channels;
            if (channels == 1) {
                p[0] = static_cast<uint8_t>(std::clamp((v[0] * 30 + v[1] * 59 + v[2] * 11) / 100 + n, 0, 255));
            } else {
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::clamp(v[c] + n, 0, 255));
            }
        }
    return page;
}

// ---- libLumivex (the own codec) ----

struct Lumivex {
    decltype(&JpegDecoder) decoder = nullptr;
    decltype(&JpegEncoder) encoder = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};

bool openLumivex(const std::string &path, const std::string &settingsFolder, Lumivex *lib)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    auto initialize = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(handle, "InitializeLibEx2"));
    auto setIniPath = reinterpret_cast<decltype(&SetLumivexINIPath)>(dlsym(handle, "SetLumivexINIPath"));
    lib->decoder = reinterpret_cast<decltype(&JpegDecoder)>(dlsym(handle, "JpegDecoder"));
    lib->encoder = reinterpret_cast<decltype(&JpegEncoder)>(dlsym(handle, "JpegEncoder"));
    lib->freeMemory = reinterpret_cast<decltype(&FreeMemory)>(dlsym(handle, "FreeMemory"));
    if (initialize == nullptr || setIniPath == nullptr || lib->decoder == nullptr || lib->encoder == nullptr ||
        lib->freeMemory == nullptr)
        return false;
    setIniPath(settingsFolder.c_str());
    initialize(nullptr, nullptr, nullptr, nullptr, nullptr);
    return true;
}

NIDATA encoderRecord(int channels)
{
    NIDATA ni{};
    ni.InImage.ScanMode = channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * channels);
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = kWidth * channels;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    if (channels == 1) {
        ni.OutImage.Gray.Compression = 2;
        ni.OutImage.Gray.JPEGQuality = kQualityWord;
    } else {
        ni.OutImage.Color.Compression = 2;
        ni.OutImage.Color.JPEGQuality = kQualityWord;
    }
    return ni;
}

bool ownDecode(const Lumivex &lib, const std::vector<uint8_t> &stream)
{
    NIDATA ni{};
    void *out = nullptr;
    unsigned long size = stream.size();
    long status = 0;
    const long r = lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status);
    lib.freeMemory(out);
    return r == 0;
}

bool ownEncode(const Lumivex &lib, const std::vector<uint8_t> &page, int channels, std::vector<uint8_t> *keep = nullptr)
{
    NIDATA ni = encoderRecord(channels);
    void *out = nullptr;
    unsigned long size = 0;
    long status = 0;
    const long r = lib.encoder(const_cast<uint8_t *>(page.data()), &out, &ni, &size, &status);
    if (r == 0 && keep != nullptr)
        keep->assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size);
    lib.freeMemory(out);
    return r == 0;
}

// ---- libjpeg-turbo through its own API ----

struct LibJpeg {
    decltype(&jpeg_std_error) stdError = nullptr;
    decltype(&jpeg_CreateDecompress) createDecompress = nullptr;
    decltype(&jpeg_mem_src) memSrc = nullptr;
    decltype(&jpeg_read_header) readHeader = nullptr;
    decltype(&jpeg_start_decompress) startDecompress = nullptr;
    decltype(&jpeg_read_scanlines) readScanlines = nullptr;
    decltype(&jpeg_finish_decompress) finishDecompress = nullptr;
    decltype(&jpeg_destroy_decompress) destroyDecompress = nullptr;
    decltype(&jpeg_CreateCompress) createCompress = nullptr;
    decltype(&jpeg_mem_dest) memDest = nullptr;
    decltype(&jpeg_set_defaults) setDefaults = nullptr;
    decltype(&jpeg_add_quant_table) addQuantTable = nullptr;
    decltype(&jpeg_start_compress) startCompress = nullptr;
    decltype(&jpeg_write_scanlines) writeScanlines = nullptr;
    decltype(&jpeg_finish_compress) finishCompress = nullptr;
    decltype(&jpeg_destroy_compress) destroyCompress = nullptr;
};

bool openLibJpeg(const std::string &path, LibJpeg *j)
{
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    bool ok = true;
    auto bind = [&](auto *&slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(h, name));
        ok = ok && slot != nullptr;
    };
    bind(j->stdError, "jpeg_std_error");
    bind(j->createDecompress, "jpeg_CreateDecompress");
    bind(j->memSrc, "jpeg_mem_src");
    bind(j->readHeader, "jpeg_read_header");
    bind(j->startDecompress, "jpeg_start_decompress");
    bind(j->readScanlines, "jpeg_read_scanlines");
    bind(j->finishDecompress, "jpeg_finish_decompress");
    bind(j->destroyDecompress, "jpeg_destroy_decompress");
    bind(j->createCompress, "jpeg_CreateCompress");
    bind(j->memDest, "jpeg_mem_dest");
    bind(j->setDefaults, "jpeg_set_defaults");
    bind(j->addQuantTable, "jpeg_add_quant_table");
    bind(j->startCompress, "jpeg_start_compress");
    bind(j->writeScanlines, "jpeg_write_scanlines");
    bind(j->finishCompress, "jpeg_finish_compress");
    bind(j->destroyCompress, "jpeg_destroy_compress");
    return ok;
}

// Errors end the measuring child (libjpeg's default ends the process).
bool libjpegDecode(const LibJpeg &j, const std::vector<uint8_t> &stream)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = j.stdError(&err);
    j.createDecompress(&d, JPEG_LIB_VERSION, sizeof(d));
    j.memSrc(&d, stream.data(), stream.size());
    if (j.readHeader(&d, TRUE) != JPEG_HEADER_OK)
        return false;
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.do_block_smoothing = FALSE;
    j.startDecompress(&d);
    const size_t stride = size_t(d.output_width) * d.output_components;
    auto *out = static_cast<uint8_t *>(std::malloc(stride * d.output_height));
    if (out == nullptr)
        return false;
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = out + stride * std::min<size_t>(d.output_scanline + i, d.output_height - 1);
        j.readScanlines(&d, rows, 16);
    }
    j.finishDecompress(&d);
    j.destroyDecompress(&d);
    std::free(out);
    return true;
}

// Quantisation tables and sampling of a stream, to give libjpeg the own
// codec's choices.
struct StreamTables {
    unsigned int quant[4][64] = {};
    bool present[4] = {};
    int components = 0;
    int h[3] = {}, v[3] = {}, slot[3] = {};
};

bool readTables(const std::vector<uint8_t> &s, StreamTables *t)
{
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    size_t at = 2;
    while (at + 4 <= s.size() && s[at] == 0xFF) {
        const int marker = s[at + 1];
        const size_t length = size_t(s[at + 2]) << 8 | s[at + 3];
        if (at + 2 + length > s.size())
            return false;
        const uint8_t *p = s.data() + at + 4;
        if (marker == 0xDB) {
            for (size_t k = 0; k + 65 <= length - 2; k += 65) {
                const int id = p[k] & 3;
                t->present[id] = true;
                for (int i = 0; i < 64; ++i)
                    t->quant[id][kZigzag[i]] = p[k + 1 + i];
            }
        } else if (marker == 0xC0) {
            t->components = p[5];
            for (int c = 0; c < t->components && c < 3; ++c) {
                t->h[c] = p[7 + 3 * c] >> 4;
                t->v[c] = p[7 + 3 * c] & 15;
                t->slot[c] = p[8 + 3 * c];
            }
        } else if (marker == 0xDA) {
            return t->components > 0;
        }
        at += 2 + length;
    }
    return false;
}

bool libjpegEncode(const LibJpeg &j, const std::vector<uint8_t> &page, int channels, const StreamTables &t,
                   unsigned long *streamSize = nullptr)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = j.stdError(&err);
    j.createCompress(&c, JPEG_LIB_VERSION, sizeof(c));
    unsigned char *out = nullptr;
    unsigned long size = 0;
    j.memDest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = channels;
    c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    j.setDefaults(&c);
    c.dct_method = JDCT_IFAST;
    for (int slot = 0; slot < 4; ++slot)
        if (t.present[slot])
            j.addQuantTable(&c, slot, t.quant[slot], 100, TRUE);
    for (int k = 0; k < t.components && k < c.num_components; ++k) {
        c.comp_info[k].h_samp_factor = t.h[k];
        c.comp_info[k].v_samp_factor = t.v[k];
        c.comp_info[k].quant_tbl_no = t.slot[k];
    }
    j.startCompress(&c, TRUE);
    const size_t stride = size_t(kWidth) * channels;
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[16];
        const JDIMENSION n = std::min<JDIMENSION>(16, c.image_height - c.next_scanline);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = const_cast<uint8_t *>(page.data()) + stride * (c.next_scanline + i);
        j.writeScanlines(&c, rows, n);
    }
    j.finishCompress(&c);
    if (streamSize != nullptr)
        *streamSize = size;
    j.destroyCompress(&c);
    std::free(out);
    return true;
}

// ---- Measuring ----

struct Sample {
    double cpuSeconds = -1;
    double peakMegabytes = 0;
};

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long statusKilobytes(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

// One page of work in a child process: its CPU time and how far its
// resident high-water mark (reset when the child starts; a forked child
// inherits its parent's) rose above the memory it started with.
Sample measure(const std::function<bool()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKilobytes("VmRSS");
        const double start = processSeconds();
        Sample s;
        if (work()) {
            s.cpuSeconds = processSeconds() - start;
            s.peakMegabytes = double(statusKilobytes("VmHWM") - before) / 1024.0;
        }
        if (write(fds[1], &s, sizeof s) != ssize_t(sizeof s))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Sample s;
    if (read(fds[0], &s, sizeof s) != ssize_t(sizeof s))
        s = {};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        s = {};
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> cpu, peak;
    void add(const Sample &s)
    {
        cpu.push_back(s.cpuSeconds);
        peak.push_back(s.peakMegabytes);
    }
    bool failed() const
    {
        return std::any_of(cpu.begin(), cpu.end(), [](double c) { return c < 0; });
    }
};

bool copyFile(const std::string &from, const std::string &to)
{
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        std::fprintf(stderr, "cannot copy %s: %s\n", from.c_str(), error.message().c_str());
    return !error;
}

// The file the system loader finds for libjpeg.so.62.
std::string systemLibJpeg()
{
    void *h = dlopen("libjpeg.so.62", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
        return {};
    Dl_info info{};
    void *symbol = dlsym(h, "jpeg_std_error");
    std::string path;
    if (symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr)
        path = std::filesystem::canonical(info.dli_fname).string();
    dlclose(h);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Large blocks always come fresh from the system and go back to it, so
    // a measuring child's peak shows what its page needed, not blocks its
    // parent had touched before the fork.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    char folderTemplate[] = "/tmp/bench_jpeg_XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr)
        return 1;
    const std::string folder = folderTemplate;
    const std::string libjpegFile = systemLibJpeg();
    if (libjpegFile.empty()) {
        std::fprintf(stderr, "libjpeg.so.62 not found\n");
        return 1;
    }
    // own/: the library alone; off/ and on/: the library with libjpeg-turbo
    // beside it and the SIMD key 0 or 1.
    LibJpeg turbo[2]; // SIMD off, on
    Lumivex own, binding[2];
    for (const char *name : {"own", "off", "on"})
        std::filesystem::create_directories(folder + "/" + name);
    if (!copyFile(BENCH_LUMIVEX_LIBRARY, folder + "/own/libLumivex.so"))
        return 1;
    std::ofstream(folder + "/own/Lumivex.ini") << "[Lumivex]\nnLVEnableLibJpegSIMD=0\n";
    if (!openLumivex(folder + "/own/libLumivex.so", folder + "/own", &own))
        return 1;
    const std::vector<uint8_t> pages[2] = {makePage(3), makePage(1)};
    for (int simd = 0; simd < 2; ++simd) {
        const std::string sub = folder + (simd ? "/on" : "/off");
        if (!copyFile(BENCH_LUMIVEX_LIBRARY, sub + "/libLumivex.so") ||
            !copyFile(libjpegFile, sub + "/libjpeg-turbo.so"))
            return 1;
        std::ofstream(sub + "/Lumivex.ini") << "[Lumivex]\nnLVEnableLibJpegSIMD=" << simd << "\n";
        if (!openLumivex(sub + "/libLumivex.so", sub, &binding[simd]) ||
            !openLibJpeg(sub + "/libjpeg-turbo.so", &turbo[simd]))
            return 1;
        const char *env = std::getenv("JSIMD_FORCENONE");
        std::printf("libjpeg-turbo copy %d: JSIMD_FORCENONE=%s after the library's initialisation (key %d)\n", simd,
                    env != nullptr ? env : "(unset)", simd);
        // The first use reads JSIMD_FORCENONE once for this copy.
        std::vector<uint8_t> warm;
        if (!ownEncode(own, pages[1], 1, &warm) || !libjpegDecode(turbo[simd], warm))
            return 1;
    }

    const char *kind[2] = {"colour", "gray"};
    const int channels[2] = {3, 1};
    std::vector<uint8_t> streams[2];
    StreamTables tables[2];
    unsigned long turboSizes[2] = {};
    for (int k = 0; k < 2; ++k) {
        if (!ownEncode(own, pages[k], channels[k], &streams[k]) || !readTables(streams[k], &tables[k]) ||
            !libjpegEncode(turbo[0], pages[k], channels[k], tables[k], &turboSizes[k]))
            return 1;
    }
    std::printf("A4 300 dpi page %dx%d, quality word 0x%02X; %d interleaved rounds, medians of CPU time\n", kWidth,
                kHeight, kQualityWord, rounds);
    std::printf("stream sizes: colour own %zu / libjpeg %lu bytes, gray own %zu / libjpeg %lu bytes\n",
                streams[0].size(), turboSizes[0], streams[1].size(), turboSizes[1]);

    // [kind][operation][codec]: codec 0 own, 1 libjpeg SIMD off, 2 SIMD on.
    Series series[2][2][3];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const auto &page = pages[k];
            const auto &stream = streams[k];
            const int ch = channels[k];
            series[k][0][0].add(measure([&] { return ownDecode(own, stream); }));
            series[k][1][0].add(measure([&] { return ownEncode(own, page, ch); }));
            for (int simd = 0; simd < 2; ++simd) {
                const LibJpeg &j = turbo[simd];
                series[k][0][1 + simd].add(measure([&] { return libjpegDecode(j, stream); }));
                series[k][1][1 + simd].add(measure([&] { return libjpegEncode(j, page, ch, tables[k]); }));
            }
        }

    const char *operation[2] = {"decode", "encode"};
    const char *codec[3] = {"own codec", "libjpeg-turbo SIMD off", "libjpeg-turbo SIMD on"};
    std::printf("\n%-8s %-7s %-24s %10s %12s\n", "page", "work", "codec", "CPU ms", "peak MB");
    double ratio[2][2][2] = {}; // [against SIMD off/on][kind][operation]
    for (int k = 0; k < 2; ++k)
        for (int op = 0; op < 2; ++op) {
            double cpu[3];
            for (int c = 0; c < 3; ++c) {
                const Series &s = series[k][op][c];
                if (s.failed()) {
                    std::fprintf(stderr, "%s %s with %s failed\n", kind[k], operation[op], codec[c]);
                    return 1;
                }
                cpu[c] = median(s.cpu);
                std::printf("%-8s %-7s %-24s %10.1f %12.1f\n", kind[k], operation[op], codec[c], cpu[c] * 1e3,
                            median(s.peak));
            }
            ratio[0][k][op] = cpu[0] / cpu[1];
            ratio[1][k][op] = cpu[0] / cpu[2];
        }
    std::printf(
        "\n| own codec / libjpeg-turbo, same work | decode colour | decode gray | encode colour | encode gray |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int s = 0; s < 2; ++s)
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f |\n", s ? "SIMD on" : "SIMD off", ratio[s][0][0], ratio[s][1][0],
                    ratio[s][0][1], ratio[s][1][1]);
    std::filesystem::remove_all(folder);
    return 0;
}
