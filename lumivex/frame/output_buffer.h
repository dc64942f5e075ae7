/*
 * output_buffer.h - the output buffer of the image exports (*pDes).
 *
 * The one rule of every export that writes an image through *pDes:
 *   NULL                       a new block of AllocateMemory is stored there
 *   a block of this library    (an earlier output) its size is known: it is
 *                              grown when smaller, then written
 *   the source itself (pSrc)   an export that works in place writes there,
 *                              the others refuse it as they always did
 *   anything else              a buffer of the caller's own: the library
 *                              cannot know its size, so it is refused with
 *                              -4003/-1007 before any work, and neither
 *                              written, grown nor freed
 * Exports whose caller's buffer comes with its size (the JPEG encoder's
 * and crop's capacity, the angle list's count) or is the caller's rows by
 * contract (a JPEG strip decode) keep to their own rule.
 *
 *   lv::checkOutputBuffer  the rule at an export's entry
 *   lv::CallerBuffer       what an output step does with a buffer that is
 *                          no block of this library
 *   lv::prepareOutput      the block an engine writes size bytes into
 *   lv::growOutput         the same for *pDes, lines x bytesPerLine bytes
 *   lv::refuseCallerOutput the rule for exports that never work in place
 *   lv::ReplacedOutput     a given block of this library, for engines that
 *                          fill *pDes only when it is NULL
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
#include "lumivex/lumivex.h"

namespace lv {

/*
 * checkOutputBuffer
 *   pSrc  the export's source (a *pDes equal to it is the export's to take
 *         in place or refuse)
 *   pDes  the export's output pointer (NULL is the caller's mistake and the
 *         export's to refuse)
 * Return: -4003/-1007 for a buffer of the caller's own in *pDes; else 0
 */
inline OpResult checkOutputBuffer(const void *pSrc, void *const *pDes)
{
    if (pDes != nullptr && *pDes != nullptr && *pDes != pSrc && !isLibraryBlock(*pDes))
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    return {};
}

/* -4003/-1007 for a buffer in *pDes that is no block of this library, the
 * source itself included: for exports whose output has a size of its own
 * (crops, turned, resampled or merged pages, queued images). */
inline OpResult refuseCallerOutput(void *const *pDes)
{
    if (pDes != nullptr && *pDes != nullptr && !isLibraryBlock(*pDes))
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    return {};
}

enum class CallerBuffer {
    // A buffer that is no block of this library is the export's source,
    // let through at its entry (checkOutputBuffer): the output is written
    // into it in place.
    WrittenInto,
    // Refused with the parameter code: the export does not work in place.
    Refused,
};

struct PreparedOutput {
    void *block = nullptr;
    OpResult outcome;
};

/*
 * prepareOutput
 *   current  the caller's pointer: NULL, a block of AllocateMemory, or the
 *            source itself
 *   size     bytes the engine writes (64 bits)
 *   flags    LV_ALLOC_ZERO or 0 (also clears the source written in place)
 * Return: the block to write, or -4003/-1007 (size past the allocator's
 * limit, or a refused buffer), -4001/-1012 (memory short; the old block
 * then stays the caller's)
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

/*
 * ReplacedOutput
 *   For an export whose engines fill *pDes only when it is NULL (a given
 *   buffer they would write into at any size): a block of this library in
 *   *pDes (but the source itself) is set aside and *pDes made NULL, so the
 *   engines make a new block of the size they need. When the scope ends,
 *   the set-aside block is released if a new one was handed out (it is
 *   replaced, as a grown block may move), and put back otherwise.
 */
class ReplacedOutput {
public:
    ReplacedOutput(const void *pSrc, void **pDes) : pDes_(pDes)
    {
        if (pDes != nullptr && *pDes != nullptr && *pDes != pSrc && isLibraryBlock(*pDes)) {
            held_ = *pDes;
            *pDes = nullptr;
        }
    }
    ~ReplacedOutput()
    {
        if (held_ == nullptr)
            return;
        if (*pDes_ == nullptr)
            *pDes_ = held_;
        else
            FreeMemory(held_);
    }
    ReplacedOutput(const ReplacedOutput &) = delete;
    ReplacedOutput &operator=(const ReplacedOutput &) = delete;

private:
    void **pDes_;
    void *held_ = nullptr;
};

} // namespace lv

#endif /* LUMIVEX_FRAME_OUTPUT_BUFFER_H */
