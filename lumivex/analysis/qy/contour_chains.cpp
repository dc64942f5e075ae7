/* contour_chains.cpp - the tracer's point chains: opening pairs, adding
 * corner points, finishing a contour into its list. */
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "contour.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// Stores contour boundaries as chains of points, each growing at one end, and turns a closed set
// of chains into one contour. Chains open in pairs inside a circular ring and take points as the
// tracer visits pixels; a chain joined to another leaves the ring but stays reachable through
// pPartner. When a contour closes, QYFinishContour follows those links, copies the points into two
// coordinate arrays, appends the result to the outer or hole list and releases the chains.
// QYOpenContourLists prepares both lists before a trace, and QYReleaseChains frees the chains
// still open after it.
constexpr int32_t kFirstPoints = 3;
constexpr int32_t kGrowthBytes = 200;
constexpr int32_t kListStart = 300;
constexpr int32_t kListGrowth = 100;

// Picks the boundary point an action adds for the pixel (x, y): one of its neighbours, or the
// pixel itself for kind 6. For the pixel (10, 4), kinds 0, 1, 2, 3 and 6 give (9, 4), (9, 3), (10,
// 3), (11, 3) and (10, 4), so a pixel in column 0 can yield x = -1.
QYPoint cornerOf(int32_t x, uint32_t kind, int32_t y)
{
    switch (kind) {
    case 0: return {x - 1, y};
    case 1: return {x - 1, y - 1};
    case 2: return {x, y - 1};
    case 3: return {x + 1, y - 1};
    case 6: return {x, y};
    default: return {0, 0};
    }
}

int64_t pointsIn(const QYChainNode &c)
{
    // A forward cursor stands one past the newest point; a backward cursor stands on the newest
    // point, with the older ones above it up to the end of the block.
    return c.iDirection == 0 ? c.pCursor - c.pPoints : c.pPointsEnd - c.pCursor;
}

// Grows a chain's block by 200 bytes; backward chains keep their points
// at the end of the block.
bool growChain(QYChainNode &c)
{
    const int64_t used = pointsIn(c);
    const int64_t capacity = c.pPointsEnd - c.pPoints;
    const int64_t grown = capacity + kGrowthBytes / int64_t{sizeof(QYPoint)};
    const std::optional<uint32_t> bytes = QYCheckedSize(grown, sizeof(QYPoint));
    // A fresh block is taken because a backward chain's points must move to the new end, not stay
    // at the front. The chain is not touched until the block exists, so a failure leaves it as it
    // was.
    auto *block = bytes ? static_cast<QYPoint *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO)) : nullptr;
    if (block == nullptr)
        return false;
    if (c.iDirection == 0) {
        std::memcpy(static_cast<void *>(block), c.pPoints, size_t(used) * sizeof(QYPoint));
        c.pCursor = block + used;
    } else {
        // The free places have to open up below the points: 3 points moved into a block of 28
        // places land in 25 to 27, and the cursor goes to 25.
        std::memcpy(static_cast<void *>(block + grown - used), c.pCursor, size_t(used) * sizeof(QYPoint));
        c.pCursor = block + grown - used;
    }
    FreeMemory(c.pPoints);
    c.pPoints = block;
    c.pPointsEnd = block + grown;
    return true;
}

QYChainNode *newChain()
{
    // The zero fill leaves links, partner and cursor null. QYChainRingAddPair sets the cursor,
    // since its start depends on the direction.
    auto *node = static_cast<QYChainNode *>(AllocateMemory(nullptr, sizeof(QYChainNode), LV_ALLOC_ZERO));
    if (node == nullptr)
        return nullptr;
    node->pPoints = static_cast<QYPoint *>(AllocateMemory(nullptr, kFirstPoints * sizeof(QYPoint), LV_ALLOC_ZERO));
    if (node->pPoints == nullptr) {
        FreeMemory(node);
        return nullptr;
    }
    node->pPointsEnd = node->pPoints + kFirstPoints;
    return node;
}

