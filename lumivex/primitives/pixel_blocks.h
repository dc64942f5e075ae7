/*
 * pixel_blocks.h - the block loop of the portable colour-to-gray kernels:
 * one byte out for every three-channel pixel in, by a rule of its three
 * channels. The primitives' weighted gray (gray_kernel.h) and the
 * multi-document engine's brightest-channel gray run through it.
 */
#ifndef LUMIVEX_PRIMITIVES_PIXEL_BLOCKS_H
#define LUMIVEX_PRIMITIVES_PIXEL_BLOCKS_H

#include <cstdint>
#include <cstring>

namespace lvprim {

/* out[k] = rule(p[0], p[1], p[2]) for n pixels of Depth bytes, p the byte
 * First of pixel k. Whole blocks of 32 pixels go through a local copy, so
 * the compiler sees fixed strides and no aliasing (out may equal src: a
 * block is read in full before its bytes are written); the rest pixel by
 * pixel. */
template <int Depth, int First, class Rule>
[[gnu::always_inline]] inline void pixelBlocks(const uint8_t *src, uint8_t *out, uint64_t n, Rule rule)
{
    constexpr uint64_t kBlock = 32;
    uint64_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        uint8_t in[kBlock * Depth];
        std::memcpy(in, src + k * Depth, sizeof in);
        uint8_t block[kBlock];
        for (uint64_t i = 0; i < kBlock; ++i)
            block[i] = rule(in[i * Depth + First], in[i * Depth + First + 1], in[i * Depth + First + 2]);
        std::memcpy(out + k, block, kBlock);
    }
    for (; k < n; ++k) {
        const uint8_t *p = src + k * Depth + First;
        out[k] = rule(p[0], p[1], p[2]);
    }
}

} // namespace lvprim

#endif /* LUMIVEX_PRIMITIVES_PIXEL_BLOCKS_H */
