// bench_jpeg: the own JPEG codec against libjpeg-turbo doing the same
// work on the same in-memory A4 300-dpi document page, inside one process.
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
// The page is what a scanner gives (paper with faint texture and noise,
// a letterhead, text, a photo), drawn from a fixed seed; the quality
// words are the driver's (0x0A, 0x1A, 0x3A), and 0x0E (tables of ones to
// threes, which the driver never asks for) as an extra row.
//
// Same work:
//   decode  accurate integer IDCT, no fancy upsampling (chroma
//           replicated), RGB or gray out into one buffer for the page;
//   encode  the own codec's quantisation and Huffman tables and sampling
//           (read from its stream) loaded into libjpeg, so both code the
//           same chroma planes with the same tables (the standard Huffman
//           ones); fast integer FDCT, one output buffer; the stream sizes
//           are shown.
// Where it differs (printed with the figures): libjpeg-turbo averages the
// pixels of a halved chroma sample where the own codec takes one of them;
// the own export checks its arguments, sets up its tables and copies the
// finished stream into the caller's buffer on every call.
// Everything runs in this one process with warm buffers: each codec decodes
// into and encodes into buffers made once and reused, and one unmeasured
// call of each kind precedes the rounds, so that neither side pays for
// fresh memory. Each measurement is the calling thread's CPU time for one
// page. The rounds are interleaved at each quality word (own, libjpeg SIMD
// off, libjpeg SIMD on, then the other way round, so that no codec always
// runs after the same other); the medians count, printed with the lowest
// and highest. The own codec's first stream and first decoded page of each
// quality word and page are hashed.
//
// With --against PATH it runs both paths of the codec (the own codec
// alone, and libjpeg-turbo beside the library with its SIMD on) through
// the tree's libLumivex.so and an earlier one instead, on the same pages
// and streams (bench_against.h).
//
// Usage: bench_jpeg [rounds] [--against PATH]   (default 7)

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "bench_against.h"
#include "bench_support.h"
#include "jpeg_stream_tables.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace {

constexpr int kWidth = 2480; // A4 at 300 dpi
constexpr int kHeight = 3508;

// The quality words measured: low four bits the quality step, bits 4-6
// the sampling.
struct QualityWord {
    int word;
    bool driver;
    const char *what;
};
constexpr QualityWord kQualityWords[] = {
    {0x0A, true, "driver word: quality 72, chroma halved across"},
    {0x1A, true, "driver word: quality 72, full chroma"},
    {0x3A, true, "driver word: quality 72, chroma halved across and down"},
    {0x0E, false, "extra: quality 92, tables of ones to threes, chroma halved across; the driver never uses it"},
};
// Colour stream sizes of a real A4 300-dpi page at the driver's words.
constexpr size_t kRealisticKB[2] = {200, 1200};

// ---- The page ----

// A document page as a scanner delivers it: near-white paper with a faint
// texture and sensor noise of about one level, a letterhead with a
// coloured logo, lines of text with soft edges, a photo with grain and a
// caption. Drawn from a fixed seed, so every run codes the same page.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    uint64_t state_;
};

struct Colour {
    int r, g, b;
};

class PageCanvas {
public:
    PageCanvas() : rgb_(size_t(kWidth) * kHeight * 3), ink_(size_t(kWidth) * kHeight) {}

    // Paper: a slow texture of +-2 levels and per-channel noise of
    // -2..2 (binomial, one level standard deviation).
    void paper(Random &random)
    {
        std::vector<double> across(kWidth), down(kHeight);
        double a = 0, d = 0;
        for (int x = 0; x < kWidth; ++x)
            across[x] = a = std::clamp(a * 0.995 + (random.below(1001) - 500) / 2500.0, -1.0, 1.0);
        for (int y = 0; y < kHeight; ++y)
            down[y] = d = std::clamp(d * 0.995 + (random.below(1001) - 500) / 2500.0, -1.0, 1.0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int texture = static_cast<int>(std::lround(across[x] + down[y]));
                uint64_t bits = random.next();
                uint8_t *p = pixel(x, y);
                const int base[3] = {243, 241, 235};
                for (int c = 0; c < 3; ++c, bits >>= 4)
                    p[c] = static_cast<uint8_t>(base[c] + texture + std::popcount(bits & 15) - 2);
            }
    }

