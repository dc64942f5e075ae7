/*
 * block_revision.cpp - IM_Revision_OriImage: every block of the data set
 * copied to its standard place, with averaged lines inserted where it
 * came out too small and lines dropped where it came out too large.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "block_revision.h"
#include "frame/logger.h"
#include "magnification.h"
#include "work_block.h"

namespace {

// Rebuilds a page block by block. IM_Revision_OriImage loads a data set's block arrays, works out
// a destination corner and an output size for each block, and hands the resulting Block records to
// copyBlock. There lineMap turns a number of lines to insert or drop into one source index per
// output row and column, and each output pixel is looked up through both maps. The block arrays
// and the destination corners share one allocation, and prepareEdges must run before sizes are
// taken from them. Blocks are written in list order, so a later one wins where two overlap.
constexpr const char *kSource = "IMImageMagnification";

#define IMLOG(fmt, ...) MDBG(0x80000001, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

bool knownResolution(int32_t dpi) { return dpi == 150 || dpi == 200 || dpi == 300 || dpi == 400 || dpi == 600; }

// First and last blocks of a row keep their width; the first and last
// rows their height; the last column and row reach the page's edges.
void prepareEdges(const IMBlockGrid &g, const IMBlockArrays &a)
{
    const int32_t X = g.columns, Y = g.rows;
    for (int32_t r = 0; r < Y; ++r) {
        const int32_t first = r * X, last = r * X + X - 1;
        a.HVD[first] = a.HVD[last] = 0;
        // The width runs from the block's left edge to the page's: with a page 2480 wide and a
        // last block starting at 2400, it becomes 80. A block that starts beyond the page gets 0,
        // not a negative width.
        a.BWX[last] = std::max(0, g.width - a.BIX[last]);
    }
    for (int32_t c = 0; c < X; ++c) {
        a.VVD[c] = 0;
        const int32_t i = (Y - 1) * X + c;
        a.VVD[i] = 0;
        a.BHY[i] = std::max(0, g.height - a.BIY[i]);
    }
}

// One line of a block: where each output line comes from. An inserted
// line averages the source lines before and after it.
struct LineSource {
    // Counted from the block's own corner, not from the page's; -1 tells copyBlock to leave the
    // output line untouched.
    int32_t line;
    bool inserted;
};

/*
 * The source of each of `length` output lines of a block whose variation
 * is `variation` (negative: lines to insert, positive: lines to drop) with
 * the interval `interval`, reading at most `available` source lines.
 * Lines past the available source are left out (-1).
 */
std::vector<LineSource> lineMap(int32_t length, int32_t variation, int32_t interval, int32_t available)
{
    std::vector<LineSource> map(size_t(std::max(length, 0)), LineSource{-1, false});
    const int32_t step = std::max(interval - 1, 1);
    int32_t source = 0, changed = 0;
    for (int32_t out = 0; out < length; ++out) {
        // Because out is above 0, at least one source line has been taken by now, so source - 1
        // exists for the average. The source index does not advance, which is how the block gains
        // a line.
        if (variation < 0 && out > 0 && out % step == 0 && changed < -variation) {
            map[size_t(out)] = {source, true}; // between source - 1 and source
            ++changed;
            continue;
        }
        while (variation > 0 && source > 0 && source % step == 0 && changed < variation) {
            ++source; // dropped
            ++changed;
        }
        if (source >= available)
            break;
        map[size_t(out)] = {source++, false};
    }
    return map;
}

// One copy job. K and M shape the column map, J and O the row map; a negative variation inserts
// lines and a positive one drops them.
struct Block {
    int32_t x, y;         // source corner
    int32_t dx, dy;       // destination corner
    int32_t copyW, copyH; // output size
    int32_t K, J;         // variations
    int32_t M, O;         // intervals
    int32_t sourceW;      // source columns the block may read
};

// Coordinates beyond the page take the nearest edge pixel, so the averages in copyBlock can ask
// for neighbours without testing for the border.
uint8_t pixelAt(const IMRevisionOriRequest &rq, int64_t x, int64_t y)
{
    x = std::clamp<int64_t>(x, 0, rq.grid.width - 1);
    y = std::clamp<int64_t>(y, 0, rq.grid.height - 1);
    return rq.src[y * rq.grid.width + x];
}