void unlinkChain(QYChainRing &ring, QYChainNode *node)
{
    // Detaching reads the node's links, so it has to come before the node is freed.
    QYChainRingDetach(&ring, node);
    FreeMemory(node->pPoints);
    FreeMemory(node);
}

bool appendContour(QYContourList &list, const QYContour &contour)
{
    if (list.iCount >= list.iCapacity) {
        // Capacities run 300, 400, 500 and so on; the zero case serves a list that was never
        // opened. Block and capacity are stored only after the allocation succeeds, so a failure
        // keeps the contours gathered so far.
        const int32_t capacity = list.iCapacity == 0 ? kListStart : list.iCapacity + kListGrowth;
        const std::optional<uint32_t> bytes = QYCheckedSize(capacity, sizeof(QYContour));
        void *grown = bytes ? AllocateMemory(list.spContours, *bytes, 0) : nullptr;
        if (grown == nullptr)
            return false;
        list.spContours = static_cast<QYContour *>(grown);
        list.iCapacity = capacity;
    }
    const int64_t area = int64_t{contour.iWidth} * contour.iHeight;
    // Only a strictly larger box takes over, so among equal areas the earliest contour stays the
    // largest.
    if (list.iCount == 0 || area > list.iLargestArea) {
        list.iLargest = list.iCount;
        list.iLargestArea = area;
    }
    list.spContours[list.iCount++] = contour;
    return true;
}

