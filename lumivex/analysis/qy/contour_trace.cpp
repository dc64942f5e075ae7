/*
 * contour_trace.cpp - QYTraceContours: the whole image through the
 * row-window tracer.
 */
#include <cstdint>
#include <cstring>

#include "contour.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// The trace's row pass: row 0 into the ring, then each following row into
// slot (row + 2) mod 3 while the previous one is processed, the last
// against a zero row.
int32_t traceRows(QYTracerState &state, uint8_t *ring, const uint8_t *image, int32_t bytesPerRow, int32_t rows)
{
    const int32_t length = bytesPerRow + 2;
    // Rows 0, 1, 2, 3 land in slots 2, 0, 1, 2, matching the way QYTraceRowWindow finds the rows
    // above, at and below. For row 0 the slot above is 1, still zero from the allocation, so the
    // image has an empty row on top.
    auto slot = [&](int32_t row) { return ring + int64_t{(row + 2) % 3} * length; };
    std::memcpy(slot(0) + 1, image, size_t(bytesPerRow));
    for (int32_t row = 0; row < rows; ++row) {
        uint8_t *next = slot(row + 1);
        // Row + 1 overwrites row - 2, which is no longer needed. Only the middle bytes are copied,
        // so the zero bytes at both ends survive.
        if (row + 1 < rows)
            std::memcpy(next + 1, image + int64_t{row + 1} * bytesPerRow, size_t(bytesPerRow));
        else
            std::memset(next, 0, size_t(length));
        const int32_t result = QYTraceRowWindow(&state, ring, row, length);
        if (result != QY_SUCCESS)
            return result;
    }
    return QY_SUCCESS;
}

} // namespace

// Traces an image of one bit per pixel. Each array handed out belongs to the caller, who frees it
// with QYFreeContourArrays; a list that is not asked for is freed here.
int32_t QYTraceContours(const uint8_t *image, int32_t bytesPerRow, int32_t rows, QYContour **outer, int32_t *outerCount,
                        int32_t *largestOuter, QYContour **holes, int32_t *holeCount, int32_t *largestHole)
{
    if (image == nullptr || bytesPerRow < 1 || rows < 1)
        return QY_PARAERROR;
    // Only the check counts, not the size: the number of pixels, eight to a byte, has to fit.
    if (!QYCheckedSize(int64_t{bytesPerRow} * 8, rows))
        return QY_LOWMEMORY;
    // Both lists and a ring of three rows, each with a zero byte
    // on both sides.
    QYTracerState state{};
    const std::optional<uint32_t> ringBytes = QYCheckedSize(3, int64_t{bytesPerRow} + 2);
    int32_t result = QYOpenContourLists(&state);
    uint8_t *ring = nullptr;
    if (result == QY_SUCCESS) {
        ring = ringBytes ? static_cast<uint8_t *>(AllocateMemory(nullptr, *ringBytes, LV_ALLOC_ZERO)) : nullptr;
        if (ring == nullptr)
            result = QY_LOWMEMORY;
    }
    if (result == QY_SUCCESS)
        result = traceRows(state, ring, image, bytesPerRow, rows);
    FreeMemory(ring);
    // Runs after success and failure alike. Finished contours have their own coordinate arrays, so
    // they do not depend on the chains.
    QYReleaseChains(&state);
    QYContourList *lists[2] = {&state.qy_s_Outer, &state.qy_s_Holes};
    QYContour **arrays[2] = {outer, holes};
    int32_t *counts[2] = {outerCount, holeCount};
    int32_t *largest[2] = {largestOuter, largestHole};
    for (int i = 0; i < 2; ++i) {
        QYContourList &list = *lists[i];
        // A failed trace also drops the contours finished before the failure, and the caller sees
        // null, 0 and -1.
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

// The count must be the one returned with the array: the places behind it were never written and
// hold no valid pointers.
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
