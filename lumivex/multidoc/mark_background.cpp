// Background marking of the test area: the level of a black or gray
// background from the pixels beside strong edges and from the histogram,
// then every pixel marked; the closing that joins small gaps.
#include "multidoc/mark_background.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "multidoc/pipeline.h"
#include "primitives/histogram.h"

namespace lv::mcd {

namespace {

constexpr int kSamplesPerPass = 21;
// How far a gray lid's ring may read from its declared level and still be
// taken for it: the widest half of the background band.
constexpr int kLidAgreement = 24;

struct Pass {
    int count = 0, state = 0;
    double sum = 0;
};

// One line of a pass in scan direction; returns true when the pass is
// complete. Positions and windows follow the forward scan; the backward
// passes give their lines reversed.
bool sampleLine(const std::vector<int> &L, int g, int h, int m, Pass &ps)
{
    const int64_t n = int64_t(L.size());
    auto accept = [&](double s) { return g == 0 ? s < h : (m < s && s < h); };
    for (int64_t i = 5; i <= n - 7; ++i) {
        const int a = L[size_t(i)], b = L[size_t(i + 1)];
        double s = -1;
        int kind = 0;
        if (ps.state != 2 && b - a >= 31 && a < h && (g == 0 || a > m)) {
            s = (L[size_t(i - 5)] + L[size_t(i - 4)] + L[size_t(i - 3)] + L[size_t(i - 2)] + L[size_t(i - 1)]) / 5.0;
            kind = 1;
        } else if (ps.state != 1 && a - b >= 31 && b < h && (g == 0 || b > m)) {
            s = (L[size_t(i + 1)] + L[size_t(i + 2)] + L[size_t(i + 3)] + L[size_t(i + 4)] + L[size_t(i + 5)]) / 5.0;
            kind = 2;
        }
        if (kind != 0 && accept(s)) {
            ps.sum += s;
            ps.state = kind;
            if (++ps.count >= kSamplesPerPass)
                return true;
        }
    }
    return false;
}

// The four edge-sampling passes; the level, or a negative value when no
// pass completed.
double edgeSampleLevel(const uint8_t *t, int64_t w, int64_t h, int g, int dark, int floor)
{
    double total = 0;
    int completed = 0;
    std::vector<int> line;
    auto row = [&](int64_t y, bool reversed) {
        line.resize(size_t(w));
        for (int64_t x = 0; x < w; ++x)
            line[size_t(reversed ? w - 1 - x : x)] = t[y * w + x];
    };
    auto col = [&](int64_t x, bool reversed) {
        line.resize(size_t(h));
        for (int64_t y = 0; y < h; ++y)
            line[size_t(reversed ? h - 1 - y : y)] = t[y * w + x];
    };
    for (int pass = 0; pass < 4; ++pass) {
        Pass ps;
        bool done = false;
        if (pass == 0)
            for (int64_t y = 0; y < h && !done; ++y)
                row(y, false), done = sampleLine(line, g, dark, floor, ps);
        else if (pass == 1)
            for (int64_t x = w - 1; x >= 1 && !done; --x)
                col(x, false), done = sampleLine(line, g, dark, floor, ps);
        else if (pass == 2)
            for (int64_t y = h - 1; y >= 1 && !done; --y)
                row(y, true), done = sampleLine(line, g, dark, floor, ps);
        else
            for (int64_t x = 0; x < w && !done; ++x)
                col(x, true), done = sampleLine(line, g, dark, floor, ps);
        if (done) {
            total += ps.sum;
            ++completed;
        }
    }
    return completed > 0 ? total / (20.0 * completed) : -1.0;
}

// Level counts of a background page pile up in a few bins: four tables
// taken in turn keep each count's add from waiting on the one before.
struct LevelCounts {
    int32_t table[4][256] = {};
    void add(const uint8_t *p, int64_t n)
    {
        int64_t i = 0;
        for (; i + 4 <= n; i += 4)
            ++table[0][p[i]], ++table[1][p[i + 1]], ++table[2][p[i + 2]], ++table[3][p[i + 3]];
        for (; i < n; ++i)
            ++table[0][p[i]];
    }
    void sumInto(int32_t *hist) const
    {
        for (int k = 0; k < 256; ++k)
            hist[k] += table[0][k] + table[1][k] + table[2][k] + table[3][k];
    }
};

// Eight bytes from p all equal to v.
bool allOf(const uint8_t *p, uint8_t v)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word == 0x0101010101010101ull * v;
}

int32_t bin(const int32_t *hist, int64_t k) { return k < 0 || k > 255 ? 0 : hist[k]; }

// The fullest bin below the level that holds more than the level's.
int peakBelow(const int32_t *hist, int u)
{
    int best = -1;
    for (int k = std::min(u, 256) - 1; k >= 0; --k)
        if (bin(hist, k) > bin(hist, u) && (best < 0 || hist[k] > hist[best]))
            best = k;
    return best;
}

// The card flag's lift of the level; *shownBin the logged bin.
double cardLevel(const int32_t *hist, double level, int g, int *shownBin)
{
    const double mid = (level + 128) / 2;
    const int b = int(mid);
    *shownBin = 0;
    if (b >= 256)
        return level;
    int64_t above = 0;
    for (int k = b; k < 256; ++k)
        above += hist[k];
    if (above < 30001)
        return level;
    if (g != 0)
        return level + 10;
    if (bin(hist, b) > 100 && bin(hist, b - 1) < bin(hist, b + 1)) {
        int c = b - 1;
        while (c >= 1 && bin(hist, c) >= 101 && bin(hist, c - 1) < bin(hist, c + 1))
            --c;
        *shownBin = c;
        return std::max(double(c), level);
    }
    *shownBin = b;
    return mid;
}

// The level refined (a sampled one) and the band of a gray
// background.
void grayBand(const int32_t *hist, double *level, int g, bool refine, MarkResult *out)
{
    int u = int(*level);
    // The window reaches from below the lower to above the higher of the
    // measured and the declared level: the edges' level is 5 % high and the
    // card flag lifts it by 10 more, which put a backing declared at 128
    // below the window.
    for (int k = std::max(std::min(u, g) - 15, 1); refine && k <= std::min(std::max(u, g) + 14, 254); ++k)
        if (hist[k] > hist[k - 1] && hist[k] > hist[k + 1] && hist[k] > 10000) {
            *level = k;
            break;
        }
    MDBG(2, "", "", "\n [%s:%d]  \n background_avg(modify): %f \n", "MCDMarkBackground", __LINE__, *level);
    u = int(*level);
    int upper = 0, lower = 0;
    for (int k = std::max(u, 1); k <= 254; ++k)
        if (hist[k] < hist[k - 1] && hist[k] <= hist[k + 1]) {
            upper = k;
            break;
        }
    if (upper - u > 24 || upper - u < 8)
        upper = u + 20;
    for (int k = std::min(u, 254); k >= 1; --k)
        if (hist[k] < hist[k + 1] && hist[k] <= hist[k - 1]) {
            lower = k;
            break;
        }
    if (u - lower > 24 || u - lower < 8)
        lower = u - 20;
    out->upper = upper;
    out->lower = lower;
}

// The analysis histogram: rows 0 .. h - 2 and columns 0 .. w - 2, smoothed
// twice.
void analysisHistogram(const uint8_t *t, int64_t w, int64_t h, int32_t *hist)
{
    LevelCounts counts;
    for (int64_t y = 0; y + 1 < h; ++y)
        counts.add(t + y * w, w - 1);
    counts.sumInto(hist);
    SmoothHistogram5(hist);
    SmoothHistogram5(hist);
}

// The background level from the edge samples and the histograms, before
// the gray band is refined, with the analysis histogram in hist; *reported is the level
// before the card flag's lift. False when a black backing has no level.
bool sampledLevel(const uint8_t *t, int64_t w, int64_t h, bool cardFlag, int g, int32_t *hist, double *level,
                  double *reported)
{
    const int dark = g == 0 ? 45 : 130, floor = g == 0 ? 0 : 80;
    *level = w > 0 && h > 0 ? edgeSampleLevel(t, w, h, g, dark, floor) : -1.0;
    MDBG(2, "", "", "\n [%s:%d]  \n background_avg: %f \n", "MCDMarkBackground", __LINE__, *level);
    // The edges are sampled on their dark side between 80 and 130: a lid
    // lighter than that gives none. The histogram search below looks for a
    // black backing, and on a gray lid would take a dark band of a
    // document (a card's header) for one; the declared level stands.
    if (*level < 0 && g != 0)
        *level = g;
    if (*level < 0) {
        int32_t all[256] = {};
        LevelCounts counts;
        counts.add(t, w * h - 1);
        counts.sumInto(all);
        if (all[0] > all[1] && all[0] >= 2001) {
            *level = 5;
        } else {
            for (int k = 1; k <= 69; ++k)
                if (all[k] >= all[k - 1] && all[k] >= all[k + 1] && all[k] >= 2001) {
                    *level = k + 5;
                    break;
                }
        }
        if (*level < 0) {
            MDBG(2, "", "", "\n [%s:%d]  \n %s \n", "MCDMarkBackground", __LINE__, "Didn't find black background!");
            return false;
        }
        MDBG(2, "", "", "\n [%s:%d]  \n background_avg2: %f \n", "MCDMarkBackground", __LINE__, *level);
    }
    analysisHistogram(t, w, h, hist);
    const int peak = peakBelow(hist, int(*level));
    if (peak > 0) {
        if (g == 0)
            *level = peak + 15;
        else if (peak >= 71 && peak <= 127)
            *level = peak;
    }
    *reported = *level;
    int shown = peak > 0 ? peak : 0;
    if (cardFlag)
        *level = cardLevel(hist, *level, g, &shown);
    MDBG(2, "", "", "\n [%s:%d]  \n background_avg: %f \n", "MCDMarkBackground", __LINE__, *level);
    MDBG(2, "", "", "\n [%s:%d]  \n background_max(gray_level): %d \n", "MCDMarkBackground", __LINE__, shown);
    return true;
}

} // namespace

