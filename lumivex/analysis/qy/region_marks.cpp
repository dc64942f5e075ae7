/* region_marks.cpp - pixel-marking operations of the region analysis. */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "region_analysis.h"
#include "tracked_alloc.h"

namespace {

// Derives new images from a gray image by tests on single pixels, neighbourhoods or 8 x 8 blocks.
// The routines with an output address get their image from regionOutput, which makes it once and
// then hands the same block back, so whatever a routine does not write keeps its value from the
// call before. The edge and flat marks share the loop in markInterior and differ only in their
// test. ARGrowLevel alternates between the output and a scratch copy, while ARShearProjections
// allocates nothing and fills the caller's arrays.
constexpr int32_t kRegionPool = QY_POOL_REGIONS;

// The caller's output image, made on first use (filled with 255 when asked).
uint8_t *regionOutput(uint8_t **output, int32_t width, int32_t height, QYOwnerTag owner, bool white)
{
    // The callers have already refused a null output, so this catches negative sizes, which they
    // then report as QY_LOWMEMORY.
    if (output == nullptr || width < 0 || height < 0)
        return nullptr;
    // An existing image is neither measured nor refilled: it must already hold width x height
    // bytes.
    if (*output == nullptr) {
        const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
        *output = bytes ? static_cast<uint8_t *>(QY_ALLOC(kRegionPool, nullptr, *bytes, QY_ZERO_FILL, owner)) : nullptr;
        if (*output != nullptr && white)
            std::memset(*output, 255, *bytes);
    }
    return *output;
}

// Copies and counts the interior pixels whose neighbourhood passes.
template <typename Test>
int32_t markInterior(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t *histogram,
                     QYOwnerTag owner, Test passes)
{
    if (image == nullptr || output == nullptr || histogram == nullptr)
        return QY_PARAERROR;
    uint8_t *out = regionOutput(output, width, height, owner, true);
    if (out == nullptr)
        return QY_LOWMEMORY;
    // The outermost rows and columns are skipped so that all eight neighbours exist without a
    // bounds check. An image under 3 pixels wide or high marks nothing.
    for (int32_t y = 1; y + 1 < height; ++y)
        for (int32_t x = 1; x + 1 < width; ++x) {
            const uint8_t *p = image + int64_t{y} * width + x;
            const int32_t neighbours[8] = {p[-width - 1], p[-width], p[-width + 1], p[-1],
                                           p[1],          p[width - 1], p[width], p[width + 1]};
            if (passes(*p, neighbours)) {
                // The histogram is added to, never cleared, and needs 256 entries. A passing pixel
                // of 255 is counted although it does not show in a white output.
                out[p - image] = *p;
                ++histogram[*p];
            }
        }
    return QY_SUCCESS;
}

} // namespace

int32_t ARMarkEdgePixels(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t *histogram,
                         QYOwnerTag owner)
{
    // The limit is strict: beside a pixel of 100, a neighbour of 124 marks it and one of 123 does
    // not.
    return markInterior(image, width, height, output, histogram, owner, [](int32_t v, const int32_t *n) {
        return std::any_of(n, n + 8, [v](int32_t m) { return std::abs(m - v) > 23; });
    });
}

int32_t ARMarkFlatPixels(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t *histogram,
                         QYOwnerTag owner)
{
    // A single neighbour that differs by 1 is enough to fail, so a uniform 3 x 3 patch on another
    // level marks only its centre.
    return markInterior(image, width, height, output, histogram, owner, [](int32_t v, const int32_t *n) {
        return std::all_of(n, n + 8, [v](int32_t m) { return m == v; });
    });
}

