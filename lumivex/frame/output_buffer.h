/*
 * output_buffer.h - the caller's output buffer of the image exports.
 *
 *   lv::growOutput  allocates the buffer when *pDes is NULL, or grows a
 *                   buffer of AllocateMemory to lines x bytesPerLine bytes,
 *                   so no engine writes past what it holds
 */
#ifndef LUMIVEX_FRAME_OUTPUT_BUFFER_H
#define LUMIVEX_FRAME_OUTPUT_BUFFER_H

#include <cstdint>

#include "frame/memory.h"
#include "frame/op_result.h"

namespace lv {

/* -4003/-1007 when the size passes the allocator's limit, -4001/-1012 when
 * memory runs out (the old buffer then stays the caller's). */
inline lv::OpResult growOutput(void **pDes, uint64_t lines, uint64_t bytesPerLine)
{
    const auto size = lv::checkedBufferSize(lines, bytesPerLine);
    if (!size)
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    void *grown = AllocateMemory(*pDes, *size, 0);
    if (grown == nullptr)
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    *pDes = grown;
    return {};
}

} // namespace lv

#endif /* LUMIVEX_FRAME_OUTPUT_BUFFER_H */
