/*
 * shape_fixtures.h - outlines and templates for the shape path's tests.
 *
 *   OutlineOf      8-connected outline along a polygon, clockwise on the page
 *   QuarterTurns   the outline turned clockwise by quarter turns
 *   TemplateOf     a template made by the library's own descriptor steps
 */
#ifndef LUMIVEX_ORIENTATION_TESTS_SHAPE_FIXTURES_H
#define LUMIVEX_ORIENTATION_TESTS_SHAPE_FIXTURES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/qy/fourier.h"
#include "analysis/qy/signals.h"
#include "analysis/qy/tracked_alloc.h"
#include "orientation/angle_signature.h"
#include "orientation/shape_groups.h"

namespace shape_fixtures {

// An 'F' of 30 x 50 cells: no turn of it looks like another.
inline const std::vector<QYPoint> kLetterF = {{0, 0},   {30, 0},  {30, 8}, {8, 8},  {8, 18},
                                              {24, 18}, {24, 26}, {8, 26}, {8, 50}, {0, 50}};

inline std::vector<QYPoint> OutlineOf(const std::vector<QYPoint> &corners, int32_t left = 100, int32_t top = 100)
{
    std::vector<QYPoint> out;
    for (size_t i = 0; i < corners.size(); ++i) {
        const QYPoint a = corners[i], b = corners[(i + 1) % corners.size()];
        const int32_t steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        for (int32_t t = 0; t < steps; ++t)
            out.push_back({left + a.x + t * (b.x - a.x) / steps, top + a.y + t * (b.y - a.y) / steps});
    }
    return out;
}

// Clockwise on the page (rows grow downwards) about (200, 200), the
// tracing start moved by shift points.
inline std::vector<QYPoint> QuarterTurns(const std::vector<QYPoint> &points, int quarters, size_t shift = 0)
{
    std::vector<QYPoint> out;
    for (size_t i = 0; i < points.size(); ++i) {
        QYPoint p = points[(i + shift) % points.size()];
        for (int q = 0; q < quarters; ++q)
            p = {400 - p.y, p.x};
        out.push_back(p);
    }
    return out;
}

// Index of the outline point farthest out straight below (or above) the centroid.
inline int32_t StartPoint(const std::vector<QYPoint> &points, bool above)
{
    double cx = 0, cy = 0;
    for (const QYPoint &p : points)
        cx += p.x, cy += p.y;
    cx /= double(points.size()), cy /= double(points.size());
    int32_t best = -1;
    for (size_t i = 0; i < points.size(); ++i) {
        const double dx = points[i].x - cx, dy = points[i].y - cy;
        if (std::fabs(dx) > 0.5 || (above ? dy >= 0 : dy <= 0))
            continue;
        if (best < 0 || std::fabs(dy) > std::fabs(points[best].y - cy))
            best = int32_t(i);
    }
    return best;
}

struct Limits {
    double residual = 1e6;
    uint32_t l1 = 3000;
    int32_t angle = 3000;
    double aspectSlack = 0.15;
};

// The template of an outline whose start point is index 0 of points.
inline AOShapeTemplate TemplateOf(std::vector<QYPoint> points, bool above, int32_t code, const Limits &limits = {})
{
    const int32_t l = StartPoint(points, above);
    std::rotate(points.begin(), points.begin() + l, points.end());
    const auto n = int32_t(points.size());
    AOShapeTemplate t{};
    t.iCharCode = code;
    t.ucStartAbove = above ? 1 : 0;
    QYCentroid c{};
    c.iScale = 128;
    QYGetCentroid(points.data(), n, &c);
    const QYOwnerTag owner = 0x5EA7;
    QYSignal distance{nullptr, 0, 0, owner, QY_ALLOC_TRACKED, 1.0, 0.0, 128.0, 5};
    QYSignal resampled{nullptr, 0, 128, owner, QY_ALLOC_TRACKED, 1.0, 0.0, 128.0, 5};
    QYBuffer spectrum{nullptr, 0, 0, owner, QY_ALLOC_TRACKED}, magnitudes = spectrum;
    QYCentroidDistances(0, points.data(), n, &c, &distance);
    QYResampleSignal(0, &resampled, &distance, QY_NORM_PEAK);
    QYFastFourierTransform(0, &resampled, &spectrum, 7, QY_FFT_FORWARD, QY_INPUT_REAL, nullptr, nullptr, nullptr);
    QYNormalizedMagnitudes(0, &spectrum, &magnitudes, 10000.0);
    const auto *sig = reinterpret_cast<const double *>(resampled.cpBuf);
    const auto *mag = reinterpret_cast<const double *>(magnitudes.cpBuf);
    for (int i = 0; i < 128; ++i)
        t.ucDistanceSignature[i] = uint8_t(sig[i]);
    for (int k = 0; k < 16; ++k) {
        t.iFourier[k] = int32_t(mag[k]);
        t.dFourierEnergy += double(t.iFourier[k]) * t.iFourier[k];
    }
    QYBuffer sequence{nullptr, 0, 0, owner, QY_ALLOC_TRACKED};
    AOPolarAngleSequence(points.data(), n, &c, &sequence, 0, t.ucStartAbove, 0);
    AOQuantizeAngleSignature(t.cAngleSignature, 64, 127, 4 * M_PI, sequence);
    QYFreeOwned(0, 0, owner);
    // Width over height with the start point straight below the centre.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const QYPoint &p : points) {
        const double x = above ? -p.x : p.x, y = above ? -p.y : p.y;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const double ratio = (maxX - minX) * 10000 / (maxY - minY);
    t.iAspectMin = int32_t(ratio * (1 - limits.aspectSlack));
    t.iAspectMax = int32_t(ratio * (1 + limits.aspectSlack));
    t.dResidualLimit = limits.residual;
    t.uiL1Limit = limits.l1;
    t.iAngleLimit = limits.angle;
    return t;
}

} // namespace shape_fixtures

#endif /* LUMIVEX_ORIENTATION_TESTS_SHAPE_FIXTURES_H */
