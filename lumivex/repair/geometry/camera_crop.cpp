/*
 * camera_crop.cpp - the rotation, gray step, margin trim and corner order
 * of the camera page crop.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera_crop.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "primitives/histogram.h"
#include "primitives/scaling.h"
#include "primitives/two_level.h"
#include "work_block.h"

namespace {

constexpr const char *kSource = "CropDeskewForCamera";

// Bytes of a colour layout's pixel: gray has no colour layout.
int layoutBytes(int32_t layout)
{
    const uint32_t bytes = lv::modePixelBytes(uint32_t(layout));
    return bytes >= 3 ? int(bytes) : 0;
}

// The page colour of one histogram: the first top from 250 down that
// stands above its neighbours and above `share` of the mode's count.
int32_t pageLevel(int32_t (&h)[256], int32_t share, bool strictLeft, int32_t *peak)
{
    // Bins 0 and 255 stay out of the mode, so clipped black or white cannot become it; on equal
    // counts the darkest level wins.
    int32_t mode = 1;
    for (int v = 1; v <= 254; ++v)
        if (h[v] > h[mode])
            mode = v;
    // Read before the smoothing, so the test below sets smoothed counts against the raw one: with
    // a mode of 900 pixels and a share of 2 a top needs more than 450.
    const int32_t modeCount = h[mode];
    SmoothHistogram5(h);
    for (int c = 250; c >= 5; --c) {
        // Equal direct neighbours are allowed, so a top two bins wide still counts. The strict
        // form asks for lower counts two bins away on both sides, not only on the left. Starting
        // at 250 keeps c + 2 in the table.
        const bool top = h[c] >= h[c + 1] && h[c] >= h[c - 1] &&
                         (strictLeft ? h[c] > h[c + 2] && h[c] > h[c - 2] : h[c] >= h[c + 2] && h[c] >= h[c - 2]);
        if (top && h[c] > modeCount / share) {
            *peak = h[c];
            return c;
        }
    }
    *peak = modeCount;
    return mode;
}

// Six or more empty lines in a row are margin; with `edgeRule` a line
// that ends a run reaching the image's edge is margin too.
struct MarginScan {
    const uint8_t *mask;
    int32_t w;
    bool columns; // scan columns (else rows)
    int32_t spanFrom, spanTo;
    bool empty(int32_t line) const
    {
        for (int32_t k = spanFrom; k <= spanTo; ++k) {
            const int64_t p = columns ? int64_t(k) * w + line : int64_t(line) * w + k;
            if (mask[p] == 255)
                return false;
        }
        return true;
    }
    int32_t scan(int32_t from, int32_t to, int32_t fallback, bool edgeRule) const
    {
        const int32_t step = from <= to ? 1 : -1;
        int32_t run = 0, found = fallback;
        for (int32_t line = from;; line += step) {
            if (empty(line)) {
                if (++run >= 6)
                    found = line;
            } else {
                if (edgeRule && run > 0 && run == std::abs(line - from))
                    found = line;
                run = 0;
            }
            if (line == to)
                break;
        }
        return found;
    }
};

} // namespace

long CDFCDeskewOnly(const CDFCRotation &rq, NIDATA *ni)
{
    MDBG(0x80000001, "", "", "[%s:%d] %s in: \n", kSource, __LINE__, "CDFCDeskewOnly");
    const int32_t srcLayout = ni->InImage.ScanMode & 0x7F;
    if (ni->OutImage.OutMode == 0)
        ni->OutImage.OutMode = ni->InImage.ScanMode;
    const int32_t outLayout = ni->OutImage.OutMode & 0x7F;
    // These two source layouts force colour sampling whatever type the caller passed; callers that
    // rotate a one-byte mask therefore pass a record with another ScanMode.
    const int32_t type = (srcLayout == 8 || srcLayout == 16) ? 4 : rq.type;
    const bool colour = type == 3 || type == 4;
    const int32_t cols = rq.xEnd - rq.xStart;
    if (rq.xOffset == 0 && rq.yOffset == 0 && rq.angle == 0.0 && cols == rq.srcWidth &&
        rq.height - rq.yStart == rq.srcHeight) {
        const int bytes = type == 3 ? 3 : type == 1 ? 1 : 0;
        std::memcpy(rq.target, rq.src, size_t(rq.srcWidth) * rq.srcHeight * bytes);
        MDBG(0x80000001, "", "", "[%s:%d] %s out(Success): \n", kSource, __LINE__, "CDFCDeskewOnly");
        return 0;
    }
    // Fixed point with 11 fraction bits, truncated towards zero: one degree gives a sine of 35
    // (0.01745 x 2048 = 35.7).
    const int64_t Sn = int64_t(2048.0 * std::sin(rq.angle)), Cs = int64_t(2048.0 * std::cos(rq.angle));
    const int inBytes = colour ? layoutBytes(srcLayout) : 1, outBytes = colour ? layoutBytes(outLayout) : 1;
    if (inBytes == 0 || outBytes == 0)
        return 0;
    const int inOff = colour ? lv::modeFirstColourByte(uint32_t(srcLayout)) : 0;
    const int outOff = colour ? lv::modeFirstColourByte(uint32_t(outLayout)) : 0;
    const int channels = colour ? 3 : 1;
    const int64_t stride = int64_t(rq.srcWidth) * inBytes;
    for (int32_t j = 0; j < rq.height; ++j) {
        const int64_t y = int64_t(rq.yStart) + rq.yOffset + j;
        uint8_t *row = rq.target + int64_t(j) * cols * outBytes;
        for (int32_t i = 0; i < cols; ++i) {
            const int64_t x = int64_t(rq.xStart) + rq.xOffset + i;
            // The inverse mapping: each target position is turned back into the source, so
            // rounding leaves no holes in the target. The offsets are added before the turn and
            // thus count in rotated coordinates.
            const int64_t sx = x * Cs - y * Sn, sy = x * Sn + y * Cs;
            const int64_t ix = sx >> 11, iy = sy >> 11, fx = sx & 2047, fy = sy & 2047;
            // The blend reads column ix + 1 and row iy + 1, hence the limit of size - 2. A skipped
            // pixel keeps what the caller put there, so the target has to be filled beforehand.
            if (sx < 0 || sy < 0 || ix > rq.srcWidth - 2 || iy > rq.srcHeight - 2)
                continue;
            const uint8_t *p = rq.src + iy * stride + ix * inBytes + inOff;
            uint8_t *o = row + int64_t(i) * outBytes;
            if (colour && outBytes == 4)
                o[outLayout == 8 ? 3 : 0] = 0;
            for (int c = 0; c < channels; ++c) {
                // The four weights add up to 2048 x 2048 = 2^22, which the shift by 22 takes out
                // again, rounding down: halfway between 100 and 201 gives 150.
                const int64_t v = p[c] * (2048 - fx) * (2048 - fy) + p[inBytes + c] * fx * (2048 - fy) +
                                  p[stride + c] * (2048 - fx) * fy + p[stride + inBytes + c] * fx * fy;
                o[outOff + c] = uint8_t(v >> 22);
            }
        }
    }
    MDBG(0x80000001, "", "", "[%s:%d] %s out(Success): \n", kSource, __LINE__, "CDFCDeskewOnly");
    return 0;
}

long CDFCColor2Gray(uint8_t *target, const uint8_t *source, int32_t red, int32_t green, int32_t blue, NIDATA *ni)
{
    const int64_t w = ni->InImage.Pixel, h = ni->InImage.Line;
    const uint8_t filter = ni->OutImage.Gray.ColorFilter;
    MDBG(0x80000001, "", "", "[%s:%d] %s In: filter=%d, lines=%d, pixels=%d\n", kSource, __LINE__, "CDFCColor2Gray",
         filter, int(h), int(w));
    if (ni->InImage.BitsPerPixel == 8) {
        if (target != nullptr) {
            std::memcpy(target, source, size_t(w * h));
            ni->OutImage.ImageHeight = uint32_t(h);
            ni->OutImage.ImageWidth = uint32_t(w);
        }
        return 0;
    }
    const int64_t sum = int64_t(red) + green + blue;
    for (int64_t p = 0; p < w * h; ++p) {
        const uint8_t *s = source + p * 3;
        int64_t v;
        // A filter other than 0 beats the weights: 2 takes byte 1, 3 takes byte 2, any other value
        // byte 0.
        if (filter != 0)
            v = s[filter == 2 ? 1 : filter == 3 ? 2 : 0];
        else if (red == 1 && green == 0 && blue == 0)
            v = s[0];
        else if (red == 3 && green == 6 && blue == 1)
            v = (3 * s[0] + 6 * s[1] + s[2]) / 10;
        else if (sum == 0)
            v = s[0]; // weights that add up to nothing weigh nothing
        else
            v = (red * s[0] + green * s[1] + blue * s[2]) / sum;
        // Negative weights can push the mean out of a byte: weights 2, -1, 0 on (200, 0, 0) give
        // 400, stored as 255.
        target[p] = uint8_t(std::clamp<int64_t>(v, 0, 255));
    }
    ni->OutImage.ImageHeight = uint32_t(h);
    ni->OutImage.ImageWidth = uint32_t(w);
    return 0;
}

// {5, 3, 9, 1} becomes {1, 5, 3, 9}. Of equal minima the first is moved.
int CDFCMinToFront(int32_t values[4])
{
    int least = 0;
    for (int k = 1; k < 4; ++k)
        if (values[k] < values[least])
            least = k;
    const int32_t v = values[least];
    for (int k = least; k > 0; --k)
        values[k] = values[k - 1];
    values[0] = v;
    return 0;
}

long CDFCFillEdge(const uint8_t *rotated, int32_t width, int32_t height, uint16_t resolution, uint8_t **target,
                  int32_t *outWidth, int32_t *outHeight, NIDATA *ni)
{
    (void)resolution;
    // The margins are searched on a copy reduced by r, aimed at a shorter side of 300 pixels: 2480
    // x 3508 gives r = 8 and 310 x 438. A factor above 20 drops to 10, which leaves a larger copy.
    int32_t r = std::min(width, height) / 300;
    r = r < 1 ? 1 : r > 20 ? 10 : r;
    const int32_t w = width / r, h = height / r;
    if (w < 8 || h < 8)
        return -4002; // too small to hold a page and its margins
    const uint64_t n = uint64_t(w) * uint64_t(h);
    // gray is used twice: as the reduced image for 8-bit input and, once the mask is built, as the
    // buffer for its eroded copy.
    lvgeo::WorkBlock<uint8_t> gray(n, true), mask(n, true);
    if (!gray || !mask)
        return -4001;
    // The middle quarter of each axis is taken to show page, so its histogram yields the page
    // colour; for w = 310 it is columns 114 to 189. Below 8 pixels an axis would have no such
    // window.
    const int64_t x0 = 3 * (w / 8), x1 = 5 * (w / 8), y0 = 3 * (h / 8), y1 = 5 * (h / 8);
    const int bits = ni->InImage.BitsPerPixel;
    int bytes = 0;
    if (bits == 8) {
        uint8_t *out = gray.get();
        const int e = LVScaling(rotated, width, height, width, 2, &out, w, h, w, 2, 8, 3);
        if (e != 0)
            return e;
        int32_t hist[256] = {};
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x)
                ++hist[gray[y * w + x]];
        int32_t peak = 0;
        const int32_t level = pageLevel(hist, 2, true, &peak);
        for (uint64_t p = 0; p < n; ++p)
            mask[p] = std::abs(int(gray[p]) - level) <= 60 ? 255 : 0;
        bytes = 1;
    } else if (bits == 24) {
        lvgeo::WorkBlock<uint8_t> colour(n * 3, true);
        if (!colour)
            return -4001;
        uint8_t *out = colour.get();
        const int e = LVScaling(rotated, width, height, width * 3, 4, &out, w, h, w * 3, 4, 24, 3);
        if (e != 0)
            return e;
        int32_t level[3];
        for (int c = 0; c < 3; ++c) {
            int32_t hist[256] = {};
            for (int64_t y = y0; y < y1; ++y)
                for (int64_t x = x0; x < x1; ++x)
                    ++hist[colour[(y * w + x) * 3 + c]];
            int32_t peak = 0;
            level[c] = pageLevel(hist, 5, false, &peak);
            // pageLevel cannot return 255, so pure white needs this test of its own.
            if (peak < hist[255])
                level[c] = 255; // white dominates the smoothed histogram
        }
        for (uint64_t p = 0; p < n; ++p) {
            const uint8_t *px = colour.get() + p * 3;
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(int(px[c]) - level[c]) <= 60;
            mask[p] = near ? 255 : 0;
        }
        bytes = 3;
    } else {
        MDBG(0x80000001, "", "", "\n<=Out %s <CropDeskewForCamera>(Input mode is not support!)\n[%s:%d]  \n",
             "CDFCFillEdge", kSource, __LINE__);
        return -4002;
    }
    // Opening: specks of page colour in the margin go, the page stays.
    if (ErodeBinary3x3(mask.get(), w, h, gray.get(), w, h, 255) != 0 ||
        DilateBinary3x3(gray.get(), w, h, mask.get(), w, h, 255) != 0)
        return -4001;
    // The first pass tests full lines. The second tests each line only within the bounds the first
    // found for the other axis, so marks beyond those bounds no longer make a line count as page.
    const MarginScan cols{mask.get(), w, true, 0, h - 1}, rows{mask.get(), w, false, 0, w - 1};
    const int32_t left1 = cols.scan(0, int32_t(x0), 0, false), right1 = cols.scan(w - 1, int32_t(x1), w - 1, false);
    const int32_t top1 = rows.scan(0, int32_t(y0), 0, false), bottom1 = rows.scan(h - 1, int32_t(y1), h - 1, false);
    const MarginScan cols2{mask.get(), w, true, top1, bottom1}, rows2{mask.get(), w, false, left1, right1};
    const int32_t left2 = cols2.scan(0, int32_t(x0), 0, true), right2 = cols2.scan(w - 1, int32_t(x1), right1, true);
    const int32_t top2 = rows2.scan(0, int32_t(y0), 0, true), bottom2 = rows2.scan(h - 1, int32_t(y1), bottom1, true);
    int64_t left = 0, top = 0, right = width - 1, bottom = height - 1;
    // All four scans ending at their inner limits is taken as no page found, and the whole image
    // is kept.
    if (!(right2 == x1 && left2 == x0 && bottom2 == y1 && top2 == y0)) {
        left = int64_t(r) * left2;
        top = int64_t(r) * top2;
        // The last reduced line stands for the true edge: width 2485 with r = 8 has w = 310, and 8
        // x 309 = 2472 would lose the columns up to 2484.
        right = right2 == w - 1 ? width - 1 : int64_t(r) * right2;
        bottom = bottom2 == h - 1 ? height - 1 : int64_t(r) * bottom2;
    }
    const int64_t tw = right + 1 - left, th = bottom + 1 - top;
    *outWidth = int32_t(tw);
    *outHeight = int32_t(th);
    // A buffer brought by the caller must hold tw x th x bytes; width x height x bytes is enough
    // for every result.
    uint8_t *out = *target;
    if (out == nullptr) {
        lvgeo::WorkBlock<uint8_t> made(uint64_t(tw) * uint64_t(th) * bytes, false);
        if (!made) {
            MDBG(0x80000001, "", "", "\n<=Out %s <CropDeskewForCamera>(Low memory!)\n[%s:%d]  \n", "CDFCFillEdge",
                 kSource, __LINE__);
            return -4001;
        }
        out = made.release();
        *target = out;
    }
    for (int64_t y = 0; y < th; ++y)
        std::memcpy(out + y * tw * bytes, rotated + ((top + y) * width + left) * bytes, size_t(tw * bytes));
    return 0;
}
