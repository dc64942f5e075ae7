/*
 * channel_split.h - sixteen three-byte pixels (48 bytes) split into their
 * three channels, a register each, with byte shuffles: the multi-document
 * engine's 100-dpi copy and gray rows read colour pages this way.
 */
#ifndef LUMIVEX_PRIMITIVES_CHANNEL_SPLIT_H
#define LUMIVEX_PRIMITIVES_CHANNEL_SPLIT_H

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#include "primitives/processor_kernels.h"

namespace lvprim {

/* Bytes 3 i, 3 i + 1 and 3 i + 2 of the 48 (i from 0 to 15), in lane i. */
struct Channels3 {
    __m128i first, second, third;
};

// The lanes each register gives a channel (6 or 5 from each, in turn).
LV_SSSE3 inline __m128i pickLanes(__m128i a, __m128i b, __m128i c, __m128i fromA, __m128i fromB, __m128i fromC)
{
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, fromA), _mm_shuffle_epi8(b, fromB)),
                        _mm_shuffle_epi8(c, fromC));
}

LV_SSSE3 inline Channels3 splitChannels3(const uint8_t *p)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
    Channels3 ch;
    ch.first = pickLanes(a, b, c, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13));
    ch.second = pickLanes(a, b, c, _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                          _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1),
                          _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14));
    ch.third = pickLanes(a, b, c, _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1),
                         _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15));
    return ch;
}

} // namespace lvprim

#endif
#endif /* LUMIVEX_PRIMITIVES_CHANNEL_SPLIT_H */
