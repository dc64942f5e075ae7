/*
 * contour_window.cpp - the row-window contour tracer: one pass per row of a
 * three-row ring buffer, driven by the action table of contour_actions.py.
 *
 * The chain ring holds the open chains of boundary pixels in the order
 * their ends meet the line between the rows done and those to come. A set
 * pixel's 3 x 3 neighbourhood selects the actions that give each chain
 * ending next to the pixel its next point, open pairs of chains at the
 * tops of objects and holes and join them at their bottoms. When the two
 * ends of one contour meet it is finished into its list. How the table is
 * derived is told in the generator.
 */
#include <cstdint>

#include "contour.h"

namespace {

constexpr uint8_t kActionEnd = 7;
constexpr int kActionsPerEntry = 9;

constexpr uint8_t kActions[512][kActionsPerEntry] = {
#include "contour_actions.inc"
};

/* One set pixel's actions: its column and row, how many chains ending at
 * its left neighbour have been given that neighbour, and the previous
 * action (kActionEnd before the first). */
struct Step {
    QYTracerState &state;
    int32_t x, y;
    int32_t zeros;
    uint8_t last;
};

void insertAfter(QYChainRing &ring, QYChainNode *anchor, QYChainNode *node)
{
    node->pPrev = anchor;
    node->pNext = anchor->pNext;
    anchor->pNext->pPrev = node;
    anchor->pNext = node;
    ++ring.iNumOfChains;
}

// Action 0. The chains ending at the left neighbour are the last ones it
// handled: the current chain and, for a second 0, the one before it. A
// hole pair opened just before (action 5) went in after the current chain,
// but the pixel's boundary leaves that chain on the far side of the hole:
// it moves behind the pair first.
int32_t addLeftNeighbour(Step &step)
{
    QYChainRing &ring = step.state.qy_s_Ring;
    if (ring.pCurrent == nullptr || ring.iNumOfChains < 1 + step.zeros)
        return QY_PARAERROR;
    if (step.last == 5) {
        if (ring.iNumOfChains < 3)
            return QY_PARAERROR;
        QYChainNode *fromLeft = ring.pCurrent->pPrev->pPrev;
        QYChainRingDetach(&ring, fromLeft);
        insertAfter(ring, ring.pCurrent, fromLeft);
        ring.pCurrent = fromLeft;
    }
    QYChainNode *target = step.zeros == 0 ? ring.pCurrent : ring.pCurrent->pPrev;
    ++step.zeros;
    return QYChainAddPoint(step.x, 0, target, step.y);
}

// Action 5. Right after an object's top (action 4) of the same pixel the
// hole lies inside that top: its pair goes between the object's two chains.
int32_t openHolePair(Step &step)
{
    QYChainRing &ring = step.state.qy_s_Ring;
    const bool inside = step.last == 4;
    if (inside)
        ring.pCurrent = ring.pCurrent->pPrev;
    if (QYChainRingAddPair(&ring, 0, 1) != QY_SUCCESS)
        return QY_LOWMEMORY;
    if (inside)
        ring.pCurrent = ring.pCurrent->pNext;
    return QY_SUCCESS;
}

// Action 6: the pixel is the bottom where the current chain meets its left
// neighbour. The pixel goes on the current chain; the chain traced forwards
// is continued by the one traced backwards. Both leave the ring, the chain
// before them becoming current. Two ends of one contour close it: an
// object's when the right chain is the forward one (the walk, background on
// its left, comes down the right side), a hole's otherwise.
int32_t joinChains(Step &step)
{
    QYChainRing &ring = step.state.qy_s_Ring;
    QYChainNode *right = ring.pCurrent;
    if (right == nullptr || ring.iNumOfChains < 2)
        return QY_PARAERROR;
    QYChainNode *left = right->pPrev;
    if ((right->iDirection == 0) == (left->iDirection == 0))
        return QY_PARAERROR; // ends of one direction never meet
    if (QYChainAddPoint(step.x, 6, right, step.y) != QY_SUCCESS)
        return QY_LOWMEMORY;
    QYChainNode *forward = right->iDirection == 0 ? right : left;
    QYChainNode *backward = forward == right ? left : right;
    forward->pPartner = backward;
    QYChainNode *before = ring.iNumOfChains > 2 ? left->pPrev : nullptr;
    QYChainRingDetach(&ring, right);
    QYChainRingDetach(&ring, left);
    ring.pCurrent = before;
    if (right->iLabel == left->iLabel)
        return QYFinishContour(&step.state, forward, forward == right ? QY_CONTOUR_OUTER : QY_CONTOUR_HOLE);
    // Two pieces become one: its remaining ends take the older label.
    const int32_t kept = right->iLabel < left->iLabel ? right->iLabel : left->iLabel;
    const int32_t gone = right->iLabel < left->iLabel ? left->iLabel : right->iLabel;
    QYChainNode *node = ring.pCurrent;
    for (int32_t i = 0; i < ring.iNumOfChains; ++i, node = node->pNext)
        if (node->iLabel == gone)
            node->iLabel = kept;
    return QY_SUCCESS;
}

int32_t runAction(Step &step, uint8_t action)
{
    QYChainRing &ring = step.state.qy_s_Ring;
    switch (action) {
    case 0: return addLeftNeighbour(step);
    case 1:
    case 2:
    case 3:
        if (ring.pCurrent == nullptr)
            return QY_PARAERROR;
        ring.pCurrent = ring.pCurrent->pNext;
        return QYChainAddPoint(step.x, action, ring.pCurrent, step.y);
    case 4: return QYChainRingAddPair(&ring, 1, 0) == QY_SUCCESS ? QY_SUCCESS : QY_LOWMEMORY;
    case 5: return openHolePair(step);
    case 6: return joinChains(step);
    default: return QY_PARAERROR;
    }
}

// The shift register of one row at byte j: the last pixel of byte j - 1 in
// bit 15, byte j in bits 14 to 7 and the first seven pixels of byte j + 1
// below them. A pixel's left, centre and right pixels are bits 15 to 13;
// one shift moves on to the next pixel of the byte.
uint16_t loadRegister(const uint8_t *row, int32_t j)
{
    return uint16_t((row[j - 1] & 1) << 15 | row[j] << 7 | row[j + 1] >> 1);
}

} // namespace

