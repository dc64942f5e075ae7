// Inverse rotation with bilinear weights, on two threads.
//
// Each output row walks a straight line through the source. The columns of
// the row whose source point lies inside the strip form one run, computed
// exactly from the line's start and step, so the inner loop carries no
// bounds test: pad runs are copied whole, the inside run reads through a
// row-address table and a byte-offset column map. The loop is instantiated
// per source and destination channel count, so no pixel tests a layout
// (colour pixels are blended two at a time on SSE2's 16-bit lanes),
// and once more with the optional steps (mask, infrared output,
// calibration marks, switching), so the plain loop tests none of them.
// Colour and gray rows read through an identity column map go many pixels
// at a time on AVX2 where the processor has it (run_blend.h).
#include "cropdeskew/engine/output_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "colour/colour_detection.h"
#include "cropdeskew/detection/private_random.h"
#include "cropdeskew/engine/run_blend.h"
#include "cropdeskew/engine/engine_state.h"
#include "frame/logger.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv::cdc {

namespace {

constexpr double kDegToRad = 0.01745329;
constexpr uint32_t kLogWarn = 0x80000001;
constexpr uint32_t kLogStep = 4;
// Source points are walked with 11 fraction bits (1/2048 pixel), from sin
// and cos of the angle times 2048, truncated: the rule every output byte
// of the library follows.
constexpr int kFrac = 11;

// Floor and ceiling of p / q for any signs (q != 0).
int64_t floorDiv(int64_t p, int64_t q)
{
    const int64_t d = p / q;
    return (p % q != 0 && ((p < 0) != (q < 0))) ? d - 1 : d;
}
int64_t ceilDiv(int64_t p, int64_t q) { return -floorDiv(-p, q); }

// Narrows [first, last) to the steps i at which the walk a + i b (kFrac
// fraction bits) lands in source pixels 0 .. limit - 1.
void clipToSource(int64_t a, int64_t b, int64_t limit, int32_t *first, int32_t *last)
{
    const int64_t lo = 0, hi = (limit << kFrac) - 1; // a + i b within [lo, hi]
    int64_t from = 0, to = 0;                        // i within [from, to]
    if (b == 0) {
        if (a >= lo && a <= hi)
            return;
        *last = *first;
        return;
    }
    if (b > 0) {
        from = ceilDiv(lo - a, b);
        to = floorDiv(hi - a, b);
    } else {
        from = ceilDiv(hi - a, b);
        to = floorDiv(lo - a, b);
    }
    *first = int32_t(std::clamp<int64_t>(from, *first, *last));
    *last = int32_t(std::clamp<int64_t>(to + 1, *first, *last));
}

struct Job {
    const uint8_t *const *rowAt;  // rowsAvail + 1 entries from the first kept row: the last repeats the last row
    const int64_t *colByte;       // width + 1 entries: byte offset of the column read
    const int32_t *colIndex;      // width + 1 entries: the column read
    int srcOrder[4], dstOrder[4]; // byte positions of R, G, B and the fourth byte
    uint8_t pad[4];               // one pad pixel in the destination's layout
    int32_t width, rowsAvail;     // source extent
    int64_t syShift;              // the kept rows above the strip, kFrac bits
    int32_t begX, begY, w;        // window
    int64_t cFix, nFix;           // cos and sin of -angle, kFrac bits
    uint8_t *dst;
    int64_t dstBytesPerLine;
    // Optional steps (the loop with Extra set).
    uint8_t *mask;
    int64_t maskBytesPerLine;
    bool darkBacking;
    int32_t backingLum, backingLumDiff;
    const uint8_t *const *irAt; // rows() entries, rows without a line point at zeros
    uint8_t *ir;
    int64_t irBytesPerLine;
    const uint8_t *lineMark; // rows() entries (0 where none)
    const uint8_t *colMark;  // width + 1 entries, through the column map
    const BackingRule *backing;
    // The AVX2 step (null: the loops below do every pixel), its colour
    // shuffles and the last column its loads may start at.
    RunBlend runStep;
    ColourLanes lanes;
    int32_t lastLoadColumn;
};

// The columns [first, last) of window row oy whose strip point lies inside
// the source.
void insideRun(const Job &j, int32_t oy, int32_t *first, int32_t *last)
{
    const int64_t y = int64_t(j.begY) + oy;
    // Strip point of (x, y): (x c - y n, x n + y c).
    const int64_t sx0 = int64_t(j.begX) * j.cFix - y * j.nFix;
    const int64_t sy0 = int64_t(j.begX) * j.nFix + y * j.cFix + j.syShift;
    *first = 0;
    *last = j.w;
    clipToSource(sx0, j.cFix, j.width, first, last);
    clipToSource(sy0, j.nFix, j.rowsAvail, first, last);
    if (*last <= *first)
        *first = *last = j.w;
}

// Luminance of the builder, (612 R + 1202 G + 233 B) >> 11.
inline int lum11(int r, int g, int b) { return (612 * r + 1202 * g + 233 * b) >> 11; }

// The value the line-pair test compares: gray, or the luminance of the
// source pixel at byte offset c of row r.
template <int SC>
inline int sourceLum(const uint8_t *r, int64_t c, const int *s)
{
    if constexpr (SC == 1)
        return r[c];
    else
        return lum11(r[c + s[0]], r[c + s[1]], r[c + s[2]]);
}

// Whether source column c (already mapped) of value v is near either line
// of the background pair.
inline bool nearBackingLine(const BackingRule &b, int32_t c, int v)
{
    if (c < 0 || c >= b.lineSize)
        return false;
    return std::abs(v - b.line1[c]) < b.lumDiff || std::abs(v - b.line2[c]) < b.lumDiff;
}

// Whether the inside point (row, col) of the row table shows the document;
// the maps are read at its strip row (the kept rows above the strip have
// negative ones, outside the region map).
template <int SC>
bool isDocument(const Job &j, const int *s, int64_t row, int64_t col)
{
    const BackingRule &b = *j.backing;
    const int64_t stripRow = row - (j.syShift >> kFrac);
    if (b.useRoi()) {
        const int64_t r = ((stripRow + b.roiTop) * b.roiScaleY) >> 12, c = (int64_t(b.roiScaleX) * col) >> 12;
        return r >= 0 && r < b.roiRows && c < b.roiColumns && b.roi[r * b.roiStride + c] != 0;
    }
    if (b.useLinePair()) {
        const int64_t r = ((stripRow * b.edgeScaleY) >> 11) + b.scaleOriginPos, c = (int64_t(b.edgeScaleX) * col) >> 11;
        if (r < 0 || c < 0 || c >= b.sampleWidth)
            return false;
        const uint8_t *const line = j.rowAt[row];
        // Within the edge map an edge is document; below it a value unlike
        // both backing lines is. Otherwise the neighbours decide.
        const bool test = r < b.sampleRows
                              ? b.edge[r * b.edgeStride + c] == 0
                              : nearBackingLine(b, j.colIndex[col], sourceLum<SC>(line, j.colByte[col], s));
        if (!test)
            return true;
        int32_t left = 0, right = 0;
        for (int32_t k = 1; k <= b.scanCount; ++k) {
            const int64_t d = int64_t(k) * b.scanStep;
            const int64_t cr = std::min<int64_t>(col + d, j.width - 1), cl = std::max<int64_t>(col - d, 0);
            right += nearBackingLine(b, j.colIndex[cr], sourceLum<SC>(line, j.colByte[cr], s)) ? 1 : 0;
            left += nearBackingLine(b, j.colIndex[cl], sourceLum<SC>(line, j.colByte[cl], s)) ? 1 : 0;
        }
        return left + right + 1 < b.scanMax && left < b.scanSideMax && right < b.scanSideMax;
    }
    const int64_t dx = col - b.docLeft, dy = row - b.docTop;
    const int64_t u = (dx * b.docCos + dy * b.docSin) >> 11, v = (dy * b.docCos - dx * b.docSin) >> 11;
    return u >= 0 && u < b.docWidth && v >= 0 && v < b.docHeight;
}

#if defined(__SSE2__)
// The four source pixels of one output pixel as 16-bit lanes: the top pair
// (p00, p01) and the bottom pair (p10, p11), channel by channel
// interleaved, so that one multiply-add per pair against (w00, w01) and
// (w10, w11) gives each channel's weighted sum.
inline __m128i pairOf(const uint8_t *a, const uint8_t *b)
{
    uint32_t x = 0, y = 0;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(x)), _mm_cvtsi32_si128(int(y)));
}

