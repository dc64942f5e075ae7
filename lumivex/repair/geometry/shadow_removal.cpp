/*
 * shadow_removal.cpp - the binding shadow of a book scan: every large
 * area of plain paper is lifted to its own paper level, and text, lines
 * and small areas take the gains of the paper beside them along the
 * binding line.
 *
 *   BSCComputeShadowGain, BSCMarkFrameAndLine, BSCEnlargeGainMap,
 *   BSCSmoothGainMap, BSCApplyShadowGain
 */
#include <algorithm>
#include <cstring>

#include "book_scan.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "primitives/peaks.h"
#include "work_block.h"

namespace {

// Two bits of one marks byte. kEdge means the pixel's gain is borrowed from its neighbours, and to
// a fill it is a wall. kVisited means a fill has taken the pixel.
constexpr uint8_t kEdge = 128;
constexpr uint8_t kVisited = 64;
// Gains are fixed point with 10 fraction bits, so 1024 leaves a pixel as it is and 2048 doubles
// it.
constexpr int32_t kUnity = 1024;
// A large area whose level is 64 or less is not lifted.
constexpr int32_t kDarkPaper = 64;
constexpr int32_t kReach = 16; // window length along the line
constexpr int32_t kSide = 8;   // window half width across it

// Callers pass their own __LINE__, so the log tells which allocation failed.
void logNoMemory(int line)
{
    MDBG(0x80000001, "", "", "[%s:%d] Error! Allocate memory fail.\n", "BSCBookScanCorrection", line);
}

// The paper level of an area: a brighter peak at least half as high as
// the highest one, else the highest.
int32_t paperLevel(int32_t (&histogram)[256])
{
    SmoothHistogram3(histogram, 10);
    int32_t peaks[256];
    int32_t count = 0, highest = 0;
    FindHistogramPeaks(histogram, peaks, &count, &highest);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = peaks[i];
        // Both p and highest are gray levels that index the histogram. With the highest peak at
        // 150 counting 1000, a peak at 210 wins with 501 entries but not with 500.
        if (p > highest && histogram[highest] < 2 * histogram[p])
            return p;
    }
    return highest;
}

// Fills the 4-connected unmarked area from start; pixels are marked
// visited when pushed, so the stack never holds more than w x h entries.
int64_t fillArea(const uint8_t *gray, int32_t w, int32_t h, uint8_t *marks, int64_t start, int64_t *stack,
                 int64_t *area, int32_t (&histogram)[256])
{
    // The indexes of the area's pixels go to area, and their gray values are added to histogram,
    // which the caller must clear beforehand. The returned count says how many entries of area are
    // valid.
    int64_t top = 0, count = 0;
    marks[start] |= kVisited;
    stack[top++] = start;
    while (top > 0) {
        const int64_t p = stack[--top];
        area[count++] = p;
        ++histogram[gray[p]];
        const int32_t x = static_cast<int32_t>(p % w);
        const int32_t y = static_cast<int32_t>(p / w);
        // A neighbour beyond the image becomes -1. Without the x tests, p - 1 at the start of a
        // row would be the last pixel of the row above.
        const int64_t next[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1,
                                 y + 1 < h ? p + w : -1};
        for (int64_t q : next) {
            if (q >= 0 && (marks[q] & (kVisited | kEdge)) == 0) {
                marks[q] |= kVisited;
                stack[top++] = q;
            }
        }
    }
    return count;
}