    // A photo: sky, a sun, hills with foliage and a house, with grain.
    void photo(Random &random, int left, int top, int width, int height)
    {
        const double phase = random.below(628) / 100.0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double horizon =
                    height * 0.48 + 40 * std::sin(x * 0.009 + phase) + 18 * std::sin(x * 0.037 + 2 * phase);
                double r, g, b;
                if (y < horizon) {
                    const double t = y / horizon;
                    r = 110 + 70 * t;
                    g = 150 + 55 * t;
                    b = 215 + 20 * t;
                    const double sun = std::hypot(x - width * 0.78, y - height * 0.18);
                    const double glow = std::clamp((70 - sun) / 12.0, 0.0, 1.0);
                    r += (252 - r) * glow;
                    g += (238 - g) * glow;
                    b += (190 - b) * glow;
                } else {
                    const double t = (y - horizon) / (height - horizon);
                    const double leaves = 22 * std::sin(x * 0.23 + y * 0.05) * std::sin(y * 0.19 - x * 0.04);
                    r = 95 - 30 * t + leaves * 0.6;
                    g = 130 - 35 * t + leaves;
                    b = 60 - 15 * t + leaves * 0.3;
                }
                const bool wall = x > width * 0.22 && x < width * 0.40 && y > height * 0.42 && y < height * 0.70;
                const bool roof = y <= height * 0.42 && y > height * 0.30 &&
                                  std::abs(x - width * 0.31) < (y - height * 0.30) / (height * 0.12) * width * 0.10;
                const bool window = wall && ((x / 28) % 3 == 1) && y > height * 0.48 && y < height * 0.58;
                if (window) {
                    r = 60;
                    g = 70;
                    b = 90;
                } else if (wall) {
                    r = 222;
                    g = 210;
                    b = 188;
                } else if (roof) {
                    r = 150;
                    g = 55;
                    b = 40;
                }
                uint64_t bits = random.next();
                uint8_t *p = pixel(left + x, top + y);
                const double v[3] = {r, g, b};
                for (int c = 0; c < 3; ++c, bits >>= 8) {
                    const int grain = static_cast<int>(bits & 15) - 7 + (static_cast<int>(bits >> 4 & 7) - 3);
                    p[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v[c])) + grain, 0, 255));
                }
            }
    }

    // Lines of text in [left, right) from top, lines `pitch` apart, with
    // capitals `cap` high; the last line of each paragraph ends early.
    // Returns the line below the text.
    int text(Random &random, int left, int right, int top, int lines, int pitch, int cap, bool bold, Colour colour,
             int paragraph = 0)
    {
        int y = top;
        for (int line = 0; line < lines; ++line, y += pitch) {
            const bool last = paragraph > 0 && line % paragraph == paragraph - 1;
            const int end = last ? left + (right - left) * random.between(20, 80) / 100 : right;
            textLine(random, left, end, y, cap, bold);
            blurInk(left - 2, y - 2, right + 2, y + cap * 13 / 10 + 2);
            layInk(left - 2, y - 2, right + 2, y + cap * 13 / 10 + 2, colour);
            if (last)
                y += pitch / 2;
        }
        return y;
    }

    // A logo: a red disc and a blue square with soft edges.
    void logo(int left, int top, int size)
    {
        const double cx = left + size * 0.40, cy = top + size * 0.5, radius = size * 0.38;
        for (int y = top; y < top + size; ++y)
            for (int x = left; x < left + size * 2; ++x) {
                uint8_t *p = pixel(x, y);
                const double square = std::min({x - (left + size * 0.55), (left + size * 1.3) - x,
                                                 y - (top + size * 0.15), (top + size * 0.85) - y});
                blend(p, std::clamp(square + 0.5, 0.0, 1.0), {30, 70, 160});
                const double disc = radius - std::hypot(x - cx, y - cy);
                blend(p, std::clamp(disc + 0.5, 0.0, 1.0), {205, 32, 45});
            }
    }

    void rule(int left, int right, int top, int thickness, Colour colour)
    {
        for (int y = top; y < top + thickness; ++y)
            for (int x = left; x < right; ++x)
                blend(pixel(x, y), 1.0, colour);
    }

    const std::vector<uint8_t> &rgb() const { return rgb_; }

