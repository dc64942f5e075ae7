// The blank-page detector's histogram stage: dark bands, the histogram's
// peaks and valley, paper and background levels, the bottom trim, the
// whitening of background around the paper and the border width.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "blankpage/blank_page.h"
#include "blankpage/detector_state.h"
#include "frame/logger.h"
#include "primitives/two_level.h"

namespace lv::blank {

namespace {

constexpr int kBand = 59; // rows of the top and bottom bands

/* A dark band along the top or the bottom (white background),
 * counted in the block means so that a thin line is seen wherever it
 * falls. */
void darkBandTestIR(DetectorState &s);

/* A band's dark cells reach nine tenths of the page's columns, the two
 * outermost on either side among them. */
bool bandSpansThePage(const DetectorState &s, bool top)
{
    const int edge = top ? s.topBandEdge : s.bottomBandEdge;
    const int y0 = top ? 0 : std::max(s.H - kBand, 0), y1 = top ? std::min(kBand, s.H) : s.H;
    int reached = 0, first = s.W, last = -1;
    for (int x = 0; x < s.W; ++x)
        for (int y = y0; y < y1; ++y)
            if (s.meanAt(x, y) < edge) {
                ++reached;
                first = std::min(first, x), last = x;
                break;
            }
    return reached * 10 >= s.W * 9 && first <= 1 && last >= s.W - 2;
}

/* Cells a crop may leave between the image's border and the page's edge
 * (2.5 mm). */
constexpr int kCropSlackCells = 5;
/* Levels two stretches of one paper differ by at most in the means. */
constexpr int kSamePaperLevels = 6;

/* The line found k cells from the border lies within the crop's slack on
 * the page itself: its darkest page row among the rows of cells k - 1 to
 * k + 1 (by the mean of the middle four fifths of the columns) is at most
 * 2.5 mm from the border. Counted in cells, the slack reached up to a
 * cell and the grid's offset further, and a rule 3 mm inside a cropped
 * page was taken for the edge's shadow. A line of print black is no
 * shadow wherever it lies: a rule 2 mm inside a cropped page was. */
bool lineWithinSlack(const DetectorState &s, bool top, int k)
{
    if (s.imageStep == 0)
        return true; // a bilevel page: the cells are all there is
    const int cell0 = top ? k - 1 : s.H - 2 - k, cell1 = top ? k + 1 : s.H - k;
    const int r0 = std::max(s.gridOffsetY + cell0 * s.scale, 0);
    const int r1 = std::min(s.gridOffsetY + (cell1 + 1) * s.scale, s.line);
    const int x0 = s.pixel / 10, x1 = s.pixel - s.pixel / 10;
    const size_t rowLen = size_t(s.pixel) * size_t(s.imageStep);
    int core = top ? 0 : s.line - 1;
    int64_t darkest = INT64_MAX;
    for (int y = r0; y < r1; ++y) {
        int64_t sum = 0;
        const uint8_t *row = s.image + size_t(y) * rowLen + 1;
        for (int x = x0; x < x1; ++x)
            sum += row[size_t(x) * size_t(s.imageStep)];
        if (sum < darkest)
            darkest = sum, core = y;
    }
    const int fromBorder = top ? core : s.line - 1 - core;
    return fromBorder <= kCropSlackMm * s.dpmm && darkest >= int64_t(kBlackLevel) * (x1 - x0);
}

/* A band's line lies within the crop's slack of the image's border, or
 * with something else than the paper beyond it: the level of the cells
 * between it and the border differs from the level of as many cells on
 * its other side. */
bool bandLiesAtThePapersEdge(DetectorState &s, bool top)
{
    const int edge = top ? s.topBandEdge : s.bottomBandEdge;
    const int depth = std::min(kBand, s.H);
    auto row = [&](int k) { return top ? k : s.H - 1 - k; }; // k cells from the border
    // The line's distance from the border in every column that reaches
    // it, and its median.
    std::vector<int> rows;
    for (int x = 0; x < s.W; ++x)
        for (int k = 0; k < depth; ++k)
            if (s.meanAt(x, row(k)) < edge) {
                rows.push_back(k);
                break;
            }
    if (rows.empty())
        return true;
    std::nth_element(rows.begin(), rows.begin() + long(rows.size() / 2), rows.end());
    const int line = rows[rows.size() / 2];
    s.darkBandLine = line;
    if (line <= kCropSlackCells && lineWithinSlack(s, top, line))
        return true;
    // From the border's next row to two short of the line, and as many
    // from two past it.
    auto mean = [&](int k0, int k1) {
        int64_t sum = 0, n = 0;
        for (int k = k0; k < k1 && k < s.H; ++k)
            for (int x = 0; x < s.W; ++x) {
                sum += s.meanAt(x, row(k));
                ++n;
            }
        return n == 0 ? -1 : int(sum / n);
    };
    const int outer = mean(1, line - 1), inner = mean(line + 2, line + 2 + (line - 2));
    return outer < 0 || inner < 0 || std::abs(outer - inner) > kSamePaperLevels;
}

/* The shadow of a page's top or bottom edge on a white backing runs
 * across the whole page, from side to side, at the paper's edge. A
 * printed rule or a line of text within the band stops short of the
 * sides; a line from side to side with paper of one level on both sides
 * is printed on the page (a rule under a letterhead, a footer's line):
 * taken for the shadow, it was whitened and the page called blank. Where
 * the backing is as light as the paper, such a shadow stays content. */
bool edgeShadow(DetectorState &s, bool top) { return bandSpansThePage(s, top) && bandLiesAtThePapersEdge(s, top); }

void darkBandTest(DetectorState &s)
{
    if (s.ir) {
        darkBandTestIR(s);
        return;
    }
    if (s.bg <= 170)
        return;
    auto bandEdge = [&](int y0, int y1, int &sum) {
        int32_t h[256] = {};
        for (int y = std::max(0, y0); y < y1 && y < s.H; ++y)
            for (int x = 29; x < s.W - 29; ++x)
                ++h[s.meanAt(x, y)];
        int peak = 0;
        for (int i = 1; i < 256; ++i)
            if (h[i] > h[peak])
                peak = i;
        int edge = peak;
        if (h[peak] > 99) {
            edge = 0;
            for (int i = peak - 1; i > 0; --i)
                if (h[i] <= 99) {
                    edge = i;
                    break;
                }
        }
        sum = 0;
        for (int i = 0; i <= edge; ++i)
            sum += h[i];
        return edge;
    };
    int sumTop = 0, sumBottom = 0;
    s.topBandEdge = bandEdge(0, kBand, sumTop);
    s.bottomBandEdge = bandEdge(s.H - kBand, s.H, sumBottom);
    if (sumBottom > sumTop && sumBottom < 4 * s.W && edgeShadow(s, false)) {
        s.darkBand = 1, s.darkBandAtTop = 0;
    } else if (sumBottom < sumTop && sumTop < 4 * s.W && edgeShadow(s, true)) {
        s.darkBand = 1, s.darkBandAtTop = 1;
    }
}

/* The infrared twin's dark band test: all columns, and each band compared with
 * the upper side of the other. */
void darkBandTestIR(DetectorState &s)
{
    if (s.irNoneCropped || s.bg <= 170)
        return;
    struct Band {
        int lower = 0, upper = 0;
        int64_t sumLower = 0, sumUpper = 0;
    };
    auto band = [&](int y0, int y1) {
        int32_t h[256] = {};
        for (int y = std::max(0, y0); y < y1 && y < s.H; ++y)
            for (int x = 0; x < s.W; ++x)
                ++h[s.meanAt(x, y)];
        int peak = 0;
        for (int i = 1; i < 256; ++i)
            if (h[i] > h[peak])
                peak = i;
        Band b;
        b.lower = b.upper = peak;
        if (h[peak] > 99) {
            b.lower = 0;
            for (int i = peak - 1; i > 0; --i)
                if (h[i] <= 99) {
                    b.lower = i;
                    break;
                }
            b.upper = 0;
            for (int i = peak + 1; i <= 255; ++i)
                if (h[i] <= 99) {
                    b.upper = i;
                    break;
                }
        }
        for (int i = 0; i <= b.lower; ++i)
            b.sumLower += h[i];
        for (int i = b.upper; i <= 255; ++i)
            b.sumUpper += h[i];
        return b;
    };
    const Band top = band(0, kBand), bottom = band(s.H - kBand, s.H);
    s.topBandEdge = top.lower;
    s.bottomBandEdge = bottom.lower;
    auto ratioBelow = [](int64_t a, int64_t b, int64_t divisor) {
        return divisor != 0 && std::abs(double(a - b)) / double(divisor) < 0.35;
    };
    if (bottom.sumLower > top.sumLower) {
        if (ratioBelow(top.sumUpper, bottom.sumLower, top.sumUpper) && bottom.sumLower < 4 * s.W &&
            edgeShadow(s, false))
            s.darkBand = 1, s.darkBandAtTop = 0;
    } else if (bottom.sumLower < top.sumLower) {
        if (ratioBelow(top.sumLower, bottom.sumUpper, top.sumLower) && top.sumLower < 4 * s.W &&
            edgeShadow(s, true))
            s.darkBand = 1, s.darkBandAtTop = 1;
    }
}

/* Spikes out, two passes of a five-bin mean, the peak floor. */
void smoothHistogram(DetectorState &s)
{
    int32_t *h = s.hist;
    if (h[0] - h[1] > 20000)
        h[0] = h[1] == 0 ? 0 : h[1] - 1;
    h[255] = h[254];
    for (int i = 1; i <= 254; ++i)
        if (h[i] > h[i - 1] && h[i] - h[i - 1] > 20000 && h[i] > h[i + 1] && h[i] - h[i + 1] > 20000) {
            h[i] = (h[i - 1] + h[i + 1]) / 2;
            s.backgroundPeak = i;
        }
    MDBG(1, "", "", "[%s:%d] in , BackgroundPeak= %d\n", __FILE_NAME__, __LINE__, s.backgroundPeak);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 2; i <= 252; ++i)
            h[i] = (h[i - 2] + h[i - 1] + h[i] + h[i + 1] + h[i + 2]) / 5;
    s.peakFloor = std::min(*std::max_element(h, h + 256) >> 2, 100);
}

/* Levels a gray backing's peak lies within around the level the record
 * gives it. */
constexpr int kGrayBackingNoise = 12;

/* Up to three peaks, the valley after the first, the highest bin. */
int findPeaks(DetectorState &s)
{
    const int32_t *hist = s.hist;
    auto h = [&](int i) { return i < 0 || i > 255 ? 0 : hist[i]; };
    int n = 0;
    int *level[3] = {&s.firstPeakLevel, &s.secondPeakLevel, &s.thirdPeakLevel};
    int *num[3] = {&s.firstPeakNum, &s.secondPeakNum, &s.thirdPeakNum};
    for (int i = 1; i <= 253; ++i) {
        // The infrared twin takes plain peaks above 100 and never merges them.
        const bool candidate =
            s.ir ? h(i - 2) <= h(i - 1) && h(i - 1) <= h(i) && h(i) >= h(i + 1) && h(i + 1) > h(i + 2) && h(i) > 100
                 : ((h(i - 2) < h(i - 1) && h(i - 1) <= h(i) && h(i) > h(i + 1) && h(i + 1) > h(i + 2)) ||
                    (h(i) >= s.nMaxHistValue && h(i) > h(i - 3) && h(i) > h(i + 3))) &&
                       h(i) > s.peakFloor;
        bool storedLater = false;
        if (candidate) {
            bool near = false;
            for (int k = 0; k < 3 && !s.ir; ++k)
                if (*level[k] != 0 && std::abs(*level[k] - i) <= 9)
                    near = true;
            if (!near)
                ++n;
            if (n >= 1 && n <= 3) {
                *level[n - 1] = i;
                *num[n - 1] = h(i);
                storedLater = n >= 2;
            }
        }
        if (n == 1 && s.valleyLevel == 0 && !storedLater && h(i - 2) >= h(i - 1) && h(i - 1) >= h(i) &&
            h(i) <= h(i + 1) && h(i + 1) <= h(i + 2))
            s.valleyLevel = i;
        if (h(i) > s.nMaxHistValue)
            s.nMaxHistValue = h(i), s.nMaxHistIndex = i;
    }
    // End peaks at bins 1 and 0 go in front of the others. With three
    // stored, an end peak within the merge's reach of the first is that
    // peak found again (ink of level 0 smoothed into bin 2, or a bin-1
    // candidate the loop took): counted as a fourth, no peak rule applied,
    // and the backing around a page holding a long dark rule was never
    // whitened.
    auto pushFront = [&](int lvl, int count) {
        if (!s.ir && n == 3 && s.firstPeakLevel != 0 && std::abs(s.firstPeakLevel - lvl) <= 9)
            return;
        ++n;
        if (n == 2 || n == 3) {
            if (n == 3)
                s.thirdPeakLevel = s.secondPeakLevel, s.thirdPeakNum = s.secondPeakNum;
            s.secondPeakLevel = s.firstPeakLevel, s.secondPeakNum = s.firstPeakNum;
            s.firstPeakLevel = lvl, s.firstPeakNum = count;
            s.valleyLevel = 0;
        }
    };
    if (h(1) > h(0) && h(1) > h(2) && h(1) > (s.ir ? 100 : s.peakFloor))
        pushFront(1, h(1));
    if (h(1) > s.nMaxHistValue)
        s.nMaxHistValue = h(1), s.nMaxHistIndex = 1;
    if (h(0) > h(1) && (h(1) > h(2) || h(0) > h(2)) && h(0) > s.peakFloor) {
        pushFront(1, h(0));
        if (h(1) > s.nMaxHistValue)
            s.nMaxHistValue = h(0), s.nMaxHistIndex = 1;
    }
    // A light backing whose levels run flat into the scale's end never
    // falls off on its far side, and no peak of it was found (paper of 215
    // on a backing of 250 with noise of 4): the backing was never
    // whitened, the paper's edge against it made the largest area and a
    // rule near the top was called blank. The record gives the backing's
    // level; where the valley after the paper's peak lies under the
    // backing's noise around that level (the two apart), its fullest bin
    // within that noise, as full as a peak must be, is its peak. A
    // backing of 252 over paper of 238, both noisy, has no valley between
    // them: taken apart, the profile swapped paper and backing.
    const int backingFrom = s.declaredBackground - kGrayBackingNoise;
    if (n == 1 && s.bg == 255 && s.declaredBackground != 255 && s.valleyLevel > s.firstPeakLevel &&
        s.valleyLevel <= backingFrom) {
        int b = backingFrom;
        for (int i = b + 1; i <= 255; ++i)
            if (h(i) > h(b))
                b = i;
        if (h(b) > s.peakFloor) {
            s.secondPeakLevel = b, s.secondPeakNum = h(b);
            n = 2;
        }
    }
    s.numOfPeak = n;
    if (s.firstPeakLevel == 0 && n == 0 && s.secondPeakLevel == 0) {
        if (s.numberOfExtreme <= 0.5 * s.nSize)
            return BP_NO_PEAK;
        s.isAfterGrayQualityImage = 1;
        s.secondPeakLevel = 255;
        s.numOfPeak = 2;
        s.backLevel = s.bg >= 128 ? 255 : 0;
        s.valleyLevel = s.bg >= 128 ? 250 : 20;
        return 1; // straight to the peak logs, past the correction
    }
    return 0;
}

/* Three peaks reduced to two by the background colour. */
void correctPeaks(DetectorState &s)
{
    if (s.numOfPeak != 3) {
        s.isAfterGrayQualityImage = 0, s.backLevel = 0;
        return;
    }
    s.isAfterGrayQualityImage = 0, s.backLevel = 0;
    auto dropSecond = [&] {
        s.secondPeakLevel = s.thirdPeakLevel, s.secondPeakNum = s.thirdPeakNum;
        s.numOfPeak = 2;
    };
    auto secondBecomesFirst = [&] {
        s.firstPeakLevel = s.secondPeakLevel, s.firstPeakNum = s.secondPeakNum;
        dropSecond();
    };
    if (s.bg == 255 && s.firstPeakLevel > 128 && s.secondPeakLevel > 128) {
        if (s.firstPeakNum > s.secondPeakNum) {
            s.valleyLevel = s.secondPeakLevel + 20;
            dropSecond();
        } else if (s.thirdPeakLevel >= s.secondPeakLevel + 20) {
            s.valleyLevel = s.secondPeakLevel + 20;
            secondBecomesFirst();
        } else {
            s.valleyLevel = (s.thirdPeakLevel + s.secondPeakLevel) / 2;
            secondBecomesFirst();
        }
    } else if (s.bg > 0 && s.bg < 255 && std::abs(s.secondPeakLevel - s.declaredBackground) <= kGrayBackingNoise &&
               s.thirdPeakLevel > s.secondPeakLevel) {
        // A gray backing's peak between a darker one and the paper: the
        // darker one is ink (a long dark rule makes a peak of its own).
        // Kept as three, the backing was never whitened, the paper's edge
        // against it made areas all around the page, and their boxes,
        // summed before the rule's, left the rule no density.
        secondBecomesFirst();
        s.valleyLevel = 0; // the column profile takes the middle
    } else if (s.bg == 0 && s.secondPeakNum != 0 &&
               ((s.firstPeakLevel <= 39 && s.secondPeakLevel <= 39 &&
                 std::abs(s.firstPeakNum - s.secondPeakNum) / s.secondPeakNum > 5) ||
                // Black ink or the black end beside a black backing up to
                // 60 (the levels the record's clamp calls black) is one
                // dark group: kept apart, the backing was never whitened.
                (s.firstPeakLevel <= 19 && s.secondPeakLevel <= 60))) {
        if (s.firstPeakNum > s.secondPeakNum) {
            s.valleyLevel = s.secondPeakLevel + 20;
            dropSecond();
        } else {
            secondBecomesFirst();
            s.valleyLevel = s.firstPeakLevel + 20;
        }
    }
}

/* Paper and background levels from a column profile, read in
 * the block means: a thin mark crossing the column, hit by the sampled
 * plane at some rows and not at others, made the profile change twice
 * more and swapped paper and backing. */
void columnProfile(DetectorState &s)
{
    const int x = std::min(s.W / 2 + 10, s.W - 1);
    const int x2 = std::min(s.W / 2 + 20, s.W - 1);
    if (s.valleyLevel == 0)
        s.valleyLevel = (s.secondPeakLevel + s.firstPeakLevel) / 2;
    if (s.valleyLevel <= 34 && s.firstPeakLevel <= 19)
        s.valleyLevel = (s.secondPeakLevel + s.firstPeakLevel) / 2;
    const int v = s.valleyLevel;
    std::vector<uint8_t> profile(size_t(s.H));
    int dark = 0, light = 0, changes = 0, crossings = 0;
    for (int y = 0; y < s.H; ++y) {
        profile[size_t(y)] = s.meanAt(x, y) < v ? 1 : 2;
        (profile[size_t(y)] == 1 ? dark : light) += 1;
        if (y >= 1) {
            changes += profile[size_t(y)] != profile[size_t(y - 1)];
            const int p = s.meanAt(x2, y), q = s.meanAt(x2, y - 1);
            crossings += (p > v && q < v) || (p < v && q > v);
        }
    }
    const int p1 = s.firstPeakLevel, p2 = s.secondPeakLevel;
    auto ends = [&](uint8_t value) {
        if (s.H < 6)
            return false;
        for (int y : {0, 1, 2, s.H - 1, s.H - 2, s.H - 3})
            if (profile[size_t(y)] != value)
                return false;
        return true;
    };
    auto set = [&](int back, int paper, int spans) {
        s.backLevel = back, s.paperLevel = paper, s.paperSpansColumn = spans;
    };
    auto byMajority = [&] { dark > light ? set(p2, p1, 0) : set(p1, p2, 0); };
    if (s.isAfterGrayQualityImage == 1) {
        byMajority();
    } else if (ends(1)) {
        // A black or gray backing's peak lies near the level the record
        // gives it: fixed at 49, a backing above it crossed by a mark in
        // this column was taken for the paper and the paper whitened.
        const bool declaredBacking =
            (s.bg == 0 && p1 <= 49) || (s.bg < 180 && std::abs(p1 - s.declaredBackground) <= kGrayBackingNoise);
        if ((changes == 2 && light > 20 && crossings == 2) || declaredBacking ||
            (p1 > 140 && s.bg == 255 && (s.ir || s.secondPeakNum > 2000)))
            set(p1, p2, 0);
        else
            set(p2, p1, 1);
    } else if (ends(2)) {
        if (changes == 2 && dark > 20 && crossings == 2)
            set(p2, p1, 0);
        else if (p1 > 140 && s.bg == 255 && (s.ir || s.secondPeakNum > 2000))
            (dark < 20 && dark < light) ? set(p1, p2, 0) : set(p2, p1, 0);
        else
            set(p1, p2, 1);
    } else {
        byMajority();
    }
    s.numOfPeak = 2;
}

void levelLogs(const DetectorState &s)
{
    MDBG(1, "", "", "[%s:%d] PaperLevel = %d\n", __FILE_NAME__, __LINE__, s.paperLevel);
    MDBG(1, "", "", "[%s:%d] BackLevel = %d\n", __FILE_NAME__, __LINE__, s.backLevel);
    MDBG(1, "", "", "[%s:%d] ValleyLevel = %d\n", __FILE_NAME__, __LINE__, s.valleyLevel);
}

int defaultBorder(const DetectorState &s) { return std::min(static_cast<int>(std::max(s.W, s.H) / 25.0), 19); }

/* The walkers stop where the cleaned mask, grown by two pixels into the
 * background, says paper, and the cells on the paper's edge hold some of
 * both: the edge of the paper against the background is no information,
 * so every cell within kPaperEdgeCells of the painted background goes
 * white too, and all of them are marked background for the points. */
constexpr int kPaperEdgeCells = 3;

int whitenPaperEdge(DetectorState &s, const std::vector<uint8_t> &painted)
{
    const int W = s.W, H = s.H;
    std::vector<uint8_t> rows;
    try {
        rows.assign(painted.size(), 0);
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (painted[size_t(y) * W + x])
                for (int k = std::max(0, x - kPaperEdgeCells); k <= std::min(W - 1, x + kPaperEdgeCells); ++k)
                    rows[size_t(y) * W + k] = 1;
    try {
        s.background.assign(painted.size(), 0);
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y)
            if (rows[size_t(y) * W + x])
                for (int k = std::max(0, y - kPaperEdgeCells); k <= std::min(H - 1, y + kPaperEdgeCells); ++k) {
                    s.whiten(x, k);
                    s.background[size_t(k) * W + x] = 1;
                }
    return 0;
}

/* Whitens the background around the paper by walkers from the
 * four sides, stopped by the cleaned mask. */
int fillBackground(DetectorState &s, std::vector<uint8_t> &mask)
{
    const int W = s.W, H = s.H;
    auto m = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return 255; // outside reads as paper: no tip, no walk
        return mask[size_t(y) * size_t(W) + size_t(x)];
    };
    if (W >= 2 && H >= 2) {
        std::vector<uint8_t> scratch;
        try {
            scratch.resize(mask.size());
        } catch (const std::bad_alloc &) {
            return BP_MAIN_LOWMEMORY;
        }
        ErodeBinary3x3(mask.data(), W, H, scratch.data(), W, H, 255);
        for (int i = 0; i < 3; ++i) {
            DilateBinary3x3(scratch.data(), W, H, mask.data(), W, H, 255);
            if (i < 2)
                scratch.swap(mask);
        }
    }
    // Every page is filled, whatever its middle row and column cross: a
    // mark on the paper (a page number, a word, a stamp) crossing the
    // middle column made more than two changes there, the fill never ran,
    // the paper's edge against the backing made the largest area and the
    // mark beside it, judged as a lesser area, went unseen. A run of the
    // background's value enclosed by paper is what the paper holds; the
    // walkers stop at the paper's edge and never reach it.
    // A walker along a line of `len` pixels; get(i, d) reads the mask at
    // step i shifted by d across the line, paint(i) whitens pixel i.
    struct Walk {
        bool stopped = false;
    };
    auto walkLine = [&](int len, auto maskAt, auto paint, bool edgeLine) {
        Walk a, b;
        for (int k = 0; k < len; ++k) {
            const int ka = k, kb = len - 1 - k;
            for (int side = 0; side < 2; ++side) {
                Walk &w = side == 0 ? a : b;
                const int pos = side == 0 ? ka : kb;
                const int dir = side == 0 ? 1 : -1;
                if (w.stopped)
                    continue;
                if (edgeLine || k < 2 || k >= len - 2) {
                    paint(pos);
                    continue;
                }
                if (maskAt(pos, 0) == 0 && maskAt(pos + dir, 0) == 0) {
                    paint(pos);
                    continue;
                }
                if (maskAt(side == 0 ? 2 : len - 3, 0) == 255) {
                    w.stopped = true;
                    continue;
                }
                const bool tip =
                    maskAt(pos - dir, -1) == 0 && maskAt(pos - dir, 0) == 0 && maskAt(pos - dir, 1) == 0 &&
                    maskAt(pos, 0) == 0 && maskAt(pos + dir, 0) == 255 &&
                    (maskAt(pos + dir, -1) == 255 || maskAt(pos + 2 * dir, -1) == 255 ||
                     maskAt(pos + 2 * dir, 0) == 255 || maskAt(pos + 2 * dir, 1) == 255 || maskAt(pos + dir, 1) == 255);
                if (tip) {
                    paint(pos);
                    w.stopped = true;
                }
            }
            if (a.stopped && b.stopped)
                break;
        }
    };
    std::vector<uint8_t> painted;
    try {
        painted.assign(mask.size(), 0);
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    auto paint = [&](int x, int y) {
        s.whiten(x, y);
        painted[size_t(y) * size_t(W) + size_t(x)] = 1;
    };
    for (int y = 0; y < H; ++y)
        walkLine(
            W, [&](int x, int d) { return m(x, y + d); }, [&](int x) { paint(x, y); }, y == 0 || y == H - 1);
    MDBG_IMG(0, s.reduced.data(), W, H, W, 2, 50, 50, "blank_fill.tif");
    for (int x = 0; x < W; ++x)
        walkLine(
            H, [&](int y, int d) { return m(x + d, y); }, [&](int y) { paint(x, y); }, x == 0 || x == W - 1);
    MDBG_IMG(0, s.reduced.data(), W, H, W, 2, 50, 50, "blank_fill2.tif");
    if (const int rc = whitenPaperEdge(s, painted); rc != 0)
        return rc;
    // Edge rows with paper-coloured pixels inside the side margins, within
    // the columns the paper spans (its cells in the middle row): backing
    // beside a page wider than the 17 side cells is white in every row,
    // and the top 17 and bottom 15 rows of the page went white with
    // whatever stood in them (a rule, a page number under the top).
    int left = 17, right = W - 17;
    {
        int first = -1, last = -1;
        for (int x = 0; x < W; ++x)
            if (s.at(x, H / 2) != 255)
                first = first < 0 ? x : first, last = x;
        if (first >= 0)
            left = std::max(left, first), right = std::min(right, last + 1);
    }
    auto hasWhite = [&](int y) {
        for (int x = left; x < right; ++x)
            if (s.at(x, y) == 255)
                return true;
        return false;
    };
    int top = -1;
    for (int y = 0; y <= 16 && y < H; ++y)
        if (hasWhite(y))
            top = y;
    for (int y = 0; y <= std::max(top, 0) && y < H; ++y)
        for (int x = 0; x < W; ++x)
            s.whiten(x, y);
    for (int y = std::max(H - 15, 0); y < H; ++y)
        if (hasWhite(y)) {
            for (int r = y; r < H; ++r)
                for (int x = 0; x < W; ++x)
                    s.whiten(x, r);
            break;
        }
    MDBG_IMG(0, s.reduced.data(), W, H, W, 2, 50, 50, "blank_fill3.tif");
    return 0;
}

/* Cells past the line of an edge's shadow that its whitening reaches at
 * most: a column whose shadow is lighter than the walk's stop was
 * whitened over the band's 59 cells, 30 mm into the page, and a page
 * number or a rule under the shadow went with it (the backing above a
 * page on a white backing, a few levels darker than the paper, is such a
 * band). */
constexpr int kPastTheShadow = 5;

/* The mask (255 paper) says paper in more than half the cells along the
 * image's border. */
bool paperAlongTheBorder(const DetectorState &s, const std::vector<uint8_t> &mask)
{
    int64_t paper = 0, cells = 0;
    auto count = [&](int x, int y) {
        paper += mask[size_t(y) * size_t(s.W) + size_t(x)] == 255;
        ++cells;
    };
    for (int x = 0; x < s.W; ++x)
        count(x, 0), count(x, s.H - 1);
    for (int y = 1; y + 1 < s.H; ++y)
        count(0, y), count(s.W - 1, y);
    return 2 * paper > cells;
}

/* The background mask and the whitening it guides. */
int maskBackground(DetectorState &s, bool &borderSet)
{
    // A backing found on the other side of the middle than the record
    // says is no backing of that level, unless it lies at the level the
    // record gives (a backing of 126 read as 128 was never whitened).
    const bool opposite = (s.backLevel >= 128) != (s.bg >= 128) &&
                          std::abs(s.backLevel - s.declaredBackground) > kGrayBackingNoise;
    const bool build = s.darkBand == 1 || (!opposite && s.paperSpansColumn == 0) ||
                       (s.numOfPeak == 2 && s.bg < 128 && s.paperSpansColumn == 1 && s.backLevel <= 127);
    if (!build) {
        if (s.numOfPeak == 2 && s.bg < 128) {
            s.borderWidth = defaultBorder(s);
            borderSet = true;
        }
        return 0;
    }
    std::vector<uint8_t> mask;
    try {
        mask.resize(size_t(s.W) * size_t(s.H));
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    // The mask reads the block means: a backing sampled near the valley
    // (a white backing of 254 against the valley 250) broke into paper
    // and backing pixels by its noise, and the fill then never ran.
    const int V = s.valleyLevel;
    for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
            const int p = s.meanAt(x, y);
            const bool below = p < V;
            uint8_t v;
            if (s.secondPeakLevel == s.paperLevel)
                v = below ? 0 : 255;
            else if (s.backLevel > 180 && s.paperLevel > 180 && s.paperLevel < s.backLevel)
                // Paper wherever its levels are: the top and bottom 20 rows
                // taken for backing whatever they held were whitened, and a
                // rule or a page number within 10 mm of the image's top or
                // bottom went with them.
                v = below ? 255 : 0;
            else if (s.backLevel < 128 && s.paperLevel < s.backLevel)
                v = below ? 255 : 0;
            else if (s.backLevel < 128 || s.backLevel < s.paperLevel)
                v = below ? 0 : 255;
            else
                v = below ? 255 : 0;
            mask[size_t(y) * size_t(s.W) + size_t(x)] = v;
        }
    s.nMaxHistIndex = s.secondPeakLevel == s.paperLevel ? s.paperLevel : s.firstPeakLevel;
    auto mk = [&](int x, int y) -> uint8_t & { return mask[size_t(y) * size_t(s.W) + size_t(x)]; };
    if (s.darkBand == 1) {
        if (s.darkBandAtTop == 1) {
            const int edge = s.ir ? s.topBandEdge : s.topBandEdge - 30;
            for (int y = 0; y < kBand && y < s.H; ++y)
                for (int x = 0; x < s.W; ++x)
                    mk(x, y) = s.at(x, y) < edge ? 0 : 255;
            MDBG_IMG(0, mask.data(), s.W, s.H, s.W, 2, 50, 50, "blank_BW_by_back.tif");
            // The infrared twin walks to mid-page; neither walks past the
            // shadow's cells.
            const int walkEnd = std::min(s.ir ? s.H / 2 : kBand, s.darkBandLine + kPastTheShadow);
            for (int x = 0; x < s.W; ++x)
                for (int y = 0; y < walkEnd && y < s.H; ++y) {
                    if (mk(x, y) == 255) {
                        s.whiten(x, y);
                        continue;
                    }
                    for (int k = 0; k < 5 && y + k < s.H; ++k)
                        s.whiten(x, y + k);
                    break;
                }
        } else {
            for (int y = std::max(s.H - kBand, 0); y < s.H; ++y)
                for (int x = 0; x < s.W; ++x) {
                    if (s.ir)
                        mk(x, y) = s.at(x, y) < s.bottomBandEdge ? 0 : 255;
                    else if (s.at(x, y) < s.bottomBandEdge - 30)
                        mk(x, y) = 0;
                }
            MDBG_IMG(0, mask.data(), s.W, s.H, s.W, 2, 50, 50, "blank_BW_by_back.tif");
            const int walkEnd = std::max(s.ir ? s.H / 2 + 1 : s.H - 58, s.H - s.darkBandLine - kPastTheShadow);
            for (int x = 0; x < s.W; ++x)
                for (int y = s.H - 1; y >= walkEnd && y >= 0; --y) {
                    if (mk(x, y) == 255) {
                        s.whiten(x, y);
                        continue;
                    }
                    for (int k = 0; k < 5 && y - k >= 0; ++k)
                        s.whiten(x, y - k);
                    break;
                }
        }
        MDBG_IMG(0, s.reduced.data(), s.W, s.H, s.W, 2, 50, 50, "blank_fill_white_background.tif");
        return 0;
    }
    MDBG_IMG(0, mask.data(), s.W, s.H, s.W, 2, 50, 50, "blank_BW_by_back.tif");
    // A cropped page's paper runs to the image's border (the mask says
    // paper along most of it): no backing lies around it to fill. Run
    // there, the walkers painted the border's rows and the first two cells
    // of every line, their paper's edge three cells more, and no point was
    // taken within two of those: on bright paper taken for a page whose
    // gray was set, a rule 2.6 to 3.5 mm under the top was left out and
    // the page called blank. A white backing declared at 255 lies along
    // the border and is filled.
    if (s.declaredBackground == 255 && paperAlongTheBorder(s, mask))
        return 0;
    return fillBackground(s, mask);
}

/* The frame the information-point search leaves out. */
void borderWidth(DetectorState &s)
{
    if (s.numOfPeak != 1) {
        s.borderWidth = defaultBorder(s);
        return;
    }
    auto blockMean = [&](int x0, int y0) {
        int64_t sum = 0;
        for (int y = y0; y < y0 + 5; ++y)
            for (int x = x0; x < x0 + 5; ++x)
                sum += (x >= 0 && y >= 0 && x < s.W && y < s.H) ? s.at(x, y) : 255;
        return static_cast<int>(sum / 25.0);
    };
    const int means[4] = {blockMean(s.W / 2 + 5, 0), blockMean(s.W / 2 + 5, s.H - 5), blockMean(0, s.H / 2),
                          blockMean(s.W - 5, s.H / 2)};
    int differ = 0;
    for (int m : means)
        differ += std::abs(m - s.firstPeakLevel) > 10;
    bool threeAgree = false;
    if (differ == 3) {
        int d[3], k = 0;
        for (int m : means)
            if (std::abs(m - s.firstPeakLevel) > 10)
                d[k++] = m;
        threeAgree = std::abs(d[0] - d[1]) <= 9 && std::abs(d[0] - d[2]) <= 9 && std::abs(d[1] - d[2]) <= 9;
    }
    if (differ == 0 || threeAgree)
        s.borderWidth = 9;
    else
        s.borderWidth = s.bg > 90 ? defaultBorder(s) : 9;
}

/* Levels from either end of the scale at which a page's gray counts as set
 * already (its paper made white or its ground black). */
constexpr int kSetLevels = 5;

/* The page's most common level lies at one end of the scale. Bright paper
 * (235 to 249) puts three quarters of a page among the extreme levels too:
 * taken for a page whose gray was set, its marks were judged by a bare
 * count of points, and a pencil note or a rule near an edge, a few points
 * in a frame of bright paper, was called blank. */
bool paperAtAnEnd(const DetectorState &s)
{
    const int peak = static_cast<int>(std::max_element(s.hist, s.hist + 256) - s.hist);
    return peak < kSetLevels || peak > 255 - kSetLevels;
}

} // namespace

int histogramLevels(DetectorState &s)
{
    darkBandTest(s);
    // Pages of extreme pixels (bilevel pages and the like).
    if (s.irNoneCropped) {
        s.numberOfExtreme = 0;
        s.isAfterGrayQualityImage = 0;
    } else {
        s.numberOfExtreme = s.hist[0] + s.hist[1] + s.hist[2];
        for (int i = 235; i <= 255; ++i)
            s.numberOfExtreme += s.hist[i];
        s.isAfterGrayQualityImage =
            ((s.numberOfExtreme > 0.75 * s.nSize && paperAtAnEnd(s)) || (s.nSize < 10 * s.hist[255] && s.hist[254] > 9))
                ? 1
                : 0;
    }
    MDBG(1, "", "", "[%s:%d] in , IsAfterGrayQualityImage= %d\n", __FILE_NAME__, __LINE__, s.isAfterGrayQualityImage);
    const int32_t hist0 = s.hist[0];
    bool toProfile = false;
    if (s.isAfterGrayQualityImage) {
        s.valleyLevel = s.bg >= 128 ? 250 : 20;
        s.secondPeakLevel = 255, s.secondPeakNum = 0, s.firstPeakLevel = 0, s.nMaxHistIndex = 0;
        toProfile = true;
    } else {
        smoothHistogram(s);
        const int found = findPeaks(s);
        if (found == BP_NO_PEAK)
            return BP_NO_PEAK;
        if (s.irNoneCropped) {
            // An uncropped infrared page goes straight to the points.
            MDBG(LV_DEBUG_TICK, "", "", "Peak = %d\t\n", s.numOfPeak);
            s.paperLevel = 0, s.backLevel = 0, s.isAfterGrayQualityImage = 0, s.borderWidth = 6;
            return 0;
        }
        if (found == 0)
            correctPeaks(s);
        s.paperLevel = s.numOfPeak == 1 ? s.firstPeakLevel : 0;
        MDBG(1, "", "", "[%s:%d] FirstPeakLevel=%d SecondPeakLevel=%d ThirdPeakLevel=%d ValleyLevel=%d NumOfPeak=%d\n",
             __FILE_NAME__, __LINE__, s.firstPeakLevel, s.secondPeakLevel, s.thirdPeakLevel, s.valleyLevel,
             s.numOfPeak);
        // Trim background rows at the bottom, a black end peak.
        if (s.backgroundPeak != 255) {
            int r = s.H - 1;
            for (; r >= 0; --r) {
                int64_t sum = 0;
                for (int x = 0; x < s.W; ++x)
                    sum += s.at(x, r);
                if (static_cast<int>(sum / s.W) != s.backgroundPeak)
                    break;
            }
            if (r >= 0 && r != s.H - 1)
                s.H = r - 1;
        }
        if (s.H < 1)
            return BP_NO_PEAK;
        // A black end peak in front, unless the first peak is that end
        // already (a black backing): added again, it pushed the paper out
        // of the peaks and the backing was never whitened.
        if (hist0 > (s.nMaxHistValue >> 1) && s.firstPeakLevel > 9) {
            s.secondPeakLevel = s.firstPeakLevel, s.secondPeakNum = s.firstPeakNum;
            s.firstPeakLevel = 0;
            ++s.numOfPeak;
            s.backgroundPeak = 0, s.valleyLevel = 0;
        }
        if (s.numOfPeak == 2) {
            toProfile = true;
        } else if (s.numOfPeak == 1 && s.backgroundPeak != 255 && std::abs(s.firstPeakLevel - s.backgroundPeak) > 20) {
            if (s.firstPeakLevel > s.backgroundPeak) {
                s.valleyLevel = s.backgroundPeak + 1, s.backLevel = s.backgroundPeak;
                s.paperLevel = s.firstPeakLevel, s.secondPeakLevel = s.firstPeakLevel;
                s.firstPeakLevel = s.backgroundPeak;
            } else {
                s.backLevel = s.secondPeakLevel = s.backgroundPeak;
                s.paperLevel = s.firstPeakLevel, s.valleyLevel = s.backgroundPeak - 1;
            }
            s.paperSpansColumn = 0;
            levelLogs(s);
        } else if (s.isAfterGrayQualityImage == 0 && s.darkBand == 0) {
            borderWidth(s);
            return 0;
        } else {
            s.paperSpansColumn = 0;
            levelLogs(s);
        }
    }
    if (toProfile) {
        columnProfile(s);
        levelLogs(s);
    }
    bool borderSet = false;
    if (const int rc = maskBackground(s, borderSet); rc != 0)
        return rc;
    if (!borderSet)
        borderWidth(s);
    return 0;
}

} // namespace lv::blank
