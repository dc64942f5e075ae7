// The edge and run maps that the stroke tracers follow: every run length
// is counted once, at the run's first pixel met, and carried along it.
#include <algorithm>

#include "orientation/stroke.h"

namespace {

constexpr uint8_t kInk = 0, kPaper = 255;

struct Area {
    const uint8_t *image;
    int32_t cols, rows, rowLength;
    uint8_t at(int32_t r, int32_t c) const
    {
        if (r < 0 || c < 0 || r >= rows || c >= cols)
            return kPaper;
        return image[int64_t{r} * rowLength + c];
    }
    bool ink(int32_t r, int32_t c) const { return at(r, c) == kInk; }
};

// Further ink pixels from (r, c) in both senses of the step (dr, dc).
int32_t countRun(const Area &a, int32_t r, int32_t c, int32_t dr, int32_t dc)
{
    int32_t n = 0;
    for (int32_t k = 1; k <= a.rowLength && a.ink(r + k * dr, c + k * dc); ++k)
        ++n;
    for (int32_t k = 1; k <= a.rowLength && a.ink(r - k * dr, c - k * dc); ++k)
        ++n;
    return n;
}

} // namespace

StrokeMaps BuildStrokeMaps(const uint8_t *image, uint8_t *scratch, int32_t cols, int32_t rows, int32_t rowLength)
{
    StrokeMaps m{};
    const int64_t plane = int64_t{rows} * rowLength;
    for (int k = 0; k < 5; ++k)
        m.edge[k] = scratch + k * plane;
    for (int k = 0; k < 4; ++k)
        m.run[k] = scratch + (5 + k) * plane;
    std::fill(m.run[0], m.run[0] + 4 * plane, uint8_t{0});
    const Area a{image, cols, rows, rowLength};
    // Neighbours of the five edge maps; runs and the neighbour each carries from.
    const int32_t edgeStep[5][2] = {{0, -1}, {-1, 0}, {1, 0}, {1, -1}, {-1, -1}};
    const int32_t runStep[4][2] = {{0, -1}, {-1, 0}, {-1, 1}, {-1, -1}};
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            const int64_t at = int64_t{r} * rowLength + c;
            const uint8_t self = a.at(r, c);
            for (int k = 0; k < 5; ++k)
                m.edge[k][at] = uint8_t((255 - self) & a.at(r + edgeStep[k][0], c + edgeStep[k][1]));
            if (self != kInk)
                continue;
            for (int k = 0; k < 4; ++k) {
                const int32_t pr = r + runStep[k][0], pc = c + runStep[k][1];
                const bool carried = pr >= 0 && pc >= 0 && pc < cols && m.run[k][int64_t{pr} * rowLength + pc] != 0;
                const int32_t n =
                    carried ? m.run[k][int64_t{pr} * rowLength + pc] : countRun(a, r, c, runStep[k][0], runStep[k][1]);
                m.run[k][at] = uint8_t(std::min(n, 255));
            }
        }
    return m;
}
