// Sample images at 100 dpi: sizes, luminance, colour and chrominance
// samples, the strip-and-carry-over sampler and the pseudo-infrared image.
#include "cropdeskew/detection/resize.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "cropdeskew/detection/pixel_values.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadOutput;
using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace lv::cdc {
namespace {

// Shrinks 8-bit scans to small sample images of luminance, colour or chrominance, and derives an
// inverted image for use as infrared. Every resize walks the source in steps from resizeStep, and
// cdcGetResizeInfo counts samples with those same steps, so sizes and sampling must be given the
// same fStepX and fStepY. Single images go through resizeOne or the loop of cdcResizeChrominance.
// A strip with carry-over lines goes through resizeTwoEntry, which builds one table of row
// pointers, and then resizeTwo, which hands each row pair to one sampleRow variant. Success
// returns 1; other results are passed up unchanged.
constexpr uint32_t kLogError = 0x80000001;

// Integer square roots of 0..33123 and 182 beyond: the chrominance of an
// 8-bit pixel with the white-balance offsets stays within 182.
constexpr int kSqrtEntries = 33490;
// Built on the first call and only read afterwards. The last index, 33489, is 183 squared, and
// serves as the shared slot for larger sums, which callers clamp to it.
const std::array<uint8_t, kSqrtEntries> &sqrtTable()
{
    static const std::array<uint8_t, kSqrtEntries> table = [] {
        std::array<uint8_t, kSqrtEntries> t{};
        int r = 0;
        for (int x = 0; x < kSqrtEntries; ++x) {
            // The root carries over from one x to the next, since it can only grow; at x = 9 it
            // moves from 2 to 3 and stays there until x = 16.
            while ((r + 1) * (r + 1) <= x)
                ++r;
            // Only the last entry needs the limit: its true root is 183, and it is stored as 182.
            t[size_t(x)] = uint8_t(std::min(r, 182));
        }
        return t;
    }();
    return table;
}

// The weights add up to 1023, not 1024, so the shift loses slightly: a pixel of 255, 255, 255
// gives 260865 >> 10 = 254. The order array says where R, G and B lie inside the pixel.
inline int lumOf(const uint8_t *p, const int *order)
{
    return (306 * p[order[0]] + 601 * p[order[1]] + 116 * p[order[2]]) >> 10;
}

// Source column pairs of every sample column: x0 and its right neighbour,
// both the last column where the neighbour would leave the image.
struct ColumnPairs {
    std::vector<int32_t> c0, c1;
};
void columnPairs(const ResizeStep &st, const uint16_t *poi, int32_t srcWidth, int32_t dstWidth, ColumnPairs *out)
{
    out->c0.resize(size_t(dstWidth));
    out->c1.resize(size_t(dstWidth));
    for (int32_t j = 0; j < dstWidth; ++j) {
        // The product is 64-bit because a column number times a 12-bit fixed-point step can
        // outgrow 32 bits. With a step of 1.5, sx is 6144 and j = 3 gives 18432 >> 12 = 4, so the
        // pair is 4 and 5.
        int32_t x = int32_t((int64_t(j) * st.sx) >> st.frac);
        int32_t x1 = x + 1;
        if (x1 >= srcWidth)
            x = x1 = srcWidth - 1;
        // The map is applied after clamping, so it needs an entry for each of the srcWidth
        // columns. Both columns are mapped separately and need not be neighbours afterwards.
        out->c0[size_t(j)] = poi != nullptr ? poi[x] : x;
        out->c1[size_t(j)] = poi != nullptr ? poi[x1] : x1;
    }
}

// Row pair of sample row i in an image of `rows` rows.
inline void rowPair(const ResizeStep &st, int32_t i, int32_t rows, int32_t *y0, int32_t *y1)
{
    // With 10 rows and a step of 3, sample row 2 reads rows 6 and 7; sample row 3 lands on row 9,
    // whose neighbour is outside, so row 9 is used twice.
    int32_t y = int32_t((int64_t(i) * st.sy) >> st.frac);
    int32_t n = y + 1;
    if (n >= rows)
        y = n = rows - 1;
    *y0 = y;
    *y1 = n;
}

// Only rejects values below 1. Whether dstBpl holds a full sample row is not compared here, so the
// caller must supply rows wide enough: dstWidth bytes, or three times that for RGB samples.
bool sizesOk(int32_t dstWidth, int32_t dstHeight, int32_t dstBpl, int32_t sampleRes)
{
    if (dstHeight < 1 || dstWidth < 1 || sampleRes < 1 || dstBpl < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return false;
    }
    return true;
}

// One image's 2 x 2 means: of the luminance (rgb false) or of R, G, B.
int32_t resizeOne(const ImageView &source, int bits, const SampleGrid &grid, const MutableImageView &target, bool rgb)
{
    const uint8_t *src = source.pixels;
    uint8_t *dst = target.pixels;
    const uint16_t *poi = grid.pPOINow;
    // The channel count follows from the two bit depths. A bit depth of zero or less gives 0
    // channels instead of a division by zero, and the depth test below then refuses it.
    const int channels = bits > 0 ? source.bitsPerPixel / bits : 0, seq = source.channelOrder;
    const int32_t srcWidth = int32_t(source.width), srcHeight = int32_t(source.height);
    const int32_t srcBpl = int32_t(source.stride);
    const int32_t dstWidth = int32_t(target.width), dstHeight = int32_t(target.height);
    const int32_t dstBpl = int32_t(target.stride), sampleRes = grid.nSampleResolution;
    if (!sizesOk(dstWidth, dstHeight, dstBpl, sampleRes))
        return kCdcBadValue;
    if (dst == nullptr || src == nullptr || srcWidth < 1 || srcHeight < 1 || srcBpl < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    if (bits != 8)
        return kCdcNotSupported;
    int order[4] = {0, 0, 0, 0};
    // Gray pixels need no channel order. For the others a result below 1 is returned to the caller
    // as it is.
    if (channels != 1) {
        const int r = cdcGetRGBChannelSequence(channels, unsigned(seq), order);
        if (r < 1)
            return r;
    }
    const ResizeStep st = resizeStep(grid.fStepX, grid.fStepY);
    try {
        ColumnPairs cp;
        // Column pairs are the same for every row, so they are worked out once and the row loop
        // only looks them up.
        columnPairs(st, poi, srcWidth, dstWidth, &cp);
        const int step = channels;
        for (int32_t i = 0; i < dstHeight; ++i) {
            int32_t y0, y1;
            rowPair(st, i, srcHeight, &y0, &y1);
            const uint8_t *r0 = src + int64_t(y0) * srcBpl, *r1 = src + int64_t(y1) * srcBpl;
            uint8_t *d = dst + int64_t(i) * dstBpl;
            for (int32_t j = 0; j < dstWidth; ++j) {
                const int64_t a = int64_t(cp.c0[size_t(j)]) * step, b = int64_t(cp.c1[size_t(j)]) * step;
                if (channels == 1) {
                    // The sum of four bytes is at most 1020 and the shift drops the remainder: 10,
                    // 11, 11, 11 sum to 43 and give 10.
                    const uint8_t v = uint8_t((r0[a] + r0[b] + r1[a] + r1[b]) >> 2);
                    if (rgb) {
                        // A gray source still fills three bytes per sample, so the target has the
                        // same layout whatever the source.
                        d[3 * j] = d[3 * j + 1] = d[3 * j + 2] = v;
                    } else {
                        d[j] = v;
                    }
                } else if (rgb) {
                    // The target is written as R, G, B whatever the source order, because k counts
                    // the target channel and order[k] finds it in the source. A fourth source
                    // channel is skipped.
                    for (int k = 0; k < 3; ++k) {
                        const int o = order[k];
                        d[3 * j + k] = uint8_t((r0[a + o] + r0[b + o] + r1[a + o] + r1[b + o]) >> 2);
                    }
                } else {
                    // Each pixel is turned into luminance before the mean, so rounding down
                    // happens twice: once per pixel and once for the sum.
                    d[j] = uint8_t(
                        (lumOf(r0 + a, order) + lumOf(r0 + b, order) + lumOf(r1 + a, order) + lumOf(r1 + b, order)) >>
                        2);
                }
            }
        }
    } catch (const std::bad_alloc &) {
        // The size logged is that of the two column lists, four bytes each per sample column.
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(dstWidth) * 8u);
        return kCdcLowMemory;
    }
    return 1;
}

// What one sample row reads besides its two source rows.
struct SampleRowJob {
    // These pointers refer to lists owned by resizeTwo and must stay alive while rows are sampled.
    const int32_t *c0, *c1; // column pairs of every sample column
    const int32_t *single;  // the one column of a line-pair sample
    const int32_t *comp;    // compensation per source column
    int32_t width;          // sample columns
    int32_t cbOffset, crOffset;
};

// One source row's values at every pixel: its luminance (a gray row is its
// own) and, for a colour row whose chrominance is sampled, Cb and Cr.
struct RowValues {
    // For a gray row this points straight into the source row, and cb and cr are null, so only a
    // variant without chrominance may read it.
    const uint8_t *lum;
    const int16_t *cb, *cr;
};

// One sample row from the values of its two source rows: luminance into d,
// compensated luminance into dc and chrominance into dr, each switch fixed
// at compile time so that the loop over the columns holds no test of the
// outputs asked for.
template <bool LinePair, bool Comp, bool Chroma>
void sampleRow(const SampleRowJob &j, RowValues a, RowValues b, uint8_t *d, uint8_t *dc, uint8_t *dr)
{
    // Looked up once per row, outside the column loop.
    const auto &sq = sqrtTable();
    for (int32_t x = 0; x < j.width; ++x) {
        int32_t cLeft;
        if constexpr (LinePair) {
            // A line-pair backing changes from column to column: never mix
            // columns, only the two rows.
            const int32_t c = j.single[x];
            // Here the sum covers two pixels, so doubling the compensation before the shift adds
            // it once to their mean: 100 and 110 with a compensation of 5 give (210 + 10) >> 1 =
            // 110.
            const int s = a.lum[c] + b.lum[c];
            d[x] = uint8_t(s >> 1);
            if constexpr (Comp)
                dc[x] = uint8_t(std::clamp((s + 2 * j.comp[c]) >> 1, 0, 255));
            cLeft = c;
        } else {
            const int32_t c0 = j.c0[x], c1 = j.c1[x];
            const int s = a.lum[c0] + a.lum[c1] + b.lum[c0] + b.lum[c1];
            d[x] = uint8_t(s >> 2);
            if constexpr (Comp) {
                // The sum covers four pixels, so each column's compensation counts for its two
                // rows. Four pixels of 100 with compensations 10 and 20 give 460 >> 2 = 115.
                const int t = s + 2 * j.comp[c0] + 2 * j.comp[c1];
                // The limits are tested before the shift: 1023 is the largest sum that still gives
                // 255, and a larger one would wrap in the byte.
                dc[x] = t < 0 ? 0 : t > 1023 ? 255 : uint8_t(t >> 2);
            }
            cLeft = c0;
        }
        if constexpr (Chroma) {
            // Chrominance uses the left column only, averaged over the two rows. The doubled
            // offset shifts that mean by the offset itself, and the sum is signed, so it must stay
            // in a signed type.
            const int32_t cb = (a.cb[cLeft] + 2 * j.cbOffset + b.cb[cLeft]) >> 1;
            const int32_t cr = (a.cr[cLeft] + 2 * j.crOffset + b.cr[cLeft]) >> 1;
            const int64_t m = int64_t(cb) * cb + int64_t(cr) * cr;
            // The clamp keeps the index inside the table whatever offsets the caller passes; sums
            // from 33489 up read 182.
            dr[x] = sq[size_t(std::min<int64_t>(m, kSqrtEntries - 1))];
        }
    }
}

using SampleRowFn = void (*)(const SampleRowJob &, RowValues, RowValues, uint8_t *, uint8_t *, uint8_t *);

// Turns the run-time switches into template arguments. A new switch in sampleRow needs a further
// branch here, or its variant is never chosen.
template <bool LinePair>
SampleRowFn sampleRowFor(bool comp, bool chroma)
{
    if (comp)
        return chroma ? &sampleRow<LinePair, true, true> : &sampleRow<LinePair, true, false>;
    return chroma ? &sampleRow<LinePair, false, true> : &sampleRow<LinePair, false, false>;
}

SampleRowFn sampleRowFor(bool linePair, bool comp, bool chroma)
{
    return linePair ? sampleRowFor<true>(comp, chroma) : sampleRowFor<false>(comp, chroma);
}

// The values of the colour rows sample rows read, two rows at a time (a
// sample row's pair); a row the previous pair shares is not worked out
// again.
class ValueRows {
public:
    // The order array is kept by pointer and must outlive this object. Without chrominance the Cb
    // and Cr lists stay empty, and their pointers are handed out as null.
    ValueRows(int32_t width, int channels, const int *order, bool chroma)
        : width_(width), channels_(channels), order_(order), chroma_(chroma)
    {
        for (int k = 0; k < 2; ++k) {
            lum_[k].resize(size_t(width));
            if (chroma) {
                cb_[k].resize(size_t(width));
                cr_[k].resize(size_t(width));
            }
        }
    }

    /* The values of source row y (its pixels at row), keeping the row
     * `keep` where it is. */
    RowValues of(int32_t y, const uint8_t *row, int32_t keep)
    {
        // A slot already holding y is reused; otherwise the slot not holding `keep` is
        // overwritten. For pairs (0, 1) then (1, 2), row 1 is found in slot 1 and row 2 replaces
        // row 0 in slot 0. Without `keep`, the second row of a pair could overwrite the values the
        // first one's pointers refer to.
        int k = row_[0] == y ? 0 : row_[1] == y ? 1 : row_[0] == keep ? 1 : 0;
        if (row_[k] != y) {
            rowPixelValues(row, width_, channels_, order_, lum_[k].data(), chroma_ ? cb_[k].data() : nullptr,
                           chroma_ ? cr_[k].data() : nullptr);
            row_[k] = y;
        }
        // The pointers stay valid until a later call reuses this slot, so a pair must be consumed
        // before the next pair is requested.
        return {lum_[k].data(), chroma_ ? cb_[k].data() : nullptr, chroma_ ? cr_[k].data() : nullptr};
    }

private:
    int32_t width_;
    int channels_;
    const int *order_;
    bool chroma_;
    std::vector<uint8_t> lum_[2];
    std::vector<int16_t> cb_[2], cr_[2];
    // Source row held by each slot; -1 matches no row, so the first requests are worked out.
    int32_t row_[2] = {-1, -1};
};

// The strip sampler over a table of rows (carry-over rows, then the strip).
int32_t resizeTwo(const std::vector<const uint8_t *> &rows, const ResizeStep &st, const int *order,
                  const TwoInputSource &src, const TwoInputSamples &out)
{
    // Sample rows count from the first carry-over row, so a row pair may straddle the seam: with 3
    // carry-over rows and a step of 2, sample row 1 averages the last carry-over row and the first
    // strip row.
    const int32_t total = int32_t(rows.size());
    const int32_t srcWidth = src.nSrcWidth, dstWidth = out.nDstWidth, dstBpl = out.nDstBytesPerLine;
    const uint16_t *poi = src.pPOINow;
    ColumnPairs cp;
    columnPairs(st, poi, srcWidth, dstWidth, &cp);
    // Line-pair mode reads one column per sample: the one at x itself.
    std::vector<int32_t> single(static_cast<size_t>(dstWidth));
    for (int32_t j = 0; j < dstWidth; ++j) {
        const int32_t x = std::min(int32_t((int64_t(j) * st.sx) >> st.frac), srcWidth - 1);
        single[size_t(j)] = poi != nullptr ? poi[x] : x;
    }
    // The two background lines are sampled at the same columns as the pixels, so entry j of each
    // belongs to sample column j. If one of the four pointers is missing, both lines are left
    // unwritten.
    if (out.nIsLinePair != 0 && out.pnLineBgIn != nullptr && out.pnLineBgOut != nullptr && out.pnLineBg2In != nullptr &&
        out.pnLineBg2Out != nullptr) {
        for (int32_t j = 0; j < dstWidth; ++j) {
            out.pnLineBgOut[j] = out.pnLineBgIn[single[size_t(j)]];
            out.pnLineBg2Out[j] = out.pnLineBg2In[single[size_t(j)]];
        }
    }
    const bool colour = src.nChannels != 1;
    const bool chroma = colour && out.nDoChroma != 0;
    uint8_t *dst = out.pDst, *dstComp = out.pDstComp, *dstChr = out.pDstChr;
    // Needs both an output and a compensation line. When this is false the chosen variant never
    // reads job.comp, which may then be null.
    const bool compensated = dstComp != nullptr && out.pnPixelComp != nullptr;
    SampleRowJob job{cp.c0.data(), cp.c1.data(), single.data(), out.pnPixelComp, dstWidth, out.nCbOffset,
                     out.nCrOffset};
    const SampleRowFn sampleRow = sampleRowFor(out.nIsLinePair != 0, compensated, chroma);
    // For a gray strip the width is 0, so no value lists are allocated and the source rows are
    // read directly.
    ValueRows values(colour ? srcWidth : 0, src.nChannels, order, chroma);
    for (int32_t i = 0; i < out.nDstHeight; ++i) {
        int32_t y0, y1;
        rowPair(st, i, total, &y0, &y1);
        uint8_t *d = dst + int64_t(i) * dstBpl;
        // Each call names the pair's other row as the one to keep, so a and b are both valid when
        // sampleRow reads them. If y0 equals y1, both share one slot.
        const RowValues a =
            colour ? values.of(y0, rows[size_t(y0)], y1) : RowValues{rows[size_t(y0)], nullptr, nullptr};
        const RowValues b =
            colour ? values.of(y1, rows[size_t(y1)], y0) : RowValues{rows[size_t(y1)], nullptr, nullptr};
        sampleRow(job, a, b, d, compensated ? dstComp + int64_t(i) * dstBpl : nullptr,
                  chroma ? dstChr + int64_t(i) * dstBpl : nullptr);
        // Without a compensation line the compensated sample is the plain one.
        if (dstComp != nullptr && !compensated)
            std::copy(d, d + dstWidth, dstComp + int64_t(i) * dstBpl);
    }
    return 1;
}

// The strip's rows come as row pointers (stripRows) or as one block
// (strip); givenOrder, when given, replaces the channel-sequence code.
int32_t resizeTwoEntry(const TwoInputSource &src, const uint8_t *const *stripRows, const uint8_t *strip,
                       const TwoInputSamples &out, const int *givenOrder = nullptr)
{
    const int channels = src.nChannels;
    const int32_t stripLines = src.nStripLines, extBpl = src.nExtBytesPerLine;
    if (!sizesOk(out.nDstWidth, out.nDstHeight, out.nDstBytesPerLine, out.nSampleResolution))
        return kCdcBadValue;
    // The chrominance output is demanded only when it would be written: a gray strip may leave it
    // null even with nDoChroma set.
    if (out.pDst == nullptr || (out.nDoChroma != 0 && channels != 1 && out.pDstChr == nullptr) ||
        (stripRows == nullptr && strip == nullptr) || src.nSrcWidth < 1 || stripLines < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    int order[4] = {0, 0, 0, 0};
    if (channels != 1 && givenOrder != nullptr) {
        if (channels != 3 && channels != 4)
            return kCdcBadValue;
        // Four entries are copied even for three channels, so givenOrder must point to at least
        // four.
        std::copy(givenOrder, givenOrder + 4, order);
    } else if (channels != 1) {
        const int r = cdcGetRGBChannelSequence(channels, unsigned(src.nChannelSeq), order);
        if (r < 1)
            return r;
    }
    // A negative count is taken as no carry-over lines.
    const int32_t extLines = std::max(src.nExtLines, 0);
    try {
        std::vector<const uint8_t *> rows;
        rows.reserve(size_t(extLines) + size_t(stripLines));
        // Stands in for carry-over lines when they are counted but no image is given: the strip's
        // first row is repeated, which keeps the number of rows and the sample positions
        // unchanged.
        const uint8_t *first = stripRows != nullptr ? stripRows[0] : strip;
        for (int32_t r = 0; r < extLines; ++r)
            rows.push_back(src.pExtImage != nullptr ? src.pExtImage + int64_t(r) * extBpl : first);
        // A strip given as one block is stepped by the carry-over image's row length, so both must
        // share it. Row pointers need no stride.
        for (int32_t r = 0; r < stripLines; ++r)
            rows.push_back(stripRows != nullptr ? stripRows[r] : strip + int64_t(r) * extBpl);
        return resizeTwo(rows, resizeStep(out.fStepX, out.fStepY), order, src, out);
    } catch (const std::bad_alloc &) {
        // Also reached when the column lists or value rows of resizeTwo cannot be allocated, as
        // those exceptions pass up to here.
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(extLines + stripLines + 32) * 8u);
        return kCdcLowMemory;
    }
}

} // namespace

// Uses plain integers when both steps are whole to two decimals, else 12 fraction bits. Both axes
// share the choice: steps 2 and 2.5 give 8192 and 10240 with frac 12, while 2 and 3 stay 2 and 3
// with frac 0. Callers must shift by the returned frac.
ResizeStep resizeStep(float fStepX, float fStepY)
{
    ResizeStep st;
    const bool whole = int32_t(fStepX * 100) % 100 == 0 && int32_t(fStepY * 100) % 100 == 0;
    st.frac = whole ? 0 : 12;
    const float one = float(1 << st.frac);
    st.sx = int32_t(fStepX * one);
    st.sy = int32_t(fStepY * one);
    return st;
}

// The length of the (cb, cr) vector, rounded down and limited to 182: 30 and 40 give 2500 and so
// 50. The sign of either part has no effect.
uint8_t chromaMagnitude(int32_t cb, int32_t cr)
{
    const int64_t m = int64_t(cb) * cb + int64_t(cr) * cr;
    return sqrtTable()[size_t(std::min<int64_t>(m, kSqrtEntries - 1))];
}

} // namespace lv::cdc

