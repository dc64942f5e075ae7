/*
 * smoothing.cpp - iterated 3 x 3 binomial smoothing over ten element types.
 *
 * The pass is a template over the element type; reading and writing an
 * element are the only type-dependent steps.
 */
#include "primitives/smoothing.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

/* Floating values truncated toward zero, clamped, NaN as 0. */
template <class F>
int32_t truncatedInt(F v)
{
    // This must come first: every comparison with a NaN is false, so the value would otherwise
    // reach the cast below, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // As a float this bound rounds up to 2147483648, so the test has to be >=. The next float
    // below it, 2147483520, casts without overflow.
    if (v >= F(2147483647.0))
        return INT32_MAX;
    if (v <= F(-2147483648.0))
        return INT32_MIN;
    return int32_t(v);
}

/* The working value of an element: 8- and 16-bit integers extend by their
 * signedness, wider ones give their low 32 bits as a signed value. */
template <class T>
int32_t working(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return truncatedInt(v);
    else if constexpr (sizeof(T) < 4)
        return int32_t(v);
    else
        return int32_t(uint32_t(uint64_t(v)));
}

template <class T>
T writeElement(int32_t r)
{
    // A uint64_t element 0xFFFFFFFF works as -1 and is stored as 0xFFFFFFFFFFFFFFFF, not as its
    // old value.
    if constexpr (sizeof(T) == 8 && !std::is_floating_point_v<T>)
        return T(int64_t(r)); // sign-extended, for the unsigned type too
    else
        return T(r); // the low bits, or the nearest floating value
}

/* Sums wrap modulo 2^32 as the working arithmetic is defined to. */
inline int32_t wrap(uint32_t v) { return int32_t(v); }
inline int32_t truncDiv(int32_t sum, int32_t by) { return sum / by; }

