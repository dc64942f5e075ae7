// The luminance histogram of a tile and the band of ink chosen from it.
#include "orientation/luminance_band.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples a tile into a luminance histogram and chooses the band of levels that counts as ink.
// Bilevel pages just take the rarer of their two levels. For the others a smoothed copy yields a
// main peak, its extent and a two-class threshold, which AOP_TileThresholds combines into the
// band. Counts are added to the caller's histogram, so it must arrive zeroed unless accumulation
// is wanted.
enum class Slope { none, rising, falling };

// The first of equal heights stays the main peak. A height of 0 is never recorded, which leaves
// mainPeak at -1 for an empty histogram.
void recordPeak(const int32_t *h, int32_t at, int32_t &mainHeight, AOPPeaks *peaks)
{
    if (h[at] > mainHeight) {
        mainHeight = h[at];
        peaks->mainPeak = at;
    }
}

void recordValley(int32_t at, AOPPeaks *peaks)
{
    if (peaks->valleyCount < 256)
        peaks->valleys[peaks->valleyCount++] = at;
}

AOPBand bilevelBand(const AOPSource &s, int32_t scale, const AOPRect &r, int32_t *histogram)
{
    for (int32_t y = r.top; y <= r.bottom; y += scale) {
        const uint8_t *row = s.pixels + int64_t{y} * s.bytesPerLine;
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted by 5. A set bit
        // counts as level 255.
        for (int32_t x = r.left; x <= r.right; x += scale)
            ++histogram[(row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0];
    }
    // The rarer level is taken as ink, level 0 on a tie. The outer bounds -1 and 256 keep the
    // levels 0 and 255 strictly inside.
    return histogram[255] < histogram[0] ? AOPBand{128, 256} : AOPBand{-1, 128};
}

struct Split {
    int32_t threshold;
    int64_t below; // samples under the threshold of the last round
    int64_t above;
};

// Ten rounds of the mean of the two class means.
Split iterativeThreshold(const int32_t *h)
{
    Split s{128, 0, 0};
    for (int round = 0; round < 10; ++round) {
        int64_t n[2] = {0, 0}, sum[2] = {0, 0};
        for (int32_t i = 0; i < 256; ++i) {
            const int side = i < s.threshold ? 0 : 1;
            n[side] += h[i];
            sum[side] += int64_t{i} * h[i];
        }
        // An empty class has mean 0. With 100 samples at 40 and 300 at 200, the first round gives
        // (40 + 200) >> 1 = 120, and later rounds stay there.
        const int64_t lowMean = n[0] ? sum[0] / n[0] : 0, highMean = n[1] ? sum[1] / n[1] : 0;
        s.below = n[0];
        s.above = n[1];
        s.threshold = int32_t((lowMean + highMean) >> 1);
    }
    return s;
}

} // namespace

int32_t AOP_BytesPerPixel(int32_t format)
{
    switch (format) {
    case AOP_FORMAT_GRAY:
        return 1;
    case AOP_FORMAT_RGB:
        return 3;
    case AOP_FORMAT_RGBX:
    case AOP_FORMAT_XRGB:
        return 4;
    // 0 covers bilevel as well as unknown formats; the caller has to tell them apart.
    default:
        return 0;
    }
}

int32_t AOP_TileThresholds(const AOPSource &source, int32_t scale, const AOPRect &tile, int32_t *histogram,
                           AOPBand *band)
{
    const int32_t bpp = AOP_BytesPerPixel(source.format);
    if (bpp == 0 && source.format != AOP_FORMAT_BILEVEL)
        return -1;
    // Clipping keeps the reads on the page; a tile wholly outside it leaves the loops empty.
    const AOPRect r{std::max(tile.left, 0), std::max(tile.top, 0), std::min(tile.right, source.width - 1),
                    std::min(tile.bottom, source.height - 1)};
    if (source.format == AOP_FORMAT_BILEVEL) {
        *band = bilevelBand(source, scale, r, histogram);
        return 0;
    }
    // Most samples are paper of one level: counted into one counter, each
    // count waits for the one before. Four sets of counters taken in turn
    // let four counts run at once; their sums are the same.
    const int32_t step = 3 * scale;
    // Rows of these formats are taken as packed; bytesPerLine is not consulted.
    const int64_t stride = int64_t{source.width} * bpp;
    int32_t counts[4][256] = {};
    uint32_t turn = 0;
    for (int32_t y = r.top; y <= r.bottom; y += step) {
        const uint8_t *row = source.pixels + y * stride;
        for (int32_t x = r.left; x <= r.right; x += step)
            ++counts[turn++ & 3][AOP_Luminance(row + int64_t{x} * bpp, source.format)];
    }
    for (int32_t i = 0; i < 256; ++i)
        histogram[i] += counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i];

    int32_t smooth[256];
    // Smoothing works on a copy, so the caller keeps the raw counts.
    std::memcpy(smooth, histogram, sizeof smooth);
    AOP_SmoothHistogram(smooth);
    AOPPeaks peaks;
    AOP_FindPeaksValleys(smooth, &peaks);
    const Split split = iterativeThreshold(smooth);
    const int32_t t = split.threshold;
    // Paper is normally the bright side; with 950 of 1000 samples below the threshold it is the
    // dark side, and ink is sought above. Without samples the comparison is false.
    const bool mostlyDark = double(split.below) > 0.9 * double(split.below + split.above);
    // A histogram without a positive peak has no extent: the threshold alone decides.
    if (peaks.mainPeak >= 0) {
        const AOPBand extent = AOP_PeakExtent(smooth, peaks);
        // A threshold inside the main peak would split the paper, so the band ends at the peak's
        // edge instead. With extent 180 to 240 and threshold 200, ink is (-1, 180).
        if (extent.lower < t && t < extent.upper) {
            *band = mostlyDark ? AOPBand{extent.upper, 256} : AOPBand{-1, extent.lower};
            return 0;
        }
    }
    *band = mostlyDark ? AOPBand{t, 256} : AOPBand{-1, t};
    return 0;
}