// Isolated marks and thin lines go: a marked pixel with more than 4
// background neighbours becomes background, in raster order and in place,
// so a pixel sees the changes made before it. Eight pixels of background
// change nothing, nor do eight marked ones under ten marked ones: each of
// them has at most the three below and one beside as background. Both are
// passed over at once.
void dropIsolatedMarks(uint8_t *mark, int64_t w, int64_t h)
{
    const int64_t mw = w + 2;
    for (int64_t y = 1; y + 1 < h; ++y) {
        uint8_t *row = mark + (y + 1) * mw + 1;
        for (int64_t x = 1; x + 1 < w;) {
            uint8_t *p = row + x;
            if (x + 8 < w) {
                if (allOf(p, 0)) {
                    x += 8;
                    continue;
                }
                if (allOf(p, 255) && allOf(p - mw - 1, 255) && allOf(p - mw + 1, 255)) {
                    x += 8;
                    continue;
                }
            }
            if (*p == 255) {
                const int zeros = (p[-mw - 1] == 0) + (p[-mw] == 0) + (p[-mw + 1] == 0) + (p[-1] == 0) + (p[1] == 0) +
                                  (p[mw - 1] == 0) + (p[mw] == 0) + (p[mw + 1] == 0);
                if (zeros > 4)
                    *p = 0;
            }
            ++x;
        }
    }
}

