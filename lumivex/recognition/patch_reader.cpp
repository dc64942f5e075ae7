// The patch-code reader: columns every 0.4 inch after a 0.6-inch margin,
// each profiled down the page (and up from its bottom, for the mirrored
// copy of the bars) into a run list at 200 samples per inch and checked
// for a bar pattern; a code is accepted when two valid readings in a row
// agree or one code has been read four times.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "colour/colour_detection.h"
#include "frame/image_view.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lvcodes.h"
#include "recognition/patch_code.h"

namespace {

constexpr uint32_t kLog = 0x80000001;
constexpr const char *kLib = "PCRPatchCodeLib";
constexpr const char *kSource = "PCRPatchCodeReader";
constexpr int64_t kRunCount = 920;

using lv::recog::PatchImage;

int64_t inchesToPixels(double inches, int64_t resolution) { return int64_t(inches * double(resolution) + 0.5); }

bool validCode(int code) { return lv::recog::patchTypeOf(code) != 0; }

// Byte offsets of R, G and B in a pixel of a channel sequence.
struct RgbOffsets {
    int r, g, b;
};
RgbOffsets rgbOffsets(int64_t seq)
{
    if (seq == 3 || seq == 4)
        return {2, 1, 0};
    if (seq == 5)
        return {1, 2, 3};
    return {0, 1, 2};
}

// The gray value of the pixel at column x of a row.
uint8_t grayAt(const uint8_t *row, int64_t x, const PatchImage &im)
{
    if (im.channels == 1)
        return row[x];
    const RgbOffsets o = rgbOffsets(im.channelSeq);
    const uint8_t *p = row + x * im.channels;
    return uint8_t((19 * p[o.g] + 9 * p[o.r] + 4 * p[o.b]) >> 5);
}

// Row of sample i, clamped at the last row.
int64_t sampleRow(int64_t i, int64_t f, int64_t height) { return std::min((i * f + 512) >> 10, height - 1); }

// The image row of a row counted from the top, or from the bottom when
// the column is read upwards.
int64_t imageRow(int64_t row, const PatchImage &im, const lv::recog::ProfileRequest &q)
{
    return q.fromBottom ? im.height - 1 - row : row;
}

// Samples of a 1-bit column from its first row: a set bit is light.
void sampleBilevel(int64_t x, int32_t *samples, const PatchImage &im, const lv::recog::ProfileRequest &q, int64_t f,
                   int64_t n)
{
    const int64_t take = ((f * q.count + 512) >> 10) < im.height ? q.count : std::min(q.count, n);
    for (int64_t i = 0; i < take; ++i) {
        const uint8_t byte = im.pixels[imageRow(sampleRow(i, f, im.height), im, q) * im.bytesPerLine + x / 8];
        samples[i] = (byte & (0x80 >> (x & 7))) != 0 ? -1 : 1;
    }
}

// Samples of an 8-bit column from a little before its first edge; false
// when the column has no edge.
bool sampleGray(int64_t x, int32_t *samples, const PatchImage &im, const lv::recog::ProfileRequest &q, int64_t f,
                int64_t n)
{
    auto pixel = [&](int64_t row) {
        return int(grayAt(im.pixels + imageRow(row, im, q) * im.bytesPerLine, x, im));
    };
    // The step spans the rows between two samples (YRes / 200 rounded up):
    // a step of whole rows below the sample pitch, as at 300 dpi, misses
    // every edge that falls between the rows it compares.
    const int64_t step = std::max<int64_t>(1, (f + 1023) / 1024);
    int64_t edge = -1;
    for (int64_t i = 0; i < n - 1 && edge < 0; ++i) {
        const int64_t row = sampleRow(i, f, im.height);
        if (std::abs(pixel(row) - pixel(std::min(row + step, im.height - 1))) >= q.edgeStep)
            edge = i;
    }
    if (edge < 0)
        return false;
    const int64_t start = std::max<int64_t>(0, edge - q.lead);
    const int64_t end = im.height <= (((start + q.count) * f + 512) >> 10) ? n : start + q.count;
    for (int64_t i = start; i < end && i - start < q.count; ++i)
        samples[i - start] = pixel(sampleRow(i, f, im.height)) < q.threshold ? 1 : -1;
    return true;
}

// Runs of equal samples packed from the front; the rest 0.
void runLengths(int32_t *runs, int64_t count)
{
    int64_t out = 0, k = 0;
    while (k < count) {
        int64_t len = 1;
        while (k + len < count && runs[k + len] == runs[k])
            ++len;
        runs[out++] = int32_t(runs[k] * len);
        k += len;
    }
    std::fill(runs + out, runs + count, 0);
}

// The column plan: margin and step, and the number of columns (a
// multiple of four; 0 when the page is too narrow).
struct ColumnPlan {
    int64_t margin = 0, step = 0, columns = 0;
};
ColumnPlan planColumns(int64_t width, int64_t xres)
{
    ColumnPlan p;
    p.margin = inchesToPixels(0.6, xres);
    p.step = inchesToPixels(0.4, xres);
    const int64_t q = (width - 2 * p.margin) / p.step;
    int64_t n = ((q + 3) / 4) * 4;
    if (n * p.step + p.margin >= width)
        n -= 4;
    p.columns = std::max<int64_t>(0, n);
    return p;
}

int readerThreshold(const PatchImage &im, int *out)
{
    *out = 80;
    if (im.bitsPerSample == 1)
        return 1;
    const lv::ImageView view{im.pixels,
                             im.width,
                             im.height,
                             im.bytesPerLine,
                             int32_t(im.bitsPerSample * im.channels),
                             int32_t(im.channelSeq),
                             int32_t(im.xResolution),
                             int32_t(im.yResolution)};
    int32_t found = 0, estimate = 80;
    const int r = LVBGPAutoThreshold(view, 0, 0, &found, &estimate);
    if (r <= 0)
        return r;
    if (found == 0 || estimate < 0)
        return 1;
    const int top = (1 << im.bitsPerSample) - 1;
    estimate = std::min(estimate, top);
    if (estimate < 65 || estimate > 136)
        return 1;
    *out = estimate;
    MDBG(kLog, "", "", "[%s:%d] %s Set background threshold of LVPCRPatchCodeReader, BGThreshold=%d.\n", kLib, __LINE__,
         "LVPCRPatchCodeReader", estimate);
    return 1;
}

// The vote over the columns read so far.
struct Vote {
    std::array<int, 32> counts{};
    int last = 0, inRow = 0;
    // True when the reading makes the code accepted.
    bool add(int code)
    {
        ++counts[size_t(code)];
        if (code == last) {
            if (++inRow > 1)
                return true;
        } else {
            last = code;
            inRow = 1;
        }
        return counts[size_t(code)] > 3;
    }
};

// The code of one column read from its top (or, with q.fromBottom, from
// its bottom): 1 with *code (0 when the column shows no pattern), 601
// when it has no edge, or a failure.
int readColumn(int64_t x, const PatchImage &im, const lv::recog::ProfileRequest &q, int32_t *runs, int *code)
{
    std::memset(runs, 0, size_t(kRunCount) * sizeof *runs);
    int r = pcrGetLineProjectData(x, runs, im, q);
    if (r != 1)
        return r;
    r = pcrCheckPatchCode(code, runs, kRunCount, lv::recog::NumberedLimits{});
    if (r == 1 && (*code & 0x0F) == 0)
        r = pcrCheckKodakPatchCode(code, runs, kRunCount, lv::recog::KodakLimits{});
    return r;
}

// The scan over the planned columns: 1 with *code (0 when none was
// accepted), or the first failure. A sheet carries its bars twice, the
// bottom copy mirrored, so that it reads alike fed either way up. Each
// column is read down the top half of the page and up the bottom half,
// and its reading counts only when both halves give the same code. Where
// one copy is torn, smudged or grown, the copies disagree and the column
// reads nothing: one copy read short a bar, or the bottom copy reached
// from the top and so read the wrong way round, would otherwise give
// another type (the Kodak family's reversed codes are types of their
// own).
int scanColumns(const PatchImage &im, const ColumnPlan &plan, int threshold, int32_t *runs, int *code)
{
    lv::recog::ProfileRequest q;
    q.threshold = threshold;
    lv::recog::ProfileRequest upwards = q;
    upwards.fromBottom = true;
    PatchImage top = im, bottom = im;
    top.height = bottom.height = im.height / 2;
    bottom.pixels = im.pixels + (im.height - bottom.height) * im.bytesPerLine;
    Vote vote;
    for (int64_t g = 0; g < plan.columns; g += 4) {
        int groupValid = 0;
        for (int64_t j = 0; j < 4; ++j) {
            const int64_t x = (plan.margin + plan.step / 2 + (g + j) * plan.step) & ~int64_t(7);
            int c = 0;
            int r = readColumn(x, top, q, runs, &c);
            if (r <= 0)
                return r;
            if (r != 1)
                continue;
            if (validCode(c)) {
                int mirrored = 0;
                r = readColumn(x, bottom, upwards, runs, &mirrored);
                if (r <= 0)
                    return r;
                if (r != 1 || mirrored != c)
                    c = 0;
            }
            if (validCode(c)) {
                ++groupValid;
                if (vote.add(c)) {
                    *code = c;
                    return 1;
                }
            } else if (j == 1 && groupValid == 0) {
                break;
            }
        }
    }
    *code = 0;
    return 1;
}

} // namespace