// The chains of a contour in boundary order: the first, then each one's
// continuation, up to the end of the list or back to the first.
bool contourChains(QYChainNode *first, std::vector<QYChainNode *> &chains)
{
    try {
        std::unordered_set<QYChainNode *> seen;
        // The insert fails on a chain met before, which ends the walk around a closed contour. An
        // object opened as backward chain A and forward chain B has A linked to B, and its bottom
        // links B to A: starting at B, the walk gives B, A and stops.
        for (QYChainNode *c = first; c != nullptr && seen.insert(c).second; c = c->pPartner)
            chains.push_back(c);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Releases a chain whether it is still in the ring or was taken out of it
// when it was linked to another.
void releaseChain(QYChainRing &ring, QYChainNode *node)
{
    // Detaching nulls both links, while a chain in the ring has a non-null pNext even when it is
    // alone, because it then points to itself.
    if (node->pNext != nullptr) {
        unlinkChain(ring, node);
    } else {
        FreeMemory(node->pPoints);
        FreeMemory(node);
    }
}

// The trace's last stage: the chains' points in chain order become a new
// contour of the list of its kind.
int32_t gatherPoints(QYTracerState &state, const std::vector<QYChainNode *> &chains, int32_t kind)
{
    int64_t total = 0;
    for (const QYChainNode *c : chains)
        total += pointsIn(*c);
    // Four bytes hold one coordinate. At least one place is requested, so that a contour without
    // points still gets real arrays.
    const std::optional<uint32_t> bytes = QYCheckedSize(total > 0 ? total : 1, 4);
    QYContour contour{};
    contour.iKind = kind;
    contour.piX = bytes ? static_cast<int32_t *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
    contour.piY = bytes ? static_cast<int32_t *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
    if (contour.piX == nullptr || contour.piY == nullptr) {
        FreeMemory(contour.piX);
        FreeMemory(contour.piY);
        return QY_LOWMEMORY;
    }
    int32_t n = 0;
    for (const QYChainNode *c : chains) {
        // Both directions are read upwards in memory. For a backward chain that runs from its
        // newest point to its oldest, which is where the forward chain opened with it carries on.
        const QYPoint *from = c->iDirection == 0 ? c->pPoints : c->pCursor;
        for (int64_t k = 0; k < pointsIn(*c); ++k, ++n) {
            contour.piX[n] = from[k].x;
            contour.piY[n] = from[k].y;
            // The first point replaces the zeros of the fresh record, which would otherwise count
            // as a point at the origin.
            if (n == 0 || from[k].x < contour.iMinX)
                contour.iMinX = from[k].x;
            if (n == 0 || from[k].x > contour.iMaxX)
                contour.iMaxX = from[k].x;
            if (n == 0 || from[k].y < contour.iMinY)
                contour.iMinY = from[k].y;
            if (n == 0 || from[k].y > contour.iMaxY)
                contour.iMaxY = from[k].y;
        }
    }
    contour.iPointNumber = n;
    // Both ends are included: x from 2 to 5 gives a width of 4.
    contour.iWidth = contour.iMaxX - contour.iMinX + 1;
    contour.iHeight = contour.iMaxY - contour.iMinY + 1;
    QYContourList &list = kind == QY_CONTOUR_OUTER ? state.qy_s_Outer : state.qy_s_Holes;
    // Once appended, the coordinate arrays belong to the list; until then they have to be freed
    // here.
    if (!appendContour(list, contour)) {
        FreeMemory(contour.piX);
        FreeMemory(contour.piY);
        return QY_LOWMEMORY;
    }
    return QY_SUCCESS;
}

} // namespace

// Takes a node out of the ring without freeing it. The nulled links afterwards mark it as
// detached, which releaseChain and QYReleaseChains rely on.
void QYChainRingDetach(QYChainRing *ring, QYChainNode *node)
{
    if (ring->iNumOfChains <= 1) {
        ring->pCurrent = nullptr;
    } else {
        node->pPrev->pNext = node->pNext;
        node->pNext->pPrev = node->pPrev;
        // The current position falls back to the chain before the removed one, so it never points
        // at a detached node.
        if (ring->pCurrent == node)
            ring->pCurrent = node->pPrev;
    }
    node->pPrev = node->pNext = nullptr;
    --ring->iNumOfChains;
}

// Inserts two new chains right after the current one and makes the second current. Both are
// allocated before the ring is touched, so running out of memory leaves the ring unchanged.
int32_t QYChainRingAddPair(QYChainRing *ring, int32_t firstDirection, int32_t secondDirection)
{
    if (ring == nullptr)
        return QY_PARAERROR;
    QYChainNode *nodes[2] = {newChain(), nullptr};
    if (nodes[0] == nullptr)
        return QY_LOWMEMORY;
    nodes[1] = newChain();
    if (nodes[1] == nullptr) {
        FreeMemory(nodes[0]->pPoints);
        FreeMemory(nodes[0]);
        return QY_LOWMEMORY;
    }
    if (ring->iNumOfChains == 0 || ring->pCurrent == nullptr) {
        // In an empty ring the two nodes are each other's neighbour on both sides, which closes
        // the circle.
        nodes[0]->pNext = nodes[0]->pPrev = nodes[1];
        nodes[1]->pNext = nodes[1]->pPrev = nodes[0];
    } else {
        QYChainNode *after = ring->pCurrent->pNext;
        ring->pCurrent->pNext = nodes[0];
        nodes[0]->pPrev = ring->pCurrent;
        nodes[0]->pNext = nodes[1];
        nodes[1]->pPrev = nodes[0];
        nodes[1]->pNext = after;
        after->pPrev = nodes[1];
    }
    ring->iNumOfChains += 2;
    // Both chains of a pair share one label, and labels only rise: from zero the pairs get 2, 4,
    // 6. The smaller of two labels is therefore the older, as joinChains expects.
    ring->iLabelCounter += 2;
    // The backward chain is continued by the forward one, whichever of them comes first in the
    // ring. The forward chain's own link stays null until a join sets it.
    nodes[0]->pPartner = firstDirection == 1 ? nodes[1] : nullptr;
    nodes[1]->pPartner = firstDirection == 1 ? nullptr : nodes[0];
    const int32_t directions[2] = {firstDirection, secondDirection};
    for (int i = 0; i < 2; ++i) {
        nodes[i]->iLabel = ring->iLabelCounter;
        nodes[i]->iDirection = uint32_t(directions[i]);
        // An empty forward chain starts at the front of its block, an empty backward chain at the
        // end.
        nodes[i]->pCursor = directions[i] == 0 ? nodes[i]->pPoints : nodes[i]->pPointsEnd;
    }
    ring->pCurrent = nodes[1];
    return QY_SUCCESS;
}

int32_t QYChainAddPoint(int32_t x, uint32_t kind, QYChainNode *chain, int32_t y)
{
    if (chain == nullptr)
        return QY_PARAERROR;
    const bool forward = chain->iDirection == 0;
    // The test comes before the write: a first block of 3 places takes three points, and the
    // fourth makes it grow. Growing also moves the cursor, so it is read again below.
    if ((forward ? chain->pCursor >= chain->pPointsEnd : chain->pCursor <= chain->pPoints) && !growChain(*chain))
        return QY_LOWMEMORY;
    const QYPoint corner = cornerOf(x, kind, y);
    if (forward)
        *chain->pCursor++ = corner;
    else
        *--chain->pCursor = corner;
    chain->iPointAdded = 1;
    chain->iTouched = 1;
    chain->iLastKind = kind;
    return QY_SUCCESS;
}

int32_t QYFinishContour(QYTracerState *state, QYChainNode *first, int32_t kind)
{
    if (state == nullptr || first == nullptr)
        return QY_PARAERROR;
    std::vector<QYChainNode *> chains;
    if (!contourChains(first, chains))
        return QY_LOWMEMORY;
    const int32_t result = gatherPoints(*state, chains, kind);
    // The chains are used up either way: a contour that could not be kept
    // ends the trace.
    for (QYChainNode *c : chains)
        releaseChain(state->qy_s_Ring, c);
    return result;
}

// Gives both lists their first block. If the second allocation fails, the first list keeps its
// block, and the caller has to free it.
int32_t QYOpenContourLists(QYTracerState *state)
{
    if (state == nullptr)
        return QY_PARAERROR;
    for (QYContourList *list : {&state->qy_s_Outer, &state->qy_s_Holes}) {
        const std::optional<uint32_t> bytes = QYCheckedSize(kListStart, sizeof(QYContour));
        list->spContours = bytes ? static_cast<QYContour *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
        if (list->spContours == nullptr)
            return QY_LOWMEMORY;
        list->iCapacity = kListStart;
        list->iCount = 0;
        // -1 stands for no largest contour and is what an image without contours reports.
        list->iLargest = -1;
        list->iLargestArea = 0;
    }
    return QY_SUCCESS;
}

void QYReleaseChains(QYTracerState *state)
{
    if (state == nullptr)
        return;
    QYChainRing &ring = state->qy_s_Ring;
    // A chain taken out of the ring lies on the way from one open end to
    // the next through the continuation links; the walk stops at the ring.
    QYChainNode *node = ring.pCurrent;
    // The ring is circular, so the count ends the loop. If A in the ring leads to B and C, both
    // detached, and then to D in the ring, B and C are freed here and D is left for the loop
    // below.
    for (int32_t i = 0; i < ring.iNumOfChains && node != nullptr; ++i, node = node->pNext) {
        for (QYChainNode *c = node->pPartner; c != nullptr && c->pNext == nullptr;) {
            QYChainNode *next = c->pPartner;
            FreeMemory(c->pPoints);
            FreeMemory(c);
            c = next;
        }
    }
    // This has to follow the walk above, because the detached chains can be reached only through
    // the ring's nodes.
    while (ring.iNumOfChains > 0 && ring.pCurrent != nullptr)
        unlinkChain(ring, ring.pCurrent);
    ring.pCurrent = nullptr;
    ring.iNumOfChains = 0;
}
