// kernels.cpp - local two-class threshold, edge class and pattern writer.
#include "threshold/kernels.h"

#include <algorithm>
#include <cstdlib>

namespace lv::threshold {

namespace {

/* The two-class threshold over the size x size samples from row -2 and
 * column -2 of the block's first pixel (6 or 5). */
int32_t regionThreshold(const uint8_t *gray, int64_t stride, const uint8_t *thumb, int64_t widthCells,
                        uint8_t slots[5], int size)
{
    const int count = size * size;
    // Slot 3 gets no name here because only the final fill writes it. On a return of 0 the slots
    // hold whatever the last pass left behind, so a caller must test the return value before it
    // uses them.
    uint8_t &darkMean = slots[0], &lightMean = slots[1], &midpoint = slots[2], &working = slots[4];
    // The seed reads the cells left, right, above and below without a bounds check, so the cell
    // must not lie on the border of the reduced page. Five bytes add up to at most 1275, hence the
    // mean fits a byte.
    int t = (thumb[0] + thumb[-1] + thumb[1] + thumb[-widthCells] + thumb[widthCells]) / 5;
    working = static_cast<uint8_t>(t);
    uint8_t samples[36];
    int total = 0;
    for (int r = 0; r < size; ++r) {
        // Nothing is clipped here: rows and columns -2 to size - 3 around the block's first pixel
        // must exist in the gray plane.
        const uint8_t *row = gray + (r - 2) * stride - 2;
        for (int c = 0; c < size; ++c) {
            samples[r * size + c] = row[c];
            total += row[c];
        }
    }
    // Counts the samples at or below the level and leaves their sum in the second argument. The
    // light class needs no scan of its own, being the rest of count and total. The comparison is
    // the same <= as in ThresholdPattern, so the dark class is made up like the pixels written
    // dark.
    auto darkSide = [&](int level, int &sum) {
        int n = 0;
        sum = 0;
        for (int i = 0; i < count; ++i)
            if (const uint8_t v = samples[i]; v <= level) {
                ++n;
                sum += v;
            }
        return n;
    };
    int sum = 0;
    int n = darkSide(t, sum);
    if (n == 0 || n == count)
        return 0;
    int mid = t;
    for (int pass = 1; pass <= 3; ++pass) {
        if (pass > 1)
            n = darkSide(t, sum);
        // With both classes non-empty, neither division below can have a zero divisor.
        if (n == 0 || n == count)
            return 0;
        const int dark = sum / n;
        const int light = (total - sum) / (count - n);
        darkMean = static_cast<uint8_t>(dark);
        lightMean = static_cast<uint8_t>(light);
        if (light - dark < 6 || dark == 0)
            return 0;
        // With 12 samples of 40, 24 samples of 200 and a seed of 150, the means are 40 and 200 and
        // the midpoint is 120. That is a move of 30, so a second pass splits at 120, gets 120
        // again and stops.
        mid = (dark + light) / 2;
        midpoint = static_cast<uint8_t>(mid);
        if (std::abs(mid - t) <= 4)
            break;
        // If the third pass still moves by more than 4, the loop simply ends and that last
        // midpoint becomes the result.
        t = mid;
        working = static_cast<uint8_t>(t);
    }
    std::fill(slots, slots + 5, static_cast<uint8_t>(mid));
    return 1;
}

} // namespace

int32_t RegionThreshold6x6(const uint8_t *gray, int64_t stride, const uint8_t *thumb, int64_t widthCells,
                           uint8_t slots[5])
{
    return regionThreshold(gray, stride, thumb, widthCells, slots, 6);
}

int32_t RegionThreshold5x5(const uint8_t *gray, int64_t stride, const uint8_t *thumb, int64_t widthCells,
                           uint8_t slots[5])
{
    return regionThreshold(gray, stride, thumb, widthCells, slots, 5);
}

int32_t EdgeRatioClass(const uint8_t *map, int64_t W, int64_t H)
{
    if (H <= 2)
        return kEdgeClassWeak;
    int64_t marks = 0, strong = 0;
    for (int64_t y = 2; y < H; ++y)
        for (int64_t x = 1; x < W; ++x) {
            const uint8_t m = map[y * W + x];
            marks += m != 0;
            strong += (m & kStrongMark) != 0;
        }
    // Without weak marks the strong count itself serves as the ratio, which avoids a division by
    // zero: no marks give 0 and class 30, a single strong mark gives 1 and class 1. Of 10 marks, 3
    // strong ones give 3/7 and class 30, 4 give 4/6 and class 40, 5 give 5/5 and class 1.
    const float ratio =
        marks == strong ? static_cast<float>(strong) : static_cast<float>(strong) / static_cast<float>(marks - strong);
    if (ratio < 0.5f)
        return kEdgeClassWeak;
    if (ratio < 1.0f)
        return kEdgeClassMixed;
    return kEdgeClassStrong;
}

void ThresholdPattern(const Plane &p, int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint8_t t)
{
    // Clipping here lets the block kernels pass coordinates beyond the page. A range wholly
    // outside ends with its start at or past its end, so the loops do not run: columns -2..-1
    // become x0 = 0, x1 = 0.
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min(y1, p.lines);
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min(x1, p.pixels);
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t *g = p.gray + y * p.pixels;
        uint8_t *o = p.out + y * p.pixels;
        // Lighter pixels are left as they are, so out must hold its light value beforehand. Where
        // patterns overlap, a pixel is dark as soon as one threshold makes it so.
        for (int64_t x = x0; x < x1; ++x)
            if (g[x] <= t)
                o[x] = 0;
    }
}

