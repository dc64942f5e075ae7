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
//           its stream) loaded into libjpeg, so both code the same chroma
//           planes with the same tables; fast integer FDCT, standard Huffman
//           tables, one output buffer; the stream sizes are shown.
// Everything runs in this one process with warm buffers: each codec decodes
// into and encodes into buffers made once and reused, and one unmeasured
// call of each kind precedes the rounds, so that neither side pays for
// fresh memory. Each measurement is the calling thread's CPU time for one
// page. The rounds are interleaved (own, libjpeg SIMD off, libjpeg SIMD on,
// own, ...) at each quality word (0x0A a normal quantiser, 0x0E all-one
// tables), and the medians count.
//
// Usage: bench_jpeg [rounds]   (default 7)
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "lumivex/lumivex.h"

namespace {

constexpr int kWidth = 2480; // A4 at 300 dpi
constexpr int kHeight = 3508;
// Quality words measured: 0x0A a normal quantiser, 0x0E all-one tables.
constexpr int kQualityWords[] = {0x0A, 0x0E};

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

NIDATA encoderRecord(int channels, int quality)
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
        ni.OutImage.Gray.JPEGQuality = static_cast<uint8_t>(quality);
    } else {
        ni.OutImage.Color.Compression = 2;
        ni.OutImage.Color.JPEGQuality = static_cast<uint8_t>(quality);
    }
    return ni;
}

// Buffers made once and reused by every call of one codec.
struct Warm {
    std::vector<uint8_t> image = std::vector<uint8_t>(size_t(kWidth) * kHeight * 3);
    std::vector<uint8_t> stream = std::vector<uint8_t>(size_t(kWidth) * kHeight * 3);
};

bool ownDecode(const Lumivex &lib, const std::vector<uint8_t> &stream, Warm *warm)
{
    NIDATA ni{};
    void *out = warm->image.data();
    unsigned long size = stream.size();
    long status = 0;
    const long r = lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status);
    if (out != warm->image.data())
        lib.freeMemory(out);
    return r == 0;
}

bool ownEncode(const Lumivex &lib, const std::vector<uint8_t> &page, int channels, int quality, Warm *warm,
               std::vector<uint8_t> *keep = nullptr)
{
    NIDATA ni = encoderRecord(channels, quality);
    void *out = warm->stream.data();
    unsigned long size = warm->stream.size();
    long status = 0;
    const long r = lib.encoder(const_cast<uint8_t *>(page.data()), &out, &ni, &size, &status);
    if (r == 0 && keep != nullptr)
        keep->assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size);
    if (out != warm->stream.data())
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

// Errors end the process (libjpeg's default).
bool libjpegDecode(const LibJpeg &j, const std::vector<uint8_t> &stream, Warm *warm)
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
    if (stride * d.output_height > warm->image.size())
        return false;
    uint8_t *out = warm->image.data();
    while (d.output_scanline < d.output_height) {
        JSAMPROW rows[16];
        for (int i = 0; i < 16; ++i)
            rows[i] = out + stride * std::min<size_t>(d.output_scanline + i, d.output_height - 1);
        j.readScanlines(&d, rows, 16);
    }
    j.finishDecompress(&d);
    j.destroyDecompress(&d);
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
                   Warm *warm, unsigned long *streamSize = nullptr)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = j.stdError(&err);
    j.createCompress(&c, JPEG_LIB_VERSION, sizeof(c));
    // libjpeg writes into the warm buffer and allocates only where it
    // would overflow.
    unsigned char *out = warm->stream.data();
    unsigned long size = warm->stream.size();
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
    if (out != warm->stream.data())
        std::free(out);
    return true;
}

