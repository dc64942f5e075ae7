// The blank-page detector's last stage: information points, the
// symmetry test of textured paper, the level image, information areas and
// the tests that decide whether an area is content.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "blankpage/blank_page.h"
#include "blankpage/detector_state.h"
#include "frame/logger.h"
#include "primitives/histogram.h"

namespace lv::blank {

namespace {

int q(int a, int b) { return (std::abs(a - b) >> 2) + 1; }

struct Box {
    int x0, y0, x1, y1;
};

/* The cells within two of a marked cell (1 in mark, W x H), both ways;
 * beyond the page counts as marked when `outside`. A row pass, then a
 * column pass, each an OR over five. */
std::vector<uint8_t> withinTwo(int W, int H, bool outside, const std::vector<uint8_t> &mark)
{
    const uint8_t beyond = outside ? 1 : 0;
    std::vector<uint8_t> rows(mark.size()), out(mark.size()), padded(size_t(W) + 4, beyond);
    for (int y = 0; y < H; ++y) {
        std::copy_n(mark.data() + size_t(y) * size_t(W), W, padded.data() + 2);
        const uint8_t *a = padded.data();
        uint8_t *o = rows.data() + size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x)
            o[x] = a[x] | a[x + 1] | a[x + 2] | a[x + 3] | a[x + 4];
    }
    for (int y = 0; y < H; ++y) {
        uint8_t *o = out.data() + size_t(y) * size_t(W);
        if (outside && (y < 2 || y > H - 3)) {
            std::fill_n(o, W, uint8_t{1});
            continue;
        }
        std::fill_n(o, W, uint8_t{0});
        for (int k = std::max(0, y - 2); k <= std::min(H - 1, y + 2); ++k) {
            const uint8_t *r = rows.data() + size_t(k) * size_t(W);
            for (int x = 0; x < W; ++x)
                o[x] |= r[x];
        }
    }
    return out;
}

/* Points of strong difference to the right or lower neighbour,
 * in the block means. */
void informationPoints(DetectorState &s, std::vector<uint8_t> &info, uint32_t &numInfo)
{
    const int B = s.borderWidth, W = s.W, H = s.H;
    // Neighbours outside the reduced page read as white (255).
    auto px = [&](int x, int y) -> int { return (x < 0 || y < 0 || x >= W || y >= H) ? 255 : s.meanAt(x, y); };
    numInfo = 0;
    auto record = [&](int x, int y) {
        if (numInfo <= uint32_t(s.maxInfoPoints) && numInfo < uint32_t(kTableRecords)) {
            s.points[numInfo] = InfoPoint{0, x, y};
            info[size_t(y) * size_t(W) + size_t(x)] = 0;
        }
        ++numInfo;
    };
    const bool afterGray = s.isAfterGrayQualityImage == 1;
    const int gt = s.gradientThreshold;
    // A cell of the means beside white holds some of it: the test of the
    // white ring around a point reaches one cell further (beyond the page
    // counts as white, so r and b are never white or outside where no
    // ring is). Cells beside the whitened background (within two) hold
    // the paper's edge, which is no information on pages judged by their
    // points alone either.
    const size_t cells = size_t(W) * size_t(H);
    std::vector<uint8_t> skip(cells, 0);
    if (!afterGray) {
        std::vector<uint8_t> white(cells);
        for (size_t i = 0; i < cells; ++i)
            white[i] = s.means[i] == 255;
        skip = withinTwo(W, H, true, white);
    }
    if (!s.background.empty()) {
        const std::vector<uint8_t> beside = withinTwo(W, H, false, s.background);
        for (size_t i = 0; i < cells; ++i)
            skip[i] |= beside[i];
    }
    // The tests of one cell, in the order their points are recorded.
    auto test = [&](int x, int y) {
        const int p = px(x, y), r = px(x + 1, y), b = px(x, y + 1);
        if (skip[size_t(y) * size_t(W) + size_t(x)])
            return;
        bool made = false;
        if ((afterGray || (p != 0 && r != 0)) && std::abs(p - r) > gt) {
            record(x, y);
            made = true;
        }
        if ((afterGray || (!made && p != 0 && b != 0)) && std::abs(p - b) > gt)
            record(x, y);
    };
    const int RT = s.frameTop, RB = s.frameBottom;
    for (int y = RT; y < H - RB; ++y) {
        const uint8_t *row = s.means.data() + size_t(y) * size_t(W);
        if (y >= B && y < H - B)
            for (int x = B; x < W - B; ++x)
                ++s.hist[row[x]];
        if (B < 1 || RT < 1 || RB < 1) {
            // A frame of no cells: the right and lower neighbours may lie
            // beyond the page.
            for (int x = B; x < W - B; ++x)
                test(x, y);
            continue;
        }
        // Only a cell differing from a neighbour by more than the gradient
        // can make a point: chunks without one are passed over.
        const uint8_t *below = row + W;
        for (int x0 = B; x0 < W - B; x0 += 32) {
            const int x1 = std::min(x0 + 32, W - B);
            int any = 0;
            for (int x = x0; x < x1; ++x)
                any |= (std::abs(row[x] - row[x + 1]) > gt) | (std::abs(row[x] - below[x]) > gt);
            if (any)
                for (int x = x0; x < x1; ++x)
                    test(x, y);
        }
    }
    if (s.secondPeakLevel != 0)
        for (int i = 1; i <= 254; ++i) {
            if (i == s.secondPeakLevel || i == s.firstPeakLevel)
                continue;
            int32_t *h = s.hist;
            if (h[i + 1] < h[i] && h[i - 1] < h[i] && h[i + 1] > 50 && h[i - 1] > 50)
                h[i] = (h[i + 1] + h[i - 1]) >> 1;
        }
    MDBG(1, "", "", "[%s:%d] NumInfo = %u\n", __FILE_NAME__, __LINE__, numInfo);
}

/* Points of an evenly textured paper are no information. */
void symmetryTest(DetectorState &s, int histPeakBin, uint32_t &numInfo)
{
    if (numInfo < uint32_t(s.maxInfoPoints) || s.isAfterGrayQualityImage != 0 || s.blankThreshold > 60)
        return;
    int32_t isSymmetry = 0, rightWidth = 0, leftWidth = 0;
    GetHistogramPeakWidth(s.hist, static_cast<int32_t>(numInfo), &isSymmetry, &rightWidth, &leftWidth);
    auto sum = [&](int from, int to) {
        int64_t t = 0;
        for (int i = std::max(from, 0); i <= std::min(to, 255); ++i)
            t += s.hist[i];
        return t;
    };
    int64_t temp = 0;
    if (s.paperLevel > 128) {
        const int l = histPeakBin <= 127 ? s.paperLevel : histPeakBin;
        const int d = l - leftWidth;
        temp = (d <= 0 || d == 10) ? 0 : d <= 9 ? sum(0, d - 1) : sum(0, d - 11);
    } else {
        const int d = histPeakBin - rightWidth;
        temp = d <= 245 ? sum(d + 10, 255) : d <= 255 ? sum(d, 255) : 0;
    }
    const bool small = temp < 30;
    const int diff = std::abs(rightWidth - leftWidth);
    if (rightWidth != 0 && leftWidth != 0 &&
        ((isSymmetry == 1 && (small || (temp <= 49 && diff <= 16))) ||
         (isSymmetry == 0 && small && (diff <= 16 || (!s.ir && diff <= 20 && numInfo > 8000)))))
        numInfo = 0;
    MDBG(1, "", "", "[%s:%d] IsSymmetry = %d\n[%s:%d] Temp = %lld\n", __FILE_NAME__, __LINE__, isSymmetry,
         __FILE_NAME__, __LINE__, static_cast<long long>(temp));
}

/* Transitions of a line of pairs: more than 3 differing pairs. */
template <typename Differs>
bool moreThan3(int from, int to, Differs differs)
{
    int n = 0;
    for (int i = from; i < to; ++i)
        if (differs(i) && ++n >= 4)
            return true;
    return false;
}

/* Transitions of an area's box in the level image. */
bool levelAreaPasses(const DetectorState &s, const std::vector<uint8_t> &level, const InfoArea &a)
{
    const int B = s.borderWidth, W = s.W, H = s.H;
    const Box b{std::max(a.minX - 3, B), std::max(a.minY - 3, B), a.maxX + 3 < W - B ? a.maxX + 3 : W - 1 - B,
                a.maxY + 3 < H - B ? a.maxY + 3 : H - 1 - B};
    auto lv = [&](int x, int y) -> int {
        return (x < 0 || y < 0 || x >= W || y >= H) ? 255 : level[size_t(y) * size_t(W) + size_t(x)];
    };
    int rows = 0, cols = 0;
    for (int y = b.y0; y < b.y1; ++y)
        rows += moreThan3(b.x0, b.x1, [&](int x) { return std::abs(lv(x, y) - lv(x + 1, y)) > s.edgeDifference; });
    for (int x = b.x0; x < b.x1; ++x)
        cols += moreThan3(b.y0, b.y1, [&](int y) { return std::abs(lv(x, y) - lv(x, y + 1)) > s.edgeDifference; });
    return cols >= q(b.x0, b.x1) || rows >= q(b.y0, b.y1);
}

/* The gradation levels of the sensitivity table stand for a paper of this
 * level: at the default (160) a byte 30 levels under it is dark. */
constexpr int kGradationPaper = 190;
/* Levels a backing's bytes lie within around the level the record gives. */
constexpr int kBackingNoise = 12;

/* The page's paper: the most common level of the sampled plane below
 * white (the background the fill whitened is 255). */
int pagePaper(const DetectorState &s)
{
    int32_t hist[256] = {};
    for (uint8_t v : s.reduced)
        ++hist[v];
    return static_cast<int>(std::max_element(hist, hist + 255) - hist);
}

/* The level under which a byte of an area's box counts as dark: the
 * table's level moved with the paper around the area (the most common
 * level of the box, read at the reduced plane's pitch, never lighter than
 * the page's paper), never below the table's. On light paper the table's
 * level alone asked a mark for 70 to 90 levels of contrast: a pencil note
 * 60 under the paper had none of its transitions counted, however many
 * words it held. A box at the paper's edge holds mostly backing: a backing
 * lighter than the paper is no paper to measure from. */
template <class ByteAt>
int gradationAround(const DetectorState &s, const Box &b, int paperOfPage, ByteAt byteAt)
{
    int32_t hist[256] = {};
    const int pitch = std::max(1, s.scale);
    for (int y = std::max(b.y0, 0); y < b.y1 && y < s.line; y += pitch)
        for (int x = std::max(b.x0, 0); x < b.x1 && x < s.pixel; x += pitch)
            ++hist[byteAt(x, y, 1)];
    const int paper = std::min(static_cast<int>(std::max_element(hist, hist + 256) - hist), paperOfPage);
    return std::max(s.thresholdOfGradation, s.thresholdOfGradation + paper - kGradationPaper);
}

/* How far the backing reaches at the least both across and down (mm): a
 * pencil stroke, 0.5 mm wide at the most, lies at a gray backing's level
 * in places but never a millimetre both ways. */
constexpr double kBackingPatchMm = 1.0;

/* Which pixels around a box are the backing's: at its level (within
 * kBackingNoise of what the record gives) in a run of kBackingPatchMm and
 * more across and one down. Empty when no byte at that level can count
 * as dark (a white or black backing, a cropped page). */
struct BackingPatches {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint8_t> patch;
    bool at(int x, int y) const
    {
        const int u = x - x0, v = y - y0;
        return u >= 0 && v >= 0 && u < w && v < h && patch[size_t(v) * size_t(w) + size_t(u)] != 0;
    }
};

template <class ByteAt>
BackingPatches backingPatches(const DetectorState &s, const Box &b, int tog, ByteAt byteAt)
{
    BackingPatches bp;
    const int level = s.declaredBackground;
    if (level - kBackingNoise >= tog || level + kBackingNoise < s.thresholdOfGradation)
        return bp;
    // The box and the pairs' reach past it, and a run's length around that.
    const int run = std::max(1, static_cast<int>(std::lround(kBackingPatchMm * s.dpmm)));
    bp.x0 = std::max(b.x0 - run, 0), bp.y0 = std::max(b.y0 - run, 0);
    const int x1 = std::min(b.x1 + 3 + run, s.pixel), y1 = std::min(b.y1 + 3 + run, s.line);
    if (x1 <= bp.x0 || y1 <= bp.y0)
        return bp;
    bp.w = x1 - bp.x0, bp.h = y1 - bp.y0;
    std::vector<uint8_t> level1(size_t(bp.w) * size_t(bp.h));
    for (int v = 0; v < bp.h; ++v)
        for (int u = 0; u < bp.w; ++u)
            level1[size_t(v) * size_t(bp.w) + size_t(u)] =
                std::abs(byteAt(bp.x0 + u, bp.y0 + v, 1) - level) <= kBackingNoise;
    // Runs along each row, then down each column, marked where long enough.
    bp.patch.assign(level1.size(), 0);
    auto mark = [&](size_t start, size_t step, int count, auto &&keep) {
        for (int i = 0; i < count;) {
            if (!level1[start + size_t(i) * step]) {
                ++i;
                continue;
            }
            int j = i;
            while (j < count && level1[start + size_t(j) * step])
                ++j;
            if (j - i >= run)
                for (int k = i; k < j; ++k)
                    keep(start + size_t(k) * step);
            i = j;
        }
    };
    for (int v = 0; v < bp.h; ++v)
        mark(size_t(v) * size_t(bp.w), 1, bp.w, [&](size_t i) { bp.patch[i] = 1; });
    for (int u = 0; u < bp.w; ++u)
        mark(size_t(u), size_t(bp.w), bp.h, [&](size_t i) { bp.patch[i] |= 2; });
    for (uint8_t &m : bp.patch)
        m = m == 3;
    return bp;
}

/* Points an area holds at the least for its box to be looked at on the
 * full-size page. */
constexpr int kAreaPointsLooked = 10;

/* An area's box on the full-size page and its transition counts. */
struct FullBox {
    Box box;
    int rowsOver3 = 0, colsOver3 = 0, colsAny = 0;
};

FullBox fullBoxCounts(const DetectorState &s, const InfoArea &a, int brightLimit, int paperOfPage)
{
    const int sb = s.borderWidth * s.scale, P = s.pixel, L = s.line;
    FullBox f;
    Box &b = f.box;
    // Reduced cell i lies at offset + i x scale on the page: the sampled
    // grid ends at the page's last row and column. A point lies on the
    // cell on either side of a mark's edge, so the box takes in the cells
    // beside the area's and the three pixels the far pairs look across.
    // A point on the frame's last cell was made by the first cell of the
    // frame beyond it: the box reaches over that cell, or a line lying on
    // it was cut out of its own box and the page called blank. Above, the
    // box reaches a cell into the frame too: a line on the frame's last
    // cell above makes points only on the first cell below it, where its
    // blur falls, and cut off at the frame it showed no transitions.
    const int reach = std::max(7, s.scale + 3);
    const int far = std::max(sb - s.scale, 0);
    const int farTop = std::max((s.frameTop - 1) * s.scale, 0), farBottom = std::max((s.frameBottom - 1) * s.scale, 0);
    b.x0 = std::max(s.gridOffsetX + a.minX * s.scale - 4, sb);
    b.y0 = std::max(s.gridOffsetY + a.minY * s.scale - 4, farTop);
    b.x1 = s.gridOffsetX + (a.maxX + 1) * s.scale + reach;
    if (b.x1 >= P - far)
        b.x1 = P - 1 - far;
    b.y1 = s.gridOffsetY + (a.maxY + 1) * s.scale + reach;
    if (b.y1 >= L - farBottom)
        b.y1 = L - 1 - farBottom;
    const int step = s.imageStep;
    const size_t rowLen = size_t(P) * size_t(step);
    const size_t total = rowLen * size_t(L);
    // Channel bytes of a gray page reach into the next pixels; nothing past
    // the page is read (it counts as white).
    auto byteAt = [&](int x, int y, int c) -> int {
        const size_t i = size_t(y) * rowLen + size_t(x) * step + size_t(c);
        return i < total ? s.image[i] : 255;
    };
    // Under the table's level a byte is dark; under the level moved with
    // the paper, unless it is the backing's (a gray backing lighter than
    // the table's level beside the paper is the paper's edge, no mark).
    // The backing is a patch of its level: a pencil stroke on the paper
    // whose gray met the backing's was no mark by its level alone, and a
    // note on a backing of 181 was called blank.
    const int tog = gradationAround(s, b, paperOfPage, byteAt);
    const BackingPatches backing = backingPatches(s, b, tog, byteAt);
    // A row or column whose marks touch white (a white backing beside the
    // paper's edge) is no mark's: white is a stretch of bytes at the limit
    // and over, the byte's neighbours across the line counted with it. A
    // single byte is the paper's noise as often: on paper of 245 with
    // noise up to 251 most rows through a stamp's ring or a page number
    // touched one and went uncounted, and the page was called blank.
    auto white = [&](int x, int y, int dx, int dy) {
        const int xa = std::max(x - dx, 0), ya = std::max(y - dy, 0);
        return byteAt(xa, ya, 1) + byteAt(x, y, 1) + byteAt(x + dx, y + dy, 1) >= 3 * brightLimit;
    };
    // Per level: 0 light, 1 dark, 2 dark unless the byte lies in a patch of
    // the backing.
    uint8_t darkness[256];
    for (int u = 0; u < 256; ++u)
        darkness[u] = u < s.thresholdOfGradation ? 1
                      : u < tog                  ? (std::abs(u - s.declaredBackground) > kBackingNoise ? 1 : 2)
                                                 : 0;
    auto dark = [&](int u, int x, int y) { return darkness[u] == 1 || (darkness[u] == 2 && !backing.at(x, y)); };
    // One of six byte pairs, a neighbour one or three pixels away, differs
    // with at least one side below the gradation threshold; pairs reaching
    // past the page do not count.
    auto counted = [&](int x, int y, int dx, int dy) {
        static const int channel[3] = {1, 0, 2};
        for (int far = 1; far <= 3; far += 2) {
            const int nx = x + dx * far, ny = y + dy * far;
            if (nx >= P || ny >= L)
                return false;
            for (int c : channel) {
                const int u = byteAt(x, y, c), v = byteAt(nx, ny, c);
                if (std::abs(u - v) > s.edgeDifference && (dark(u, x, y) || dark(v, nx, ny)))
                    return true;
            }
        }
        return false;
    };
    if (b.x0 < 0 || b.y0 < 0)
        return f;
    for (int y = b.y0; y < b.y1 && y < L; ++y) {
        int n = 0;
        bool bright = false;
        for (int x = b.x0; x < b.x1 && x < P; ++x)
            if (counted(x, y, 1, 0)) {
                ++n;
                bright |= white(x, y, 0, 1);
            }
        f.rowsOver3 += n > 3 && !bright;
    }
    for (int x = b.x0; x < b.x1 && x < P; ++x) {
        int n = 0;
        bool bright = false;
        for (int y = b.y0; y < b.y1 && y < L; ++y)
            if (counted(x, y, 0, 1)) {
                ++n;
                bright |= white(x, y, 1, 0);
            }
        f.colsOver3 += n > 3 && !bright;
        f.colsAny += n > 0 && !bright;
    }
    return f;
}

/* How far a line's dark rows and their blur reach at most (mm); a line
 * needs as much paper beyond it to be judged printed. */
constexpr double kLineRowsMm = 1.0;

/* Cells of the frame above (top) or below: those lying wholly within a
 * millimetre past the paper's end, `endCells` cells of whitened backing
 * in from the grid's first or last row (0 on a cropped page, whose paper
 * ends at the image's border). No line there has the paper beyond it to
 * be judged printed (the area tests judge every line further in). The
 * crop's slack in cells (2.5 mm, and up to a cell of the grid's offset
 * from the border more) hid a rule 2.7 mm from a cropped page's top, and
 * the rules 2 to 2.5 mm in that their print black tells from the edge's
 * shadow; counted past the page's end on a light backing, it hid a rule
 * 2.1 to 2.8 mm inside the page. */
int frameCellsPast(const DetectorState &s, int endCells, bool top)
{
    const double rows = kLineRowsMm * s.dpmm;
    if (!top) // the grid ends at the page's last row
        return endCells + static_cast<int>(rows / s.scale);
    const double topEnd = endCells == 0 ? 0.0 : s.gridOffsetY + endCells * s.scale;
    return std::max(0, static_cast<int>((topEnd + rows - s.gridOffsetY) / s.scale));
}

/* The rows of the background the fill whitened above and below the
 * page: in each column of the middle half, the run of whitened
 * background from the top and from the bottom; their medians (the
 * image's height when no column is looked at). Each end has its own: a
 * page lying near the top of a longer scan kept the frame of the deeper
 * end above it too, and a rule a few mm inside its top lay in it. */
struct PageEnds {
    int top, bottom;
};

PageEnds pageEndRows(const DetectorState &s)
{
    std::vector<int> top, bottom;
    for (int x = s.W / 4; x < s.W - s.W / 4; ++x) {
        int t = 0, b = 0;
        while (t < s.H && s.background[size_t(t) * size_t(s.W) + size_t(x)] != 0)
            ++t;
        while (b < s.H && s.background[size_t(s.H - 1 - b) * size_t(s.W) + size_t(x)] != 0)
            ++b;
        top.push_back(t), bottom.push_back(b);
    }
    if (top.empty())
        return {s.H, s.H};
    const auto median = [](std::vector<int> &v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {median(top), median(bottom)};
}

/* A row's mean over the columns `margin` and more inside the image (the
 * backing beside the page lies outside them), every `pitch`-th of them;
 * -1 for no columns. */
int innerRowMean(const DetectorState &s, int y, int margin, int pitch = 1)
{
    const uint8_t *row = s.image + size_t(y) * size_t(s.pixel) * size_t(s.imageStep) + 1;
    int64_t sum = 0, n = 0;
    for (int x = margin; x < s.pixel - margin; x += pitch, ++n)
        sum += row[size_t(x) * size_t(s.imageStep)];
    return n == 0 ? -1 : static_cast<int>(sum / n);
}

/* Two bands of one paper differ by fewer levels. */
constexpr int kSameBandLevels = 7;

/* A content area near the top or bottom edge may be the
 * shadow of the page's edge; true when the area makes the page not blank.
 * The shadow lies where the paper ends: beyond it, within what a crop may
 * leave, lies the image's border or something else than the paper. A
 * line with paper of the page's level beyond it for more than that is
 * printed on the page. Bands far from the area, as they were compared,
 * reached over the paper's edge into the backing above a rule a few mm
 * inside the page, or measured nothing where the backing was as light as
 * the paper, and the rule was taken for the edge's shadow. `lineTaken`
 * is set when a line is taken for the shadow. */
bool bandSaysContent(const DetectorState &s, const FullBox &f, uint32_t numInfo, bool &lineTaken)
{
    const int margin = static_cast<int>(s.dpmm * 20.0);
    const Box &b = f.box;
    if (!(s.pixel * 1.5 > numInfo && s.bg > 50 && (b.y1 < margin || b.y0 > s.line - margin) &&
          3 * q(b.x0, b.x1) < f.colsAny))
        return true;
    const bool nearTop = b.y1 < margin;
    const size_t rowLen = size_t(s.pixel) * size_t(s.imageStep);
    auto rowMean = [&](int y) { return innerRowMean(s, y, margin); };
    // A row's paper: its mean over the bytes within twice a band's noise
    // of its median, a mark's bytes left out.
    auto rowPaper = [&](int y) {
        int32_t hist[256] = {};
        int n = 0;
        const uint8_t *row = s.image + size_t(y) * rowLen + 1;
        for (int x = margin; x < s.pixel - margin; ++x, ++n)
            ++hist[row[size_t(x) * size_t(s.imageStep)]];
        if (n == 0)
            return -1;
        int median = 0;
        for (int below = hist[0]; 2 * below < n; below += hist[++median]) {
        }
        int64_t sum = 0, kept = 0;
        for (int v = std::max(median - 2 * kSameBandLevels, 0); v <= std::min(median + 2 * kSameBandLevels, 255); ++v)
            sum += int64_t(v) * hist[v], kept += hist[v];
        return static_cast<int>(sum / kept);
    };
    // The paper's level: the mean of the band's rows' paper. A mark over
    // part of the rows does not move it: by the rows' whole means, the band
    // through a stamp's ring and date under an arc near the top was no
    // paper, and the arc was taken for the edge's shadow.
    auto bandMean = [&](int r0, int r1) {
        int64_t sum = 0, n = 0;
        for (int y = std::max(r0, 0); y <= r1 && y < s.line; ++y)
            if (const int m = rowPaper(y); m >= 0)
                sum += m, ++n;
        return n == 0 ? -1 : static_cast<int>(sum / n);
    };
    // The paper on the area's inner side: 50 to 100 rows beyond it, or
    // the rows just beyond it on a short page.
    const int in = nearTop ? 1 : -1;
    const int near = nearTop ? b.y1 : b.y0;
    int paper = nearTop ? bandMean(near + 50, std::min(s.line - 2, near + 100) - 1) : bandMean(near - 100, near - 51);
    if (paper < 0)
        paper = nearTop ? bandMean(near + 3, near + 53) : bandMean(near - 53, near - 3);
    if (paper < 0)
        return false; // no paper to compare: the area decides nothing
    // The line's core: the area's darkest row.
    int core = b.y0, darkest = 256;
    for (int y = std::max(b.y0, 0); y < b.y1 && y < s.line; ++y)
        if (const int m = rowMean(y); m >= 0 && m < darkest)
            darkest = m, core = y;
    // Outward from the line's core: past what is left of the line's rows,
    // then the rows of paper, up to the border or the first row that is
    // not the paper; the line is printed when that lies beyond the crop's
    // slack from its core, past a millimetre of paper at the least (the
    // rows passed as the line's may be the backing beyond a shadow). The
    // rows between the line and the box's far side count as paper when
    // the box holds nothing else there: counted from the far side alone
    // (the box reaches a cell and more past the area's points, up to 12
    // rows), a rule 2 mm inside a page's edge on a backing kept too little
    // paper beyond it and was taken for the edge's shadow. Where the box
    // holds more (the upper strokes of a page number above its darkest
    // row), the count starts past the box as before.
    const int slack = static_cast<int>(std::lround(kCropSlackMm * s.dpmm));
    const int lineRows = static_cast<int>(std::lround(kLineRowsMm * s.dpmm));
    auto inside = [&](int r) { return r >= 0 && r < s.line; };
    auto isPaper = [&](int r) { return std::abs(rowMean(r) - paper) < kSameBandLevels; };
    auto pastTheLine = [&](int y) {
        for (int k = 0; k < lineRows && inside(y) && !isPaper(y); ++k)
            y -= in;
        return y;
    };
    const int boxSide = nearTop ? std::min(b.y0, core) - 1 : std::max(b.y1, core + 1);
    int y = pastTheLine(core - in);
    for (int r = y; (r - boxSide) * in >= 0 && inside(r); r -= in)
        if (!isPaper(r)) {
            y = pastTheLine(boxSide);
            break;
        }
    int paperRows = 0;
    while (inside(y) && isPaper(y) && (std::abs(y - core) <= slack || paperRows < lineRows))
        y -= in, ++paperRows;
    MDBG(1, "", "", "[%s:%d] paper %d, line at row %d, the paper ends %d rows beyond\n", __FILE_NAME__, __LINE__, paper,
         core, std::abs(y - core));
    // Where the paper ends inside the image, at rows that are not the paper
    // for a millimetre or up to the border (the page's edge against the
    // backing), a line with a millimetre of paper beyond it lies on the
    // page: an edge's shadow lies beyond the paper, on the backing.
    bool paperEnds = inside(y);
    for (int k = 0, r = y; paperEnds && k < lineRows && inside(r); ++k, r -= in)
        paperEnds = !isPaper(r);
    // A line of print black is printed wherever it lies: the shade an edge
    // casts is gray, and a rule 2 mm inside a cropped page, within the
    // crop's slack, was taken for it.
    const bool content = paperRows >= lineRows && (darkest < kBlackLevel || paperEnds || std::abs(y - core) > slack);
    // Taken for the shadow, it is a line when the rows a millimetre beyond
    // its core are lighter than the core, as a cell of the points shows a
    // mark (or the border lies within that millimetre); the paper's edge
    // against a darker backing has no lighter side beyond it.
    const int out = core - in * lineRows;
    lineTaken |= !content && (!inside(out) || rowMean(out) - darkest > s.gradientThreshold);
    return content;
}

/* The area tests on the full-size page: the largest area, then the
 * others by number with their boxes' areas summed. `shadowTaken` says a
 * line that passed every other test was taken for the edge's shadow. */
bool fullAreasSayContent(const DetectorState &s, int classCount, int largest, int maxCount, uint32_t numInfo,
                         bool &shadowTaken)
{
    auto band = [&](const FullBox &f) { return bandSaysContent(s, f, numInfo, shadowTaken); };
    const int paperOfPage = pagePaper(s);
    const FullBox big = fullBoxCounts(s, s.areas[size_t(largest)], 251, paperOfPage);
    auto transitionsPass = [&](const FullBox &f) {
        const int qx = q(f.box.x0, f.box.x1), qy = q(f.box.y0, f.box.y1);
        return (f.colsOver3 >= qx && qx >= s.minWidth) || (f.rowsOver3 >= qy && qy >= s.minWidth);
    };
    auto boxArea = [](const FullBox &f) {
        return int64_t(std::abs(f.box.y0 - f.box.y1)) * int64_t(std::abs(f.box.x0 - f.box.x1));
    };
    int64_t total = 0;
    if (transitionsPass(big)) {
        const int64_t area = boxArea(big);
        total = area;
        const int density = area > 0 ? static_cast<int>(double(maxCount) / double(area) * s.areaFactor) : 0;
        if (density >= s.minDensity && area > s.areaTH && density != 0 && band(big))
            return true;
    }
    for (int k = 1; k <= classCount; ++k) {
        const InfoArea &a = s.areas[size_t(k)];
        if (a.count == maxCount || a.count < kAreaPointsLooked)
            continue;
        const FullBox f = fullBoxCounts(s, a, s.ir ? 241 : 251, paperOfPage); // the infrared twin is stricter on bright lines
        if (!transitionsPass(f))
            continue;
        total += boxArea(f);
        const int density = total > 0 ? static_cast<int>(double(a.count) / double(total) * 100.0) : 0;
        if (density >= s.minDensity && total > s.areaTH && density != 0 && band(f))
            return true;
    }
    return false;
}

/* The noise test of a point in the point image as found: exactly
 * one neighbouring point, or two with no point two pixels away. */
bool isNoisePoint(const std::vector<uint8_t> &found, int W, int H, int x, int y)
{
    auto at = [&](int u, int v) -> int { return (u < 0 || v < 0 || u >= W || v >= H) ? 255 : found[size_t(v) * W + u]; };
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                sum += at(x + dx, y + dy);
    if (sum == 1785)
        return true;
    if (sum != 1530)
        return false;
    for (auto [dx, dy] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2},
                          {-1, 2}, {1, -2}, {-1, -2}})
        if (at(x + dx, y + dy) != 255)
            return false;
    return true;
}

