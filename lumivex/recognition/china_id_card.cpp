// Chinese identity-card side detection: a small gray working image, its
// dark structure per quadrant, thickened, measured in fixed rectangles of
// the card's front and rear, each side upright and turned by 180 degrees.
#include "recognition/china_id_card.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "primitives/scaling.h"
#include "primitives/two_level.h"

namespace {

// Decides whether a scan shows the front or the rear of a card by how much dark structure falls
// into fixed rectangles. detectChinaCardSide scales the page to a small gray image, marks pixels
// darker than a threshold set per quadrant, drops lone pixels and thickens the rest, so that text
// lines become nearly solid blocks. The dark share of each rectangle is then held against its
// limit, upright and turned, front before rear. The order matters: specks have to go before the
// thickening, which would enlarge them.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "DetectChinaIDCard";

enum class Limit {
    above,
    below
};
// Corners are working-image pixels and both ends are inclusive. The limit is a share of dark
// pixels from 0 to 1, compared strictly, so a share equal to the limit fails for either kind.
struct CardRect {
    int32_t x0, y0, x1, y1;
    double limit;
    Limit kind;
};

// All nine must hold at once; the last two are areas that have to stay light. The first covers 126
// x 25 = 3150 pixels, so at least 1576 must be dark.
constexpr std::array<CardRect, 9> kFront{{
    {40, 42, 165, 66, 0.5, Limit::above},
    {40, 79, 222, 105, 0.4, Limit::above},
    {40, 118, 264, 143, 0.5, Limit::above},
    {40, 159, 306, 186, 0.5, Limit::above},
    {40, 259, 156, 283, 0.7, Limit::above},
    {177, 261, 446, 285, 0.7, Limit::above},
    {320, 44, 472, 238, 0.3, Limit::above},
    {246, 18, 319, 103, 0.3, Limit::below},
    {47, 223, 283, 244, 0.3, Limit::below},
}};

// The last three must stay light. The largest x (478) and y (294) here fix the minimum working
// size below, so a rectangle reaching further needs those constants raised too.
constexpr std::array<CardRect, 14> kRear{{
    {39, 39, 103, 106, 0.8, Limit::above},
    {162, 28, 431, 61, 0.7, Limit::above},
    {151, 87, 188, 127, 0.8, Limit::above},
    {216, 87, 250, 127, 0.8, Limit::above},
    {282, 87, 313, 127, 0.7, Limit::above},
    {348, 87, 377, 127, 0.8, Limit::above},
    {413, 87, 447, 127, 0.8, Limit::above},
    {123, 231, 189, 247, 0.7, Limit::above},
    {210, 231, 328, 248, 0.8, Limit::above},
    {123, 272, 191, 290, 0.7, Limit::above},
    {210, 272, 408, 290, 0.8, Limit::above},
    {24, 152, 106, 294, 0.3, Limit::below},
    {129, 153, 285, 203, 0.4, Limit::below},
    {423, 147, 478, 292, 0.3, Limit::below},
}};

// The smallest working image that holds every rectangle of both sides.
constexpr int32_t kMinWorkWidth = 479, kMinWorkHeight = 295;

// A buffer of the library's allocator, released on every way out.
struct Buffer {
    uint8_t *p = nullptr;
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    ~Buffer() { FreeMemory(p); }
    // Meant for one call per buffer, since p is overwritten without a release. Sizes above 32 bits
    // are refused because the cast for AllocateMemory would cut them to a smaller block.
    bool take(uint64_t size)
    {
        if (size == 0 || size > UINT32_MAX)
            return false;
        p = static_cast<uint8_t *>(AllocateMemory(nullptr, uint32_t(size), LV_ALLOC_ZERO));
        return p != nullptr;
    }
};

/* The threshold of one quadrant from its histogram and mean. */
int quadrantThreshold(const std::array<uint32_t, 256> &hist, int64_t sum, int64_t count)
{
    const int t0 = count > 0 ? int(sum / count) - 30 : -30;
    int t = t0;
    // The start is the mean less 30. If more than 80 pixels have exactly that level, the threshold
    // moves down to the nearest level with at most 79, away from a crowded part of the histogram.
    // Mean 150 gives 120; if level 95 is the first that sparse, the result is 95.
    if (t0 > 0 && hist[size_t(t0)] > 80) {
        int candidate = t0;
        for (int k = t0 - 1; k >= 1; --k)
            if (hist[size_t(k)] <= 79) {
                t = k;
                candidate = k;
                break;
            }
        // A descent to 89 or lower is taken back in part: the start is kept if it has at most 119
        // pixels, otherwise the nearest lower level with at most 119 is used. If the first search
        // ended at 80 but level 100 already has 110 pixels, the result can be 100.
        if (candidate <= 89) {
            if (hist[size_t(t0)] <= 119) {
                t = t0;
            } else {
                for (int k = t0 - 1; k >= 1; --k)
                    if (hist[size_t(k)] <= 119) {
                        t = k;
                        break;
                    }
            }
        }
    }
    return t;
}

/* Dark (255) where a pixel lies below its quadrant's threshold. */
void markDark(const uint8_t *gray, uint8_t *dark, int32_t w, int32_t h)
{
    // The halves share no pixel and leave none out: width 500 splits into 0..250 and 251..499. A
    // side of one pixel makes the second range empty, which the test below skips.
    const int32_t hx = w / 2, hy = h / 2;
    const int32_t xs[2][2] = {{0, hx}, {hx + 1, w - 1}};
    const int32_t ys[2][2] = {{0, hy}, {hy + 1, h - 1}};
    for (const auto &yr : ys)
        for (const auto &xr : xs) {
            if (yr[0] > yr[1] || xr[0] > xr[1])
                continue;
            std::array<uint32_t, 256> hist{};
            int64_t sum = 0, count = 0;
            for (int32_t y = yr[0]; y <= yr[1]; ++y)
                for (int32_t x = xr[0]; x <= xr[1]; ++x) {
                    const uint8_t v = gray[int64_t(y) * w + x];
                    ++hist[v];
                    sum += v;
                    ++count;
                }
            const int t = quadrantThreshold(hist, sum, count);
            for (int32_t y = yr[0]; y <= yr[1]; ++y)
                for (int32_t x = xr[0]; x <= xr[1]; ++x) {
                    const int64_t k = int64_t(y) * w + x;
                    // A threshold of 0 or less marks nothing, so a quadrant with a mean of 30 or
                    // lower comes out entirely light.
                    dark[k] = gray[k] < t ? 255 : 0;
                }
        }
}

/* Single dark pixels inside the image whose four neighbours are light. */
void removeSpecks(uint8_t *dark, int32_t w, int32_t h)
{
    // Working in place is independent of scan order: a pixel is cleared only if its four
    // neighbours are already 0, so no later test changes. Diagonal contact does not save a pixel.
    // The outer rows and columns are left out because they lack a neighbour.
    for (int32_t y = 1; y + 1 < h; ++y)
        for (int32_t x = 1; x + 1 < w; ++x) {
            uint8_t *p = dark + int64_t(y) * w + x;
            if (*p == 255 && p[-1] == 0 && p[1] == 0 && p[-w] == 0 && p[w] == 0)
                *p = 0;
        }
}

double darkRatio(const uint8_t *img, int32_t w, int32_t h, const CardRect &r, bool turned)
{
    int32_t x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1;
    // Turning by 180 degrees maps x to w - 1 - x, so the two ends also swap: with w = 500, columns
    // 40..165 become 334..459.
    if (turned) {
        x0 = w - 1 - r.x1;
        x1 = w - 1 - r.x0;
        y0 = h - 1 - r.y1;
        y1 = h - 1 - r.y0;
    }
    int64_t n = 0;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            n += img[int64_t(y) * w + x] == 255 ? 1 : 0;
    return double(n) / (double(x1 - x0 + 1) * double(y1 - y0 + 1));
}

template <size_t N>
bool sidePasses(const uint8_t *img, int32_t w, int32_t h, const std::array<CardRect, N> &rects, bool turned,
                const char *name)
{
    bool pass = true;
    for (size_t i = 0; i < N; ++i) {
        const double ratio = darkRatio(img, w, h, rects[i], turned);
        MDBG(kLog, "", "", "%s[%d] = %f\n", name, int(i), ratio);
        // The ratio is computed before this test, so all rectangles are measured and logged even
        // after one has failed.
        pass = pass && (rects[i].kind == Limit::above ? ratio > rects[i].limit : ratio < rects[i].limit);
    }
    return pass;
}

// Debug pictures of the rectangles, painted with 50, 75, ... (front) or
// 32, 48, ... (rear).
template <size_t N>
void dumpRects(uint8_t *map, int32_t w, int32_t h, const std::array<CardRect, N> &rects, int first, int step, long res,
               const char *name)
{
    if ((lv::debugWord() & 0x40000000u) == 0)
        return;
    std::memset(map, 0, size_t(w) * size_t(h));
    // Values must fit a byte: the last front rectangle gets 50 + 8 x 25 = 250, the last rear one
    // 32 + 13 x 16 = 240.
    for (size_t i = 0; i < N; ++i)
        for (int32_t y = rects[i].y0; y <= rects[i].y1; ++y)
            std::memset(map + int64_t(y) * w + rects[i].x0, first + int(i) * step,
                        size_t(rects[i].x1 - rects[i].x0 + 1));
    MDBG_IMG(1, map, w, h, w, 2, int(res), int(res), name);
}

/* The gray working image of w x h from the input. */
long workingGray(const uint8_t *image, int32_t width, int32_t height, bool colour, int32_t w, int32_t h, long res,
                 Buffer &gray)
{
    if (!gray.take(uint64_t(w) * uint64_t(h))) {
        MDBG(kLog, "", "", "\n<=Out %s <DetectChinaIDCard>(Low memory!-Allocate(ucp50dpiGrayImg) fail!)\n[%s:%d]  \n",
             kSource, kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    if (!colour) {
        // LVScaling takes the address of a pointer, so it gets a copy and the Buffer keeps the one
        // it must release.
        uint8_t *out = gray.p;
        const int r = LVScaling(image, width, height, width, 2, &out, w, h, w, 2, 8, 3);
        if (r != 0)
            return r;
    } else {
        Buffer col;
        if (!col.take(uint64_t(w) * uint64_t(h) * 3)) {
            MDBG(kLog, "", "",
                 "\n<=Out %s <DetectChinaIDCard>(Low memory!-Allocate(ucp50dpiColorImg) fail!)\n[%s:%d]  \n", kSource,
                 kSource, __LINE__);
            return ERR_LOWMEMORY;
        }
        uint8_t *out = col.p;
        if (const int r = LVScaling(image, width, height, width * 3, 4, &out, w, h, w * 3, 4, 24, 3); r != 0) {
            MDBG(kLog, "", "", "[%s:%d] %s out(LVScaling fail! Error:%d): \n", kSource, __LINE__, __func__, r);
            return r;
        }
        MDBG_IMG(1, col.p, w, h, w * 3, 4, int(res), int(res), "DetectChinaIDCard_50dpi_Scaling_Raw_2.tif");
        DQColor2Gray(gray.p, col.p, 3, 6, 1, 24, 0, w, h);
    }
    MDBG_IMG(1, gray.p, w, h, w, 2, int(res), int(res), "DetectChinaIDCard_ucp50dpiGrayImg.tif");
    return 0;
}

} // namespace

namespace lv::recog {

WorkSize chinaCardWorkSize(int64_t width, int64_t height)
{
    // Divides both sides alike and truncates: 1000 x 630 becomes 500 x 315. Pages with a longer
    // side of 500 or less keep their size and are never enlarged.
    const int64_t longer = width > height ? width : height;
    double c = 1.0;
    if (longer > 500) {
        c = double(longer) / 500.0;
        if (c > 20)
            c = 10;
    }
    return {int32_t(double(width) / c), int32_t(double(height) / c)};
}

} // namespace lv::recog

int DQColor2Gray(uint8_t *dst, const uint8_t *src, int a, int b, int c, int depth, int filter, long pixels, long lines)
{
    MDBG(kLog, "", "", "[%s:%d] %s In: filter=%d, lines=%d, pixels=%d\n", kSource, __LINE__, __func__, filter,
         int(lines), int(pixels));
    if (pixels <= 0 || lines <= 0 || src == nullptr || dst == nullptr)
        return 0;
    const int64_t n = int64_t(pixels) * lines;
    if (depth == 8) {
        std::memcpy(dst, src, size_t(n));
        MDBG(kLog, "", "", "[%s:%d] %s Out: Success - 8 bit input so bypass\n", kSource, __LINE__, __func__);
        return 0;
    }
    // Filters 1 to 3 copy one byte of each 3-byte pixel; other values use the weights. Weights
    // that are negative or add up to 0 leave dst unwritten, which also rules out a division by
    // zero.
    if (filter >= 1 && filter <= 3) {
        for (int64_t k = 0; k < n; ++k)
            dst[k] = src[k * 3 + filter - 1];
    } else if (a + b + c > 0 && a >= 0 && b >= 0 && c >= 0) {
        // With weights 3, 6, 1 a pixel of 200, 100, 50 gives (600 + 600 + 50) / 10 = 125.
        const int sum = a + b + c;
        for (int64_t k = 0; k < n; ++k) {
            const uint8_t *p = src + k * 3;
            dst[k] = uint8_t((a * p[0] + b * p[1] + c * p[2]) / sum);
        }
    }
    MDBG(kLog, "", "", "[%s:%d] %s Out: Success\n", kSource, __LINE__, __func__);
    return 0;
}

long DetectChinaIDCardMain(const void *image, long width, long height, long resolution, long * /*status*/,
                           const NIDATA *ni)
{
    // The side found is dropped here: callers learn only 1, 0 or an error code.
    lv::recog::CardSide side = lv::recog::CardSide::none;
    return lv::recog::detectChinaCardSide(image, width, height, resolution, ni, &side);
}

long lv::recog::detectChinaCardSide(const void *image, long width, long height, long resolution, const NIDATA *ni,
                                    CardSide *side)
{
    *side = CardSide::none;
    // The width limit keeps width * 3 in workingGray within int. A width or height of 0 passes
    // here and ends as a plain 0 at the minimum-size test.
    if (image == nullptr || ni == nullptr || width < 0 || height < 0 || width > INT_MAX / 3 || height > INT_MAX)
        return ERR_BADVALUE;
    const uint8_t mode = ni->InImage.ScanMode;
    if (mode != 2 && mode != 4)
        return ERR_NOTSUPPORT;
    const bool colour = mode == 4;
    MDBG_IMG(1, image, width, height, width * long(lv::modePixelBytes(mode)), mode, int(resolution), int(resolution),
             "DetectChinaIDCardMain_in.tif");
    const lv::recog::WorkSize ws = lv::recog::chinaCardWorkSize(width, height);
    const int32_t w = ws.width, h = ws.height;
    // This test keeps the rectangles, turned ones included, inside the image, as darkRatio does no
    // bounds check. It also turns away portrait pages: 630 x 1000 scales to 315 x 500 and answers
    // 0.
    if (w < kMinWorkWidth || h < kMinWorkHeight) {
        MDBG(kLog, "", "", "[%s:%d] %s Working image %dx%d too small: It's not China ID Card!\n", kSource, __LINE__,
             __func__, int(w), int(h));
        return 0;
    }
    Buffer gray, dark, a, b;
    if (const long r = workingGray(static_cast<const uint8_t *>(image), int32_t(width), int32_t(height), colour, w, h,
                                   resolution, gray);
        r != 0)
        return r;
    const uint64_t size = uint64_t(w) * uint64_t(h);
    if (!dark.take(size) || !a.take(size) || !b.take(size)) {
        MDBG(kLog, "", "", "\n<=Out %s <DetectChinaIDCard>(Low memory!-Allocate(ucp50dpiGrayImg) fail!)\n[%s:%d]  \n",
             kSource, kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    markDark(gray.p, dark.p, w, h);
    MDBG_IMG(1, dark.p, w, h, w, 2, int(resolution), int(resolution), "DetectChinaIDCard_ucp50dpiGrayImg_Filter_1.tif");
    removeSpecks(dark.p, w, h);
    MDBG_IMG(1, dark.p, w, h, w, 2, int(resolution), int(resolution), "DetectChinaIDCard_ucp50dpiGrayImg_Filter.tif");
    const uint8_t *src = dark.p;
    uint8_t *pass[2] = {a.p, b.p};
    // With fill 0 the erosion turns light pixels beside dark ones dark, so strokes grow by one
    // pixel a round and a gap of eight columns closes after four. The two buffers alternate so
    // that no round reads pixels it has already changed; the final image is in b.
    for (int i = 0; i < 4; ++i) {
        ErodeBinary3x3(src, w, h, pass[i & 1], w, h, 0);
        src = pass[i & 1];
        char name[64];
        std::snprintf(name, sizeof name, "DetectChinaIDCard_Dilation_aftersobel_%d.tif", i + 1);
        MDBG_IMG(1, src, w, h, w, 2, int(resolution), int(resolution), name);
    }
    // The map pictures reuse the gray buffer: it is not read any more.
    dumpRects(gray.p, w, h, kFront, 50, 25, resolution,
              "DetectChinaIDCard_ucp50dpiGrayImg_ROI_ChinaIDCard_frontside.tif");
    bool front =
        sidePasses(src, w, h, kFront, false, "ID_Front_Avg") || sidePasses(src, w, h, kFront, true, "ID_Front_Avg");
    bool rear = false;
    // The rear is measured only when the front fails in both orientations, so a page that would
    // satisfy both is reported as front.
    if (!front) {
        dumpRects(gray.p, w, h, kRear, 32, 16, resolution,
                  "DetectChinaIDCard_ucp50dpiGrayImg_ROI_ChinaIDCard_rearside.tif");
        rear = sidePasses(src, w, h, kRear, false, "ID_Rear_Avg") || sidePasses(src, w, h, kRear, true, "ID_Rear_Avg");
    }
    MDBG(kLog, "", "", "IsChinaIDCardFrontSide = %d\n", front ? 1 : 0);
    MDBG(kLog, "", "", "IsChinaIDCardRearSide = %d\n", rear ? 1 : 0);
    MDBG(kLog, "", "", "%s", front || rear ? "It's China ID Card!\n" : "It's not China ID Card!\n");
    *side = front ? CardSide::front : rear ? CardSide::rear : CardSide::none;
    return front || rear ? 1 : 0;
}
