// ExtractStrokes: the maps of a component image, its straight strokes,
// its diagonal strokes with their end links, and the character's counters.
#include <algorithm>

#include "orientation/stroke_extraction.h"

namespace {

// Stroke positions are single bytes.
constexpr int32_t kPositionLimit = 256;

} // namespace

int32_t ExtractStrokes(const StrokeComponentImage &component, AOStroke *strokes, int32_t *count, AOWord *word)
{
    const int32_t cols = std::min(component.cols, kPositionLimit);
    const int32_t rows = std::min(component.rows, kPositionLimit);
    if (rows < 1 || cols < 1) {
        *count = 0;
        CountStrokeStatistics(strokes, 0, word, cols, rows, component.strokeWidth);
        return 0;
    }
    StrokeExtraction x{component.image,
                       BuildStrokeMaps(component.image, component.scratch, cols, rows, component.rowLength),
                       cols,
                       rows,
                       component.rowLength,
                       component.strokeWidth,
                       strokes,
                       0,
                       0,
                       word,
                       {}};
    TraceStraightStrokes(x);
    TraceDiagonalStrokes(x);
    *count = x.next;
    CountStrokeStatistics(strokes, x.next, word, cols, rows, component.strokeWidth);
    return 0;
}
