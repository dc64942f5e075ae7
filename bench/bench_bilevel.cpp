// bench_bilevel - the bilevel family on an A4 page at 300 dpi (2480 x 3508).
//
// Group 4 coding: SaveBWToG4Tiff (the TIFF-wrapped stream in memory) of a
// text-like bilevel page against libtiff's own G4 coder called in this
// process on the same bits, also into a TIFF in memory. Both sides are
// timed as CPU time of this thread, taking turns round by round (the odd
// rounds in the reverse order), and both stream sizes are printed. Our
// side's buffer is the library's own (allocated and freed in the run),
// libtiff's a vector kept across runs.
// Blank page detection: milliseconds per page for a blank gray page with
// noise and a page with a few lines of text, and for a colour page, the
// three taking turns; it has no peer in this program.
// Each figure is the median of the rounds with the lowest and the highest;
// the ratio is the median of the rounds' ratios. Our first TIFF and each
// page's first answer are hashed.
//
// With --against PATH it compares BlankPageDetection of the tree's
// libLumivex.so with an earlier one on the same three pages instead
// (bench_against.h); the G4 coder is no export of its own.
//
// Usage: bench_bilevel [rounds] [--against PATH]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <tiffio.h>

#include "bench_against.h"
#include "bench_support.h"
#include "bilevel/g4.h"
#include "blankpage/blank_page.h"
#include "lumivex/lumivex.h"

namespace {

constexpr int kW = 2480, kH = 3508, kDpi = 300;

/* A TIFF file in memory, for libtiff's client interface. */
struct MemoryFile {
    std::vector<uint8_t> bytes;
    toff_t at = 0;
};

tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n)
{
    auto *f = static_cast<MemoryFile *>(h);
    const size_t left = f->at < f->bytes.size() ? f->bytes.size() - f->at : 0;
    const size_t count = std::min(size_t(n), left);
    std::memcpy(buf, f->bytes.data() + f->at, count);
    f->at += count;
    return tsize_t(count);
}

tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t n)
{
    auto *f = static_cast<MemoryFile *>(h);
    if (f->at + size_t(n) > f->bytes.size())
        f->bytes.resize(f->at + size_t(n));
    std::memcpy(f->bytes.data() + f->at, buf, size_t(n));
    f->at += toff_t(n);
    return n;
}

toff_t memSeek(thandle_t h, toff_t off, int whence)
{
    auto *f = static_cast<MemoryFile *>(h);
    f->at = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->at + off : f->bytes.size() + off;
    return f->at;
}

int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes.size(); }
int memMap(thandle_t, tdata_t *, toff_t *) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

/* libtiff's G4 coder on bits with 0 = white (min-is-white), one strip,
 * into a TIFF in memory; the size of the coded strip, 0 on failure. */
size_t libtiffG4(std::vector<uint8_t> &bits, int stride, MemoryFile &file)
{
    file.bytes.clear();
    file.bytes.reserve(bits.size() / 8);
    file.at = 0;
    TIFF *tif = TIFFClientOpen("g4", "w", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    if (tif == nullptr)
        return 0;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kH));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kH));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(kDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const tsize_t coded = TIFFWriteEncodedStrip(tif, 0, bits.data(), tsize_t(size_t(stride) * kH));
    uint64_t *counts = nullptr;
    size_t bytes = 0;
    if (coded >= 0 && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr)
        bytes = size_t(counts[0]);
    TIFFClose(tif);
    return bytes;
}