using lv::cdc::ResizeStep;
using lv::cdc::resizeStep;

// Counts the samples that fit a source of the given size. The second height and the line count are
// optional outputs. Steps under 0.01 are refused before anything is divided by them.
int32_t cdcGetResizeInfo(int32_t nSrcWidth, int32_t nSrcHeight, int32_t nSrcHeight2, int32_t nLines,
                         int32_t *pnDstWidth, int32_t *pnDstHeight, float fStepX, float fStepY, int32_t *pnDstHeight2,
                         int32_t *pnDstLines)
{
    if (fStepX < 0.01f || fStepY < 0.01f || pnDstWidth == nullptr || pnDstHeight == nullptr) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    const ResizeStep st = resizeStep(fStepX, fStepY);
    // The last sample keeps its right (lower) neighbour inside the source.
    const auto count = [&](int32_t n, float step, int32_t s) {
        int32_t c = int32_t(float(n) / step);
        // At step 1, 100 columns first give 100 samples, but the last would start at column 99
        // with no right neighbour, so 99 remain. At step 2 the 50th starts at 98 and all 50 stay.
        if (((int64_t(c) - 1) * s >> st.frac) >= int64_t(n) - 1)
            --c;
        return c;
    };
    const int32_t w = count(nSrcWidth, fStepX, st.sx);
    const int32_t h = count(nSrcHeight, fStepY, st.sy);
    const int32_t h2 = nSrcHeight2 == nSrcHeight ? h : count(nSrcHeight2, fStepY, st.sy);
    int32_t lines = int32_t(float(nLines) / fStepY);
    // Rounds the other way from the counts above: 10 lines at step 3 give 3, whose last sample
    // starts at row 6, below 10, so the result becomes 4. Fewer lines than one step leave 0.
    if (lines > 0 && ((int64_t(lines) - 1) * st.sy >> st.frac) < nLines)
        ++lines;
    *pnDstWidth = w;
    *pnDstHeight = h;
    // The outputs are stored before the check below, so they hold the computed values even when
    // kCdcBadOutput is returned. Only the width and first height are checked; the other two may be
    // 0 on success.
    if (pnDstHeight2 != nullptr)
        *pnDstHeight2 = h2;
    if (pnDstLines != nullptr)
        *pnDstLines = lines;
    if (w < 1 || h < 1) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong output parameters.\n");
        return kCdcBadOutput;
    }
    return 1;
}

