// Direction of the longest straight ink run through every pixel of a
// two-level image, and its debug view.
#include <cstring>

#include "frame/logger.h"
#include "orientation/stroke.h"
#include "primitives/arrays.h"

namespace {

// Each inner ink pixel gets four run lengths, and the direction that wins among them is written to
// the caller's code map. StrokeAnalysis sweeps downwards and rightwards, so a pixel takes its
// lengths from neighbours already done and scans the image only where the neighbour holds 0; the
// maps must therefore read 0 wherever no run was stored. The code map is read as well as written,
// so it needs contents beforehand. DrawStrokeSection separately paints marked pixels over the gray
// image.
struct RunMaps {
    uint8_t *h = nullptr, *v = nullptr, *d1 = nullptr, *d2 = nullptr;
    ~RunMaps()
    {
        FreeArrayU8(&h);
        FreeArrayU8(&v);
        FreeArrayU8(&d1);
        FreeArrayU8(&d2);
    }
};

struct Image {
    const uint8_t *pixels;
    int32_t width, height, step;
    bool ink(int32_t row, int32_t col) const { return pixels[int64_t{row} * step + col] == 255; }
};

// Ink pixels from (row, col) towards the upper side, column moving by dc
// per row, up to and including the first that is not ink; 0 when the walk
// runs past row 0 (a run cut by the top is no run).
uint8_t upwardRun(const Image &im, int32_t row, int32_t col, int32_t dc)
{
    int32_t n = 0;
    for (int32_t r = row, c = col;; --r, c += dc) {
        if (r < 0)
            return 0;
        // Leaving through the left or right side ends a run just as paper does; only the top turns
        // the length into 0.
        if (c < 0 || c >= im.width || !im.ink(r, c))
            return uint8_t(n);
        ++n;
    }
}

// The starting pixel counts: from column 5, with the first paper at column 9, the result is 4. A
// run that reaches the right edge gives 0.
uint8_t rightwardRun(const Image &im, int32_t row, int32_t col)
{
    for (int32_t c = col + 1; c < im.width; ++c)
        if (!im.ink(row, c))
            return uint8_t(c - col);
    return 0;
}

// The dominant direction's code, the row's column-1 code for a short run,
// or nothing (-1).
int dominantCode(uint8_t h, uint8_t v, uint8_t d1, uint8_t d2, uint8_t rowCode)
{
    const uint8_t runs[4] = {v, h, d1, d2};
    const uint8_t codes[4] = {kDirVertical, kDirHorizontal, kDirUpRight, kDirUpLeft};
    const uint8_t longEnough[4] = {9, 9, 5, 5};
    for (int k = 0; k < 4; ++k) {
        // The winner must exceed 3 and be strictly longer than the other three, so a tie for the
        // longest gives -1. With h = 6 and the rest 2, h wins but stays below 9 and the row's code
        // is returned.
        bool dominates = runs[k] > 3;
        for (int o = 0; o < 4 && dominates; ++o)
            dominates = o == k || runs[k] > runs[o];
        if (dominates)
            return runs[k] >= longEnough[k] ? codes[k] : rowCode;
    }
    return -1;
}

} // namespace

void StrokeAnalysis(const uint8_t *image, uint8_t *codes, int32_t width, int32_t height, int32_t step)
{
    LVLOG(1, "in \n");
    RunMaps m;
    const uint64_t bytes = uint64_t(step > 0 ? step : 0) * uint64_t(height > 0 ? height : 0);
    if (width > 2 && height > 2 && step >= width && bytes <= UINT32_MAX && AllocArrayU8(uint32_t(bytes), &m.h) &&
        AllocArrayU8(uint32_t(bytes), &m.v) && AllocArrayU8(uint32_t(bytes), &m.d1) &&
        AllocArrayU8(uint32_t(bytes), &m.d2)) {
        const Image im{image, width, height, step};
        for (int32_t r = 1; r < height - 1; ++r)
            for (int32_t c = 1; c < width - 1; ++c) {
                if (!im.ink(r, c))
                    continue;
                const int64_t at = int64_t{r} * step + c;
                // The pixels of a horizontal run share one length, while the other maps count from
                // the run's upper end to this pixel.
                m.h[at] = m.h[at - 1] ? m.h[at - 1] : rightwardRun(im, r, c);
                m.v[at] = m.v[at - step] ? uint8_t(m.v[at - step] + 1) : upwardRun(im, r, c, 0);
                m.d1[at] = m.d1[at - step + 1] ? uint8_t(m.d1[at - step + 1] + 1) : upwardRun(im, r, c, 1);
                m.d2[at] = m.d2[at - step - 1] ? uint8_t(m.d2[at - step - 1] + 1) : upwardRun(im, r, c, -1);
                // Column 1 comes first in its row, so later pixels see the code it was just given.
                const int code = dominantCode(m.h[at], m.v[at], m.d1[at], m.d2[at], codes[int64_t{r} * step + 1]);
                if (code >= 0)
                    codes[at] = uint8_t(code);
            }
    }
    LVLOG(1, "out\n");
}

void DrawStrokeSection(const uint8_t *gray, const uint8_t *mark, int32_t width, int32_t height, int32_t step)
{
    LVLOG(1, "in \n");
    uint8_t *picture = nullptr;
    const uint64_t bytes = 3 * uint64_t(step > 0 ? step : 0) * uint64_t(height > 0 ? height : 0);
    if (width > 0 && step >= width && bytes > 0 && bytes <= UINT32_MAX && AllocArrayU8(uint32_t(bytes), &picture)) {
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c) {
                const int64_t at = int64_t{r} * step + c;
                uint8_t *p = &picture[3 * at];
                if (mark[at] != 0)
                    p[0] = 255, p[1] = 0, p[2] = 0;
                else
                    std::memset(p, gray[at], 3);
            }
        MDBG_IMG(0, picture, width, height, 3 * int64_t{width}, 4, 200, 200, "strokeSection.tif");
        FreeArrayU8(&picture);
    }
    LVLOG(1, "out\n");
}
