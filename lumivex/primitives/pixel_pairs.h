/*
 * pixel_pairs.h - the byte shuffles that lay colour pixels out for 16-bit
 * multiply-adds: eight pixels, four in each 128-bit half of an AVX2
 * register, become an (R, G) pair and a (B, 0) pair of 16-bit values per
 * 32-bit lane, so that two multiply-adds with weightPair lanes give each
 * pixel's weighted sum R wr + G wg + B wb. The crop engine's pixel values
 * and the JPEG encoder's colour conversion read their pixels this way.
 *
 * Plain bytes, header-only: the JPEG component, which the driver compiles
 * in as well, uses it too.
 */
#ifndef LUMIVEX_PRIMITIVES_PIXEL_PAIRS_H
#define LUMIVEX_PRIMITIVES_PIXEL_PAIRS_H

#include <cstdint>

namespace lvprim {

/* Two 16-bit weights in one 32-bit lane, lo first. */
constexpr int32_t weightPair(int32_t lo, int32_t hi)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) | static_cast<uint16_t>(lo));
}

/* The shuffles for pixels n bytes apart with R, G and B at bytes pr, pg
 * and pb, the first pixel at byte firstLow of the low half and firstHigh
 * of the high half; 0x80 gives the zero bytes. */
struct PairShuffles {
    alignas(32) uint8_t rg[32];
    alignas(32) uint8_t b[32];
    constexpr PairShuffles(int n, int pr, int pg, int pb, int firstLow, int firstHigh) : rg(), b()
    {
        for (int half = 0; half < 2; ++half)
            for (int j = 0; j < 4; ++j) {
                const int at = (half ? firstHigh : firstLow) + j * n;
                uint8_t *pairRG = rg + 16 * half + 4 * j, *pairB = b + 16 * half + 4 * j;
                pairRG[0] = static_cast<uint8_t>(at + pr);
                pairRG[2] = static_cast<uint8_t>(at + pg);
                pairB[0] = static_cast<uint8_t>(at + pb);
                pairRG[1] = pairRG[3] = pairB[1] = pairB[2] = pairB[3] = 0x80;
            }
    }
};

} // namespace lvprim

#endif /* LUMIVEX_PRIMITIVES_PIXEL_PAIRS_H */
