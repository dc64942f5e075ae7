/*
 * kernels.h - the leaf kernels every threshold engine shares.
 *
 *   RegionThreshold6x6  two-class threshold of a 6 x 6 neighbourhood
 *                       (also known as GetLocalThreshold)
 *   EdgeRatioClass      edge class of a page from its edge mark map
 *                       (also known as GetEdgeClass)
 *   ThresholdPattern    one threshold over a pattern of blocks, clipped
 *                       at the page edges (the cross and square writers,
 *                       ThresholdCross3x3/4x4 = ApplyBlockCross3/4)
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

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_KERNELS_H */