void copyBlock(const IMRevisionOriRequest &rq, const Block &b)
{
    const int32_t W = rq.grid.width, H = rq.grid.height;
    const auto cols = lineMap(b.copyW, b.K, b.M, b.sourceW);
    // Rows may read down to the bottom of the page, past the block's own height, because dropping
    // lines uses up more source rows than it writes. Columns are held to sourceW instead.
    const auto rows = lineMap(b.copyH, b.J, b.O, H - b.y);
    for (int32_t r = 0; r < b.copyH; ++r) {
        const int64_t oy = int64_t(b.dy) + r;
        if (oy < 0 || oy >= H || rows[size_t(r)].line < 0)
            continue;
        const LineSource rs = rows[size_t(r)];
        for (int32_t c = 0; c < b.copyW; ++c) {
            const int64_t ox = int64_t(b.dx) + c;
            if (ox < 0 || ox >= W || cols[size_t(c)].line < 0)
                continue;
            const LineSource cs = cols[size_t(c)];
            const int64_t sx = int64_t(b.x) + cs.line, sy = int64_t(b.y) + rs.line;
            // An inserted line can carry an index equal to the available length, since lineMap
            // tests the limit for copied lines only. Such a line would lie just outside the page
            // and is skipped here.
            if (sx >= W || sy >= H)
                continue;
            int32_t v;
            // Where an inserted column crosses an inserted row, the four surrounding pixels are
            // averaged, rounding down: 10, 11, 11 and 11 give 43 >> 2 = 10.
            if (cs.inserted && rs.inserted)
                v = (pixelAt(rq, sx - 1, sy - 1) + pixelAt(rq, sx, sy - 1) + pixelAt(rq, sx - 1, sy) +
                     pixelAt(rq, sx, sy)) >>
                    2;
            else if (cs.inserted)
                v = (pixelAt(rq, sx - 1, sy) + pixelAt(rq, sx, sy)) >> 1;
            else if (rs.inserted)
                v = (pixelAt(rq, sx, sy - 1) + pixelAt(rq, sx, sy)) >> 1;
            else
                v = pixelAt(rq, sx, sy);
            rq.des[oy * W + ox] = uint8_t(v);
        }
    }
}

// Rounds up for the non-negative sizes passed here. A block of 100 with 2 changes gives
// ceilDiv(100, 3) = 34, so lineMap works with step 33 and spreads the changes at 33 and 66.
int32_t ceilDiv(int64_t a, int64_t b) { return b <= 0 ? 0 : int32_t((a + b - 1) / b); }

} // namespace

long IM_LoadDataBuffer(const IMBlockGrid &grid, const IMBlockArrays &out, int32_t dataResolution, int32_t feedMode)
{
    IMLOG("IM_LoadDataBuffer start\n");
    if (!knownResolution(dataResolution)) {
        IMLOG("No Support This Dpi!\n");
        return -4002;
    }
    const IMPDataSet *set = IM_DataSet(feedMode, dataResolution);
    // The caller's counts must lie inside the set's own arrays.
    if (set == nullptr || !set->bLoaded || grid.count > set->VariationDataCnt ||
        int64_t(grid.columns) * grid.rows > grid.count || grid.columns < 1 || grid.rows < 1) {
        IMLOG("No support\n");
        return -4002;
    }
    // The checks above force grid.count to be at least 1, as columns * rows is at least 1 and may
    // not exceed it. A negative count can therefore not turn into a huge copy length.
    const size_t n = size_t(grid.count) * sizeof(int32_t);
    std::memcpy(out.BIX, set->BIX, n);
    std::memcpy(out.BIY, set->BIY, n);
    std::memcpy(out.BWX, set->BWX, n);
    std::memcpy(out.BHY, set->BHY, n);
    std::memcpy(out.HVD, set->HVD, n);
    std::memcpy(out.VVD, set->VVD, n);
    prepareEdges(grid, out);
    IMLOG("IM_LoadDataBuffer end\n");
    return 0;
}

