/*
 * background_levels.cpp - GetChannelPeakWidths (see background_levels.h).
 */
#include "primitives/background_levels.h"

#include <array>
#include <cstdlib>

#include "frame/logger.h"
#include "primitives/histogram.h"

namespace {

// Chooses one background level for each colour channel from its histogram. Pixels are counted into
// three Channel records that also keep a running mode, and with a mask mode those modes are the
// answer. Otherwise each histogram is despiked, smoothed and scanned for peaks, in that order, and
// chooseLevel picks among the peaks. Rules over all three channels together may then swap the
// choices for the spike levels, the modes or 180.
constexpr int32_t kNoLevel = -10000;
constexpr int kSlots = 10;

struct Mode {
    int32_t level = kNoLevel;
    int32_t count = kNoLevel;
};

struct PeakSlot {
    int32_t level = 0;
    int32_t count = 0;
};

struct Channel {
    std::array<int32_t, 256> h{};
    Mode mode;
    std::array<PeakSlot, kSlots> peaks{};
    int peakCount = 0;
    bool spike = false;
    int32_t spikeLevel = 0;

    // The strict comparison leaves a tie with the level that reached the count first. The mode
    // comes from raw counts, before any flattening or smoothing.
    void count(uint8_t v)
    {
        const int32_t c = ++h[v];
        if (v >= 21 && v <= 254 && c > mode.count) {
            mode.level = v;
            mode.count = c;
        }
    }
};

// Works in place from dark to light: 50000 between neighbours of 1000 and 3000 becomes 2000. The
// highest spike found is the one remembered, and spikeLevel stays 0 when there is none.
void removeSpikes(Channel &ch)
{
    auto &h = ch.h;
    for (int i = 1; i <= 254; ++i)
        if (std::abs(h[i] - h[i - 1]) > 20000 && std::abs(h[i] - h[i + 1]) > 20000 && h[i - 1] < 20000 &&
            h[i + 1] < 20000) {
            h[i] = (h[i - 1] + h[i + 1]) >> 1;
            ch.spike = true;
            ch.spikeLevel = i;
        }
    if (h[255] > 20000)
        ch.spikeLevel = 255;
}

// Scanning from light to dark means that a full list drops the darkest peaks. A flat top two
// levels wide is listed twice, one three levels wide once, at its middle.
void listPeaks(Channel &ch)
{
    const auto &h = ch.h;
    for (int level = 253; level >= 2 && ch.peakCount < kSlots; --level)
        if (h[level] >= h[level - 1] && h[level] >= h[level + 1] && h[level] > h[level - 2] &&
            h[level] > h[level + 2] && h[level] > 1000)
            ch.peaks[ch.peakCount++] = {level, h[level]};
}

/* How far the smoothed histogram falls strictly away from the peak while
 * staying above 500. */
int32_t peakWidth(const std::array<int32_t, 256> &h, int p)
{
    // Take 5000 at level 100, with 2000 and 300 at 99 and 98, and 3000, 1000 and 400 at 101 to
    // 103. The upper side gives r = 2, the lower side adds level 99, and the width is 4. A peak
    // without slopes gives 1.
    int32_t r = 0;
    if (p + 1 <= 253 && h[p + 1] > 500 && h[p + 1] < h[p] && h[p + 2] < h[p + 1]) {
        r = 1;
        for (int j = p + 2; j != 254 && h[j] > 500 && h[j + 1] < h[j]; ++j)
            ++r;
    }
    if (p >= 3 && h[p - 1] > 500 && h[p - 2] < h[p - 1] && h[p - 1] < h[p]) {
        int32_t n = r;
        for (int j = p - 2; j != 1 && h[j] > 500 && h[j - 1] < h[j]; --j)
            ++n;
        return n + 2;
    }
    return r + 1;
}

struct Choice {
    int32_t level;
    int32_t count;
};

Choice chooseLevel(const Channel &ch, const char *name)
{
    // First and second peak by a two-place ranking with strict comparisons.
    PeakSlot first{0, -1};
    PeakSlot second{0, -1};
    bool haveFirst = false;
    for (const PeakSlot &s : ch.peaks) {
        if (!haveFirst) {
            first = s;
            haveFirst = true;
        } else if (s.count > first.count) {
            if (first.count > second.count)
                second = first;
            first = s;
        } else if (s.count > second.count) {
            second = s;
        }
    }
    // Listed peaks exceed 1000, so this holds when fewer than two remain; with none the choice is
    // level 0.
    if (second.count <= 800)
        return {first.level, first.count};
    int32_t w1 = peakWidth(ch.h, first.level);
    int32_t w2 = peakWidth(ch.h, second.level);
    if (w1 > 70)
        w1 = 0;
    if (w2 > 70)
        w2 = 0;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d](%s) width_1st=%d ,width_2nd=%d  \n", "LVimageProcess", __LINE__, name, w1, w2);
    const int32_t p1 = first.level;
    const int32_t p2 = second.level;
    bool takeFirst;
    if (w1 == 0 && w2 == 0)
        takeFirst = p1 > p2;
    else
        takeFirst = w1 >= w2;
    if (std::abs(w2 - w1) <= 9)
        takeFirst = p2 <= p1;
    // These tests override the widths: with widths 30 and 12 at levels 90 and 200 the first peak
    // is ahead, but they lie 110 apart across 128, so 200 is taken.
    if (std::abs(p2 - p1) <= 19)
        takeFirst = true;
    else if (std::abs(p2 - p1) > 50 && ((p1 > 128) != (p2 > 128)))
        takeFirst = p1 > 128;
    return takeFirst ? Choice{first.level, first.count} : Choice{second.level, second.count};
}

} // namespace

