// The page's cells (see page_cells.h): one pass over the page, a row of
// cells at a time. The rows of a row of cells are added column by column
// (sixteen bits wide), the columns of each cell by running window sums
// over the whole row (a window twice as long at each step), and each
// cell's mean is its sum times the inverse of its size. With an infrared
// plane, a cell that is paper throughout is white without its pixels
// being read; the others are added pixel by pixel.
#include "blankpage/page_cells.h"

#include <algorithm>
#include <new>

#include "blankpage/blank_page.h"
#include "frame/scan_modes.h"
#include "primitives/processor_kernels.h"
#include "primitives/sampling.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LV_BP_CELLS_AVX2 1
#endif

namespace lv::blank {

namespace {

void portableColumnSums(const uint8_t *const *rows, int f, size_t from, size_t n, uint16_t *sums)
{
    std::fill(sums + from, sums + n, uint16_t{0});
    for (int r = 0; r < f; ++r) {
        const uint8_t *row = rows[r];
        for (size_t k = from; k < n; ++k)
            sums[k] = uint16_t(sums[k] + row[k]);
    }
}

#ifdef LV_BP_CELLS_AVX2
// Sixty-four columns at a time, their sums held in four registers over
// all the rows: two rows' bytes interleaved and added pairwise by one
// multiply-add with ones. Interleaving works within each 128-bit lane, so
// the halves are put back in column order on the way out. Answers the
// columns done.
LV_AVX2 inline void addRowPair(const uint8_t *a, const uint8_t *b, __m256i &low, __m256i &high)
{
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
    low = _mm256_add_epi16(low, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(u, v), ones));
    high = _mm256_add_epi16(high, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(u, v), ones));
}

LV_AVX2 inline void storeInOrder(uint16_t *to, __m256i low, __m256i high)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + 16), _mm256_permute2x128_si256(low, high, 0x31));
}

LV_AVX2 size_t avx2ColumnSums(const uint8_t *const *rows, int f, size_t n, uint16_t *sums)
{
    // An odd row is paired with a row of zeros.
    alignas(32) static const uint8_t nothing[64] = {};
    size_t k = 0;
    for (; k + 64 <= n; k += 64) {
        __m256i low0 = _mm256_setzero_si256(), high0 = low0, low1 = low0, high1 = low0;
        for (int r = 0; r < f; r += 2) {
            const uint8_t *a = rows[r] + k, *b = r + 1 < f ? rows[r + 1] + k : nothing;
            addRowPair(a, b, low0, high0);
            addRowPair(a + 32, b + 32, low1, high1);
        }
        storeInOrder(sums + k, low0, high0);
        storeInOrder(sums + k + 32, low1, high1);
    }
    return k;
}
#endif

/* Cells up to this side keep every sum in sixteen bits (16 x 16 x 255)
 * and divide through the inverse below. */
constexpr int kNarrowSide = 16;

/* n / cell for n < 256 x cell and cell < 4096: (n x inverse) >> 32 with
 * the inverse rounded up, whose error stays under one unit there. */
uint64_t inverseOf(uint32_t cell) { return ((uint64_t{1} << 32) + cell - 1) / cell; }
uint8_t divided(uint64_t n, uint64_t inverse) { return uint8_t((n * inverse) >> 32); }

/* The mean of a cell from its sums: gray rounded, colour the rounded gray
 * of the mean colour. */
uint8_t grayMean(uint64_t sum, uint32_t cell, uint64_t inverse) { return divided(sum + cell / 2, inverse); }
uint8_t colourMean(uint64_t r, uint64_t g, uint64_t b, uint32_t cell, uint64_t inverse)
{
    return divided((19595 * r + 38470 * g + 7471 * b + 32768 * uint64_t{cell}) >> 16, inverse);
}

/* out[i] = the sum over the N sources of source[i], for i < count; the
 * same loop built for AVX2, which the compiler widens. */
