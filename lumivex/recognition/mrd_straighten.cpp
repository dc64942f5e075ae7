// Two-line zone straightening: characters of line 1 paired with the one
// below them give slanted column axes; the images are resampled so that
// every axis stands upright, the spacing of the axes evened out to the
// measured pitch, and the gap map rebuilt from the result.
#include "recognition/mrd_straighten.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

using namespace lv::recog::mrd;

namespace {

constexpr uint8_t kGap = 0x80;

struct Images {
    uint8_t *gap, *gray, *bilevel;
    int32_t width, height;
};

// Owned work image of the input size, cleared to 0.
struct WorkImage {
    uint8_t *bytes = nullptr;
    WorkImage() = default;
    WorkImage(const WorkImage &) = delete;
    WorkImage &operator=(const WorkImage &) = delete;
    ~WorkImage() { FreeMemory(bytes); }
};

std::vector<MRDRun> lineRuns(const Images &im, int32_t top, int32_t bottom)
{
    std::vector<MRDRun> runs;
    // One row, the middle one, stands for the line: 10 to 15 samples row 12, while r.row keeps
    // 12.5 for the axis slope. Runs split where the byte changes between kGap and something else,
    // so kinds alternate along the list.
    const int32_t row = int32_t(std::floor((top + bottom) * 0.5));
    const uint8_t *line = im.gap + int64_t(row) * im.width;
    int32_t start = 0;
    // The run still open at the right edge is not recorded.
    for (int32_t x = 1; x < im.width; ++x) {
        const bool wasGap = line[x - 1] == kGap, gap = line[x] == kGap;
        if (wasGap == gap)
            continue;
        MRDRun r{};
        r.start = start;
        r.end = x - 1;
        r.top = top;
        r.bottom = bottom;
        r.centre = (r.start + r.end) * 0.5;
        r.row = (top + bottom) * 0.5;
        r.length = r.end - r.start + 1;
        r.lineHeight = bottom - top + 1;
        r.kind = wasGap ? 1 : 0;
        r.firstPartner = r.lastPartner = -1;
        runs.push_back(r);
        start = x;
    }
    return runs;
}

// The histogram pitch, and the mean distance of the pairs
// inside its band (NaN when none is).
void measurePitch(std::vector<MRDRun> *lines, double *lo, double *hi, double *mean)
{
    int32_t histogram[50] = {};
    for (int l = 0; l < 2; ++l)
        for (size_t i = 0; i + 2 < lines[l].size(); ++i) {
            // Kinds alternate, so i + 2 is the next run of the same kind, and character and gap
            // distances both count. They are at least 2, so the bin index is not negative; those
            // above 49 share the last bin.
            double d = std::floor(lines[l][i + 2].centre - lines[l][i].centre);
            ++histogram[d > 49 ? 49 : int32_t(d)];
        }
    int32_t h = 0;
    // Strictly greater lets the smaller distance win a tie. A peak at 20 gives a band of 16 to 25;
    // with no pairs h stays 0 and the mean becomes NaN.
    for (int32_t b = 1; b < 50; ++b)
        if (histogram[b] > histogram[h])
            h = b;
    *lo = 0.8 * h;
    *hi = 1.25 * h;
    double sum = 0;
    int32_t pairs = 0;
    for (int l = 0; l < 2; ++l)
        for (size_t i = 0; i + 2 < lines[l].size(); ++i) {
            double d = lines[l][i + 2].centre - lines[l][i].centre;
            if (d >= *lo && d <= *hi) {
                lines[l][i].regular = lines[l][i + 2].regular = 1.0;
                sum += d;
                ++pairs;
            }
        }
    *mean = pairs > 0 ? sum / pairs : NAN;
}

// Partners for the regular runs of `from` among the runs of `to`.
void findPartners(std::vector<MRDRun> &from, const std::vector<MRDRun> &to)
{
    for (MRDRun &v : from) {
        if (v.regular == 0)
            continue;
        for (size_t i = 0; i < to.size(); ++i) {
            const MRDRun &w = to[i];
            // The first test wants a regular run of the same kind whose centre lies within v; the
            // second asks only that v's centre lies within w, whatever w's kind or regularity.
            const bool a = w.regular != 0 && w.kind == v.kind && v.start < w.centre && w.centre < v.end;
            const bool b = w.start < v.centre && v.centre < w.end;
            if (!a && !b)
                continue;
            // Set once, while lastPartner moves on with later matches: for a run with a partner
            // the two are equal exactly when one run matched, which uprightAxes relies on.
            if (v.firstPartner < 0)
                v.firstPartner = int32_t(i);
            v.lastPartner = int32_t(i);
        }
    }
}

// Linear interpolation of a source row at s; -1 when floor(s) leaves 0 .. width - 2.
double sampleAt(const uint8_t *row, int32_t width, double s)
{
    const double f = std::floor(s);
    // The last column is refused as well, since i + 1 must exist. Samples are 0 to 255, so -1
    // cannot be mistaken for one. Neighbours 100 and 200 give 125 a quarter of the way along.
    if (f < 0 || f > width - 2)
        return -1;
    const int32_t i = int32_t(f);
    return row[i] + (row[i + 1] - row[i]) * (s - f);
}

struct Stretch {
    const std::vector<double> *prev, *cur; // axis lines per row
    int32_t from, to;                      // output columns from .. to - 1
    int32_t bilevelAbove;                  // bilevel 255 when value > this
};

void resample(const Images &im, const Stretch &st, uint8_t *gray, uint8_t *bilevel)
{
    const double span = st.to - st.from;
    for (int32_t y = 0; y < im.height; ++y) {
        const int64_t rowAt = int64_t(y) * im.width;
        const double p = (*st.prev)[size_t(y)], c = (*st.cur)[size_t(y)];
        for (int32_t x = st.from; x < st.to; ++x) {
            // Maps the output columns evenly onto this row's span between the two axes: with p =
            // 40, c = 60, from = 42 and to = 52, column 47 reads s = 50. Callers pass to > from,
            // so span is not 0.
            const double s = p + (c - p) / span * (x - st.from);
            const double g = sampleAt(im.gray + rowAt, im.width, s);
            const double b = sampleAt(im.bilevel + rowAt, im.width, s);
            if (g < 0)
                continue;
            gray[rowAt + x] = uint8_t(g);
            bilevel[rowAt + x] = int32_t(b) > st.bilevelAbove ? 255 : 0;
        }
    }
}

void replace(const Images &im, uint8_t *gray, uint8_t *bilevel)
{
    const size_t bytes = size_t(int64_t(im.width) * im.height);
    std::memcpy(im.gray, gray, bytes);
    std::memcpy(im.bilevel, bilevel, bytes);
    // Cleared again because the next pass uses the same work images and leaves the pixels it skips
    // untouched.
    std::memset(gray, 0, bytes);
    std::memset(bilevel, 0, bytes);
}

// Upright axes; the axis list in old columns.
std::vector<double> uprightAxes(const Images &im, std::vector<MRDRun> *lines, uint8_t *gray, uint8_t *bilevel)
{
    std::vector<double> axes{0.0};
    std::vector<double> prev(size_t(im.height), 0.0), cur(size_t(im.height), 0.0);
    int32_t p = 0;
    for (MRDRun &r : lines[0]) {
        if (r.firstPartner < 0 || r.firstPartner != r.lastPartner)
            continue;
        MRDRun &d = lines[1][size_t(r.firstPartner)];
        const int32_t self = int32_t(&r - lines[0].data());
        if (d.firstPartner != self || d.lastPartner != self)
            continue;
        // Taken before the kinds are raised by 2, after which neither would test as 0.
        const bool characters = r.kind == 0 && d.kind == 0;
        r.kind = uint8_t(r.kind + 2);
        d.kind = uint8_t(d.kind + 2);
        const int32_t f = int32_t(std::floor((r.centre + d.centre) * 0.5));
        // An axis left of the last one, or on it, cannot be a column.
        if (!characters || f <= p || d.row == r.row)
            continue;
        // The line through both centres, run on over the full height: centres 100 at row 10 and
        // 104 at row 50 give 102 at row 30 and 99 at row 0. Equal rows were turned away above, as
        // they would divide by 0.
        for (int32_t y = 0; y < im.height; ++y)
            cur[size_t(y)] = r.centre + (d.centre - r.centre) / (d.row - r.row) * (y - r.row);
        resample(im, Stretch{&prev, &cur, p, f, 0}, gray, bilevel);
        prev.swap(cur);
        p = f;
        axes.push_back(f);
    }
    // The rest runs to an upright right edge. With no accepted axis this is the one stretch, 0 to
    // width - 1, and it maps columns onto themselves.
    std::vector<double> edge(size_t(im.height), double(im.width - 1));
    if (p < im.width - 1)
        resample(im, Stretch{&prev, &edge, p, im.width - 1, 128}, gray, bilevel);
    axes.push_back(im.width - 1);
    replace(im, gray, bilevel);
    return axes;
}

// Stretches inside the pitch band get the mean pitch; output
// columns past the image are clipped.
void evenSpacing(const Images &im, const std::vector<double> &axes, double lo, double hi, double mean, uint8_t *gray,
                 uint8_t *bilevel)
{
    double next = 0;
    for (size_t k = 0; k + 1 < axes.size(); ++k) {
        const double length = axes[k + 1] - axes[k];
        double newLength = length;
        // Stretches outside the band keep their length. With a band of 16 to 25 and a mean of
        // 20.6, lengths 18 and 24 both become 20, and what follows shifts along.
        if (!std::isnan(mean) && length >= lo && length <= hi)
            newLength = std::trunc(mean);
        const double at = next;
        next = at + newLength;
        if (newLength <= 0)
            continue;
        const int32_t from = int32_t(std::floor(at)), to = std::min(int32_t(std::floor(next)), im.width);
        for (int32_t y = 0; y < im.height; ++y) {
            const int64_t rowAt = int64_t(y) * im.width;
            for (int32_t x = from; x < to; ++x) {
                // Stretches or squeezes linearly: from 24 source columns to 20, the output column
                // 10 past at reads 12 past the source axis.
                const double s = axes[k] + length / newLength * (x - at);
                const double g = sampleAt(im.gray + rowAt, im.width, s);
                const double b = sampleAt(im.bilevel + rowAt, im.width, s);
                if (g < 0)
                    continue;
                gray[rowAt + x] = uint8_t(g);
                bilevel[rowAt + x] = int32_t(b) > 128 ? 255 : 0;
            }
        }
    }
    replace(im, gray, bilevel);
}

// Gap bytes on the columns of each line without ink.
void rebuildGapMap(const Images &im, const int32_t top[2], const int32_t bottom[2])
{
    // Runs after the images are replaced, so the gaps match the moved columns. Rows outside the
    // two lines end up 0, and columns the resampling left empty turn into gaps.
    std::memset(im.gap, 0, size_t(int64_t(im.width) * im.height));
    for (int l = 0; l < 2; ++l)
        for (int32_t x = 0; x < im.width; ++x) {
            bool ink = false;
            for (int32_t y = top[l]; y <= bottom[l] && !ink; ++y)
                ink = im.bilevel[int64_t(y) * im.width + x] != 0;
            if (!ink)
                for (int32_t y = top[l]; y <= bottom[l]; ++y)
                    im.gap[int64_t(y) * im.width + x] = kGap;
        }
}

} // namespace