// Two output pixels' channel values (bytes 0..3 the first, 4..7 the second,
// in source byte order): the scalar loop's integer sums, shifted alike
// (no rounding), on SSE2.
inline void blendTwo(const uint8_t *const *rowAt, const int64_t *colByte, int64_t sxA, int64_t syA, int64_t sxB,
                     int64_t syB, uint8_t v[8])
{
    const auto weights = [](int64_t sx, int64_t sy, __m128i *top, __m128i *bottom) {
        const int fx = int((sx >> (kFrac - 7)) & 127), fy = int((sy >> (kFrac - 7)) & 127);
        *top = _mm_set1_epi32(int((fx * (128 - fy)) << 16 | ((128 - fx) * (128 - fy))));
        *bottom = _mm_set1_epi32(int((fx * fy) << 16 | ((128 - fx) * fy)));
    };
    const int64_t ixA = sxA >> kFrac, iyA = syA >> kFrac, ixB = sxB >> kFrac, iyB = syB >> kFrac;
    const __m128i top = _mm_unpacklo_epi64(pairOf(rowAt[iyA] + colByte[ixA], rowAt[iyA] + colByte[ixA + 1]),
                                           pairOf(rowAt[iyB] + colByte[ixB], rowAt[iyB] + colByte[ixB + 1]));
    const __m128i bottom = _mm_unpacklo_epi64(pairOf(rowAt[iyA + 1] + colByte[ixA], rowAt[iyA + 1] + colByte[ixA + 1]),
                                              pairOf(rowAt[iyB + 1] + colByte[ixB], rowAt[iyB + 1] + colByte[ixB + 1]));
    const __m128i zero = _mm_setzero_si128();
    __m128i wtA, wbA, wtB, wbB;
    weights(sxA, syA, &wtA, &wbA);
    weights(sxB, syB, &wtB, &wbB);
    __m128i a = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(top, zero), wtA),
                              _mm_madd_epi16(_mm_unpacklo_epi8(bottom, zero), wbA));
    __m128i b = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(top, zero), wtB),
                              _mm_madd_epi16(_mm_unpackhi_epi8(bottom, zero), wbB));
    a = _mm_srai_epi32(a, 14);
    b = _mm_srai_epi32(b, 14);
    const __m128i packed = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(v), _mm_packus_epi16(packed, packed));
}
#endif