template <int N>
void portableAddRows(const uint16_t *const (&source)[N], size_t count, uint16_t *__restrict out)
{
    for (size_t i = 0; i < count; ++i) {
        unsigned t = source[0][i];
        for (int k = 1; k < N; ++k)
            t += source[k][i];
        out[i] = uint16_t(t);
    }
}

#ifdef LV_BP_CELLS_AVX2
template <int N>
LV_AVX2 void avx2AddRows(const uint16_t *const (&source)[N], size_t count, uint16_t *__restrict out)
{
    for (size_t i = 0; i < count; ++i) {
        unsigned t = source[0][i];
        for (int k = 1; k < N; ++k)
            t += source[k][i];
        out[i] = uint16_t(t);
    }
}
#endif

template <int N>
void addRows(const uint16_t *const (&source)[N], size_t count, uint16_t *out)
{
#ifdef LV_BP_CELLS_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        avx2AddRows<N>(source, count, out);
        return;
    }
#endif
    portableAddRows<N>(source, count, out);
}

/* out[i] = the sum of the k (2 to 4) sources at i, for i < count. */
void addSources(const uint16_t *const *source, int k, size_t count, uint16_t *out)
{
    switch (k) {
    case 2:
        addRows<2>({source[0], source[1]}, count, out);
        break;
    case 3:
        addRows<3>({source[0], source[1], source[2]}, count, out);
        break;
    default:
        addRows<4>({source[0], source[1], source[2], source[3]}, count, out);
        break;
    }
}

/* Sums of f (at most 16) values `stride` apart from every start below
 * n - (f - 1) x stride. Sums of four, then as many of those as f holds
 * and the values left over (six sources at most): two passes at most of
 * up to four sources. Answers the sums: `in`, or one of the three work
 * rows (each as long as `in`). */
const uint16_t *windowSums(const uint16_t *in, size_t n, int f, size_t stride, uint16_t *work[3])
{
    if (f == 1)
        return in;
    const size_t count = n - size_t(f - 1) * stride; // starts that have all f values
    const uint16_t *source[7];
    int k = 0;
    const int fours = f / 4;
    if (fours > 0) {
        const uint16_t *four[4] = {in, in + stride, in + 2 * stride, in + 3 * stride};
        addSources(four, 4, n - 3 * stride, work[0]);
        for (int m = 0; m < fours; ++m)
            source[k++] = work[0] + size_t(4 * m) * stride;
    }
    for (int r = 4 * fours; r < f; ++r)
        source[k++] = in + size_t(r) * stride;
    if (k == 1)
        return source[0];
    addSources(source, std::min(k, 4), count, work[1]);
    if (k <= 4)
        return work[1];
    source[3] = work[1];
    addSources(source + 3, k - 3, count, work[2]);
    return work[2];
}

/* out[x] = 1 where row[x] > threshold, else 0, for x < n. */
void portableAbove(const uint8_t *__restrict row, int n, uint8_t threshold, uint8_t *__restrict out)
{
    for (int x = 0; x < n; ++x)
        out[x] = uint8_t(row[x] > threshold);
}

#ifdef LV_BP_CELLS_AVX2
// Above the threshold is at least threshold + 1: where the maximum of the
// two is the byte itself. Answers the bytes done.
LV_AVX2 int avx2Above(const uint8_t *row, int n, uint8_t threshold, uint8_t *out)
{
    if (threshold == 255)
        return 0;
    const __m256i least = _mm256_set1_epi8(char(threshold + 1)), one = _mm256_set1_epi8(1);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x));
        const __m256i above = _mm256_cmpeq_epi8(_mm256_max_epu8(v, least), v);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_and_si256(above, one));
    }
    return x;
}
#endif

/* out[k] = the sum over the f rows of rows[r][k], for k < n, for rows of
 * 0 and 1 and f at most 15: bytes hold the sums of a cell's columns and
 * of the whole cell. */
