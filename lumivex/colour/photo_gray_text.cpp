/*
 * photo_gray_text.cpp - the text check of the photo gray enhancement:
 * square blocks with enough contrast are binarised at their own mean and
 * their dark pixels weighed by where they lie (the centre of the page
 * most, the top and bottom edges least).
 */
#include <algorithm>
#include <cmath>

#include "colour/photo_gray.h"
#include "frame/logger.h"
#include "primitives/arrays.h"

namespace lvcolour::photo {

namespace {

// Judges whether a gray page carries enough text-like dark marks. CheckWord walks a private copy
// in square blocks from the top left: each block is gathered, measured, then blanked or split into
// 0 and 255, and the result goes back into the copy. Blocks that reach past the bottom therefore
// read top rows already reduced this way. The totals run across all blocks and can end the walk
// early; otherwise other limits decide after it.
constexpr const char *kSource = "PGCheckWord";

/* Frees both buffers on every return. */
struct Buffers {
    uint8_t *copy = nullptr;
    uint8_t *block = nullptr;
    ~Buffers()
    {
        if (copy != nullptr)
            FreeArrayU8(&copy);
        if (block != nullptr)
            FreeArrayU8(&block);
    }
};

} // namespace

// Expects work to hold w * h bytes, one per pixel with no row padding. Returns 1 for text, 0 for
// none, and -1 when the size is zero or above 32 bits or an allocation fails. No block starts in
// the last insertH rows; if they cover the page, the answer is 0.
int CheckWord(const uint8_t *work, uint64_t w, uint64_t h, uint64_t insertH, int topHighlight)
{
    Buffers buf;
    const uint64_t size = w * h;
    if (size == 0 || size > UINT32_MAX || AllocArrayU8(static_cast<uint32_t>(size), &buf.copy) == 0) {
        MDBG(LV_LOG_DETAIL, "", "", "<-[%s:%d] %s out(low memory)\n", kSource, __LINE__, "CheckWord");
        return -1;
    }
    const uint64_t m = std::min(w, h);
    // A short edge of 1000 gives 10, 1001 gives 6 and 3000 gives 20. The cap at m keeps the first
    // block inside the page, and the side is never 0, so both loops advance.
    const uint64_t B = std::min(m <= 1000 ? uint64_t{10} : m / 150, m);
    const uint64_t N = B * B;
    if (AllocArrayU8(static_cast<uint32_t>(N), &buf.block) == 0) {
        MDBG(LV_LOG_DETAIL, "", "", "<-[%s:%d] %s out(low memory) \n\n", kSource, __LINE__, "CheckWord");
        return -1;
    }
    uint8_t *copy = buf.copy;
    // Zero is taken as paper, so pure black input pixels never count as dark.
    for (uint64_t i = 0; i < size; ++i)
        copy[i] = work[i] == 0 ? 255 : work[i];

    const int64_t H = static_cast<int64_t>(h), W = static_cast<int64_t>(w);
    const int64_t b9 = h > 8 ? H / 9 : 1, w9 = w > 8 ? W / 9 : 1;
    const int64_t heff = H - static_cast<int64_t>(std::min(insertH, h));
    const uint64_t perimeter = h + w;
    uint64_t K = 0, countAll = 0, inner = 0;
    uint8_t *block = buf.block;
    uint32_t hist[256];

    for (int64_t y = 0; y < heff; y += static_cast<int64_t>(B)) {
        if (y == heff - 1) {
            std::fill(copy + y * W, copy + (y + 1) * W, uint8_t{255});
            continue;
        }
        for (int64_t x = 0; x < W; x += static_cast<int64_t>(B)) {
            // Gather the block; columns past the right edge repeat the last
            // column, rows past the bottom come from row h - y.
            const auto at = [&](uint64_t r, uint64_t c) -> uint8_t & {
                const int64_t yy = y + static_cast<int64_t>(r), xx = x + static_cast<int64_t>(c);
                // With H = 105, B = 10 and y = 100, rows 105 to 109 all map to row 5. Writes
                // follow the same mapping.
                const int64_t ys = yy > H - 1 ? H - y : yy, xs = std::min(xx, W - 1);
                return copy[ys * W + xs];
            };
            uint64_t sum = 0, squares = 0;
            int maxV = 0, minV = 255;
            std::fill(hist, hist + 256, 0u);
            for (uint64_t r = 0; r < B; ++r)
                for (uint64_t c = 0; c < B; ++c) {
                    const uint8_t v = at(r, c);
                    block[r * B + c] = v;
                    sum += v;
                    squares += uint64_t{v} * v;
                    maxV = std::max<int>(maxV, v);
                    minV = std::min<int>(minV, v);
                    ++hist[v];
                }
            const int64_t mean = static_cast<int64_t>(sum / N);
            const int64_t variance = (static_cast<int64_t>(squares) - 2 * static_cast<int64_t>(sum) * mean +
                                      mean * mean * static_cast<int64_t>(N)) /
                                     static_cast<int64_t>(N);
            const double sigma = std::sqrt(static_cast<double>(std::max<int64_t>(variance, 0)));
            int F = -1, G = -1;
            uint64_t cumulative = 0;
            for (int v = 0; v < 256 && G < 0; ++v) {
                cumulative += hist[v];
                // Quartiles: with N = 100, F and G are the first values whose running counts reach
                // 25 and 75.
                if (F < 0 && cumulative >= N / 4)
                    F = v;
                if (cumulative >= 3 * N / 4)
                    G = v;
            }
            const int E = maxV - minV;
            const bool text = ((E + G - F > 100 || maxV + 1 >= topHighlight) && sigma > 5) || sigma > 10;
            if (!text) {
                for (uint64_t r = 0; r < B; ++r)
                    for (uint64_t c = 0; c < B; ++c)
                        at(r, c) = 255;
                continue;
            }
            for (uint64_t r = 0; r < B; ++r)
                for (uint64_t c = 0; c < B; ++c) {
                    // Tested on block, not copy: several positions can share one pixel of copy,
                    // and an earlier write would alter the later test.
                    const bool dark = block[r * B + c] < mean;
                    at(r, c) = dark ? 0 : 255;
                    if (!dark)
                        continue;
                    ++countAll;
                    const int64_t yy = y + static_cast<int64_t>(r), xx = x + static_cast<int64_t>(c);
                    if (yy < b9 || yy > heff - b9) {
                        K += 1;
                        continue;
                    }
                    // Beyond the right edge the bands are measured against
                    // the effective height and never count as inner.
                    const bool inside = xx <= W - 1;
                    const int64_t bottom = inside ? H : heff;
                    const bool margin = inside && w9 < xx && xx < W - w9;
                    int weight = 21;
                    // With h = 900, insertH = 0 and a column inside the margins, rows 100-199
                    // weigh 6, 200-299 weigh 11, 300-399 weigh 16 and 400-500 weigh 21, mirrored
                    // below.
                    if (yy < 2 * b9 || yy > bottom - 2 * b9)
                        weight = 6;
                    else if (yy < 3 * b9 || yy > bottom - 3 * b9)
                        weight = 11;
                    else if (yy < 4 * b9 || yy > bottom - 4 * b9)
                        weight = 16;
                    if (weight != 21 && inside && !margin)
                        weight = 21; // bands 2 to 4 outside the column margins
                    K += static_cast<uint64_t>(weight);
                    inner += margin ? 1 : 0;
                }
            // A 900 x 900 page needs K of 36000 and 16200 dark pixels to stop here, over a third
            // of them inner.
            if (K >= 20 * perimeter && countAll >= size / 50 && y < H - 2 * b9 && inner > countAll / 3) {
                MDBG(LV_LOG_DETAIL, "", "", "<-[%s:%d] %s out\n", kSource, __LINE__, "CheckWord");
                return 1;
            }
        }
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] sum=%llu, countall=%llu\n", kSource, __LINE__,
         static_cast<unsigned long long>(K), static_cast<unsigned long long>(countAll));
    // After the full walk half the early weight is enough, but half the dark pixels must be inner.
    if (K >= 10 * perimeter && inner >= countAll / 2)
        return 1;
    // A weight this large decides alone, wherever the dark pixels lie.
    return K > 200 * perimeter ? 1 : 0;
}

} // namespace lvcolour::photo
