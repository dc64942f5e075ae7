/*
 * magnification_correction.cpp - the page rebuilt on a block grid that
 * starts at its centre and follows the chart's measured column widths and
 * row heights, so that every inner block takes the standard block size.
 * Blocks are moved, cut or extended, never resampled: first along the
 * rows (columns dropped or repeated), then down the columns. The lines a
 * block drops or repeats are the paper's near its end
 * (magnification_seams.h), never a rule's or a stroke's.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "magnification.h"
#include "magnification_seams.h"
#include "work_block.h"

namespace {

constexpr const char *kSource = "IMImageMagnification";

#define IMLOG(fmt, ...) MDBG(0x80000001, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The data class of a resolution: 150, 200, 300, 400, 600, or 0 for none.
int32_t resolutionClass(uint32_t dpi)
{
    if (dpi == 0 || dpi > 32000)
        return 0;
    return dpi <= 150 ? 150 : dpi <= 200 ? 200 : dpi <= 300 ? 300 : dpi <= 400 ? 400 : 600;
}

/*
 * Block starts along one axis of `extent` pixels from the centre outwards:
 * widths[1] and widths[n - 2] repeat beyond the chart. Empty when the
 * image is too small for the centre block.
 */
std::vector<int32_t> blockStarts(int32_t extent, int32_t n, const int32_t *widths)
{
    const int32_t c = n / 2;
    int64_t left, right;
    if (n % 2 == 1) {
        left = (int64_t(extent) - widths[c]) / 2;
        right = (int64_t(extent) + widths[c]) / 2;
    } else {
        left = extent / 2;
        right = extent / 2 + 1;
    }
    if (left <= 0 || right >= extent - 1)
        return {};
    std::vector<int32_t> leftStarts;
    for (int32_t k = c - 1;; k = std::max(k - 1, 1)) {
        left -= widths[std::max(k, 1)];
        if (left <= 0) {
            leftStarts.push_back(0);
            break;
        }
        leftStarts.push_back(int32_t(left));
    }
    std::vector<int32_t> starts(leftStarts.rbegin(), leftStarts.rend());
    if (n % 2 == 1)
        starts.push_back(int32_t((int64_t(extent) - widths[c]) / 2));
    starts.push_back(int32_t(right));
    for (int32_t k = n % 2 == 1 ? c + 1 : c;; k = std::min(k + 1, n - 2)) {
        right += widths[std::min(k, n - 2)];
        if (right >= extent - 1)
            break;
        starts.push_back(int32_t(right));
    }
    return starts;
}

// Destination starts: the first two blocks stay, the rest follow at the
// standard size.
std::vector<int32_t> destinationStarts(const std::vector<int32_t> &starts, int32_t standard)
{
    std::vector<int32_t> out(starts.size());
    for (size_t i = 0; i < starts.size(); ++i)
        out[i] = i < 2 ? starts[i] : out[i - 1] + standard;
    return out;
}

// A block of the row pass: its w columns of `lines` source rows at
// `from`, `wanted` output rows at `to`, rows `stride` bytes apart; the
// first `ready` rows are in the output already, as they are in the source.
struct RowCopy {
    const uint8_t *from;
    uint8_t *to;
    int64_t stride, depth;
    int32_t w, lines, wanted, ready;
};

// What copyRows keeps from block to block: each column's source row less
// its output row (its shift), the output rows where a column's shift
// changes, and the columns where the shift differs from the column
// before (a bit a column).
struct RowRuns {
    std::vector<int32_t> shift, eventCount, slot, eventColumn, eventShift;
    std::vector<uint64_t> edges;
};

/*
 * The output rows of a block whose rows are dropped or repeated, each
 * column its own (the seams a column, seamRuns). The rows above every
 * seam come as they are; below, a row is copied a run of columns with the
 * same shift at a time, the shifts changing only where a column's seams
 * say: the seams stand near the block's end, so that a row is a few runs.
 */