/* The largest a speck of dust is, and how far under the paper around it
 * a page byte is dark: a mark of a word is at least 60 levels under. */
constexpr double kSpeckMm = 0.15;
constexpr int kStrokeDepth = 40;

/* A mark the page itself shows through the cells within a radius of a
 * point: the dark bytes (kStrokeDepth under the lightest of the cells'
 * means, or under `paperAtMost` where that is darker) connected to the
 * darkest one. `reach` is the larger of their
 * extent across and down (page pixels; 0 for none); `crosses` says they
 * run from side to side of the window, or from top to bottom. */
struct PageMark {
    int reach = 0;
    bool crosses = false;
};

PageMark markAround(const DetectorState &s, int cx, int cy, int radius, int paperAtMost = 255)
{
    const int sc = s.scale, P = s.pixel, L = s.line;
    int paper = -1;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = cx + dx, y = cy + dy;
            if (x >= 0 && y >= 0 && x < s.W && y < s.H && s.meanAt(x, y) < 255)
                paper = std::max(paper, int(s.meanAt(x, y)));
        }
    paper = std::min(paper, paperAtMost);
    const int x0 = std::max(s.gridOffsetX + (cx - radius) * sc, 0);
    const int y0 = std::max(s.gridOffsetY + (cy - radius) * sc, 0);
    const int x1 = std::min(s.gridOffsetX + (cx + radius + 1) * sc, P);
    const int y1 = std::min(s.gridOffsetY + (cy + radius + 1) * sc, L);
    if (paper < kStrokeDepth || x0 >= x1 || y0 >= y1)
        return PageMark{};
    const int w = x1 - x0, h = y1 - y0;
    const size_t rowLen = size_t(P) * size_t(s.imageStep), total = rowLen * size_t(L);
    auto byteAt = [&](int x, int y) -> int {
        const size_t i = size_t(y) * rowLen + size_t(x) * size_t(s.imageStep) + 1;
        return i < total ? s.image[i] : 255;
    };
    // The window's dark bytes, and the darkest one to start from.
    std::vector<uint8_t> dark(size_t(w) * size_t(h), 0);
    int darkest = 256, start = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = byteAt(x0 + x, y0 + y);
            if (v < paper - kStrokeDepth) {
                dark[size_t(y) * size_t(w) + size_t(x)] = 1;
                if (v < darkest)
                    darkest = v, start = y * w + x;
            }
        }
    if (start < 0)
        return PageMark{};
    // Its eight-connected dark bytes, and their extent.
    std::vector<int> todo{start};
    dark[size_t(start)] = 2;
    int minX = w, minY = h, maxX = -1, maxY = -1;
    while (!todo.empty()) {
        const int i = todo.back();
        todo.pop_back();
        const int x = i % w, y = i / w;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < w && v < h && dark[size_t(v) * size_t(w) + size_t(u)] == 1) {
                    dark[size_t(v) * size_t(w) + size_t(u)] = 2;
                    todo.push_back(v * w + u);
                }
            }
    }
    return PageMark{std::max(maxX - minX, maxY - minY) + 1,
                    (minX == 0 && maxX == w - 1) || (minY == 0 && maxY == h - 1)};
}

