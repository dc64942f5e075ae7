/*
 * arrays.cpp - typed arrays, matrices and row tables (see arrays.h).
 */
#include "primitives/arrays.h"

#include "frame/memory.h"

namespace {

/* A zero-filled block of count x size bytes, or null when that product
 * exceeds what the allocator takes. */
void *zeroBlock(uint64_t count, uint64_t size)
{
    // The result is empty when the size is refused, so it has to be tested before it is
    // dereferenced.
    const auto bytes = lv::checkedBufferSize(count, size);
    if (!bytes)
        return nullptr;
    return AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO);
}

// The element size follows from the type of the output pointer, so the public wrappers need only
// pass their arguments on.
template <class T>
int allocArray(uint32_t count, T **array)
{
    void *block = zeroBlock(count, sizeof(T));
    if (block == nullptr)
        return 0;
    *array = static_cast<T *>(block);
    return 1;
}

template <class T>
int allocMatrix(uint64_t rows, uint64_t cols, T ***matrix)
{
    uint64_t rowBytes = 0;
    // Each row is charged for its elements plus its own table pointer, so one product sizes the
    // whole block. For 3 x 5 int32_t elements that is 28 bytes a row and 84 in all: 24 of
    // pointers, 60 of data.
    if (__builtin_mul_overflow(cols, sizeof(T), &rowBytes) || __builtin_add_overflow(rowBytes, sizeof(T *), &rowBytes))
        return 0;
    void *block = zeroBlock(rows, rowBytes);
    if (block == nullptr)
        return 0;
    auto **table = static_cast<T **>(block);
    // The elements begin right behind the last pointer; since the pointers take 8 bytes each,
    // doubles stay aligned.
    T *data = reinterpret_cast<T *>(table + rows);
    // The test comes before the decrement, so the unsigned counter stops after row 0 and zero rows
    // run no pass.
    for (uint64_t k = rows; k-- > 0;)
        table[k] = data + k * cols;
    *matrix = table;
    return 1;
}

template <class T>
int makeRowTable(T *base, uint64_t imageRows, uint64_t stride, T ***table, uint64_t rows, uint64_t width,
                 uint64_t first, uint64_t column)
{
    uint64_t imageSize = 0;
    uint64_t windowSize = 0;
    // An image size past 64 bits is capped, as it exceeds any window size that can be represented.
    // A window size that overflows is refused instead.
    if (__builtin_mul_overflow(imageRows, stride, &imageSize))
        imageSize = UINT64_MAX;
    if (__builtin_mul_overflow(rows, width, &windowSize) || imageSize < windowSize)
        return 0;
    void *block = zeroBlock(rows, sizeof(T *));
    if (block == nullptr)
        return 0;
    auto **entries = static_cast<T **>(block);
    // With first 2, stride 100 and column 5, entry 1 points at element 305.
    for (uint64_t k = 0; k < rows; ++k)
        entries[k] = base + (first + k) * stride + column;
    *table = entries;
    return 1;
}

} // namespace

int AllocArrayU8(uint32_t count, uint8_t **array) { return allocArray(count, array); }
int AllocArrayI16(uint32_t count, int16_t **array) { return allocArray(count, array); }
int AllocArrayI32(uint32_t count, int32_t **array) { return allocArray(count, array); }
int AllocArrayI64(uint32_t count, int64_t **array) { return allocArray(count, array); }
int AllocArray8(uint32_t count, double **array) { return allocArray(count, array); }

int AllocMatrixU8(uint64_t rows, uint64_t cols, uint8_t ***matrix) { return allocMatrix(rows, cols, matrix); }
int AllocMatrix32(uint64_t rows, uint64_t cols, int32_t ***matrix) { return allocMatrix(rows, cols, matrix); }
int AllocMatrix64(uint64_t rows, uint64_t cols, double ***matrix) { return allocMatrix(rows, cols, matrix); }

// The unnamed int is accepted and dropped, here and in the two variants below.
int MakeRowTable(uint8_t *base, uint64_t imageRows, uint64_t stride, uint8_t ***table, uint64_t rows, uint64_t width,
                 int /*unused*/, uint64_t first, uint64_t column)
{
    return makeRowTable(base, imageRows, stride, table, rows, width, first, column);
}

int MakeRowTable32(int32_t *base, uint64_t imageRows, uint64_t stride, int32_t ***table, uint64_t rows, uint64_t width,
                   int /*unused*/, uint64_t first, uint64_t column)
{
    return makeRowTable(base, imageRows, stride, table, rows, width, first, column);
}

// The stride counts elements: 100 puts neighbouring entries 800 bytes apart here, against 100
// bytes in the uint8_t variant.
int MakeRowTable64(double *base, uint64_t imageRows, uint64_t stride, double ***table, uint64_t rows, uint64_t width,
                   int /*unused*/, uint64_t first, uint64_t column)
{
    return makeRowTable(base, imageRows, stride, table, rows, width, first, column);
}
