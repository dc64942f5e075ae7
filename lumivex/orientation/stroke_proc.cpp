// StrokeProc: one character component judged in four quarter-turned
// views of the same strokes, each decision a vote for a page orientation.
#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "orientation/stroke.h"

namespace {

// Result codes of views 0 to 3.
constexpr int32_t kViewCode[4] = {1, 4, 3, 2};

} // namespace

StrokeViewSet::StrokeViewSet()
{
    ready_ = true;
    for (AOStroke *&view : views_) {
        view = AllocStrokeArray();
        ready_ = ready_ && view != nullptr;
    }
}

StrokeViewSet::~StrokeViewSet()
{
    for (AOStroke *view : views_)
        FreeMemory(view);
}

void StrokeViewSet::clear(int32_t written)
{
    const int32_t n = std::clamp(written, 0, kStrokeArrayCapacity);
    for (AOStroke *view : views_)
        if (view != nullptr)
            std::memset(static_cast<void *>(view), 0, sizeof(AOStroke) * size_t(n));
}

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
    StrokeViewSet views;
    return StrokeProc(component, word, votes, views);
}

int32_t StrokeProc(const StrokeComponentImage &component, AOWord *word, int32_t votes[4], StrokeViewSet &views)
{
    LVLOG(10, "in \n");
    if (!views.ready()) {
        LVLOG(10, "out\n");
        return -1;
    }
    AOWord turned[3]{};
    AOWord *words[4] = {word, &turned[0], &turned[1], &turned[2]};
    int32_t count = kStrokeArrayCapacity;
    ExtractStrokes(component, views.view(0), &count, word);
    // A view of cols x rows turns into one of rows x cols.
    const int32_t cols = component.cols, rows = component.rows;
    const int32_t viewCols[4] = {cols, rows, cols, rows}, viewRows[4] = {rows, cols, rows, cols};
    for (int v = 1; v < 4; ++v)
        RotateStrokeView(views.view(v - 1), views.view(v), words[v - 1], words[v], count, viewCols[v - 1]);
    int32_t result = 0;
    for (int v = 0; v < 4; ++v) {
        int32_t angle = 0;
        if (!JudgeStrokeView(views.view(v), words[v], count, viewCols[v], viewRows[v], v, &angle))
            continue;
        votes[StrokeVoteSlot(v, angle)] += 3;
        result = kViewCode[v];
    }
    // The extraction writes the records up to one past its count (the
    // last trace it did not keep); the views hold count records each.
    views.clear(count + 1);
    LVLOG(10, "out\n");
    return result;
}