int GetChannelPeakWidths(const uint8_t *src, int32_t width, int32_t height, int32_t *red, int32_t *green, int32_t *blue,
                         int32_t firstColumn, int32_t endColumn, const uint8_t *mask, int32_t maskMode)
{
    std::array<Channel, 3> ch;
    const int64_t w = width;
    for (int64_t x = firstColumn; x < endColumn; ++x)
        for (int64_t y = 0; y < height; ++y) {
            if (maskMode != 0 && mask[y * w + x] == 255)
                continue;
            const uint8_t *p = src + (y * w + x) * 3;
            ch[0].count(p[0]);
            ch[1].count(p[1]);
            ch[2].count(p[2]);
        }
    *red = ch[0].mode.level;
    *green = ch[1].mode.level;
    *blue = ch[2].mode.level;
    if (maskMode != 0)
        return 0;

    for (Channel &c : ch) {
        // Flattening comes first, or smoothing would spread a spike over its neighbours.
        removeSpikes(c);
        SmoothHistogram5(c.h.data());
        listPeaks(c);
    }
    // Peaks below level 15 in every channel of a many-peaked page are noise.
    bool lowInEach = true;
    for (const Channel &c : ch) {
        bool low = false;
        for (int k = 0; k < c.peakCount; ++k)
            low = low || c.peaks[k].level < 15;
        lowInEach = lowInEach && c.peakCount > 2 && low;
    }
    // Cleared slots stay in the list and peakCount is unchanged; chooseLevel walks all the slots,
    // where a zero count loses to a real peak.
    if (lowInEach)
        for (Channel &c : ch)
            for (PeakSlot &s : c.peaks)
                if (s.level < 15)
                    s = {0, 0};

    static constexpr const char *kNames[3] = {"R", "G", "B"};
    std::array<Choice, 3> chosen{};
    for (int k = 0; k < 3; ++k)
        chosen[k] = chooseLevel(ch[k], kNames[k]);
    int32_t out[3] = {chosen[0].level, chosen[1].level, chosen[2].level};
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] max_R_Level=%d ,max_G_Level=%d  ,max_B_Level=%d in: \n", "LVimageProcess",
         __LINE__, out[0], out[1], out[2]);

    const int32_t spike[3] = {ch[0].spikeLevel, ch[1].spikeLevel, ch[2].spikeLevel};
    // A dark choice far from every spike, with red below its spike: the
    // spikes are the background.
    bool darkFar = out[0] < spike[0];
    // A channel without a spike has 0 here, which is within 100 of a level under 70, so it blocks
    // the rule.
    for (int k = 0; k < 3; ++k)
        darkFar = darkFar && out[k] < 70 && std::abs(out[k] - spike[k]) > 100;
    if (darkFar)
        for (int k = 0; k < 3; ++k)
            out[k] = spike[k];

    // Small chosen peaks while each channel keeps a strong spike level.
    const double total = static_cast<double>(width) * 3.0 * static_cast<double>(height);
    // On a 1000 x 1000 page total is 3000000, so each chosen count must be below 300000. If the
    // rule above fired, red equals its spike and this one fails.
    bool smallPeaks = total > 0 && out[0] < spike[0] && out[1] != spike[1] && out[2] != spike[2];
    for (int k = 0; k < 3; ++k)
        smallPeaks = smallPeaks && static_cast<double>(chosen[k].count) / total < 0.1 && ch[k].h[spike[k]] > 20000;
    if (smallPeaks)
        for (int k = 0; k < 3; ++k)
            out[k] = spike[k];

    // The modes are used together or not at all: a single one at 128 or less gives 180 in all
    // three channels.
    if (out[0] < 40 && out[1] < 40 && out[2] < 40) {
        const bool modesLight = ch[0].mode.level > 128 && ch[1].mode.level > 128 && ch[2].mode.level > 128;
        for (int k = 0; k < 3; ++k)
            out[k] = modesLight ? ch[k].mode.level : 180;
    }
    *red = out[0];
    *green = out[1];
    *blue = out[2];
    return 0;
}
