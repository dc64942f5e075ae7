/*
 * contour_trace.cpp - boundary tracing by following the cracks between
 * object and background pixels.
 *
 * Every crack is walked once, with the object on its right; at a vertex
 * the walk turns left when the pixel ahead-left is object (so diagonal
 * neighbours join: objects are 8-connected), goes straight when only the
 * pixel ahead-right is, and turns right otherwise. A loop running
 * clockwise on the page is an outer boundary, anticlockwise a hole. The
 * points are the loop's corners in pixel-corner coordinates.
 */
#include <vector>

#include "contour.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// Headings: east, south, west, north; the crack of a pixel on that side.
constexpr int32_t kDx[4] = {1, 0, -1, 0};
constexpr int32_t kDy[4] = {0, 1, 0, -1};

struct BitImage {
    const uint8_t *bits;
    int32_t bytesPerRow, width, height;

    bool object(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height &&
               ((bits[int64_t{y} * bytesPerRow + x / 8] >> (7 - x % 8)) & 1) != 0;
    }
};

// The pixel whose crack is walked heading h from vertex (vx, vy): it lies
// on the right of the crack.
void rightPixel(int32_t vx, int32_t vy, int32_t h, int32_t &px, int32_t &py)
{
    static constexpr int32_t ox[4] = {0, -1, -1, 0}, oy[4] = {0, 0, -1, -1};
    px = vx + ox[h];
    py = vy + oy[h];
}

struct Tracer {
    BitImage image;
    std::vector<uint8_t> walked; // 4 bits per pixel: cracks already walked
    QYTracerState &state;

    bool seen(int32_t px, int32_t py, int32_t h) const
    {
        return (walked[size_t(int64_t{py} * image.width + px)] >> h) & 1;
    }
    void mark(int32_t px, int32_t py, int32_t h) { walked[size_t(int64_t{py} * image.width + px)] |= uint8_t(1 << h); }

    // Walks the loop starting with the top crack of pixel (x, y).
    int32_t follow(int32_t x, int32_t y)
    {
        int32_t vx = x, vy = y, h = 0;
        std::vector<QYPoint> corners;
        int64_t area2 = 0, cracks = 0;
        do {
            int32_t px = 0, py = 0;
            rightPixel(vx, vy, h, px, py);
            mark(px, py, h);
            const int32_t nx = vx + kDx[h], ny = vy + kDy[h];
            area2 += int64_t{vx} * ny - int64_t{nx} * vy;
            ++cracks;
            vx = nx;
            vy = ny;
            // Ahead-right continues the object side; ahead-left is next to it.
            int32_t rx = 0, ry = 0;
            rightPixel(vx, vy, h, rx, ry);
            const int32_t left = (h + 3) % 4, right = (h + 1) % 4;
            int32_t next = h;
            if (image.object(rx + kDx[left], ry + kDy[left]))
                next = left;
            else if (!image.object(rx, ry))
                next = right;
            if (next != h)
                corners.push_back({vx, vy});
            h = next;
        } while (!(vx == x && vy == y && h == 0));
        // The loop starts at its first crack's corner.
        if (!corners.empty() && corners.back().x == x && corners.back().y == y)
            corners.pop_back();
        corners.insert(corners.begin(), QYPoint{x, y});
        const int32_t kind = area2 > 0 ? QY_CONTOUR_OUTER : QY_CONTOUR_HOLE;
        if (kind == QY_CONTOUR_OUTER && cracks == 4)
            return QY_SUCCESS; // an isolated pixel has no contour
        return store(corners, kind);
    }

    int32_t store(const std::vector<QYPoint> &corners, int32_t kind)
    {
        QYChainRing &ring = state.qy_s_Ring;
        if (QYChainRingAddPair(&ring, 0, 1) != QY_SUCCESS)
            return QY_LOWMEMORY;
        QYChainNode *chain = ring.pCurrent->pPrev; // the first of the pair
        for (const QYPoint &p : corners)
            if (QYChainAddPoint(p.x, 6, chain, p.y) != QY_SUCCESS)
                return QY_LOWMEMORY;
        return QYFinishContour(&state, chain, kind);
    }
};

} // namespace

int32_t QYTraceContours(const uint8_t *image, int32_t bytesPerRow, int32_t rows, QYContour **outer,
                        int32_t *outerCount, int32_t *largestOuter, QYContour **holes, int32_t *holeCount,
                        int32_t *largestHole)
{
    if (image == nullptr || bytesPerRow < 1 || rows < 1)
        return QY_PARAERROR;
    const std::optional<uint32_t> pixels = QYCheckedSize(int64_t{bytesPerRow} * 8, rows);
    if (!pixels)
        return QY_LOWMEMORY;
    QYTracerState state{};
    state.qy_s_Outer.iLargest = state.qy_s_Holes.iLargest = -1;
    Tracer tracer{{image, bytesPerRow, bytesPerRow * 8, rows}, {}, state};
    int32_t result = QY_SUCCESS;
    try {
        tracer.walked.assign(*pixels, 0);
    } catch (const std::bad_alloc &) {
        return QY_LOWMEMORY;
    }
    for (int32_t y = 0; y < rows && result == QY_SUCCESS; ++y)
        for (int32_t x = 0; x < bytesPerRow * 8 && result == QY_SUCCESS; ++x)
            if (tracer.image.object(x, y) && !tracer.image.object(x, y - 1) && !tracer.seen(x, y, 0))
                result = tracer.follow(x, y);
    while (state.qy_s_Ring.iNumOfChains > 0 && state.qy_s_Ring.pCurrent != nullptr) {
        QYChainNode *left = state.qy_s_Ring.pCurrent;
        left->pPrev->pNext = left->pNext;
        left->pNext->pPrev = left->pPrev;
        state.qy_s_Ring.pCurrent = --state.qy_s_Ring.iNumOfChains > 0 ? left->pNext : nullptr;
        FreeMemory(left->pPoints);
        FreeMemory(left);
    }
    const QYContourList *lists[2] = {&state.qy_s_Outer, &state.qy_s_Holes};
    QYContour **arrays[2] = {outer, holes};
    int32_t *counts[2] = {outerCount, holeCount};
    int32_t *largest[2] = {largestOuter, largestHole};
    for (int i = 0; i < 2; ++i) {
        const QYContourList &list = *lists[i];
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