// One luminance byte per sample; a colour source is reduced by lumOf, a gray one is averaged as it
// is.
int32_t cdcResize(const lv::ImageView &src, int nBitsPerChannel, const SampleGrid &grid,
                  const lv::MutableImageView &dst)
{
    return lv::cdc::resizeOne(src, nBitsPerChannel, grid, dst, false);
}

// Three bytes per sample, so each target row needs three times the target width.
int32_t cdcResizeRGB(const lv::ImageView &src, int nBitsPerChannel, const SampleGrid &grid,
                     const lv::MutableImageView &dst)
{
    return lv::cdc::resizeOne(src, nBitsPerChannel, grid, dst, true);
}

// Reads a single source pixel per sample instead of a 2 x 2 mean. The offsets are added to Cb and
// Cr before the magnitude is taken, so they move the point that counts as neutral.
int32_t cdcResizeChrominance(const lv::ImageView &src, int nBitsPerChannel, const SampleGrid &grid,
                             const lv::MutableImageView &dst, int32_t nCbOffset, int32_t nCrOffset)
{
    const uint8_t *pSrc = src.pixels;
    uint8_t *pDst = dst.pixels;
    const uint16_t *pPOINow = grid.pPOINow;
    const int nChannels = nBitsPerChannel > 0 ? src.bitsPerPixel / nBitsPerChannel : 0;
    const int nChannelSeq = src.channelOrder;
    const int32_t nSrcWidth = int32_t(src.width), nSrcHeight = int32_t(src.height);
    const int32_t nSrcBytesPerLine = int32_t(src.stride);
    const int32_t nDstWidth = int32_t(dst.width), nDstHeight = int32_t(dst.height);
    const int32_t nDstBytesPerLine = int32_t(dst.stride), nSampleResolution = grid.nSampleResolution;
    if (!lv::cdc::sizesOk(nDstWidth, nDstHeight, nDstBytesPerLine, nSampleResolution))
        return kCdcBadValue;
    if (pDst == nullptr || pSrc == nullptr || nSrcWidth < 1) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    // A grey image has no chrominance: nothing to write.
    if (nBitsPerChannel != 8 || (nChannels != 3 && nChannels != 4))
        return 1;
    int order[4];
    const int r = cdcGetRGBChannelSequence(nChannels, unsigned(nChannelSeq), order);
    if (r < 1)
        return r;
    const ResizeStep st = resizeStep(grid.fStepX, grid.fStepY);
    // The height is the caller's to keep within the source; rows are not
    // clamped to nSrcHeight beyond that guarantee when it is not given.
    for (int32_t i = 0; i < nDstHeight; ++i) {
        int32_t y = int32_t((int64_t(i) * st.sy) >> st.frac);
        if (nSrcHeight > 0)
            y = std::min(y, nSrcHeight - 1);
        const uint8_t *row = pSrc + int64_t(y) * nSrcBytesPerLine;
        uint8_t *d = pDst + int64_t(i) * nDstBytesPerLine;
        for (int32_t j = 0; j < nDstWidth; ++j) {
            // Clamping comes before the column map, so the map is never read beyond the source
            // width.
            const int32_t x = std::min(int32_t((int64_t(j) * st.sx) >> st.frac), nSrcWidth - 1);
            const uint8_t *p = row + int64_t(pPOINow != nullptr ? pPOINow[x] : x) * nChannels;
            const int R = p[order[0]], G = p[order[1]], B = p[order[2]];
            d[j] = lv::cdc::chromaMagnitude(lv::cdc::chromaCb(R, G, B) + nCbOffset,
                                            lv::cdc::chromaCr(R, G, B) + nCrOffset);
        }
    }
    return 1;
}