// Sums of the gains and counts of unmarked pixels over rectangles, from
// two summed-area tables of (w + 1) x (h + 1).
struct UnmarkedSums {
    // Entry (x, y) holds the sum over the columns before x and the rows before y. Row 0 and column
    // 0 are not written by build and must read as zero, which spares average any special case at
    // the borders.
    lvgeo::WorkBlock<int64_t> gain, count;
    int32_t w = 0, h = 0;
    bool build(const int32_t *g, const uint8_t *marks, int32_t width, int32_t height)
    {
        w = width;
        h = height;
        const uint64_t n = uint64_t(w + 1) * uint64_t(h + 1);
        if (!gain.allocate(n, true) || !count.allocate(n, true))
            return false;
        for (int32_t y = 0; y < h; ++y) {
            int64_t rowGain = 0, rowCount = 0;
            for (int32_t x = 0; x < w; ++x) {
                const int64_t p = int64_t(y) * w + x;
                if ((marks[p] & kEdge) == 0) {
                    rowGain += g[p];
                    ++rowCount;
                }
                const int64_t at = int64_t(y + 1) * (w + 1) + x + 1;
                // The table entry above already covers the earlier rows, so adding the running sum
                // of this row completes the rectangle.
                gain[at] = gain[at - (w + 1)] + rowGain;
                count[at] = count[at - (w + 1)] + rowCount;
            }
        }
        return true;
    }
    // Average over columns x0..x1 and rows y0..y1 (clipped); 0 when empty.
    int32_t average(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const
    {
        // Clipping shrinks a window at the border, and the division below uses the number of
        // unmarked pixels really inside it.
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, w - 1);
        y1 = std::min(y1, h - 1);
        if (x0 > x1 || y0 > y1)
            return 0;
        auto rect = [&](const lvgeo::WorkBlock<int64_t> &t) {
            const int64_t s = w + 1;
            // For columns 2..4 and rows 1..3 this takes the corners at columns 5 and 2 and rows 4
            // and 1. The corner at column 2, row 1 was subtracted twice, so it is added back.
            return t[int64_t(y1 + 1) * s + x1 + 1] - t[int64_t(y0) * s + x1 + 1] - t[int64_t(y1 + 1) * s + x0] +
                   t[int64_t(y0) * s + x0];
        };
        const int64_t n = rect(count);
        return n == 0 ? 0 : static_cast<int32_t>(rect(gain) / n);
    }
};

// Gains of the marked pixels from the unmarked ones nearest along the
// binding line's direction (rows for a horizontal line, columns for a
// vertical one).
bool fillMarkedGains(int32_t *gain, const uint8_t *marks, int32_t w, int32_t h, bool alongRows)
{
    // The sums are taken before a gain is overwritten, so borrowed gains never feed other borrowed
    // gains and the order of the lines does not matter.
    UnmarkedSums sums;
    if (!sums.build(gain, marks, w, h))
        return false;
    const int32_t lines = alongRows ? h : w;
    const int32_t length = alongRows ? w : h;
    // For each position these hold the nearest unmarked position strictly before and after it on
    // the same line, or -1 when there is none.
    lvgeo::WorkBlock<int32_t> before(uint64_t(length), false), after(uint64_t(length), false);
    if (!before || !after)
        return false;
    for (int32_t line = 0; line < lines; ++line) {
        auto index = [&](int32_t i) { return alongRows ? int64_t(line) * w + i : int64_t(i) * w + line; };
        int32_t last = -1;
        for (int32_t i = 0; i < length; ++i) {
            before[i] = last;
            if ((marks[index(i)] & kEdge) == 0)
                last = i;
        }
        last = -1;
        for (int32_t i = length - 1; i >= 0; --i) {
            after[i] = last;
            if ((marks[index(i)] & kEdge) == 0)
                last = i;
        }
        for (int32_t i = 0; i < length; ++i) {
            if ((marks[index(i)] & kEdge) == 0)
                continue;
            const int32_t b = before[i], a = after[i];
            auto windowAverage = [&](int32_t from, int32_t to) {
                return alongRows ? sums.average(from, to, line - kSide, line + kSide)
                                 : sums.average(line - kSide, line + kSide, from, to);
            };
            // A line without an unmarked pixel has nothing to borrow from and stays neutral.
            int32_t g = kUnity;
            if (b >= 0 && a >= 0) {
                const int64_t d1 = i - b, d2 = a - i;
                // Each window includes the unmarked pixel b or a itself, so its average never
                // comes from an empty count.
                const int64_t g1 = windowAverage(b - kReach, b), g2 = windowAverage(a, a + kReach);
                // The nearer side weighs more. With b = 10, a = 20, i = 12, g1 = 1024 and g2 =
                // 2048 the result is (2 * 2048 + 8 * 1024) / 10 = 1228.
                g = static_cast<int32_t>((d1 * g2 + d2 * g1) / (d1 + d2));
            } else if (b >= 0) {
                g = windowAverage(b - kReach, b);
            } else if (a >= 0) {
                g = windowAverage(a, a + kReach);
            }
            gain[index(i)] = g;
        }
    }
    return true;
}

} // namespace