/* Whether the page shows a stroke through the cells around a point the
 * point image takes for noise: the mark there reaches further than a speck
 * of dust, with room for its blurred rim. A pencil stroke narrower than a
 * cell makes points only where it falls within one, so most of a note's
 * points had a single neighbour and went as noise, and no area of the
 * note reached ten points. */
bool strokeRunsOn(const DetectorState &s, int cx, int cy)
{
    return markAround(s, cx, cy, 1).reach > (kSpeckMm * 2 + 0.1) * s.dpmm;
}

/* A printed character of 8 points and more stands this high at the least
 * (mm), and the cells within this many of a point (4.5 mm across) hold one
 * of up to 14 points whole. */
constexpr double kCharacterMm = 2.0;
constexpr int kCharacterCells = 4;

/* Whether one of a few points lies on a character on the page: a mark
 * reaching a character's height that ends inside the window around the
 * point. A page number of one digit makes 14 points or fewer, and judged
 * by their count alone the page was called blank. Dust and the paper's
 * texture reach nothing near a character's height; the shadow of an edge
 * runs on across the window. */
bool aCharacterAmong(const DetectorState &s, uint32_t numInfo)
{
    // Dark under the page's paper: beside the paper's edge the window holds
    // cells of a lighter backing, and the paper's own mottling there read
    // as a mark a character's height.
    const int paper = pagePaper(s);
    bool found = false;
    for (uint32_t i = 0; i < numInfo && !found; ++i) {
        const PageMark m = markAround(s, s.points[i].x, s.points[i].y, kCharacterCells, paper);
        found = m.reach >= kCharacterMm * s.dpmm && !m.crosses;
    }
    return found;
}