void copyRows(const RowCopy &c, const std::vector<int32_t> &seams, RowRuns &rr)
{
    const int32_t k = std::abs(c.wanted - c.lines), w = c.w, h = c.wanted;
    const bool drop = c.wanted < c.lines;
    int32_t above = h;
    for (int32_t x = 0; x < w; ++x)
        above = std::min(above, seams[size_t(x) * size_t(k)]);
    above = std::max(above, 0);
    for (int32_t y = c.ready; y < above; ++y)
        std::memcpy(c.to + y * c.stride, c.from + y * c.stride, size_t(w * c.depth));
    if (above >= h)
        return;
    // Each run of a column that reaches the rows below `above` changes
    // the column's shift where it starts there: an event, sorted by row.
    const int32_t rows = h - above;
    rr.eventCount.assign(size_t(rows) + 1, 0);
    auto eachRun = [&](const auto &event) {
        for (int32_t x = 0; x < w; ++x)
            lvgeo::seamRuns(seams.data() + size_t(x) * size_t(k), k, c.lines, h, drop,
                            [&](int32_t out, int32_t src, int32_t n) {
                                if (out + n > above)
                                    event(std::max(out, above) - above, x, src - out);
                            });
    };
    eachRun([&](int32_t row, int32_t, int32_t) { ++rr.eventCount[size_t(row) + 1]; });
    for (int32_t row = 0; row < rows; ++row)
        rr.eventCount[size_t(row) + 1] += rr.eventCount[size_t(row)];
    rr.eventColumn.resize(size_t(rr.eventCount[size_t(rows)]));
    rr.eventShift.resize(rr.eventColumn.size());
    rr.slot.assign(rr.eventCount.begin(), rr.eventCount.end() - 1);
    eachRun([&](int32_t row, int32_t x, int32_t shift) {
        const int32_t at = rr.slot[size_t(row)]++;
        rr.eventColumn[size_t(at)] = x, rr.eventShift[size_t(at)] = shift;
    });
    rr.shift.assign(size_t(w), 0);
    const size_t words = size_t(w + 63) / 64;
    rr.edges.assign(words, 0);
    rr.edges[0] = 1; // the first column starts a run
    auto mark = [&](int32_t x) {
        if (x <= 0 || x >= w)
            return;
        const uint64_t one = uint64_t(1) << (x & 63);
        if (rr.shift[size_t(x)] != rr.shift[size_t(x - 1)])
            rr.edges[size_t(x >> 6)] |= one;
        else
            rr.edges[size_t(x >> 6)] &= ~one;
    };
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t e = rr.eventCount[size_t(row)]; e < rr.eventCount[size_t(row) + 1]; ++e) {
            const int32_t x = rr.eventColumn[size_t(e)];
            rr.shift[size_t(x)] = rr.eventShift[size_t(e)];
            mark(x), mark(x + 1);
        }
        const int32_t y = above + row;
        // Each run of columns from one edge to the next.
        int32_t start = 0;
        for (size_t word = 0; word <= words; ++word) {
            uint64_t bits = word < words ? rr.edges[word] : 0;
            if (word == 0)
                bits &= ~uint64_t(1);
            for (;;) {
                const int32_t end = bits != 0 ? int32_t(word * 64) + __builtin_ctzll(bits) : w;
                if (bits == 0 && word < words)
                    break;
                const int64_t source = int64_t(y) + rr.shift[size_t(start)];
                std::memcpy(c.to + y * c.stride + start * c.depth, c.from + source * c.stride + start * c.depth,
                            size_t((end - start) * c.depth));
                if (bits == 0)
                    break;
                start = end;
                bits &= bits - 1;
            }
        }
    }
}

