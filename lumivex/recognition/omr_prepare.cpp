// OMR preparation: the page reduced to gray at full or half size with a
// histogram threshold, and the dark-core mask that keeps only the cores
// of large dark areas (marks survive, strokes and thin lines go).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame/logger.h"
#include "recognition/omr.h"

namespace {

// Turns a page into a tightly packed gray image with a binarising threshold, and reduces a gray
// image to a mask of dark cores. OMRGrayReduce fills the gray buffer and a histogram in one pass,
// then histogramThreshold derives the level that is stored beside the reduced size. The mask
// functions take a gray buffer and a threshold and overwrite the buffer in place, so gray levels
// needed later have to be copied first.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "OMRCorrect.c";

// The histogram threshold: two class means, at most five rounds.
uint8_t histogramThreshold(const std::array<uint32_t, 256> &hist, float sum, int64_t inputPixels)
{
    int64_t t = int64_t(sum / float(std::max<int64_t>(1, inputPixels)));
    int64_t g = t;
    // Each round moves t to the midpoint of the mean below t and the mean from t to 254, and stops
    // once the move is 4 or less. Level 255 is left out, so pure white does not pull the upper
    // mean. With 99 pixels at 100 and 100 at 240, t starts at 170, lower is 9900 / 100 = 99, upper
    // is 240, and g = 169 ends the loop.
    for (int round = 0; round < 5; ++round) {
        double n = 1, m = 0;
        for (int64_t k = 0; k < std::min<int64_t>(t, 256); ++k) {
            n += hist[size_t(k)];
            m += double(k) * hist[size_t(k)];
        }
        const int64_t lower = t <= 0 ? 0 : int64_t(m / std::max(1.0, n));
        double upper = 0;
        if (t <= 254) {
            double c = 0, u = 0;
            for (int64_t k = std::max<int64_t>(t, 0); k <= 254; ++k) {
                c += hist[size_t(k)];
                u += double(k) * hist[size_t(k)];
            }
            upper = u / std::max(1.0, c);
        }
        g = int64_t((upper + double(lower)) * 0.5);
        if (std::llabs(t - g) <= 4)
            break;
        t = g;
    }
    // The result never falls below 128, which is also what a page of nothing but 255 gets.
    return g > 127 ? uint8_t(std::min<int64_t>(g, 255)) : 128;
}

uint8_t grayOf(const uint8_t *p, int64_t bpp) { return bpp == 3 ? uint8_t((3 * p[0] + 6 * p[1] + p[2]) / 10) : p[0]; }

} // namespace

int OMRGrayReduce(const lv::recog::OmrPage &page, int direction, int scale, uint8_t *dst,
                  lv::recog::OmrReduced *reduced)
{
    MDBG(kLog, "", "", "%d:[%s:%d] In - pixel=%d, line=%d, bytes=%d, sampleperpixel=%d, direction=%d, scale=%d\n", 0,
         kSource, __LINE__, int(page.width), int(page.height), int(page.bytesPerLine), int(page.bytesPerPixel),
         direction, scale);
    const int s = scale > 0 ? 1 : 0;
    // An odd last column or row drops out at half size: a width of 101 gives 50. dst has to hold w
    // * h bytes, without row padding.
    const int64_t w = page.width >> s, h = page.height >> s, bpp = page.bytesPerPixel;
    std::array<uint32_t, 256> hist{};
    float sum = 0;
    for (int64_t y = 0; y < h; ++y) {
        // At half size this picks rows 0, 2, 4 and so on; the odd rows are not read.
        const uint8_t *row = page.pixels + (y << s) * page.bytesPerLine;
        uint8_t *out = dst + y * w;
        for (int64_t x = 0; x < w; ++x) {
            uint8_t v;
            if (s == 0) {
                v = grayOf(row + x * bpp, bpp);
            } else if (bpp == 3) {
                const uint8_t *a = row + 2 * x * 3, *b = a + 3;
                // Both pixels are summed before the one division, so the weights 3 + 6 + 1 count
                // twice, giving 20, and rounding happens once.
                v = uint8_t((3 * (a[0] + b[0]) + 6 * (a[1] + b[1]) + (a[2] + b[2])) / 20);
            } else if (bpp == 1) {
                v = uint8_t((row[2 * x] + row[2 * x + 1]) >> 1);
            } else {
                const uint8_t *a = row + 2 * x * bpp;
                v = uint8_t((a[0] + a[1]) >> 1);
            }
            out[x] = v;
            ++hist[v];
            sum += float(v);
        }
    }
    reduced->width = w;
    reduced->height = h;
    reduced->threshold = histogramThreshold(hist, sum, page.width * page.height);
    MDBG(kLog, "", "", "%d:[%s:%d] out - des_pixel=%d, des_line=%d\n", 0, kSource, __LINE__, int(w), int(h));
    return 0;
}

