// The working images of the multi-document crop: the gray image (at the
// page resolution or, for fine pages, at 300 dpi), its 100-dpi copy and
// the test area inside the margins.
#include "multidoc/working_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "multidoc/gray_rows.h"
#include "multidoc/pipeline.h"
#include "primitives/channel_split.h"
#include "primitives/processor_kernels.h"
#include "primitives/scaling.h"

namespace lv::mcd {

namespace {

// The sampler's mean of page columns x and x + 1 on two rows.
inline uint8_t sampleMean(const uint8_t *r0, const uint8_t *r1, int64_t x)
{
    const int a = (r0[x] + r0[x + 1]) >> 1, b = (r1[x] + r1[x + 1]) >> 1;
    return uint8_t((a + b) >> 1);
}

#if defined(__x86_64__) || defined(__i386__)
// The 100-dpi copy of a 300-dpi page: 16 outputs from 48 bytes of each
// row, the bytes 3 i and 3 i + 1 picked out of the three registers and
// meaned in 16 bits as the rule does. A block is taken while its last
// byte is one the row's outputs read anyway.

// The means of bytes 3 i and 3 i + 1 (i from 0 to 15) of one row, in two
// halves of 16-bit lanes.
LV_SSSE3 inline void pairMeans3(const uint8_t *row, __m128i *lo, __m128i *hi)
{
    const lvprim::Channels3 ch = lvprim::splitChannels3(row);
    const __m128i first = ch.first, second = ch.second;
    const __m128i zero = _mm_setzero_si128();
    *lo = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi8(first, zero), _mm_unpacklo_epi8(second, zero)), 1);
    *hi = _mm_srli_epi16(_mm_add_epi16(_mm_unpackhi_epi8(first, zero), _mm_unpackhi_epi8(second, zero)), 1);
}

LV_SSSE3 void sampleRowStep3(const uint8_t *r0, const uint8_t *r1, uint8_t *d, int64_t n)
{
    int64_t i = 0;
    for (; i + 16 <= n && 3 * i + 47 <= 3 * (n - 1) + 1; i += 16) {
        __m128i lo0, hi0, lo1, hi1;
        pairMeans3(r0 + 3 * i, &lo0, &hi0);
        pairMeans3(r1 + 3 * i, &lo1, &hi1);
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(lo0, lo1), 1);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(hi0, hi1), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < n; ++i)
        d[i] = sampleMean(r0, r1, 3 * i);
}
#endif

using RegularRow = void (*)(const uint8_t *, const uint8_t *, uint8_t *, int64_t);

// The loop for a whole step, where there is one: 3 (a 300-dpi page to
// 100 dpi) with SSSE3. Elsewhere the column tables serve every step.
RegularRow regularRowFor(uint32_t step)
{
#if defined(__x86_64__) || defined(__i386__)
    if (step == 3u << 16 && lvprim::runsKernels(lvprim::InstructionSet::Ssse3))
        return sampleRowStep3;
#else
    (void)step;
#endif
    return nullptr;
}

} // namespace

void scaleSample(const uint8_t *src, int64_t sw, int64_t sh, uint8_t *dst, int64_t dw, int64_t dh, double ratioX,
                 double ratioY)
{
    const uint32_t sx = uint32_t(ratioX * 65536), sy = uint32_t(ratioY * 65536);
    // The two columns each output column means; the last source column
    // takes the one before it instead of the one after.
    std::vector<int64_t> left(static_cast<size_t>(dw)), right(static_cast<size_t>(dw));
    std::vector<uint8_t> lastCol(static_cast<size_t>(dw));
    uint32_t accX = 0;
    for (int64_t i = 0; i < dw; ++i, accX += sx) {
        const int64_t x = std::min<int64_t>(accX >> 16, sw - 1);
        lastCol[size_t(i)] = x == sw - 1;
        left[size_t(i)] = x == sw - 1 ? std::max<int64_t>(x - 1, 0) : x;
        right[size_t(i)] = x == sw - 1 ? x : x + 1;
    }
    // With a whole step, the leading columns that mean k i and k i + 1
    // (up to the last page column, or where the 32-bit step wraps) go
    // through the loop of that step.
    const RegularRow regular = regularRowFor(sx);
    const int64_t k = int64_t(sx >> 16);
    int64_t regularCols = 0;
    if (regular != nullptr)
        while (regularCols < dw && left[size_t(regularCols)] == k * regularCols &&
               right[size_t(regularCols)] == k * regularCols + 1)
            ++regularCols;
    uint32_t accY = 0;
    for (int64_t j = 0; j < dh; ++j, accY += sy) {
        const int64_t y = std::min<int64_t>(accY >> 16, sh - 1);
        const bool lastRow = y == sh - 1;
        const uint8_t *r0 = src + (lastRow ? std::max<int64_t>(y - 1, 0) : y) * sw,
                      *r1 = src + (lastRow ? y : y + 1) * sw;
        uint8_t *d = dst + j * dw;
        if (regularCols > 0)
            regular(r0, r1, d, regularCols);
        for (int64_t i = regularCols; i < dw; ++i) {
            const int64_t x0 = left[size_t(i)], x1 = right[size_t(i)];
            const int a = (r0[x0] + r0[x1]) >> 1, b = (r1[x0] + r1[x1]) >> 1;
            d[i] = uint8_t((a + b) >> 1);
        }
        // The page's last pixel, where both are last, is taken alone.
        if (lastRow)
            for (int64_t i = 0; i < dw; ++i)
                if (lastCol[size_t(i)])
                    d[i] = src[y * sw + sw - 1];
    }
}