// Rows go in bands; the AVX2 step covers a band in tiles of
// kTileColumns pixels of each row, so that the source lines a tile reads
// (its rows, and as many more as the angle climbs over its width) stay in
// the nearest cache while every row of the band takes its turn.
constexpr int32_t kBandRows = 16, kTileColumns = 128;

// The AVX2 step over the inside runs of rows [from, to) (at most kBandRows)
// tile by tile; resume[i] gets where row from + i's loops take over.
template <int SC, int DC>
void stepTiles(const Job &j, int32_t from, int32_t to, int32_t resume[kBandRows])
{
    int32_t last[kBandRows];
    bool open[kBandRows];
    bool any = false;
    for (int32_t oy = from; oy < to; ++oy) {
        int32_t first = 0;
        insideRun(j, oy, &first, &last[oy - from]);
        resume[oy - from] = first;
        open[oy - from] = first < last[oy - from];
        any = any || open[oy - from];
    }
    while (any) {
        any = false;
        for (int32_t oy = from; oy < to; ++oy) {
            const int32_t i = oy - from;
            if (!open[i])
                continue;
            const int64_t y = int64_t(j.begY) + oy, x = int64_t(j.begX) + resume[i];
            const int32_t count = std::min(kTileColumns, last[i] - resume[i]);
            const int32_t n = j.runStep({j.rowAt, x * j.cFix - y * j.nFix, x * j.nFix + y * j.cFix + j.syShift,
                                            j.cFix, j.nFix, j.lastLoadColumn, SC, count,
                                            j.dst + int64_t(oy) * j.dstBytesPerLine + int64_t(resume[i]) * DC},
                                           j.lanes);
            resume[i] += n;
            // A short tile ends the row's run, or the step met the columns
            // it leaves to the loops.
            open[i] = n == kTileColumns && resume[i] < last[i];
            any = any || open[i];
        }
    }
}

