// Stroke width and ink bands of one component: the medians of its ink
// runs and the rows and columns that split its ink into thirds.
#include <algorithm>
#include <cstdlib>

#include "orientation/stroke.h"

namespace {

constexpr int32_t kProfile = 256, kRunBins = 100, kNoMedian = 30;

struct Runs {
    int64_t histogram[kRunBins] = {};
    int64_t count = 0;
    void add(int32_t length)
    {
        ++count;
        if (length < kRunBins)
            ++histogram[length];
    }
    int32_t median() const
    {
        int64_t sum = 0;
        for (int32_t length = 0; length < kRunBins; ++length) {
            sum += histogram[length];
            if (sum >= count / 2)
                return length;
        }
        return kNoMedian;
    }
};

// Ink of one line (a row or a column): adds its maximal runs, returns its ink.
template <class InkAt>
int32_t scanLine(int32_t length, InkAt ink, Runs &runs)
{
    int32_t total = 0, run = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (ink(i)) {
            ++total, ++run;
            continue;
        }
        if (run > 0)
            runs.add(run);
        run = 0;
    }
    if (run > 0)
        runs.add(run);
    return total;
}

// The positions where a running sum of the profile reaches the quantum,
// and reaches it again once the quantum has been taken off.
void bands(const int64_t *profile, int64_t quantum, int32_t *first, int32_t *second)
{
    int64_t sum = 0;
    bool firstSet = false;
    for (int32_t i = 0; i < kProfile; ++i) {
        sum += profile[i];
        if (!firstSet && sum >= quantum) {
            *first = i, firstSet = true;
            sum -= quantum;
        }
        if (firstSet && sum >= quantum) {
            *second = i;
            return;
        }
    }
}

} // namespace

int32_t MeasureStrokeWidth(const uint8_t *image, int32_t cols, int32_t rows, int32_t rowLength, AOWord *word)
{
    int64_t rowProfile[kProfile] = {}, colProfile[kProfile] = {}, total = 0;
    Runs across, down;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t *line = image + int64_t{r} * rowLength;
        const int32_t ink = scanLine(
            cols, [&](int32_t c) { return line[c] == 0; }, across);
        total += ink;
        if (r < kProfile)
            rowProfile[r] = ink;
    }
    for (int32_t c = 0; c < cols; ++c) {
        const int32_t ink = scanLine(
            rows, [&](int32_t r) { return image[int64_t{r} * rowLength + c] == 0; }, down);
        if (c < kProfile)
            colProfile[c] = ink;
    }
    const int64_t quantum = total / 3;
    bands(rowProfile, quantum, &word->rowBand1, &word->rowBand2);
    bands(colProfile, quantum, &word->colBand1, &word->colBand2);
    const int32_t h = across.median(), v = down.median();
    return std::abs(h - v) <= 4 ? std::max(h, v) : std::min(h, v);
}