int pcrGetLineProjectData(int64_t x, int32_t *runs, const PatchImage &im, const lv::recog::ProfileRequest &q)
{
    if (x < 0 || x >= im.width || im.pixels == nullptr || runs == nullptr || im.height <= 0 || im.yResolution <= 0 ||
        im.bytesPerLine <= 0 || q.sampleResolution <= 0 || q.count <= 0) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", kSource, __LINE__, __func__);
        return -2;
    }
    const int64_t f = im.yResolution * 1024 / q.sampleResolution;
    if (f <= 0) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", kSource, __LINE__, __func__);
        return -2;
    }
    const int64_t n = im.height * 1024 / f;
    if (im.bitsPerSample == 1 && im.channels == 1) {
        sampleBilevel(x, runs, im, q, f, n);
    } else if (im.bitsPerSample == 8 && im.channels == 1) {
        if (!sampleGray(x, runs, im, q, f, n))
            return 601;
    } else if (im.bitsPerSample == 8 && (im.channels == 4 || (im.channels == 3 && im.channelSeq <= 4)) &&
               im.channelSeq >= 0 && im.channelSeq <= 5) {
        // A three-byte pixel has no room for sequence 5's leading byte.
        if (!sampleGray(x, runs, im, q, f, n))
            return 601;
    } else {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Unsupported color model. Depth=%d, ChannelNum=%d, ColorSeq=%d\n",
             kSource, __LINE__, __func__, int(im.bitsPerSample), int(im.channels), int(im.channelSeq));
        return -4;
    }
    runLengths(runs, q.count);
    return 1;
}