namespace lv::recog {

void omrDarkCoreMask(uint8_t *image, int64_t width, int64_t height, uint8_t threshold)
{
    // With a window of 9, a pixel stays 0 only if everything up to four pixels away in each
    // direction is below threshold. A 9 x 9 dark square on a light ground leaves a single 0.
    OMRWindowMask(image, width, height, 9, threshold);
}

} // namespace lv::recog

void OMRWindowMask(uint8_t *image, int64_t width, int64_t height, int n, uint8_t threshold)
{
    if (width <= 0 || height <= 0 || n < 1)
        return;
    // For 3 the outermost pixels keep their gray value, whereas the general path sets each pixel
    // to 0 or 255. The results go to a copy because later tests still need the original levels.
    if (n == 3) {
        std::vector<uint8_t> work(image, image + width * height);
        for (int64_t y = 1; y + 1 < height; ++y)
            for (int64_t x = 1; x + 1 < width; ++x) {
                bool light = false;
                for (int64_t dy = -1; dy <= 1 && !light; ++dy)
                    for (int64_t dx = -1; dx <= 1 && !light; ++dx)
                        light = image[(y + dy) * width + x + dx] >= threshold;
                work[size_t(y * width + x)] = light ? 255 : 0;
            }
        std::copy(work.begin(), work.end(), image);
        return;
    }
    // The window of (n | 1) pixels is separable: a pixel is light when a
    // light pixel lies within r along its row, then within r down its
    // column (the outside is dark).
    const int64_t r = n >> 1;
    std::vector<uint8_t> rows(size_t(width * height), 0);
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t *in = image + y * width;
        // Starts below x - r for x = 0, so a row without light pixels stays dark: with r = 4 it is
        // -6 against -4.
        int64_t lastLight = -(r + 1) - 1;
        // Light pixels ahead are found by a look-ahead of r.
        for (int64_t x = 0; x < std::min(width, r); ++x)
            if (in[x] >= threshold)
                lastLight = x;
        for (int64_t x = 0; x < width; ++x) {
            if (x + r < width && in[x + r] >= threshold)
                lastLight = x + r;
            // lastLight is the furthest light pixel up to x + r, so one comparison covers the
            // window whatever its size. With r = 4 and a light pixel at 10, x from 6 to 14 is
            // marked and 15 is not.
            rows[size_t(y * width + x)] = lastLight >= x - r ? 1 : 0;
        }
    }
    for (int64_t x = 0; x < width; ++x) {
        int64_t lastLight = -(r + 1) - 1;
        for (int64_t y = 0; y < std::min(height, r); ++y)
            if (rows[size_t(y * width + x)] != 0)
                lastLight = y;
        for (int64_t y = 0; y < height; ++y) {
            if (y + r < height && rows[size_t((y + r) * width + x)] != 0)
                lastLight = y + r;
            image[y * width + x] = lastLight >= y - r ? 255 : 0;
        }
    }
}
