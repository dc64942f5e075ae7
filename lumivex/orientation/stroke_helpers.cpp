// Small operations beside the stroke analysis: a comparator, geometric
// predicates, two selections, a stroke marker and two debug sketches.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "orientation/stroke.h"

// Performs small calculations on integers, strokes and pixels, and draws debug pictures of strokes
// and match boxes. The calculations keep no state between calls, while the two dump functions each
// hold a canvas that stays allocated until a call with mode 1 releases it. One mutex covers both
// canvases for the whole of a dump call. Strokes are read with list_x as the row and list_y as the
// column. The comparator gives descending order to a qsort-style caller: for 3 and 8 it returns 5,
// which puts 8 first.
int CompareDescending(const void *a, const void *b)
{
    // The difference, held in int's range so that extreme values keep its sign.
    const int64_t difference = int64_t{*static_cast<const int32_t *>(b)} - *static_cast<const int32_t *>(a);
    return int(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
}

// The cross product of two edges that share the point (e, f), so collinear points give 0. Points
// (0, 0), (4, 0) and (0, 3) give 12, twice the area of 6. The operands are widened before
// subtracting, so the differences cannot overflow int32_t.
int64_t TriangleArea2(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    return std::llabs((int64_t{d} - f) * (int64_t{a} - e) - (int64_t{c} - e) * (int64_t{b} - f));
}

namespace {

// A count of 0 still yields index 0, so callers can index the point lists without a test of their
// own.
int32_t lastPoint(const AOStroke &s) { return std::clamp(s.count, 1, kStrokePointCapacity) - 1; }

bool isDiagonal(const AOStroke &s) { return s.ori > 3; }

} // namespace

// Compares the squared cosine of the angle between the first-to-last chords, which needs no square
// root and treats opposite directions as parallel. Chords (10, 0) and (10, 5) give 10000 / 12500 =
// 0.8 and pass; (10, 0) and (10, 7) give about 0.67 and fail.
bool ChordsParallel(const AOStroke *first, const AOStroke *second)
{
    const int32_t l1 = lastPoint(*first), l2 = lastPoint(*second);
    const double ax = double(first->list_x[0]) - first->list_x[l1], ay = double(first->list_y[0]) - first->list_y[l1];
    const double bx = double(second->list_x[0]) - second->list_x[l2],
                 by = double(second->list_y[0]) - second->list_y[l2];
    const double lengths = (ax * ax + ay * ay) * (bx * bx + by * by);
    // A stroke whose first and last points coincide has no direction, and the division below would
    // be 0 / 0.
    if (lengths == 0.0)
        return false;
    const double dot = ax * bx + ay * by;
    return dot * dot / lengths > 0.7;
}

const AOStroke *PickLongerDiagonalSet(const AOStroke *a, int32_t countA, const AOStroke *b, int32_t countB)
{
    // Starts below any valid count, so that a diagonal stroke with count 0 still differs from
    // having no diagonal at all.
    int32_t mostA = -1;
    for (int32_t i = 0; i < countA; ++i)
        if (isDiagonal(a[i]))
            mostA = std::max(mostA, a[i].count);
    // Without a diagonal in a, b is returned even if it has none either.
    if (mostA < 0)
        return b;
    for (int32_t i = 0; i < countB; ++i)
        if (isDiagonal(b[i]) && b[i].count > mostA)
            return b;
    // Equal maxima keep a, since b has to be strictly longer.
    return a;
}

int32_t FindDiagonalAtVerticalEnd(const AOStroke *strokes, const AOWord *word, int32_t count)
{
    if (word->count0 + word->count2 < 1 || count < 1)
        return 0;
    int32_t result = 0, end = 0;
    for (int32_t i = 0; i < count && i < kStrokeArrayCapacity; ++i) {
        const AOStroke &v = strokes[i];
        if (v.ori != kStrokeVertical)
            continue;
        // The other end is the last point (the position `count` holds none).
        const int32_t last = lastPoint(v);
        end = v.list_x[0] < v.list_x[std::min(end, last)] ? last : 0;
        const int32_t row = v.list_x[end], col = v.list_y[end];
        for (const auto &[list, n] : {std::pair{word->list0, word->count0}, std::pair{word->list2, word->count2}})
            for (int32_t k = 0; k < std::min(n, kStrokeListCapacity); ++k) {
                // The clamp keeps a bad list entry inside the stroke array; it then reads the
                // first or last record.
                const AOStroke &c = strokes[std::clamp(list[k], 0, kStrokeArrayCapacity - 1)];
                // The window reaches two rows down and two columns to the left: for row 10 and
                // column 20 the diagonal must start in rows 10 to 12 and columns 18 to 20.
                if (row <= c.list_x[0] && c.list_x[0] <= row + 2 && c.list_y[0] <= col && col <= c.list_y[0] + 2) {
                    result = end == 0 ? -1 : 1;
                    // Leaves just the list being scanned; a match in the other list or at a later
                    // vertical stroke still overwrites result.
                    break;
                }
            }
    }
    return result;
}

// Looks around *position for the point where the stroke passes between 255 and other pixel values,
// then marks the stroke from there to its end. With *position 5 and 20 points, point 3 is the
// reference and points 4 to 7 are tested; a change at 6 sets *position to 6, marks points 6 to 19
// and returns 2. Without a change it returns 0 and leaves *position and mark alone.
int32_t MarkStrokeFromChange(const uint8_t *image, uint8_t *mark, const AOStroke *stroke, int32_t rowLength,
                             int32_t *position)
{
    const int32_t i = *position, count = std::min(stroke->count, kStrokePointCapacity);
    // Keeps the reference point i - 2 and the tested points inside the stroke.
    if (i < 3 || i > count - 2)
        return 0;
    auto pixelAt = [&](int32_t p) { return int64_t{stroke->list_x[p]} * rowLength + stroke->list_y[p]; };
    const int32_t last = std::min(i + 2, count - 2);
    const bool first = image[pixelAt(i - 2)] != 255;
    for (int32_t p = i - 1; p <= last; ++p) {
        if ((image[pixelAt(p)] != 255) == first)
            continue;
        *position = p;
        for (int32_t q = p; q < count; ++q)
            mark[pixelAt(q)] = 255;
        return 2;
    }
    return 0;
}

void StrokeNoOp() {}

int32_t StrokeZero() { return 0; }

namespace {

// A three-bytes-per-pixel buffer with no destructor, so release() has to be called to give the
// memory back. While pixels is null, rows and rowLength are 0.
struct Canvas {
    uint8_t *pixels = nullptr;
    int32_t rows = 0, rowLength = 0;

    bool fits(int32_t r, int32_t l) const { return pixels != nullptr && r <= rows && l <= rowLength; }
    bool make(int32_t r, int32_t l)
    {
        release();
        // Computed in 64 bits and checked before the cast, because the allocator is given a 32-bit
        // size.
        const uint64_t bytes = uint64_t(std::max(r, 0)) * uint64_t(std::max(l, 0)) * 3;
        if (bytes == 0 || bytes > UINT32_MAX)
            return false;
        pixels = static_cast<uint8_t *>(AllocateMemory(nullptr, uint32_t(bytes), 0x40));
        // Zero dimensions after a failed allocation make paint() reject every position.
        rows = pixels ? r : 0, rowLength = pixels ? l : 0;
        return pixels != nullptr;
    }
    void release()
    {
        FreeMemory(pixels);
        pixels = nullptr;
        rows = rowLength = 0;
    }
    // Repeats each gray byte in three channels. Source rows are l bytes apart and canvas rows
    // rowLength pixels apart, so a larger canvas works. Nothing is bounds-checked here: the canvas
    // must already hold r rows and min(cols, l) columns.
    void copyGray(const uint8_t *gray, int32_t r, int32_t l, int32_t cols)
    {
        for (int32_t y = 0; y < r; ++y)
            for (int32_t x = 0; x < std::min(cols, l); ++x)
                std::memset(&pixels[(int64_t{y} * rowLength + x) * 3], gray[int64_t{y} * l + x], 3);
    }
    void paint(int32_t row, int32_t col, const uint8_t (&rgb)[3])
    {
        if (row >= 0 && row < rows && col >= 0 && col < rowLength)
            std::memcpy(&pixels[(int64_t{row} * rowLength + col) * 3], rgb, 3);
    }
};

std::mutex canvasLock;
Canvas sketchCanvas, matchCanvas;

const uint8_t (&classColour(uint8_t ori))[3]
{
    static const uint8_t colours[6][3] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},
                                          {255, 255, 0}, {128, 128, 128}, {255, 0, 255}};
    switch (ori) {
    case 1: return colours[0];
    case 2: return colours[1];
    case 4: return colours[2];
    case 8: return colours[3];
    case 255: return colours[4];
    default: return colours[5];
    }
}

} // namespace

