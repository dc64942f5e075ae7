// One orientation tile's characters judged by their strokes.
#include "orientation/stroke_tile.h"

#include <vector>

#include "orientation/stroke_driver.h"
#include "orientation/tile_mask.h"
#include "orientation/votes.h"

// Rebuilds the tile's mask as a gray page, runs the Chinese-text stroke analysis on it and adds
// the result to the page's votes; the tile's tally stays separate until the analysis has
// succeeded.
void AOJudgeTileStrokes(const AOPStrokeRun &run)
{
    if (run.count <= 0)
        return;
    // The analysis binarises a gray page at 128: ink 0, paper 255.
    std::vector<uint8_t> gray(AOP_MASK_CELLS);
    for (int32_t i = 0; i < AOP_MASK_CELLS; ++i)
        gray[size_t(i)] = run.mask[i] != 0 ? 0 : 255;
    // The candidates only point at their components, while the page takes one contiguous array, so
    // they are copied.
    std::vector<AOPComponent> components(size_t(run.count));
    for (int32_t i = 0; i < run.count; ++i)
        components[size_t(i)] = *run.candidates[i].component;
    const AOChinesePage page{gray.data(), 0, 0, components.data(), run.count, AOP_MASK_SIDE, AOP_MASK_SIDE,
                             AOP_MASK_SIDE, 2, 0.0};
    int32_t tile[AO_VOTE_ANGLES] = {};
    if (AOChineseProc(page, tile) < 0)
        return;
    for (int32_t a : {0, 90, 180, 270})
        run.votes[a] += tile[a];
}