// Rows [from, to) of the window, source and destination of SC and DC
// channels; Extra adds the optional steps. Returns whether a pixel was
// padded.
template <int SC, int DC, bool Extra>
bool renderRows(const Job &j, int32_t from, int32_t to)
{
    // Channels blended: a colour source gives R, G and B (an 8-bit output
    // then takes their luminance), a gray one its single value.
    constexpr int comps = SC == 1 ? 1 : 3;
    // Locals, not the job's fields: every byte stored may alias the job, so
    // fields read in the loop would be loaded again after each store.
    const uint8_t *const *const rowAt = j.rowAt;
    const int64_t *const colByte = j.colByte;
    int s[4], o[4];
    for (int k = 0; k < 4; ++k) {
        s[k] = SC == 1 ? 0 : j.srcOrder[k];
        o[k] = DC == 1 ? 0 : j.dstOrder[k];
    }
    const int64_t cFix = j.cFix, nFix = j.nFix;
    bool padded = false;
    for (int32_t band = from; band < to; band += kBandRows) {
    const int32_t bandEnd = std::min(to, band + kBandRows);
    int32_t resume[kBandRows];
    bool tiled = false;
    if constexpr (!Extra && ((SC >= 3 && DC >= 3) || (SC == 1 && DC == 1))) {
        if (j.runStep != nullptr) {
            stepTiles<SC, DC>(j, band, bandEnd, resume);
            tiled = true;
        }
    }
    for (int32_t oy = band; oy < bandEnd; ++oy) {
        const int64_t y = int64_t(j.begY) + oy;
        uint8_t *const line = j.dst + int64_t(oy) * j.dstBytesPerLine;
        int32_t first = 0, last = 0;
        insideRun(j, oy, &first, &last);
        for (int32_t ox = 0; ox < first; ++ox)
            std::memcpy(line + int64_t(ox) * DC, j.pad, DC);
        for (int32_t ox = last; ox < j.w; ++ox)
            std::memcpy(line + int64_t(ox) * DC, j.pad, DC);
        padded = padded || first > 0 || last < j.w;
        uint8_t *maskLine = nullptr, *irLine = nullptr;
        if constexpr (Extra) {
            if (j.mask != nullptr) {
                maskLine = j.mask + int64_t(oy) * j.maskBytesPerLine;
                std::memset(maskLine, 0, size_t(first));
                std::memset(maskLine + last, 0, size_t(j.w - last));
            }
            if (j.ir != nullptr)
                irLine = j.ir + int64_t(oy) * j.irBytesPerLine;
        }

        const int64_t sx0 = int64_t(j.begX) * cFix - y * nFix, sy0 = int64_t(j.begX) * nFix + y * cFix + j.syShift;
        // The pixels the AVX2 tiles left, or the whole run.
        int32_t ox = tiled ? resume[oy - band] : first;
        int64_t sx = sx0 + int64_t(ox) * cFix, sy = sy0 + int64_t(ox) * nFix;
        uint8_t *d = line + int64_t(ox) * DC;
#if defined(__SSE2__)
        if constexpr (!Extra && SC >= 3 && DC >= 3) {
            // Pairs of pixels; a 3-byte pixel is read as 4 bytes, so pairs
            // that read the line's last pixel go the scalar way.
            const int64_t safe = SC == 4 ? INT64_MAX : int64_t(j.width - 1) * SC;
            for (; ox + 1 < last; ox += 2, sx += 2 * cFix, sy += 2 * nFix, d += 2 * DC) {
                const int64_t sxB = sx + cFix, syB = sy + nFix;
                if (std::max(colByte[(sx >> kFrac) + 1], colByte[(sxB >> kFrac) + 1]) >= safe ||
                    std::max(colByte[sx >> kFrac], colByte[sxB >> kFrac]) >= safe)
                    break;
                uint8_t v[8];
                blendTwo(rowAt, colByte, sx, sy, sxB, syB, v);
                for (int k = 0; k < 3; ++k) {
                    d[o[k]] = v[s[k]];
                    d[DC + o[k]] = v[4 + s[k]];
                }
                if constexpr (DC == 4)
                    d[o[3]] = d[DC + o[3]] = 0;
            }
        }
#endif
        for (; ox < last; ++ox, sx += cFix, sy += nFix, d += DC) {
            const int64_t ix = sx >> kFrac, iy = sy >> kFrac;
            if constexpr (Extra) {
                if (irLine != nullptr)
                    irLine[ox] = j.irAt[iy][ix];
                if (j.backing != nullptr && !isDocument<SC>(j, s, iy, ix)) {
                    std::memcpy(d, j.pad, DC);
                    if (maskLine != nullptr)
                        maskLine[ox] = 0;
                    padded = true;
                    continue;
                }
            }
            const int fx = int((sx >> (kFrac - 7)) & 127), fy = int((sy >> (kFrac - 7)) & 127);
            const uint8_t *const r0 = rowAt[iy], *const r1 = rowAt[iy + 1];
            const int64_t c0 = colByte[ix], c1 = colByte[ix + 1];
            // The four weights of the two-step blend (along the rows, then
            // between them) multiplied out: the same integer sum, truncated.
            const int w00 = (128 - fx) * (128 - fy), w01 = fx * (128 - fy);
            const int w10 = (128 - fx) * fy, w11 = fx * fy;
            uint8_t v[comps];
            for (int k = 0; k < comps; ++k)
                v[k] = uint8_t(
                    (r0[c0 + s[k]] * w00 + r0[c1 + s[k]] * w01 + r1[c0 + s[k]] * w10 + r1[c1 + s[k]] * w11) >> 14);
            if constexpr (Extra) {
                if (j.lineMark != nullptr) {
                    // The marks of the nearest row and column: bit 7 of a
                    // row mark adds its low bits to the column's shift.
                    constexpr int64_t half = int64_t(1) << (kFrac - 1);
                    const int a = j.lineMark[std::clamp<int64_t>((sy + half) >> kFrac, 0, j.rowsAvail - 1)];
                    const int m = j.colMark[(sx + half) >> kFrac];
                    int e = 8;
                    if (a != 0 && m != 0)
                        e = (a & 0x80) == 0 ? m : m >= 8 ? 8 : std::min(m + (a & 0x7f), 8);
                    if (e < 8) {
                        if constexpr (comps == 1) {
                            v[0] = uint8_t(v[0] - (v[0] >> e));
                        } else {
                            const int dim = lum11(v[0], v[1], v[2]) >> e;
                            for (int k = 0; k < 3; ++k)
                                v[k] = uint8_t(std::max(0, v[k] - dim));
                        }
                    }
                }
            }
            if constexpr (DC == 1 && comps == 3) {
                d[0] = uint8_t(lum11(v[0], v[1], v[2]));
            } else {
                for (int k = 0; k < 3 && k < DC; ++k)
                    d[o[k]] = v[comps == 1 ? 0 : k];
            }
            if constexpr (DC == 4)
                d[o[3]] = 0; // the fourth byte of a 32-bit pixel carries nothing
            if constexpr (Extra) {
                if (maskLine != nullptr) {
                    uint8_t mv = 255;
                    if (j.darkBacking) {
                        int l = v[0];
                        if constexpr (comps == 3)
                            l = lum11(v[0], v[1], v[2]);
                        if ((j.irAt != nullptr && j.irAt[iy][ix] >= 176) ||
                            std::abs(l - j.backingLum) < j.backingLumDiff)
                            mv = 1;
                    }
                    maskLine[ox] = mv;
                }
            }
        }
    }
    }
    return padded;
}

