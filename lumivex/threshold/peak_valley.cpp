// peak_valley.cpp - the peak-and-valley walk of the page statistics.
#include "threshold/peak_valley.h"

#include <algorithm>

namespace lv::threshold {

void SmoothForWalk(uint32_t *h)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 2; i <= 252; ++i)
            h[i] = (h[i - 2] + h[i - 1] + h[i] + h[i + 1] + h[i + 2]) / 5;
}

void NextPeakAndValley(const uint32_t *h, int32_t *peak, int32_t *valley, uint8_t *mark, uint32_t start,
                       uint32_t height, uint32_t tolerance)
{
    uint32_t v = *mark;
    if (v > start)
        start = v + 1;
    if (start > 255) {
        *peak = 256;
        *valley = 256;
        return;
    }
    uint32_t pk = start;
    uint32_t best = h[start];
    uint32_t k = start;
    uint32_t w = start;
    uint32_t l = 0;
    for (;;) {
        // Climb to the next local maximum, moving the valley mark over low bins.
        const uint32_t markLimit = h[v] - 2 * tolerance;
        while (w <= 255) {
            if (h[w] < height && h[w] < markLimit) {
                v = w;
                height = h[w] + 2 * tolerance;
            } else if (h[w] >= height && h[w + 1] < h[w] && h[w + 2] < h[w] && h[w + 1] != 0) {
                break;
            }
            ++w;
        }
        if (w > 255 || h[w] > best)
            pk = w;
        best = h[pk];
        const uint32_t depth = std::min(best / 4, tolerance / 2);
        uint32_t r = w;
        if (w == 256 && h[k] < h[k + 1]) {
            k += 2;
            r = k;
        }
        // Descend to the valley; a rise above the descent start resumes the climb.
        bool resume = false;
        for (l = r + 1; l <= 255; ++l) {
            if (h[l] == 0 || (h[l] < h[l + 1] && h[l] < h[l + 2])) {
                if (best < h[l] + depth)
                    resume = true;
                break;
            }
            if (h[l] > h[r]) {
                resume = true;
                break;
            }
        }
        if (resume) {
            w = l;
            continue;
        }
        // A narrow peak standing little above what follows is not the end.
        if (r <= 255 && static_cast<int64_t>(l) - pk <= 2 && h[pk] < depth + h[l + 1]) {
            if (h[l] > tolerance)
                height = h[l] / 2;
            else
                height = std::max(std::min(2 * h[l], (h[l] + h[l + 1]) / 2), tolerance);
            w = l + 1;
            continue;
        }
        break;
    }
    *peak = static_cast<int32_t>(pk);
    *valley = static_cast<int32_t>(l);
    *mark = static_cast<uint8_t>(v);
}

} // namespace lv::threshold
