/*
 * contour_trace.cpp - QYTraceContours: the whole image through the
 * row-window tracer, its contours then put in the order of a raster scan.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "contour.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// Where a raster scan first meets the loop: the left end of its first
// eastward edge (an edge with the object below it).
int32_t rasterStart(const QYContour &c)
{
    int32_t start = -1;
    for (int32_t i = 0; i < c.iPointNumber; ++i) {
        const int32_t j = (i + 1) % c.iPointNumber;
        const bool eastward = c.piY[i] == c.piY[j] && c.piX[j] > c.piX[i];
        if (eastward && (start < 0 || c.piY[i] < c.piY[start] || (c.piY[i] == c.piY[start] && c.piX[i] < c.piX[start])))
            start = i;
    }
    return start < 0 ? 0 : start;
}

// Contours are finished when their lowest row is done; callers get them
// started at, and ordered by, the point where a raster scan meets them.
void rasterOrder(QYContourList &list)
{
    for (int32_t i = 0; i < list.iCount; ++i) {
        QYContour &c = list.spContours[i];
        const int32_t start = rasterStart(c);
        std::rotate(c.piX, c.piX + start, c.piX + c.iPointNumber);
        std::rotate(c.piY, c.piY + start, c.piY + c.iPointNumber);
    }
    auto start = [](const QYContour &c) {
        return c.iPointNumber > 0 ? std::make_pair(c.piY[0], c.piX[0]) : std::make_pair(INT32_MAX, INT32_MAX);
    };
    std::sort(list.spContours, list.spContours + list.iCount,
              [&](const QYContour &a, const QYContour &b) { return start(a) < start(b); });
    list.iLargest = -1;
    for (int32_t i = 0; i < list.iCount; ++i) {
        const int64_t area = int64_t{list.spContours[i].iWidth} * list.spContours[i].iHeight;
        if (list.iLargest < 0 || area > list.iLargestArea) {
            list.iLargest = i;
            list.iLargestArea = area;
        }
    }
}

// Steps 1 and 2 of the trace: row 0 into the ring, then each following
// row into slot (row + 2) mod 3 while the previous one is processed, the
// last against a zero row.
int32_t traceRows(QYTracerState &state, const uint8_t *image, int32_t bytesPerRow, int32_t rows)
{
    const int32_t length = bytesPerRow + 2;
    const std::optional<uint32_t> bytes = QYCheckedSize(3, length);
    auto *ring = bytes ? static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO)) : nullptr;
    if (ring == nullptr)
        return QY_LOWMEMORY;
    auto slot = [&](int32_t row) { return ring + int64_t{(row + 2) % 3} * length; };
    std::memcpy(slot(0) + 1, image, size_t(bytesPerRow));
    int32_t result = QY_SUCCESS;
    for (int32_t row = 0; row < rows && result == QY_SUCCESS; ++row) {
        uint8_t *next = slot(row + 1);
        if (row + 1 < rows)
            std::memcpy(next + 1, image + int64_t{row + 1} * bytesPerRow, size_t(bytesPerRow));
        else
            std::memset(next, 0, size_t(length));
        result = QYTraceRowWindow(&state, ring, row, length);
    }
    FreeMemory(ring);
    return result;
}

} // namespace

int32_t QYTraceContours(const uint8_t *image, int32_t bytesPerRow, int32_t rows, QYContour **outer, int32_t *outerCount,
                        int32_t *largestOuter, QYContour **holes, int32_t *holeCount, int32_t *largestHole)
{
    if (image == nullptr || bytesPerRow < 1 || rows < 1)
        return QY_PARAERROR;
    if (!QYCheckedSize(int64_t{bytesPerRow} * 8, rows) || !QYCheckedSize(3, int64_t{bytesPerRow} + 2))
        return QY_LOWMEMORY;
    QYTracerState state{};
    state.qy_s_Outer.iLargest = state.qy_s_Holes.iLargest = -1;
    const int32_t result = traceRows(state, image, bytesPerRow, rows);
    QYReleaseChains(&state);
    QYContourList *lists[2] = {&state.qy_s_Outer, &state.qy_s_Holes};
    QYContour **arrays[2] = {outer, holes};
    int32_t *counts[2] = {outerCount, holeCount};
    int32_t *largest[2] = {largestOuter, largestHole};
    for (int i = 0; i < 2; ++i) {
        QYContourList &list = *lists[i];
        if (result == QY_SUCCESS)
            rasterOrder(list);
        if (result != QY_SUCCESS || arrays[i] == nullptr) {
            QYFreeContourArrays(list.spContours, list.iCount);
            if (arrays[i] != nullptr)
                *arrays[i] = nullptr;
        } else {
            *arrays[i] = list.spContours;
        }
        if (counts[i] != nullptr)
            *counts[i] = result == QY_SUCCESS ? list.iCount : 0;
        if (largest[i] != nullptr)
            *largest[i] = result == QY_SUCCESS ? list.iLargest : -1;
    }
    return result;
}

void QYFreeContourArrays(QYContour *contours, int32_t count)
{
    if (contours == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        FreeMemory(contours[i].piX);
        FreeMemory(contours[i].piY);
        contours[i].piX = contours[i].piY = nullptr;
    }
    FreeMemory(contours);
}