// For strips given as row pointers, which need not lie evenly spaced in memory. A null
// ppStripLines is refused with kCdcBadValue.
int32_t cdcResizeFromTwoInputs_2D(const TwoInputSource &src, const TwoInputSamples &out)
{
    return lv::cdc::resizeTwoEntry(src, src.ppStripLines, nullptr, out);
}

// For strips held in one block of evenly spaced rows. A null pStrip is refused with kCdcBadValue.
int32_t cdcResizeFromTwoInputs(const TwoInputSource &src, const TwoInputSamples &out)
{
    return lv::cdc::resizeTwoEntry(src, nullptr, src.pStrip, out);
}

// Inverts the source, so dark pixels become bright: 20 gives 235. With nDoMask set, pixels whose
// mask value reaches the threshold are then set to 0. Source, mask and target share one row
// length, and nResolution is only checked.
int32_t cdcConvertImageIntoIRImage(int nDoMask, const uint8_t *pSrc, const uint8_t *pMask, uint8_t *pDst,
                                   int nBitsPerChannel, int32_t nWidth, int32_t nHeight, int32_t nTotalLines,
                                   int32_t nBytesPerLine, int32_t nResolution, uint8_t byMaskThreshold)
{
    if (nBitsPerChannel != 8) {
        LVLOG(lv::cdc::kLogError, "Error!! Not support.\n");
        return kCdcNotSupported;
    }
    // A width beyond the row stride would run past the last row.
    if (nHeight < 1 || nWidth < 1 || nResolution < 1 || nBytesPerLine < 1 || nWidth > nBytesPerLine) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (pSrc == nullptr || pDst == nullptr || (nDoMask != 0 && pMask == nullptr)) {
        LVLOG(lv::cdc::kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    // Inversion covers the larger of the two row counts, so source and target must both hold that
    // many rows. The mask pass covers nHeight rows only.
    const int32_t rows = std::max(nHeight, nTotalLines);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t *s = pSrc + int64_t(y) * nBytesPerLine;
        uint8_t *d = pDst + int64_t(y) * nBytesPerLine;
        for (int32_t x = 0; x < nWidth; ++x)
            d[x] = uint8_t(255 - s[x]);
    }
    if (nDoMask != 0) {
        // Runs after the inversion, because it has to overwrite the inverted values. The
        // comparison includes the threshold itself, so a threshold of 0 clears every pixel in
        // these rows.
        for (int32_t y = 0; y < nHeight; ++y) {
            const uint8_t *m = pMask + int64_t(y) * nBytesPerLine;
            uint8_t *d = pDst + int64_t(y) * nBytesPerLine;
            for (int32_t x = 0; x < nWidth; ++x)
                if (m[x] >= byMaskThreshold)
                    d[x] = 0;
        }
    }
    return 1;
}
