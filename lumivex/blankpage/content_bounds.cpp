// Content bounds: the first and last of a fixed number of sampled rows and
// columns whose mean is above the content level.
#include <new>
#include <vector>

#include "blankpage/blank_page.h"
#include "blankpage/old_path.h"
#include "frame/logger.h"

namespace lv::blank {

namespace {

// The comparison is strict: a sample of 36 is still outside and 37 is content, so the bounds
// enclose the lighter part of the page.
constexpr int64_t kContentLevel = 36;

/* Samples 0, spacing, 2 * spacing, ... into values until the next sample
 * would reach the end or `samples` samples are taken. */
template <typename Mean>
void sample(std::vector<int64_t> &values, int samples, uint64_t spacing, uint64_t end, Mean mean)
{
    // Callers pass end / samples as the spacing, which keeps every position below end: 1000 rows
    // and 30 samples give a spacing of 33 and a last position of 957. With more samples than rows
    // the spacing is 0 and each sample reads position 0.
    for (uint64_t i = 0; i < uint64_t(samples); ++i) {
        values[i] = mean(i * spacing);
        if ((i + 1) * spacing >= end)
            break;
    }
}

/* First and last sample above the content level, as sample positions. */
void firstAndLast(const std::vector<int64_t> &values, int samples, uint64_t spacing, int64_t &first, int64_t &last)
{
    // When no sample passes the level, first and last keep the values they came with, so the
    // caller must have set them. Entries that were not sampled are 0 and cannot pass.
    for (int i = 0; i < samples; ++i)
        if (values[i] > kContentLevel) {
            first = int64_t(spacing) * i;
            break;
        }
    for (int i = samples - 1; i >= 0; --i)
        if (values[i] > kContentLevel) {
            last = int64_t(spacing) * i;
            break;
        }
}

} // namespace

namespace {

/* Degenerate bounds widen to the whole page. */
void widenDegenerate(uint64_t w, uint64_t h, ContentBounds &b)
{
    // Equal ends mean that a single sampled position passed, or that the spacing was 0: 5 rows
    // with 10 samples give 0 and 0, widened to 0 and 4. The columns are looked at only when the
    // row bounds differ.
    if (b.istr == b.iend) {
        b.istr = 0;
        b.iend = int64_t(h) - 1;
    } else if (b.jstr == b.jend) {
        b.jstr = 0;
        b.jend = int64_t(w) - 1;
    }
}

void logBounds(const char *what, const ContentBounds &b)
{
    MDBG(9, "", "", "[%s:%d] %s istr=%lld,iend=%lld,jstr=%lld,jend=%lld\n", __FILE_NAME__, __LINE__, what,
         static_cast<long long>(b.istr), static_cast<long long>(b.iend), static_cast<long long>(b.jstr),
         static_cast<long long>(b.jend));
}

} // namespace

// Takes a page whose rows follow each other without gaps, and samples rows first, then columns.
// The bounds in b are both input and output. A return of 1 says that the bounds are done, not that
// the page is blank; BP_LOWMEMORY leaves b untouched.
int crop(const uint8_t *image, uint64_t w, uint64_t h, int resolution, uint16_t mode, int samples, ContentBounds &b)
{
    MDBG(3, "", "", "->[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "crop");
    MDBG(6, "", "", "[%s:%d] w=%llu h=%llu resolution=%d mode=%d samples=%d\n", __FILE_NAME__, __LINE__,
         static_cast<unsigned long long>(w), static_cast<unsigned long long>(h), resolution, mode, samples);
    // The count is a divisor below and is converted to unsigned, so zero or a negative value must
    // not get through.
    if (samples < 1)
        samples = 1;
    std::vector<int64_t> rows, columns;
    try {
        rows.assign(size_t(samples) + 1, 0);
        columns.assign(size_t(samples) + 1, 0);
    } catch (const std::bad_alloc &) {
        MDBG(2, "", "", "<-[%s:%d] %s out(OutofMemory)\n", __FILE_NAME__, __LINE__, "crop");
        return BP_LOWMEMORY;
    }
    // Any other mode, or an empty page, skips the sampling but still passes through
    // widenDegenerate below.
    if ((mode == 8 || mode == 24) && w > 0 && h > 0) {
        const uint64_t channels = mode == 24 ? 3 : 1, stride = channels * w;
        const uint64_t g = h / uint64_t(samples);
        // A row's value is the mean over all its bytes, so in a colour page the three channels
        // weigh the same.
        sample(rows, samples, g, h, [&](uint64_t y) {
            const uint8_t *row = image + y * stride;
            int64_t sum = 0;
            for (uint64_t i = 0; i < stride; ++i)
                sum += row[i];
            return sum / int64_t(stride);
        });
        firstAndLast(rows, samples, g, b.istr, b.iend);
        MDBG(9, "", "", "[%s:%d] Upper Index istr=%lld\n", __FILE_NAME__, __LINE__, static_cast<long long>(b.istr));
        MDBG(9, "", "", "[%s:%d] Bottom Index iend=%lld\n", __FILE_NAME__, __LINE__, static_cast<long long>(b.iend));

        const uint64_t u = w / uint64_t(samples);
        // Each sampled column is walked over the full height, so the work grows with samples * h
        // and not with the page's area.
        sample(columns, samples, u, w, [&](uint64_t x) {
            int64_t sum = 0;
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t c = 0; c < channels; ++c)
                    sum += image[y * stride + x * channels + c];
            return sum / int64_t(h);
        });
        firstAndLast(columns, samples, u, b.jstr, b.jend);
        MDBG(9, "", "", "[%s:%d] Left Index jstr=%lld\n", __FILE_NAME__, __LINE__, static_cast<long long>(b.jstr));
        MDBG(9, "", "", "[%s:%d] Right Index jend=%lld\n", __FILE_NAME__, __LINE__, static_cast<long long>(b.jend));
    }
    // Where nothing was sampled or nothing passed the level, this works on the bounds the caller
    // handed in.
    widenDegenerate(w, h, b);
    logBounds("", b);
    MDBG(2, "", "", "<-[%s:%d] %s out\n", __FILE_NAME__, __LINE__, "crop");
    return 1;
}

// The same search for a page given as h row pointers, which need not lie next to each other in
// memory; each must reach w bytes.
int crop2D(const uint8_t *const *rows, uint64_t w, uint64_t h, int resolution, uint16_t mode, int samples,
           ContentBounds &b)
{
    MDBG(3, "", "", "->[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "crop2D");
    MDBG(6, "", "", "[%s:%d] w=%llu h=%llu resolution=%d mode=%d samples=%d\n", __FILE_NAME__, __LINE__,
         static_cast<unsigned long long>(w), static_cast<unsigned long long>(h), resolution, mode, samples);
    // Unlike crop, an unsupported mode returns before anything is widened, so b stays exactly as
    // it was although the answer is 1.
    if (mode != 8 || rows == nullptr)
        return 1;
    if (samples < 1)
        samples = 1;
    std::vector<int64_t> rowSums, columnSums;
    try {
        // Both tables start at zero and are allocated before b is written, so running out of
        // memory cannot leave half-updated bounds.
        rowSums.assign(size_t(samples) + 1, 0);
        columnSums.assign(size_t(samples) + 1, 0);
    } catch (const std::bad_alloc &) {
        MDBG(3, "", "", "<-[%s:%d] %s out(OutofMemory)\n", __FILE_NAME__, __LINE__, "crop2D");
        return BP_LOWMEMORY;
    }
    if (w > 0 && h > 0) {
        const uint64_t g = h / uint64_t(samples);
        sample(rowSums, samples, g, h, [&](uint64_t y) {
            int64_t sum = 0;
            for (uint64_t x = 0; x < w; ++x)
                sum += rows[y][x];
            return sum;
        });
        firstAndLast(rowSums, samples, g, b.istr, b.iend);
        const uint64_t u = w / uint64_t(samples);
        sample(columnSums, samples, u, w, [&](uint64_t x) {
            int64_t sum = 0;
            for (uint64_t y = 0; y < h; ++y)
                sum += rows[y][x];
            return sum;
        });
        firstAndLast(columnSums, samples, u, b.jstr, b.jend);
    }
    // Runs after both directions are sampled, since it compares the finished pairs; an empty page
    // comes here with the caller's bounds.
    widenDegenerate(w, h, b);
    logBounds("", b);
    MDBG(3, "", "", "<-[%s:%d] %s out\n", __FILE_NAME__, __LINE__, "crop2D");
    return 1;
}

} // namespace lv::blank
