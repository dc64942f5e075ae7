/*
 * kernels.h - the leaf kernels every threshold engine shares.
 *
 *   RegionThreshold6x6  two-class threshold of a 6 x 6 neighbourhood
 *                       (also known as GetLocalThreshold)
 *   RegionThreshold5x5  the same over a 5 x 5 neighbourhood
 *   EdgeRatioClass      edge class of a page from its edge mark map
 *                       (also known as GetEdgeClass)
 *   ThresholdPattern    one threshold over a pattern of blocks, clipped
 *                       at the page edges (the cross and square writers,
 *                       ThresholdCross3x3/4x4 = ApplyBlockCross3/4)
 *   ThresholdCross1x1/2x2/NxN, ThresholdSquare3x3/6x6/9x9/NxN
 *                       the block kernels no engine calls as routines
 *                       (the 200-dpi engine writes the 2x2 cross and the
 *                       6x6 square inline)
 *   Kernel40Inner200dpi the mixed-class 200-dpi kernel as a routine
 *   KernelAnyMark200dpi the 200-dpi kernel that asks on any mark near it
 *   GetFreeMemorySize   the memory budget of the second-generation engine
 *   LowPercentLevel     one above the gray level where 1 % of a run lies
 */
#ifndef LUMIVEX_THRESHOLD_KERNELS_H
#define LUMIVEX_THRESHOLD_KERNELS_H

#include <cstdint>