// Each pass reads a and writes b, so no level sees an already smoothed neighbour. Rounding down
// loses counts: a lone 1 vanishes in the first pass.
void AOP_SmoothHistogram(int32_t *histogram)
{
    int32_t a[256], b[256];
    std::memcpy(a, histogram, sizeof a);
    for (int pass = 0; pass < 20; ++pass) {
        b[0] = (2 * a[0] + a[1]) / 3;
        b[255] = (2 * a[255] + a[254]) / 3;
        for (int i = 1; i < 255; ++i)
            b[i] = (a[i - 1] + 2 * a[i] + a[i + 1]) >> 2;
        std::memcpy(a, b, sizeof a);
    }
    std::memcpy(histogram, a, sizeof a);
}

// b is where the current level stretch began, so a plateau is recorded at its middle. For 5, 9, 9,
// 9, 2 the valley is 0 and the peak (1 + 3) >> 1 = 2.
void AOP_FindPeaksValleys(const int32_t *h, AOPPeaks *peaks)
{
    peaks->mainPeak = -1;
    peaks->valleyCount = 0;
    int32_t mainHeight = 0, b = 0;
    Slope state = Slope::none;
    for (int32_t i = 0; i <= 253; ++i) {
        if (h[i] < h[i + 1]) {
            if (state != Slope::rising) {
                recordValley((b + i) >> 1, peaks);
                state = Slope::rising;
            }
            b = i + 1;
        } else if (h[i] > h[i + 1]) {
            if (state != Slope::falling) {
                recordPeak(h, (b + i) >> 1, mainHeight, peaks);
                state = Slope::falling;
            }
            b = i + 1;
        }
    }
    // The last pair is judged here, with a closing plateau reaching to 255. A flat histogram has
    // no slope at all and gets its valley, and its peak if positive, at 127.
    const int32_t e = (b + 255) >> 1;
    if (h[255] >= h[254] && state != Slope::falling)
        recordPeak(h, e, mainHeight, peaks);
    if (h[255] <= h[254] && state != Slope::rising)
        recordValley(e, peaks);
}

// Needs mainPeak >= 0, since it indexes h with it. It walks down both flanks of the peak, then
// widens an edge that did not reach an empty level.
AOPBand AOP_PeakExtent(const int32_t *h, const AOPPeaks &peaks)
{
    const int32_t m = peaks.mainPeak, half = h[m] >> 1;
    AOPBand e{0, 255};
    // The walk reads h[k - 2], so it needs m >= 2 and must end at k = 2.
    if (m >= 2)
        for (int32_t k = m;; --k) {
            if (h[k - 1] == 0) {
                e.lower = k - 1;
                break;
            }
            // Goes on while the flank does not climb. Below half height a flat step also ends the
            // walk, unless the level after it falls again.
            const bool goOn = h[k - 1] <= h[k] && (h[k] >= half || h[k - 1] > h[k - 2] || h[k - 1] < h[k]);
            if (!goOn) {
                e.lower = k;
                break;
            }
            if (k == 2) {
                e.lower = 0;
                break;
            }
        }
    if (m + 2 <= 255)
        for (int32_t i = m;; ++i) {
            if (h[i + 1] == 0) {
                e.upper = i + 1;
                break;
            }
            const bool goOn = h[i + 1] <= h[i] && (h[i] >= half || h[i + 1] < h[i] || h[i + 2] < h[i + 1]);
            if (!goOn) {
                e.upper = i;
                break;
            }
            // The next round would read h[i + 3], so the walk ends before that passes 255.
            if (i + 3 > 255) {
                e.upper = 255;
                break;
            }
        }
    // Takes the nearest valley on either side of the peak; this relies on the ascending order in
    // which AOP_FindPeaksValleys records them.
    int32_t below = 0, above = 255;
    for (int32_t v = 0; v < peaks.valleyCount; ++v) {
        if (peaks.valleys[v] < m)
            below = peaks.valleys[v];
        else if (peaks.valleys[v] > m) {
            above = peaks.valleys[v];
            break;
        }
    }
    // An edge on a non-empty level moves halfway to the valley: edge 180 and valley 100 give 140.
    // An edge on an empty level stays.
    if (h[e.lower] != 0)
        e.lower = (e.lower + below) >> 1;
    if (h[e.upper] != 0)
        e.upper = (e.upper + above) >> 1;
    return e;
}
