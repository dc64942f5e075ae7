/* node_pool.cpp - the node pool: create, grow, take, give back, free. */
#include "node_pool.h"

#include <cstddef>

#include "qy_types.h"
#include "tracked_alloc.h"

namespace {

// Keeps fixed-size nodes in one doubly linked list, with taken nodes ahead of the cursor and free
// ones from the cursor to the tail. Creation places the record and its first nodes in a single
// block; growth adds separate chunks whose nodes join the tail. Taking only moves the cursor
// forward, and giving back moves nodes behind it again, so no memory is released until the whole
// pool is freed. A null cursor means that nothing is free.
constexpr size_t kAlign = alignof(void *);
// Rounds up to a multiple of the pointer alignment: with 8 bytes, 13 becomes 16 and 0 stays 0.
constexpr size_t alignUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }
// Padded so that the first node behind the record is aligned.
constexpr size_t kRecordSize = alignUp(sizeof(QYNodePool));
constexpr size_t kChunkHeaderSize = alignUp(sizeof(QYNodeChunk));

// Payloads are padded to pointer alignment: they may hold a link.
int64_t nodeStride(const QYNodePool &p) { return int64_t{sizeof(QYNode)} + int64_t(alignUp(size_t(p.iPayloadSize))); }
uint8_t *payloadOf(QYNode *node) { return reinterpret_cast<uint8_t *>(node) + sizeof(QYNode); }
// The inverse of payloadOf; valid only for the exact start of a payload from this pool.
QYNode *nodeOf(void *payload) { return reinterpret_cast<QYNode *>(static_cast<uint8_t *>(payload) - sizeof(QYNode)); }
// The link lives inside the caller's payload, so taking overwrites those bytes, and giving back
// relies on them still being a proper chain. Not to be used when the offset is -1.
void *&linkOf(const QYNodePool &p, void *payload)
{
    return *reinterpret_cast<void **>(static_cast<uint8_t *>(payload) + p.iLinkOffset);
}

// Links count nodes laid out at first behind the tail.
void appendNodes(QYNodePool &p, uint8_t *first, int32_t count)
{
    const int64_t stride = nodeStride(p);
    for (int32_t i = 0; i < count; ++i) {
        auto *node = reinterpret_cast<QYNode *>(first + i * stride);
        node->prev = p.spTail;
        node->next = nullptr;
        if (p.spTail != nullptr)
            p.spTail->next = node;
        else
            p.spHead = node;
        p.spTail = node;
        // With free nodes present the cursor stays put, as the new ones merely extend the free
        // run. With none, the first new node starts it.
        if (i == 0 && p.spCursor == nullptr)
            p.spCursor = node;
    }
    p.iNodeNumber += count;
}

// Leaves the node's own pointers stale and does not move the cursor; relinkFree sets both pointers
// next.
void unlink(QYNodePool &p, QYNode *node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        p.spHead = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        p.spTail = node->prev;
}

// A node given back goes right after the cursor, or becomes the cursor
// at the end of the list when nothing was free.
void relinkFree(QYNodePool &p, QYNode *node)
{
    // The node must be a taken one: it then lies before the cursor, and unlinking it cannot remove
    // the cursor itself.
    unlink(p, node);
    QYNode *cursor = p.spCursor;
    if (cursor == nullptr) {
        node->prev = p.spTail;
        node->next = nullptr;
        if (p.spTail != nullptr)
            p.spTail->next = node;
        else
            p.spHead = node;
        p.spTail = node;
        p.spCursor = node;
        return;
    }
    // Placing it behind the cursor keeps the free nodes contiguous and the cursor valid.
    node->prev = cursor;
    node->next = cursor->next;
    if (cursor->next != nullptr)
        cursor->next->prev = node;
    else
        p.spTail = node;
    cursor->next = node;
}

} // namespace

QYNodePool *QYNodePoolCreate(int32_t pool, int32_t nodeCount, int32_t payloadSize, int32_t linkOffset)
{
    if (nodeCount < 1 || payloadSize < 0)
        return nullptr;
    // The link must lie wholly inside the payload and be aligned. With 8-byte pointers and a
    // payload of 24, offsets 0, 8 and 16 pass.
    if (linkOffset != -1 && (linkOffset < 0 || int64_t{linkOffset} + int64_t{sizeof(void *)} > payloadSize ||
                             linkOffset % int32_t{alignof(void *)} != 0))
        return nullptr;
    // A stand-alone record that only lets nodeStride compute the size before the block exists.
    QYNodePool shape{};
    shape.iPayloadSize = payloadSize;
    const std::optional<uint32_t> size = QYCheckedSize(nodeCount, nodeStride(shape), kRecordSize);
    if (!size)
        return nullptr;
    // appendNodes depends on the zero fill: head, tail, cursor and node count must start empty.
    auto *block = static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, *size, QY_ZERO_FILL, QY_OWNER_THREAD));
    if (block == nullptr)
        return nullptr;
    auto *record = reinterpret_cast<QYNodePool *>(block);
    record->iPayloadSize = payloadSize;
    record->iLinkOffset = linkOffset;
    // QYNodePoolFree releases every block under this number, so growth has to be called with the
    // same pool.
    record->iPool = pool;
    appendNodes(*record, block + kRecordSize, nodeCount);
    return record;
}

