/*
 * arrays.h - typed arrays, one-block row-pointer matrices and row tables.
 *
 *   AllocArrayU8/I16/I32/I64, AllocArray8   zero-filled flat arrays
 *   AllocMatrixU8/32/64                     pointer table + rows in one block
 *   MakeRowTable/32/64                      row pointers into a caller's image
 *   FreeArrayU8 ... FreeRowTable            interchangeable releases
 *
 * Every block comes from AllocateMemory and goes back with FreeMemory;
 * nothing here keeps state. Allocators answer 1 when the block was
 * obtained and 0 when not; the output argument is written only on success.
 * Block sizes are computed in 64 bits and requests above the allocator's
 * 32-bit limit are refused (0) instead of wrapping to a short block.
 */
#ifndef LUMIVEX_PRIMITIVES_ARRAYS_H
#define LUMIVEX_PRIMITIVES_ARRAYS_H

#include <cstdint>

#include "lumivex/lumivex.h"

int AllocArrayU8(uint32_t count, uint8_t **array);
int AllocArrayI16(uint32_t count, int16_t **array);
int AllocArrayI32(uint32_t count, int32_t **array);
int AllocArrayI64(uint32_t count, int64_t **array);
/* Eight-byte elements used as doubles by the families. */
int AllocArray8(uint32_t count, double **array);

/*
 * AllocMatrixU8 / AllocMatrix32 / AllocMatrix64
 *   One zero-filled block: rows pointers of 8 bytes, then rows x cols
 *   elements, row k starting k x cols elements after row 0 (no padding).
 *   *matrix receives the address of the pointer table; one release frees
 *   table and rows together.
 */
int AllocMatrixU8(uint64_t rows, uint64_t cols, uint8_t ***matrix);
int AllocMatrix32(uint64_t rows, uint64_t cols, int32_t ***matrix);
int AllocMatrix64(uint64_t rows, uint64_t cols, double ***matrix);

/*
 * MakeRowTable / MakeRowTable32 / MakeRowTable64
 *   base       first element of an image of imageRows rows of stride elements
 *   table      receives a zero-filled block of rows pointers; entry k points
 *              at element (first + k) x stride + column
 *   width      the window's width in elements
 * Return: 1, or 0 when imageRows x stride < rows x width (nothing allocated)
 * Notes
 *   1. Only the sizes are compared; that the window starting at (first,
 *      column) lies inside the image is the caller's concern.
 *   2. The table owns only its pointer block, never the image.
 */
int MakeRowTable(uint8_t *base, uint64_t imageRows, uint64_t stride, uint8_t ***table, uint64_t rows, uint64_t width,
                 int unused, uint64_t first, uint64_t column);
int MakeRowTable32(int32_t *base, uint64_t imageRows, uint64_t stride, int32_t ***table, uint64_t rows, uint64_t width,
                   int unused, uint64_t first, uint64_t column);
int MakeRowTable64(double *base, uint64_t imageRows, uint64_t stride, double ***table, uint64_t rows, uint64_t width,
                   int unused, uint64_t first, uint64_t column);

/*
 * Releases: each passes *buffer to FreeMemory and returns 1; any of them
 * frees any block of this file. The buffer pointer is not cleared. A null
 * argument or a null *buffer does nothing.
 */
namespace lvprim {
template <class T>
inline int releaseBlock(T **buffer)
{
    if (buffer != nullptr)
        FreeMemory(const_cast<void *>(static_cast<const void *>(*buffer)));
    return 1;
}
} // namespace lvprim

template <class T>
inline int FreeArrayU8(T **buffer)
{
    return lvprim::releaseBlock(buffer);
}
template <class T>
inline int FreeArrayI32(T **buffer)
{
    return lvprim::releaseBlock(buffer);
}
template <class T>
inline int FreeArrayI64(T **buffer)
{
    return lvprim::releaseBlock(buffer);
}
template <class T>
inline int FreeArray8(T **buffer)
{
    return lvprim::releaseBlock(buffer);
}
template <class T>
inline int FreeMatrix64(T **buffer)
{
    return lvprim::releaseBlock(buffer);
}
template <class T>
inline int FreeRowTable(T **buffer)
{
    return lvprim::releaseBlock(buffer);
}

#endif /* LUMIVEX_PRIMITIVES_ARRAYS_H */
