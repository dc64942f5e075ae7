/*
 * engine.h - the threshold engine of every resolution band.
 *
 *   EngineInput      what DoScanEye hands to the engine
 *   ThresholdEngine  decides every pixel of the page into the output plane
 *
 * The engines of the four bands (Threshold200dpi, Threshold300dpi,
 * Threshold600dpi and ThresholdNdpi) follow one plan and differ only in the
 * block size s (2, 3, 4, 8); they are this one routine, and their edge-block
 * kernels (Kernel1Inner200dpi ... EdgeBlock4MixedSide) its one edge-block
 * rule with the window chosen by class and column.
 */
#ifndef LUMIVEX_THRESHOLD_ENGINE_H
#define LUMIVEX_THRESHOLD_ENGINE_H

#include <cstdint>

namespace lv::threshold {

struct EngineInput {
    const uint8_t *thumb; /* W x (H + 1) block means; the last row spare */
    const uint8_t *map;   /* W x (H + 1) edge marks; the last row zero */
    uint8_t *out;         /* Pixel x Line, 255 on entry; only 0 is written */
    const uint8_t *gray;  /* Pixel x Line gamma-shaped page */
    int64_t W, H;         /* block columns and rows: Pixel / s, Line / s */
    int64_t pixels, lines;
    int blockSize;       /* s */
    uint8_t dyThreshold; /* OutImage.BW.DyThreshold */
    int64_t level;       /* c, the page level for blocks without a mark */
    int32_t edgeClass;   /* 1, 30 or 40 */
    int32_t flag;        /* negative: blocks without a mark stay white */
};

/*
 * ThresholdEngine
 * Notes
 *   1. Block pass over block rows 3..H-4 when DyThreshold is 0..127 and H
 *      is at least 7: pixels of blocks without a mark are blackened below
 *      c, whatever the block's mean (a thin line split between two blocks
 *      darkens neither); marked blocks take the seed threshold (a strong
 *      mark of their own) or RegionThreshold6x6 when the 7 x 7 mark window
 *      asks for it, over the cross or (class 1) the 3 x 3 square; a marked
 *      block that no kernel decides keeps the rule of an unmarked one.
 *   2. Then the bottom and the top band (3s rows plus Line mod s) are
 *      decided group by group from the row next to them, never at a
 *      threshold below c (blocks without a mark are judged at c).
 *   3. Patterns and band reference cells are clipped at the page edges.
 *      Band thresholds stop at 255 rather than wrapping to a low value.
 *   4. Pages below 3 block columns or 6 block rows are too small for the
 *      windows and bands: each pixel darker than c becomes black.
 */
void ThresholdEngine(const EngineInput &e);

/* The band threshold from the darkest black and the lightest white
 * reference level: light - 20 when it beats dark + 15, else dark + 15
 * (at most 255). */
uint8_t BandThreshold(int dark, int light);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_ENGINE_H */