int32_t ARBlockDominantLevels(const uint8_t *image, int32_t width, int32_t height, uint8_t **output,
                              int32_t *blockColumns, int32_t *blockRows, QYOwnerTag owner)
{
    if (image == nullptr || output == nullptr || blockColumns == nullptr || blockRows == nullptr)
        return QY_PARAERROR;
    // The image is made at full size though only one byte per block is written, packed at
    // *blockColumns to a row. 100 x 50 pixels give 12 x 6 blocks, or 72 bytes; the last 4 columns
    // and 2 rows belong to no block.
    uint8_t *out = regionOutput(output, width, height, owner, false);
    if (out == nullptr)
        return QY_LOWMEMORY;
    *blockColumns = width / 8;
    *blockRows = height / 8;
    for (int32_t by = 0; by < *blockRows; ++by)
        for (int32_t bx = 0; bx < *blockColumns; ++bx) {
            int32_t bins[32] = {};
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    ++bins[image[int64_t{by * 8 + y} * width + bx * 8 + x] / 8];
            int32_t best = bins[1] > bins[0] ? 1 : 0; // bin 0 wins a tie with bin 1
            for (int32_t k = 2; k < 32; ++k)
                if (bins[k] >= bins[best]) // from bin 2 on a later bin wins
                    best = k;
            // The value is the low end of the winning bin: bin 6, levels 48 to 55, gives 48, and
            // bin 31 gives 248.
            out[int64_t{by} * *blockColumns + bx] = uint8_t(8 * best);
        }
    return QY_SUCCESS;
}

int32_t ARMaskLowBits(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t bits,
                      QYOwnerTag owner)
{
    if (output == nullptr || image == nullptr)
        return QY_PARAERROR;
    uint8_t *out = regionOutput(output, width, height, owner, true);
    if (out == nullptr)
        return QY_LOWMEMORY;
    // For 3 bits, 0xFF << 3 cut to a byte is 0xF8, which turns 205 into 200. Zero or fewer bits
    // keep the pixel whole; 8 or more clear it.
    const auto keep = uint8_t(bits <= 0 ? 0xFF : (bits >= 8 ? 0 : 0xFF << bits));
    for (int64_t i = 0; i < int64_t{width} * height; ++i)
        out[i] = uint8_t(image[i] & keep);
    return QY_SUCCESS;
}

int32_t ARCopyWhereMarked(const uint8_t *image, const uint8_t *marks, uint8_t **output, int32_t width,
                          int32_t height, QYOwnerTag owner)
{
    if (output == nullptr || image == nullptr || marks == nullptr)
        return QY_PARAERROR;
    uint8_t *out = regionOutput(output, width, height, owner, true);
    if (out == nullptr)
        return QY_LOWMEMORY;
    // Only a mark of exactly 255 copies, not any non-zero value. Other pixels keep what the output
    // held: white in a new image, earlier copies in a reused one, so calls with different marks
    // add up.
    for (int64_t i = 0; i < int64_t{width} * height; ++i)
        if (marks[i] == 255)
            out[i] = image[i];
    return QY_SUCCESS;
}

int32_t ARCombineMasks(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t **output, int32_t width,
                       int32_t height, QYOwnerTag owner)
{
    if (output == nullptr || a == nullptr || b == nullptr || c == nullptr)
        return QY_PARAERROR;
    uint8_t *out = regionOutput(output, width, height, owner, false);
    if (out == nullptr)
        return QY_LOWMEMORY;
    // Nothing is ever set back to 0, so a reused output also keeps the marks of earlier calls.
    for (int64_t i = 0; i < int64_t{width} * height; ++i)
        if (a[i] != 0 || b[i] != 0 || c[i] != 0)
            out[i] = 255;
    return QY_SUCCESS;
}

int32_t ARShearProjections(const QYImage *image, const ARShearRequest &r, QYOwnerTag /*owner*/)
{
    // Capacities are in bytes at two per value: a 10 x 20 rectangle needs 20, 40 and 400. The
    // products are formed in 64 bits so that a large rectangle cannot wrap round and pass.
    if (image == nullptr || image->cpData == nullptr || r.spColumns == nullptr || r.spRows == nullptr ||
        r.spSheared == nullptr || r.iWidth < 1 || r.iHeight < 1 || r.iColumnBytes < 2 * int64_t{r.iWidth} ||
        r.iRowBytes < 2 * int64_t{r.iHeight} || r.iShearedBytes < 2 * int64_t{r.iWidth} * r.iHeight)
        return QY_PARAERROR;
    // The projections read the rectangle at (left, top); the sheared copies
    // its transposed place (top as column, left as row): both must fit.
    auto inside = [image](int64_t x, int64_t y, int64_t w, int64_t h) {
        return x >= 0 && y >= 0 && x + w <= image->iWidth && y + h <= image->iHeight;
    };
    if (!inside(r.iLeft, r.iTop, r.iWidth, r.iHeight) || !inside(r.iTop, r.iLeft, r.iWidth, r.iHeight))
        return QY_PARAERROR;
    auto pixel = [image](int64_t x, int64_t y) { return image->cpData[y * image->iBytesPerLine + x]; };
    std::fill(r.spColumns, r.spColumns + r.iWidth, int16_t{0});
    std::fill(r.spRows, r.spRows + r.iHeight, int16_t{0});
    for (int32_t y = 0; y < r.iHeight; ++y)
        for (int32_t x = 0; x < r.iWidth; ++x)
            if (pixel(r.iLeft + x, r.iTop + y) == 255) {
                ++r.spColumns[x];
                ++r.spRows[y];
            }
    // k is the divisor of the shear, so 0 is left out. Each pass overwrites the whole array, and
    // the values that remain are those of k = 16.
    for (int32_t k = -16; k <= 16; ++k) {
        if (k == 0)
            continue;
        for (int32_t y = 0; y < r.iHeight; ++y)
            for (int32_t x = 0; x < r.iWidth; ++x) {
                // The division truncates towards zero: for k = 16, rows 0 to 15 are not shifted
                // and rows 16 to 31 read one column further on; k = -16 shifts the same rows the
                // other way. Columns that fall outside the rectangle become 0.
                const int32_t from = x + y / k; // one column every k rows
                r.spSheared[int64_t{y} * r.iWidth + x] =
                    from >= 0 && from < r.iWidth ? int16_t(pixel(r.iTop + from, r.iLeft + y)) : int16_t{0};
            }
    }
    return QY_SUCCESS;
}

