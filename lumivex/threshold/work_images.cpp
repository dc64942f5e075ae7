// work_images.cpp - the gray page and thumbnail of the second-generation
// threshold, the histogram of the paper and the levels read from it.
#include "threshold/work_images.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "frame/scan_modes.h"
#include "threshold/peak_valley.h"

namespace lv::threshold {
namespace {

using Histogram = std::array<uint32_t, kWalkBins>;

// Clamps the index, so a walk position of 256, which marks "nothing found", reads the last bin
// instead of running past the table.
uint32_t bin(const uint32_t *h, int32_t i) { return h[std::clamp(i, 0, kWalkBins - 1)]; }

// Where the colour bytes of a pixel lie and which of them (or the
// luminance) becomes gray.
struct PixelReader {
    // The defaults describe a page of one byte a pixel. Depths below 24 bits keep them, and the
    // channel passed in is then ignored.
    int bytes = 1, first = 0, channel = 0;
    explicit PixelReader(const NIDATA &ni, int c)
    {
        const int bpp = ni.InImage.BitsPerPixel;
        if (bpp >= 24) {
            bytes = bpp == 24 ? 3 : 4;
            first = lv::colourStartByte(ni.InImage.ScanMode, uint32_t(bytes));
            channel = c;
        }
    }
    // Channel 0 gives the luminance in tenths, rounded down: bytes 200, 100, 50 become (600 + 600
    // + 50) / 10 = 125. Channels 1 to 3 pick a colour byte directly, hence the index channel - 1.
    uint8_t gray(const uint8_t *row, int64_t x) const
    {
        if (bytes == 1)
            return row[x];
        const uint8_t *p = row + x * bytes + first;
        if (channel == 0)
            return static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10);
        return p[channel - 1];
    }
};

// The peak searches shared by the level derivation and the channel walk.
struct SearchRules {
    // Selects the looser merging and the start at bin 0 that the channel choice uses; the level
    // derivation runs with false.
    bool channelWalk;
    uint32_t tolerance;
};

// Walks the histogram upwards, collecting alternating peaks and valleys, and returns how many
// peaks were accepted. Slot i is reused until its peak is accepted, so a merged peak is
// overwritten by the next search. Peaks are cleared first, but valley slots the walk does not
// reach keep the caller's values, which FindPeaksAndValleys may then read.
int searchPeaks(const uint32_t *hist, int32_t *peak, int32_t *valley, int n, const SearchRules &r)
{
    const uint32_t f = r.tolerance;
    valley[0] = r.channelWalk ? 0 : 1;
    std::fill(peak, peak + n, 0);
    // Starting at -2 makes the first search begin at bin 0, since each search begins two bins past
    // u.
    int32_t u = -2;
    uint8_t v = 0;
    int i = 0;
    const int last = r.channelWalk ? n : n - 1;
    // Each search starts past the last; the guard only bounds a walk that
    // would not move.
    for (int guard = 0; i < last && guard < 4 * kWalkBins; ++guard) {
        const int32_t s = u + 2;
        if (s > 255) {
            peak[i] = valley[i] = 256;
        } else {
            const uint32_t href = r.channelWalk ? bin(hist, valley[i]) : std::max(bin(hist, valley[i]), f);
            NextPeakAndValley(hist, &peak[i], &valley[i], &v, static_cast<uint32_t>(s), href, f);
        }
        // A peak above 254 ends the walk without being counted, but the slot keeps its value, so
        // callers can recognise the end by 255 or 256.
        if (peak[i] > 254)
            break;
        bool merge = false;
        if (i > 0) {
            // A peak that hardly rises above the valley before it belongs to the same hump. In the
            // level derivation with f = 100, a valley bin of 300 and a peak bin of 340 merge (340
            // < 350) if they lie at most 15 bins apart; the channel walk asks for a rise of the
            // full f at any distance.
            if (r.channelWalk)
                merge = bin(hist, peak[i]) < bin(hist, valley[i - 1]) + f;
            else
                merge = (bin(hist, peak[i]) < bin(hist, valley[i - 1]) + f / 2 && valley[i - 1] + 15 >= peak[i]) ||
                        (bin(hist, peak[i]) < bin(hist, peak[i - 1]) && valley[i - 1] + 4 >= peak[i]);
        }
        if (merge) {
            const bool deeper = bin(hist, valley[i]) < bin(hist, valley[i - 1]);
            // The previous valley moves to the new one if that is deeper, so the merged hump ends
            // at its lowest point. Either way u is set again, because the next search starts from
            // it.
            if (r.channelWalk) {
                if (deeper)
                    valley[i - 1] = valley[i];
                u = valley[i];
            } else if (deeper && valley[i] <= 255) {
                valley[i - 1] = valley[i];
                u = valley[i];
            } else {
                u = peak[i];
            }
            v = static_cast<uint8_t>(valley[i - 1]);
        } else {
            // Seeds the next slot with this valley, whose bin height is the reference of the next
            // search. The bound keeps the write inside the ten slots.
            if (i + 1 < 10)
                valley[i + 1] = valley[i];
            u = valley[i];
            v = static_cast<uint8_t>(valley[i]);
            ++i;
        }
    }
    return i;
}

// First bin from `from` up to `to` at which the running sum from bin 0
// exceeds limit; -1 when there is none.
int32_t firstAbove(const uint32_t *hist, uint64_t limit, int32_t to)
{
    // The comparison is strict: with bins 30, 20, 1 and a limit of 50 the sums are 30, 50, 51, so
    // bin 2 is returned, not bin 1.
    uint64_t sum = 0;
    for (int32_t b = 0; b <= to; ++b) {
        sum += hist[b];
        if (sum > limit)
            return b;
    }
    return -1;
}

// The channel that stands out from the other two on a colour page, or 0.
int chooseChannel(const uint8_t *src, const NIDATA &ni, const WorkGeometry &g, const ImageArea &area, int32_t *valley)
{
    // Builds one histogram per colour byte from every fourth row and every second column. The
    // caller's valley array serves as scratch space and is overwritten for each channel, so what
    // is needed from it must be read before the next walk.
    Histogram h[3]{};
    const PixelReader reader(ni, 1);
    const int64_t top = std::clamp<int64_t>(area.top, 0, g.height),
                  bottom = std::clamp<int64_t>(area.bottom, 0, g.height);
    const int64_t left = std::clamp<int64_t>(area.left, 0, g.width),
                  right = std::clamp<int64_t>(area.right, 0, g.width);
    for (int64_t y = top; y < bottom; y += 4) {
        const uint8_t *row = src + y * static_cast<int64_t>(ni.InImage.BytesPerLine);
        for (int64_t x = left; x < right; x += 2) {
            const uint8_t *p = row + x * reader.bytes + reader.first;
            ++h[0][p[0]];
            ++h[1][p[1]];
            ++h[2][p[2]];
        }
    }
    // The tolerance equals the samples in one sampled row: an area 1000 pixels wide gives 500.
    const uint32_t fw = static_cast<uint32_t>(std::max<int64_t>(0, (right - left) / 2));
    int32_t peaks[3][10]{};
    int32_t bright[3]{};
    for (int c = 0; c < 3; ++c) {
        const int accepted = searchPeaks(h[c].data(), peaks[c], valley, 9, SearchRules{true, fw});
        if (accepted > 2)
            return 0;
        // Takes the brightest accepted peak whose valley lies at least 16 bins above it, or else
        // the first peak. Peaks 40 and 210 with valleys 70 and 220 give 40, because 220 - 210 is
        // too narrow.
        int32_t t = peaks[c][0];
        for (int k = 0; k < accepted; ++k)
            if (peaks[c][k] >= t && valley[k] - peaks[c][k] >= 16)
                t = peaks[c][k];
        peaks[c][9] = t;
        bright[c] = t;
    }
    auto near = [&](int a, int b) {
        return std::abs(peaks[a][0] - peaks[b][0]) <= 15 && std::abs(peaks[a][1] - peaks[b][1]) <= 15;
    };
    // A channel wins if it is more than 20 brighter than at least one other while the first two
    // peaks of the other two agree within 15. Levels 230, 200, 205 choose channel 1 if channels 2
    // and 3 agree. The result counts from 1, as PixelReader expects.
    const int32_t t1 = bright[0], t2 = bright[1], t3 = bright[2];
    if ((t1 > t2 + 20 || t1 > t3 + 20) && near(1, 2))
        return 1;
    if ((t2 > t1 + 20 || t2 > t3 + 20) && near(0, 2))
        return 2;
    if ((t3 > t1 + 20 || t3 > t2 + 20) && near(0, 1))
        return 3;
    return 0;
}

// pBuffer and the thumbnail in one pass: every pixel converted once, block
// sums taken from the converted values.
void reduce(uint8_t *buffer, const uint8_t *src, uint8_t *thumb, const NIDATA &ni, const WorkGeometry &g, int channel)
{
    const PixelReader reader(ni, channel);
    const int64_t W = g.width, H = g.height, m = g.margin, a = g.factor;
    // Columns beyond the last whole block reach the buffer but not the thumbnail: a width of 803
    // with a factor of 4 gives 200 blocks and leaves 3 columns out.
    const int64_t P = g.paddedWidth(), TW = g.thumbWidth(), TI = W / a;
    std::vector<uint32_t> sums(static_cast<size_t>(std::max<int64_t>(TI, 1)));
    const int64_t bpl = ni.InImage.BytesPerLine;
    for (int64_t y = 0; y < H; ++y) {
        const uint8_t *in = src + y * bpl;
        uint8_t *row = buffer + (m + y) * P;
        for (int64_t x = 0; x < W; ++x)
            row[m + x] = reader.gray(in, x);
        // The side margins repeat the edge pixels of the row. The margin rows above and below the
        // page are not written here.
        std::memset(row, row[m], static_cast<size_t>(m));
        std::memset(row + m + W, row[m + W - 1], static_cast<size_t>(m));
        const int64_t group = y / a;
        if (group >= H / a)
            continue; // the last rows belong to no block
        if (y % a == 0)
            std::fill(sums.begin(), sums.end(), 0u);
        for (int64_t j = 0; j < TI; ++j) {
            uint32_t s = 0;
            for (int64_t d = 0; d < a; ++d)
                s += row[m + j * a + d];
            sums[j] += s;
        }
        // The last row of a block completes its sums, so the thumbnail row can be written now.
        // With a factor of 4, a sum of 3215 gives 3215 / 16 = 200, rounded down.
        if (y % a == a - 1) {
            uint8_t *t = thumb + (m + group) * TW;
            const uint32_t div = static_cast<uint32_t>(a * a);
            for (int64_t j = 0; j < TI; ++j)
                t[m + j] = static_cast<uint8_t>(sums[j] / div);
            if (TI > 0) {
                std::memset(t, t[m], static_cast<size_t>(m));
                std::memset(t + m + TI, t[m + TI - 1], static_cast<size_t>(m));
            }
        }
    }
}

} // namespace

