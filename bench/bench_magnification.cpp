// ImageMagnification on A4 pages of text rows and thin rules scanned 2 %
// too large (150, 300 and 600 dpi, and a colour page at 300) or 2 % too
// small (200 and 400 dpi), against an earlier build of the library, call
// by call (bench_against.h): there is no peer that corrects a page with a
// scanner's block data. Both libraries read the flatbed data this program
// writes beside each of them (blocks measured 2 % off the standard size),
// so the earlier one must be a copy in a folder of its own:
//
//   bench_magnification --against PATH/libLumivex.so [rounds]
//
// The outputs differ where the earlier build dropped or repeated a line
// of print; the row says how.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_against.h"
#include "lumivex/lumivex.h"
#include "magnification_files.h"
#include "scaled_pages.h"

namespace {

constexpr double kPageW = 210, kPageH = 297; // A4, mm

struct Case {
    int dpi;
    double scale;
    bool colour;
};
constexpr Case kCases[] = {{150, 1.02, false}, {200, 0.98, false}, {300, 1.02, false},
                           {300, 1.02, true},  {400, 0.98, false}, {600, 1.02, false}};

// The flatbed data of every resolution a case uses: 9 x 12 blocks measured
// at the case's scale.
void writeData(const std::string &folder)
{
    std::vector<geotest::ChartData> sets;
    for (const Case &c : kCases) {
        geotest::ChartData data;
        data.dpi = c.dpi;
        data.columns = 9, data.rows = 12;
        data.standard = int(std::ceil(24.0 * c.dpi / 25.4));
        data.measuredWidth = data.measuredHeight = int(std::lround(24.0 * c.dpi / 25.4 * c.scale));
        if (sets.empty() || sets.back().dpi != c.dpi)
            sets.push_back(data);
        geotest::writeChartBlocks(folder, "FarneIMPDFB", data);
    }
    geotest::writeChartIndex(folder, "FarneIMPDFB", sets);
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Rows of text strokes 1 to 3 pixels wide and a thin rule every few
// centimetres, both ways, as scanned at the case's scale.
scaled::Page pageOf(const Case &c)
{
    std::mt19937 rng(uint32_t(c.dpi));
    const double stroke = 2 * 25.4 / c.dpi;
    const std::vector<scaled::TextBand> bands =
        scaled::textOver(kPageH, kPageW, std::max(0.6, 5 * 25.4 / c.dpi), rng);
    scaled::Page p = scaled::textPage(c.dpi, kPageW, kPageH, c.scale, c.scale, true, bands, stroke);
    scaled::drawLines(p, scaled::linesOver(kPageW, rng), {}, stroke, c.scale, c.scale, c.dpi);
    scaled::drawLines(p, {}, scaled::linesOver(kPageH, rng), stroke, c.scale, c.scale, c.dpi);
    if (!c.colour)
        return p;
    scaled::Page rgb{p.w, p.h, std::vector<uint8_t>(p.px.size() * 3)};
    for (size_t i = 0; i < p.px.size(); ++i)
        rgb.px[3 * i] = rgb.px[3 * i + 1] = rgb.px[3 * i + 2] = p.px[i];
    return rgb;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    if (older.empty()) {
        std::fprintf(stderr, "usage: bench_magnification --against PATH/libLumivex.so [rounds]\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    writeData(folderOf(lvtest::kLumivexPath));
    writeData(folderOf(older));
    bench::Against against("bench_magnification", older, rounds);
    for (const Case &c : kCases) {
        const scaled::Page page = pageOf(c);
        NIDATA ni{};
        ni.InImage.ScanMode = c.colour ? 4 : 2;
        ni.InImage.BitsPerPixel = c.colour ? 24 : 8;
        ni.InImage.Pixel = uint32_t(page.w);
        ni.InImage.Line = uint32_t(page.h);
        ni.InImage.BytesPerLine = uint32_t(page.w * (c.colour ? 3 : 1));
        uint16_t param[4] = {2, 0, uint16_t(c.dpi), 0};
        char name[96];
        std::snprintf(name, sizeof name, "ImageMagnification, %s %d dpi, A4 scanned at %.2f", c.colour ? "colour" : "gray",
                      c.dpi, c.scale);
        against.compare(name, [&](bench::AgainstSide &side) {
            // Six arguments: the fifth is not used.
            using Export = long (*)(void *, void **, pLNIDATA, void *, void *, long *);
            const auto call = side.exportOf<Export>("ImageMagnification");
            NIDATA record = ni;
            void *out = nullptr;
            long status = 0, result = 0;
            side.timed([&] { result = call(const_cast<uint8_t *>(page.px.data()), &out, &record, param, nullptr, &status); });
            side.number("result", result);
            side.number("status", status);
            side.number("width", record.OutImage.ImageWidth);
            side.number("height", record.OutImage.ImageHeight);
            if (result == 0 && out != nullptr)
                side.output("page", out, size_t(record.OutImage.ImageWidth) * record.OutImage.ImageHeight * (c.colour ? 3 : 1));
            side.exportOf<decltype(&FreeMemory)>("FreeMemory")(out);
        });
    }
    against.print();
    return 0;
}