using RowRenderer = bool (*)(const Job &, int32_t, int32_t);

template <int SC, bool Extra>
RowRenderer rendererFor(int dc)
{
    return dc == 1 ? &renderRows<SC, 1, Extra> : dc == 3 ? &renderRows<SC, 3, Extra> : &renderRows<SC, 4, Extra>;
}

template <bool Extra>
RowRenderer rendererFor(int sc, int dc)
{
    return sc == 1 ? rendererFor<1, Extra>(dc) : sc == 3 ? rendererFor<3, Extra>(dc) : rendererFor<4, Extra>(dc);
}

// The tables of one window: row addresses, the column map as indices and
// byte offsets, the optional steps' tables, and the job that reads them.
struct Tables {
    std::vector<const uint8_t *> rowAt;
    std::vector<int32_t> colIndex;
    std::vector<int64_t> colByte;
    std::vector<const uint8_t *> irAt;
    std::vector<uint8_t> blankIr, lineMark, colMark;
    Job job{};
};

void prepare(const SourceView &src, const Geometry &g, const OutputTarget &out, Tables *t)
{
    const double a = g.outAngle;
    // Row addresses from the first row kept above the strip; one entry past
    // the end stands for the last row's lower neighbour, the last row itself.
    const int32_t above = src.above != nullptr ? std::max(src.aboveLines, 0) : 0;
    const int32_t rows = above + src.rows();
    t->rowAt.assign(size_t(std::max(rows, 0)) + 1, nullptr);
    for (int32_t y = 0; y < rows; ++y)
        t->rowAt[size_t(y)] = src.row(y - above);
    if (rows > 0)
        t->rowAt[size_t(rows)] = t->rowAt[size_t(rows) - 1];
    // The column map, clamped to the line; one entry past the end stands for
    // the last column's right neighbour, the last column.
    const size_t cols = size_t(std::max(src.width, 0)) + 1;
    t->colIndex.assign(cols, 0);
    t->colByte.assign(cols, 0);
    for (int32_t x = 0; x < src.width; ++x) {
        t->colIndex[size_t(x)] = out.columns != nullptr ? std::clamp(out.columns[x], 0, src.width - 1) : x;
        t->colByte[size_t(x)] = int64_t(t->colIndex[size_t(x)]) * src.channels;
    }
    if (src.width > 0) {
        t->colIndex[cols - 1] = t->colIndex[cols - 2];
        t->colByte[cols - 1] = t->colByte[cols - 2];
    }
    bool identity = true;
    for (int32_t x = 0; x < src.width && identity; ++x)
        identity = t->colIndex[size_t(x)] == x;

    Job &job = t->job;
    job.rowAt = t->rowAt.data();
    job.colByte = t->colByte.data();
    job.colIndex = t->colIndex.data();
    std::copy(src.order, src.order + 4, job.srcOrder);
    std::copy(out.order, out.order + 4, job.dstOrder);
    if (out.channels == 1) {
        job.pad[0] = out.fill[0];
    } else {
        for (int k = 0; k < 3; ++k)
            job.pad[out.order[k]] = out.fill[k];
        if (out.channels == 4)
            job.pad[out.order[3]] = 0;
    }
    // Each pixel of an AVX2 step reads 8 bytes (colour) or 2 (gray) from
    // its column on, which must stay within the line.
    if (identity && src.channels >= 3 && out.channels >= 3) {
        job.runStep = avx2ColourBlend();
        job.lanes = colourLanes(src.channels, src.order, out.channels, out.order);
        job.lastLoadColumn = src.width - (src.channels == 3 ? 3 : 2);
    } else if (identity && src.channels == 1 && out.channels == 1) {
        job.runStep = avx2GrayBlend();
        job.lastLoadColumn = src.width - 2;
    }
    job.width = src.width;
    job.rowsAvail = rows;
    job.syShift = int64_t(above) << kFrac;
    job.begX = g.begX;
    job.begY = g.begY;
    job.w = g.endX - g.begX;
    job.cFix = int32_t(std::cos(-a * kDegToRad) * (1 << kFrac));
    job.nFix = int32_t(std::sin(-a * kDegToRad) * (1 << kFrac));
    job.dst = out.pixels;
    job.dstBytesPerLine = out.bytesPerLine;

    job.mask = out.mask;
    job.maskBytesPerLine = out.maskBytesPerLine;
    job.darkBacking = out.darkBacking;
    job.backingLum = out.backingLum;
    job.backingLumDiff = out.backingLumDiff;
    if (out.irRows != nullptr) {
        // Rows without an infrared line read a blank one.
        t->blankIr.assign(size_t(std::max(src.width, 0)), 0);
        t->irAt.resize(size_t(std::max(rows, 0)));
        for (int32_t y = above; y < rows; ++y)
            t->irAt[size_t(y)] = out.irRows[y - above] != nullptr ? out.irRows[y - above] : t->blankIr.data();
        std::fill(t->irAt.begin(), t->irAt.begin() + above, t->blankIr.data());
        job.irAt = t->irAt.data();
        job.ir = out.irPixels;
        job.irBytesPerLine = out.irBytesPerLine;
    }
    // Marks darken only where a row and a column both carry one; without
    // such a pair the plain loop runs.
    const auto marked = [](const uint8_t *m, int32_t n) {
        return std::any_of(m, m + n, [](uint8_t v) { return v != 0; });
    };
    if (out.lineMarks != nullptr && out.colMarks != nullptr && src.width > 0 &&
        marked(out.lineMarks, std::clamp(src.height, 0, rows)) && marked(out.colMarks, src.width)) {
        // Look-ahead rows carry no marks; the column marks are read through
        // the column map.
        t->lineMark.assign(size_t(std::max(rows, 0)), 0);
        std::copy(out.lineMarks, out.lineMarks + std::clamp(src.height, 0, rows - above), t->lineMark.begin() + above);
        t->colMark.assign(cols, 0);
        for (size_t x = 0; x < cols; ++x)
            t->colMark[x] = out.colMarks[t->colIndex[x]];
        job.lineMark = t->lineMark.data();
        job.colMark = t->colMark.data();
    }
    job.backing = out.backing;
}

