/* contour_records.cpp - contour records (outers with their holes), image
 * histograms and linked point lists. */
#include <cstring>

#include "contour.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// Turns traced contours into records that own copies of their points, and also counts pixel values
// and builds linked point lists. QYBuildContourRecords first selects the outers and holes that fit
// the size limits, then fills one record per selected outer with that contour and the holes whose
// boxes lie inside its box. The index arrays it works with come from the pool and are released on
// the way out, while the records are separate allocations that the caller returns through
// QYFreeContourRecords. The histogram and point list functions are independent of the records.
bool withinLimits(const QYContour &c, int32_t width, int32_t height)
{
    // The plain difference is one less than iWidth: x from 2 to 5 gives 3 and passes a limit of 3.
    return c.iMaxX - c.iMinX <= width && c.iMaxY - c.iMinY <= height;
}

// Copies a contour's points as (x, y) pairs into target.
bool copyPoints(const QYContour &c, QYContourPoints &target)
{
    // Each point takes two 32-bit values. One place is the minimum, so an empty contour is not
    // mistaken for a failed allocation.
    const std::optional<uint32_t> bytes = QYCheckedSize(c.iPointNumber > 0 ? c.iPointNumber : 1, 8);
    target.pPoints = bytes ? static_cast<int32_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO)) : nullptr;
    if (target.pPoints == nullptr)
        return false;
    for (int32_t i = 0; i < c.iPointNumber; ++i) {
        target.pPoints[2 * i] = c.piX[i];
        target.pPoints[2 * i + 1] = c.piY[i];
    }
    target.iPointNumber = c.iPointNumber;
    target.iMinX = c.iMinX;
    target.iMaxX = c.iMaxX;
    target.iMinY = c.iMinY;
    target.iMaxY = c.iMaxY;
    return true;
}

// Compares bounding boxes only, shared edges included. A hole is therefore copied into every
// selected outer whose box encloses it, for instance both objects when one lies around the other.
bool contains(const QYContourPoints &outer, const QYContour &hole)
{
    return hole.iMinX >= outer.iMinX && hole.iMinY >= outer.iMinY && hole.iMaxX <= outer.iMaxX &&
           hole.iMaxY <= outer.iMaxY;
}

// Indices of the contours within the limits, in a work array of the pool.
int32_t *select(int32_t pool, const QYContour *contours, int32_t count, int32_t width, int32_t height,
                int32_t &selected, QYOwnerTag self)
{
    selected = 0;
    if (contours == nullptr || count < 1)
        return nullptr;
    // Null with a non-empty input means the allocation failed; with no input it is the normal
    // answer. The caller has to tell the two apart.
    auto *indices = static_cast<int32_t *>(QY_ALLOC(pool, nullptr, uint32_t(4 * count), 0, self));
    if (indices != nullptr)
        for (int32_t i = 0; i < count; ++i)
            if (withinLimits(contours[i], width, height))
                indices[selected++] = i;
    return indices;
}

