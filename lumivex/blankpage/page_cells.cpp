// The page's cells (see page_cells.h): one pass over the page, a row of
// cells at a time. The rows of a row of cells are added column by column
// (sixteen bits wide). The columns of each cell are then added cell by
// cell where the processor's fast kernels run and a cell spans eight bytes
// or more (a colour cell's weighted by channel as its gray weighs them),
// else by running window sums over the whole row; each cell's mean is its
// sum times the inverse of its size. With an infrared plane, a row of
// cells whose every infrared pixel is above the threshold is white without
// the page being read (its darkest pixel per column tells); in the other
// rows a cell that is paper throughout is white and the others are added
// pixel by pixel.
#include "blankpage/page_cells.h"

#include <algorithm>
#include <cstring>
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
// A row's sixteen bytes from `at`, widened to sixteen bits.
LV_AVX2 inline __m256i widened(const uint8_t *at)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
}

LV_AVX2 inline void store(uint16_t *to, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), v); }

// 128 columns at a time, in eight sums of sixteen held in registers over
// all the rows (named one by one: an array of them is kept in memory by
// some compilers), then sixteen at a time. Answers the columns done.
LV_AVX2 size_t avx2ColumnSums(const uint8_t *const *rows, int f, size_t n, uint16_t *sums)
{
    size_t k = 0;
    for (; k + 128 <= n; k += 128) {
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        for (int r = 0; r < f; ++r) {
            const uint8_t *row = rows[r] + k;
            s0 = _mm256_add_epi16(s0, widened(row));
            s1 = _mm256_add_epi16(s1, widened(row + 16));
            s2 = _mm256_add_epi16(s2, widened(row + 32));
            s3 = _mm256_add_epi16(s3, widened(row + 48));
            s4 = _mm256_add_epi16(s4, widened(row + 64));
            s5 = _mm256_add_epi16(s5, widened(row + 80));
            s6 = _mm256_add_epi16(s6, widened(row + 96));
            s7 = _mm256_add_epi16(s7, widened(row + 112));
        }
        uint16_t *to = sums + k;
        store(to, s0), store(to + 16, s1), store(to + 32, s2), store(to + 48, s3);
        store(to + 64, s4), store(to + 80, s5), store(to + 96, s6), store(to + 112, s7);
    }
    for (; k + 16 <= n; k += 16) {
        __m256i s0 = _mm256_setzero_si256();
        for (int r = 0; r < f; ++r)
            s0 = _mm256_add_epi16(s0, widened(rows[r] + k));
        store(sums + k, s0);
    }
    return k;
}
#endif

/* Where a pixel's bytes lie. */
struct Layout {
    size_t depth = 1; // bytes of a pixel
    size_t red = 0;   // its R, G, B from this byte on (depth 3 or 4)
};

/* Cells up to this side keep every sum in sixteen bits (16 x 16 x 255)
 * and divide through the inverse below. */
constexpr int kNarrowSide = 16;

/* n / cell for n < 256 x cell and cell < 4096: (n x inverse) >> 32 with
 * the inverse rounded up, whose error stays under one unit there. */
uint64_t inverseOf(uint32_t cell) { return ((uint64_t{1} << 32) + cell - 1) / cell; }
uint8_t divided(uint64_t n, uint64_t inverse) { return uint8_t((n * inverse) >> 32); }

/* The weights of a colour cell's gray: R, G and B as the gray of the
 * mean colour weighs them. */
constexpr uint32_t kRedWeight = 19595, kGreenWeight = 38470, kBlueWeight = 7471;
uint64_t weighted(uint64_t r, uint64_t g, uint64_t b) { return kRedWeight * r + kGreenWeight * g + kBlueWeight * b; }

/* The mean of a cell from its sums: gray rounded, colour the rounded gray
 * of the mean colour (from its weighted sum). */
uint8_t grayMean(uint64_t sum, uint32_t cell, uint64_t inverse) { return divided(sum + cell / 2, inverse); }
uint8_t colourMean(uint64_t weightedSum, uint32_t cell, uint64_t inverse)
{
    return divided((weightedSum + 32768 * uint64_t{cell}) >> 16, inverse);
}
/* The same without the inverse, for cells of any size. */
uint8_t exactMean(const uint64_t sum[3], size_t channels, uint32_t cell)
{
    if (channels == 1)
        return uint8_t((sum[0] + cell / 2) / cell);
    return uint8_t((weighted(sum[0], sum[1], sum[2]) + 32768 * uint64_t{cell}) / (65536 * uint64_t{cell}));
}

/* A cell's column sums (its f x depth bytes, at most 64) are read sixteen
 * at a time: the most a row of cells' last read goes past its end. */
constexpr size_t kSumsOverread = 16;