bool needsExtra(const Job &j)
{
    return j.mask != nullptr || j.ir != nullptr || j.lineMark != nullptr || j.backing != nullptr;
}

} // namespace

void setScanSteps(int32_t xres, BackingRule *rule)
{
    rule->scanStep = std::max(1, int32_t(xres * 0.006 + 0.5));
    rule->scanCount = int32_t(xres * 0.05 + 0.5);
    rule->scanMax = int32_t((2 * rule->scanCount + 1) * 0.85 + 0.5);
    rule->scanSideMax = int32_t(rule->scanCount * 0.95 + 0.5);
}

void setDocumentRectangle(const Geometry &g, BackingRule *rule)
{
    const double a = -g.outAngle * kDegToRad, c = std::cos(a), n = std::sin(a);
    // The window's corner (begX, begY) in the strip.
    rule->docLeft = int32_t(std::floor(g.begX * c - g.begY * n + 0.5));
    rule->docTop = int32_t(std::floor(g.begX * n + g.begY * c + 0.5));
    rule->docWidth = g.endX - g.begX;
    rule->docHeight = g.endY - g.begY;
    rule->docSin = int32_t(n * 2048);
    rule->docCos = int32_t(c * 2048);
}

void setDocumentRectangle(double angle, const int32_t top[2], const int32_t left[2], const int32_t right[2],
                          const int32_t bottom[2], BackingRule *rule)
{
    const double t = -angle * kDegToRad, c = std::cos(t), n = std::sin(t);
    const int32_t yTop = int32_t(top[1] * c - top[0] * n), yBottom = int32_t(bottom[1] * c - bottom[0] * n);
    const int32_t xLeft = int32_t(left[1] * n + left[0] * c), xRight = int32_t(right[1] * n + right[0] * c);
    rule->docWidth = xRight - xLeft;
    rule->docHeight = yBottom - yTop;
    rule->docLeft = int32_t(left[0] * c * c + top[0] * n * n + (left[1] - top[1]) * n * c);
    rule->docTop = int32_t(left[1] * n * n + top[1] * c * c + (left[0] - top[0]) * n * c);
    rule->docSin = int32_t(n * 2048);
    rule->docCos = int32_t(c * 2048);
}