// n bytes from `from` to `to`: the short runs between a block's seams
// inline, as moves that may overlap, the longer ones through memcpy (a
// call costs more than such a run).
inline void copyRun(uint8_t *to, const uint8_t *from, size_t n)
{
    uint64_t head8, tail8;
    uint32_t head4, tail4;
    if (n < 4) {
        // One to three bytes (most gray runs between seams): the first,
        // the middle and the last.
        if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    } else if (n >= 8 && n <= 16) {
        std::memcpy(&head8, from, 8);
        std::memcpy(&tail8, from + n - 8, 8);
        std::memcpy(to, &head8, 8);
        std::memcpy(to + n - 8, &tail8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(&head4, from, 4);
        std::memcpy(&tail4, from + n - 4, 4);
        std::memcpy(to, &head4, 4);
        std::memcpy(to + n - 4, &tail4, 4);
    } else {
        std::memcpy(to, from, n);
    }
}

// Which of `extent` pixels the (start, length) spans cover.
std::vector<uint8_t> coveredOf(int64_t extent, const std::vector<std::pair<int64_t, int64_t>> &spans)
{
    std::vector<uint8_t> on(size_t(extent), 0);
    for (const auto &[start, n] : spans)
        for (int64_t v = std::max<int64_t>(start, 0); v < std::min(start + n, extent); ++v)
            on[size_t(v)] = 1;
    return on;
}

// Every output pixel that no block writes set to zero (a block's copy
// size is clipped to the output, so the blocks normally cover it whole):
// `across` holds (start, width) of the blocks' columns, `down` (start,
// height) of their rows; every block of a row of blocks writes the same
// rows, every block of a column the same columns.
void clearUnwritten(uint8_t *out, int64_t width, int64_t height, int64_t depth,
                    const std::vector<std::pair<int64_t, int64_t>> &across,
                    const std::vector<std::pair<int64_t, int64_t>> &down)
{
    const std::vector<uint8_t> columns = coveredOf(width, across), rows = coveredOf(height, down);
    // The columns no block writes, as runs.
    std::vector<std::pair<int64_t, int64_t>> gaps;
    for (int64_t x = 0; x < width; ++x)
        if (!columns[size_t(x)]) {
            if (gaps.empty() || gaps.back().first + gaps.back().second != x)
                gaps.emplace_back(x, 0);
            ++gaps.back().second;
        }
    for (int64_t y = 0; y < height; ++y) {
        uint8_t *row = out + y * width * depth;
        if (!rows[size_t(y)]) {
            std::memset(row, 0, size_t(width * depth));
            continue;
        }
        for (const auto &[x, n] : gaps)
            std::memset(row + x * depth, 0, size_t(n * depth));
    }
}

long passThrough(const uint8_t *src, int32_t width, int32_t height, int32_t depth, uint8_t **des, uint32_t *outWidth,
                 uint32_t *outHeight)
{
    IMLOG("IM_ImageMagnification end\n");
    IMLOG("Pass!!\n");
    IMLOG("return : %d\n", 0);
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(depth);
    lvgeo::WorkBlock<uint8_t> out(bytes, false);
    if (!out) {
        IMLOG("image magnification pDes memory error\n");
        return -4001;
    }
    std::memcpy(out.get(), src, bytes);
    *des = out.release();
    *outWidth = uint32_t(width);
    *outHeight = uint32_t(height);
    return 0;
}

bool paperFits(int32_t algorithmId, int32_t dataClass, double inchesWide, double inchesHigh)
{
    if (dataClass == 0)
        return false;
    if (algorithmId == IM_FEED_ADF)
        return inchesWide <= (dataClass == 150 ? 12.1 : 12.05) && inchesHigh <= 18.0;
    return inchesWide <= 8.53 && inchesHigh <= 12.05;
}

} // namespace

