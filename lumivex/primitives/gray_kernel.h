/*
 * gray_kernel.h - the colour-to-gray inner loops shared by the work-plane
 * and the packed-pixel conversions (internal to the primitives).
 *
 * Two builds of each loop give the same bytes: a portable one that the
 * compiler vectorises, and an SSSE3 one (byte shuffles and multiply-adds)
 * taken when the processor has it. Both may run in place: gray byte k
 * never lies after colour byte k x depth, and a block of pixels is read in
 * full before its gray bytes are written.
 */
#ifndef LUMIVEX_PRIMITIVES_GRAY_KERNEL_H
#define LUMIVEX_PRIMITIVES_GRAY_KERNEL_H

#include <cstdint>

#include "primitives/pixel_blocks.h"

namespace lvprim {

/* out[k] = (wr R + wg G + wb B) >> shift for n pixels of depth bytes with
 * R at byte red; Acc must hold 255 x (wr + wg + wb). */
template <int Depth, int Red, class Acc, uint32_t WR, uint32_t WG, uint32_t WB, int Shift>
inline void grayPixels(const uint8_t *src, uint8_t *out, uint64_t n)
{
    pixelBlocks<Depth, Red>(src, out, n, [](uint8_t r, uint8_t g, uint8_t b) {
        return static_cast<uint8_t>((Acc(WR) * r + Acc(WG) * g + Acc(WB) * b) >> Shift);
    });
}

/* A conversion of n pixels from src to out (out may equal src). */
using GrayKernel = void (*)(const uint8_t *src, uint8_t *out, uint64_t n);

/* The four conversions of one build: work weights on RGB, packed weights
 * on RGB, XRGB and RGBX. */
struct GrayKernels {
    GrayKernel workRGB;
    GrayKernel packedRGB;
    GrayKernel packedXRGB;
    GrayKernel packedRGBX;
};

/* The portable build, always there. */
const GrayKernels &portableGrayKernels();

/* The SSSE3 build, or null when this processor (or this target) has
 * none or the portable kernels were asked for (processor_kernels.h). */
const GrayKernels *ssse3GrayKernels();

/* The fastest build this processor runs. */
void workGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n);
void packedGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n);
void packedGrayXRGB(const uint8_t *src, uint8_t *out, uint64_t n);
void packedGrayRGBX(const uint8_t *src, uint8_t *out, uint64_t n);

} // namespace lvprim

#endif /* LUMIVEX_PRIMITIVES_GRAY_KERNEL_H */