/* A line of print black from side to side in the frame above or below a
 * page whose end is unseen (on a backing as light as its paper no fill
 * ran, and the frame reaches up to 9.6 mm from the image's border): a row
 * whose mean over the columns 20 mm and more inside the image is black,
 * with rows of one level a millimetre above and below it. The frame hides
 * the page's edge and its gray shadow there, and hid a rule 2 mm inside
 * the page with it: the page was called blank. */
bool blackLineInTheFrame(const DetectorState &s)
{
    if (s.imageStep == 0)
        return false; // a bilevel page: no levels to read
    const int margin = static_cast<int>(s.dpmm * 20.0), away = static_cast<int>(std::lround(kLineRowsMm * s.dpmm));
    auto rowMean = [&](int y) { return innerRowMean(s, y, margin); };
    auto lineAt = [&](int y) {
        return y - away >= 0 && y + away < s.line && rowMean(y) >= 0 && rowMean(y) < kBlackLevel &&
               std::abs(rowMean(y - away) - rowMean(y + away)) < kSameBandLevels;
    };
    // The frame's cells and the first cell inside it, whose points a line
    // on the frame's last row may not make.
    const int top = std::min(s.gridOffsetY + (s.frameTop + 1) * s.scale, s.line);
    const int bottom = std::max(s.line - (s.frameBottom + 1) * s.scale, 0);
    for (int y = 0; y < top; ++y)
        if (lineAt(y))
            return true;
    for (int y = bottom; y < s.line; ++y)
        if (lineAt(y))
            return true;
    return false;
}