// Fills one record: its outer contour and the holes inside its box.
bool fillRecord(QYContourRecord &record, const QYContour &outer, const QYContour *holes, const int32_t *holeIndex,
                int32_t holeCount)
{
    // The zero fill matters for cleanup: if the copy fails, the record still holds a null point
    // array and no holes.
    record.pContour = static_cast<QYContourPoints *>(AllocateMemory(nullptr, sizeof(QYContourPoints), LV_ALLOC_ZERO));
    if (record.pContour == nullptr || !copyPoints(outer, *record.pContour))
        return false;
    // The first pass only counts, so that the holes can share one block of the right size. The
    // second pass below applies the same test in the same order.
    for (int32_t h = 0; h < holeCount; ++h)
        if (contains(*record.pContour, holes[holeIndex[h]]))
            ++record.iHoleNumber;
    // The hole table has twenty places: further holes are not kept.
    if (record.iHoleNumber > QY_RECORD_HOLES)
        record.iHoleNumber = QY_RECORD_HOLES;
    if (record.iHoleNumber == 0)
        return true;
    auto *block = static_cast<QYContourPoints *>(
        AllocateMemory(nullptr, uint32_t(sizeof(QYContourPoints) * size_t(record.iHoleNumber)), LV_ALLOC_ZERO));
    if (block == nullptr) {
        // QYFreeContourRecords frees the hole block whenever this count is above zero, so it must
        // not claim holes that have no block.
        record.iHoleNumber = 0;
        return false;
    }
    // The entries point into a single block. Only apHoles[0] is an address that can be freed.
    for (int32_t j = 0; j < record.iHoleNumber; ++j)
        record.apHoles[j] = &block[j];
    // The loop stops when the places are full: with 23 matching holes the first 20 in list order
    // are kept.
    for (int32_t h = 0; h < holeCount && record.iHoleFilled < record.iHoleNumber; ++h)
        if (contains(*record.pContour, holes[holeIndex[h]]) &&
            !copyPoints(holes[holeIndex[h]], *record.apHoles[record.iHoleFilled++]))
            return false;
    return true;
}

} // namespace

// Builds one record for each outer within the limits, in list order. On success the caller owns
// the array and needs recordCount to free it; after a failed allocation it gets null and 0.
int32_t QYBuildContourRecords(int32_t pool, QYContourRecord **records, int32_t *recordCount,
                              const QYContour *outer, int32_t outerCount, int32_t outerWidth, int32_t outerHeight,
                              const QYContour *holes, int32_t holeCount, int32_t holeWidth, int32_t holeHeight)
{
    const QYOwnerTag self = QYOwnerOf(&QYBuildContourRecords);
    if (records == nullptr || recordCount == nullptr || outer == nullptr)
        return QY_PARAERROR;
    if (outerCount < 1)
        return QY_PARAERROR;
    *records = nullptr;
    *recordCount = 0;
    int32_t outers = 0, holesIn = 0;
    const int32_t *outerIndex = select(pool, outer, outerCount, outerWidth, outerHeight, outers, self);
    const int32_t *holeIndex = select(pool, holes, holeCount, holeWidth, holeHeight, holesIn, self);
    // The outer list is known to be non-empty here, so a null index array can only be a failed
    // allocation. Holes are optional, and their null counts as a failure only when there were
    // holes to select from.
    if (outerIndex == nullptr || (holes != nullptr && holeCount > 0 && holeIndex == nullptr))
        return QYFreeOwned(pool, QY_LOWMEMORY, self);
    // No outer within the limits is a success with a null array and a count of 0.
    if (outers == 0)
        return QYFreeOwned(pool, QY_SUCCESS, self);
    auto *array = static_cast<QYContourRecord *>(
        AllocateMemory(nullptr, uint32_t(sizeof(QYContourRecord) * size_t(outers)), LV_ALLOC_ZERO));
    if (array == nullptr)
        return QYFreeOwned(pool, QY_LOWMEMORY, self);
    for (int32_t i = 0; i < outers; ++i)
        if (!fillRecord(array[i], outer[outerIndex[i]], holes, holeIndex, holesIn)) {
            // The array was zero-filled, so the records not yet reached hold null pointers and no
            // holes, and the cleanup can run over all of them.
            QYFreeContourRecords(&array, outers);
            return QYFreeOwned(pool, QY_LOWMEMORY, self);
        }
    *records = array;
    *recordCount = outers;
    return QYFreeOwned(pool, QY_SUCCESS, self);
}