private:
    uint8_t *pixel(int x, int y) { return rgb_.data() + (size_t(y) * kWidth + x) * 3; }

    static void blend(uint8_t *p, double alpha, Colour c)
    {
        const int k[3] = {c.r, c.g, c.b};
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>(std::lround(p[i] * (1 - alpha) + k[i] * alpha));
    }

    void inkRect(int x0, int y0, int x1, int y1)
    {
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
            std::fill(ink_.begin() + y * kWidth + std::max(0, x0), ink_.begin() + y * kWidth + std::min(kWidth, x1),
                      uint8_t{255});
    }

    // Glyph-like marks: stems, bowls and bars from the x-height up to the
    // capitals, some with descenders; words of 1 to 10 of them.
    void textLine(Random &random, int left, int right, int top, int cap, bool bold)
    {
        const int stroke = std::max(2, bold ? cap / 6 : cap / 10);
        const int base = top + cap, xTop = base - cap * 68 / 100;
        int x = left;
        while (true) {
            const int letters = random.between(1, 10);
            int width = 0;
            std::vector<int> widths;
            for (int i = 0; i < letters; ++i) {
                widths.push_back(cap * random.between(40, 75) / 100);
                width += widths.back() + stroke;
            }
            if (x + width > right)
                return;
            for (int w : widths) {
                const int kind = random.below(10);
                const int ascent = kind < 3 ? top : xTop;
                const int descent = kind == 9 ? base + cap * 28 / 100 : base;
                if (kind != 5)
                    inkRect(x, ascent, x + stroke, kind == 8 ? base : descent);
                if (kind % 2 == 0 || kind == 5)
                    inkRect(x + w - stroke, xTop, x + w, base);
                if (kind == 1 || kind == 4 || kind == 5 || kind == 6) {
                    inkRect(x, xTop, x + w, xTop + stroke);
                    inkRect(x, base - stroke, x + w, base);
                }
                if (kind == 3 || kind == 7)
                    inkRect(x, (xTop + base) / 2, x + w, (xTop + base) / 2 + stroke);
                x += w + stroke;
            }
            x += cap / 2;
        }
    }

    // Soft edges as the scanner's optics give them: a 3x3 box blur of the
    // ink coverage.
    void blurInk(int x0, int y0, int x1, int y1)
    {
        x0 = std::max(1, x0), y0 = std::max(1, y0), x1 = std::min(kWidth - 1, x1), y1 = std::min(kHeight - 1, y1);
        std::vector<uint16_t> across(size_t(x1 - x0) * (y1 - y0 + 2));
        for (int y = y0 - 1; y <= y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t *p = ink_.data() + size_t(y) * kWidth + x;
                across[size_t(y - y0 + 1) * (x1 - x0) + (x - x0)] = uint16_t(p[-1] + p[0] + p[1]);
            }
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t at = size_t(y - y0 + 1) * (x1 - x0) + (x - x0);
                ink_[size_t(y) * kWidth + x] =
                    static_cast<uint8_t>((across[at - (x1 - x0)] + across[at] + across[at + (x1 - x0)]) / 9);
            }
    }

    // The ink of a band laid on the page in one colour, and cleared.
    void layInk(int x0, int y0, int x1, int y1, Colour colour)
    {
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) {
                uint8_t &a = ink_[size_t(y) * kWidth + x];
                if (a != 0)
                    blend(pixel(x, y), a / 255.0, colour);
                a = 0;
            }
    }

    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> ink_;
};

// The colour page (3 channels) or the same page in gray (1 channel).
std::vector<uint8_t> makePage(int channels)
{
    static const std::vector<uint8_t> colour = [] {
        Random random(0x5CA11E5);
        PageCanvas page;
        page.paper(random);
        const Colour black{38, 36, 40}, navy{25, 45, 110}, gray{110, 110, 115};
        // Letterhead: logo, name, address block, a rule.
        page.logo(220, 170, 240);
        page.text(random, 780, 1600, 220, 1, 0, 70, true, navy);
        page.text(random, 780, 1500, 330, 2, 46, 26, false, gray);
        page.text(random, 1760, 2260, 190, 5, 44, 24, false, black);
        page.rule(220, 2260, 470, 4, navy);
        // Title and body text: 10-point lines, paragraphs of eight.
        int y = page.text(random, 220, 1800, 560, 1, 0, 44, true, black) + 90;
        y = page.text(random, 220, 2260, y, 22, 50, 30, false, black, 8);
        // A photo with a caption beside it.
        const int photoTop = y + 40;
        page.photo(random, 220, photoTop, 1200, 850);
        page.text(random, 1500, 2260, photoTop + 20, 14, 50, 30, false, black, 7);
        // More text, then the footer.
        y = page.text(random, 220, 2260, photoTop + 850 + 80, 9, 50, 30, false, black, 5);
        page.rule(220, 2260, 3340, 2, gray);
        page.text(random, 220, 1400, 3380, 1, 0, 22, false, gray);
        page.text(random, 2150, 2260, 3380, 1, 0, 22, false, gray);
        return page.rgb();
    }();
    if (channels == 3)
        return colour;
    std::vector<uint8_t> gray(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < gray.size(); ++i) {
        const uint8_t *p = colour.data() + 3 * i;
        gray[i] = static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
    }
    return gray;
}