void ThresholdCross1x1(const Plane &p, Block b, const CrossThresholds &t)
{
    ThresholdPattern(p, b.y, b.y + 1, b.x - 1, b.x, t.left);
    ThresholdPattern(p, b.y, b.y + 1, b.x + 1, b.x + 2, t.right);
    ThresholdPattern(p, b.y - 1, b.y, b.x, b.x + 1, t.upper);
    ThresholdPattern(p, b.y + 1, b.y + 2, b.x, b.x + 1, t.lower);
    ThresholdPattern(p, b.y, b.y + 1, b.x, b.x + 1, t.centre);
}

void ThresholdCross2x2(const Plane &p, Block b, const CrossThresholds &t)
{
    ThresholdPattern(p, b.y, b.y + 2, b.x - 2, b.x, t.left);
    ThresholdPattern(p, b.y, b.y + 2, b.x + 2, b.x + 4, t.right);
    ThresholdPattern(p, b.y - 2, b.y, b.x, b.x + 2, t.upper);
    ThresholdPattern(p, b.y + 2, b.y + 4, b.x, b.x + 2, t.lower);
    ThresholdPattern(p, b.y, b.y + 2, b.x, b.x + 2, t.centre);
}

void ThresholdCrossNxN(const Plane &p, Block b, uint8_t upper, uint8_t lower, uint8_t band, int32_t n)
{
    if (n < 1)
        return;
    // For n = 4 the band is 12 columns by 4 rows. The three patterns share no pixel, so their
    // order does not matter.
    ThresholdPattern(p, b.y, b.y + n, b.x - n, b.x + 2 * n, band);
    ThresholdPattern(p, b.y - n, b.y, b.x, b.x + n, upper);
    ThresholdPattern(p, b.y + n, b.y + 2 * n, b.x, b.x + n, lower);
}

void ThresholdSquare3x3(const Plane &p, Block b, const CrossThresholds &t)
{
    ThresholdPattern(p, b.y - 1, b.y, b.x - 1, b.x + 2, t.upper);
    ThresholdPattern(p, b.y + 1, b.y + 2, b.x - 1, b.x + 2, t.lower);
    ThresholdPattern(p, b.y, b.y + 1, b.x - 1, b.x, t.left);
    ThresholdPattern(p, b.y, b.y + 1, b.x, b.x + 1, t.centre);
    ThresholdPattern(p, b.y, b.y + 1, b.x + 1, b.x + 2, t.right);
}

void ThresholdSquare6x6(const Plane &p, Block b, const CrossThresholds &t)
{
    ThresholdPattern(p, b.y - 2, b.y, b.x - 2, b.x + 4, t.upper);
    ThresholdPattern(p, b.y, b.y + 2, b.x - 2, b.x, t.left);
    ThresholdPattern(p, b.y, b.y + 2, b.x, b.x + 2, t.centre);
    ThresholdPattern(p, b.y, b.y + 2, b.x + 2, b.x + 4, t.right);
    ThresholdPattern(p, b.y + 2, b.y + 4, b.x, b.x + 2, t.lower);
    ThresholdPattern(p, b.y + 2, b.y + 4, b.x - 2, b.x, t.upper);
    ThresholdPattern(p, b.y + 2, b.y + 4, b.x + 2, b.x + 4, t.upper);
}