// Reads only a and writes only b, so the two must not overlap: each result needs the unsmoothed
// neighbours. With w and h at least 2 the four parts below write every element of b once; a 2 x 2
// array consists of corners alone.
template <class T>
void pass(const T *a, T *b, int32_t w, int32_t h)
{
    // Returned unsigned so that the weighted sums wrap; the same overflow in int32_t would be
    // undefined.
    auto v = [a, w](int32_t x, int32_t y) { return uint32_t(working(a[size_t(y) * size_t(w) + size_t(x)])); };
    auto put = [b, w](int32_t x, int32_t y, int32_t r) { b[size_t(y) * size_t(w) + size_t(x)] = writeElement<T>(r); };
    for (int32_t y = 1; y < h - 1; ++y) {
        for (int32_t x = 1; x < w - 1; ++x) {
            const uint32_t s = 4 * v(x, y) + 2 * (v(x, y - 1) + v(x, y + 1) + v(x - 1, y) + v(x + 1, y)) +
                               (v(x - 1, y - 1) + v(x + 1, y - 1) + v(x - 1, y + 1) + v(x + 1, y + 1));
            // The weights add up to 4 + 8 + 4 = 16. The shift rounds down where the border
            // division truncates: a sum of -1 gives -1 here but 0 on an edge.
            put(x, y, wrap(s) >> 4);
        }
    }
    // Three neighbours are missing, which leaves 4 + 2 * 3 + 2 = 12 as the divisor.
    for (int32_t x = 1; x < w - 1; ++x) {
        const int32_t t = 0, m = h - 1;
        put(x, t,
            truncDiv(
                wrap(4 * v(x, t) + 2 * (v(x - 1, t) + v(x + 1, t) + v(x, t + 1)) + (v(x - 1, t + 1) + v(x + 1, t + 1))),
                12));
        put(x, m,
            truncDiv(
                wrap(4 * v(x, m) + 2 * (v(x - 1, m) + v(x + 1, m) + v(x, m - 1)) + (v(x - 1, m - 1) + v(x + 1, m - 1))),
                12));
    }
    for (int32_t y = 1; y < h - 1; ++y) {
        const int32_t l = 0, r = w - 1;
        put(l, y,
            truncDiv(
                wrap(4 * v(l, y) + 2 * (v(l, y - 1) + v(l, y + 1) + v(l + 1, y)) + (v(l + 1, y - 1) + v(l + 1, y + 1))),
                12));
        put(r, y,
            truncDiv(
                wrap(4 * v(r, y) + 2 * (v(r, y - 1) + v(r, y + 1) + v(r - 1, y)) + (v(r - 1, y - 1) + v(r - 1, y + 1))),
                12));
    }
    const int32_t corners[4][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
    for (const auto &c : corners) {
        const int32_t x = c[0], y = c[1];
        // The one neighbour inward on each axis, leaving weights 4 + 2 * 2 + 1 = 9. With w = 1 the
        // column would be 1, outside the array.
        const int32_t hx = x == 0 ? 1 : x - 1, vy = y == 0 ? 1 : y - 1;
        put(x, y, truncDiv(wrap(4 * v(x, y) + 2 * (v(hx, y) + v(x, vy)) + v(hx, vy)), 9));
    }
}

template <class T>
int32_t smooth(T *source, int32_t w, int32_t h, int32_t passes, void **out)
{
    const uint64_t count = uint64_t(w) * uint64_t(h);
    const auto bytes = lv::checkedBufferSize(count, sizeof(T));
    T *work = bytes ? static_cast<T *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
    if (work == nullptr)
        return ERR_LOWMEMORY;
    const size_t copyBytes = size_t(count) * sizeof(T);
    // For 5 passes k is 2 and odd is true. For -3 the shift gives -2, so the loop is skipped but
    // odd is still true.
    const int32_t k = passes >> 1;
    const bool odd = passes != 2 * k;
    // Each round goes x to y and back, so the result always ends in x and y is scratch.
    auto doubles = [&](T *x, T *y) {
        for (int32_t i = 0; i < k; ++i) {
            pass(x, y, w, h);
            pass(y, x, w, h);
        }
    };
    // In place: an odd last pass lands in work and has to be copied back.
    if (out == nullptr || *out == source) {
        doubles(source, work);
        if (odd) {
            pass(source, work, w, h);
            std::memcpy(source, work, copyBytes);
        }
        FreeMemory(work);
    } else if (*out == nullptr) {
        // Here source is one of the two working buffers, and work becomes the caller's buffer, so
        // it is not freed on this path. Five passes leave four in source and the fifth in work.
        doubles(source, work);
        if (odd)
            pass(source, work, w, h);
        else
            std::memcpy(work, source, copyBytes);
        *out = work;
    } else {
        T *target = static_cast<T *>(*out);
        if (!odd) {
            std::memcpy(target, source, copyBytes);
            doubles(target, work);
        } else {
            // The roles are swapped for an odd count so that the last single pass ends in target
            // without another copy. For 3 passes: work to target, back to work, then to target.
            std::memcpy(work, source, copyBytes);
            doubles(work, target);
            pass(work, target, w, h);
        }
        FreeMemory(work);
    }
    return 0;
}

} // namespace

int32_t SmoothBinomialIterated(void *source, int32_t width, int32_t height, int32_t passes, int32_t elementType,
                               void **out)
{
    // Unknown codes leave here, so the default of the second switch can only mean ELEM_UINT64.
    switch (elementType) {
    case ELEM_INT8:
    case ELEM_INT16:
    case ELEM_INT32:
    case ELEM_INT64:
    case ELEM_FLOAT:
    case ELEM_DOUBLE:
    case ELEM_UINT8:
    case ELEM_UINT16:
    case ELEM_UINT32:
    case ELEM_UINT64: break;
    default: return ERR_BADVALUE;
    }
    if (source == nullptr || width < 2 || height < 2)
        return ERR_BADVALUE;
    switch (elementType) {
    case ELEM_INT8: return smooth(static_cast<int8_t *>(source), width, height, passes, out);
    case ELEM_INT16: return smooth(static_cast<int16_t *>(source), width, height, passes, out);
    case ELEM_INT32: return smooth(static_cast<int32_t *>(source), width, height, passes, out);
    case ELEM_INT64: return smooth(static_cast<int64_t *>(source), width, height, passes, out);
    case ELEM_FLOAT: return smooth(static_cast<float *>(source), width, height, passes, out);
    case ELEM_DOUBLE: return smooth(static_cast<double *>(source), width, height, passes, out);
    case ELEM_UINT8: return smooth(static_cast<uint8_t *>(source), width, height, passes, out);
    case ELEM_UINT16: return smooth(static_cast<uint16_t *>(source), width, height, passes, out);
    case ELEM_UINT32: return smooth(static_cast<uint32_t *>(source), width, height, passes, out);
    default: return smooth(static_cast<uint64_t *>(source), width, height, passes, out);
    }
}