#ifdef LV_BP_CELLS_AVX2
/* A cell's weighted sum in eight lanes: its V vectors of sixteen column
 * sums from p, each multiplied by the weights' odd parts and (colour) by
 * their halves, added pairwise. A colour weight does not fit sixteen
 * signed bits, so a colour cell's sum is twice its sum with the weights
 * halved plus its sum with their odd parts; every lane stays positive and
 * the whole under 2^32 (at most 65536 x 255 x 256). */
template <bool Colour, int V>
LV_AVX2 inline __m256i cellLanes(const uint16_t *p, const __m256i *halves, const __m256i *odds)
{
    __m256i h = _mm256_setzero_si256(), o = h;
    for (int v = 0; v < V; ++v) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 16 * v));
        o = _mm256_add_epi32(o, _mm256_madd_epi16(t, odds[v]));
        if (Colour)
            h = _mm256_add_epi32(h, _mm256_madd_epi16(t, halves[v]));
    }
    return Colour ? _mm256_add_epi32(_mm256_slli_epi32(h, 1), o) : o;
}

/* Eight cells' lanes folded into one sum each, in order: pairs of lanes,
 * then fours, within each half; then the halves. */
LV_AVX2 inline __m256i folded(__m256i a0, __m256i a1, __m256i a2, __m256i a3, __m256i a4, __m256i a5, __m256i a6,
                              __m256i a7)
{
    const __m256i q0 = _mm256_hadd_epi32(_mm256_hadd_epi32(a0, a1), _mm256_hadd_epi32(a2, a3));
    const __m256i q1 = _mm256_hadd_epi32(_mm256_hadd_epi32(a4, a5), _mm256_hadd_epi32(a6, a7));
    return _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q0, q1, 0x31));
}

/* out[j] = the weighted sum of cell j, for j < ow: eight cells at a time,
 * then the last ones with empty cells beside them. */
template <bool Colour, int V>
LV_AVX2 void cellSumsOf(const uint16_t *sums, size_t ow, size_t m, const __m256i *halves, const __m256i *odds,
                        uint32_t *out)
{
    size_t j = 0;
    for (; j + 8 <= ow; j += 8) {
        const uint16_t *p = sums + j * m;
        const __m256i total =
            folded(cellLanes<Colour, V>(p, halves, odds), cellLanes<Colour, V>(p + m, halves, odds),
                   cellLanes<Colour, V>(p + 2 * m, halves, odds), cellLanes<Colour, V>(p + 3 * m, halves, odds),
                   cellLanes<Colour, V>(p + 4 * m, halves, odds), cellLanes<Colour, V>(p + 5 * m, halves, odds),
                   cellLanes<Colour, V>(p + 6 * m, halves, odds), cellLanes<Colour, V>(p + 7 * m, halves, odds));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), total);
    }
    if (j == ow)
        return;
    __m256i a[8];
    for (size_t k = 0; k < 8; ++k)
        a[k] = j + k < ow ? cellLanes<Colour, V>(sums + (j + k) * m, halves, odds) : _mm256_setzero_si256();
    alignas(32) uint32_t last[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(last), folded(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
    std::copy_n(last, ow - j, out + j);
}

/* means[j] = ((sums[j] + add) >> shift) x inverse >> 32, as divided()
 * takes it, eight at a time (add keeps every sum under 2^32, the inverse
 * is under 2^32); answers the cells done. */
LV_AVX2 size_t avx2Means(const uint32_t *sums, size_t ow, uint32_t add, int shift, uint64_t inverse, uint8_t *means)
{
    const __m256i plus = _mm256_set1_epi32(int(add)), by = _mm256_set1_epi64x(int64_t(inverse));
    const __m128i count = _mm_cvtsi32_si128(shift);
    // The low byte of each 32-bit lane, then the two halves' four bytes.
    const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i halves = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    size_t j = 0;
    for (; j + 8 <= ow; j += 8) {
        const __m256i n = _mm256_srl_epi32(
            _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums + j)), plus), count);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, by), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), by);
        const __m256i q = _mm256_blend_epi32(even, odd, 0xAA);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(q, lowBytes), halves);
        const int64_t eight = _mm_cvtsi128_si64(_mm256_castsi256_si128(packed));
        std::memcpy(means + j, &eight, 8);
    }
    return j;
}

/* The weighted sums of a row of cells, straight from its column sums
 * (sums[j x m + e] for the cell j's element e < m, m at most 64 and 16
 * past the row readable): out[j] = the sum over e of weight(e) x sums,
 * the weight 1 (gray) or the gray's weight of the element's channel. */
