/* morphology.cpp - band erosion and dilation. */
#include "morphology.h"

#include <initializer_list>
#include <utility>

#include "tracked_alloc.h"

namespace {

// The caller's output, or a fresh zero-filled block of W x H bytes.
uint8_t *outputBlock(int32_t pool, uint8_t **output, int32_t width, int32_t height, QYOwnerTag owner)
{
    // A block passed in must already hold width x height bytes. A size that cannot be had leaves
    // the pointer null, which bandFilter reports as QY_LOWMEMORY.
    if (*output == nullptr) {
        const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
        *output = bytes ? static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, *bytes, QY_ZERO_FILL, owner)) : nullptr;
    }
    return *output;
}

// One engine for both filters. It only sets marks and never clears any, so the order of interior
// and ring does not matter. The source must not be the output, or marks already written would be
// read back as pixels.
struct BandFilter {
    const uint8_t *source;
    uint8_t *out;
    int32_t width, height;
    uint8_t low, high, mark;
    bool wantInside; // dilation marks on inside pixels, erosion on outside ones

    // With a band of 100 to 200, the value 250 qualifies for erosion and 150 for dilation. If low
    // exceeds high no pixel is inside, so erosion sees every pixel as qualifying and dilation
    // none.
    bool qualifies(int32_t x, int32_t y) const
    {
        const uint8_t v = source[int64_t{y} * width + x];
        return (v >= low && v <= high) == wantInside;
    }

    // Marks (x, y) when any of the listed source pixels qualifies.
    void ring(int32_t x, int32_t y, std::initializer_list<std::pair<int32_t, int32_t>> cells)
    {
        for (const auto &[cx, cy] : cells)
            if (qualifies(cx, cy)) {
                out[int64_t{y} * width + x] = mark;
                return;
            }
    }

    // Ignores the element. A corner looks at its three neighbours and not at itself, while an edge
    // pixel includes itself among its six cells. Every cell listed exists only because bandFilter
    // demands a width and height of at least 2.
    void outerRing()
    {
        const int32_t r = width - 1, b = height - 1;
        ring(0, 0, {{1, 0}, {0, 1}, {1, 1}});
        ring(r, 0, {{r - 1, 0}, {r - 1, 1}, {r, 1}});
        ring(0, b, {{0, b - 1}, {1, b - 1}, {1, b}});
        ring(r, b, {{r - 1, b - 1}, {r, b - 1}, {r - 1, b}});
        for (int32_t x = 1; x < r; ++x) {
            ring(x, 0, {{x - 1, 0}, {x, 0}, {x + 1, 0}, {x - 1, 1}, {x, 1}, {x + 1, 1}});
            ring(x, b, {{x - 1, b - 1}, {x, b - 1}, {x + 1, b - 1}, {x - 1, b}, {x, b}, {x + 1, b}});
        }
        for (int32_t y = 1; y < b; ++y) {
            ring(0, y, {{0, y - 1}, {1, y - 1}, {0, y}, {1, y}, {0, y + 1}, {1, y + 1}});
            ring(r, y, {{r - 1, y - 1}, {r, y - 1}, {r - 1, y}, {r, y}, {r - 1, y + 1}, {r, y + 1}});
        }
    }

    // Visits only pixels at least size / 2 from the edges. For size 5 that starts at row and
    // column 2, and as the outer ring covers only row and column 0, those at 1 keep their former
    // output. An image smaller than the element gets the ring alone.
    void interior(const int32_t *element, int32_t size)
    {
        const int32_t w = size / 2;
        for (int32_t y = w; y <= height - w - 1; ++y)
            for (int32_t x = w; x <= width - w - 1; ++x)
                for (int32_t i = 0; i < size * size; ++i) {
                    // The element is stored row by row. For size 3, i = 5 is column 2 of row 1,
                    // which tests (x + 1, y). Size 4 spans x - 2 to x + 1.
                    const int32_t cx = x - w + i % size, cy = y - w + i / size;
                    // An even element reaches one further right and down.
                    if (element[i] != 0 && cx < width && cy < height && qualifies(cx, cy)) {
                        out[int64_t{y} * width + x] = mark;
                        // One qualifying cell settles the pixel.
                        break;
                    }
                }
    }
};

int32_t bandFilter(int32_t pool, const uint8_t *source, uint8_t **output, int32_t width, int32_t height,
                   uint8_t low, uint8_t high, uint8_t mark, bool wantInside, const int32_t *element, int32_t size,
                   QYOwnerTag owner)
{
    // Checked before allocation, so a rejected call leaves the caller's pointer as it was.
    if (source == nullptr || output == nullptr || element == nullptr || width < 2 || height < 2 || size < 1)
        return QY_PARAERROR;
    uint8_t *out = outputBlock(pool, output, width, height, owner);
    if (out == nullptr)
        return QY_LOWMEMORY;
    BandFilter filter{source, out, width, height, low, high, mark, wantInside};
    filter.interior(element, size);
    filter.outerRing();
    return QY_SUCCESS;
}

} // namespace

int32_t QYBandErode(int32_t pool, const uint8_t *source, uint8_t **output, int32_t width, int32_t height,
                    uint8_t low, uint8_t high, const int32_t *element, int32_t size, QYOwnerTag owner)
{
    // Marks outside pixels with 255; in a fresh block 0 therefore remains where the tested cells
    // were all inside the band.
    return bandFilter(pool, source, output, width, height, low, high, 255, false, element, size, owner);
}

int32_t QYBandDilate(int32_t pool, const uint8_t *source, uint8_t **output, int32_t width, int32_t height,
                     uint8_t low, uint8_t high, uint8_t mark, const int32_t *element, int32_t size, QYOwnerTag owner)
{
    return bandFilter(pool, source, output, width, height, low, high, mark, true, element, size, owner);
}