/* Whether a line from side to side lies in the rows along the top or
 * bottom that the tests leave to the edge's shadow: within what a crop
 * may leave of a cropped page's border, or in the frame of a page whose
 * end is unseen. There a rule lighter than print black and the shadow
 * look alike, and a page holding nothing else was called blank. A line
 * is a cell's height of rows whose mean over the inner columns lies under
 * the rows a millimetre beyond it on either side (on a cropped page, on
 * the side within the image), by more than the points' gradient: what
 * the cells would show of it on the page's middle. The columns are read
 * a millimetre apart. */
bool lineAlongAnEdge(const DetectorState &s, bool cropped)
{
    if (s.imageStep == 0)
        return false; // a bilevel page: no levels to read
    const int margin = static_cast<int>(s.dpmm * 20.0), away = static_cast<int>(std::lround(kLineRowsMm * s.dpmm));
    const int pitch = std::max(1, static_cast<int>(std::lround(s.dpmm))), n = std::max(1, s.scale);
    if (s.pixel - 2 * margin < pitch || s.line < 2 * n)
        return false;
    int top, bottom; // the rows [0, top) and [bottom, line)
    if (cropped) {
        const int slack = static_cast<int>(std::lround(kCropSlackMm * s.dpmm));
        top = std::min(slack + 1, s.line), bottom = std::max(s.line - slack - 1, 0);
    } else {
        top = std::min(s.gridOffsetY + (s.frameTop + 1) * s.scale, s.line);
        bottom = std::max(s.line - (s.frameBottom + 1) * s.scale, 0);
    }
    // Row means over the rows the windows and their sides reach.
    std::vector<int> mean(size_t(s.line), -1);
    auto fill = [&](int r0, int r1) {
        for (int y = std::max(r0, 0); y < std::min(r1, s.line); ++y)
            if (mean[size_t(y)] < 0)
                mean[size_t(y)] = innerRowMean(s, y, margin, pitch);
    };
    fill(0, top + n + away);
    fill(bottom - n - away, s.line);
    auto lineAt = [&](int y0) { // the window [y0, y0 + n)
        int64_t sum = 0;
        for (int y = y0; y < y0 + n; ++y)
            sum += mean[size_t(y)];
        const int window = static_cast<int>(sum / n), above = y0 - away, below = y0 + n - 1 + away;
        // Past the border of a cropped page is the crop's edge; around a
        // page whose end is unseen lies backing, whose strip at the border
        // is no line.
        const bool hasAbove = above >= 0, hasBelow = below < s.line;
        return (cropped ? hasAbove || hasBelow : hasAbove && hasBelow) &&
               (!hasAbove || mean[size_t(above)] - window > s.gradientThreshold) &&
               (!hasBelow || mean[size_t(below)] - window > s.gradientThreshold);
    };
    for (int y = 0; y < top && y + n <= s.line; ++y)
        if (lineAt(y))
            return true;
    for (int y = std::max(bottom - n + 1, 0); y + n <= s.line; ++y)
        if (lineAt(y))
            return true;
    return false;
}

} // namespace

