/*
 * output_buffer.h - the caller's output buffer of the image exports.
 *
 *   lv::CallerBuffer  what an export does with a buffer the caller
 *                     allocated itself
 *   lv::prepareOutput the block an engine writes size bytes into
 *   lv::growOutput    the same for *pDes, lines x bytesPerLine bytes
 *
 * Only blocks of AllocateMemory are ever grown or freed: a caller's own
 * buffer (stack, static, another allocator, a language binding) would
 * abort the process in realloc.
 */
#ifndef LUMIVEX_FRAME_OUTPUT_BUFFER_H
#define LUMIVEX_FRAME_OUTPUT_BUFFER_H

#include <cstdint>
#include <cstring>

#include "frame/memory.h"
#include "frame/op_result.h"

namespace lv {

enum class CallerBuffer {
    // The export writes into the caller's buffer, which holds the output
    // as the output buffer rule sizes it (same-size renderings).
    WrittenInto,
    // The output's size is not the caller's to know (crops, turned or
    // resampled pages, queued images): refused with the parameter code.
    Refused,
};

struct PreparedOutput {
    void *block = nullptr;
    OpResult outcome;
};

/*
 * prepareOutput
 *   current  the caller's pointer: NULL, a block of AllocateMemory, or
 *            a buffer of the caller's own
 *   size     bytes the engine writes (64 bits)
 *   flags    LV_ALLOC_ZERO or 0 (also clears a caller's buffer)
 * Return: the block to write, or -4003/-1007 (size past the allocator's
 * limit, or a refused caller buffer), -4001/-1012 (memory short; the old
 * block then stays the caller's)
 */
inline PreparedOutput prepareOutput(void *current, uint64_t size, uint32_t flags, CallerBuffer rule)
{
    if (size > UINT32_MAX)
        return {nullptr, {ERR_BADVALUE, SS_ILLEGALDATA}};
    if (current != nullptr && !isLibraryBlock(current)) {
        if (rule == CallerBuffer::Refused)
            return {nullptr, {ERR_BADVALUE, SS_ILLEGALDATA}};
        if (flags & LV_ALLOC_ZERO)
            std::memset(current, 0, size);
        return {current, {}};
    }
    void *grown = AllocateMemory(current, static_cast<uint32_t>(size), flags);
    if (grown == nullptr)
        return {nullptr, {ERR_LOWMEMORY, SS_LOWMEMORY}};
    return {grown, {}};
}

/* *pDes made ready for lines x bytesPerLine bytes; codes as prepareOutput. */
inline OpResult growOutput(void **pDes, uint64_t lines, uint64_t bytesPerLine,
                           CallerBuffer rule = CallerBuffer::WrittenInto)
{
    const auto size = checkedBufferSize(lines, bytesPerLine);
    if (!size)
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    const PreparedOutput out = prepareOutput(*pDes, *size, 0, rule);
    if (out.outcome.failed())
        return out.outcome;
    *pDes = out.block;
    return {};
}

/* -4003/-1007 for an output whose size the caller cannot know when *pDes
 * holds a buffer of the caller's own; such exports hand out library blocks. */
inline OpResult refuseCallerOutput(void *const *pDes)
{
    if (pDes != nullptr && *pDes != nullptr && !isLibraryBlock(*pDes))
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    return {};
}

} // namespace lv

#endif /* LUMIVEX_FRAME_OUTPUT_BUFFER_H */