long IMRevisionImageAccordingToCenter(const IMRevisionRequest &rq, uint8_t **des, uint32_t *outWidth,
                                      uint32_t *outHeight)
{
    IMLOG("Revision Image Start\n");
    const IMPDataSet *set = IM_DataSet(rq.feedMode, rq.resolution);
    if (set == nullptr && rq.feedMode >= IM_FEED_ADF && rq.feedMode <= IM_FEED_FLATBED)
        IMLOG("No Support This Dpi!\n");
    if (set == nullptr || !set->bLoaded) {
        IMLOG("Revision Image End\n");
        return 0;
    }
    const int32_t X = set->XpositionCnt, Y = set->YpositionCnt;
    IMLOG("resolution is %d, center x %d, center y %d\n", rq.resolution, X / 2, Y / 2);
    const std::vector<int32_t> cols = blockStarts(rq.width, X, set->ColumnWidths);
    const std::vector<int32_t> rows = blockStarts(rq.height, Y, set->RowHeights);
    if (cols.empty() || rows.empty()) {
        // Smaller than the centre block: nothing to correct.
        IMLOG("Revision Image End\n");
        return 0;
    }
    const int32_t countX = int32_t(cols.size()), countY = int32_t(rows.size());
    IMLOG("count x %d, count y %d\n", countX, countY);
    const int32_t stdW = set->StdBlockChartWidth, stdH = set->StdBlockChartHeight;
    const std::vector<int32_t> dx = destinationStarts(cols, stdW), dy = destinationStarts(rows, stdH);
    auto colWidth = [&](int32_t i) { return (i + 1 < countX ? cols[i + 1] : rq.width) - cols[i]; };
    auto rowHeight = [&](int32_t r) { return (r + 1 < countY ? rows[r + 1] : rq.height) - rows[r]; };
    const int64_t newWidth = int64_t(colWidth(0)) + int64_t(countX - 2) * stdW + colWidth(countX - 1);
    const int64_t newHeight = int64_t(rowHeight(0)) + int64_t(countY - 2) * stdH + rowHeight(countY - 1);
    IMLOG("width/height (%d/%d) --> (%lld/%lld)\n", rq.width, rq.height, (long long)newWidth, (long long)newHeight);
    // A row of blocks with its columns corrected (a strip, reused from
    // row to row while it is still in the caches), then the output's rows
    // of it. The strip is not cleared: the row pass reads only what the
    // column pass wrote there. In the output, what no block writes is
    // cleared, so that no pixel carries old heap contents to the caller.
    int32_t tallest = 0;
    for (int32_t r = 0; r < countY; ++r)
        tallest = std::max(tallest, rowHeight(r));
    // The strip holds the last output rows of the row of blocks before
    // above a row's own, and the first rows of the next beneath them, as
    // they stand in the output: the row seams judge the ink a block's
    // first or last row cuts against them.
    const uint64_t stripRows = uint64_t(tallest) + 2 * uint64_t(lvgeo::kSeamLinesBeyond);
    lvgeo::WorkBlock<uint8_t> across(uint64_t(newWidth) * stripRows * uint64_t(rq.depth), false);
    lvgeo::WorkBlock<uint8_t> out(uint64_t(newWidth) * uint64_t(newHeight) * uint64_t(rq.depth), false);
    if (newWidth <= 0 || newHeight <= 0 || !across || !out) {
        IMLOG("image magnification allocate error\n");
        IMLOG("IMRevisionImageAccordingToCenter failed\n");
        return -4001;
    }
    IMLOG("revision start\n");
    const int64_t d = rq.depth;
    uint8_t *const strip = across.get() + int64_t(lvgeo::kSeamLinesBeyond) * newWidth * d;
    // The partial blocks at both ends keep their own size; every other
    // takes the standard size, clipped to the output.
    auto copyWidth = [&](int32_t i) {
        return int32_t(std::min<int64_t>((i == 0 || i == countX - 1) ? colWidth(i) : stdW, newWidth - dx[i]));
    };
    auto copyHeight = [&](int32_t r) {
        return int32_t(std::min<int64_t>((r == 0 || r == countY - 1) ? rowHeight(r) : stdH, newHeight - dy[r]));
    };
    std::vector<std::pair<int64_t, int64_t>> written, writtenRows;
    for (int32_t i = 0; i < countX; ++i)
        written.emplace_back(dx[i], copyWidth(i));
    for (int32_t r = 0; r < countY; ++r)
        writtenRows.emplace_back(dy[r], copyHeight(r));
    clearUnwritten(out.get(), newWidth, newHeight, d, written, writtenRows);
    // The strip's columns written next to each block's, before and after
    // it: the row seams at a block's first or last column see them.
    std::vector<std::pair<int32_t, int32_t>> besideColumns(size_t(countX), {0, 0});
    {
        const std::vector<uint8_t> on = coveredOf(newWidth, written);
        std::vector<int32_t> runBefore(size_t(newWidth) + 1, 0), runAfter(size_t(newWidth) + 1, 0);
        for (int64_t x = 0; x < newWidth; ++x)
            runBefore[size_t(x) + 1] = on[size_t(x)] ? runBefore[size_t(x)] + 1 : 0;
        for (int64_t x = newWidth - 1; x >= 0; --x)
            runAfter[size_t(x)] = on[size_t(x)] ? runAfter[size_t(x) + 1] + 1 : 0;
        for (int32_t i = 0; i < countX; ++i) {
            const int64_t start = std::clamp<int64_t>(dx[i], 0, newWidth);
            const int64_t end = std::clamp<int64_t>(dx[i] + std::max(copyWidth(i), 0), 0, newWidth);
            besideColumns[size_t(i)] = {runBefore[size_t(start)], runAfter[size_t(end)]};
        }
    }
    std::vector<int32_t> seams;
    lvgeo::SeamScratch scratch;
    RowRuns rowsOf;
    bool whole = true;
    // The column seams of a row of blocks, a block's at [i]; false when a
    // block cannot take its width without cutting print. A block's lines
    // past its end are the page's next columns, which the next block keeps
    // where they are (its own seams stand at its end); its lines before
    // its start are the page's columns before, whose ink the block before
    // keeps beside it (its seams there take paper, or a picture's tones).
    auto columnSeamsOf = [&](int32_t r, std::vector<std::vector<int32_t>> &out) {
        const int32_t height = rowHeight(r);
        bool taken = true;
        for (int32_t i = 0; i < countX; ++i) {
            const int32_t w = copyWidth(i), lines = colWidth(i);
            if (w <= 0 || w == lines)
                continue;
            const uint8_t *from = rq.src + (int64_t(rows[r]) * rq.width + cols[i]) * d;
            // Its positions are the page's rows: the page goes on above and below.
            const int32_t above = rows[r], below = rq.height - rows[r] - height;
            lvgeo::SeamBlock block{from, d, int64_t(rq.width) * d, rq.depth, lines, height, above, below};
            block.linesBefore = std::min(cols[i], lvgeo::kSeamLinesBeyond);
            block.linesAfter = std::clamp(rq.width - cols[i] - lines, 0, lvgeo::kSeamLinesBeyond);
            taken = lvgeo::seamLines(block, w, out[size_t(i)], scratch) && taken;
        }
        return taken;
    };
    // Rows y0 .. y1 - 1 of block (r, i) with its columns dropped or
    // repeated, row y to `rows0` + y output rows at the block's column.
    auto copyColumns = [&](int32_t r, int32_t i, const std::vector<int32_t> &blockSeams, int32_t y0, int32_t y1,
                           uint8_t *rows0) {
        const int32_t w = copyWidth(i), lines = colWidth(i);
        const uint8_t *from = rq.src + (int64_t(rows[r]) * rq.width + cols[i]) * d;
        uint8_t *to = rows0 + dx[i] * d;
        if (w == lines) {
            for (int32_t y = y0; y < y1; ++y)
                std::memcpy(to + y * newWidth * d, from + int64_t(y) * rq.width * d, size_t(w * d));
            return;
        }
        const int32_t k = std::abs(w - lines);
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t *row = from + int64_t(y) * rq.width * d;
            uint8_t *dest = to + y * newWidth * d;
            lvgeo::seamRuns(blockSeams.data() + size_t(y) * size_t(k), k, lines, w, w < lines,
                            [&](int32_t x, int32_t src, int32_t n) {
                                copyRun(dest + x * d, row + int64_t(src) * d, size_t(n * d));
                            });
        }
    };
    std::vector<std::vector<int32_t>> columnSeams(static_cast<size_t>(countX)), nextColumnSeams(columnSeams.size());
    bool columnSeamsReady = false;
    for (int32_t r = 0; r < countY; ++r) {
        if (!columnSeamsReady)
            whole = columnSeamsOf(r, columnSeams) && whole;
        columnSeamsReady = false;
        // The rows of a row of blocks that reach the output as they are,
        // whatever its row seams: every row where the blocks keep their
        // height, else those before the end where the seams are searched
        // first. The column pass writes them straight to the output, the
        // rest to the strip; a search of the whole block copies them to
        // the strip first.
        const int32_t height = rowHeight(r), tall = copyHeight(r);
        int32_t direct = 0;
        if (tall == height)
            direct = height;
        else if (tall > 0)
            direct = height - lvgeo::seamEnd(height, std::abs(tall - height));
        bool stripWhole = direct == 0;
        for (int32_t i = 0; i < countX; ++i)
            if (copyWidth(i) > 0) {
                copyColumns(r, i, columnSeams[size_t(i)], 0, direct, out.get() + dy[r] * newWidth * d);
                copyColumns(r, i, columnSeams[size_t(i)], direct, height, strip);
            }
        // Beneath the rows the row seams may take, the next row of blocks'
        // first rows with their own columns dropped or repeated (its seams
        // found now and kept for it); its row seams stand at its end, so
        // these rows stay beside this row's last in the output.
        int32_t linesAfter = 0;
        if (tall > 0 && tall != height && r + 1 < countY) {
            whole = columnSeamsOf(r + 1, nextColumnSeams) && whole;
            columnSeamsReady = true;
            linesAfter = std::min(lvgeo::kSeamLinesBeyond, rowHeight(r + 1));
            for (int32_t i = 0; i < countX; ++i)
                if (copyWidth(i) > 0)
                    copyColumns(r + 1, i, nextColumnSeams[size_t(i)], 0, linesAfter,
                                strip + int64_t(height) * newWidth * d);
        }
        // Above them, the row of blocks before as it stands in the output
        // (written whole by now).
        int32_t linesBefore = 0;
        if (tall > 0 && tall != height && r > 0) {
            linesBefore = std::clamp(copyHeight(r - 1), 0, lvgeo::kSeamLinesBeyond);
            std::memcpy(strip - int64_t(linesBefore) * newWidth * d, out.get() + (dy[r] - linesBefore) * newWidth * d,
                        size_t(int64_t(linesBefore) * newWidth * d));
        }
        for (int32_t i = 0; i < countX; ++i) {
            const int32_t w = copyWidth(i), h = tall, lines = height;
            if (w <= 0 || h <= 0 || h == lines) // the column pass wrote the block's rows
                continue;
            uint8_t *from = strip + dx[i] * d;
            uint8_t *to = out.get() + (dy[r] * newWidth + dx[i]) * d;
            const auto [before, after] = besideColumns[size_t(i)];
            lvgeo::SeamBlock block{from, newWidth * d, d, rq.depth, lines, w, before, after};
            block.linesBefore = linesBefore, block.linesAfter = linesAfter;
            // The strip's rows that went straight to the output, all its
            // columns (the search reads a block's neighbours too), once a
            // row of blocks.
            auto wholeNeeded = [&] {
                if (stripWhole)
                    return;
                uint8_t *rows0 = out.get() + dy[r] * newWidth * d;
                std::memcpy(strip, rows0, size_t(int64_t(direct) * newWidth * d));
                stripWhole = true;
            };
            whole = lvgeo::seamLines(block, h, seams, scratch, wholeNeeded) && whole;
            copyRows(RowCopy{from, to, newWidth * d, d, w, lines, h, direct}, seams, rowsOf);
        }
        if (columnSeamsReady)
            std::swap(columnSeams, nextColumnSeams);
    }
    if (!whole) {
        // Print stands wherever a block must drop a line: the page is not
        // corrected rather than handed back with a rule or stroke cut out.
        IMLOG("a block cannot take its size without cutting print\n");
        IMLOG("IMRevisionImageAccordingToCenter failed\n");
        return IM_PRINT_IN_THE_WAY;
    }
    *des = out.release();
    *outWidth = uint32_t(newWidth);
    *outHeight = uint32_t(newHeight);
    IMLOG("revision end\n");
    IMLOG("Revision Image End\n");
    return 0;
}