long IM_ReadIMPandVData(const IMBlockGrid &grid, const IMBlockArrays &out, int32_t resolution, int32_t feedMode,
                        const std::string &folder)
{
    IMLOG("IM_ReadIMPandVData start\n");
    if (!knownResolution(resolution)) {
        IMLOG("No Support This Dpi!\n");
        return -4002;
    }
    if (grid.columns < 1 || grid.rows < 1 || int64_t(grid.columns) * grid.rows > grid.count)
        return -4002;
    // Feed mode 2 at 300 dpi reads FarneIMPDFB300.ini, other modes FarneIMPD300.ini. Values sit in
    // sections such as BIX300G under the block's index as key.
    const std::string name =
        std::string(feedMode == 2 ? "FarneIMPDFB" : "FarneIMPD") + std::to_string(resolution) + ".ini";
    const std::string path = folder + name;
    if (!IM_FileExist(path.c_str())) {
        IMLOG("image magnification %s %s\n", name.c_str(), IM_FileMissing(path.c_str()) ? "no exist" : "cannot be read");
    } else {
        const std::pair<const char *, int32_t *> sections[] = {{"BIX", out.BIX}, {"BIY", out.BIY}, {"HVD", out.HVD},
                                                               {"VVD", out.VVD}, {"BWX", out.BWX}, {"BHY", out.BHY}};
        for (const auto &[kind, array] : sections) {
            const std::string section = kind + std::to_string(resolution) + "G";
            for (int32_t i = 0; i < grid.count; ++i)
                IM_ReadIniInteger(path, section.c_str(), std::to_string(i).c_str(), &array[i]);
        }
    }
    // Runs even when no file was read. The arrays then hold what the caller put there, except for
    // the edge entries set here, so the caller has to initialise them beforehand.
    prepareEdges(grid, out);
    IMLOG("IM_ReadIMPandVData end\n");
    return 0;
}

void IM_PrintSCPointData(uint8_t *des, int32_t width, int32_t height, const int32_t *destX, const int32_t *destY,
                         int32_t count)
{
    IMLOG("IM_PrintSCPointData start\n");
    for (int32_t i = 0; i < count; ++i)
        if (destX[i] >= 0 && destX[i] < width && destY[i] >= 0 && destY[i] < height)
            des[int64_t(destY[i]) * width + destX[i]] = 0;
    IMLOG("IM_PrintSCPointData end\n");
}

