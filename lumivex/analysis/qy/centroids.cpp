/* centroids.cpp - point centroids, distances and second moments. */
#include <cmath>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/numeric.h"
#include "signals.h"
#include "tracked_alloc.h"

namespace {

// Finds the mean of points held in an array or a linked list and measures the points against a
// centre, as one distance per point or as sums of second-order products. A QYCentroid remembers
// its result through iValid, and the distance functions that take one compute it only when that
// flag is 0; those that take a bare pair of doubles read -1 in either coordinate as the request to
// compute. Array means go through PointArrayCentroid, which is handed the points as int32 values,
// hence the size check here.
static_assert(sizeof(QYPoint) == 2 * sizeof(int32_t));

// iScale must be set beforehand. The products are cut toward zero: dX = 2.75 with iScale = 10
// gives iScaledX = 27.
void scaleCentroid(QYCentroid &c)
{
    c.iValid = 1;
    c.iScaledX = static_cast<int32_t>(c.dX * c.iScale);
    c.iScaledY = static_cast<int32_t>(c.dY * c.iScale);
}

// A new zero-filled block when the record is too small; the old one stays
// with its owner (in pool mode it is filed, in plain mode it is released).
bool freshBlock(int32_t pool, uint8_t *&block, int32_t &capacity, QYOwnerTag owner, int32_t mode, uint32_t bytes)
{
    if (block != nullptr && capacity >= 0 && uint32_t(capacity) >= bytes)
        return true;
    void *fresh = mode == QY_ALLOC_TRACKED ? QY_ALLOC(pool, nullptr, bytes, QY_ZERO_FILL, owner)
                                           : AllocateMemory(nullptr, bytes, LV_ALLOC_ZERO);
    if (fresh == nullptr)
        return false;
    // The old block is released only once the new one exists, so a failed allocation leaves the
    // record as it was. The old contents are not carried over.
    if (mode != QY_ALLOC_TRACKED && block != nullptr)
        FreeMemory(block);
    block = static_cast<uint8_t *>(fresh);
    capacity = static_cast<int32_t>(bytes);
    return true;
}

// The mean of a point list: 32-bit coordinate sums as PointListCentroid
// forms them; the number of points, or -1013 for a null list or output.
int32_t listCentroid(const QYPointNode *list, double *centre)
{
    if (centre == nullptr || list == nullptr)
        return -1013;
    // Unsigned sums wrap without undefined behaviour, and the cast back restores negative totals:
    // x values -3 and 5 add up to 2, and the mean is 1. The true total must fit int32.
    uint32_t sx = 0, sy = 0;
    int32_t n = 0;
    for (const QYPointNode *node = list; node != nullptr; node = node->next, ++n)
        sx += uint32_t(node->x), sy += uint32_t(node->y);
    centre[0] = double(int32_t(sx)) / n;
    centre[1] = double(int32_t(sy)) / n;
    return n;
}

} // namespace

int32_t QYGetCentroid(const QYPoint *points, int32_t count, QYCentroid *centroid)
{
    if (centroid == nullptr)
        return QY_PARAERROR;
    centroid->iValid = 0;
    double mean[2] = {0, 0};
    if (PointArrayCentroid(reinterpret_cast<const int32_t *>(points), count, mean) < 0)
        return QY_PARAERROR;
    centroid->dX = mean[0];
    centroid->dY = mean[1];
    scaleCentroid(*centroid);
    return QY_SUCCESS;
}

int32_t QYGetListCentroid(const QYPointNode *list, QYCentroid *centroid)
{
    if (centroid == nullptr)
        return QY_PARAERROR;
    centroid->iValid = 0;
    double mean[2] = {0, 0};
    const int32_t count = listCentroid(list, mean);
    if (count < 0)
        return count;
    centroid->dX = mean[0];
    centroid->dY = mean[1];
    scaleCentroid(*centroid);
    return count;
}

int32_t QYCentroidDistances(int32_t pool, const QYPoint *points, int32_t count, QYCentroid *centroid,
                            QYSignal *distances)
{
    if (distances == nullptr || count < 0 || centroid == nullptr)
        return QY_PARAERROR;
    if (count == 0)
        return QY_NOTHING;
    if (points == nullptr)
        return QY_PARAERROR;
    // A valid centroid is used as it stands, even if it came from other points; clear iValid to
    // have it follow these.
    if (centroid->iValid == 0)
        QYGetCentroid(points, count, centroid);
    const std::optional<uint32_t> bytes = QYCheckedSize(count, 8);
    if (!bytes || !freshBlock(pool, distances->cpBuf, distances->iBufSize, distances->pfnOwner,
                              distances->iAllocMode, *bytes))
        return QY_LOWMEMORY;
    distances->iDataNumber = count;
    auto *out = reinterpret_cast<double *>(distances->cpBuf);
    const double s = distances->dScale;
    for (int32_t i = 0; i < count; ++i) {
        const double dx = points[i].x - centroid->dX, dy = points[i].y - centroid->dY;
        // The scale is applied to each difference before squaring: differences 3 and 4 with s =
        // 0.5 give 2.5.
        out[i] = s == 1.0 ? std::sqrt(dx * dx + dy * dy) : std::sqrt((dx * s) * (dx * s) + (dy * s) * (dy * s));
    }
    return QY_SUCCESS;
}