namespace lv::threshold {

/* Edge classes of EdgeRatioClass. */
inline constexpr int32_t kEdgeClassStrong = 1;
inline constexpr int32_t kEdgeClassWeak = 30;
inline constexpr int32_t kEdgeClassMixed = 40;

/* A mark with either of these bits is a strong mark. */
inline constexpr uint8_t kStrongMark = 0x44;

/*
 * RegionThreshold6x6
 *   gray     gray plane at the block's first pixel
 *   stride   row step of the gray plane
 *   thumb    reduced page at the block's cell; widthCells its row step
 *   slots    out: dark mean, light mean, midpoint, result, working
 * Return: 1 with all five slots holding the threshold; 0 when the 36
 *   samples of rows -2..3, columns -2..3 are not clearly two-toned
 * Notes
 *   1. The seed is the mean of the cell and its four neighbours; the
 *      midpoint of the class means is iterated at most three times and
 *      accepted once it moves by 4 or less.
 *   2. Fails when the light mean is less than 6 above the dark mean, or
 *      the dark mean is 0.
 */
int32_t RegionThreshold6x6(const uint8_t *gray, int64_t stride, const uint8_t *thumb, int64_t widthCells,
                           uint8_t slots[5]);

/* RegionThreshold6x6 over the 25 samples of rows -2..2, columns -2..2:
 * its count tests and class sizes use 25 in place of 36. */
int32_t RegionThreshold5x5(const uint8_t *gray, int64_t stride, const uint8_t *thumb, int64_t widthCells,
                           uint8_t slots[5]);

/* 30 with fewer than 3 rows; otherwise by strong / weak marks over rows
 * 2..H-1, columns 1..W-1: below 0.5 gives 30, below 1 gives 40, else 1. */
int32_t EdgeRatioClass(const uint8_t *map, int64_t W, int64_t H);

/* The pixels of a plane, with the page width for clipping. */
struct Plane {
    const uint8_t *gray;
    uint8_t *out;
    int64_t pixels; /* row step and width */
    int64_t lines;
};

/*
 * ThresholdPattern
 *   Sets out to 0 where gray <= t for the pixels of rows y0..y1-1 and
 *   columns x0..x1-1 that lie on the page.
 */
void ThresholdPattern(const Plane &p, int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint8_t t);

/* The first pixel of a block on the plane. */
struct Block {
    int64_t x, y;
};

/* The five thresholds of a cross: the blocks left, right, above and below
 * the centre block, and the centre. */
struct CrossThresholds {
    uint8_t left, right, upper, lower, centre;
};

/* The pixel and its four neighbours, each with its threshold. */
void ThresholdCross1x1(const Plane &p, Block b, const CrossThresholds &t);
/* Five 2 x 2 blocks: centre rows 0..1 x columns 0..1, left columns -2..-1,
 * right 2..3, upper rows -2..-1, lower rows 2..3. */
void ThresholdCross2x2(const Plane &p, Block b, const CrossThresholds &t);
/* The shape of the 4 x 4 cross for block size n: middle band rows 0..n-1 x
 * columns -n..2n-1, upper rows -n..-1 and lower rows n..2n-1 (columns
 * 0..n-1); n below 1 writes nothing. */
void ThresholdCrossNxN(const Plane &p, Block b, uint8_t upper, uint8_t lower, uint8_t band, int32_t n);
/* Row -1 with upper, row 1 with lower, and in row 0 columns -1, 0, 1 with
 * left, centre, right. */
void ThresholdSquare3x3(const Plane &p, Block b, const CrossThresholds &t);
/* 6 x 6 pixels in 2 x 2 blocks: rows -2..-1 (columns -2..3) upper; rows
 * 0..1 left, centre, right; rows 2..3 lower in the middle, upper beside. */
void ThresholdSquare6x6(const Plane &p, Block b, const CrossThresholds &t);
/* Rows -3..5 x columns -3..5 with one threshold. */
void ThresholdSquare9x9(const Plane &p, Block b, uint8_t t);
/* Rows -n..2n-1 x columns -n..2n-1 with one threshold; n below 1 writes
 * nothing. */
void ThresholdSquareNxN(const Plane &p, Block b, uint8_t t, int32_t n);

/*
 * KernelFlat200dpi
 *   thumb, widthCells  the reduced page at the block's cell, its row step
 *   slots              out: left, right, upper, lower, centre thresholds
 * Sets all five slots to the mean of the cell and its four neighbours
 * (integer division) and applies them to the cross of five 2 x 2 blocks
 * (ThresholdCross2x2); no mark test. Return: 1. The 200-dpi engine does
 * the same inline; nothing calls it.
 */
int32_t KernelFlat200dpi(const Plane &p, Block b, const uint8_t *thumb, int64_t widthCells, uint8_t slots[5]);

/*
 * KernelAnyMark200dpi
 *   marks  the edge mark map at the block's cell (row step widthCells)
 * Asks RegionThreshold6x6 when any cell of its 40-cell window holds a
 * mark: rows -3, -2, 2 and 3 (columns -3..3), row 0 (columns +-1..+-3)
 * and rows -1 and 1 (columns -1..1). The block's own mark is not looked
 * at. A threshold found is applied to the cross of five 2 x 2 blocks.
 * Return: 0 in every case. Nothing calls it.
 */
int32_t KernelAnyMark200dpi(const Plane &p, Block b, const uint8_t *thumb, const uint8_t *marks, int64_t widthCells,
                            uint8_t slots[5]);

/*
 * Kernel40Inner200dpi
 *   The edge-block kernel of the mixed class in an inner column, as a
 *   routine: a strong mark of the block's own puts the mean of the cell
 *   and its four neighbours into all five slots and onto the cross of
 *   five 2 x 2 blocks; otherwise a strong mark among the other 48 cells of
 *   the 7 x 7 window asks RegionThreshold6x6, whose threshold goes onto
 *   the cross. Return: 0 when the mark test left the block alone, else 1.
 *   The 200-dpi engine carries the same steps inline; nothing calls it.
 */
int32_t Kernel40Inner200dpi(const Plane &p, Block b, const uint8_t *thumb, const uint8_t *marks, int64_t widthCells,
                            uint8_t slots[5]);

/* The free-memory figure the second-generation threshold budgets with. */
inline constexpr int64_t kFreeMemoryFigure = 52428800; // 50 MiB
int64_t GetFreeMemorySize();

/*
 * LowPercentLevel
 *   run     rows x length pixels, one after the other without gaps
 *   level   out: the first gray level at which the cumulative count
 *           exceeds count / 100 (integer division), plus one; 1 for an
 *           empty run
 */
void LowPercentLevel(const uint8_t *run, uint64_t rows, uint64_t length, uint8_t *level);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_KERNELS_H */