void BSCMarkFrameAndLine(uint8_t *image, int32_t w, int32_t h, const BSCLine &line, uint8_t mask, int set)
{
    // Setting or clearing twice gives the same result, so corners and crossings with the line need
    // no care. Clearing removes the mask whoever set it.
    auto apply = [&](int64_t p) { image[p] = set ? uint8_t(image[p] | mask) : uint8_t(image[p] & ~mask); };
    for (int32_t x = 0; x < w; ++x) {
        apply(x);
        apply(int64_t(h - 1) * w + x);
    }
    for (int32_t y = 0; y < h; ++y) {
        apply(int64_t(y) * w);
        apply(int64_t(y) * w + w - 1);
    }
    // The line's pixels, kept inside the image whatever the equation says.
    if (line.vertical) {
        for (int32_t y = 0; y < h; ++y)
            apply(int64_t(y) * w + std::clamp(BSCLineColumnAt(line, y), 0, w - 1));
    } else {
        for (int32_t x = 0; x < w; ++x)
            apply(int64_t(std::clamp(BSCLineRowAt(line, x), 0, h - 1)) * w + x);
    }
}

int32_t BSCComputeShadowGain(const uint8_t *gray, int32_t w, int32_t h, uint8_t *marks, const BSCLine &line,
                             int32_t **gain)
{
    const uint64_t n = uint64_t(w) * uint64_t(h);
    // A map passed in must hold w x h entries. One made here stays in *gain even when a later step
    // fails, and the caller releases it.
    if (*gain == nullptr) {
        lvgeo::WorkBlock<int32_t> map(n, false);
        if (!map) {
            logNoMemory(__LINE__);
            return -4001;
        }
        *gain = map.release();
    }
    int32_t *g = *gain;
    std::fill(g, g + n, kUnity);
    lvgeo::WorkBlock<int64_t> stack(n, false), area(n, false);
    if (!stack || !area) {
        logNoMemory(__LINE__);
        return -4001;
    }
    // The frame and the binding line become walls, so a fill cannot pass through their pixels.
    // Marks must arrive with kVisited clear, because pixels carrying it are skipped below.
    BSCMarkFrameAndLine(marks, w, h, line, kEdge, 1);
    // An area counts as large from 1/64 of the image, for example 7500 pixels of 800 x 600.
    const int64_t large = int64_t(n / 64);
    for (int64_t p = 0; p < int64_t(n); ++p) {
        if (marks[p] & (kVisited | kEdge))
            continue;
        int32_t histogram[256] = {};
        const int64_t count = fillArea(gray, w, h, marks, p, stack.get(), area.get(), histogram);
        if (count >= large) {
            const int32_t level = paperLevel(histogram);
            if (level > kDarkPaper) {
                // Each pixel is brought close to the area's level: with level 200, gray 99 gets
                // 204800 / 100 = 2048 and comes out as 198. Pixels brighter than the level get
                // less than kUnity. The + 1 prevents a division by zero.
                for (int64_t i = 0; i < count; ++i)
                    g[area[i]] = (level * kUnity) / (gray[area[i]] + 1);
            }
        } else {
            // Small areas join the marked pixels, so fillMarkedGains replaces their gains. A large
            // dark area is left unmarked and lends its kUnity to its neighbours.
            for (int64_t i = 0; i < count; ++i)
                marks[area[i]] |= kEdge;
        }
    }
    stack.reset();
    area.reset();
    // From here on the frame and line pixels count as unmarked, with gain kUnity. This has to come
    // before fillMarkedGains, which reads kEdge to decide who borrows and who lends.
    BSCMarkFrameAndLine(marks, w, h, line, kEdge, 0);
    for (int32_t x = 0; x < w; ++x)
        g[x] = g[int64_t(h - 1) * w + x] = kUnity;
    for (int32_t y = 0; y < h; ++y)
        g[int64_t(y) * w] = g[int64_t(y) * w + w - 1] = kUnity;
    if (line.vertical) {
        for (int32_t y = 0; y < h; ++y)
            g[int64_t(y) * w + std::clamp(BSCLineColumnAt(line, y), 0, w - 1)] = kUnity;
    } else {
        for (int32_t x = 0; x < w; ++x)
            g[int64_t(std::clamp(BSCLineRowAt(line, x), 0, h - 1)) * w + x] = kUnity;
    }
    if (!fillMarkedGains(g, marks, w, h, !line.vertical)) {
        logNoMemory(__LINE__);
        return -4001;
    }
    return 0;
}