// Frees each record's points before the structures that point to them, then the array, and nulls
// the caller's pointer so that a second call does nothing.
void QYFreeContourRecords(QYContourRecord **records, int32_t count)
{
    if (records == nullptr || *records == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i) {
        QYContourRecord &r = (*records)[i];
        if (r.pContour != nullptr)
            FreeMemory(r.pContour->pPoints);
        FreeMemory(r.pContour);
        for (int32_t j = 0; j < r.iHoleNumber && j < QY_RECORD_HOLES; ++j)
            if (r.apHoles[j] != nullptr)
                FreeMemory(r.apHoles[j]->pPoints);
        // All holes of a record share one block, so it is freed once, through its first entry and
        // after the point arrays found through it.
        if (r.iHoleNumber > 0)
            FreeMemory(r.apHoles[0]);
    }
    FreeMemory(*records);
    *records = nullptr;
}

// Adds to the counts already in the histograms and does not clear them: the caller zeroes them
// first, or keeps them to sum over several images. A histogram that is passed needs at least 256
// places, one for each byte value.
int32_t QYImageHistograms(const QYImage *image, int32_t *histogramA, int32_t lengthA, int32_t *histogramB,
                          int32_t lengthB, int32_t *histogramC, int32_t lengthC)
{
    if (image == nullptr)
        return QY_PARAERROR;
    if ((histogramA != nullptr && lengthA < 256) || (histogramB != nullptr && lengthB < 256) ||
        (histogramC != nullptr && lengthC < 256))
        return QY_TOOSMALL;
    const int64_t pixels = image->iWidth > 0 && image->iHeight > 0 ? int64_t{image->iWidth} * image->iHeight : 0;
    if (pixels > 0 && image->cpData == nullptr)
        return QY_PARAERROR;
    if (image->ucBitsPerPixel == 8) {
        if (histogramA == nullptr)
            return QY_PARAERROR;
        for (int64_t i = 0; i < pixels; ++i)
            ++histogramA[image->cpData[i]];
    } else if (image->ucBitsPerPixel == 24) {
        if (histogramA == nullptr && histogramB == nullptr)
            return QY_PARAERROR;
        // A with B: three channels; A alone: first and third; B alone: second.
        int32_t *first = histogramA;
        int32_t *second = histogramB;
        // The third channel is counted only together with A. With all three given, a pixel of
        // bytes 10, 20, 30 raises A[10], B[20] and C[30].
        int32_t *third = histogramA != nullptr ? histogramC : nullptr;
        for (int64_t i = 0; i < pixels; ++i) {
            const uint8_t *p = image->cpData + 3 * i;
            if (first != nullptr)
                ++first[p[0]];
            if (second != nullptr)
                ++second[p[1]];
            if (third != nullptr)
                ++third[p[2]];
        }
    }
    return QY_SUCCESS;
}

// Here count is the number of points, not of values: {1, 2, 3, 4} with a count of 2 gives (1, 2)
// and then (3, 4). The caller frees the list with QYFreePointList.
QYPointNode *QYMakePointList(const int32_t *points, int32_t count)
{
    if (points == nullptr || count < 1)
        return nullptr;
    QYPointNode *first = nullptr;
    // Points at the place where the next node has to be hooked in, first the head and then each
    // node's next, so the first node needs no special case.
    QYPointNode **link = &first;
    for (int32_t i = 0; i < count; ++i) {
        // The zero fill ends the list after every step, which lets the failure path free a partial
        // list.
        auto *node = static_cast<QYPointNode *>(AllocateMemory(nullptr, sizeof(QYPointNode), LV_ALLOC_ZERO));
        if (node == nullptr) {
            QYFreePointList(&first); // nothing half-built is left behind
            return nullptr;
        }
        node->x = points[2 * i];
        node->y = points[2 * i + 1];
        *link = node;
        link = &node->next;
    }
    return first;
}

void QYFreePointList(QYPointNode **first)
{
    if (first == nullptr)
        return;
    QYPointNode *node = *first;
    while (node != nullptr) {
        // The successor has to be read before the node is freed.
        QYPointNode *next = node->next;
        FreeMemory(node);
        node = next;
    }
    *first = nullptr;
}