void portableByteSums(const uint8_t *const *rows, int f, size_t from, size_t n, uint8_t *out)
{
    std::fill(out + from, out + n, uint8_t{0});
    for (int r = 0; r < f; ++r)
        for (size_t k = from; k < n; ++k)
            out[k] = uint8_t(out[k] + rows[r][k]);
}

#ifdef LV_BP_CELLS_AVX2
LV_AVX2 size_t avx2ByteSums(const uint8_t *const *rows, int f, size_t n, uint8_t *out)
{
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256i sum = _mm256_setzero_si256();
        for (int r = 0; r < f; ++r)
            sum = _mm256_add_epi8(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[r] + k)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), sum);
    }
    return k;
}
#endif

void byteSums(const uint8_t *const *rows, int f, size_t n, uint8_t *out)
{
    size_t done = 0;
#ifdef LV_BP_CELLS_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        done = avx2ByteSums(rows, f, n, out);
#endif
    portableByteSums(rows, f, done, n, out);
}

/* Where a pixel's bytes lie. */
struct Layout {
    size_t depth = 1; // bytes of a pixel
    size_t red = 0;   // its R, G, B from this byte on (depth 3 or 4)
};

/* The rows of the page as bytes a pixel: the page's own rows, or a
 * bilevel page's expanded (1 white 255, 0 black 0) into scratch. */
class PageRows {
public:
    PageRows(const DetectorState &s, size_t width, size_t depth) : s_(s), width_(width), depth_(depth) {}

