// Small bilevel component images drawn for the stroke extraction tests.
#ifndef LUMIVEX_ORIENTATION_TESTS_STROKE_IMAGES_H
#define LUMIVEX_ORIENTATION_TESTS_STROKE_IMAGES_H

#include <cstdint>
#include <vector>

#include "orientation/stroke.h"

namespace stroketest {

// A component work image (0 ink, 255 paper) with the extraction's scratch.
struct ComponentImage {
    int cols, rows, rowLength;
    std::vector<uint8_t> image, scratch;
    ComponentImage(int c, int r)
        : cols(c), rows(r), rowLength(c + 3), image(size_t(rowLength) * r, 255),
          scratch(size_t(kStrokeMapPlanes) * rowLength * r, 0)
    {}
    void ink(int r, int c) { image[size_t(r) * rowLength + c] = 0; }
    // Rows r0..r1, columns c0..c1, all included.
    void block(int r0, int c0, int r1, int c1)
    {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                ink(r, c);
    }
    // A diagonal band: rows r0..r1, `width` pixels along each row starting
    // at column c0 + (r - r0) * step (step +1 falls to the right, -1 rises).
    void band(int r0, int r1, int c0, int step, int width)
    {
        for (int r = r0; r <= r1; ++r)
            for (int k = 0; k < width; ++k)
                ink(r, c0 + (r - r0) * step + k);
    }
    // The same drawing turned a quarter turn counter-clockwise: pixel
    // (r, c) goes to (cols - 1 - c, r).
    ComponentImage turned() const
    {
        ComponentImage t(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                if (image[size_t(r) * rowLength + c] == 0)
                    t.ink(cols - 1 - c, r);
        return t;
    }
    StrokeComponentImage view(int strokeWidth)
    {
        return {image.data(), scratch.data(), cols, rows, rowLength, strokeWidth};
    }
};

} // namespace stroketest

#endif
