/*
 * photo_gray_levels.cpp - the level table of the photo gray enhancement:
 * black and white points from the histogram, the highlight lift, and the
 * mapping of a page through the table. Every routine maps the table's
 * current values, so successive calls compose.
 */
#include <algorithm>
#include <cstring>

#include "colour/photo_gray.h"
#include "frame/logger.h"

namespace lvcolour::photo {

namespace {

// Chooses a black and a white point and rewrites the level table with them, carrying the histogram
// along so that the next step measures the page as already corrected. auto_level starts from
// occupied, refines the points through measuredLevels or clip as the option asks, and leaves the
// change itself to apply; a check that fails earlier leaves table and histogram as they were.
// highlight_up makes its own change to both. FinalColor only reads the table, so it belongs after
// them.
constexpr const char *kSource = "PGauto_level";

struct Range {
    int begin = 0, end = 255;
};

/* The occupied range: the start of the first run after a gap (or bin 0
 * when that start lies above 128 and bin 0 is occupied), and the last
 * occupied bin when a run ends before 255. */
Range occupied(const uint64_t *nr)
{
    // With bins 0 and 10 to 200 filled, the range is 10 to 200, as the first gap wins over bin 0.
    // Had the second run begun at 140, begin would be 0. An empty histogram gives 0 to 255.
    int o = 0;
    for (int k = 1; k < 256; ++k)
        if (nr[k - 1] == 0 && nr[k] > 0) {
            o = k;
            break;
        }
    bool runEnds = false;
    for (int l = 1; l < 256 && !runEnds; ++l)
        runEnds = nr[l - 1] > 0 && nr[l] == 0;
    Range r;
    r.end = 255;
    if (runEnds && nr[255] == 0)
        for (int k = 255; k >= 0; --k)
            if (nr[k] > 0) {
                r.end = k;
                break;
            }
    r.begin = o > 128 && nr[0] > 0 ? 0 : o;
    return r;
}

/* Moves the begin to 0.5 % of the copy from below (with extra pixels
 * counted first) and the end to 0.5 % from above, inside the window. */
void clip(const uint64_t *nr, uint64_t size, int window, uint64_t extra, int &b, int &e)
{
    // On a copy of 2000000 pixels the test below is met at 10000. extra starts the count, so fewer
    // dark pixels are needed and the black point can stay lower.
    uint64_t cum = extra;
    bool reached = false;
    for (int k = b; k <= std::min(255, b + window); ++k) {
        cum += nr[k];
        if (200 * cum >= size) {
            b = k;
            reached = true;
            break;
        }
    }
    if (!reached && cum > 0)
        b = (b + window) % 256;
    // The guard keeps j from going below 0. Unlike the begin, the end stays where it is when half
    // a percent is not reached inside the window.
    if (e >= window) {
        uint64_t cum2 = 0;
        for (int j = e; j >= e - window; --j) {
            cum2 += nr[j];
            if (200 * cum2 >= size && j > b) {
                e = j;
                break;
            }
        }
    }
}

// With b = 20 and e = 220, level 120 becomes 100 * 255 / 200 = 127 under full and 100 * 220 / 200
// = 110 under endKept, where levels from 220 up do not change.
enum class Mapping {
    full,
    endKept
};

/* Maps the table, saturates it and carries the histogram through it. */
void apply(uint8_t *table, uint64_t *nr, int b, int e, Mapping kind)
{
    for (int j = 0; j < 256; ++j) {
        const int v = table[j];
        int out;
        // The end tests come first, so the division is reached only with b < v < e and e - b
        // cannot be zero.
        if (kind == Mapping::full)
            out = v <= b ? 0 : v >= e ? 255 : (v - b) * 255 / (e - b);
        else
            out = v >= e ? v : v <= b ? 0 : (v - b) * e / (e - b);
        table[j] = static_cast<uint8_t>(out);
    }
    for (int p = 1; p < 256; ++p)
        if (table[p] == 255) {
            std::fill(table + p, table + 256, uint8_t{255});
            break;
        }
    uint64_t old[256];
    std::memcpy(old, nr, sizeof old);
    std::fill(nr, nr + 256, 0);
    if (e < b)
        return;
    for (int i = b; i <= e; ++i) {
        if (i == b) {
            uint64_t sum = 0;
            for (int k = 0; k <= b; ++k)
                sum += old[k];
            nr[table[b]] = sum;
        } else if (i == e) {
            uint64_t sum = 0;
            for (int k = e; k < 256; ++k)
                sum += old[k];
            nr[table[e]] = sum;
        } else {
            nr[table[i]] = old[i];
        }
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] AdjustBegin=%d, AdjustEnd=%d\n", kSource, __LINE__, b, e);
}

/* Black and white points measured on the histogram (options 0 and 2). */
void measuredLevels(const uint64_t *nr, double thr, const Range &r, int window, int &b, int &e)
{
    // With L = 4000000, thr is 400 and a bin needs 80 pixels to count. Below L = 10000, n0 is 0
    // and the ends of the range are taken without this test.
    const auto n0 = static_cast<uint64_t>(thr);
    const uint64_t lim = std::max<uint64_t>(n0 / 5, 10);
    b = r.begin;
    if (n0 != 0) {
        b = 0;
        for (int k = r.begin; k < 256; ++k)
            if (nr[k] >= lim) {
                b = k;
                break;
            }
    }
    uint64_t total = 0;
    int small = 0;
    for (int k = b; k <= std::min(255, b + window); ++k) {
        total += nr[k];
        small += nr[k] < 51;
    }
    // A begin whose window has over 19 nearly empty bins, or too few pixels in total, is given up
    // for the next bin with more than 100; if there is none, it stays.
    if (small > 19 || thr > static_cast<double>(total))
        for (int k = b + 1; k < 256; ++k)
            if (nr[k] > 100) {
                b = k;
                break;
            }
    e = r.end;
    if (!(r.end == 0 || n0 == 0 || nr[r.end] >= lim)) {
        e = 0;
        for (int k = r.end - 1; k >= 1; --k)
            if (nr[k] >= lim) {
                e = k;
                break;
            }
    }
    bool search = thr > 0;
    if (e >= window) {
        uint64_t total2 = 0;
        int small2 = 0;
        for (int k = e - window; k <= e; ++k) {
            total2 += nr[k];
            small2 += nr[k] < 11;
        }
        search = small2 > 19 || thr > static_cast<double>(total2);
    }
    if (search)
        for (int k = e - 1; k >= 0; --k)
            if (nr[k] > 100) {
                e = k;
                break;
            }
}

} // namespace

void auto_level(uint64_t size, uint8_t *table, uint64_t *nr, int oriTop, int oriTopHigh, int top, int topHighlight,
                int option, int displacement, const Brand &brand)
{
    if (top <= 10 || option >= 3)
        return;
    const int M = brand.window;
    // Each step of displacement divides the size by four, so 4000000 with displacement 1 gives
    // 1000000. A negative one counts as 0, and the limit of 31 keeps the shift below 64.
    const uint64_t L = size >> (2 * std::clamp(displacement, 0, 31));
    const Range r = occupied(nr);
    int b = 0, e = 255;
    if (option == 0 || option == 2) {
        const double thr = static_cast<double>(L) * 0.0001;
        measuredLevels(nr, thr, r, M, b, e);
        if (option == 0) {
            // Both ends must carry enough of the page.
            const int spread = e - b;
            // u walks up from the black point while z walks down from the white point. Half a
            // percent of L at both ends is enough with a spread of 100 or more; a tenth at just
            // one end needs 170.
            uint64_t Y = 0, X = 0;
            bool ok = false;
            for (int u = b; u <= std::min(255, b + M) && !ok; ++u) {
                int z = e - (u - b);
                Y += nr[u];
                if (u <= e) {
                    // A bin 255 at least two thirds as full as top gives way to 254, so that white
                    // alone does not satisfy the upper sum.
                    if (z == 255 && 3 * nr[255] >= 2 * nr[top])
                        z = 254;
                    X += nr[z];
                }
                if (200 * Y >= L && 200 * X >= L)
                    ok = spread > 99;
                else
                    ok = spread > 169 && (10 * Y >= L || 10 * X >= L);
            }
            if (!ok)
                return;
        }
        clip(nr, size, M, 0, b, e);
        apply(table, nr, b, e, Mapping::full);
        return;
    }
    b = r.begin;
    e = r.end;
    if (option < 0) {
        clip(nr, size, M, static_cast<uint64_t>(-static_cast<int64_t>(option)), b, e);
        apply(table, nr, b, e, Mapping::endKept);
        return;
    }
    // Option 1: the dark end alone, on a wide enough page.
    const uint64_t hi = nr[250] + nr[251] + nr[252] + nr[253] + nr[254] + 2 * nr[255];
    const int width = r.end - r.begin;
    const bool many = 0.8 * static_cast<double>(size) <= static_cast<double>(hi);
    if (!(many ? width > 83 : width > 62))
        return;
    int endLevel = r.end;
    if (top == topHighlight && oriTop != oriTopHigh)
        for (int k = 254; k >= 0; --k)
            if (nr[k] <= nr[254] / 8) {
                endLevel = k;
                break;
            }
    // A short range is stretched as it stands, without clipping. A longer one is clipped and fully
    // stretched only if both ends gather half a percent of L within the window; otherwise the
    // white end is kept.
    if (endLevel - r.begin <= 169) {
        apply(table, nr, b, endLevel, Mapping::endKept);
        return;
    }
    const double thr2 = static_cast<double>(L) * 0.005;
    uint64_t Y = 0, X = 0;
    for (int u = r.begin; u <= std::min(255, r.begin + M); ++u) {
        const int z = r.end - (u - r.begin);
        if (z < 0)
            break;
        Y += nr[u];
        X += nr[z];
        if (static_cast<double>(Y) >= thr2 && static_cast<double>(X) >= thr2) {
            clip(nr, size, M, 0, b, e);
            apply(table, nr, b, e, Mapping::full);
            return;
        }
    }
    apply(table, nr, b, r.end, Mapping::endKept);
}

void highlight_up(uint8_t *table, uint64_t *nr, int h, int option, const Brand &brand)
{
    h = std::clamp(h, 0, 255);
    // The shift is the same for every entry up to level: with an identity table and level 240, 200
    // becomes 215 and black rises to 15.
    const auto lift = [table](int level) {
        for (int k = 0; k < 256; ++k)
            table[k] = k <= level ? static_cast<uint8_t>(table[k] + (255 - level)) : uint8_t{255};
    };
    if (option == 0) {
        lift(h);
    } else if (option == 1) {
        const uint64_t f = nr[h] / 100;
        int8_t label[256] = {};
        for (int i = brand.floor; i < 256; ++i) {
            const uint64_t v = nr[i], prev = nr[i - 1], next = nr[i == 255 ? 255 : i + 1];
            if (v <= f) // a count equal to the floor is not labelled either
                continue;
            if (v >= prev && v >= next)
                label[i] = 2;
            else if (prev < v && v < next)
                label[i] = 1;
            else if (next < v && v < prev)
                label[i] = -1;
            else
                label[i] = -2;
        }
        int found = 255;
        for (int j = std::max(h + 1, 5); j < 256; ++j) {
            if (label[j] != -2)
                continue;
            bool valley = true;
            // Five falling bins must lead into the valley and five rising ones out of it. Bin 255
            // is compared with itself and never gets label 1, so a valley found here lies at 249
            // or lower.
            for (int k = 1; k <= 5 && valley; ++k)
                valley = label[j - k] == -1 && label[std::min(255, j + k)] == 1;
            if (valley) {
                found = j;
                break;
            }
        }
        if (found != 255)
            lift(found);
        // Without a valley h becomes 255: the table is unchanged and the histogram below is still
        // carried through it.
        h = found;
    }
    uint64_t old[256];
    std::memcpy(old, nr, sizeof old);
    std::fill(nr, nr + 256, 0);
    for (int i = 0; i < h; ++i)
        nr[table[i]] = old[i];
    uint64_t rest = 0;
    for (int i = h; i < 256; ++i)
        rest += old[i];
    nr[255] = rest;
}

void FinalColor(uint8_t *out, const uint8_t *in, const uint8_t *table, uint64_t size)
{
    // Each pixel is read before the same position is written, so in and out may be the same
    // buffer.
    for (uint64_t i = 0; i < size; ++i)
        out[i] = table[in[i]];
}

} // namespace lvcolour::photo
