/*
 * stroke_extraction.h - what the straight tracers, the diagonal tracers
 * and the end-link test of ExtractStrokes share: the component image, its
 * maps and the stroke array being filled.
 *
 *   StrokeExtraction        the state of one extraction
 *   TraceStraightStrokes    vertical, horizontal and bottom-edge tracers
 *   TraceDiagonalStrokes    class 4 and class 8 tracers with end links
 *   LinkStrokeEnds          end walks and link bytes of a diagonal stroke
 */
#ifndef LUMIVEX_ORIENTATION_STROKE_EXTRACTION_H
#define LUMIVEX_ORIENTATION_STROKE_EXTRACTION_H

#include <cstdint>
#include <vector>

#include "orientation/stroke.h"

/* Edge-map values: an ink pixel with a paper neighbour starts or continues
 * a trace; a visited one is marked so that no later start picks it. */
inline constexpr uint8_t kEdgeOpen = 255;
inline constexpr uint8_t kEdgeVisited = 128;
/* Markers of pixels on a dominant straight run: no diagonal trace starts or
 * continues there. */
inline constexpr uint8_t kMarkVertical = 20;
inline constexpr uint8_t kMarkHorizontal = 21;
inline constexpr uint8_t kMarkBottom = 22;

enum StrokeMapIndex {
    kEdgeLeft = 0,
    kEdgeTop = 1,
    kEdgeBottom = 2,
    kEdgeLowerLeft = 3,
    kEdgeUpperLeft = 4
};
enum StrokeRunIndex {
    kRunHorizontal = 0,
    kRunVertical = 1,
    kRunRising = 2,
    kRunFalling = 3
};

struct StrokeExtraction {
    const uint8_t *image;
    StrokeMaps maps;
    int32_t cols, rows, rowLength;
    int32_t n; /* stroke width */
    AOStroke *strokes;
    int32_t next;     /* next free record: only an accepted stroke moves it */
    int32_t straight; /* straight strokes, positions 0 .. straight - 1 */
    AOWord *word;
    std::vector<uint8_t> flood; /* scratch of the end-link flood */

    bool inside(int32_t r, int32_t c) const { return r >= 0 && c >= 0 && r < rows && c < cols; }
    int64_t offset(int32_t r, int32_t c) const { return int64_t{r} * rowLength + c; }
    bool ink(int32_t r, int32_t c) const { return inside(r, c) && image[offset(r, c)] == 0; }
    uint8_t &edge(int k, int32_t r, int32_t c) { return maps.edge[k][offset(r, c)]; }
    int32_t run(int k, int32_t r, int32_t c) const { return inside(r, c) ? maps.run[k][offset(r, c)] : 0; }
    bool full() const { return next >= kStrokeArrayCapacity; }
    /* Completes the stroke in the current record and moves on. */
    void accept(uint8_t maxX, uint8_t maxY, uint8_t minX, uint8_t minY, int32_t count);
};

void TraceStraightStrokes(StrokeExtraction &x);
void TraceDiagonalStrokes(StrokeExtraction &x);
/* Fills headLinks and tailLinks of a diagonal stroke. */
void LinkStrokeEnds(StrokeExtraction &x, AOStroke &stroke);

#endif /* LUMIVEX_ORIENTATION_STROKE_EXTRACTION_H */