// ---- libLumivex (the own codec) ----

struct Lumivex {
    decltype(&JpegDecoder) decoder = nullptr;
    decltype(&JpegEncoder) encoder = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};

bool openLumivex(const std::string &path, const std::string &settingsFolder, Lumivex *lib)
{
    const lvtest::Library loaded(path); // the library stays loaded after its holder goes
    if (!loaded.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loaded.error().c_str());
        return false;
    }
    auto initialize = loaded.symbol<decltype(&InitializeLibEx2)>("InitializeLibEx2");
    auto setIniPath = loaded.symbol<decltype(&SetLumivexINIPath)>("SetLumivexINIPath");
    loaded.bind(lib->decoder, "JpegDecoder");
    loaded.bind(lib->encoder, "JpegEncoder");
    loaded.bind(lib->freeMemory, "FreeMemory");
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

// With `outputs`, the call's output is taken under `what` the first time.
bool ownDecode(const Lumivex &lib, const std::vector<uint8_t> &stream, Warm *warm, bench::Outputs *outputs = nullptr,
               const std::string &what = {})
{
    NIDATA ni{};
    void *out = warm->image.data();
    unsigned long size = stream.size();
    long status = 0;
    const long r = lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status);
    if (outputs != nullptr)
        outputs->first(what, [&](bench::OutputHash &h) {
            h.number(r).number(status);
            if (r == 0)
                h.image(out, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, ni.InImage.BitsPerPixel,
                        ni.InImage.BytesPerLine);
        });
    if (out != warm->image.data())
        lib.freeMemory(out);
    return r == 0;
}

bool ownEncode(const Lumivex &lib, const std::vector<uint8_t> &page, int channels, int quality, Warm *warm,
               std::vector<uint8_t> *keep = nullptr, bench::Outputs *outputs = nullptr, const std::string &what = {})
{
    NIDATA ni = encoderRecord(channels, quality);
    void *out = warm->stream.data();
    unsigned long size = warm->stream.size();
    long status = 0;
    const long r = lib.encoder(const_cast<uint8_t *>(page.data()), &out, &ni, &size, &status);
    if (outputs != nullptr)
        outputs->first(what, [&](bench::OutputHash &h) {
            h.number(r).number(status).number(size);
            if (r == 0)
                h.bytes(out, size);
        });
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
    decltype(&jpeg_alloc_huff_table) allocHuffTable = nullptr;
    decltype(&jpeg_start_compress) startCompress = nullptr;
    decltype(&jpeg_write_scanlines) writeScanlines = nullptr;
    decltype(&jpeg_finish_compress) finishCompress = nullptr;
    decltype(&jpeg_destroy_compress) destroyCompress = nullptr;
};

bool openLibJpeg(const std::string &path, LibJpeg *j)
{
    const lvtest::Library loaded(path); // the library stays loaded after its holder goes
    if (!loaded.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loaded.error().c_str());
        return false;
    }
    bool ok = true;
    auto bind = [&](auto *&slot, const char *name) {
        loaded.bind(slot, name);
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
    bind(j->allocHuffTable, "jpeg_alloc_huff_table");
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
    d.dct_method = JDCT_ISLOW;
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

bool libjpegEncode(const LibJpeg &j, const std::vector<uint8_t> &page, int channels, const bench::StreamTables &t,
                   Warm *warm, std::vector<uint8_t> *keep = nullptr)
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
    if (!bench::loadTables(&c, t, {j.addQuantTable, j.allocHuffTable})) {
        j.destroyCompress(&c);
        return false;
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
    if (keep != nullptr)
        keep->assign(out, out + size);
    j.destroyCompress(&c);
    if (out != warm->stream.data())
        std::free(out);
    return true;
}

// ---- Measuring ----

// One page of work: the calling thread's CPU milliseconds, -1 on failure.
double measure(const std::function<bool()> &work)
{
    const double start = bench::threadMilliseconds();
    return work() ? bench::threadMilliseconds() - start : -1;
}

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
    const lvtest::Library loaded("libjpeg.so.62", lvtest::Binding::Now, lvtest::Lifetime::Scope);
    if (!loaded.loaded())
        return {};
    Dl_info info{};
    void *symbol = loaded.raw("jpeg_std_error");
    std::string path;
    if (symbol != nullptr && dladdr(symbol, &info) != 0 && info.dli_fname != nullptr)
        path = std::filesystem::canonical(info.dli_fname).string();
    return path;
}

