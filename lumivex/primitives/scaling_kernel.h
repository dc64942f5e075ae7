/*
 * scaling_kernel.h - the inner loop of LVScaling's bilinear shrink that
 * blends each output pixel from its four samples (internal to the
 * primitives).
 *
 * Two builds give the same bytes: a portable one, and an SSE4.1 one (the
 * vertical step as 16-bit multiply-adds, the horizontal step as 32-bit
 * products) taken when the processor has it.
 */
#ifndef LUMIVEX_PRIMITIVES_SCALING_KERNEL_H
#define LUMIVEX_PRIMITIVES_SCALING_KERNEL_H

#include <cstdint>

namespace lvprim {

/* One output row: for output pixel x and byte k of it,
 *   o = ((a wu + c wd) left[x] + (b wu + d wd) right[x]) >> 22
 * with a, b = upper[offsets[x] + k], upper[rightOffsets[x] + k] and c, d
 * the same in lower. Weights are 11-bit (at most 2048). A sample of weight
 * 0 is expected at the base sample (lower = upper, rightOffset = offset).
 * rowBytes is the number of pixel bytes of a source row: nothing at or
 * after it is read. */
using SampledBlend = void (*)(const uint8_t *upper, const uint8_t *lower, uint32_t wu, uint32_t wd, uint8_t *o,
                              int64_t ow, const int32_t *offsets, const int32_t *rightOffsets, const uint32_t *left,
                              const uint32_t *right, int64_t rowBytes);

/* The loops of one build by output bytes per pixel (1, 3, 4). */
struct SampledBlends {
    SampledBlend one, three, four;
};

/* The portable build, always there. */
const SampledBlends &portableSampledBlends();

/* The SSE4.1 build, or null when this processor (or this target) has
 * none or the portable kernels were asked for (processor_kernels.h). */
const SampledBlends *sse41SampledBlends();

/* The fastest build's loop for outBytes output bytes per pixel. */
SampledBlend sampledBlendFor(int outBytes);

} // namespace lvprim

#endif /* LUMIVEX_PRIMITIVES_SCALING_KERNEL_H */