int informationAreas(DetectorState &s)
{
    const int W = s.W, H = s.H;
    std::vector<uint8_t> info;
    try {
        info.assign(size_t(W) * size_t(H), 255);
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    const int histPeakBin = static_cast<int>(std::max_element(s.hist, s.hist + 256) - s.hist);
    std::fill(std::begin(s.hist), std::end(s.hist), 0);
    uint32_t numInfo = 0;
    // Above and below a cropped page the frame the points leave out is the
    // border's millimetre: the dark band test has whitened the edge's
    // shadow within what a crop may leave, and a line near the edge with
    // paper beyond it is judged by what lies beyond and by its darkness
    // (the area tests). A frame of up to 9.6 mm hid a rule under a
    // letterhead or over a footer and the page was called blank; so it
    // did on paper of 250 and brighter, whose noise reaching white had
    // the page taken for one whose gray was set.
    const bool cropped = s.declaredBackground == 255;
    s.frameTop = cropped ? std::min(s.borderWidth, frameCellsPast(s, 0, true)) : s.borderWidth;
    s.frameBottom = cropped ? std::min(s.borderWidth, frameCellsPast(s, 0, false)) : s.borderWidth;
    // On a light backing the fill found the page's ends, the backing above
    // and below whitened: the frame reaches a millimetre past them. A
    // frame from the image's border hid a rule 4 mm inside a page with
    // 2.5 mm of backing above it. Where no fill ran (a backing as light
    // as the paper) the page's edge, and the paper's mottling and shadow
    // along it, may lie anywhere in the frame, which stays; a line of
    // print black in it is looked for when the page is found blank. A
    // backing whose noise reaches white (254) makes a tenth of the image
    // 255 and the page is taken for one whose gray was set; its ends are
    // found all the same, and kept from the image's border the frame hid
    // a rule 4 mm inside a receipt's bottom.
    if (s.bg == 255 && !s.background.empty()) {
        const PageEnds ends = pageEndRows(s);
        s.frameTop = std::min(s.frameTop, frameCellsPast(s, ends.top, true));
        s.frameBottom = std::min(s.frameBottom, frameCellsPast(s, ends.bottom, false));
    }
    informationPoints(s, info, numInfo);
    symmetryTest(s, histPeakBin, numInfo);
    const int clusterDistance = std::max(s.wDif8, s.hDif8);
    MDBG_IMG(0, info.data(), W, H, W, 2, 200, 200, "blank_Info.tif");

    // A contrast-stretched two-level image of dark pages.
    bool levelVariant = false;
    std::vector<uint8_t> level;
    if (s.nMaxHistIndex <= 59) {
        const int cut = s.nMaxHistIndex <= 10 ? 50 : s.nMaxHistIndex - 10;
        const int factor = s.nMaxHistIndex <= 10 ? 5222 : static_cast<int>(255.0 / cut * 1024.0);
        try {
            level.assign(size_t(W) * size_t(H), 255);
        } catch (const std::bad_alloc &) {
            return BP_MAIN_LOWMEMORY;
        }
        for (size_t i = 0; i + 1 < level.size(); ++i) {
            const int p = s.means[i];
            level[i] = p >= cut ? 255 : ((p * factor) >> 10) < 221 ? 0 : 255;
        }
        MDBG_IMG(0, level.data(), W, H, W, 2, 200, 200, "blank_level.tif");
        uint32_t c = 0;
        const int B = s.borderWidth;
        for (int y = B; y < H - B; ++y)
            for (int x = B; x < W - B && x + 1 < W; ++x)
                if (std::abs(level[size_t(y) * W + x] - level[size_t(y) * W + x + 1]) > s.gradientThreshold) {
                    if (c <= uint32_t(s.maxInfoPoints) && c < uint32_t(kTableRecords))
                        s.points[c] = InfoPoint{0, x, y};
                    ++c;
                }
        if (c >= numInfo) {
            numInfo = c;
            levelVariant = true;
        }
    }

    // Decisions by the count alone, then the areas.
    int answer;
    bool shadowTaken = false;
    if (s.isAfterGrayQualityImage == 1) {
        const uint32_t limit = levelVariant ? 20 : s.blankThreshold > 30 ? 20 : s.blankThreshold > 10 ? 50 : 100;
        answer = numInfo <= limit ? BP_BLANK : BP_NOT_BLANK;
    } else if (numInfo <= 14) {
        answer = numInfo > 0 && aCharacterAmong(s, numInfo) ? BP_NOT_BLANK : BP_BLANK;
    } else if (numInfo > uint32_t(s.maxInfoPoints)) {
        answer = BP_NOT_BLANK;
    } else {
        int classCount = 0, maxCount = 0, largest = 0;
        // Noise is judged on the points as found: removed one after the
        // other, each removal left the next point of a one-row chain with a
        // single neighbour, and a thin rule went as noise end to end.
        const std::vector<uint8_t> found = info;
        for (uint32_t i = 0; i < numInfo; ++i) {
            InfoPoint &p = s.points[i];
            if (!levelVariant && isNoisePoint(found, W, H, p.x, p.y) && !strokeRunsOn(s, p.x, p.y)) {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (p.x + dx >= 0 && p.y + dy >= 0 && p.x + dx < W && p.y + dy < H)
                            info[size_t(p.y + dy) * W + size_t(p.x + dx)] = 255;
                continue;
            }
            int joined = 0;
            for (int k = 1; k <= classCount; ++k) {
                const InfoArea &a = s.areas[size_t(k)];
                if (std::abs(p.x - a.seedX) + std::abs(p.y - a.seedY) < clusterDistance) {
                    joined = k;
                    break;
                }
            }
            if (joined == 0) {
                if (classCount + 1 >= kTableRecords)
                    continue;
                joined = ++classCount;
                s.areas[size_t(joined)] = InfoArea{0, p.x, p.y, p.x, p.y, p.x, p.y};
            }
            InfoArea &a = s.areas[size_t(joined)];
            p.area = joined;
            ++a.count;
            a.minX = std::min(a.minX, p.x), a.minY = std::min(a.minY, p.y);
            a.maxX = std::max(a.maxX, p.x), a.maxY = std::max(a.maxY, p.y);
            info[size_t(p.y) * W + size_t(p.x)] = static_cast<uint8_t>((joined * 10 + 20) % 256);
            if (a.count > maxCount)
                maxCount = a.count, largest = joined;
        }
        MDBG(1, "", "", "InfoDataClassNumMax = %d\t\n", maxCount);
        // An area of ten points and more is looked at on the page itself
        // (the floor the other areas' test keeps): a pencil stroke narrower
        // than a cell makes points only where it falls within one, so each
        // word of a note held 10 to 14 and the note was called blank by
        // the count alone.
        if (maxCount < (levelVariant ? 15 : kAreaPointsLooked)) {
            answer = BP_BLANK;
        } else if (levelVariant) {
            bool content = levelAreaPasses(s, level, s.areas[size_t(largest)]);
            for (int k = 1; !content && k <= classCount; ++k) {
                const InfoArea &a = s.areas[size_t(k)];
                if (a.count > 19 && a.count != maxCount)
                    content = levelAreaPasses(s, level, a);
            }
            answer = content ? BP_NOT_BLANK : BP_BLANK;
        } else {
            MDBG_IMG(0, info.data(), W, H, W, 2, 200, 200, "blank_pInfoArea3.tif");
            answer =
                fullAreasSayContent(s, classCount, largest, maxCount, numInfo, shadowTaken) ? BP_NOT_BLANK : BP_BLANK;
        }
    }
    const bool endUnseen = s.bg == 255 && s.declaredBackground != 255 && s.isAfterGrayQualityImage == 0 &&
                           s.background.empty();
    if (answer == BP_BLANK && endUnseen && blackLineInTheFrame(s))
        answer = BP_NOT_BLANK;
    // A page blank but for a line taken for the edge's shadow is not
    // reported blank: the line may be a rule, and the caller would drop
    // the page.
    if (answer == BP_BLANK && (shadowTaken || ((cropped || endUnseen) && lineAlongAnEdge(s, cropped))))
        answer = BP_EDGE_LINE;
    return answer;
}

} // namespace lv::blank
