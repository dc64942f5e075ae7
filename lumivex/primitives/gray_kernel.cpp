/*
 * gray_kernel.cpp - the colour-to-gray conversions in two builds (see
 * gray_kernel.h).
 */
#include "primitives/gray_kernel.h"

namespace lvprim {

#define LV_GRAY_CLONES __attribute__((target_clones("avx2", "default")))

LV_GRAY_CLONES void workGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<3, 0, uint32_t, 19595, 38470, 7471, 16>(src, out, n);
}

LV_GRAY_CLONES void packedGrayRGB(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<3, 0, uint16_t, 10, 19, 3, 5>(src, out, n);
}

LV_GRAY_CLONES void packedGrayXRGB(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<4, 1, uint16_t, 10, 19, 3, 5>(src, out, n);
}

LV_GRAY_CLONES void packedGrayRGBX(const uint8_t *src, uint8_t *out, uint64_t n)
{
    grayPixels<4, 0, uint16_t, 10, 19, 3, 5>(src, out, n);
}

} // namespace lvprim