// Encoding each page and decoding the tree's own stream of it, at each
// quality word, through both libraries, each in a folder of its own set
// up for one path: the library alone (its own codec) or with
// libjpeg-turbo beside it, SIMD on. As in the rounds above, each side
// codes into buffers of its own made once and reused.
int compareAgainst(const std::string &older, int rounds, const std::string &folder, const std::string &libjpegFile,
                   const Lumivex &own, const std::vector<uint8_t> (&pages)[2])
{
    const int channels[2] = {3, 1};
    const char *kind[2] = {"colour", "gray"};
    for (const bool turbo : {false, true}) {
        std::string paths[2]; // new, old
        for (int side = 0; side < 2; ++side) {
            const std::string sub = folder + "/against-" + (turbo ? "turbo-" : "own-") + (side == 0 ? "new" : "old");
            std::filesystem::create_directories(sub);
            Lumivex lib;
            if (!copyFile(side == 0 ? lvtest::kLumivexPath : older, sub + "/libLumivex.so") ||
                (turbo && !copyFile(libjpegFile, sub + "/libjpeg-turbo.so")))
                return 1;
            std::ofstream(sub + "/Lumivex.ini") << "[Lumivex]\nnLVEnableLibJpegSIMD=" << (turbo ? 1 : 0) << "\n";
            if (!openLumivex(sub + "/libLumivex.so", sub, &lib))
                return 1;
            paths[side] = sub + "/libLumivex.so";
        }
        bench::Against against("bench_jpeg", paths[1], rounds, paths[0]);
        Warm warm[2]; // new, old
        const auto warmOf = [&](const bench::AgainstSide &side) -> Warm & {
            return warm[side.library().path() == paths[0] ? 0 : 1];
        };
        const std::string path = turbo ? "libjpeg-turbo" : "own codec";
        for (const QualityWord &q : kQualityWords)
            for (int k = 0; k < 2; ++k) {
                char word[8];
                std::snprintf(word, sizeof word, "0x%02X", q.word);
                const std::string what = path + " " + kind[k] + " " + word;
                against.compare("JpegEncoder " + what, [&](bench::AgainstSide &side) {
                    const auto encode = side.exportOf<decltype(&JpegEncoder)>("JpegEncoder");
                    NIDATA ni = encoderRecord(channels[k], q.word);
                    Warm &buffers = warmOf(side);
                    void *out = buffers.stream.data();
                    unsigned long size = buffers.stream.size();
                    long status = 0, result = 0;
                    side.timed([&] {
                        result = encode(const_cast<uint8_t *>(pages[k].data()), &out, &ni, &size, &status);
                    });
                    side.number("result", result);
                    side.number("status", status);
                    side.output("stream", out, result == 0 ? size : 0);
                    if (out != buffers.stream.data())
                        side.exportOf<decltype(&FreeMemory)>("FreeMemory")(out);
                });
                std::vector<uint8_t> stream;
                if (!ownEncode(own, pages[k], channels[k], q.word, &warm[0], &stream))
                    return 1;
                against.compare("JpegDecoder " + what, [&](bench::AgainstSide &side) {
                    const auto decode = side.exportOf<decltype(&JpegDecoder)>("JpegDecoder");
                    NIDATA ni{};
                    Warm &buffers = warmOf(side);
                    void *out = buffers.image.data();
                    unsigned long size = stream.size();
                    long status = 0, result = 0;
                    side.timed([&] { result = decode(stream.data(), &out, &ni, &size, &status); });
                    side.number("result", result);
                    side.number("status", status);
                    side.output("record", &ni, sizeof ni);
                    if (result == 0 && out != nullptr)
                        side.rows("page", out, ni.InImage.BytesPerLine, ni.InImage.BytesPerLine,
                                  ni.OutImage.ImageHeight);
                    if (out != buffers.image.data())
                        side.exportOf<decltype(&FreeMemory)>("FreeMemory")(out);
                });
            }
        against.print();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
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
    if (!copyFile(lvtest::kLumivexPath, folder + "/own/libLumivex.so"))
        return 1;
    std::ofstream(folder + "/own/Lumivex.ini") << "[Lumivex]\nnLVEnableLibJpegSIMD=0\n";
    if (!openLumivex(folder + "/own/libLumivex.so", folder + "/own", &own))
        return 1;
    const std::vector<uint8_t> pages[2] = {makePage(3), makePage(1)};
    if (!older.empty()) {
        const int status = compareAgainst(older, rounds, folder, libjpegFile, own, pages);
        std::filesystem::remove_all(folder);
        return status;
    }
    Warm warm[3]; // own, libjpeg SIMD off, on
    for (int simd = 0; simd < 2; ++simd) {
        const std::string sub = folder + (simd ? "/on" : "/off");
        if (!copyFile(lvtest::kLumivexPath, sub + "/libLumivex.so") ||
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
        if (!ownEncode(own, pages[1], 1, kQualityWords[0].word, &warm[0], &first) ||
            !libjpegDecode(turbo[simd], first, &warm[1 + simd]))
            return 1;
    }
    bench::printLoad();
    std::printf(
        "Own codec (libLumivex's JpegEncoder/JpegDecoder exports without libjpeg-turbo) against libjpeg-turbo's API\n"
        "on the same A4 300 dpi document page %dx%d (paper with faint noise, letterhead, text, a photo), colour and\n"
        "gray; %d interleaved rounds (the odd ones in the reverse order), thread CPU time per page, median\n"
        "(lowest-highest) ms.\n"
        "  own encode: RGB to YCbCr by 12-bit tables, chroma point-sampled, integer AAN forward DCT, rounding\n"
        "              quantiser, standard Huffman tables; the export checks its arguments, sets up its tables and\n"
        "              copies the finished stream into the caller's buffer on every call\n"
        "  libjpeg encode: the own stream's quantisation and Huffman tables and sampling loaded, JDCT_IFAST,\n"
        "              written into the caller's buffer; where chroma is halved libjpeg averages the\n"
        "              pixels of each chroma sample (the own codec takes one: a little less work on its side)\n"
        "  decode (both): accurate integer IDCT, chroma replicated (no fancy upsampling), RGB or gray into one\n"
        "              buffer\n",
        kWidth, kHeight, rounds);

    const char *kind[2] = {"colour", "gray"};
    const int channels[2] = {3, 1};
    const char *operation[2] = {"decode", "encode"};
    const char *codec[3] = {"own codec", "libjpeg-turbo SIMD off", "libjpeg-turbo SIMD on"};
    constexpr size_t kQualities = std::size(kQualityWords);
    bench::Outputs outputs;
    // [quality][against SIMD off/on][kind][operation]
    double ratio[kQualities][2][2][2] = {};
    size_t driverColourKB[2] = {SIZE_MAX, 0}; // smallest, largest
    for (size_t q = 0; q < kQualities; ++q) {
        const int quality = kQualityWords[q].word;
        std::vector<uint8_t> streams[2];
        bench::StreamTables tables[2];
        std::vector<uint8_t> turboStreams[2];
        bench::StreamTables turboTables[2];
        for (int k = 0; k < 2; ++k) {
            if (!ownEncode(own, pages[k], channels[k], quality, &warm[0], &streams[k]) ||
                !bench::readTables(streams[k], &tables[k]) ||
                !libjpegEncode(turbo[0], pages[k], channels[k], tables[k], &warm[1], &turboStreams[k]) ||
                !bench::readTables(turboStreams[k], &turboTables[k]))
                return 1;
        }
        std::printf("\nquality word 0x%02X (%s)\n", quality, kQualityWords[q].what);
        if (kQualityWords[q].driver) {
            driverColourKB[0] = std::min(driverColourKB[0], streams[0].size() / 1024);
            driverColourKB[1] = std::max(driverColourKB[1], streams[0].size() / 1024);
        }
        std::printf("stream sizes: colour own %zu KB / libjpeg %zu KB, gray own %zu KB / libjpeg %zu KB;"
                    " libjpeg's streams have the own streams' tables and sampling: %s\n",
                    streams[0].size() / 1024, turboStreams[0].size() / 1024, streams[1].size() / 1024,
                    turboStreams[1].size() / 1024,
                    tables[0] == turboTables[0] && tables[1] == turboTables[1] ? "yes" : "NO");
        // One unmeasured call of each kind touches every buffer first.
        for (int k = 0; k < 2; ++k)
            for (int simd = 0; simd < 2; ++simd)
                if (!ownDecode(own, streams[k], &warm[0]) || !ownEncode(own, pages[k], channels[k], quality, &warm[0]) ||
                    !libjpegDecode(turbo[simd], streams[k], &warm[1 + simd]) ||
                    !libjpegEncode(turbo[simd], pages[k], channels[k], tables[k], &warm[1 + simd]))
                    return 1;
        // Each page, work and codec is a side of the rounds, in the order
        // [kind][codec][operation] (codec 0 own, 1 libjpeg SIMD off, 2 SIMD
        // on); the odd rounds run them in the reverse order.
        std::vector<std::function<double()>> sides;
        for (int k = 0; k < 2; ++k) {
            char what[64];
            std::snprintf(what, sizeof what, "own codec, quality word 0x%02X, %s", quality, kind[k]);
            sides.push_back([&, k, decoded = std::string(what) + " decode"] {
                return measure([&] { return ownDecode(own, streams[k], &warm[0], &outputs, decoded); });
            });
            sides.push_back([&, k, encoded = std::string(what) + " encode"] {
                return measure([&] {
                    return ownEncode(own, pages[k], channels[k], quality, &warm[0], nullptr, &outputs, encoded);
                });
            });
            for (int simd = 0; simd < 2; ++simd) {
                sides.push_back([&, k, simd] {
                    return measure([&] { return libjpegDecode(turbo[simd], streams[k], &warm[1 + simd]); });
                });
                sides.push_back([&, k, simd] {
                    return measure(
                        [&] { return libjpegEncode(turbo[simd], pages[k], channels[k], tables[k], &warm[1 + simd]); });
                });
            }
        }
        const auto samples = bench::interleavedRounds(rounds, sides);
        std::printf("%-8s %-7s %-24s %9s %19s\n", "page", "work", "codec", "median ms", "(lowest-highest)");
        for (int k = 0; k < 2; ++k)
            for (int op = 0; op < 2; ++op) {
                double median[3];
                for (int c = 0; c < 3; ++c) {
                    // A failed call answers a negative time: no spread.
                    const bench::Spread spread = bench::spreadOf(samples[size_t((k * 3 + c) * 2 + op)]);
                    if (!spread.known()) {
                        std::fprintf(stderr, "%s %s with %s failed\n", kind[k], operation[op], codec[c]);
                        return 1;
                    }
                    median[c] = spread.median;
                    std::printf("%-8s %-7s %-24s %9.1f   (%6.1f-%6.1f)\n", kind[k], operation[op], codec[c],
                                spread.median, spread.lowest, spread.highest);
                }
                ratio[q][0][k][op] = median[0] / median[1];
                ratio[q][1][k][op] = median[0] / median[2];
            }
    }
    // A4 300-dpi colour pages at the driver's quality are a few hundred KB
    // to about 1 MB: the page is a realistic one when its streams are.
    const bool realistic = driverColourKB[0] >= kRealisticKB[0] && driverColourKB[1] <= kRealisticKB[1];
    std::printf("\ncolour streams at the driver's words %zu-%zu KB: %s the %zu-%zu KB of a real A4 300 dpi colour page\n",
                driverColourKB[0], driverColourKB[1], realistic ? "within" : "OUTSIDE", kRealisticKB[0],
                kRealisticKB[1]);
    std::printf("\n| own codec / libjpeg-turbo, same work (medians) | quality word | decode colour | decode gray | "
                "encode colour | encode gray |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (int s = 1; s >= 0; --s)
        for (size_t q = 0; q < kQualities; ++q)
            std::printf("| %s | 0x%02X | %.2f | %.2f | %.2f | %.2f |\n", s ? "SIMD on" : "SIMD off",
                        kQualityWords[q].word, ratio[q][s][0][0], ratio[q][s][1][0], ratio[q][s][0][1],
                        ratio[q][s][1][1]);
    outputs.print();
    std::filesystem::remove_all(folder);
    return 0;
}