// Derives the black level and valley slots 8 and 9 from the walk. The mean is both input and
// output and may be lowered here, so a caller that runs this twice must restore it in between.
uint32_t FindPeaksAndValleys(const uint32_t *hist, uint32_t count, int32_t *peak, int32_t *valley, int n, uint8_t *mean,
                             uint8_t background, uint8_t *absBlackOut, const PageState &state)
{
    const uint32_t f = count / 1000;
    int32_t e = std::min<int32_t>(*mean, 128);
    const int accepted = searchPeaks(hist, peak, valley, n, SearchRules{false, f});

    int32_t absBlack = valley[0];
    valley[8] = valley[1];
    // o becomes the index of the tallest accepted peak; on equal heights the darker one stays.
    int o = 0;
    if (accepted > 1)
        for (int s = 1; s < accepted && peak[s] <= 255; ++s)
            if (bin(hist, peak[s]) > bin(hist, peak[o]))
                o = s;

    uint64_t total = count;
    // Looks for a darker dip when there is a single hump, the first valley is not dark, or the
    // tallest peak is a bright second one. The search goes down from the first peak to a bin lower
    // than both bins below it, then retries with a tolerance of at least 1 so that equal bins
    // pass. Stopping at 16 keeps d - 2 inside the table.
    if ((o == 0 && valley[1] > 255) || absBlack >= 128 || (o == 1 && peak[1] > 128)) {
        auto darkValley = [&](uint32_t tol) {
            for (int32_t d = std::min(peak[0], 255); d > 15; --d)
                if (hist[d] < hist[d - 1] + tol && hist[d] < hist[d - 2] + tol)
                    return d;
            return -1;
        };
        int32_t d = darkValley(0);
        if (d < 0)
            d = darkValley(std::max<uint32_t>(count / 1000, 1));
        if (d >= 0) {
            valley[8] = absBlack = d;
            // With two close bright peaks the dip says little, so black becomes the level below
            // which a twentieth of the pixels lie. The smaller total also tightens the next step:
            // for 16000 pixels its limit is 800 / 16 = 50 instead of 1000.
            if (peak[0] >= 128 && peak[1] - peak[0] <= 29) {
                total = count / 20;
                const int32_t b = firstAbove(hist, total, d - 1);
                if (b >= 0)
                    absBlack = b;
            }
            if (accepted <= 2 && absBlack >= 128) {
                const int32_t b = firstAbove(hist, total / 16, 127);
                absBlack = e = b >= 0 ? b : 127;
            }
        }
    }

    // Slot 9 lies halfway between the tallest peak and the valley before it: valley 100 and peak
    // 220 give 160. If the first peak is tallest, the level comes from the peaks above it and is
    // held at 128 once the tallest of those is brighter than that.
    if (o >= 1) {
        valley[9] = (valley[o - 1] + peak[o]) / 2;
        if (o == 1 && valley[2] > 255)
            valley[8] = e <= valley[8] ? e : absBlack;
    } else {
        int32_t pk = peak[1];
        for (int s = 2; s < accepted; ++s)
            if (bin(hist, peak[s]) > bin(hist, pk))
                pk = peak[s];
        if (pk > 128)
            valley[9] = 128;
        else if (peak[1] == 256)
            valley[9] = absBlack;
        else
            valley[9] = (absBlack + peak[1]) / 2;
    }
    // On light paper with one dominant bright peak, black is set 30 below the peak and capped at
    // 127: a peak of 150 gives 120, one of 200 gives 127.
    if (background >= 128 && o == 0 && peak[0] >= 128) {
        absBlack = valley[8] = peak[0] <= 157 ? peak[0] - 30 : 127;
        if (e + state.halfContrastStep > valley[0])
            *mean = static_cast<uint8_t>(absBlack);
    }
    if (absBlack <= 126 && valley[8] > 255)
        valley[8] = 127;
    // Keeps the level away from the paper: with background 200, step 20 and level 190, 190 + 20
    // exceeds 200, so it drops to 170, though not below the black level.
    if (background >= 128 && valley[8] >= 128 && valley[8] + state.contrastStep > background)
        valley[8] = std::max(absBlack, valley[8] - state.contrastStep);
    // Pulls a black level far above the darkest peak halfway back: peak 20 and level 90 give 55.
    if (absBlack > 2 * peak[0] && absBlack - peak[0] > 30)
        absBlack = (absBlack + peak[0]) / 2;
    *absBlackOut = static_cast<uint8_t>(absBlack);
    return kProcessMethod;
}

