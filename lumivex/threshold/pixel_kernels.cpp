// pixel_kernels.cpp - the kernels of the one-pixel-block engine.
#include "threshold/pixel_kernels.h"

namespace lv::threshold {
namespace {

// Cells of the 7 x 7 window a kernel leaves out of its mark test.
enum class Omit {
    none,
    straightRows, // (-3, 0) and (3, 0)
    leftHalfRow,  // (-3, -3) .. (-3, -1)
    rightHalfRow  // (3, 1) .. (3, 3)
};

struct MarkCount {
    bool strong = false;
    int marks = 0;
};

bool omitted(Omit o, int dy, int dx)
{
    switch (o) {
    case Omit::straightRows: return dx == 0 && (dy == -3 || dy == 3);
    case Omit::leftHalfRow: return dy == -3 && dx < 0;
    case Omit::rightHalfRow: return dy == 3 && dx > 0;
    case Omit::none: break;
    }
    return false;
}

// The centre cell is skipped: strongCentre has already ruled out its strong bit, and a weaker mark
// there does not add to the count. The marks pointer stands on the pixel's own cell, so offsets
// run negative as well.
MarkCount countMarks(const PixelKernelArgs &a, Omit o)
{
    MarkCount c;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            if ((dy == 0 && dx == 0) || omitted(o, dy, dx))
                continue;
            const uint8_t m = a.marks[dy * a.mapStride + dx];
            c.strong = c.strong || (m & kStrongMark) != 0;
            c.marks += m != 0;
        }
    return c;
}

CrossThresholds fromSlots(const uint8_t *s) { return {s[0], s[1], s[2], s[3], s[4]}; }

// The strong-centre step every kernel starts with; true when it applied.
bool strongCentre(const PixelKernelArgs &a)
{
    if ((a.marks[0] & kStrongMark) == 0)
        return false;
    const uint8_t *t = a.thumb;
    // The sum is formed in int, so five bytes cannot overflow it; cells of 100, 102, 98, 101 and
    // 101 add up to 502 and give 100.
    const auto seed = static_cast<uint8_t>((t[0] + t[-1] + t[1] + t[-a.mapStride] + t[a.mapStride]) / 5);
    for (int i = 0; i < 5; ++i)
        a.slots[i] = seed;
    ThresholdCross1x1(a.plane, a.pixel, fromSlots(a.slots));
    return true;
}

enum class Pattern {
    cross,
    square
};

// The window test, then RegionThreshold5x5 and the pattern.
int32_t runKernel(const PixelKernelArgs &a, Omit o, int enoughMarks, Pattern p)
{
    // This comes first so that a strongly marked pixel skips both the window test and the region
    // search.
    if (strongCentre(a))
        return 1;
    const MarkCount c = countMarks(a, o);
    // One strong mark passes whatever the count is; without one, a limit of 5 stops at four marks
    // and goes on at five.
    if (!c.strong && c.marks < enoughMarks)
        return 0;
    // The gray plane has its own row step, which is not mapStride.
    const uint8_t *gray = a.plane.gray + a.pixel.y * a.plane.pixels + a.pixel.x;
    if (RegionThreshold5x5(gray, a.plane.pixels, a.thumb, a.mapStride, a.slots) != 0) {
        if (p == Pattern::cross)
            ThresholdCross1x1(a.plane, a.pixel, fromSlots(a.slots));
        else
            ThresholdSquare3x3(a.plane, a.pixel, fromSlots(a.slots));
    }
    return 1;
}

// More marks than a 7 x 7 window holds: only a strong mark asks.
constexpr int kStrongOnly = 49;

} // namespace

int32_t Kernel40Inner100dpi(const PixelKernelArgs &a) { return runKernel(a, Omit::none, kStrongOnly, Pattern::cross); }

int32_t Kernel30Inner100dpi(const PixelKernelArgs &a) { return runKernel(a, Omit::straightRows, 5, Pattern::square); }

int32_t Kernel1Inner100dpi(const PixelKernelArgs &a) { return runKernel(a, Omit::none, 2, Pattern::square); }

int32_t Kernel1Side100dpi(const PixelKernelArgs &a, int32_t side)
{
    // A side other than kLeftSide is handled as the right one.
    return runKernel(a, side == kLeftSide ? Omit::leftHalfRow : Omit::rightHalfRow, 2, Pattern::square);
}

void Threshold100dpi(const EngineInput &e)
{
    // The block size travels inside the input, so a copy is changed and the caller's value stays
    // as it was.
    EngineInput one = e;
    one.blockSize = 1;
    ThresholdEngine(one);
}

} // namespace lv::threshold