ScaleGeometry scaleGeometry(int64_t sw, int64_t sh, int resX, int resY)
{
    ScaleGeometry g;
    g.ratioX = resX < 101 ? 1.0 : resX / 100.0;
    g.ratioY = resY < 101 ? 1.0 : resY / 100.0;
    g.width = int64_t(std::ceil(double(sw) / g.ratioX));
    g.height = int64_t(std::ceil(double(sh) / g.ratioY));
    return g;
}

void rgbToGray(const uint8_t *src, int64_t width, int64_t height, int step, int first, GrayRule rule, uint8_t *dst)
{
    static const GrayRows rows = fastestGrayRows();
    rows(src, uint64_t(width) * uint64_t(height), step, first, rule, dst);
}

bool testAreaCuts(double upMm, double downMm, double leftMm, double rightMm, int64_t sw, int64_t sh, int resX, int resY,
                  TestAreaCuts *c)
{
    const double top = upMm / 25.4 * resY, bottom = downMm / 25.4 * resY;
    const double left = leftMm / 25.4 * resX, right = rightMm / 25.4 * resX;
    if (uint64_t(int64_t(top)) + uint64_t(int64_t(bottom)) > uint64_t(sh - 1) ||
        uint64_t(int64_t(left)) + uint64_t(int64_t(right)) > uint64_t(sw - 1))
        return false;
    c->left = std::floor(left + 0.5);
    c->top = std::floor(top + 0.5);
    c->right = std::floor(right + 0.5);
    c->bottom = std::floor(bottom + 0.5);
    c->width = sw - int64_t(c->left) - int64_t(c->right);
    c->height = sh - int64_t(c->top) - int64_t(c->bottom);
    return c->width > 0 && c->height > 0;
}

std::vector<int64_t> bandRows300(const uint32_t *lines, long bands, double ratioY, int64_t h300)
{
    std::vector<int64_t> rows;
    int64_t sum = 0;
    for (long k = 0; k < bands; ++k) {
        const int64_t r = k < bands - 1 ? int64_t(std::ceil(lines[k] / ratioY)) : h300 - sum;
        rows.push_back(r);
        sum += r;
    }
    return rows;
}

PixelLayout pixelLayout(int scanMode)
{
    const uint32_t mode = uint32_t(scanMode);
    if (!lv::isColourMode(mode))
        return {0, 0};
    return {int(lv::modePixelBytes(mode)), lv::modeFirstColourByte(mode)};
}