int32_t ARGrowLevel(const uint8_t *image, int32_t width, int32_t height, uint8_t **output, int32_t mode,
                    uint8_t levelA, uint8_t levelB, QYOwnerTag owner)
{
    const QYOwnerTag self = QYOwnerOf(&ARGrowLevel);
    // Mode 0 returns before the pointers are looked at and makes no output.
    if (mode == 0)
        return QY_NOTHING;
    if ((mode != 1 && mode != 2) || image == nullptr || output == nullptr)
        return QY_PARAERROR;
    uint8_t *out = regionOutput(output, width, height, owner, false);
    const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
    // The scratch image goes under self and is released on return, while the output belongs to the
    // caller's owner and stays.
    auto *work = out != nullptr ? static_cast<uint8_t *>(QY_ALLOC(kRegionPool, nullptr, *bytes, 0, self)) : nullptr;
    if (work == nullptr)
        return QYFreeOwned(kRegionPool, QY_LOWMEMORY, self);
    std::memcpy(out, image, *bytes);
    std::memcpy(work, image, *bytes);
    auto nextTo = [width](const uint8_t *p, uint8_t level) {
        const uint8_t *n[8] = {p - width - 1, p - width, p - width + 1, p - 1, p + 1, p + width - 1, p + width,
                               p + width + 1};
        return std::any_of(n, n + 8, [level](const uint8_t *q) { return *q == level; });
    };
    // The level itself is not near: otherwise finished pixels would count as changes and every run
    // would take all ten passes.
    auto near = [](uint8_t v, uint8_t level) { return std::abs(v - level) >= 1 && std::abs(v - level) <= 16; };
    uint8_t *read = out;
    uint8_t *write = work;
    // A pass reads one image and writes the other, so a level advances one pixel per pass and ten
    // at most. With level 100 and a row of 100, 110, 112, 90, the pixels change in passes one, two
    // and three.
    for (int pass = 0; pass < 10; ++pass) {
        bool changed = false;
        // Carries over the border and every pixel this pass leaves alone.
        std::memcpy(write, read, *bytes);
        for (int32_t y = 1; y + 1 < height; ++y)
            for (int32_t x = 1; x + 1 < width; ++x) {
                const int64_t i = int64_t{y} * width + x;
                const uint8_t v = read[i];
                // Level A is tried first and so wins a pixel that is near and next to both levels.
                if (near(v, levelA) && nextTo(read + i, levelA)) {
                    write[i] = levelA;
                    changed = true;
                } else if (mode == 2 && near(v, levelB) && nextTo(read + i, levelB)) {
                    write[i] = levelB;
                    changed = true;
                }
            }
        // Swapping before the test leaves the newest image in read however the loop ends.
        std::swap(read, write);
        if (!changed)
            break;
    }
    // After an odd number of passes the result lies in the scratch image and has to be brought
    // back before that is released.
    if (read != out)
        std::memcpy(out, read, *bytes);
    return QYFreeOwned(kRegionPool, QY_SUCCESS, self);
}