    const uint8_t *row(size_t y, uint8_t *scratch) const
    {
        if (s_.mode != 1)
            return s_.image + y * size_t(s_.pixel) * depth_;
        const uint8_t *bits = s_.image + y * size_t(s_.bytesPerLine);
        for (size_t x = 0; x < width_; ++x)
            scratch[x] = ((bits[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        return scratch;
    }

private:
    const DetectorState &s_;
    size_t width_, depth_;
};

/* The buffers of one row of cells, made once. */
struct RowWork {
    std::vector<uint8_t> scratch; // f expanded or masked rows of the page's width
    std::vector<uint8_t> bytes;   // column counts of the infrared's paper
    std::vector<uint16_t> sums, work0, work1, work2;
    std::vector<uint32_t> wide; // sums of cells beyond the narrow side

    RowWork(size_t rows, size_t width, size_t n)
        : scratch(rows * width), bytes(n), sums(n), work0(n), work1(n), work2(n), wide(n)
    {
    }
    /* The window sums of `sums` (see windowSums). */
    const uint16_t *windows(size_t n, int f, size_t stride)
    {
        uint16_t *work[3] = {work0.data(), work1.data(), work2.data()};
        return windowSums(sums.data(), n, f, stride, work);
    }
};

/* A cell's mean added pixel by pixel, the pixels the infrared shows as
 * paper white; x0 is its first column of the rows. */
uint8_t maskedMean(const uint8_t *const *rows, const uint8_t *const *masks, int f, size_t x0, const Layout &l,
                   uint32_t cell)
{
    uint64_t sum[3] = {0, 0, 0};
    const size_t channels = l.depth == 1 ? 1 : 3, first = l.depth == 1 ? 0 : l.red;
    for (int r = 0; r < f; ++r)
        for (size_t x = x0; x < x0 + size_t(f); ++x)
            for (size_t c = 0; c < channels; ++c)
                sum[c] += masks[r][x] ? 255 : rows[r][x * l.depth + first + c];
    if (l.depth == 1)
        return uint8_t((sum[0] + cell / 2) / cell);
    return uint8_t((19595 * sum[0] + 38470 * sum[1] + 7471 * sum[2] + 32768 * uint64_t{cell}) / (65536 * uint64_t{cell}));
}

/* The means of a row of cells from its rows: window sums for cells of up
 * to the narrow side, sums cell by cell in 32 bits beyond it. */
void rowMeans(const uint8_t *const *rows, int f, size_t ow, const Layout &l, RowWork &w, uint8_t *means)
{
    const size_t n = ow * size_t(f) * l.depth;
    const uint32_t cell = uint32_t(f) * uint32_t(f);
    const size_t channels = l.depth == 1 ? 1 : 3, first = l.depth == 1 ? 0 : l.red;
    if (f <= kNarrowSide) {
        columnSums(rows, f, n, w.sums.data());
        const uint64_t inverse = inverseOf(cell);
        const uint16_t *t = w.windows(n, f, l.depth) + first;
        const size_t step = size_t(f) * l.depth;
        if (channels == 1)
            for (size_t j = 0; j < ow; ++j)
                means[j] = grayMean(t[j * step], cell, inverse);
        else
            for (size_t j = 0; j < ow; ++j)
                means[j] = colourMean(t[j * step], t[j * step + 1], t[j * step + 2], cell, inverse);
        return;
    }
    std::fill(w.wide.begin(), w.wide.end(), 0u);
    for (int r = 0; r < f; ++r)
        for (size_t k = 0; k < n; ++k)
            w.wide[k] += rows[r][k];
    for (size_t j = 0; j < ow; ++j) {
        uint64_t sum[3] = {0, 0, 0};
        for (size_t x = j * size_t(f); x < (j + 1) * size_t(f); ++x)
            for (size_t c = 0; c < channels; ++c)
                sum[c] += w.wide[x * l.depth + first + c];
        means[j] = channels == 1 ? uint8_t((sum[0] + cell / 2) / cell)
                                 : uint8_t((19595 * sum[0] + 38470 * sum[1] + 7471 * sum[2] + 32768 * uint64_t{cell}) /
                                           (65536 * uint64_t{cell}));
    }
}

/* The infrared's share of a row of cells: how many pixels of each cell it
 * shows as paper (masks are 1 there): their column sums, in bytes while
 * they fit, and window sums over the columns. Answers the counts, the
 * cells `f` apart. */
const uint16_t *paperCounts(const uint8_t *const *masks, int f, size_t ow, RowWork &w)
{
    const size_t n = ow * size_t(f);
    if (f < kNarrowSide) {
        byteSums(masks, f, n, w.bytes.data());
        std::copy_n(w.bytes.data(), n, w.sums.data());
    } else if (f == kNarrowSide) {
        columnSums(masks, f, n, w.sums.data());
    } else {
        for (size_t j = 0; j < ow; ++j) {
            uint32_t c = 0;
            for (int r = 0; r < f; ++r)
                for (size_t x = j * size_t(f); x < (j + 1) * size_t(f); ++x)
                    c += masks[r][x];
            w.wide[j * size_t(f)] = c;
        }
        return nullptr; // the counts are in w.wide
    }
    return w.windows(n, f, 1);
}

/* The sampled plane whitened where the infrared shows paper at the
 * infrared plane's own sample of each cell (its bottom-right grid),
 * paired with the page's by position. */
void whitenSampled(DetectorState &s, const InfraredPaper &paper)
{
    const int f = s.scale, w = s.irPixel / f, h = s.irLine / f;
    for (int y = 0; y < std::min(h, s.H); ++y)
        for (int x = 0; x < std::min(w, s.W); ++x)
            if (paper.covers(s.irPixel - 1 - (w - 1 - x) * f, s.irLine - 1 - (h - 1 - y) * f))
                s.reduced[size_t(y) * size_t(s.W) + size_t(x)] = 255;
}

} // namespace

void columnSums(const uint8_t *const *rows, int f, size_t n, uint16_t *sums)
{
    size_t done = 0;
#ifdef LV_BP_CELLS_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        done = avx2ColumnSums(rows, f, n, sums);
#endif
    portableColumnSums(rows, f, done, n, sums);
}

InfraredPaper::InfraredPaper(const uint8_t *ir, int w, int h, int threshold)
    : ir_(ir), w_(w), h_(h), threshold_(threshold), rowFirst_(size_t(h), w), rowLast_(size_t(h), -1),
      colFirst_(size_t(w), h), colLast_(size_t(w), -1)
{
    auto bright = [&](int x, int y) { return ir_[size_t(y) * size_t(w_) + size_t(x)] > threshold_; };
    for (int y = 0; y < h_; ++y) {
        int x = 0;
        while (x < w_ && !bright(x, y))
            ++x;
        if (x == w_)
            continue;
        rowFirst_[size_t(y)] = x;
        int last = w_ - 1;
        while (!bright(last, y))
            --last;
        rowLast_[size_t(y)] = last;
    }
    // A column's first and last bright pixels, from the top and from the
    // bottom: the columns not found yet are kept as runs, and only the
    // part of a run within a row's span can hold a bright pixel, so a
    // column of the backing beside the document costs nothing per row.
    using Run = std::pair<int, int>; // [first, end)
    auto find = [&](std::vector<int> &at, int from, int to, int step) {
        std::vector<Run> open{{0, w_}}, next;
        for (int y = from; y != to && !open.empty(); y += step) {
            const int a = rowFirst_[size_t(y)], b = rowLast_[size_t(y)] + 1;
            if (a >= b)
                continue;
            next.clear();
            for (const Run &run : open) {
                if (run.second <= a || run.first >= b) {
                    next.push_back(run);
                    continue;
                }
                int start = run.first;
                for (int x = std::max(run.first, a); x < std::min(run.second, b); ++x)
                    if (bright(x, y)) {
                        at[size_t(x)] = y;
                        if (start < x)
                            next.emplace_back(start, x);
                        start = x + 1;
                    }
                if (start < run.second)
                    next.emplace_back(start, run.second);
            }
            open.swap(next);
        }
    };
    find(colFirst_, 0, h_, 1);
    find(colLast_, h_ - 1, -1, -1);
}

void InfraredPaper::maskRow(int y, uint8_t *out, int width) const
{
    const int n = y < h_ ? std::min(width, w_) : 0;
    if (n > 0) {
        const uint8_t *row = ir_ + size_t(y) * size_t(w_);
        const int a = std::min(rowFirst_[size_t(y)], n), b = std::min(rowLast_[size_t(y)] + 1, n);
        // Outside the row's span no pixel is bright: there the backing.
        auto backing = [&](int x) { return uint8_t(y < colFirst_[size_t(x)] || y > colLast_[size_t(x)]); };
        for (int x = 0; x < a; ++x)
            out[x] = backing(x);
        if (b > a) {
            int done = 0;
#ifdef LV_BP_CELLS_AVX2
            if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
                done = avx2Above(row + a, b - a, uint8_t(threshold_), out + a);
#endif
            portableAbove(row + a + done, b - a - done, uint8_t(threshold_), out + a + done);
        }
        for (int x = std::max(a, b); x < n; ++x)
            out[x] = backing(x);
    }
    std::fill(out + std::max(n, 0), out + width, uint8_t{0});
}

bool InfraredPaper::covers(int x, int y) const
{
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return false;
    if (x >= rowFirst_[size_t(y)] && x <= rowLast_[size_t(y)])
        return ir_[size_t(y) * size_t(w_) + size_t(x)] > threshold_;
    return y < colFirst_[size_t(x)] || y > colLast_[size_t(x)];
}

int pageCells(DetectorState &s, const InfraredPaper *paper)
{
    Layout l;
    if (s.mode == 1 || s.mode == 8) {
        s.imageStep = s.mode == 1 ? 0 : 1;
    } else if (s.mode == 24 || s.mode == 32) {
        // Four-byte pixels are laid out as InImage.ScanMode says.
        const uint32_t scanMode = s.pNi->InImage.ScanMode;
        if (!lv::isColourMode(scanMode))
            return BP_MODE_UNSUPPORTED;
        l.depth = lv::modePixelBytes(scanMode);
        l.red = size_t(lv::modeFirstColourByte(scanMode));
        s.imageStep = s.mode == 32 ? 4 : 3;
    } else {
        return BP_MODE_UNSUPPORTED;
    }
    // A bilevel page's cells start at its first pixel and leave its last
    // partial byte out; the others end at the page's last row and column.
    const int f = s.scale;
    const size_t width = s.mode == 1 ? size_t(s.pixel) & ~size_t{7} : size_t(s.pixel);
    const size_t ow = width / size_t(f), oh = size_t(s.line) / size_t(f);
    if (ow == 0 || oh == 0)
        return BP_NO_PEAK; // nothing left to judge
    const size_t ox = s.mode == 1 ? 0 : width - ow * size_t(f), oy = s.mode == 1 ? 0 : size_t(s.line) - oh * size_t(f);
    s.W = int(ow), s.H = int(oh);
    s.wDif8 = s.W >> 4, s.hDif8 = s.H >> 4;
    s.gridOffsetX = int(ox), s.gridOffsetY = int(oy);
    const size_t n = ow * size_t(f) * l.depth;
    const bool paired = paper && s.mode != 1 && s.irPixel == s.pixel && s.irLine == s.line;
    try {
        s.reduced.resize(ow * oh);
        s.means.resize(ow * oh);
        RowWork w(size_t(f) * (paper ? 2 : 1), width, std::max(n, width));
        const size_t side = size_t(f);
        // The infrared's sample of a cell is the page's when both planes
        // have one size and the cells end at their last pixel.
        std::vector<const uint8_t *> rows(side), masks(side);
        const PageRows page(s, width, l.depth);
        const uint32_t cell = uint32_t(f) * uint32_t(f);
        for (size_t i = 0; i < oh; ++i) {
            for (int r = 0; r < f; ++r) {
                const size_t y = oy + i * size_t(f) + size_t(r);
                rows[size_t(r)] = page.row(y, w.scratch.data() + size_t(r) * width) + ox * l.depth;
                if (paper) {
                    uint8_t *mask = w.scratch.data() + (size_t(f) + size_t(r)) * width;
                    paper->maskRow(int(y), mask, int(width));
                    masks[size_t(r)] = mask + ox;
                }
            }
            uint8_t *means = s.means.data() + i * ow, *sampled = s.reduced.data() + i * ow;
            // The sampled pixel: a bilevel page's cell's first, the others'
            // last.
            const uint8_t *last = s.mode == 1 ? rows[0] : rows[side - 1] + (side - 1) * l.depth;
            const size_t step = side * l.depth;
            auto sample = [&](size_t j) {
                const uint8_t *p = last + j * step;
                return l.depth == 1 ? p[0] : workGrayOf(p[l.red], p[l.red + 1], p[l.red + 2]);
            };
            if (paper) {
                // A cell the infrared shows as paper throughout is white;
                // the others are added pixel by pixel.
                const uint16_t *t = paperCounts(masks.data(), f, ow, w);
                const uint8_t *lastMask = masks[side - 1] + side - 1;
                for (size_t j = 0; j < ow; ++j) {
                    const uint32_t count = t ? t[j * side] : w.wide[j * side];
                    means[j] = count == cell ? 255 : maskedMean(rows.data(), masks.data(), f, j * side, l, cell);
                    sampled[j] = paired && lastMask[j * side] ? 255 : sample(j);
                }
            } else {
                rowMeans(rows.data(), f, ow, l, w, means);
                for (size_t j = 0; j < ow; ++j)
                    sampled[j] = sample(j);
            }
        }
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    if (paper && !paired)
        whitenSampled(s, *paper);
    return 0;
}

} // namespace lv::blank