int ringMedian(const uint8_t *t, int64_t w, int64_t h)
{
    uint64_t counts[256] = {};
    uint64_t n = 0;
    auto add = [&](int64_t x, int64_t y) { ++counts[t[y * w + x]], ++n; };
    for (int64_t x = 0; x < w; ++x)
        add(x, 0), add(x, h - 1);
    for (int64_t y = 1; y + 1 < h; ++y)
        add(0, y), add(w - 1, y);
    uint64_t seen = 0;
    for (int k = 0; k < 256; ++k)
        if ((seen += counts[k]) * 2 > n)
            return k;
    return 255;
}

int markBackgroundLevels(const uint8_t *t, int64_t w, int64_t h, uint8_t *mark, bool cardFlag, int g, MarkResult *out)
{
    const int64_t mw = w + 2;
    int32_t hist[256] = {};
    double level = -1, reported = -1;
    // On a gray lid the edge samples read the dark side of every strong
    // edge between 80 and 130: the print inside a document as well as the
    // lid around it. A long receipt's gray text lines outnumber the lid's
    // edges, their level marked the lid as document, and the window that
    // refines a sampled level took the print's peak near the lid for it.
    // The lid lies around the documents: where the page's outermost ring
    // reads near the declared level, the ring's level is the lid's.
    const int ring = g != 0 && w > 0 && h > 0 ? ringMedian(t, w, h) : -1;
    const bool lidOnRing = ring >= 0 && std::abs(ring - g) <= kLidAgreement;
    if (lidOnRing) {
        MDBG(2, "", "", "\n [%s:%d]  \n background_avg(ring): %d \n", "MCDMarkBackground", __LINE__, ring);
        analysisHistogram(t, w, h, hist);
        level = reported = ring;
    } else if (!sampledLevel(t, w, h, cardFlag, g, hist, &level, &reported)) {
        return 1;
    }
    if (g != 0) {
        grayBand(hist, &level, g, !lidOnRing, out);
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const int v = t[y * w + x];
                mark[(y + 1) * mw + x + 1] = v >= out->lower && v <= out->upper ? 0 : 255;
            }
    } else {
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x) {
                const int v = t[y * w + x];
                mark[(y + 1) * mw + x + 1] = v <= level || v < 26 ? 0 : 255;
            }
    }
    dropIsolatedMarks(mark, w, h);
    out->level = int(cardFlag ? reported : level);
    return 0;
}