int32_t QYCentroidDistancesInt(int32_t pool, const QYPoint *points, int32_t count, QYCentroid *centroid,
                               QYIntSignal *distances)
{
    if (distances == nullptr || count < 0 || centroid == nullptr)
        return QY_PARAERROR;
    if (count == 0)
        return QY_NOTHING;
    if (points == nullptr)
        return QY_PARAERROR;
    if (centroid->iValid == 0) {
        // The scale has to be in place before QYGetCentroid, which derives iScaledX and iScaledY
        // from it; s and k below are then equal.
        centroid->iScale = distances->iScale;
        QYGetCentroid(points, count, centroid);
    }
    const int64_t s = distances->iScale, k = centroid->iScale;
    // A centroid held at another scale is converted in 64 bits: iScaledX = 27 at k = 10 becomes
    // 270 at s = 100, so digits cut at the coarser scale stay lost. A k of 0 gives 0 instead of a
    // division by zero.
    const int64_t cx = s == k ? centroid->iScaledX : (k != 0 ? s * centroid->iScaledX / k : 0);
    const int64_t cy = s == k ? centroid->iScaledY : (k != 0 ? s * centroid->iScaledY / k : 0);
    const std::optional<uint32_t> bytes = QYCheckedSize(count, 4);
    if (!bytes || !freshBlock(pool, distances->cpBuf, distances->iBufSize, distances->pfnOwner,
                              distances->iAllocMode, *bytes))
        return QY_LOWMEMORY;
    distances->iDataNumber = count;
    auto *out = reinterpret_cast<int32_t *>(distances->cpBuf);
    for (int32_t i = 0; i < count; ++i) {
        // 64-bit squares: the int32 form overflows on large coordinates.
        const int64_t dx = s * points[i].x - cx, dy = s * points[i].y - cy;
        // The distance stays in scaled units and is truncated: with s = 10, the point (3, 4) seen
        // from (0, 0) gives 30 and 40, hence 50.
        out[i] = static_cast<int32_t>(std::sqrt(double(dx * dx + dy * dy)));
    }
    return QY_SUCCESS;
}

int32_t QYPointDistances(int32_t pool, const QYPoint *points, int32_t count, double *centre, double **distances,
                         QYOwnerTag owner)
{
    if (distances == nullptr || count < 0 || centre == nullptr)
        return QY_PARAERROR;
    if (count == 0)
        return QY_NOTHING;
    if (points == nullptr)
        return QY_PARAERROR;
    if (centre[0] == -1.0 || centre[1] == -1.0)
        PointArrayCentroid(reinterpret_cast<const int32_t *>(points), count, centre);
    // A block passed in is used without a size check, since no size comes with it: it must hold
    // count doubles.
    if (*distances == nullptr) {
        const std::optional<uint32_t> bytes = QYCheckedSize(count, 8);
        *distances = bytes ? static_cast<double *>(QY_ALLOC(pool, nullptr, *bytes, QY_ZERO_FILL, owner)) : nullptr;
        if (*distances == nullptr)
            return QY_LOWMEMORY;
    }
    for (int32_t i = 0; i < count; ++i)
        (*distances)[i] = std::hypot(points[i].x - centre[0], points[i].y - centre[1]);
    return QY_SUCCESS;
}

int32_t QYListCentroidDistances(int32_t pool, const QYPointNode *list, double *centre, int32_t *count,
                                double **distances, QYOwnerTag owner)
{
    if (count == nullptr || distances == nullptr || centre == nullptr)
        return QY_PARAERROR;
    int32_t length = 0;
    for (const QYPointNode *node = list; node != nullptr; node = node->next)
        ++length;
    // When the centre is computed here, *count is an output and becomes the list length; with a
    // given centre it is an input, and only the first *count nodes are measured.
    if (centre[0] == -1.0 || centre[1] == -1.0) {
        const int32_t n = listCentroid(list, centre);
        *count = n < 0 ? 0 : n; // a failed centroid measures nothing
    }
    if (*count > length || *count < 0)
        return QY_PARAERROR; // never beyond the list
    if (*count == 0) {
        *distances = nullptr;
        return QY_SUCCESS;
    }
    if (*distances == nullptr) {
        *distances = static_cast<double *>(QY_ALLOC(pool, nullptr, uint32_t(8 * *count), QY_ZERO_FILL, owner));
        if (*distances == nullptr)
            return QY_LOWMEMORY;
    }
    const QYPointNode *node = list;
    for (int32_t i = 0; i < *count; ++i, node = node->next)
        (*distances)[i] = std::hypot(node->x - centre[0], node->y - centre[1]);
    return QY_SUCCESS;
}

int32_t QYSecondMoments(QYPointArray **points, const double *centre, double *moments)
{
    if (points == nullptr || *points == nullptr || moments == nullptr)
        return QY_PARAERROR;
    const QYPointArray &array = **points;
    // A missing array or a count below 1 is treated as empty: the loop is skipped and four zeros
    // are returned with success.
    const int32_t count = array.spPoints != nullptr && array.iNumOfPoints > 0 ? array.iNumOfPoints : 0;
    double c[2] = {-1, -1};
    if (centre != nullptr) {
        c[0] = centre[0];
        c[1] = centre[1];
    } else if (PointArrayCentroid(reinterpret_cast<const int32_t *>(array.spPoints), count, c) < 0) {
        c[0] = c[1] = -1;
    }
    // These are plain sums, not divided by the count. Points (0, 0) and (4, 2) about (2, 1) give u
    // = -2, 2 and v = -1, 1, so moments becomes 8, 4, 4, 2, a symmetric 2 by 2 matrix.
    moments[0] = moments[1] = moments[2] = moments[3] = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double u = array.spPoints[i].x - c[0], v = array.spPoints[i].y - c[1];
        moments[0] += u * u;
        moments[1] += u * v;
        moments[3] += v * v;
    }
    moments[2] = moments[1];
    return QY_SUCCESS;
}