void DumpStrokeSketch(const uint8_t *gray, const AOStroke *strokes, int32_t count, int32_t cols, int32_t rows,
                      int32_t rowLength, int32_t number, int32_t mode)
{
    const std::lock_guard<std::mutex> hold(canvasLock);
    if (mode == 1) {
        sketchCanvas.release();
        return;
    }
    // A canvas that is large enough is reused; otherwise it is replaced by one of exactly the
    // requested size.
    if (!sketchCanvas.fits(rows, rowLength) && !sketchCanvas.make(rows, rowLength))
        return;
    // Clears the whole canvas, not just the part this call needs, or a larger earlier sketch would
    // show around the new one.
    std::memset(sketchCanvas.pixels, 255, size_t(sketchCanvas.rows) * size_t(sketchCanvas.rowLength) * 3);
    sketchCanvas.copyGray(gray, rows, rowLength, cols);
    for (int32_t i = 0; i < count && i < kStrokeArrayCapacity; ++i)
        for (int32_t p = 0; p < std::min(strokes[i].count, kStrokePointCapacity); ++p)
            sketchCanvas.paint(strokes[i].list_x[p], strokes[i].list_y[p], classColour(strokes[i].ori));
    char name[64];
    std::snprintf(name, sizeof name, mode == 2 ? "SketchS/%dstoke.tif" : "Sketch/%dstoke.tif", number);
    // The picture has the canvas size: a 20 x 30 sketch drawn after a 100 x 100 one is written as
    // 100 x 100.
    MDBG_IMG(0, sketchCanvas.pixels, sketchCanvas.rowLength, sketchCanvas.rows, int64_t{sketchCanvas.rowLength} * 3, 4,
             200, 200, name);
}