long IM_ImageMagnification(const uint8_t *src, int32_t width, int32_t height, int32_t scanMode, uint32_t resolution,
                           int32_t algorithmId, int32_t reserved, int32_t imageSide, uint8_t **des, uint32_t *outWidth,
                           uint32_t *outHeight)
{
    (void)reserved;
    IMLOG("image magnification start\n");
    // Gray and three-byte colour pages only.
    const int32_t depth = int32_t(lv::modePixelBytes(uint32_t(scanMode)));
    if (depth == 0 || depth == 4) {
        IMLOG("Scan Mode error!\n");
        return -4002;
    }
    *outWidth = uint32_t(width);
    *outHeight = uint32_t(height);
    IMLOG("IM_ImageMagnification\n");
    IMLOG("InputWidth = %d\n", width);
    IMLOG("InputHeight = %d\n", height);
    IMLOG("Resolution = %d\n", int(resolution));
    IMLOG("LVDepth = %d\n", depth);
    IMLOG("AlgorithmID = %d\n", algorithmId);
    IMLOG("ImgSide = %d\n", imageSide);
    const int32_t dataClass = resolutionClass(resolution);
    const double wide = dataClass ? double(width) / resolution : 0.0;
    const double high = dataClass ? double(height) / resolution : 0.0;
    if (algorithmId != IM_FEED_ADF && algorithmId != IM_FEED_FLATBED) {
        IMLOG("AlgorithmID %d\n", algorithmId);
        IMLOG("Mode: no support\n");
        return passThrough(src, width, height, depth, des, outWidth, outHeight);
    }
    const bool adf = algorithmId == IM_FEED_ADF;
    IMLOG("%s", adf ? "Mode : ADF\n" : "Mode : FB\n");
    if (!paperFits(algorithmId, dataClass, wide, high)) {
        IMLOG("%s", adf ? "Check ADF paper size : Error\n" : "Check FB paper size : Error\n");
        return passThrough(src, width, height, depth, des, outWidth, outHeight);
    }
    const IMPDataSet *set = IM_DataSet(algorithmId, dataClass);
    IMLOG("XCount = %d, YCount = %d, StdBlockChartWidth = %d, StdBlockChartHeight = %d, TotalCount = %d\n",
          set->XpositionCnt, set->YpositionCnt, set->StdBlockChartWidth, set->StdBlockChartHeight,
          set->VariationDataCnt);
    if (!set->bLoaded) {
        // No data for this resolution: the page passes unchanged.
        IMLOG("%s", adf ? "Check FarneIMPD.ini : Error\n" : "Check FarneIMPDFB.ini : Error\n");
        return passThrough(src, width, height, depth, des, outWidth, outHeight);
    }
    IMLOG("%s", adf ? "Check FarneIMPD.ini : OK\n" : "Check FarneIMPDFB.ini : OK\n");
    uint8_t *out = nullptr;
    const IMRevisionRequest rq{src, width, height, int32_t(resolution), depth, algorithmId};
    const long r = IMRevisionImageAccordingToCenter(rq, &out, outWidth, outHeight);
    if (r != 0) {
        IMLOG("image revision failed\n");
        return r;
    }
    if (out == nullptr) // a resolution between the data's own, or a page smaller than a block
        return passThrough(src, width, height, depth, des, outWidth, outHeight);
    *des = out;
    IMLOG("IM_ImageMagnification Completeness\n");
    IMLOG("return : %d\n", 0);
    return 0;
}