long IM_Revision_OriImage(const IMRevisionOriRequest &rq)
{
    IMLOG("IM_Revision_OriImage start\n");
    const IMBlockGrid &g = rq.grid;
    if (g.count <= 0 || g.width <= 0 || g.height <= 0) {
        IMLOG("IM_LoadDataBuffer failed\n");
        return -4005;
    }
    // Eight arrays of count entries: the six block arrays in the order of IMBlockArrays, then
    // destX and destY.
    lvgeo::WorkBlock<int32_t> store(uint64_t(g.count) * 8, true);
    if (!store) {
        IMLOG("image magnification allocate error\n");
        IMLOG("IM_Revision failed\n");
        return -4001;
    }
    int32_t *base = store.get();
    const IMBlockArrays a{
        base, base + g.count, base + 2 * g.count, base + 3 * g.count, base + 4 * g.count, base + 5 * g.count};
    int32_t *destX = base + 6 * g.count, *destY = base + 7 * g.count;
    if (IM_LoadDataBuffer(g, a, rq.dataResolution, rq.feedMode) != 0) {
        IMLOG("IM_LoadDataBuffer failed\n");
        return -4005;
    }
    const int mm = rq.limitSelector ? 120 : 110;
    // Millimetres to pixels: 110 mm at 300 dpi is 1299.2, which the band branch rounds up to 1300
    // rows. It uses rq.resolution, while the data set is chosen by rq.dataResolution.
    const double limit = rq.resolution / 25.4 * mm;
    IMLOG("CalculationLimit : %d\n", mm);
    const int32_t X = g.columns;
    // At least four entries are required because the band branch writes destY[3].
    const bool bands = rq.bandMode == 1 && rq.feedMode == IM_FEED_ADF && g.count >= 4;
    std::vector<Block> blocks;
    if (bands) {
        const int32_t tail = int32_t(std::ceil(limit));
        // The lower band takes the tail and the upper one the rest: a height of 3507 with a tail
        // of 1300 splits into 2207 and 1300. A page shorter than the tail leaves the upper band
        // empty, and the loop at the end skips it.
        const int32_t bandH[2] = {std::max(g.height - tail, 0), std::min(tail, g.height)};
        const int32_t startY[2] = {0, bandH[0]};
        int32_t rowsChanged[2];
        for (int k = 0; k < 2; ++k) {
            // Band variations are ratios in 1/100000 of the band's height.
            rowsChanged[k] = int32_t(std::ceil(a.VVD[k + 1] / 100000.0 * bandH[k]));
            destX[k + 1] = a.BIX[k + 1];
        }
        destY[1] = 0;
        // Dropped rows pull the second band up and inserted rows push it down. A variation of 100
        // on 2207 rows is 2.2, rounded up to 3, so the band starts at 2204; -100 rounds to -2 and
        // it starts at 2209.
        destY[2] = startY[1] - rowsChanged[0];
        destY[3] = destY[2] + bandH[1] - rowsChanged[1];
        for (int k = 0; k < 2; ++k) {
            const int32_t next = k == 0 ? destY[2] : g.height;
            const int32_t J = rowsChanged[k];
            // A band that grows fills the rows up to the next one.
            const int32_t copyH = J < 0 ? next - destY[k + 1] : bandH[k];
            const int32_t w = a.BWX[k + 1];
            blocks.push_back(Block{a.BIX[k + 1], startY[k], destX[k + 1], destY[k + 1], w, copyH, a.HVD[k + 1], J,
                                   ceilDiv(w, std::abs(a.HVD[k + 1]) + 1), ceilDiv(bandH[k], std::abs(J) + 1), w});
        }
    } else {
        for (int32_t i = 0; i < X * g.rows; ++i) {
            const int32_t r = i / X, c = i % X;
            // The first two columns keep their own position and later ones follow at the standard
            // pitch: starts 0 and 40 with stdWidth 100 continue at 140 and 240. Rows work alike,
            // but take BIY from the row's first block so that the whole row shares one top.
            destX[i] = c < 2 ? a.BIX[i] : destX[i - 1] + rq.stdWidth;
            destY[i] = r < 2 ? a.BIY[r * X] : destY[i - X] + rq.stdHeight;
        }
        for (int32_t i = 0; i < X * g.rows; ++i) {
            const int32_t r = i / X, c = i % X;
            const int32_t copyW = c == 0 ? a.BWX[i] : rq.stdWidth;
            const int32_t copyH = (r == 0 || r == g.rows - 1) ? a.BHY[i] : rq.stdHeight;
            blocks.push_back(Block{a.BIX[i], a.BIY[i], destX[i], destY[i], copyW, copyH, a.HVD[i], a.VVD[i],
                                   ceilDiv(rq.stdWidth, std::abs(a.HVD[i]) + 1),
                                   ceilDiv(rq.stdHeight, std::abs(a.VVD[i]) + 1), a.BWX[i]});
        }
    }
    // Must come before the copying: blocks then paint over the marks they cover, and a mark stays
    // visible only where no block writes.
    IM_PrintSCPointData(rq.des, g.width, g.height, destX, destY, g.count);
    for (Block b : blocks) {
        if (b.x < 0 || b.y < 0 || b.x >= g.width || b.y >= g.height || b.copyW <= 0 || b.copyH <= 0)
            continue;
        // At least copyW columns are allowed, so a recorded width smaller than the output does not
        // cut the block short, but never beyond the page's right edge.
        b.sourceW = std::min(std::max(b.sourceW, b.copyW), g.width - b.x);
        copyBlock(rq, b);
    }
    IMLOG("IM_Revision_OriImage end\n");
    return 0;
}