int32_t BSCEnlargeGainMap(int32_t **gain, int32_t w, int32_t h, int32_t width, int32_t height)
{
    lvgeo::WorkBlock<int32_t> left(uint64_t(width), false), right(uint64_t(width), false),
        fraction(uint64_t(width), false), map(uint64_t(width) * uint64_t(height), false);
    if (!left || !right || !fraction || !map)
        return -4001;
    for (int32_t x = 0; x < width; ++x) {
        // Source positions carry 7 fraction bits. Going from 100 to 300 columns, x = 100 gives
        // 4266, which is column 33 and fraction 42 of 128.
        const int64_t s = int64_t(x) * w * 128 / width;
        left[x] = static_cast<int32_t>(s >> 7);
        // The last column has no right neighbour and blends with itself.
        right[x] = std::min<int32_t>(left[x] + 1, w - 1);
        fraction[x] = static_cast<int32_t>(s & 127);
    }
    const int32_t *g = *gain;
    for (int32_t y = 0; y < height; ++y) {
        const int64_t t = int64_t(y) * h * 128 / height;
        const int32_t r = static_cast<int32_t>(t >> 7);
        const int32_t r1 = std::min(r + 1, h - 1);
        const int64_t fy = t & 127;
        const int32_t *up = g + int64_t(r) * w;
        const int32_t *down = g + int64_t(r1) * w;
        int32_t *out = map.get() + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t fx = fraction[x];
            const int64_t top = up[left[x]] * (128 - fx) + up[right[x]] * fx;
            const int64_t bottom = down[left[x]] * (128 - fx) + down[right[x]] * fx;
            // The weights of the two directions multiply to 128 * 128, which the shift by 14 takes
            // out.
            out[x] = static_cast<int32_t>((bottom * fy + top * (128 - fy)) >> 14);
        }
    }
    // The old map is released only once the new one is complete, so a failed allocation leaves
    // *gain as it was. g points into the old map and is invalid from here.
    FreeMemory(*gain);
    *gain = map.release();
    return 0;
}

int32_t BSCSmoothGainMap(int32_t *gain, int32_t width, int32_t height, uint8_t vertical)
{
    // The centre weight plus twice the other eight is 12 + 2 * 26 = 64, matching the shift by 6,
    // so a constant map is unchanged.
    static constexpr int32_t kWeights[9] = {12, 8, 6, 4, 2, 2, 2, 1, 1};
    const uint64_t n = uint64_t(width) * uint64_t(height);
    lvgeo::WorkBlock<int32_t> copy(n, false);
    if (!copy)
        return -4001;
    // Reading from a copy keeps already smoothed values out of the following sums.
    std::memcpy(copy.get(), gain, n * sizeof(int32_t));
    const int32_t lines = vertical ? width : height;
    const int32_t length = vertical ? height : width;
    const int64_t step = vertical ? width : 1;
    for (int32_t line = 0; line < lines; ++line) {
        const int64_t base = vertical ? line : int64_t(line) * width;
        // The 8 entries at either end keep their gains, since the window would leave the line.
        // Lines shorter than 17 are not smoothed at all.
        for (int32_t i = 8; i <= length - 9; ++i) {
            const int32_t *c = copy.get() + base + i * step;
            int64_t sum = int64_t(kWeights[0]) * c[0];
            for (int d = 1; d <= 8; ++d)
                sum += int64_t(kWeights[d]) * (c[d * step] + c[-d * step]);
            gain[base + i * step] = static_cast<int32_t>(sum >> 6);
        }
    }
    return 0;
}

int32_t BSCApplyShadowGain(uint8_t *image, int32_t width, int32_t height, int32_t mode, const int32_t *gain)
{
    const uint64_t n = uint64_t(width) * uint64_t(height);
    if (mode == 2) {
        for (uint64_t p = 0; p < n; ++p) {
            const int64_t v = int64_t(image[p]) * gain[p];
            // 262143 is 256 * 1024 - 1, the largest product that still fits a byte after the
            // shift.
            image[p] = v > 262143 ? 255 : static_cast<uint8_t>(v >> 10);
        }
        return 0;
    }
    const uint32_t pixel = lv::modePixelBytes(uint32_t(mode));
    // A mode without a pixel size leaves the image untouched and still returns 0.
    if (pixel == 0)
        return 0;
    const int first = lv::modeFirstColourByte(uint32_t(mode));
    for (uint64_t p = 0; p < n; ++p) {
        uint8_t *c = image + p * pixel + first;
        int64_t g = gain[p];
        const int32_t top = std::max({c[0], c[1], c[2]});
        // Lower the gain in steps of 8 until no channel clips: the pixel keeps its hue.
        while (g > 0 && ((top * g) >> 10) > 255)
            g -= 8;
        if (g < 0)
            g = 0;
        for (int k = 0; k < 3; ++k)
            c[k] = static_cast<uint8_t>((c[k] * g) >> 10);
    }
    return 0;
}