template <bool Colour>
LV_AVX2 void avx2CellSums(const uint16_t *sums, size_t ow, size_t m, const Layout &l, uint32_t *out)
{
    alignas(32) int16_t half[4][16] = {}, odd[4][16] = {};
    for (size_t e = 0; e < m; ++e) {
        const size_t b = e % l.depth;
        const uint32_t weight = !Colour          ? 1
                                : b == l.red     ? kRedWeight
                                : b == l.red + 1 ? kGreenWeight
                                : b == l.red + 2 ? kBlueWeight
                                                 : 0;
        half[e / 16][e % 16] = int16_t(weight >> 1);
        odd[e / 16][e % 16] = int16_t(weight & 1);
    }
    const auto *halves = reinterpret_cast<const __m256i *>(half), *odds = reinterpret_cast<const __m256i *>(odd);
    switch ((m + 15) / 16) {
    case 1: cellSumsOf<Colour, 1>(sums, ow, m, halves, odds, out); break;
    case 2: cellSumsOf<Colour, 2>(sums, ow, m, halves, odds, out); break;
    case 3: cellSumsOf<Colour, 3>(sums, ow, m, halves, odds, out); break;
    default: cellSumsOf<Colour, 4>(sums, ow, m, halves, odds, out); break;
    }
}
#endif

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
    case 2: addRows<2>({source[0], source[1]}, count, out); break;
    case 3: addRows<3>({source[0], source[1], source[2]}, count, out); break;
    default: addRows<4>({source[0], source[1], source[2], source[3]}, count, out); break;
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

/* Whether rows[r][k] > threshold for every r < f and k < n. */
bool portableAllAbove(const uint8_t *const *rows, int f, size_t from, size_t n, uint8_t threshold)
{
    for (int r = 0; r < f; ++r)
        for (size_t k = from; k < n; ++k)
            if (rows[r][k] <= threshold)
                return false;
    return true;
}

#ifdef LV_BP_CELLS_AVX2
LV_AVX2 inline __m256i at(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// The darkest byte of each of 128 columns over the rows, then whether each
// is above the threshold: at least threshold + 1, the maximum of the two.
// False as soon as a block holds a byte at or under it; else true, the
// columns done in *done.
LV_AVX2 bool avx2AllAbove(const uint8_t *const *rows, int f, size_t n, uint8_t threshold, size_t *done)
{
    const __m256i least = _mm256_set1_epi8(char(threshold + 1));
    size_t k = 0;
    for (; k + 128 <= n; k += 128) {
        __m256i m0 = at(rows[0] + k), m1 = at(rows[0] + k + 32), m2 = at(rows[0] + k + 64), m3 = at(rows[0] + k + 96);
        for (int r = 1; r < f; ++r) {
            const uint8_t *row = rows[r] + k;
            m0 = _mm256_min_epu8(m0, at(row));
            m1 = _mm256_min_epu8(m1, at(row + 32));
            m2 = _mm256_min_epu8(m2, at(row + 64));
            m3 = _mm256_min_epu8(m3, at(row + 96));
        }
        const __m256i m = _mm256_min_epu8(_mm256_min_epu8(m0, m1), _mm256_min_epu8(m2, m3));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(m, least), m)) != -1)
            return false;
    }
    *done = k;
    return true;
}
#endif

/* Whether every byte of the f rows' first n is above the threshold. */
bool allAbove(const uint8_t *const *rows, int f, size_t n, uint8_t threshold)
{
    if (threshold == 255)
        return false;
    size_t done = 0;
#ifdef LV_BP_CELLS_AVX2
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2) && !avx2AllAbove(rows, f, n, threshold, &done))
        return false;
#endif
    return portableAllAbove(rows, f, done, n, threshold);
}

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
    std::vector<uint32_t> wide;  // sums of cells beyond the narrow side
    std::vector<uint32_t> cells; // a row of cells' weighted sums

    RowWork(size_t rows, size_t width, size_t n, size_t cellsInRow)
        : scratch(rows * width), bytes(n), sums(n + kSumsOverread), work0(n), work1(n), work2(n), wide(n),
          cells(cellsInRow)
    {}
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
    return exactMean(sum, channels, cell);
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
#ifdef LV_BP_CELLS_AVX2
        // Cells of eight elements and more are added cell by cell, the
        // smaller ones by window sums.
        const size_t m = size_t(f) * l.depth;
        if (m >= 8 && lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
            // grayMean and colourMean, eight at a time.
            uint32_t *sums = w.cells.data();
            if (channels == 1)
                avx2CellSums<false>(w.sums.data(), ow, m, l, sums);
            else
                avx2CellSums<true>(w.sums.data(), ow, m, l, sums);
            const size_t done = channels == 1 ? avx2Means(sums, ow, cell / 2, 0, inverse, means)
                                              : avx2Means(sums, ow, 32768 * cell, 16, inverse, means);
            for (size_t j = done; j < ow; ++j)
                means[j] = channels == 1 ? grayMean(sums[j], cell, inverse) : colourMean(sums[j], cell, inverse);
            return;
        }
