/*
 * hole_row.cpp - completing a regular row of equal holes along one page
 * edge, as multi-hole punches and binders leave them: overlapping boxes
 * merge, the common pitch is found, boxes off the pitch drop out, and
 * the gaps and both ends of the row are filled with predicted boxes.
 */
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "repair/holes/punch_holes.h"

namespace lv::phr {

namespace {

/* A box seen along the row (a0..a1) and across it (c0..c1). */
struct RowBox {
    // Both ends are inclusive, which is why the sizes below add 1.
    int32_t a0, a1, c0, c1;
    int64_t area() const { return int64_t{a1 - a0 + 1} * (c1 - c0 + 1); }
};

RowBox toRow(const PUNCHHOLE_BOX &b, bool vertical)
{
    return vertical ? RowBox{b.Top, b.Bottom, b.Left, b.Right} : RowBox{b.Left, b.Right, b.Top, b.Bottom};
}

// Undoes toRow with the same vertical flag. Score is not kept in a RowBox and comes back as 0.
PUNCHHOLE_BOX fromRow(const RowBox &r, bool vertical)
{
    return vertical ? PUNCHHOLE_BOX{r.c0, r.a0, r.c1, r.a1, 0} : PUNCHHOLE_BOX{r.a0, r.c0, r.a1, r.c1, 0};
}

/* Drops the smaller of any two boxes where one's centre lies in the other. */
void mergeNested(std::vector<RowBox> &row)
{
    // Starts over after each removal, because moving the last box into the hole changes the
    // indices and leaves a and b unusable. It also loses the order, so the caller sorts
    // afterwards.
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < row.size() && !again; ++i)
            for (size_t j = 0; j < row.size() && !again; ++j) {
                if (i == j)
                    continue;
                const RowBox &a = row[i], &b = row[j];
                const int32_t ca = (a.a0 + a.a1) >> 1, cc = (a.c0 + a.c1) >> 1;
                if (!(ca >= b.a0 && ca < b.a1 && cc >= b.c0 && cc < b.c1))
                    continue;
                // Of two equal areas the one with the lower index goes.
                size_t drop = a.area() < b.area() ? i : b.area() < a.area() ? j : std::min(i, j);
                row[drop] = row.back();
                row.pop_back();
                again = true;
            }
    }
}

// gap runs from the end of one box to the start of the next, not from centre to centre.
struct Pitch {
    int32_t agreeing = 0;
    int32_t gap = 0;
};

// Tries each gap as the reference and keeps the one that most values agree with, then averages
// those. In a vertical row the gaps 100, 104, 210, 98 give 3 agreeing and 302 / 3 = 100. The row
// must be sorted by a0.
Pitch findPitch(const std::vector<RowBox> &row, bool vertical)
{
    std::vector<int32_t> gaps, skips;
    for (size_t i = 0; i + 1 < row.size(); ++i)
        gaps.push_back(row[i + 1].a0 - row[i].a1);
    if (!vertical)
        for (size_t i = 0; i + 2 < row.size(); ++i)
            skips.push_back(row[i + 2].a0 - row[i].a1);
    Pitch best;
    int64_t bestSum = 0;
    for (int32_t ref : gaps) {
        int32_t count = 0;
        int64_t sum = 0;
        for (const auto *values : {&gaps, &skips})
            for (int32_t v : *values)
                if (std::abs(v - ref) <= 19) {
                    ++count;
                    sum += v;
                }
        if (count > best.agreeing) {
            best.agreeing = count;
            bestSum = sum;
        }
    }
    if (best.agreeing > 0)
        best.gap = static_cast<int32_t>(bestSum / best.agreeing);
    return best;
}

bool nearPitch(int32_t v, int32_t g)
{
    // For g = 100 this accepts 81..119, 181..219 and 281..319.
    return std::abs(v - g) <= 19 || std::abs(v - 2 * g) <= 19 || std::abs(v - 3 * g) <= 19;
}

void keepMembers(std::vector<RowBox> &row, int32_t g)
{
    std::vector<char> member(row.size(), 0);
    for (size_t i = 0; i + 1 < row.size(); ++i)
        if (nearPitch(row[i + 1].a0 - row[i].a1, g))
            member[i] = member[i + 1] = 1;
    // Looks past one box, so two holes at the right distance stay even if a stray box lies between
    // them.
    for (size_t i = 0; i + 2 < row.size(); ++i)
        if (std::abs(row[i + 2].a0 - row[i].a1 - g) <= 19)
            member[i] = member[i + 2] = 1;
    std::vector<RowBox> kept;
    for (size_t i = 0; i < row.size(); ++i)
        if (member[i])
            kept.push_back(row[i]);
    row.swap(kept);
}

