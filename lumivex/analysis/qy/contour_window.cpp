/*
 * contour_window.cpp - the row-window contour tracer: one pass per row of a
 * three-row ring buffer, driven by the action table of contour_actions.py.
 *
 * The chain ring holds the open boundary ends in left-to-right order; a set
 * pixel's 3 x 3 neighbourhood selects the actions that carry them one row
 * down, open new pairs at the tops of objects and holes, and join ends at
 * their bottoms. When the two ends of one contour meet it is finished into
 * its list. How the table is derived is told in the generator.
 */
#include <algorithm>
#include <cstdint>

#include "contour.h"

namespace {

constexpr uint8_t kActionEnd = 7;
constexpr int kActionsPerEntry = 9;

constexpr uint8_t kActions[512][kActionsPerEntry] = {
#include "contour_actions.inc"
};

/* One set pixel's step: its corner coordinates and whether the step has
 * moved on to the pixel's right side (kinds 2 and 6). */
struct Step {
    QYTracerState &state;
    int32_t x, y;
    bool right;
};

QYPoint lastPoint(const QYChainNode &c) { return c.iDirection == 0 ? c.pCursor[-1] : *c.pCursor; }

bool samePoint(const QYPoint &a, const QYPoint &b) { return a.x == b.x && a.y == b.y; }

bool hasPoints(const QYChainNode &c) { return c.iDirection == 0 ? c.pCursor > c.pPoints : c.pCursor < c.pPointsEnd; }

// Whether b lies on the straight line from a through c (the cracks are
// horizontal or vertical, and a boundary never turns back on itself).
bool collinear(const int32_t *x, const int32_t *y, int32_t a, int32_t b, int32_t c)
{
    return (x[a] == x[b] && x[b] == x[c]) || (y[a] == y[b] && y[b] == y[c]);
}

// The chains collect every corner they pass; a finished contour keeps the
// ones where the boundary turns. Works in place, the kept points a stack
// at the front of the arrays.
void keepTurningCorners(QYContour &contour)
{
    int32_t *x = contour.piX, *y = contour.piY;
    int32_t n = 0;
    for (int32_t i = 0; i < contour.iPointNumber; ++i) {
        if (n > 0 && x[n - 1] == x[i] && y[n - 1] == y[i])
            continue;
        x[n] = x[i];
        y[n] = y[i];
        while (n >= 2 && collinear(x, y, n - 2, n - 1, n)) {
            x[n - 1] = x[n];
            y[n - 1] = y[n];
            --n;
        }
        ++n;
    }
    // The list is a loop: settle the seam between its end and its start.
    int32_t first = 0;
    for (bool changed = true; changed && n - first > 2;) {
        changed = false;
        if ((x[n - 1] == x[first] && y[n - 1] == y[first]) || collinear(x, y, n - 2, n - 1, first)) {
            --n;
            changed = true;
        } else if (collinear(x, y, n - 1, first, first + 1)) {
            ++first;
            changed = true;
        }
    }
    std::copy(x + first, x + n, x);
    std::copy(y + first, y + n, y);
    contour.iPointNumber = n - first;
}

// Action 6: the current chain meets its left neighbour. The chain traced
// forwards continues into the one traced backwards; when both are ends of
// one contour it is complete: outer when the right chain carries the
// continuation (object between them), hole otherwise.
int32_t joinChains(Step &step)
{
    QYChainRing &ring = step.state.qy_s_Ring;
    QYChainNode *current = ring.pCurrent;
    if (current == nullptr || ring.iNumOfChains < 2)
        return QY_PARAERROR;
    QYChainNode *left = current->pPrev;
    if (!hasPoints(*current) || !hasPoints(*left) || !samePoint(lastPoint(*current), lastPoint(*left))) {
        if (QYChainAddPoint(step.x, 6, current, step.y) != QY_SUCCESS)
            return QY_LOWMEMORY;
    }
    QYChainNode *forward = current->iDirection == 0 ? current : left;
    QYChainNode *backward = forward == current ? left : current;
    if (forward->iDirection != 0 || backward->iDirection == 0)
        return QY_PARAERROR; // ends of one direction never meet
    forward->pPartner = backward;
    if (current->iLabel == left->iLabel) {
        const int32_t kind = forward == current ? QY_CONTOUR_OUTER : QY_CONTOUR_HOLE;
        QYContourList &list = kind == QY_CONTOUR_OUTER ? step.state.qy_s_Outer : step.state.qy_s_Holes;
        // Releasing the two ends leaves the chain before them current.
        const int32_t result = QYFinishContour(&step.state, backward, kind);
        if (result == QY_SUCCESS)
            keepTurningCorners(list.spContours[list.iCount - 1]);
        return result;
    }
    // Two pieces become one: its remaining ends take the older label.
    const int32_t kept = std::min(current->iLabel, left->iLabel);
    const int32_t gone = std::max(current->iLabel, left->iLabel);
    QYChainNode *before = ring.iNumOfChains > 2 ? left->pPrev : nullptr;
    QYChainRingDetach(&ring, current);
    QYChainRingDetach(&ring, left);
    ring.pCurrent = ring.iNumOfChains > 0 ? before : nullptr;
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
    case 0:
        if (ring.pCurrent == nullptr)
            return QY_PARAERROR;
        return QYChainAddPoint(step.x, step.right ? 6 : 0, ring.pCurrent, step.y);
    case 1:
    case 2:
    case 3:
        if (ring.pCurrent == nullptr)
            return QY_PARAERROR;
        ring.pCurrent = ring.pCurrent->pNext;
        step.right = step.right || action != 1;
        return QYChainAddPoint(step.x, action, ring.pCurrent, step.y);
    case 4: {
        if (QYChainRingAddPair(&ring, 1, 0) != QY_SUCCESS)
            return QY_LOWMEMORY;
        // The left side, traced backwards, holds the top-left corner and the
        // one below it; the top crack goes on ahead of the current chain.
        QYChainNode *first = ring.pCurrent->pPrev;
        ring.pCurrent = first;
        if (QYChainAddPoint(step.x, 1, first, step.y) != QY_SUCCESS ||
            QYChainAddPoint(step.x, 0, first, step.y) != QY_SUCCESS)
            return QY_LOWMEMORY;
        return QY_SUCCESS;
    }
    case 5: return QYChainRingAddPair(&ring, 0, 1) == QY_SUCCESS ? QY_SUCCESS : QY_LOWMEMORY;
    case 6: return joinChains(step);
    default: return QY_PARAERROR;
    }
}