bool renderWindow(const SourceView &src, const Geometry &g, const OutputTarget &out)
{
    Tables t;
    prepare(src, g, out, &t);
    const RowRenderer render = needsExtra(t.job) ? rendererFor<true>(src.channels, out.channels)
                                                 : rendererFor<false>(src.channels, out.channels);
    const int32_t h = g.endY - g.begY, half = h / 2;
    bool padUpper = false, padLower = false;
    {
        // The upper half on a worker, the lower half on a second one; the
        // jthreads join on every way out of this scope. A worker that
        // cannot start leaves its rows to this thread.
        std::jthread upper, lower;
        try {
            upper = std::jthread([&] { padUpper = render(t.job, 0, half); });
            lower = std::jthread([&] { padLower = render(t.job, half, h); });
            LVLOG(kLogStep, "Call cdcThread_GetOutputImage with %d threads.\n", 2);
        } catch (const std::system_error &) {
            LVLOG(kLogWarn,
                  "Warning!! - Initialize multi-thread failed! Failed on thread=%d, run single thread mode.\n",
                  upper.joinable() ? 1 : 0);
            LVLOG(kLogStep, "Call cdcThread_GetOutputImage with %d threads.\n", 1);
            if (!upper.joinable())
                padUpper = render(t.job, 0, half);
            padLower = render(t.job, half, h);
        }
    }
    return padUpper || padLower;
}