/* Gray page: paper with noise and, when asked, lines of text-like strokes. */
std::vector<uint8_t> grayPage(int textLines, int channels, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(kW) * kH * channels);
    for (auto &p : px)
        p = uint8_t(228 + rng() % 13);
    for (int line = 0; line < textLines; ++line) {
        const int y0 = 300 + line * 75;
        for (int x = 250; x < kW - 250; x += 18 + int(rng() % 10)) {
            if (rng() % 7 == 0) {
                x += 20; // a space between words
                continue;
            }
            const int h = 30 + int(rng() % 12), w = 3 + int(rng() % 3);
            for (int y = y0; y < y0 + h; ++y)
                for (int dx = 0; dx < w; ++dx)
                    for (int c = 0; c < channels; ++c)
                        px[(size_t(y) * kW + x + dx) * channels + c] = uint8_t(15 + rng() % 30);
        }
    }
    return px;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    // A text page as bilevel (1 = white).
    const std::vector<uint8_t> gray = grayPage(40, 1, 1);
    const int stride = (kW + 7) / 8;
    std::vector<uint8_t> bits(size_t(stride) * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (gray[size_t(y) * kW + x] >= 128)
                bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));

    // libtiff codes 0 as white: the same page with its bits inverted.
    std::vector<uint8_t> inverted(bits);
    for (auto &b : inverted)
        b = uint8_t(~b);

    NIDATA ni{};
    ni.OutImage.BW.Compression = 1;
    const uint32_t w = kW, h = kH;
    uint32_t g4Bytes = 0;
    size_t libtiffBytes = 0;
    MemoryFile file;
    bench::Outputs outputs;
    const auto coders = bench::interleavedRounds(
        rounds, {[&] {
                     return bench::millisecondsOf([&] {
                         void *out = nullptr;
                         const long result =
                             SaveBWToG4Tiff(bits.data(), &w, &h, uint16_t(stride), kDpi, kDpi, &ni, &out);
                         if (result == 0)
                             g4Bytes = (uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                                       (ni.OutImage.BW.G4SizeMedianByte << 8) | ni.OutImage.BW.G4SizeLowByte;
                         outputs.first("SaveBWToG4Tiff", [&](bench::OutputHash &o) {
                             o.number(result).number(g4Bytes);
                             if (result == 0 && out != nullptr)
                                 o.bytes(out, g4Bytes);
                         });
                         FreeMemory(out);
                     });
                 },
                 [&] { return bench::millisecondsOf([&] { libtiffBytes = libtiffG4(inverted, stride, file); }); }});

    bench::printLoad();
    std::printf("G4 coding, A4 300 dpi text page (%d x %d), same bits both sides, %d interleaved rounds,\n"
                "median (lowest-highest) of CPU ms of this thread:\n"
                "  ours: SaveBWToG4Tiff, the page coded and wrapped in a TIFF in memory (1 = white)\n"
                "  libtiff: TIFFClientOpen on memory, one strip coded with its CCITT G4 coder (0 = white: the\n"
                "    same page with its bits inverted beforehand, not timed), the TIFF closed\n",
                kW, kH, rounds);
    std::printf("  SaveBWToG4Tiff (TIFF in memory)        %s ms  %u bytes of TIFF\n",
                bench::shown(bench::spreadOf(coders[0])).c_str(), g4Bytes);
    if (libtiffBytes > 0) {
        std::printf("  libtiff G4 strip (TIFF in memory)      %s ms  %zu bytes of TIFF, %zu of G4 strip\n",
                    bench::shown(bench::spreadOf(coders[1])).c_str(), file.bytes.size(), libtiffBytes);
        std::printf("  ratio to libtiff's G4 coder            %s (median of the rounds' ratios)\n",
                    bench::shown(bench::ratioOf(coders[0], coders[1]), 3).c_str());
    } else {
        std::printf("  libtiff's G4 coder failed: no reference\n");
    }

    std::printf("Blank page detection, A4 300 dpi, ms per page (no peer), median (lowest-highest):\n");
    struct Case {
        const char *name;
        int lines, channels;
        std::vector<uint8_t> page;
        NIDATA record;
        int answer;
    };
    std::vector<Case> cases = {{"gray, blank with noise", 0, 1, {}, {}, -1},
                               {"gray, 3 lines of text", 3, 1, {}, {}, -1},
                               {"colour, blank with noise", 0, 3, {}, {}, -1}};
    std::vector<std::function<double()>> detections;
    for (Case &c : cases) {
        c.page = grayPage(c.lines, c.channels, 7);
        NIDATA &pn = c.record;
        pn.InImage.ScanMode = c.channels == 1 ? 2 : 4;
        pn.InImage.Pixel = kW;
        pn.InImage.Line = kH;
        pn.InImage.XRes = pn.InImage.YRes = kDpi;
        pn.InImage.BytesPerLine = uint32_t(kW * c.channels);
        pn.InImage.BackgroundColor = 255;
        pn.OutImage.BlankThreshold = 50;
        detections.push_back([&c, &outputs] {
            return bench::millisecondsOf([&] {
                const lv::ImageView view{.pixels = c.page.data(),
                                         .width = kW,
                                         .height = kH,
                                         .stride = kW * c.channels,
                                         .bitsPerPixel = c.channels == 1 ? 8 : 24,
                                         .xResolution = kDpi};
                c.answer = blank_page2(view, 50, &c.record);
                outputs.first(std::string("blank page, ") + c.name, [&](bench::OutputHash &o) { o.number(c.answer); });
            });
        });
    }
    if (!older.empty()) {
        bench::Against against("bench_bilevel", older, rounds);
        for (Case &c : cases)
            against.compare(std::string("BlankPageDetection ") + c.name, [&](bench::AgainstSide &side) {
                const auto detect = side.exportOf<decltype(&BlankPageDetection)>("BlankPageDetection");
                NIDATA ni = c.record;
                long status = 0, result = 0;
                side.timed([&] { result = detect(c.page.data(), nullptr, &ni, nullptr, &status); });
                side.number("result", result);
                side.number("status", status);
                side.output("record", &ni, sizeof ni);
            });
        against.print();
        return 0;
    }
    const auto blank = bench::interleavedRounds(rounds, detections);
    for (size_t k = 0; k < cases.size(); ++k)
        std::printf("  %-28s %s ms  (%s)\n", cases[k].name, bench::shown(bench::spreadOf(blank[k])).c_str(),
                    cases[k].answer == 1   ? "blank"
                    : cases[k].answer == 0 ? "not blank"
                                           : "error");
    outputs.print();
    return 0;
}