// The bytes before, at and after byte j of a row: a pixel's three bits are
// then left, centre, right from high to low at one shift.
uint32_t byteWindow(const uint8_t *row, int32_t j)
{
    return uint32_t{row[j - 1]} << 16 | uint32_t{row[j]} << 8 | row[j + 1];
}

} // namespace

int32_t QYTraceRowWindow(QYTracerState *state, const uint8_t *ring, int32_t row, int32_t rowLength)
{
    if (state == nullptr || ring == nullptr || row < 0 || row == INT32_MAX)
        return QY_PARAERROR;
    if (rowLength < 3)
        return QY_NOTHING;
    // Corner coordinates run to one past the last pixel and the column
    // after it: they must stay within int32.
    if ((int64_t{rowLength} - 2) * 8 + 2 > INT32_MAX)
        return QY_PARAERROR;
    const uint8_t *above = ring + int64_t{(row + 1) % 3} * rowLength;
    const uint8_t *middle = ring + int64_t{(row + 2) % 3} * rowLength;
    const uint8_t *below = ring + int64_t{row % 3} * rowLength;
    for (int32_t j = 1; j < rowLength - 1; ++j) {
        if (middle[j] == 0)
            continue;
        const uint32_t windows[3] = {byteWindow(above, j), byteWindow(middle, j), byteWindow(below, j)};
        for (int k = 0; k < 8; ++k) {
            if (((middle[j] >> (7 - k)) & 1) == 0)
                continue;
            const int shift = 14 - k;
            const uint32_t index =
                ((windows[0] >> shift) & 7) << 6 | ((windows[1] >> shift) & 7) << 3 | ((windows[2] >> shift) & 7);
            // Pixels count from 1 inside the zero border, so that the kinds
            // give corners with the pixel's top-left corner at (x - 1, y - 1).
            Step step{*state, (j - 1) * 8 + k + 1, row + 1, false};
            for (const uint8_t *action = kActions[index]; *action != kActionEnd; ++action) {
                const int32_t result = runAction(step, *action);
                if (result != QY_SUCCESS)
                    return result;
            }
        }
    }
    return QY_SUCCESS;
}
