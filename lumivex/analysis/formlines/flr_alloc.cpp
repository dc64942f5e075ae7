// Size checks in front of the QY allocator for form-line removal's blocks.
#include "analysis/formlines/flr_alloc.h"

#include <cstdint>
#include <optional>

#include "analysis/qy/tracked_alloc.h"
#include "lumivex/lumivex.h"

namespace {

constexpr uint16_t kZeroFill = QY_ZERO_FILL;

} // namespace

uint32_t flrBlockBytes(uint64_t each, uint64_t count)
{
    // Both limits keep the casts to int64_t below from turning negative. An empty request and an
    // oversized one give the same 0, which the callers here turn into null.
    if (each == 0 || count == 0 || count > uint64_t(INT64_MAX) || each > uint64_t(INT64_MAX))
        return 0;
    // The allocator's own limit, with the spare half and its header.
    const std::optional<uint32_t> bytes = QYCheckedSize(int64_t(count), int64_t(each));
    return bytes ? *bytes : 0;
}

void *flrAllocate(int32_t pool, size_t each, uint64_t count, QYOwnerTag owner, int32_t mode, bool spare)
{
    const uint32_t bytes = flrBlockBytes(each, count);
    if (bytes == 0 || (mode != 1 && mode != 2))
        return nullptr;
    // Mode 2 drops the caller's owner tag, so such a block has to be released one by one through
    // flrRelease.
    const QYOwnerTag tag = mode == 2 ? QY_OWNER_UNTRACKED : owner;
    // Mode 2 takes the spare path even when spare is false.
    if (spare || mode == 2)
        return QYTrackedAllocSpare(pool, nullptr, bytes, kZeroFill, tag, __LINE__, __FILE_NAME__);
    return QYTrackedAlloc(pool, nullptr, bytes, kZeroFill, tag, __LINE__, __FILE_NAME__);
}

void *flrReallocate(int32_t pool, void *old, size_t each, uint64_t count, QYOwnerTag owner, int32_t mode)
{
    const uint32_t bytes = flrBlockBytes(each, count);
    // A count of 0 returns null before old is touched, so this cannot serve to free a block.
    if (bytes == 0 || (mode != 1 && mode != 2))
        return nullptr;
    return QYTrackedAllocSpare(pool, old, bytes, kZeroFill, mode == 2 ? QY_OWNER_UNTRACKED : owner, __LINE__,
                               __FILE_NAME__);
}

void flrRelease(int32_t pool, void *block, int32_t mode)
{
    if (!block)
        return;
    // The mode must be the one the block was allocated with; anything but 1 goes to FreeMemory,
    // unknown modes included.
    if (mode == 1)
        QYTrackedFree(pool, block);
    else
        FreeMemory(block);
}