int32_t QYNodePoolGrow(int32_t pool, QYNodePool *record, int32_t nodeCount)
{
    if (record == nullptr || nodeCount < 1 || nodeCount > INT32_MAX - record->iNodeNumber)
        return QY_PARAERROR;
    const std::optional<uint32_t> size = QYCheckedSize(nodeCount, nodeStride(*record), kChunkHeaderSize);
    auto *block = size ? static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, *size, QY_ZERO_FILL, QY_OWNER_THREAD))
                       : nullptr;
    if (block == nullptr)
        return QY_LOWMEMORY;
    auto *chunk = reinterpret_cast<QYNodeChunk *>(block);
    chunk->iNodeNumber = nodeCount;
    // Walking the address of each link treats an empty chunk list and its end alike.
    QYNodeChunk **place = &record->spChunks;
    while (*place != nullptr)
        place = &(*place)->next;
    *place = chunk;
    appendNodes(*record, block + kChunkHeaderSize, nodeCount);
    return QY_SUCCESS;
}

void *QYNodePoolTake(int32_t pool, QYNodePool *record, int32_t wanted, int32_t growthStep, int32_t *outCount)
{
    int32_t dummy = 0;
    int32_t &out = outCount != nullptr ? *outCount : dummy;
    out = 0;
    if (record == nullptr)
        return nullptr;
    // Without a link offset payloads cannot be chained, so wanted is ignored and one is taken.
    const int32_t want = record->iLinkOffset == -1 ? 1 : wanted;
    if (want < 1)
        return nullptr;
    const int32_t available = record->iNodeNumber - record->iTakenNumber;
    if (available < want) {
        const int32_t shortfall = want - available;
        // Grows by the larger of shortfall and step: wanting 10 with 4 free adds 32 for step 32,
        // but 6 for step 2. A failed growth takes nothing.
        if (QYNodePoolGrow(pool, record, shortfall < growthStep ? growthStep : shortfall) != QY_SUCCESS)
            return nullptr;
    }
    record->iTakenNumber += want;
    QYNode *node = record->spCursor;
    void *first = payloadOf(node);
    for (int32_t i = 0; i < want; ++i) {
        QYNode *next = node->next;
        // Taken nodes are neighbours in the list, so each payload is linked to the next and the
        // last gets null.
        if (record->iLinkOffset != -1)
            linkOf(*record, payloadOf(node)) = (i + 1 < want) ? payloadOf(next) : nullptr;
        record->spCursor = next;
        node = next;
    }
    out = want;
    return first;
}

int32_t QYNodePoolGiveBack(QYNodePool *record, void *firstPayload, int32_t count, int32_t *outCount)
{
    int32_t dummy = 0;
    int32_t &out = outCount != nullptr ? *outCount : dummy;
    out = 0;
    if (record == nullptr)
        return QY_PARAERROR;
    if (record->iLinkOffset == -1 && count != 1)
        return QY_PARAERROR;
    if (count == 0 || count < -1)
        return QY_PARAERROR;
    // Count what the chain holds first, so that a bad call changes nothing.
    int32_t reachable = 0;
    // The bound on taken nodes also ends the walk on a circular chain; the count then exceeds
    // iTakenNumber and the call is refused.
    for (void *p = firstPayload; p != nullptr && reachable <= record->iTakenNumber;
         p = record->iLinkOffset == -1 ? nullptr : linkOf(*record, p)) {
        ++reachable;
        if (count > 0 && reachable == count)
            break;
    }
    // With -1 and a null first payload this is 0, and the call succeeds having given back nothing.
    const int32_t giving = count == -1 ? reachable : count;
    if (reachable < giving || giving > record->iTakenNumber)
        return QY_PARAERROR;
    void *payload = firstPayload;
    // Each node goes right after the cursor, so the order reverses: giving back A, B to a free run
    // F1, F2 leaves F1, B, A, F2.
    for (int32_t i = 0; i < giving; ++i) {
        void *next = record->iLinkOffset == -1 ? nullptr : linkOf(*record, payload);
        relinkFree(*record, nodeOf(payload));
        --record->iTakenNumber;
        payload = next;
    }
    out = giving;
    return QY_SUCCESS;
}

int32_t QYNodePoolFree(QYNodePool *record)
{
    if (record == nullptr)
        return QY_SUCCESS;
    const int32_t pool = record->iPool;
    QYNodeChunk *chunk = record->spChunks;
    while (chunk != nullptr) {
        // Read before the free, because the link sits in the block being released.
        QYNodeChunk *next = chunk->next;
        QYTrackedFree(pool, chunk);
        chunk = next;
    }
    // Last, since the chunk list hangs from the record. Its block also holds the first nodes, so
    // every payload pointer is dead afterwards.
    QYTrackedFree(pool, record);
    return QY_SUCCESS;
}