void ReduceGrayBy1(const GrayWorkImages &images, const uint8_t *src, const NIDATA &ni, WorkGeometry g, int channel)
{
    const bool colour = ni.InImage.BitsPerPixel == 24 || ni.InImage.BitsPerPixel == 32;
    if (colour && (channel < 0 || channel > 3))
        return;
    // The geometry is a copy, so the caller's factor is untouched. With blocks of one pixel the
    // thumbnail is as large as the page, and images.thumb must have room for that.
    g.factor = 1;
    reduce(images.buffer, src, images.thumb, ni, g, channel);
}

// Counts each row from its first to its last pixel outside the paper band, including paper in
// between. With a band of 180..225, the row 200, 200, 40, 200, 50, 200 adds 40, 200, 50. Rows of
// paper alone add nothing, and if no pixel counts, mean and count are 0. The area must lie inside
// the map, as no bounds are checked here.
void ContentHistogram(const uint8_t *map, int64_t step, const ImageArea &area, uint32_t *hist, uint32_t *count,
                      uint8_t *mean, uint8_t level, const PageState &state)
{
    int lo, hi;
    // A bkmax of 0 means no measured band, so one is formed around the given background level
    // instead.
    if (state.bkmax != 0) {
        lo = state.bkmin < 10 ? 0 : state.bkmin - 10;
        hi = state.bkmax > 245 ? 255 : state.bkmax + 10;
    } else {
        lo = level < 10 ? 0 : level - 10;
        hi = level > 245 ? 255 : level + 10;
    }
    std::fill(hist, hist + kWalkBins, 0u);
    uint32_t counted = 0;
    uint64_t sum = 0;
    auto outside = [&](uint8_t v) { return v < lo || v > hi; };
    for (int64_t y = area.top; y < area.bottom; ++y) {
        const uint8_t *row = map + y * step;
        int64_t a = area.left, b = area.right;
        while (a < b && !outside(row[a]))
            ++a;
        while (b > a && !outside(row[b - 1]))
            --b;
        for (int64_t x = a; x < b; ++x) {
            ++hist[row[x]];
            sum += row[x];
        }
        counted += static_cast<uint32_t>(b - a);
    }
    *mean = counted == 0 ? 0 : static_cast<uint8_t>(static_cast<int>(static_cast<double>(sum) / counted));
    *count = counted;
}

