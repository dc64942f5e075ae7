/*
 * resize_rotate.cpp - resizing and right-angle rotation with layout
 * conversion.
 */
#include "primitives/resize_rotate.h"

#include <cstring>
#include <vector>

#include "frame/image_operation.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "primitives/packed_pixels.h"

namespace {

/* Bytes of one pixel of a layout (a scan-mode code); 0 for none. */
int pixelBytes(int32_t layout) { return int(lv::modePixelBytes(uint32_t(layout))); }

/* One pixel in a neutral form: gray or R, G, B, plus the filler byte. */
struct Pixel {
    // When true, r, g and b all hold the same gray value, so a colour layout can be written
    // without a case of its own and a gray target takes r as it is.
    bool gray;
    uint8_t r, g, b, filler;
};

// The default case reads the filler from byte 0 and the colours from bytes 1 to 3. It checks
// nothing, so the callers reject layouts without a pixel size first.
Pixel readPixel(const uint8_t *s, int32_t layout)
{
    switch (layout) {
    case 2: return {true, s[0], s[0], s[0], 0};
    case 4: return {false, s[0], s[1], s[2], 0};
    case 8: return {false, s[0], s[1], s[2], s[3]};
    default: return {false, s[1], s[2], s[3], s[0]};
    }
}

void writePixel(const Pixel &p, uint8_t *d, int32_t layout, bool withFiller)
{
    switch (layout) {
    case 2: d[0] = p.gray ? p.r : packedGrayOf(p.r, p.g, p.b); break;
    case 4:
        d[0] = p.r;
        d[1] = p.g;
        d[2] = p.b;
        break;
    case 8:
        d[0] = p.r;
        d[1] = p.g;
        d[2] = p.b;
        // The resizers pass withFiller as false, so this byte stays as the caller left it, or zero
        // in a new buffer.
        if (withFiller)
            d[3] = p.filler;
        break;
    default:
        if (withFiller)
            d[0] = p.filler;
        d[1] = p.r;
        d[2] = p.g;
        d[3] = p.b;
        break;
    }
}

/* The output buffer: the caller's, or a new one on success only. */
class Output {
public:
    // A caller's buffer is taken as it is: neither its size nor the zero flag is considered.
    // Otherwise a size that fails the check or a failed allocation leaves buffer_ null, which
    // users test through get().
    Output(uint8_t **out, uint64_t bytes, bool zero) : out_(out)
    {
        if (*out != nullptr) {
            buffer_ = *out;
            return;
        }
        const auto size = lv::checkedBufferSize(1, bytes);
        if (size) {
            buffer_ = static_cast<uint8_t *>(AllocateMemory(nullptr, *size, zero ? LV_ALLOC_ZERO : 0));
            owned_ = buffer_ != nullptr;
        }
    }
    // Frees a buffer allocated here that was not handed over, which covers early returns and the
    // temporary of an in-place rotation. A caller's buffer is never owned and so never freed.
    ~Output()
    {
        if (owned_)
            FreeMemory(buffer_);
    }
    // A copy would free the same buffer a second time.
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    uint8_t *get() const { return buffer_; }
    // Call this only once the pixels are complete. Until then *out keeps its old value, and from
    // then on the caller has to release a new buffer.
    void handOver()
    {
        *out_ = buffer_;
        owned_ = false;
    }

private:
    uint8_t **out_;
    uint8_t *buffer_ = nullptr;
    bool owned_ = false;
};

int checkResize(const uint8_t *source, int32_t sw, int32_t sh, int32_t sl, int32_t ow, int32_t oh, int32_t ol,
                uint8_t **out)
{
    if (out == nullptr || source == nullptr || pixelBytes(sl) == 0 || pixelBytes(ol) == 0)
        return ERR_BADVALUE;
    if (sw < 1 || sh < 1 || ow < 1 || oh < 1)
        return ERR_BADVALUE;
    return 0;
}

// Calls sample(x, y) for each output pixel, row by row, so d can simply advance by one pixel each
// time.
template <class Sample>
int resize(const uint8_t *source, int32_t sw, int32_t sh, int32_t sl, int32_t ow, int32_t oh, int32_t ol, uint8_t **out,
           Sample sample)
{
    const int rc = checkResize(source, sw, sh, sl, ow, oh, ol, out);
    if (rc != 0)
        return rc;
    const int ob = pixelBytes(ol);
    // The product fits 64 bits: two sizes below 2^31 times at most 4 bytes stay below 2^64.
    Output output(out, uint64_t(ow) * uint64_t(oh) * uint64_t(ob), true);
    if (output.get() == nullptr)
        return ERR_LOWMEMORY;
    uint8_t *d = output.get();
    for (int32_t y = 0; y < oh; ++y)
        for (int32_t x = 0; x < ow; ++x, d += ob)
            writePixel(sample(x, y), d, ol, false);
    output.handOver();
    return 0;
}

template <class Place>
int rotate(uint8_t *source, int32_t w, int32_t h, int32_t sl, int32_t ol, uint8_t **out, bool quarter, Place place)
{
    if (source == nullptr || pixelBytes(sl) == 0 || pixelBytes(ol) == 0 || w < 1 || h < 1)
        return ERR_BADVALUE;
    // Pixels are still written to a temporary, because a target position may hold a source pixel
    // that has not been read yet.
    const bool inPlace = out == nullptr || *out == source;
    if (inPlace && sl != ol)
        return ERR_BADVALUE;
    const int sb = pixelBytes(sl), ob = pixelBytes(ol);
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * uint64_t(ob);
    // Pointing Output at a null pointer makes it allocate the temporary, and without handOver the
    // destructor releases it.
    uint8_t *none = nullptr;
    Output output(inPlace ? &none : out, bytes, false);
    if (output.get() == nullptr)
        return ERR_LOWMEMORY;
    // A quarter turn swaps the sides, so an output row holds h pixels.
    const int32_t outWidth = quarter ? h : w;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t ox, oy;
            place(x, y, ox, oy);
            writePixel(readPixel(source + (size_t(y) * size_t(w) + size_t(x)) * size_t(sb), sl),
                       output.get() + (size_t(oy) * size_t(outWidth) + size_t(ox)) * size_t(ob), ol, true);
        }
    if (inPlace)
        std::memcpy(source, output.get(), size_t(bytes)); // the temporary is released by output
    else
        output.handOver();
    return 0;
}

} // namespace