int LVPCRPatchCodeReader(int *code, const PatchImage &im)
{
    const char *name = "LVPCRPatchCodeReader";
    if (im.pixels == nullptr || code == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", kLib, __LINE__, name);
        return -10;
    }
    if ((im.bitsPerSample != 1 && im.bitsPerSample != 8) ||
        (im.channels != 1 && im.channels != 3 && im.channels != 4) || im.xResolution < 50 || im.channelSeq > 5 ||
        im.yResolution < 50) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Not support!!\n", kLib, __LINE__, name);
        return -4;
    }
    if (im.width <= 0 || im.height <= 0 || im.bytesPerLine <= 0) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", kLib, __LINE__, name);
        return -2;
    }
    // Sequence 5 puts R, G, B after a leading byte: a three-byte pixel has
    // no room for it (the last pixel of a row would be read past its end).
    if (im.channels == 3 && im.channelSeq == 5) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Not support!!\n", kLib, __LINE__, name);
        return -4;
    }
    if (im.width < inchesToPixels(1.0, im.xResolution) || im.height < inchesToPixels(1.0, im.yResolution)) {
        *code = 0;
        return 2;
    }
    const ColumnPlan plan = planColumns(im.width, im.xResolution);
    if (plan.columns <= 0) {
        *code = 0;
        return 2;
    }
    int threshold = 80;
    if (const int r = readerThreshold(im, &threshold); r <= 0)
        return r;
    auto *runs = static_cast<int32_t *>(AllocateMemoryInternal(nullptr, uint32_t(kRunCount * 4), 0));
    if (runs == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! - Memory allocated failed. AllocatedSize=%u\n", kLib, __LINE__, name,
             unsigned(kRunCount * 4));
        return -9;
    }
    int found = 0;
    const int r = scanColumns(im, plan, threshold, runs, &found);
    FreeMemoryInternal(runs);
    if (r <= 0)
        return r;
    *code = found;
    MDBG(kLog, "", "", "[%s:%d] %s Patch Code Type: 0x%02X\n", kLib, __LINE__, name, found);
    return 1;
}
