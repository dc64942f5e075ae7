// StrokeProc: one character component judged in four quarter-turned
// views of the same strokes, each decision a vote for a page orientation.
#include <memory>

#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "orientation/stroke.h"

namespace {

struct StrokeArrayRelease {
    void operator()(AOStroke *array) const { FreeMemory(array); }
};
using StrokeArray = std::unique_ptr<AOStroke, StrokeArrayRelease>;

// Result codes of views 0 to 3.
constexpr int32_t kViewCode[4] = {1, 4, 3, 2};

} // namespace

int32_t StrokeVoteSlot(int32_t view, int32_t angle)
{
    int32_t d = 360 - 90 * view - angle;
    while (d < 0)
        d += 360;
    while (d > 359)
        d -= 360;
    return d / 90;
}

int32_t StrokeProc(const StrokeComponentImage &component, AOWord *word, int32_t votes[4])
{
    LVLOG(10, "in \n");
    StrokeArray views[4];
    for (StrokeArray &view : views) {
        view.reset(AllocStrokeArray());
        if (view == nullptr) {
            LVLOG(10, "out\n");
            return -1;
        }
    }
    AOWord turned[3]{};
    AOWord *words[4] = {word, &turned[0], &turned[1], &turned[2]};
    int32_t count = kStrokeArrayCapacity;
    ExtractStrokes(component, views[0].get(), &count, word);
    // A view of cols x rows turns into one of rows x cols.
    const int32_t cols = component.cols, rows = component.rows;
    const int32_t viewCols[4] = {cols, rows, cols, rows}, viewRows[4] = {rows, cols, rows, cols};
    for (int v = 1; v < 4; ++v)
        RotateStrokeView(views[v - 1].get(), views[v].get(), words[v - 1], words[v], count, viewCols[v - 1]);
    int32_t result = 0;
    for (int v = 0; v < 4; ++v) {
        int32_t angle = 0;
        if (!JudgeStrokeView(views[v].get(), words[v], count, viewCols[v], viewRows[v], v, &angle))
            continue;
        votes[StrokeVoteSlot(v, angle)] += 3;
        result = kViewCode[v];
    }
    LVLOG(10, "out\n");
    return result;
}