int ResizeBilinear(const uint8_t *source, int32_t sw, int32_t sh, int32_t sl, int32_t ow, int32_t oh, int32_t ol,
                   uint8_t **out)
{
    // Must come before the tables, which are sized by ow and divide by it.
    if (checkResize(source, sw, sh, sl, ow, oh, ol, out) != 0)
        return ERR_BADVALUE;
    const int sb = pixelBytes(sl);
    /* Per output column: left and right source offsets and the fraction. */
    std::vector<int32_t> left, right, fx;
    try {
        left.resize(size_t(ow));
        right.resize(size_t(ow));
        fx.resize(size_t(ow));
    } catch (...) {
        return ERR_LOWMEMORY;
    }
    for (int32_t i = 0; i < ow; ++i) {
        // Source position in 1/128 pixel. With sw 3 and ow 2, i = 1 gives 192: column 1 and
        // fraction 64, halfway to column 2.
        const int64_t q = int64_t(i) * sw * 128 / ow;
        const int32_t column = int32_t(q >> 7);
        left[size_t(i)] = column * sb;
        // The last column is its own right neighbour, so the blend never reads past the row.
        right[size_t(i)] = (column + 1 < sw ? column + 1 : sw - 1) * sb;
        fx[size_t(i)] = int32_t(q & 127);
    }
    const size_t stride = size_t(sw) * size_t(sb);
    return resize(source, sw, sh, sl, ow, oh, ol, out, [&](int32_t x, int32_t y) {
        const int64_t v = int64_t(y) * sh * 128 / oh;
        const int32_t row = int32_t(v >> 7), fy = int32_t(v & 127);
        const uint8_t *upper = source + size_t(row) * stride;
        const uint8_t *lower = source + size_t(row + 1 < sh ? row + 1 : sh - 1) * stride;
        const int32_t f = fx[size_t(x)];
        // The four weights add up to 128 * 128 = 16384, so the shift by 14 brings the sum back to
        // 0..255, rounding down. With fy 64 and f 0, values 10 above and 21 below give 15.
        const int32_t w00 = (128 - fy) * (128 - f), w01 = (128 - fy) * f, w10 = fy * (128 - f), w11 = fy * f;
        auto blend = [&](int channel) {
            const int32_t l = left[size_t(x)] + channel, r = right[size_t(x)] + channel;
            return uint8_t((upper[l] * w00 + upper[r] * w01 + lower[l] * w10 + lower[r] * w11) >> 14);
        };
        // Supplies the gray flag; the colour values are replaced by the blends below.
        Pixel p = readPixel(upper + left[size_t(x)], sl);
        const int first = lv::modeFirstColourByte(uint32_t(sl));
        p.r = blend(first);
        // A gray source has one byte per pixel, so blending first + 1 would mix in the
        // neighbouring pixel.
        if (!p.gray) {
            p.g = blend(first + 1);
            p.b = blend(first + 2);
        } else {
            p.g = p.b = p.r;
        }
        return p;
    });
}