// The 3 x 3 steps work on the interior, rows and columns 2 to size - 3.
// Dilation: a pixel of the interior that is 255 sets itself and its four
// neighbours to 255, which the frame's inner ring may take too; every
// other interior pixel is 0 and the rest keeps its value. Computed pixel by
// pixel from its sources, without a branch, so rows vectorise.
void dilate(const uint8_t *src, int64_t w, int64_t h, uint8_t *dst)
{
    std::memcpy(dst, src, size_t(w * h));
    if (w < 5 || h < 5)
        return;
    // The sources of three rows in turn: 255 where an interior pixel is 255.
    std::vector<uint8_t> rows(size_t(3 * w), 0);
    auto sources = [&](int64_t y, uint8_t *m) {
        const bool interior = y >= 2 && y <= h - 3;
        const uint8_t *s = src + y * w;
        for (int64_t x = 2; x <= w - 3; ++x)
            m[x] = interior && s[x] == 255 ? 255 : 0;
    };
    uint8_t *up = rows.data(), *mid = up + w, *down = mid + w;
    sources(1, mid);
    for (int64_t y = 1; y <= h - 2; ++y) {
        sources(y + 1, down);
        const uint8_t *s = src + y * w;
        uint8_t *d = dst + y * w;
        // Interior pixels drop their own value; the frame's keep it.
        const uint8_t keep = y >= 2 && y <= h - 3 ? 0 : 255;
        for (int64_t x = 2; x <= w - 3; ++x)
            d[x] = uint8_t(mid[x] | mid[x - 1] | mid[x + 1] | up[x] | down[x] | (s[x] & keep));
        d[1] = uint8_t(mid[2] | s[1]);
        d[w - 2] = uint8_t(mid[w - 3] | s[w - 2]);
        uint8_t *oldUp = up;
        up = mid, mid = down, down = oldUp;
    }
}