void ThresholdSquare9x9(const Plane &p, Block b, uint8_t t) { ThresholdPattern(p, b.y - 3, b.y + 6, b.x - 3, b.x + 6, t); }

void ThresholdSquareNxN(const Plane &p, Block b, uint8_t t, int32_t n)
{
    if (n >= 1)
        ThresholdPattern(p, b.y - n, b.y + 2 * n, b.x - n, b.x + 2 * n, t);
}

int32_t KernelFlat200dpi(const Plane &p, Block b, const uint8_t *thumb, int64_t widthCells, uint8_t slots[5])
{
    const uint8_t t = static_cast<uint8_t>(
        (thumb[0] + thumb[-1] + thumb[1] + thumb[-widthCells] + thumb[widthCells]) / 5);
    std::fill(slots, slots + 5, t);
    ThresholdCross2x2(p, b, {t, t, t, t, t});
    return 1;
}

int32_t Kernel40Inner200dpi(const Plane &p, Block b, const uint8_t *thumb, const uint8_t *marks, int64_t widthCells,
                            uint8_t slots[5])
{
    if ((marks[0] & kStrongMark) != 0)
        return KernelFlat200dpi(p, b, thumb, widthCells, slots);
    bool strong = false;
    // The window is not clipped: the block's cell needs three cells on each side within the map.
    // The centre is scanned too but cannot count, as a strong mark there has already returned.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            strong = strong || (marks[dy * widthCells + dx] & kStrongMark) != 0;
    if (!strong)
        return 0;
    const uint8_t *gray = p.gray + b.y * p.pixels + b.x;
    // The slots are in the field order of CrossThresholds. When the neighbourhood is not two-toned
    // nothing is written, yet the return is still 1, because it reports the mark test only.
    if (RegionThreshold6x6(gray, p.pixels, thumb, widthCells, slots) != 0)
        ThresholdCross2x2(p, b, {slots[0], slots[1], slots[2], slots[3], slots[4]});
    return 1;
}

int32_t KernelAnyMark200dpi(const Plane &p, Block b, const uint8_t *thumb, const uint8_t *marks, int64_t widthCells,
                            uint8_t slots[5])
{
    bool marked = false;
    for (int dy = -3; dy <= 3 && !marked; ++dy) {
        // Rows -1 and 1 look only at the three cells over and under the block.
        const int reach = dy == -1 || dy == 1 ? 1 : 3;
        for (int dx = -reach; dx <= reach; ++dx)
            if (dy != 0 || dx != 0)
                marked = marked || marks[dy * widthCells + dx] != 0;
    }
    if (marked) {
        const uint8_t *gray = p.gray + b.y * p.pixels + b.x;
        if (RegionThreshold6x6(gray, p.pixels, thumb, widthCells, slots) != 0)
            ThresholdCross2x2(p, b, {slots[0], slots[1], slots[2], slots[3], slots[4]});
    }
    return 0;
}

// A fixed figure, not a query to the system, so the budget does not vary with the machine's load.
int64_t GetFreeMemorySize() { return kFreeMemoryFigure; }

void LowPercentLevel(const uint8_t *run, uint64_t rows, uint64_t length, uint8_t *level)
{
    uint64_t histogram[256] = {};
    const uint64_t count = rows * length;
    for (uint64_t i = 0; i < count; ++i)
        ++histogram[run[i]];
    // For 1050 pixels the hundredth is 10, so the search stops at the level of the 11th darkest
    // pixel. Below 100 pixels it is 0 and the darkest level present is taken.
    const uint64_t onePercent = count / 100;
    uint64_t cumulative = 0;
    int v = 0;
    // A non-empty run always breaks out, since its full count exceeds its hundredth. The limit of
    // 254 further down keeps an all-255 run at 255 instead of wrapping to 0.
    for (; v < 256; ++v) {
        cumulative += histogram[v];
        if (cumulative > onePercent)
            break;
    }
    // An empty run never passes its (zero) hundredth: level 0, plus one.
    *level = static_cast<uint8_t>(count == 0 ? 1 : std::min(v, 254) + 1);
}

} // namespace lv::threshold
