/*
 * paper_colour.cpp - the check of the automatic dropout's paper estimate
 * against the colours the page holds (see auto_dropout.h).
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "colour/auto_dropout.h"

namespace lvcolour::autodrop {
namespace {

/* Colour cells of 8 levels a channel. */
constexpr int kCellBits = 3, kCells = 256 >> kCellBits;
/* A sample within this many levels of a colour, in every channel, shows it. */
constexpr int kNear = 16;

int cellOf(const uint8_t *p)
{
    return ((p[0] >> kCellBits) * kCells + (p[1] >> kCellBits)) * kCells + (p[2] >> kCellBits);
}

bool light(int r, int g, int b) { return 3 * r + 6 * g + b >= 10 * 128; }

/* The samples the estimate looked at: the column range, less the samples
 * an infrared mask marks as backing. */
template <typename Visit>
void eachSample(const PaperSamples &s, Visit visit)
{
    for (int y = 0; y < s.height; ++y)
        for (int x = std::max(s.firstColumn, 0); x < std::min(s.endColumn, s.width); ++x) {
            const int64_t i = int64_t{y} * s.width + x;
            if (s.mask != nullptr && s.mask[i] == 255)
                continue;
            visit(s.rgb + 3 * i);
        }
}

} // namespace

bool checkPaperColour(const PaperSamples &s, int paper[3])
{
    // Samples near the estimate, light samples, and the samples of each
    // colour cell.
    std::vector<uint32_t> cells(static_cast<size_t>(kCells) * kCells * kCells, 0);
    uint64_t counted = 0, near = 0, lightSamples = 0;
    eachSample(s, [&](const uint8_t *p) {
        ++counted;
        if (std::abs(p[0] - paper[0]) <= kNear && std::abs(p[1] - paper[1]) <= kNear &&
            std::abs(p[2] - paper[2]) <= kNear)
            ++near;
        const bool isLight = light(p[0], p[1], p[2]);
        lightSamples += isLight ? 1 : 0;
        ++cells[static_cast<size_t>(cellOf(p))];
    });
    if (counted == 0)
        return false;
    const bool present = near * 50 >= counted;
    const bool lightArea = lightSamples * 20 >= counted;
    if (present && (light(paper[0], paper[1], paper[2]) || !lightArea))
        return false;
    // The cells a paper can be: light ones (any, on a page without light
    // samples) whose neighbourhood holds a fiftieth of the samples. Of them
    // the one nearest the estimate, which still names the paper in the
    // channels that found its peak; the fullest when none is that full.
    auto centreOf = [](int c, int k) {
        const int index = k == 0 ? c / (kCells * kCells) : k == 1 ? (c / kCells) % kCells : c % kCells;
        return (index << kCellBits) + 4;
    };
    auto mass = [&](int c) {
        const int at[3] = {c / (kCells * kCells), (c / kCells) % kCells, c % kCells};
        uint64_t sum = 0;
        for (int i = std::max(at[0] - 1, 0); i <= std::min(at[0] + 1, kCells - 1); ++i)
            for (int j = std::max(at[1] - 1, 0); j <= std::min(at[1] + 1, kCells - 1); ++j)
                for (int k = std::max(at[2] - 1, 0); k <= std::min(at[2] + 1, kCells - 1); ++k)
                    sum += cells[static_cast<size_t>((i * kCells + j) * kCells + k)];
        return sum;
    };
    int best = -1, fullest = -1;
    int bestDistance = 0;
    uint32_t fullestCount = 0;
    for (int c = 0; c < kCells * kCells * kCells; ++c) {
        const uint32_t count = cells[static_cast<size_t>(c)];
        if (count == 0 || (lightArea && !light(centreOf(c, 0), centreOf(c, 1), centreOf(c, 2))))
            continue;
        if (count > fullestCount) {
            fullest = c;
            fullestCount = count;
        }
        if (mass(c) * 50 < counted)
            continue;
        const int distance = std::abs(centreOf(c, 0) - paper[0]) + std::abs(centreOf(c, 1) - paper[1]) +
                             std::abs(centreOf(c, 2) - paper[2]);
        if (best < 0 || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    if (best < 0)
        best = fullest;
    if (best < 0)
        return false;
    // The mean of the samples in and around the chosen cell.
    const int centre[3] = {centreOf(best, 0), centreOf(best, 1), centreOf(best, 2)};
    uint64_t sum[3] = {}, n = 0;
    eachSample(s, [&](const uint8_t *p) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(p[k] - centre[k]) > 12)
                return;
        for (int k = 0; k < 3; ++k)
            sum[k] += p[k];
        ++n;
    });
    if (n == 0)
        return false;
    for (int k = 0; k < 3; ++k)
        paper[k] = static_cast<int>((sum[k] + n / 2) / n);
    return true;
}

} // namespace lvcolour::autodrop