int32_t MRDStraightenLines(uint8_t *gap, uint8_t *gray, uint8_t *bilevel, int32_t width, int32_t height, int32_t top1,
                           int32_t bottom1, int32_t top2, int32_t bottom2)
{
    const int32_t top[2] = {top1, top2}, bottom[2] = {bottom1, bottom2};
    // At width 1 the sampler would have no right-hand neighbour. The error returns all come before
    // the images are written, so a refused call leaves them as they were.
    if (gap == nullptr || gray == nullptr || bilevel == nullptr || width < 2 || height <= 0)
        return ERR_NOTSUPPORT;
    for (int l = 0; l < 2; ++l)
        if (top[l] < 0 || bottom[l] < top[l] || bottom[l] >= height)
            return ERR_NOTSUPPORT;
    std::optional<uint32_t> bytes = lv::checkedBufferSize(uint64_t(height), uint64_t(width));
    if (!bytes)
        return ERR_LOWMEMORY;
    WorkImage newGray, newBilevel;
    newGray.bytes = static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO));
    newBilevel.bytes = static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO));
    if (newGray.bytes == nullptr || newBilevel.bytes == nullptr)
        return ERR_LOWMEMORY;
    const Images im{gap, gray, bilevel, width, height};
    std::vector<MRDRun> lines[2] = {lineRuns(im, top1, bottom1), lineRuns(im, top2, bottom2)};
    double lo = 0, hi = 0, mean = 0;
    // Must run before findPartners, which seeks partners only for runs marked regular here.
    measurePitch(lines, &lo, &hi, &mean);
    findPartners(lines[0], lines[1]);
    // Both directions are needed, since uprightAxes accepts a pair only if each run names the
    // other.
    findPartners(lines[1], lines[0]);
    std::vector<double> axes = uprightAxes(im, lines, newGray.bytes, newBilevel.bytes);
    // Works on the images uprightAxes has already replaced, so the axes it gets are columns of the
    // upright image.
    evenSpacing(im, axes, lo, hi, mean, newGray.bytes, newBilevel.bytes);
    rebuildGapMap(im, top, bottom);
    return 0;
}
