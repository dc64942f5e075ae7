// JPGECSChain.cpp - the chain of entropy-coded segments, the growable
// buffers behind it, and the reset of a codec record.
//
//   jpgAllocateRetry, jpgAllocateECSData,
//   jpgAllocateFirstECS, jpgFreeECS, jpgResetJpeg
#include <cstring>

#include "JPGCodec.h"
#include "JPGHost.h"

uint8_t *jpgAllocateRetry(uint64_t size) { return static_cast<uint8_t *>(jpgHostAllocateInternal(size, false)); }

/*!
 *  jpgAllocateECSData()
 *    Input:  buffer (or null), used bytes, capacity (in/out),
 *            initialCapacity, step
 *    Return: the buffer to continue with, or null (old buffer freed)
 *    Notes:
 *      (1) With more than step bytes free the buffer is kept.
 *      (2) Without a buffer, one of initialCapacity is made; otherwise the
 *          capacity grows by step. The used bytes are kept; only the slack
 *          behind the capacity is zeroed (new bytes are written before
 *          they are read, and untouched pages of a large buffer cost no
 *          memory).
 */
uint8_t *jpgAllocateECSData(uint8_t *buffer, uint64_t used, uint32_t *capacity, uint32_t initialCapacity, uint32_t step)
{
    if (buffer && *capacity > used && *capacity - used > step)
        return buffer;
    uint64_t newCapacity = (!buffer || *capacity == 0) ? uint64_t{initialCapacity} : uint64_t{*capacity} + step;
    if (newCapacity > UINT32_MAX - kJpgEcsSlack) {
        jpgHostFreeInternal(buffer);
        return nullptr;
    }
    auto *fresh = static_cast<uint8_t *>(jpgHostAllocateInternal(newCapacity + kJpgEcsSlack, false));
    const uint64_t kept = buffer ? (used < *capacity ? used : *capacity) : 0;
    if (fresh) {
        if (kept)
            std::memcpy(fresh, buffer, kept);
        std::memset(fresh + newCapacity, 0, kJpgEcsSlack);
    }
    jpgHostFreeInternal(buffer);
    if (!fresh)
        return nullptr;
    *capacity = static_cast<uint32_t>(newCapacity);
    return fresh;
}

JPGECS *jpgAllocateFirstECS(int32_t *count, uint32_t capacity, uint32_t step)
{
    if (!count || *count < 0)
        return nullptr;
    auto *node = static_cast<JPGECS *>(jpgHostAllocateInternal(sizeof(JPGECS), true));
    if (!node)
        return nullptr;
    node->data = jpgAllocateECSData(nullptr, 0, &node->size, capacity, step);
    if (!node->data) {
        jpgHostFreeInternal(node);
        return nullptr;
    }
    ++*count;
    return node;
}

void jpgFreeECS(JPGECS *first)
{
    while (first) {
        JPGECS *next = first->next;
        if (!first->inPlace)
            jpgHostFreeInternal(first->data);
        jpgHostFreeInternal(first);
        first = next;
    }
}

void jpgResetJpeg(JPGCODEC *record)
{
    if (!record)
        return;
    jpgHostFree(record->pJFIF);
    jpgFreeECS(record->pECSFirst);
    jpgHostFreeInternal(record->pMCUPlanes);
    for (int i = 0; i < kJpgSlots; ++i) {
        jpgHostFreeInternal(record->pQuantTable[i]);
        jpgHostFreeInternal(record->pDCTable[i]);
        jpgHostFreeInternal(record->pACTable[i]);
    }
    std::memset(record, 0, sizeof(*record));
    record->nMCUWidth = 8;
    record->nMCUHeight = 8;
    std::memset(record->cQuantSel, 0xFF, sizeof(record->cQuantSel));
    std::memset(record->cDCSel, 0xFF, sizeof(record->cDCSel));
    std::memset(record->cACSel, 0xFF, sizeof(record->cACSel));
}
