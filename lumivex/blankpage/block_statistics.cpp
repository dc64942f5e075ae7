// The old path's second opinion: the page is binarised block by block with
// each block's own statistics, and the colour changes of every row against
// the row above are costed like Group 4 modes; a small total is blank.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "bilevel/g4.h"
#include "blankpage/blank_page.h"
#include "blankpage/old_path.h"
#include "frame/logger.h"

namespace lv::blank {

// Writes one byte per page pixel, 1 for dark and 0 for light, into out, which must hold w * h
// bytes; the rows of gray are w bytes each without gaps. Each block is judged by its own mean,
// deviation and quartiles, so a shade that is dark in one block can be light in the next.
void binariseBlocks(const uint8_t *gray, int64_t w, int64_t h, int groundLevel, uint8_t *out)
{
    const int64_t mn = std::min(w, h);
    // The block side follows the shorter page side: 2480 x 3508 gives 2480 / 150 = 16 and n = 256.
    // Up to 1000 the side stays 10, and just above that it drops, 1001 giving 6.
    const int64_t side = mn > 1000 ? mn / 150 : 10, n = side * side;
    const double limit = groundLevel >= 160 ? 20 : 10;
    std::vector<uint8_t> block(static_cast<size_t>(n));
    for (int64_t r0 = 0; r0 < h; r0 += side) {
        if (r0 == h - 1) {
            // A block row that starts on the last row only lightens it.
            std::fill(out + r0 * w, out + r0 * w + w, uint8_t{0});
            continue;
        }
        for (int64_t c0 = 0; c0 < w; c0 += side) {
            // Positions beyond the page repeat its last column and row.
            int64_t sum = 0, squares = 0;
            int lo = 255, hi = 0;
            int32_t hist[256] = {};
            for (int64_t y = 0; y < side; ++y) {
                const uint8_t *row = gray + std::min(r0 + y, h - 1) * w;
                for (int64_t x = 0; x < side; ++x) {
                    const uint8_t v = row[std::min(c0 + x, w - 1)];
                    block[size_t(y * side + x)] = v;
                    sum += v;
                    squares += int64_t(v) * v;
                    lo = std::min<int>(lo, v);
                    hi = std::max<int>(hi, v);
                    ++hist[v];
                }
            }
            const int64_t mean = sum / n;
            // The squared distances are summed about the truncated mean as squares - 2 * mean *
            // sum + n * mean * mean, which saves a second pass over the block.
            const double deviation = std::sqrt(double((mean * n - 2 * sum) * mean + squares) / double(n));
            int quarter = -1, threeQuarters = -1;
            int64_t cumulative = 0;
            // Each quartile is the first level with that share of the block at or below it. The
            // histogram adds up to n, so both are found before the levels run out.
            for (int level = 0; level < 256 && threeQuarters < 0; ++level) {
                cumulative += hist[level];
                if (quarter < 0 && cumulative >= n / 4)
                    quarter = level;
                if (cumulative >= 3 * n / 4)
                    threeQuarters = level;
            }
            quarter = std::max(quarter, 1);
            threeQuarters = std::max(threeQuarters, 1);
            // Dark pixels are looked for only in a block with contrast; one of a single shade
            // comes out light, however dark it is. With 90 pixels at 240 and 10 at 30 the mean is
            // 219, the deviation 63 and both quartiles 240, so the range plus the quartile
            // distance is 210 + 0 and the block is busy.
            const bool busy =
                (hi + threeQuarters - lo - quarter > 200 && deviation > 10) || (deviation > limit && mean < 200);
            // The block of that example has a quartile distance of 0, so its threshold is 219 - 19
            // = 200 and the ten pixels at 30 turn dark.
            const int64_t threshold = threeQuarters - quarter > 49 ? mean - 9 : mean - 19;
            // Repeated positions count in the statistics but are not written, because out ends
            // where the page does.
            for (int64_t y = 0; y < side && r0 + y < h; ++y)
                for (int64_t x = 0; x < side && c0 + x < w; ++x)
                    out[(r0 + y) * w + c0 + x] = busy && block[size_t(y * side + x)] < threshold ? 1 : 0;
        }
    }
}

// Adds up code bits for a page of 0 and 1 bytes; row 0 is only a reference and costs nothing
// itself. Each pass of the inner loop leaves e beyond the a1 it found, which is what makes the
// loop end.
uint64_t transitionCost(const uint8_t *page, int64_t w, int64_t h)
{
    uint64_t t = 0;
    for (int64_t y = 1; y < h; ++y) {
        const uint8_t *ref = page + (y - 1) * w, *cur = page + y * w;
        if (w == 0) {
            ++t;
            continue;
        }
        int colour = 0;    // the colour being scanned (0 light)
        int64_t last = -1; // the last coded position
        int64_t e = 0;
        bool changed = false;
        while (true) {
            while (e < w && cur[e] == colour)
                ++e;
            if (e >= w)
                break;
            const int64_t a1 = e;
            changed = true;
            // The search in the row above starts right after the last coded position; last begins
            // at -1 so that column 0 is looked at too.
            int64_t b1 = last + 1;
            while (b1 < w && ref[b1] == colour)
                ++b1;
            if (b1 >= w) {
                t += 4;
                break;
            }
            int64_t b2 = b1 + 1;
            while (b2 < w && ref[b2] == ref[b1])
                ++b2;
            if (b2 < w && a1 < b2) {
                t += 4;
                last = b2;
                colour = ref[b2];
                e = b2 + 1;
                continue;
            }
            const int64_t d = a1 - b1;
            if (d >= -3 && d <= 3) {
                // The bits grow with the distance between the two changes: a1 = 12 and b1 = 10
                // give d = 2 and 6 bits. The range test above keeps the index inside the table.
                static constexpr unsigned kVertical[] = {1, 3, 6, 7};
                t += kVertical[d < 0 ? -d : d];
                last = a1;
                colour = cur[a1];
                e = a1 + 1;
                continue;
            }
            int64_t a2 = a1 + 1;
            while (a2 < w && cur[a2] == cur[a1])
                ++a2;
            // The first run is costed as white and the second as black,
            // whatever their colours.
            t += 3 + g4RunBits(uint32_t(a1 - last), true) + g4RunBits(uint32_t(a2 - a1), false);
            last = a2;
            if (a2 >= w)
                break;
            colour = cur[a2];
            e = a2 + 1;
        }
        // A row without a dark pixel costs one bit whatever the row above holds, so a wholly light
        // page of h rows costs h - 1.
        if (!changed)
            ++t;
    }
    return t;
}

// The limit depends on the page size. A page with a side of 1000 or more may cost up to 24575, and
// above that the second test rejects it by its size. With the longer side from 501 to 999 the
// limit is 16383; a smaller page must stay below a tenth of its pixels, 12000 for 400 x 300.
bool costSaysBlank(uint64_t t, int64_t w, int64_t h)
{
    if (h < 1)
        t = 0;
    if (t <= 24575 && (h > 999 || w > 999))
        return true;
    if (h > 500 || w > 500)
        return h <= 999 && w <= 999 && t <= 16383;
    return t < uint64_t(w * h / 10);
}

// The resolution is only logged. An empty page is not binarised and reaches costSaysBlank with a
// cost of 0; when the work page cannot be allocated the answer is BP_LOWMEMORY, not a verdict.
int blockStatistics(const uint8_t *gray, int64_t w, int64_t h, int resolution, int groundLevel)
{
    MDBG(3, "", "", "->[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "statistics");
    MDBG(6, "", "", "[%s:%d] w=%lld h=%lld resolution=%d ground_level=%d\n", __FILE_NAME__, __LINE__,
         static_cast<long long>(w), static_cast<long long>(h), resolution, groundLevel);
    uint64_t t = 0;
    if (w > 0 && h > 0) {
        std::vector<uint8_t> page;
        try {
            page.resize(size_t(w) * size_t(h));
        } catch (const std::bad_alloc &) {
            MDBG(3, "", "", "<-[%s:%d] %s out(OutofMemory)\n", __FILE_NAME__, __LINE__, "statistics");
            return BP_LOWMEMORY;
        }
        binariseBlocks(gray, w, h, groundLevel, page.data());
        t = transitionCost(page.data(), w, h);
    }
    MDBG(9, "", "", "[%s:%d] a1=%d,a2=%d,b1=%d,b2=%d,g4Code=%llu\n", __FILE_NAME__, __LINE__, -1, -1, -1, -1,
         static_cast<unsigned long long>(t));
    const bool blank = costSaysBlank(t, w, h);
    MDBG(3, "", "", "<-[%s:%d] %s out\n", __FILE_NAME__, __LINE__, "statistics");
    return blank ? BP_BLANK : BP_NOT_BLANK;
}

} // namespace lv::blank
