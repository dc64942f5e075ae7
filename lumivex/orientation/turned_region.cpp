// A region cut out of a turned 8-bit gray or 24-bit colour image, with
// bilinear interpolation in 1/2048 pixel, and the row-margin fill.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "orientation/stroke.h"
#include "primitives/arrays.h"

namespace {

// Resamples a turned region by walking the output pixels, mapping each back to a source position
// in 1/2048 pixel and blending the four pixels around it. Tables holds the multiples and products
// that the inner loop looks up, and its destructor releases them on every return, including one
// after a partly failed allocation. AllocRegionBuffer sizes an output block from region bounds,
// and FillRowMargins works in place on the row ends of an image.
struct Tables {
    int64_t *cosM = nullptr, *sinM = nullptr, *rowOffset = nullptr, *colOffset = nullptr;
    int64_t *product = nullptr; // 2049 x 256, entry [f][v] = f * v
    int64_t reach = 0;          // entries of the multiple tables
    ~Tables()
    {
        FreeArrayI64(&cosM);
        FreeArrayI64(&sinM);
        FreeArrayI64(&rowOffset);
        FreeArrayI64(&colOffset);
        FreeArrayI64(&product);
    }
    // Multiples extended to negative indices by odd symmetry; indices
    // beyond the tables are refused by the caller.
    int64_t cosAt(int64_t t) const { return t < 0 ? -cosM[-t] : cosM[t]; }
    int64_t sinAt(int64_t t) const { return t < 0 ? -sinM[-t] : sinM[t]; }
    int64_t mul(int64_t f, uint8_t v) const { return product[f * 256 + v]; }
};

// Tells whether n eight-byte entries stay within a 32-bit byte size; zero is refused too.
bool fitsI64(uint64_t n) { return n > 0 && n <= UINT32_MAX / 8; }

} // namespace

// The turn is about source pixel (0, 0), and the row and column ends are exclusive. Output pixels
// are written without row padding; on -1 or -1000 nothing has been written to out.
int32_t ExtractTurnedRegion(const uint8_t *src, uint8_t *out, int32_t bitsPerPixel, int64_t width, int64_t height,
                            int32_t firstRow, double angle, int32_t rowEnd, int32_t firstCol, int32_t colEnd,
                            int32_t fill)
{
    if (bitsPerPixel != 8 && bitsPerPixel != 24)
        return -1;
    const int64_t channels = bitsPerPixel / 8;
    Tables t;
    // Indices run up to the larger end, and negative ones use the same entries: ends of 100 and
    // 200 give reach 201, so starts down to -200 are covered.
    t.reach = int64_t{std::max({rowEnd, colEnd, 0})} + 1;
    // Regions reaching below -reach have no table entries.
    if (firstRow <= -t.reach || firstCol <= -t.reach || width < 0 || height < 0)
        return -1000;
    const uint64_t reach = uint64_t(t.reach);
    // The range tests stand before the allocations because the counts are cast to 32 bits there.
    if (!fitsI64(reach) || !fitsI64(uint64_t(height) + 1) || !fitsI64(uint64_t(width) + 1) ||
        !AllocArrayI64(uint32_t(reach), &t.cosM) || !AllocArrayI64(uint32_t(reach), &t.sinM) ||
        !AllocArrayI64(uint32_t(height + 1), &t.rowOffset) ||
        (channels == 3 && !AllocArrayI64(uint32_t(width + 1), &t.colOffset)) || !AllocArrayI64(2049 * 256, &t.product))
        return -1000;
    const double theta = angle * -M_PI / 180.0;
    // Truncated to whole 1/2048 steps: 45 degrees gives 1448 and -1448.
    const int64_t c2048 = int64_t(2048 * std::cos(theta)), s2048 = int64_t(2048 * std::sin(theta));
    for (int64_t i = 0; i < t.reach; ++i)
        t.cosM[i] = i * c2048, t.sinM[i] = i * s2048;
    for (int64_t r = 0; r <= height; ++r)
        t.rowOffset[r] = r * width * channels;
    for (int64_t c = 0; channels == 3 && c <= width; ++c)
        t.colOffset[c] = 3 * c;
    for (int64_t f = 0; f <= 2048; ++f)
        for (int64_t v = 0; v < 256; ++v)
            t.product[f * 256 + v] = f * v;

    uint8_t *o = out;
    for (int64_t i = firstRow; i < rowEnd; ++i)
        for (int64_t k = firstCol; k < colEnd; ++k, o += channels) {
            // w is the source column and v the source row. At -90 degrees the cosine step is 0 and
            // the sine step 2048, so output row 3, column 0 reads source column 3, row 0.
            const int64_t w = t.cosAt(k) + t.sinAt(i), v = t.cosAt(i) - t.sinAt(k);
            // The blend also reads the next column and row, so positions in the last column or row
            // get the fill. Negative values must be gone before the shift and mask below.
            if (w < 0 || v < 0 || (w >> 11) > width - 2 || (v >> 11) > height - 2) {
                std::memset(o, fill, size_t(channels));
                continue;
            }
            const int64_t fx = w & 2047, fy = v & 2047;
            const int64_t col = channels == 3 ? t.colOffset[w >> 11] : (w >> 11);
            const uint8_t *p00 = src + t.rowOffset[v >> 11] + col, *p10 = src + t.rowOffset[(v >> 11) + 1] + col;
            for (int64_t ch = 0; ch < channels; ++ch) {
                // The weights of each direction add up to 2048, hence the final shift by 22. With
                // neighbours 100 and 200 and fx 512, top is 256000; an equal bottom row yields
                // 125.
                const int64_t top = t.mul(fx, p00[channels + ch]) + t.mul(2048 - fx, p00[ch]);
                const int64_t bottom = t.mul(fx, p10[channels + ch]) + t.mul(2048 - fx, p10[ch]);
                o[ch] = uint8_t((bottom * fy + top * (2048 - fy)) >> 22);
            }
        }
    return 0;
}

int32_t AllocRegionBuffer(uint8_t **buffer, int64_t *width, int64_t *height, int32_t bitsPerPixel, int32_t top,
                          int32_t bottom, int32_t left, int32_t right)
{
    if (left >= right || top >= bottom)
        return -1002;
    const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * (bitsPerPixel == 8 ? 1 : 3);
    if (bytes > UINT32_MAX || !AllocArrayU8(uint32_t(bytes), buffer))
        return -1001;
    *width = w;
    *height = h;
    return 0;
}

// Overwrites inwards from both ends until a pixel's first channel equals the fill. With fill 255,
// the gray row 10 20 255 30 255 40 becomes 255 255 255 30 255 255; a row without the fill value is
// filled whole.
int32_t FillRowMargins(uint8_t *image, int32_t bitsPerPixel, int64_t width, int64_t height, int32_t fill)
{
    if (bitsPerPixel != 8 && bitsPerPixel != 24)
        return -1;
    const int64_t channels = bitsPerPixel / 8;
    const uint8_t value = uint8_t(fill);
    for (int64_t r = 0; r < height; ++r) {
        uint8_t *row = image + r * width * channels;
        for (int64_t c = 0; c < width && row[c * channels] != value; ++c)
            std::memset(row + c * channels, value, size_t(channels));
        for (int64_t c = width - 1; c >= 0 && row[c * channels] != value; --c)
            std::memset(row + c * channels, value, size_t(channels));
    }
    return 0;
}