namespace {

// The gray rule of a page: the lid's declared level (0 on the black path,
// lighter black lids included).
GrayRule grayRuleOf(const Page &pg) { return {pg.ni.InImage.BackgroundColor}; }

// The gray image from a band list at the page resolution.
void grayFromBands(const Page &pg, uint8_t *gray, PixelLayout lay)
{
    const MCDRequest &rq = pg.rq;
    uint64_t row = 0;
    for (long k = 0; k < rq.bandNum && row < rq.ysize; ++k) {
        const uint64_t lines = std::min<uint64_t>(rq.bands[k].ulLines, rq.ysize - row);
        uint8_t *dst = gray + row * rq.xsize;
        if (pg.P == 1)
            std::memcpy(dst, rq.bands[k].pbyImage, lines * rq.xsize);
        else
            rgbToGray(rq.bands[k].pbyImage, int64_t(rq.xsize), int64_t(lines), lay.step, lay.first, grayRuleOf(pg), dst);
        row += lines;
    }
}

// The gray image at 300 dpi from a band list, band by band.
int grayFromBands300(Page &pg, uint8_t *gray, int64_t w300, int64_t h300)
{
    const MCDRequest &rq = pg.rq;
    std::vector<uint32_t> lineCounts;
    for (long k = 0; k < rq.bandNum; ++k)
        lineCounts.push_back(rq.bands[k].ulLines);
    const std::vector<int64_t> heights = bandRows300(lineCounts.data(), rq.bandNum, pg.wi.ratio300Y, h300);
    int64_t row = 0;
    for (long k = 0; k < rq.bandNum && row < h300; ++k) {
        const uint32_t lines = rq.bands[k].ulLines;
        const int64_t rows300 = std::min(heights[size_t(k)], h300 - row);
        if (lines == 0 || rows300 <= 0)
            continue;
        uint8_t *dst = gray + row * w300;
        if (pg.P == 1) {
            const int r = LVScaling(rq.bands[k].pbyImage, int(rq.xsize), int(lines), int(rq.xsize), rq.mode, &dst,
                                    int(w300), int(rows300), int(w300), 2, 8, 3);
            if (r != 0)
                return r;
        } else {
            Block<uint8_t> band;
            if (!band.allocate(uint64_t(rows300) * uint64_t(w300) * 3)) {
                failMemory(pg, "Memory allocate fail (pBand_300dpi[k].pBand) !");
                return kNoMemory;
            }
            uint8_t *out = band.get();
            const int r = LVScaling(rq.bands[k].pbyImage, int(rq.xsize), int(lines), int(rq.xsize) * pg.Q, rq.mode,
                                    &out, int(w300), int(rows300), int(w300) * 3, 4, 8 * pg.Q, 3);
            if (r != 0)
                return r;
            rgbToGray(band.get(), w300, rows300, 3, 0, grayRuleOf(pg), dst);
        }
        row += rows300;
    }
    return kOk;
}

// The gray image: the page itself where it is one already (gray, flat, at
// the working resolution), else a new buffer made from the page or its
// bands: brought to 300 dpi, colour made gray.
int buildGray(Page &pg)
{
    const MCDRequest &rq = pg.rq;
    WorkingImages &wi = pg.wi;
    const PixelLayout lay = pixelLayout(pg.ni.InImage.ScanMode & 0x7F);
    const bool colourLayout = pg.P == 3;
    if (colourLayout && lay.step == 0)
        return kRefused; // a colour mode whose bytes cannot be read
    int64_t w = int64_t(rq.xsize), h = int64_t(rq.ysize);
    if (wi.at300) {
        wi.ratio300X = rq.resolutionX / 300.0;
        wi.ratio300Y = rq.resolutionY / 300.0;
        w = int64_t(std::ceil(double(rq.xsize) / wi.ratio300X));
        h = int64_t(std::ceil(double(rq.ysize) / wi.ratio300Y));
    }
    wi.grayWidth = w;
    wi.grayHeight = h;
    wi.workResX = wi.at300 ? 300 : rq.resolutionX;
    wi.workResY = wi.at300 ? 300 : rq.resolutionY;
    if (!colourLayout && rq.bandNum == 0 && !wi.at300) {
        wi.gray = rq.page;
        return kOk;
    }
    // Every path but the band lists writes the whole gray image; a band
    // list may hold fewer lines than the page, and the rows past it stay 0.
    const uint64_t grayBytes = uint64_t(w) * uint64_t(h);
    if (!(rq.bandNum == 0 ? wi.grayOwned.allocateUnfilled(grayBytes) : wi.grayOwned.allocate(grayBytes))) {
        failMemory(pg, "Memory allocate fail (gray_image) !");
        return kNoMemory;
    }
    pg.addMemory(uint64_t(w) * uint64_t(h));
    wi.gray = wi.grayOwned.get();
    uint8_t *gray = wi.grayOwned.get();
    if (rq.bandNum >= 1) {
        if (wi.at300)
            return grayFromBands300(pg, gray, w, h);
        grayFromBands(pg, gray, lay);
        return kOk;
    }
    if (!colourLayout) {
        scaleSample(rq.page, int64_t(rq.xsize), int64_t(rq.ysize), gray, w, h, wi.ratio300X, wi.ratio300Y);
        return kOk;
    }
    if (!wi.at300) {
        rgbToGray(rq.page, w, h, lay.step, lay.first, grayRuleOf(pg), gray);
        return kOk;
    }
    // A 4-byte page comes out of the resize as three-byte pixels.
    Block<uint8_t> colour;
    if (!colour.allocate(uint64_t(w) * uint64_t(h) * 3)) {
        failMemory(pg, "Memory allocate fail (color_image_300dpi) !");
        return kNoMemory;
    }
    uint8_t *out = colour.get();
    const int r = LVScaling(rq.page, int(rq.xsize), int(rq.ysize), int(rq.xsize) * pg.Q, rq.mode, &out, int(w), int(h),
                            int(w) * 3, 4, 8 * pg.Q, 3);
    if (r != 0)
        return r;
    MDBG_IMG(1, colour.get(), long(w), long(h), long(w * 3), 4, 300, 300, "MCD_color_image_300dpi.tif");
    rgbToGray(colour.get(), w, h, 3, 0, grayRuleOf(pg), gray);
    return kOk;
}

} // namespace

