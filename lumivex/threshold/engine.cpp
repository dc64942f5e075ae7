// engine.cpp - the block-guided threshold engine shared by all resolution
// bands.
#include "threshold/engine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "threshold/kernels.h"
#include "threshold/pixel_kernels.h"

namespace lv::threshold {
namespace {

// The first cell from x on with a mark, or W: paper rows are mostly
// unmarked, and are skipped eight cells at a time.
int64_t nextMarked(const uint8_t *marks, int64_t x, int64_t W)
{
    for (; x + 8 <= W; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, marks + x, sizeof eight);
        if (eight != 0)
            break;
    }
    while (x < W && marks[x] == 0)
        ++x;
    return x;
}

enum class Side {
    left,
    inner,
    right
};

// Offsets into the mark map of one 7 x 7 window less its centre.
struct Window {
    std::array<int64_t, 48> offsets{};
    int count = 0;
};

Window makeWindow(int64_t W, bool weakClass, Side side)
{
    Window w;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            if (dy == 0 && dx == 0)
                continue;
            // The weak class ignores the cells three rows straight above and below.
            if (weakClass && dx == 0 && (dy == -3 || dy == 3))
                continue;
            // Side columns leave out the half row that would reach before the
            // first or past the last row of the map.
            if (side == Side::left && dy == -3 && dx < 0)
                continue;
            if (side == Side::right && dy == 3 && dx > 0)
                continue;
            w.offsets[w.count++] = dy * W + dx;
        }
    return w;
}

class Engine {
public:
    explicit Engine(const EngineInput &e)
        : e_(e), s_(e.blockSize), plane_{e.gray, e.out, e.pixels, e.lines}, cls_(e.edgeClass <= 5    ? kEdgeClassStrong
                                                                                 : e.edgeClass <= 36 ? kEdgeClassWeak
                                                                                                     : kEdgeClassMixed)
    {
        const bool weak = cls_ == kEdgeClassWeak;
        windows_[0] = makeWindow(e.W, weak, Side::left);
        windows_[1] = makeWindow(e.W, weak, Side::inner);
        windows_[2] = makeWindow(e.W, weak, Side::right);
    }

    void run()
    {
        if (e_.W < 3 || e_.H < 6) {
            fixedLevel(0, e_.lines, 0, e_.pixels);
            return;
        }
        const bool blockPass = static_cast<int8_t>(e_.dyThreshold) >= 0 && e_.H >= 7;
        if (blockPass)
            for (int64_t y = 3; y <= e_.H - 4; ++y)
                blockRow(y);
        const int64_t bandRows = e_.lines - s_ * e_.H + 3 * s_;
        const int64_t bottom = blockPass ? s_ * (e_.H - 3) : 3 * s_;
        band(bottom, std::min(bottom + bandRows, e_.lines), bottom - 1);
        band(0, bandRows, 3 * s_);
    }

private:
    // Pixels of rows y0..y1-1, columns x0..x1-1 darker than c become black.
    void fixedLevel(int64_t y0, int64_t y1, int64_t x0, int64_t x1)
    {
        darkenBelow(y0, y1, x0, x1, static_cast<int>(std::clamp<int64_t>(e_.level, 0, 256)));
    }
    // Sets to 0 the output pixels of the rectangle whose gray is below u.
    // Runs over every pixel of the page's paper blocks: the bounds and the
    // level are read once, so the stores cannot make the compiler reload
    // them, and the bytes are compared as bytes (a level of 256 blackens
    // all), so the rows vectorise sixteen pixels to a few instructions.
    void darkenBelow(int64_t y0, int64_t y1, int64_t x0, int64_t x1, int u) const
    {
        if (u <= 0 || x0 >= x1)
            return;
        const int64_t pixels = e_.pixels;
        const uint8_t *gray = e_.gray;
        uint8_t *out = e_.out;
        if (u > 255) {
            for (int64_t y = y0; y < y1; ++y)
                std::memset(out + y * pixels + x0, 0, static_cast<size_t>(x1 - x0));
            return;
        }
        const uint8_t level = static_cast<uint8_t>(u);
        for (int64_t y = y0; y < y1; ++y) {
            const uint8_t *g = gray + y * pixels;
            uint8_t *o = out + y * pixels;
            for (int64_t x = x0; x < x1; ++x)
                o[x] = g[x] < level ? uint8_t{0} : o[x];
        }
    }

    void blockRow(int64_t y)
    {
        const int64_t W = e_.W;
        const int64_t rightFrom = std::max<int64_t>(3, W - 3);
        const uint8_t *marks = e_.map + y * W;
        const bool keeps = e_.flag >= 0;
        // Blocks that keep only what is darker than c are taken in runs:
        // every step here only darkens, so the order does not matter, and a
        // row of paper blocks is one long stretch rather than many short ones.
        int64_t runFrom = -1;
        auto keepLevel = [&](int64_t x) {
            if (keeps && runFrom < 0)
                runFrom = x;
        };
        auto endRun = [&](int64_t x) {
            if (runFrom >= 0)
                fixedLevel(y * s_, y * s_ + s_, runFrom * s_, x * s_);
            runFrom = -1;
        };
        for (int64_t x = 0; x < W; ++x) {
            const int64_t cell = y * W + x;
            if (marks[x] == 0) {
                // Every pixel, not only those of blocks darker than c: a
                // thin line split between two blocks leaves neither dark
                // nor marked, and was lost where it fell on a block border.
                keepLevel(x);
                // The unmarked blocks after it join the same run.
                x = nextMarked(marks, x + 1, W) - 1;
                continue;
            }
            endRun(x);
            const Side side = x < 3 ? Side::left : x >= rightFrom ? Side::right : Side::inner;
            if (s_ == 1)
                pixelKernel(y, x, cell, side);
            else if (!edgeBlock(y, x, cell, windows_[static_cast<int>(side)]))
                // A weak mark too lonely for a kernel still keeps what a
                // block without a mark keeps.
                keepLevel(x);
        }
        // Columns that no block covers follow the page level.
        const int64_t from = runFrom >= 0 ? runFrom * s_ : e_.W * s_;
        fixedLevel(y * s_, y * s_ + s_, from, e_.pixels);
    }

