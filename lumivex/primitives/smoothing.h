/*
 * smoothing.h - element type codes and iterated 3 x 3 binomial smoothing.
 *
 *   SmoothBinomialIterated   the 1-2-1 x 1-2-1 kernel applied n times
 *
 * One routine serves ten element types; the type only changes how an
 * element becomes a signed 32-bit working value and how a result is
 * written back. Sums wrap modulo 2^32; nothing saturates.
 */
#ifndef LUMIVEX_PRIMITIVES_SMOOTHING_H
#define LUMIVEX_PRIMITIVES_SMOOTHING_H

#include <cstdint>

/* Element type codes: an unsigned type is its signed twin plus 0x10000000. */
enum ElementType : int32_t {
    ELEM_INT8 = 1,
    ELEM_INT16 = 2,
    ELEM_INT32 = 3,
    ELEM_INT64 = 4,
    ELEM_FLOAT = 5,
    ELEM_DOUBLE = 6,
    ELEM_UINT8 = 0x10000001,
    ELEM_UINT16 = 0x10000002,
    ELEM_UINT32 = 0x10000003,
    ELEM_UINT64 = 0x10000004,
};

/*
 * SmoothBinomialIterated
 *   Smooths a width x height array (rows without gaps) passes times: the
 *   interior as (4P + 2(N+S+W+E) + diagonals) >> 4, edges with the kernel
 *   cut to the array and divided by 12, corners by 9 (both truncated
 *   toward zero).
 * Output: null, or *out equal to source, smooths in place; *out null
 *   receives a new buffer (release it with FreeMemory; the source then holds
 *   the result of the double passes); any other *out receives the result
 *   and the source is not written.
 * Return: 0, -4003 for an unknown type code or a size below 2, -4001 when
 *   the work buffer cannot be had (also above 32 bits); on failure nothing
 *   is written.
 * Notes
 *   1. passes >> 1 double passes, then one more when passes is odd: a
 *      negative even count does nothing, a negative odd count one pass.
 *   2. Floating-point elements are read truncated toward zero and clamped
 *      to the signed 32-bit range (a NaN reads as 0), so every element has
 *      a defined working value.
 */
int32_t SmoothBinomialIterated(void *source, int32_t width, int32_t height, int32_t passes, int32_t elementType,
                               void **out);

#endif /* LUMIVEX_PRIMITIVES_SMOOTHING_H */