#endif
        const uint16_t *t = w.windows(n, f, l.depth) + first;
        const size_t step = size_t(f) * l.depth;
        if (channels == 1)
            for (size_t j = 0; j < ow; ++j)
                means[j] = grayMean(t[j * step], cell, inverse);
        else
            for (size_t j = 0; j < ow; ++j)
                means[j] = colourMean(weighted(t[j * step], t[j * step + 1], t[j * step + 2]), cell, inverse);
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
        means[j] = exactMean(sum, channels, cell);
    }
}

/* The infrared's share of a row of cells: how many pixels of each cell it
 * shows as paper (masks are 1 there), into w.cells: their column sums, in
 * bytes while they fit, then each cell's sum (as the means are added). */
void paperCounts(const uint8_t *const *masks, int f, size_t ow, RowWork &w)
{
    const size_t n = ow * size_t(f);
    if (f > kNarrowSide) {
        for (size_t j = 0; j < ow; ++j) {
            uint32_t c = 0;
            for (int r = 0; r < f; ++r)
                for (size_t x = j * size_t(f); x < (j + 1) * size_t(f); ++x)
                    c += masks[r][x];
            w.cells[j] = c;
        }
        return;
    }
    if (f < kNarrowSide) {
        byteSums(masks, f, n, w.bytes.data());
        std::copy_n(w.bytes.data(), n, w.sums.data());
    } else {
        columnSums(masks, f, n, w.sums.data());
    }
#ifdef LV_BP_CELLS_AVX2
    if (f >= 8 && lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        avx2CellSums<false>(w.sums.data(), ow, size_t(f), Layout{}, w.cells.data());
        return;
    }
#endif
    const uint16_t *t = w.windows(n, f, 1);
    for (size_t j = 0; j < ow; ++j)
        w.cells[j] = t[j * size_t(f)];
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

bool InfraredPaper::brightThroughout(int y0, int y1, int x0, int x1) const
{
    if (y0 < 0 || x0 < 0 || y1 > h_ || x1 > w_ || y0 >= y1 || x0 >= x1 || y1 - y0 > kNarrowSide)
        return false;
    const uint8_t *rows[kNarrowSide];
    for (int y = y0; y < y1; ++y)
        rows[y - y0] = ir_ + size_t(y) * size_t(w_) + size_t(x0);
    return allAbove(rows, y1 - y0, size_t(x1 - x0), uint8_t(threshold_));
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
        RowWork w(size_t(f) * (paper ? 2 : 1), width, std::max(n, width), ow);
        const size_t side = size_t(f);
        std::vector<const uint8_t *> rows(side), masks(side);
        const PageRows page(s, width, l.depth);
        const uint32_t cell = uint32_t(f) * uint32_t(f);
        for (size_t i = 0; i < oh; ++i) {
            const size_t y0 = oy + i * side;
            uint8_t *means = s.means.data() + i * ow, *sampled = s.reduced.data() + i * ow;
            // A row of cells whose every pixel the infrared shows above its
            // threshold is paper throughout: white, and so is its sample
            // when both planes have one size (the infrared's sample of a
            // cell is then the page's).
            const bool white = paper && paper->brightThroughout(int(y0), int(y0 + side), int(ox), int(ox + ow * side));
            if (white && paired) {
                std::fill_n(means, ow, uint8_t{255});
                std::fill_n(sampled, ow, uint8_t{255});
                continue;
            }
            for (size_t r = 0; r < side; ++r) {
                rows[r] = page.row(y0 + r, w.scratch.data() + r * width) + ox * l.depth;
                if (paper && !white) {
                    uint8_t *mask = w.scratch.data() + (side + r) * width;
                    paper->maskRow(int(y0 + r), mask, int(width));
                    masks[r] = mask + ox;
                }
            }
            // The sampled pixel: a bilevel page's cell's first, the others'
            // last.
            const uint8_t *last = s.mode == 1 ? rows[0] : rows[side - 1] + (side - 1) * l.depth;
            const size_t step = side * l.depth;
            auto sample = [&](size_t j) {
                const uint8_t *p = last + j * step;
                return l.depth == 1 ? p[0] : workGrayOf(p[l.red], p[l.red + 1], p[l.red + 2]);
            };
            if (white) {
                std::fill_n(means, ow, uint8_t{255});
                for (size_t j = 0; j < ow; ++j)
                    sampled[j] = sample(j);
            } else if (paper) {
                // A cell the infrared shows as paper throughout is white;
                // the others are added pixel by pixel.
                paperCounts(masks.data(), f, ow, w);
                const uint8_t *lastMask = masks[side - 1] + side - 1;
                for (size_t j = 0; j < ow; ++j) {
                    means[j] = w.cells[j] == cell ? 255 : maskedMean(rows.data(), masks.data(), f, j * side, l, cell);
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