    void cross(int64_t y, int64_t x, uint8_t t)
    {
        const int64_t py = y * s_, px = x * s_;
        ThresholdPattern(plane_, py, py + s_, px - s_, px + 2 * s_, t);
        ThresholdPattern(plane_, py - s_, py, px, px + s_, t);
        ThresholdPattern(plane_, py + s_, py + 2 * s_, px, px + s_, t);
    }

    void square(int64_t y, int64_t x, uint8_t t)
    {
        const int64_t py = y * s_, px = x * s_;
        ThresholdPattern(plane_, py - s_, py + 2 * s_, px - s_, px + 2 * s_, t);
    }

    // False when no kernel decides the block.
    bool edgeBlock(int64_t y, int64_t x, int64_t cell, const Window &window)
    {
        const uint8_t *thumb = e_.thumb + cell;
        if ((e_.map[cell] & kStrongMark) != 0) {
            const int seed = (thumb[0] + thumb[-1] + thumb[1] + thumb[-e_.W] + thumb[e_.W]) / 5;
            cross(y, x, static_cast<uint8_t>(seed));
            return true;
        }
        const uint8_t *marks = e_.map + cell;
        bool strong = false;
        int count = 0;
        for (int i = 0; i < window.count; ++i) {
            const uint8_t m = marks[window.offsets[i]];
            if ((m & kStrongMark) != 0) {
                strong = true;
                break;
            }
            count += m != 0;
        }
        if (!strong) {
            if (cls_ == kEdgeClassMixed)
                return false;
            if (count < (cls_ == kEdgeClassStrong ? 2 : 5))
                return false;
        }
        const int64_t first = y * s_ * e_.pixels + x * s_;
        if (RegionThreshold6x6(e_.gray + first, e_.pixels, thumb, e_.W, slots_.data()) == 0)
            return false;
        if (cls_ == kEdgeClassStrong)
            square(y, x, slots_[3]);
        else
            cross(y, x, slots_[3]);
        return true;
    }

    // Blocks of one pixel go through the one-pixel kernels of their class.
    void pixelKernel(int64_t y, int64_t x, int64_t cell, Side side)
    {
        const PixelKernelArgs a{plane_, {x, y}, e_.thumb + cell, e_.map + cell, e_.W, slots_.data()};
        if (cls_ == kEdgeClassMixed)
            Kernel40Inner100dpi(a);
        else if (cls_ == kEdgeClassWeak)
            Kernel30Inner100dpi(a);
        else if (side == Side::inner)
            Kernel1Inner100dpi(a);
        else
            Kernel1Side100dpi(a, side == Side::left ? kLeftSide : kRightSide);
    }

    // Rows y0..y1-1 decided in groups of s columns from the reference row.
    void band(int64_t y0, int64_t y1, int64_t ref)
    {
        if (y0 >= y1 || ref < 0 || ref >= e_.lines)
            return;
        const uint8_t *refGray = e_.gray + ref * e_.pixels;
        const uint8_t *refOut = e_.out + ref * e_.pixels;
        uint8_t u = 0;
        for (int64_t g = 0; g < e_.W; ++g) {
            const int64_t from = g == 0 ? 0 : s_ * g - 2;
            const int64_t to = std::min(g == 0 ? int64_t{3} : s_ * g + 3, e_.pixels);
            int dark = 0, light = 255;
            for (int64_t x = from; x < to; ++x) {
                if (refOut[x] == 0)
                    dark = std::max<int>(dark, refGray[x]);
                else
                    light = std::min<int>(light, refGray[x]);
            }
            u = BandThreshold(dark, light);
            // The reference row may hold a mark the block pass left light (a
            // bar's first row inside a block of paper); the band then never
            // keeps less than a block without a mark would.
            if (e_.flag >= 0)
                u = std::max<uint8_t>(u, static_cast<uint8_t>(std::clamp<int64_t>(e_.level, 0, 255)));
            below(y0, y1, s_ * g, s_ * g + s_, u);
        }
        below(y0, y1, s_ * e_.W, e_.pixels, u);
    }

    void below(int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint8_t u) const { darkenBelow(y0, y1, x0, x1, u); }

    const EngineInput &e_;
    const int64_t s_;
    const Plane plane_;
    const int32_t cls_;
    std::array<Window, 3> windows_;
    std::array<uint8_t, 5> slots_{};
};

} // namespace

uint8_t BandThreshold(int dark, int light)
{
    if (light < 255 && light - 20 > dark + 14)
        return static_cast<uint8_t>(light - 20);
    return static_cast<uint8_t>(std::min(dark + 15, 255));
}

void ThresholdEngine(const EngineInput &e) { Engine(e).run(); }

} // namespace lv::threshold