void padWithNoise(const SourceView &src, const Geometry &g, const OutputTarget &out, bool byMask,
                  const uint8_t colour[3], uint32_t seed)
{
    if (byMask && out.mask == nullptr)
        return;
    Tables t;
    OutputTarget plain;
    plain.pixels = out.pixels;
    plain.bytesPerLine = out.bytesPerLine;
    plain.channels = out.channels;
    prepare(src, g, plain, &t);
    // Noise of -n..n, n = 6 for 8 bits: one draw per channel, R, G, B.
    constexpr int n = 6;
    PrivateRandom random{seed};
    const int comps = out.channels == 1 ? 1 : 3;
    uint8_t value[3] = {colour[0], colour[1], colour[2]};
    if (comps == 1)
        value[0] = uint8_t(std::min(255, int(0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2] + 0.5)));
    const int32_t w = g.endX - g.begX, h = g.endY - g.begY;
    for (int32_t oy = 0; oy < h; ++oy) {
        uint8_t *const line = out.pixels + int64_t(oy) * out.bytesPerLine;
        const uint8_t *const maskLine = byMask ? out.mask + int64_t(oy) * out.maskBytesPerLine : nullptr;
        int32_t first = 0, last = w;
        if (!byMask)
            insideRun(t.job, oy, &first, &last);
        for (int32_t ox = 0; ox < w; ++ox) {
            if (byMask ? maskLine[ox] != 0 : ox >= first && ox < last)
                continue;
            uint8_t *const p = line + int64_t(ox) * out.channels;
            for (int k = 0; k < comps; ++k) {
                const int v = value[k] - n + random.next() % (2 * n + 1);
                p[comps == 1 ? 0 : out.order[k]] = uint8_t(std::clamp(v, 0, 255));
            }
        }
    }
}

bool repadWithDocumentColour(const SourceView &src, const Geometry &g, const OutputTarget &out, bool byMask,
                             bool padded, int32_t xres, int32_t yres, uint32_t seed, uint8_t colour[3])
{
    int sequence = 0;
    if (out.channels != 1) {
        // The sequence code whose byte order the output has.
        for (unsigned code = 0; code <= 5; ++code) {
            int order[4] = {0, 0, 0, 0};
            if (cdcGetRGBChannelSequence(out.channels, code, order) == 1 &&
                std::equal(order, order + out.channels, out.order)) {
                sequence = int(code);
                break;
            }
        }
    }
    BGPSettings settings{};
    settings.lMode = 3;
    settings.lPerformanceMode = 2;
    BGPColorItem found{};
    int32_t count = 0;
    const lv::ImageView view{out.pixels,
                             g.endX - g.begX,
                             g.endY - g.begY,
                             int64_t(out.bytesPerLine),
                             int32_t(8 * out.channels),
                             sequence,
                             xres,
                             yres};
    const int r = LVBGPColorDetection(&settings, &count, 1, &found, view,
                                      {50, 1, out.mask, int32_t(out.maskBytesPerLine), 0, nullptr, 0});
    if (r == 2 || r < 1 || count < 1) {
        LVLOG(kLogWarn, "Warning!! - Detect document background failed!\n");
        return false;
    }
    for (int k = 0; k < 3; ++k)
        colour[k] = uint8_t(std::clamp(found.RGB[k], 0, 255));
    if (padded)
        padWithNoise(src, g, out, byMask, colour, seed);
    return true;
}

} // namespace lv::cdc