/* Predicted boxes at the row's start, in its gaps and at its end. */
void extendRow(std::vector<RowBox> &row, int32_t g, int32_t alongSize)
{
    // The means give predicted boxes their place and size; the row must not be empty, as n divides
    // them.
    int64_t across0 = 0, acrossW = 0, along = 0;
    for (const RowBox &b : row) {
        across0 += b.c0;
        acrossW += b.c1 - b.c0 + 1;
        along += b.a1 - b.a0 + 1;
    }
    const int32_t n = static_cast<int32_t>(row.size());
    const int32_t t = static_cast<int32_t>(across0 / n), meanW = static_cast<int32_t>(acrossW / n),
                  u = static_cast<int32_t>(along / n);
    const size_t cap = kListCapacity;
    // With g 100, mean length 30 and a first box at 250, this adds 121..150; the next would start
    // at -8 and ends the loop.
    while (row.size() < cap) {
        const int32_t bottom = row.front().a0 - g, top = bottom - u + 1;
        if (top < 0)
            break;
        row.insert(row.begin(), RowBox{top, bottom, t, t + meanW - 1});
    }
    for (size_t i = row.size() - 1; i >= 1 && row.size() < cap;) {
        // With g 100 and length 30, boxes ending at 130 and starting at 360 leave room: 231..260
        // goes in, and the remaining distance of 101 is below 120.
        if (row[i].a0 >= row[i - 1].a1 + g + 20) {
            const int32_t bottom = row[i].a0 - g;
            row.insert(row.begin() + static_cast<std::ptrdiff_t>(i), RowBox{bottom - u + 1, bottom, t, t + meanW - 1});
            continue; // the same place again, now before the new box
        }
        --i;
    }
    while (row.size() < cap) {
        const int32_t top = row.back().a1 + g, bottom = top + u - 1;
        if (bottom >= alongSize)
            break;
        row.push_back(RowBox{top, bottom, t, t + meanW - 1});
    }
}

} // namespace

// Returns 1 when more than four boxes remain after the pitch checks, else 0. Even with 0 the boxes
// may have been merged, sorted or thinned out. The array must have room for kListCapacity boxes,
// as the row can grow to that.
int PHRCompleteHoleRow(int32_t width, int32_t height, int direction, PUNCHHOLE_BOX *boxes, int32_t *count)
{
    const bool vertical = direction == 1;
    if (*count <= 4)
        return 0;
    std::vector<RowBox> row;
    row.reserve(kListCapacity);
    for (int32_t i = 0; i < std::min(*count, kListCapacity); ++i)
        row.push_back(toRow(boxes[i], vertical));
    const int32_t alongSize = vertical ? height : width, acrossSize = vertical ? width : height;
    auto finish = [&](int result) {
        *count = static_cast<int32_t>(row.size());
        for (size_t i = 0; i < row.size(); ++i)
            boxes[i] = fromRow(row[i], vertical);
        return result;
    };

    mergeNested(row);
    if (row.size() <= 4)
        return finish(0);
    std::stable_sort(row.begin(), row.end(), [](const RowBox &a, const RowBox &b) { return a.a0 < b.a0; });
    // The row must span about 70 percent of the edge: 2098 of 3000 pixels.
    if (int64_t{row.back().a1 - row.front().a0} * 1024 < int64_t{alongSize} * 716)
        return finish(0);
    const Pitch pitch = findPitch(row, vertical);
    // A gap no larger than the tolerance of 19 would agree with nearly anything. The last
    // condition asks for three quarters of the neighbour count: 9 boxes need 6 agreeing.
    if (pitch.agreeing <= 3 || pitch.gap <= 19 ||
        int64_t{pitch.agreeing} * 1024 < int64_t{static_cast<int32_t>(row.size()) - 1} * 768)
        return finish(0);
    keepMembers(row, pitch.gap);
    if (row.size() <= 1)
        return finish(0);
    int64_t across0 = 0, acrossW = 0;
    for (const RowBox &b : row) {
        across0 += b.c0;
        acrossW += b.c1 - b.c0 + 1;
    }
    const int64_t n = static_cast<int64_t>(row.size());
    // If the mean position does not fit across the page, predicted boxes would lie outside it, so
    // the row is returned without them.
    if (across0 / n < 0 || across0 / n + acrossW / n > acrossSize)
        return finish(row.size() > 4 ? 1 : 0);
    extendRow(row, pitch.gap, alongSize);
    return finish(row.size() > 4 ? 1 : 0);
}

} // namespace lv::phr