uint32_t PrepareGrayThumbnail(const GrayWorkImages &images, const uint8_t *src, const NIDATA &ni, const WorkGeometry &g,
                              const ImageArea &area, ThumbnailLevels &levels, PageState &state)
{
    uint8_t *buffer = images.buffer;
    int32_t *peak = levels.peak, *valley = levels.valley;
    const int n = levels.n;
    uint8_t *mean = &levels.mean, *absBlack = &levels.absBlack;
    int c = std::min<int>(ni.OutImage.BW.ColorFilter, 3);
    const bool colour = ni.InImage.BitsPerPixel == 24 || ni.InImage.BitsPerPixel == 32;
    if (colour && c == 0) {
        c = chooseChannel(src, ni, g, area, valley);
        // The larger step stays in the page state, so it also affects the level derivation below
        // and later users of that state.
        if (c != 0)
            state.contrastStep += 5;
    }
    reduce(buffer, src, images.thumb, ni, g, c);

    Histogram hist{};
    uint32_t counted = 0;
    const int64_t m = g.margin, P = g.paddedWidth();
    // ContentHistogram indexes the buffer unchecked, so the area is first cut to the page.
    const ImageArea onPage{std::clamp<int64_t>(area.left, 0, g.width), std::clamp<int64_t>(area.top, 0, g.height),
                           std::clamp<int64_t>(area.right, 0, g.width), std::clamp<int64_t>(area.bottom, 0, g.height)};
    ContentHistogram(buffer + m * P + m, P, onPage, hist.data(), &counted, mean, ni.InImage.BackgroundColor, state);
    levels.count = counted;
    // The mean and valleys are saved because the first derivation can change both, and a second
    // one has to start from the same values.
    const uint8_t measured = *mean;
    int32_t valleysBefore[10];
    std::copy(valley, valley + 10, valleysBefore);
    const uint32_t word =
        FindPeaksAndValleys(hist.data(), counted, peak, valley, n, mean, ni.InImage.BackgroundColor, absBlack, state);
    // A first peak above 255 means the walk found none. An empty histogram is not retried, since
    // smoothing has nothing to work on.
    if (counted == 0 || peak[0] <= 255)
        return word;
    // A page without noise has levels of single bins, which the walk never
    // takes for peaks: its levels would all fall to the middle and the ink
    // would be lost. Such a histogram is walked as the paper statistics
    // walk theirs, smoothed.
    SmoothForWalk(hist.data());
    *mean = measured;
    std::copy(valleysBefore, valleysBefore + 10, valley);
    return FindPeaksAndValleys(hist.data(), counted, peak, valley, n, mean, ni.InImage.BackgroundColor, absBlack,
                               state);
}

} // namespace lv::threshold