int32_t QYTraceRowWindow(QYTracerState *state, const uint8_t *ring, int32_t row, int32_t rowLength)
{
    if (state == nullptr || ring == nullptr || row < 0)
        return QY_PARAERROR;
    if (rowLength < 3)
        return QY_NOTHING;
    // Points run from one column before the row to one after it.
    if ((int64_t{rowLength} - 2) * 8 > INT32_MAX)
        return QY_PARAERROR;
    const uint8_t *above = ring + int64_t{(row + 1) % 3} * rowLength;
    const uint8_t *middle = ring + int64_t{(row + 2) % 3} * rowLength;
    const uint8_t *below = ring + int64_t{row % 3} * rowLength;
    for (int32_t j = 1; j < rowLength - 1; ++j) {
        if (middle[j] == 0)
            continue;
        uint16_t registers[3] = {loadRegister(above, j), loadRegister(middle, j), loadRegister(below, j)};
        for (int32_t k = 0; k < 8; ++k) {
            if ((registers[1] & 0x4000) != 0) {
                const uint32_t index = uint32_t(registers[0] >> 13) << 6 | uint32_t(registers[1] >> 13) << 3 |
                                       uint32_t(registers[2] >> 13);
                Step step{*state, (j - 1) * 8 + k, row, 0, kActionEnd};
                for (const uint8_t *action = kActions[index]; *action != kActionEnd; ++action) {
                    const int32_t result = runAction(step, *action);
                    if (result != QY_SUCCESS)
                        return result;
                    step.last = *action;
                }
            }
            for (uint16_t &r : registers)
                r = uint16_t(r << 1);
        }
    }
    return QY_SUCCESS;
}