int ResizeNearest(const uint8_t *source, int32_t sw, int32_t sh, int32_t sl, int32_t ow, int32_t oh, int32_t ol,
                  uint8_t **out)
{
    if (checkResize(source, sw, sh, sl, ow, oh, ol, out) != 0)
        return ERR_BADVALUE;
    const int sb = pixelBytes(sl);
    std::vector<int32_t> column;
    try {
        column.resize(size_t(ow));
    } catch (...) {
        return ERR_LOWMEMORY;
    }
    // Rounds down: with sw 5 and ow 3 the columns are 0, 1 and 3. The table holds byte offsets, so
    // sb is already included.
    for (int32_t i = 0; i < ow; ++i)
        column[size_t(i)] = int32_t(int64_t(i) * sw / ow) * sb;
    const size_t stride = size_t(sw) * size_t(sb);
    return resize(source, sw, sh, sl, ow, oh, ol, out, [&](int32_t x, int32_t y) {
        const size_t row = size_t(int64_t(y) * sh / oh);
        return readPixel(source + row * stride + size_t(column[size_t(x)]), sl);
    });
}

int RotateLeft90(uint8_t *source, int32_t width, int32_t height, int32_t sl, int32_t ol, uint8_t **out)
{
    /* Source column x becomes output row width - 1 - x, read top-down. */
    return rotate(source, width, height, sl, ol, out, true, [width](int32_t x, int32_t y, int32_t &ox, int32_t &oy) {
        // In a 3 x 2 source the top right pixel (2, 0) goes to (0, 0) and the top left one to (0,
        // 2).
        ox = y;
        oy = width - 1 - x;
    });
}

int Rotate180(uint8_t *source, int32_t width, int32_t height, int32_t sl, int32_t ol, uint8_t **out)
{
    // Rows keep their width here, so quarter is false.
    return rotate(source, width, height, sl, ol, out, false,
                  [width, height](int32_t x, int32_t y, int32_t &ox, int32_t &oy) {
                      ox = width - 1 - x;
                      oy = height - 1 - y;
                  });
}

int RotateRight90(uint8_t *source, int32_t width, int32_t height, int32_t sl, int32_t ol, uint8_t **out)
{
    /* Source column x becomes output row x, read bottom-up. */
    return rotate(source, width, height, sl, ol, out, true, [height](int32_t x, int32_t y, int32_t &ox, int32_t &oy) {
        // In a 3 x 2 source the top left pixel (0, 0) goes to (1, 0) and the bottom left one (0,
        // 1) to (0, 0).
        ox = height - 1 - y;
        oy = x;
    });
}