int buildWorkingImages(Page &pg)
{
    WorkingImages &wi = pg.wi;
    int r = buildGray(pg);
    if (r != kOk)
        return r;
    MDBG(1, "", "", "\n[%s:%d] \ngray_width =  %d\ngray_height =  %d\n", "MultiCropDeskew", __LINE__, int(pg.rq.xsize),
         int(pg.rq.ysize));
    MDBG_IMG(1, wi.gray, long(wi.grayWidth), long(wi.grayHeight), long(wi.grayWidth), 2, wi.workResX, wi.workResY,
             wi.at300 ? "MCD_gray_image_300dpi.tif" : "MCD_gray_image.tif");

    const ScaleGeometry g = scaleGeometry(wi.grayWidth, wi.grayHeight, wi.workResX, wi.workResY);
    wi.scaleWidth = g.width;
    wi.scaleHeight = g.height;
    wi.scaleRatioX = g.ratioX;
    wi.scaleRatioY = g.ratioY;
    // The copy or the sampling below writes every pixel of it.
    if (!wi.scale.allocateUnfilled(uint64_t(g.width) * uint64_t(g.height)))
        return failMemory(pg, "Memory allocate fail (scale_image) !");
    pg.addMemory(uint64_t(g.width) * uint64_t(g.height));
    if (g.ratioX == 1.0 && g.ratioY == 1.0)
        std::memcpy(wi.scale.get(), wi.gray, size_t(g.width * g.height));
    else
        scaleSample(wi.gray, wi.grayWidth, wi.grayHeight, wi.scale.get(), g.width, g.height, g.ratioX, g.ratioY);
    MDBG(1, "", "", "\n[%s:%d] \nscale_Width:  %d\nscale_Height: %d\nScaleRatio_X: %f\nScaleRatio_Y: %f\n",
         "MultiCropDeskew", __LINE__, int(g.width), int(g.height), g.ratioX, g.ratioY);

    const MCDRequest &rq = pg.rq;
    TestAreaCuts cuts;
    const bool margins = rq.upMm != 0 || rq.downMm != 0 || rq.leftMm != 0 || rq.rightMm != 0;
    if (margins && testAreaCuts(rq.upMm / g.ratioY, rq.downMm / g.ratioY, rq.leftMm / g.ratioX, rq.rightMm / g.ratioX,
                                g.width, g.height, wi.workResX, wi.workResY, &cuts)) {
        wi.reduceWidth = cuts.width;
        wi.reduceHeight = cuts.height;
        wi.cutLeft = cuts.left;
        wi.cutTop = cuts.top;
        wi.cutRight = cuts.right;
        wi.cutBottom = cuts.bottom;
        if (!wi.testArea.allocate(uint64_t(cuts.width + 2) * uint64_t(cuts.height + 2)))
            return failMemory(pg, "Memory allocate fail (test area) !");
        for (int64_t y = 0; y < cuts.height; ++y)
            std::memcpy(wi.testArea.get() + y * cuts.width,
                        wi.scale.get() + (y + int64_t(cuts.top)) * g.width + int64_t(cuts.left), size_t(cuts.width));
    }
    MDBG(1, "", "", "\n[%s:%d] \nReduce_width: %d\nReduce_height: %d\n", "MultiCropDeskew", __LINE__,
         int(wi.reduceWidth), int(wi.reduceHeight));
    return kOk;
}

} // namespace lv::mcd