// Collects boxes over many calls. Mode 0 paints one box, mode 1 writes the picture if there is
// one, frees it and returns 1. Mode 0 returns 0 whether or not the canvas could be made.
int32_t DumpMatchBoxes(const uint8_t *gray, int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t cols,
                       int32_t rows, int32_t rowLength, int32_t mode, int32_t colour)
{
    const std::lock_guard<std::mutex> hold(canvasLock);
    if (mode == 1) {
        if (matchCanvas.pixels != nullptr)
            MDBG_IMG(0, matchCanvas.pixels, matchCanvas.rowLength, matchCanvas.rows, int64_t{matchCanvas.rowLength} * 3,
                     4, 200, 200, "match.tif");
        matchCanvas.release();
        return 1;
    }
    if (mode != 0)
        return 0;
    // The gray image is copied on the first box alone; later calls paint over the same picture
    // until mode 1 ends it.
    if (matchCanvas.pixels == nullptr) {
        if (!matchCanvas.make(rows, rowLength))
            return 0;
        matchCanvas.copyGray(gray, rows, rowLength, cols);
    }
    static const uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 0, 255}};
    const uint8_t(&rgb)[3] = colours[colour >= 1 && colour <= 4 ? colour - 1 : 4];
    for (int32_t c = left; c <= right; ++c) {
        matchCanvas.paint(top, c, rgb);
        matchCanvas.paint(bottom, c, rgb);
    }
    // The horizontal sides already hold the corners, so a box from row 2 to row 6 needs just rows
    // 3 to 5 here.
    for (int32_t r = top + 1; r < bottom; ++r) {
        matchCanvas.paint(r, left, rgb);
        matchCanvas.paint(r, right, rgb);
    }
    return 0;
}
