// The aspect-ratio check: the candidate turned about its placed start.
#include "orientation/aspect_check.h"

#include <cmath>
#include <numbers>

#include "analysis/qy/conversions.h"
#include "analysis/qy/numeric.h"
#include "analysis/qy/tracked_alloc.h"
#include "primitives/numeric.h"

int32_t AOCheckAspectRatio(const QYPoint *points, int32_t n, double centre[2], int32_t start,
                           const AOShapeTemplate &shape)
{
    const QYOwnerTag self = QYOwnerOf(&AOCheckAspectRatio);
    if (points == nullptr || centre == nullptr || n < 1)
        return 0;
    if ((centre[0] == -1 || centre[1] == -1) &&
        PointArrayCentroid(reinterpret_cast<const int32_t *>(points), n, centre) < 0)
        return 0;
    static constexpr int32_t kOffsets[7] = {0, -1, 1, -2, 2, -3, 3};
    double *turned = nullptr;
    for (const int32_t o : kOffsets) {
        // Widening start to 64 bits keeps the offset from overflowing, and the second + n brings a
        // negative remainder back into range: start 0, offset -1 and n 10 give -1, then 9.
        const QYPoint &p = points[((int64_t{start} + o) % n + n) % n];
        const double dx = p.x - centre[0], dy = p.y - centre[1], r = std::sqrt(dx * dx + dy * dy);
        if (r == 0) // no direction to turn by
            continue;
        // Measured from straight down, since rows grow downwards. acos only reaches 180, so a
        // point right of the centre takes the other side: level with it on the right gives 90,
        // then 270.
        double theta = std::acos(std::fmin(1.0, std::fmax(-1.0, dy / r))) * 180.0 / std::numbers::pi;
        if (p.x > centre[0])
            theta = 360 - theta;
        if (QYRotatePoints(QY_POOL_ORIENTATION, points, n, &turned, self, -theta) != 0)
            break;
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        QYPointsBoundingBox(turned, n, &minY, &maxY, &minX, &maxX);
        const double w = maxX - minX, h = maxY - minY;
        if (w < 2 || h < 2)
            continue;
        // Multiplying by h instead of dividing compares the ratio in ten-thousandths: w 50 and h
        // 100 pass when iAspectMin <= 5000 <= iAspectMax.
        if (shape.iAspectMin * h <= w * 10000 && w * 10000 <= shape.iAspectMax * h)
            return QYFreeOwned(QY_POOL_ORIENTATION, 1, self);
    }
    return QYFreeOwned(QY_POOL_ORIENTATION, 0, self);
}
