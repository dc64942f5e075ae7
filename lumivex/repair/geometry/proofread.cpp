/*
 * proofread.cpp - measures a scanned block chart: the first grid lines
 * near the chart's expected corner, the further lines one block apart,
 * each block's size and its deviation from the voted standard size.
 * The state of one measurement lives in that call alone.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "frame/library_files.h"
#include "frame/logger.h"
#include "frame/settings.h"
#include "proofread.h"
#include "work_block.h"

namespace {

// Finds the grid of a scanned block chart and turns it into correction data. The resolution picks
// a row of expected positions, the darkest pixel near them gives the first line each way, and
// further lines are sought one block on from the last. The crossings are then measured block by
// block against a nominal 24 mm, and a vote over the sizes settles the standard from which
// deviations are taken. The results go to one data file per resolution and to a section of a
// shared index. Grid lines must be complete before blocks are measured, and a measurement must
// succeed before anything is written.
constexpr const char *kSource = "IMProofread";
constexpr double kNominalMm = 24.0;

// __VA_OPT__ drops the comma when a message has no arguments. __LINE__ gives the line of the call,
// not of this macro.
#define PRLOG(fmt, ...) MDBG(0x80000001, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The expected corner for each chart type at one resolution. mask lengthens the search for the
// first lines and sets the width of the marker search.
struct Seat {
    int32_t dpi, mask, type1x, type1y, type2x, type2y;
};
constexpr Seat kSeats[] = {
    {150, 3, 60, 75, 96, 110},    {200, 3, 82, 102, 128, 153},  {300, 5, 101, 160, 204, 227},
    {400, 7, 140, 214, 256, 293}, {600, 9, 227, 321, 420, 481},
};

struct Chart {
    const uint8_t *image;
    int32_t width, height, dpi;
    // At 300 dpi, 24 * 300 / 25.4 = 283.46 gives 284.
    int32_t stdBlock; // ceil of the nominal block in pixels
    int32_t mask;
    // Makes no range check; darkest tests the coordinates before it calls this.
    uint8_t at(int64_t x, int64_t y) const { return image[y * width + x]; }
};

// First strictly darkest pixel of n pixels from (x, y) stepping (dx, dy),
// cut at the image; -1 when none is darker than 255.
int64_t darkest(const Chart &c, int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t n)
{
    int64_t found = -1, least = 255;
    for (int64_t i = 0; i < n; ++i, x += dx, y += dy) {
        if (x < 0 || y < 0 || x >= c.width || y >= c.height)
            break;
        if (c.at(x, y) < least) {
            least = c.at(x, y);
            // The result is the coordinate along the direction of travel, so a caller gets a
            // column from a row scan and a row from a column scan.
            found = dx ? x : y;
        }
    }
    return found;
}

// Grid lines after `first` along a row (horizontal) or a column, one
// block apart; the border is the darkest pixel beyond the last one.
std::vector<int32_t> gridLines(const Chart &c, int32_t first, int32_t across, bool alongRow, int32_t &border)
{
    const int32_t s = c.stdBlock, extent = alongRow ? c.width : c.height;
    // The image edge at 0 counts as the first line, so the list has at least two entries and the
    // strip before the first real line is measured as well.
    std::vector<int32_t> lines{0, first};
    int64_t at = first;
    while (true) {
        // The window runs from half a block to one and a quarter blocks past the last line. With s
        // = 284 that is 142 to 355 pixels on, with the expected 284 inside. Starting half a block
        // away keeps the scan off the line just found and makes each step move forward.
        const int64_t from = at + s / 2, to = at + s / 2 + (3 * s) / 4;
        if (to >= extent)
            break;
        const int64_t next =
            alongRow ? darkest(c, from, across, 1, 0, to - from + 1) : darkest(c, across, from, 0, 1, to - from + 1);
        if (next < 0)
            break;
        lines.push_back(int32_t(next));
        at = next;
    }
    // Without a dark pixel in the remainder the last pixel of the image serves as border.
    border = extent - 1;
    const int64_t from = int64_t(lines.back()) + s / 2;
    if (from < extent) {
        const int64_t b =
            alongRow ? darkest(c, from, across, 1, 0, extent - from) : darkest(c, across, from, 0, 1, extent - from);
        if (b >= 0)
            border = int32_t(b);
    }
    return lines;
}

// The first row at or below `from` with a grid point in columns x-m..x+m.
int64_t markerBelow(const std::vector<uint8_t> &points, const Chart &c, int64_t from, int64_t x, int64_t m)
{
    for (int64_t y = std::max<int64_t>(from, 0); y < c.height; ++y)
        for (int64_t k = std::max<int64_t>(x - m, 0); k <= std::min<int64_t>(x + m, c.width - 1); ++k)
            if (points[size_t(y * c.width + k)] == 0)
                return y;
    return -1;
}

// Entry i stands for the crossing of column i % X and row i / X. Each block's size is measured
// first, since the vote on the standard needs the sizes of all blocks before a deviation can be
// taken.
void measureBlocks(const Chart &c, const ProofreadGrid &g, ProofreadDataSet &out)
{
    const int32_t n = out.VariationDataCnt, X = out.XpositionCnt;
    // A map of the image with 0 at the crossings and 255 elsewhere, which markerBelow searches.
    std::vector<uint8_t> points(size_t(c.width) * c.height, 255);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = g.cols[i % X], y = g.rows[i / X];
        if (x >= c.width || y >= c.height)
            break;
        points[size_t(y) * c.width + x] = 0;
    }
    // S is the block rounded down to an even number, and m is the reach to either side of a
    // column: mask 5 gives 2.
    const int64_t S = 2 * (c.stdBlock / 2), m = c.mask / 2, s = c.stdBlock;
    const double nominal = kNominalMm * c.dpi / 25.4;
    int32_t above = 0, notAbove = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t x = g.cols[i % X], y = g.rows[i / X];
        const bool hasNext = i + 1 < n;
        const int64_t nx = hasNext ? g.cols[(i + 1) % X] : -1;
        // No full block fits between this crossing and the border, so the border has to serve as
        // the block's far side.
        const bool lastRow = y + S > g.bottom, nearRight = x + S > g.right;
        int64_t w = -1, h = -1;
        if (!lastRow && nx > x && !nearRight) {
            w = nx - x;
            // The search starts more than half a block down, so the crossings of the block's own
            // row cannot be found again.
            const int64_t own = markerBelow(points, c, y + s / 2 + 1, x, m);
            const int64_t next = markerBelow(points, c, y + s / 2 + 1, nx, m);
            h = (own >= 0 && next >= 0) ? std::min(own, next) - y : next >= 0 ? next - y : 0;
        } else if (!lastRow && nx < x && nearRight) {
            w = g.right - x;
            const int64_t own = markerBelow(points, c, y + s / 2 + 1, x, m);
            h = own >= 0 ? own - y : 0;
        } else if (lastRow && nx > x && !nearRight) {
            w = nx - x;
            h = g.bottom - y;
        } else if (lastRow && nearRight) {
            w = g.right - x;
            h = g.bottom - y;
        }
        if (w >= 0) {
            out.BIX[i] = int32_t(x);
            out.BIY[i] = int32_t(y);
        } else {
            // A crossing that fits no case takes the size of its predecessor and keeps position 0,
            // as assigned by ProofreadMeasure. The first entry has no predecessor and gets 0.
            w = i > 0 ? out.BWX[i - 1] : 0;
            h = i > 0 ? out.BHY[i - 1] : 0;
        }
        out.BWX[i] = int32_t(w);
        out.BHY[i] = int32_t(h);
        (w > nominal ? above : notAbove) += 1;
        (h > nominal ? above : notAbove) += 1;
    }
    // The vote chooses between the two whole numbers around the nominal size, and a tie takes the
    // larger. At 300 dpi that is 283 if most sizes are 283 or less, otherwise 284.
    const int32_t standard = int32_t(nominal) + (above < notAbove && n > 0 ? 0 : 1);
    out.StdBlockChartWidth = out.StdBlockChartHeight = standard;
    for (int32_t i = 0; i < n; ++i) {
        // Positive where the block came out larger than the standard.
        out.HVD[i] = out.BWX[i] - standard;
        out.VVD[i] = out.BHY[i] - standard;
    }
    // The cast comes first so that the product is formed in 64 bits.
    out.NewTotalPixelCnt = int64_t(n) * standard * standard;
}

// Copies the text without the named section and appends the new one, so a rewritten section moves
// to the end. The header includes its closing bracket, so [IMP300] does not match a longer number.
std::string sectionReplaced(const std::string &old, const std::string &header, const std::string &section)
{
    std::istringstream in(old);
    std::string line, kept;
    bool inside = false;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line[start] == '[')
            inside = line.compare(start, header.size(), header) == 0;
        if (!inside)
            kept += line + "\n";
    }
    return kept + section;
}

// Written beside the file and renamed over it, so that a reader never
// meets half a file; every user's scans read it, so the umask decides who
// may.
bool replaceFile(const std::string &path, const std::string &text)
{
    // The temporary file stands in the same folder because a rename cannot cross file systems. If
    // opening or writing fails, the old file is still in place.
    const std::string temporary = path + ".new";
    {
        const lv::UniqueFd out =
            lv::openLibraryFileForWriting(temporary, mrz::FileWriting::Rewrite, "Magnification data file", 0666);
        if (!out.valid() || !lv::writeAll(out.get(), text.data(), text.size()))
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

// Returns -4002 for an unknown chart type and -4001 for a resolution outside the table or an
// unusable image. In both cases out is left untouched.
int ProofreadMeasure(const uint8_t *image, int32_t width, int32_t height, int32_t resolution, uint8_t chartType,
                     ProofreadDataSet *out, ProofreadGrid *grid)
{
    PRLOG("Proofread_Main start\n");
    if (chartType != 1 && chartType != 2) {
        PRLOG("no chart tpye error!\n");
        return -4002;
    }
    const Seat *seat = nullptr;
    for (const Seat &s : kSeats)
        if (s.dpi == resolution)
            seat = &s;
    if (seat == nullptr || image == nullptr || width <= 0 || height <= 0) {
        PRLOG("no support dpi!\n");
        PRLOG("allocate memory failed!\n");
        return -4001;
    }
    const double nominal = kNominalMm * resolution / 25.4;
    const Chart c{image, width, height, resolution, int32_t(std::ceil(nominal)), seat->mask};
    const int32_t x0 = chartType == 1 ? seat->type1x : seat->type2x, y0 = chartType == 1 ? seat->type1y : seat->type2y;
    // At 300 dpi this is 141. Scanning half a block away from the expected corner crosses the
    // wanted line between its junctions with the lines of the other direction.
    const int32_t half = int32_t(nominal) / 2;
    // The first lines near the expected corner; without one the seat is taken.
    const int64_t firstX = darkest(c, x0, y0 + half, 1, 0, half + c.mask - 1);
    const int64_t firstY = darkest(c, x0 + half, y0, 0, 1, half + c.mask - 1);
    ProofreadGrid g;
    const int32_t vx = firstX >= 0 ? int32_t(firstX) : x0, hy = firstY >= 0 ? int32_t(firstY) : y0;
    // Columns are sought along a row half a block below the first horizontal line, and rows
    // likewise beside the first vertical one, so the scan does not run along a line.
    g.cols = gridLines(c, vx, hy + c.stdBlock / 2, true, g.right);
    g.rows = gridLines(c, hy, vx + c.stdBlock / 2, false, g.bottom);
    out->XpositionCnt = int32_t(g.cols.size());
    out->YpositionCnt = int32_t(g.rows.size());
    out->VariationDataCnt = out->XpositionCnt * out->YpositionCnt;
    const size_t n = size_t(out->VariationDataCnt);
    // Sizes and clears the arrays, which measureBlocks fills by index and in part leaves at 0.
    for (auto *v : {&out->BIX, &out->BIY, &out->BWX, &out->BHY, &out->HVD, &out->VVD})
        v->assign(n, 0);
    measureBlocks(c, g, *out);
    // The grid is handed over last because moving it empties the lists that the measurement reads.
    if (grid != nullptr)
        *grid = std::move(g);
    PRLOG("Proofread_Main end\n");
    return 0;
}

// Draws the found grid into the caller's image in mid-grey, overwriting it. Each crossing draws
// the piece from its upper and its left neighbour, or from 0 where there is none.
void PrintLineData(const ProofreadGrid &grid, uint8_t *image, int32_t width, int32_t height)
{
    constexpr uint8_t kLine = 128;
    // Both ends included, cut at the image.
    auto vertical = [&](int64_t x, int64_t y0, int64_t y1) {
        if (x < 0 || x >= width)
            return;
        const int64_t top = std::max<int64_t>(std::min(y0, y1), 0),
                      end = std::min<int64_t>(std::max(y0, y1), height - 1);
        for (int64_t y = top; y <= end; ++y)
            image[y * width + x] = kLine;
    };
    auto horizontal = [&](int64_t y, int64_t x0, int64_t x1) {
        if (y < 0 || y >= height)
            return;
        const int64_t left = std::max<int64_t>(std::min(x0, x1), 0),
                      end = std::min<int64_t>(std::max(x0, x1), width - 1);
        for (int64_t x = left; x <= end; ++x)
            image[y * width + x] = kLine;
    };
    const size_t rows = grid.rows.size(), cols = grid.cols.size();
    for (size_t r = 0; r < rows; ++r) {
        const int64_t y = grid.rows[r], above = r > 0 ? grid.rows[r - 1] : 0;
        for (size_t c = 0; c < cols; ++c) {
            const int64_t x = grid.cols[c], before = c > 0 ? grid.cols[c - 1] : 0;
            const bool lastCol = c + 1 == cols;
            // In the last row the last column's line runs on to the bottom of the image; the
            // horizontal lines below reach the right edge in every row.
            vertical(x, above, lastCol && r + 1 == rows ? int64_t(height) - 1 : y);
            horizontal(y, before, lastCol ? int64_t(width) - 1 : x);
        }
    }
}

long IM_WriteIMPData(const std::string &folder, const char *baseName, int32_t resolution, const ProofreadDataSet &set)
{
    // The names are joined without a separator, so folder has to end in one.
    const std::string index = folder + baseName + ".ini";
    // The other resolutions' sections are kept: an index that stands there
    // but cannot be read whole is left as it is.
    const mrz::FileRead old = lv::readLibraryFile(index, lv::kMaxIniFileBytes, "Magnification data file");
    // A missing index is the normal first run and starts an empty one.
    if (!old.ok() && old.outcome != mrz::FileOutcome::Missing) {
        PRLOG("%s data of %d dpi cannot be written\n", baseName, resolution);
        return -4008;
    }
    const int d = resolution;
    std::ostringstream section;
    section << "[IMP" << d << "]\n"
            << "XpositionCnt" << d << "=" << set.XpositionCnt << "\n"
            << "YpositionCnt" << d << "=" << set.YpositionCnt << "\n"
            << "StdBlockChartWidth" << d << "=" << set.StdBlockChartWidth << "\n"
            << "StdBlockChartHeight" << d << "=" << set.StdBlockChartHeight << "\n"
            << "VariationDataCnt" << d << "=" << set.VariationDataCnt << "\n";
    std::ostringstream data;
    const std::pair<const char *, const std::vector<int32_t> *> arrays[] = {{"BIX", &set.BIX}, {"BIY", &set.BIY},
                                                                            {"HVD", &set.HVD}, {"VVD", &set.VVD},
                                                                            {"BWX", &set.BWX}, {"BHY", &set.BHY}};
    // At 300 dpi the first section is [BIX300G], with one index=value line per crossing.
    for (const auto &[name, values] : arrays) {
        data << "[" << name << d << "G]\n";
        for (size_t i = 0; i < values->size(); ++i)
            data << i << "=" << (*values)[i] << "\n";
        data << "\n";
    }
    // The data file goes first, and if it fails the index is not touched. The index therefore does
    // not announce counts for data that was never stored.
    if (!replaceFile(folder + baseName + std::to_string(d) + ".ini", data.str()) ||
        !replaceFile(index, sectionReplaced(old.contents, "[IMP" + std::to_string(d) + "]", section.str()))) {
        PRLOG("%s data of %d dpi cannot be written\n", baseName, d);
        return -4008;
    }
    return 0;
}

int Proofread_Main(const uint8_t *image, int32_t width, uint32_t height, uint32_t resolution, uint8_t chartType)
{
    // Both values are cast to int32_t below, where larger ones would turn negative.
    if (height > uint32_t(INT32_MAX) || resolution > uint32_t(INT32_MAX))
        return -4001;
    ProofreadDataSet set;
    const int r = ProofreadMeasure(image, width, int32_t(height), int32_t(resolution), chartType, &set);
    if (r != 0)
        return r;
    const std::string folder = lv::libraryFolder();
    if (folder.empty())
        return -4008;
    // ProofreadMeasure has refused types other than 1 and 2, so the second name stands for type 2.
    return int(IM_WriteIMPData(folder, chartType == 1 ? "FarneIMPD" : "FarneIMPDFB", int32_t(resolution), set));
}