// ---- Measuring ----

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One page of work: the calling thread's CPU seconds, -1 on failure.
double measure(const std::function<bool()> &work)
{
    const double start = threadSeconds();
    return work() ? threadSeconds() - start : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> cpu;
    void add(double seconds) { cpu.push_back(seconds); }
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
    Warm warm[3]; // own, libjpeg SIMD off, on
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
        std::vector<uint8_t> first;
        if (!ownEncode(own, pages[1], 1, kQualityWords[0], &warm[0], &first) ||
            !libjpegDecode(turbo[simd], first, &warm[1 + simd]))
            return 1;
    }
    std::printf("Own codec (libLumivex without libjpeg-turbo) against libjpeg-turbo's API on the same A4 300 dpi "
                "page %dx%d,\nsame tables and sampling, in one process with warm buffers; %d interleaved rounds, "
                "medians of thread CPU time\n",
                kWidth, kHeight, rounds);

    const char *kind[2] = {"colour", "gray"};
    const int channels[2] = {3, 1};
    const char *operation[2] = {"decode", "encode"};
    const char *codec[3] = {"own codec", "libjpeg-turbo SIMD off", "libjpeg-turbo SIMD on"};
    constexpr size_t kQualities = std::size(kQualityWords);
    // [quality][against SIMD off/on][kind][operation]
    double ratio[kQualities][2][2][2] = {};
    for (size_t q = 0; q < kQualities; ++q) {
        const int quality = kQualityWords[q];
        std::vector<uint8_t> streams[2];
        StreamTables tables[2];
        unsigned long turboSizes[2] = {};
        for (int k = 0; k < 2; ++k) {
            if (!ownEncode(own, pages[k], channels[k], quality, &warm[0], &streams[k]) ||
                !readTables(streams[k], &tables[k]) ||
                !libjpegEncode(turbo[0], pages[k], channels[k], tables[k], &warm[1], &turboSizes[k]))
                return 1;
        }
        std::printf("\nquality word 0x%02X: stream sizes colour own %zu / libjpeg %lu bytes, gray own %zu / "
                    "libjpeg %lu bytes\n",
                    quality, streams[0].size(), turboSizes[0], streams[1].size(), turboSizes[1]);
        // One unmeasured call of each kind touches every buffer first.
        for (int k = 0; k < 2; ++k)
            for (int simd = 0; simd < 2; ++simd)
                if (!ownDecode(own, streams[k], &warm[0]) || !ownEncode(own, pages[k], channels[k], quality, &warm[0]) ||
                    !libjpegDecode(turbo[simd], streams[k], &warm[1 + simd]) ||
                    !libjpegEncode(turbo[simd], pages[k], channels[k], tables[k], &warm[1 + simd]))
                    return 1;
        // [kind][operation][codec]: codec 0 own, 1 libjpeg SIMD off, 2 SIMD on.
        Series series[2][2][3];
        for (int r = 0; r < rounds; ++r)
            for (int k = 0; k < 2; ++k) {
                const auto &page = pages[k];
                const auto &stream = streams[k];
                const int ch = channels[k];
                series[k][0][0].add(measure([&] { return ownDecode(own, stream, &warm[0]); }));
                series[k][1][0].add(measure([&] { return ownEncode(own, page, ch, quality, &warm[0]); }));
                for (int simd = 0; simd < 2; ++simd) {
                    const LibJpeg &j = turbo[simd];
                    Warm *w = &warm[1 + simd];
                    series[k][0][1 + simd].add(measure([&] { return libjpegDecode(j, stream, w); }));
                    series[k][1][1 + simd].add(measure([&] { return libjpegEncode(j, page, ch, tables[k], w); }));
                }
            }
        std::printf("%-8s %-7s %-24s %10s\n", "page", "work", "codec", "CPU ms");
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
                    std::printf("%-8s %-7s %-24s %10.1f\n", kind[k], operation[op], codec[c], cpu[c] * 1e3);
                }
                ratio[q][0][k][op] = cpu[0] / cpu[1];
                ratio[q][1][k][op] = cpu[0] / cpu[2];
            }
    }
    std::printf("\n| own codec / libjpeg-turbo, same work | quality word | decode colour | decode gray | encode colour | "
                "encode gray |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (size_t q = 0; q < kQualities; ++q)
        for (int s = 0; s < 2; ++s)
            std::printf("| %s | 0x%02X | %.2f | %.2f | %.2f | %.2f |\n", s ? "SIMD on" : "SIMD off", kQualityWords[q],
                        ratio[q][s][0][0], ratio[q][s][1][0], ratio[q][s][0][1], ratio[q][s][1][1]);
    std::filesystem::remove_all(folder);
    return 0;
}
