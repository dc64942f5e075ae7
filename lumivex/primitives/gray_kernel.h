/*
 * gray_kernel.h - the colour-to-gray inner loop shared by the work-plane
 * and the packed-pixel conversions (internal to the primitives).
 *
 * Pixels are taken in blocks copied into local arrays, so the compiler
 * vectorises the weighting, and the conversion may run in place (a block is
 * read in full before its gray bytes are written, and gray byte k never
 * lies after colour byte k x depth).
 */
#ifndef LUMIVEX_PRIMITIVES_GRAY_KERNEL_H
#define LUMIVEX_PRIMITIVES_GRAY_KERNEL_H

#include <cstdint>
#include <cstring>

namespace lvprim {

/* out[k] = (wr R + wg G + wb B) >> shift for n pixels of depth bytes with
 * R at byte red; Acc must hold 255 x (wr + wg + wb). */
template <int Depth, int Red, class Acc, uint32_t WR, uint32_t WG, uint32_t WB, int Shift>
inline void grayPixels(const uint8_t *src, uint8_t *out, uint64_t n)
{
    constexpr int kBlock = 32;
    uint64_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        uint8_t in[kBlock * Depth];
        std::memcpy(in, src + k * Depth, sizeof in);
        uint8_t gray[kBlock];
        for (int i = 0; i < kBlock; ++i)
            gray[i] = static_cast<uint8_t>((Acc(WR) * in[i * Depth + Red] + Acc(WG) * in[i * Depth + Red + 1] +
                                            Acc(WB) * in[i * Depth + Red + 2]) >>
                                           Shift);
        std::memcpy(out + k, gray, kBlock);
    }
    for (; k < n; ++k) {
        const uint8_t *p = src + k * Depth + Red;
        out[k] = static_cast<uint8_t>((Acc(WR) * p[0] + Acc(WG) * p[1] + Acc(WB) * p[2]) >> Shift);
    }
}

/* Both weightings for the three layouts; built for AVX2 and plain x86-64,
 * chosen when the library loads. */
void workGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n);
void packedGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n);
void packedGrayXRGB(const uint8_t *src, uint8_t *out, uint64_t n);
void packedGrayRGBX(const uint8_t *src, uint8_t *out, uint64_t n);

} // namespace lvprim

#endif /* LUMIVEX_PRIMITIVES_GRAY_KERNEL_H */
