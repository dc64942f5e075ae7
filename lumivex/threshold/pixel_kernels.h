/*
 * pixel_kernels.h - the one-pixel-block engine and its kernels.
 *
 *   Kernel40Inner100dpi  strong mark in the 7 x 7 window: five-pixel cross
 *   Kernel30Inner100dpi  strong mark or five marks in 46 cells: 3 x 3 square
 *   Kernel1Inner100dpi   strong mark or two marks in 48 cells: 3 x 3 square
 *   Kernel1Side100dpi    the same over the 45 cells a side column keeps
 *   Threshold100dpi      the block engine with blocks of one pixel
 *
 * No resolution band of DoScanEye selects this engine; it is kept whole so
 * the band can be switched on without rebuilding it.
 */
#ifndef LUMIVEX_THRESHOLD_PIXEL_KERNELS_H
#define LUMIVEX_THRESHOLD_PIXEL_KERNELS_H

#include <cstdint>

#include "threshold/engine.h"
#include "threshold/kernels.h"

namespace lv::threshold {

/* What every one-pixel kernel is handed. The reduced page has one cell per
 * pixel, so thumb and marks share the row step mapStride. */
struct PixelKernelArgs {
    Plane plane;          /* gray and output planes, clipped at their size */
    Block pixel;          /* the pixel decided */
    const uint8_t *thumb; /* reduced page at the pixel's cell */
    const uint8_t *marks; /* edge mark map at the pixel's cell */
    int64_t mapStride;    /* row step of thumb and marks */
    uint8_t *slots;       /* out: left, right, upper, lower, centre */
};

/* Side of a Kernel1Side100dpi call. */
inline constexpr int32_t kLeftSide = 0;
inline constexpr int32_t kRightSide = 1;

/*
 * Kernel40Inner100dpi, Kernel30Inner100dpi, Kernel1Inner100dpi,
 * Kernel1Side100dpi
 * Return: 0 when the mark test leaves the pixel alone, 1 otherwise
 *   (a threshold was applied, or RegionThreshold5x5 found none).
 * Notes
 *   1. A strong mark of the pixel's own (0x40 or 0x04) puts the mean of
 *      the cell and its four neighbours into all five slots and applies
 *      it to the five-pixel cross.
 *   2. Otherwise the window decides whether RegionThreshold5x5 is asked;
 *      its threshold goes to the kernel's pattern, each pixel at or below
 *      its slot's value becoming black.
 *   3. The windows reach three cells around the pixel; the caller keeps
 *      the pixel three cells inside the map.
 */
int32_t Kernel40Inner100dpi(const PixelKernelArgs &a);
int32_t Kernel30Inner100dpi(const PixelKernelArgs &a);
int32_t Kernel1Inner100dpi(const PixelKernelArgs &a);
int32_t Kernel1Side100dpi(const PixelKernelArgs &a, int32_t side);

/*
 * Threshold100dpi
 *   ThresholdEngine with blocks of one pixel (e.blockSize is ignored):
 *   marked pixels go through the kernels above, chosen by the edge class
 *   (Kernel1Side100dpi in the three columns at either side), and the band
 *   passes decide single columns from the reference row two columns
 *   either side.
 */
void Threshold100dpi(const EngineInput &e);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_PIXEL_KERNELS_H */