// Erosion: an interior 255 with a 0 to its left or right becomes 0.
void erode(const uint8_t *src, int64_t w, int64_t h, uint8_t *dst)
{
    std::memcpy(dst, src, size_t(w * h));
    for (int64_t y = 2; y < h - 2; ++y) {
        const uint8_t *s = src + y * w;
        uint8_t *d = dst + y * w;
        for (int64_t x = 2; x < w - 2; ++x) {
            const bool cut = (s[x] == 255) & ((s[x - 1] == 0) | (s[x + 1] == 0));
            d[x] = cut ? 0 : s[x];
        }
    }
}

int markBackground(Page &pg)
{
    WorkingImages &wi = pg.wi;
    const int64_t w = wi.reduceWidth, h = wi.reduceHeight;
    if (!wi.mark.allocate(uint64_t(w + 2) * uint64_t(h + 2)))
        return failMemory(pg, "Memory allocate fail (Mark_background_image) ! "), -1;
    MarkResult mr;
    const int r =
        markBackgroundLevels(wi.testArea.get(), w, h, wi.mark.get(), pg.cardFlag, pg.ni.InImage.BackgroundColor, &mr);
    MDBG(1, "", "", "\n[%s:%d] \nMarkBackReturn_value: %d\n", "MultiCropDeskew", __LINE__, r);
    wi.backgroundLevel = mr.level;
    wi.upperBound = mr.upper;
    wi.lowerBound = mr.lower;
    return r;
}

bool bordersFilled(const Page &pg)
{
    const WorkingImages &wi = pg.wi;
    const int64_t w = wi.reduceWidth, h = wi.reduceHeight, mw = w + 2;
    MDBG(1, "", "", "\n[%s:%d] \nMarkBack_W: %d\nMarkBack_H: %d\n", "MultiCropDeskew", __LINE__, int(w + 2),
         int(h + 2));
    if (w == 0 || h == 0)
        return false;
    int64_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int64_t y = 1; y <= h; ++y)
        s1 += wi.mark[uint64_t(y * mw + 1)], s2 += wi.mark[uint64_t(y * mw + w)];
    for (int64_t x = 1; x <= w; ++x)
        s3 += wi.mark[uint64_t(mw + x)], s4 += wi.mark[uint64_t(h * mw + x)];
    s1 /= h, s2 /= h, s3 /= w, s4 /= w;
    MDBG(1, "", "", "\n[%s:%d] \nsum1: %d\nsum2: %d\nsum3: %d\nsum4: %d\n", "MultiCropDeskew", __LINE__, int(s1),
         int(s2), int(s3), int(s4));
    return s1 > 250 && s2 > 250 && s3 > 250 && s4 > 250;
}

int closeMarkedArea(Page &pg)
{
    WorkingImages &wi = pg.wi;
    const int64_t w = wi.reduceWidth + 2, h = wi.reduceHeight + 2;
    // The first dilation and erosion copy their whole source into them.
    if (!wi.testArea.allocateUnfilled(uint64_t(w) * uint64_t(h)))
        return failMemory(pg, "Memory allocate fail (label_image) ! ");
    if (!wi.erosion.allocateUnfilled(uint64_t(w) * uint64_t(h)))
        return failMemory(pg, "Memory allocate fail (Erosion_image) ! ");
    dilate(wi.mark.get(), w, h, wi.testArea.get());
    dilate(wi.testArea.get(), w, h, wi.erosion.get());
    erode(wi.erosion.get(), w, h, wi.testArea.get());
    erode(wi.testArea.get(), w, h, wi.erosion.get());
    std::memset(wi.testArea.get(), 0, size_t(w * h));
    return kOk;
}

} // namespace lv::mcd
