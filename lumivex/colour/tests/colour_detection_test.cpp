// Colour detection and its working images: scaling with hatch removal,
// masks from thresholds, the analysis planes, label histograms, marking,
// ordering, erosion and the module entry on synthetic pages.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "colour/analysis_mask.h"
#include "colour/bgp_common.h"
#include "colour/colour_detection.h"
#include "colour/colour_extraction.h"
#include "colour/histogram_peaks.h"
#include "colour/working_images.h"
#include "lumivex/lvcodes.h"

namespace {

/* A colour page (R, G, B) of one paper colour with filled rectangles. */
struct Page {
    long width, height, channels;
    std::vector<uint8_t> pixels;
    Page(long w, long h, long c, std::array<uint8_t, 3> paper) : width(w), height(h), channels(c), pixels(w * h * c)
    {
        fill(0, 0, w, h, paper);
    }
    void fill(long x0, long y0, long x1, long y1, std::array<uint8_t, 3> colour)
    {
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x)
                for (long c = 0; c < channels; ++c)
                    pixels[(y * width + x) * channels + c] = channels == 1 ? colour[0] : colour[c % 3];
    }
    long stride() const { return width * channels; }
};

/* A block with margins around an inner w x h area. */
struct Grid {
    long w, h, stride;
    std::vector<uint8_t> block;
    Grid(long width, long height, uint8_t value = 0)
        : w(width), h(height), stride(width + 16), block((height + 16) * (width + 16), 0)
    {
        for (long j = 0; j < h; ++j)
            std::fill_n(at(j), w, value);
    }
    uint8_t *at(long j) { return block.data() + (j + 8) * stride + 8; }
    uint8_t *origin() { return at(0); }
};

/* Views of 8-bit (or 1-bit) pixels: bits per pixel, channel order, size, stride, resolutions. */
lv::ImageView viewOf(const uint8_t *p, int32_t bits, int32_t order, long w, long h, long stride, int32_t x, int32_t y)
{
    return {p, w, h, stride, bits, order, x, y};
}

lv::MutableImageView writableViewOf(uint8_t *p, int32_t bits, int32_t order, long w, long h, long stride, int32_t x,
                                    int32_t y)
{
    return {p, w, h, stride, bits, order, x, y};
}

/* A w x h analysis grid whose planes and label map share one stride. */
BGPPlanes planesOf(uint8_t *const rgb[3], uint8_t *const lcc[3], uint8_t *labels, long w, long h, long stride)
{
    return {{rgb[0], rgb[1], rgb[2]}, {lcc[0], lcc[1], lcc[2]}, labels, w, h, stride, stride};
}

TEST(WorkingImages, HatchMeanAndNearestSample)
{
    // 600 dpi to 150 dpi: k = 2, the nine samples lie 2 rows and columns apart.
    Page page(40, 40, 1, {255, 0, 0});
    const long mapped = (2048 + 5 * 16384) >> 12; // destination column/row 5
    page.pixels[(mapped - 2) * 40 + mapped + 2] = 0;
    std::vector<uint8_t> out(10 * 10);
    ASSERT_EQ(bgpScaleRGB(viewOf(page.pixels.data(), 8, 0, 40, 40, 40, 600, 600),
                          writableViewOf(out.data(), 8, 0, 10, 10, 10, 150, 150), 0),
              1);
    EXPECT_EQ(out[5 * 10 + 5], 226);
    EXPECT_EQ(out[5 * 10 + 4], 255);
    ASSERT_EQ(bgpScaleRGB(viewOf(page.pixels.data(), 8, 0, 40, 40, 40, 600, 600),
                          writableViewOf(out.data(), 8, 0, 10, 10, 10, 150, 150), 1),
              1);
    EXPECT_EQ(out[5 * 10 + 5], 255);
    // Colour in B G R x order comes out as R, G, B.
    Page bgrx(8, 8, 4, {0, 0, 0});
    for (long i = 0; i < 64; ++i) {
        bgrx.pixels[i * 4 + 0] = 30;
        bgrx.pixels[i * 4 + 1] = 20;
        bgrx.pixels[i * 4 + 2] = 10;
    }
    std::vector<uint8_t> rgb(4 * 4 * 3);
    ASSERT_EQ(bgpScaleRGB(viewOf(bgrx.pixels.data(), 32, 4, 8, 8, 32, 200, 200),
                          writableViewOf(rgb.data(), 24, 1, 4, 4, 12, 100, 100), 1),
              1);
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[1], 20);
    EXPECT_EQ(rgb[2], 30);
    // A colour page is not folded into one channel; a destination below 50 dpi is refused.
    EXPECT_EQ(bgpScaleRGB(viewOf(rgb.data(), 24, 1, 4, 4, 12, 200, 200),
                          writableViewOf(out.data(), 8, 0, 4, 4, 4, 100, 100), 1),
              -2);
    EXPECT_EQ(bgpScaleRGB(viewOf(page.pixels.data(), 8, 0, 40, 40, 40, 600, 600),
                          writableViewOf(out.data(), 8, 0, 10, 10, 10, 49, 49), 1),
              -2);
}

TEST(WorkingImages, ThresholdIntoMask)
{
    struct Case {
        std::array<uint8_t, 3> rgb;
        uint8_t expected;
    };
    for (const Case &c : {Case{{100, 100, 100}, 200}, Case{{99, 100, 100}, 7}, Case{{100, 99, 100}, 7}}) {
        Page page(4, 4, 3, c.rgb);
        std::array<uint8_t, 16> mask{};
        ASSERT_EQ(bgpThreshold(viewOf(page.pixels.data(), 24, 1, 4, 4, 12, 100, 100),
                               writableViewOf(mask.data(), 8, 0, 4, 4, 4, 100, 100), 200, 7, 100),
                  1);
        EXPECT_EQ(mask[5], c.expected);
    }
    // A bitmap at equal resolutions is unpacked as it stands; columns past
    // its row repeat the last value.
    const std::array<uint8_t, 2> bits = {0xA5, 0x80};
    std::array<uint8_t, 12> mask{};
    ASSERT_EQ(bgpThreshold(viewOf(bits.data(), 1, 0, 10, 1, 2, 100, 100),
                           writableViewOf(mask.data(), 8, 0, 12, 1, 12, 100, 100), 255, 0, 127),
              1);
    EXPECT_EQ(mask, (std::array<uint8_t, 12>{255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 0, 0}));
    // Random bitmap rows of 130 bytes against the rule bit by bit: masks
    // narrower than the row (a last partial byte), as wide as it, and wider
    // (the rest repeats the last value), on a stride with slack.
    const long height = 5, bytesPerLine = 130;
    std::vector<uint8_t> bitmap(height * bytesPerLine);
    uint32_t seed = 3;
    for (auto &b : bitmap) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    for (const long maskWidth : {997L, 1003L, 1040L, 1100L}) {
        const long stride = maskWidth + 5;
        std::vector<uint8_t> out(height * stride, 0x33);
        ASSERT_EQ(bgpThreshold(viewOf(bitmap.data(), 1, 0, 1040, height, bytesPerLine, 300, 300),
                               writableViewOf(out.data(), 8, 0, maskWidth, height, stride, 300, 300), 200, 7, 127),
                  1);
        for (long j = 0; j < height; ++j)
            for (long i = 0; i < maskWidth; ++i) {
                const long bit = std::min(i, 8 * bytesPerLine - 1);
                const bool set = (bitmap[j * bytesPerLine + bit / 8] & (0x80 >> (bit % 8))) != 0;
                ASSERT_EQ(out[j * stride + i], set ? 200 : 7) << "mask width " << maskWidth << " row " << j << " " << i;
            }
        for (long j = 0; j < height; ++j)
            for (long i = maskWidth; i < stride; ++i)
                ASSERT_EQ(out[j * stride + i], 0x33); // the stride's slack stays
    }
}

TEST(WorkingImages, ForegroundByDynamicThreshold)
{
    // Dark text strokes on light paper: the strokes read low, the paper
    // high, and a width of 1001 leaves its last column high.
    Page page(1001, 400, 1, {225, 0, 0});
    for (long x = 100; x < 900; x += 40)
        page.fill(x, 100, x + 6, 300, {20, 0, 0});
    std::vector<uint8_t> mask(1001 * 400, 99);
    ASSERT_EQ(bgpExtractForegroundDT(viewOf(page.pixels.data(), 8, 0, 1001, 400, 1001, 300, 300),
                                     writableViewOf(mask.data(), 8, 0, 1001, 400, 1001, 300, 300), 255, 0, 46, 127),
              1);
    for (long y = 0; y < 400; ++y)
        EXPECT_EQ(mask[y * 1001 + 1000], 255) << y;
    EXPECT_EQ(mask[200 * 1001 + 102], 0);
    EXPECT_EQ(mask[50 * 1001 + 500], 255);
    // Padded rows and unequal resolutions are refused as unsupported.
    Page colour(200, 200, 3, {200, 200, 200});
    EXPECT_EQ(bgpExtractForegroundDT(viewOf(colour.pixels.data(), 24, 1, 199, 200, 600, 300, 300),
                                     writableViewOf(mask.data(), 8, 0, 199, 200, 199, 300, 300), 255, 0, 46, 127),
              -4);
    EXPECT_EQ(bgpExtractForegroundDT(viewOf(colour.pixels.data(), 24, 1, 200, 200, 600, 300, 200),
                                     writableViewOf(mask.data(), 8, 0, 200, 200, 200, 300, 200), 255, 0, 46, 127),
              -4);
    EXPECT_EQ(bgpExtractForegroundDT(viewOf(colour.pixels.data(), 24, 0, 200, 200, 600, 300, 300),
                                     writableViewOf(mask.data(), 8, 0, 200, 200, 200, 300, 300), 255, 0, 46, 127),
              -4);
}

// A four-byte pixel carries three colour samples and a pad byte: its
// foreground is the same as that of the three-byte page with the same
// colours, whichever end the pad byte is at.
TEST(WorkingImages, FourBytePixelsGiveTheForegroundOfTheirColours)
{
    Page rgb(240, 120, 3, {210, 220, 230});
    for (long x = 20; x < 220; x += 30)
        rgb.fill(x, 30, x + 5, 90, {30, 20, 10});
    std::vector<uint8_t> expected(240 * 120, 99);
    ASSERT_EQ(bgpExtractForegroundDT(viewOf(rgb.pixels.data(), 24, 1, 240, 120, 720, 300, 300),
                                     writableViewOf(expected.data(), 8, 0, 240, 120, 240, 300, 300), 255, 0, 46, 127),
              1);
    ASSERT_EQ(expected[60 * 240 + 22], 0);
    for (const long sequence : {2L, 5L}) {
        const size_t first = sequence == 5 ? 1 : 0; // xRGB keeps its pad byte first
        std::vector<uint8_t> four(240 * 120 * 4, 0x5A);
        for (size_t i = 0; i < 240 * 120; ++i)
            for (size_t c = 0; c < 3; ++c)
                four[4 * i + first + c] = rgb.pixels[3 * i + c];
        std::vector<uint8_t> mask(240 * 120, 99);
        ASSERT_EQ(bgpExtractForegroundDT(viewOf(four.data(), 32, sequence, 240, 120, 960, 300, 300),
                                         writableViewOf(mask.data(), 8, 0, 240, 120, 240, 300, 300), 255, 0, 46, 127),
                  1)
            << sequence;
        EXPECT_EQ(mask, expected) << sequence;
    }
}

TEST(WorkingImages, PlanesTakeTheFirstBackgroundNeighbour)
{
    // Image and mask at the grid's own resolution: grid pixel = image pixel.
    Page page(6, 3, 3, {0, 0, 0});
    page.fill(1, 1, 2, 2, {10, 20, 30}); // left neighbour
    page.fill(3, 1, 4, 2, {90, 90, 90}); // right neighbour
    page.fill(2, 1, 3, 2, {200, 0, 0});  // the foreground sample
    std::vector<uint8_t> mask(6 * 3, 0);
    mask[1 * 6 + 1] = 255;
    mask[1 * 6 + 3] = 255;
    std::array<Grid, 7> g = {Grid(6, 3), Grid(6, 3), Grid(6, 3), Grid(6, 3), Grid(6, 3), Grid(6, 3), Grid(6, 3)};
    uint8_t *const rgb[3] = {g[0].origin(), g[1].origin(), g[2].origin()};
    uint8_t *const lcc[3] = {g[3].origin(), g[4].origin(), g[5].origin()};
    int32_t count = -1;
    const BGPGrid grid{100, 1, 1, 2, 1, 0};
    ASSERT_EQ(bgpScaleToRGBLCC(viewOf(page.pixels.data(), 24, 1, 6, 3, 18, 100, 100),
                               viewOf(mask.data(), 8, 0, 6, 3, 6, 100, 100),
                               planesOf(rgb, lcc, g[6].origin(), 6, 3, 22), grid, &count),
              1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(g[0].at(1)[2], 10);
    EXPECT_EQ(g[1].at(1)[2], 20);
    EXPECT_EQ(g[2].at(1)[2], 30);
    EXPECT_EQ(g[3].at(1)[2], 20);  // (10 + 20 + 30) / 3
    EXPECT_EQ(g[4].at(1)[2], 118); // (10 - 30) >> 1 + 128
    EXPECT_EQ(g[6].at(1)[2], 0);
    EXPECT_EQ(g[6].at(1)[1], 255);
    // Without the search the sample keeps its own colour.
    const BGPGrid plain{100, 0, 1, 2, 1, 0};
    ASSERT_EQ(bgpScaleToRGBLCC(viewOf(page.pixels.data(), 24, 1, 6, 3, 18, 100, 100),
                               viewOf(mask.data(), 8, 0, 6, 3, 6, 100, 100),
                               planesOf(rgb, lcc, g[6].origin(), 6, 3, 22), plain, &count),
              1);
    EXPECT_EQ(g[0].at(1)[2], 200);
    // A gray image fills G and B from R and both chroma planes with 128.
    Page gray(6, 3, 1, {77, 0, 0});
    ASSERT_EQ(bgpScaleToRGBLCC(viewOf(gray.pixels.data(), 8, 0, 6, 3, 6, 100, 100),
                               viewOf(mask.data(), 8, 0, 6, 3, 6, 100, 100),
                               planesOf(rgb, lcc, g[6].origin(), 6, 3, 22), plain, &count),
              1);
    EXPECT_EQ(g[2].at(2)[5], 77);
    EXPECT_EQ(g[5].at(2)[5], 128);
    count = 5;
    EXPECT_EQ(bgpScaleToRGBLCC(viewOf(gray.pixels.data(), 8, 0, 6, 3, 6, 100, 100),
                               viewOf(nullptr, 8, 0, 6, 3, 6, 100, 100), planesOf(rgb, lcc, g[6].origin(), 6, 3, 22),
                               plain, &count),
              -2);
    EXPECT_EQ(count, 0);
}

TEST(Histograms, LabelCountsTwoDimensionsAndBands)
{
    Grid plane(4, 2), labels(4, 2);
    const uint8_t values[8] = {10, 10, 20, 30, 10, 40, 40, 40};
    const uint8_t marks[8] = {1, 1, 2, 1, 1, 1, 0, 1};
    for (int k = 0; k < 8; ++k) {
        plane.at(k / 4)[k % 4] = values[k];
        labels.at(k / 4)[k % 4] = marks[k];
    }
    std::array<int32_t, 256> h{};
    h[10] = 5;
    ASSERT_EQ(bgpGetHistogram(plane.origin(), labels.origin(), h.data(), 1, 4, 2, 20, 20), 1);
    EXPECT_EQ(h[10], 8); // not cleared: 5 + 3
    EXPECT_EQ(h[20], 0);
    EXPECT_EQ(h[30], 1);
    EXPECT_EQ(h[40], 2);
    // Random rows (1019 wide, so that the last three columns are no group
    // of four) against a plain count on top of earlier counts.
    {
        const long width = 1019, height = 37, stride = 1024;
        std::vector<uint8_t> values(stride * height), marks(stride * height);
        uint32_t seed = 99;
        for (size_t i = 0; i < values.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            values[i] = static_cast<uint8_t>(seed >> 24);
            marks[i] = static_cast<uint8_t>((seed >> 8) % 3);
        }
        std::array<int32_t, 256> counted{}, expected{};
        for (int v = 0; v < 256; ++v)
            counted[v] = expected[v] = v;
        for (long j = 0; j < height; ++j)
            for (long i = 0; i < width; ++i)
                if (marks[j * stride + i] == 2)
                    ++expected[values[j * stride + i]];
        ASSERT_EQ(bgpGetHistogram(values.data(), marks.data(), counted.data(), 2, width, height, stride, stride), 1);
        EXPECT_EQ(counted, expected);
    }
    // A 2-D histogram of (L, C1): row C1, column L, only label 255.
    Grid l(2, 1), c1(2, 1), c2(2, 1), lab(2, 1, 255);
    l.at(0)[0] = 100;
    c1.at(0)[0] = 140;
    l.at(0)[1] = 100;
    c1.at(0)[1] = 140;
    const uint8_t *const lcc[3] = {l.origin(), c1.origin(), c2.origin()};
    std::vector<int32_t> block(272 * 272, 7);
    ASSERT_EQ(bgpGetHistogram_2D(0, 1, block.data(), lcc, lab.origin(), 2, 1, 18, 18), 1);
    EXPECT_EQ(block[(8 + 140) * 272 + 8 + 100], 2);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), 272 * 272 - 1);
    EXPECT_EQ(bgpGetHistogram_2D(1, 1, block.data(), lcc, lab.origin(), 2, 1, 18, 18), -2);
    // A band through a lump of counts at column 100, rows 139..141.
    std::fill(block.begin(), block.end(), 0);
    for (int r = 139; r <= 141; ++r)
        for (int c = 95; c <= 105; ++c)
            block[(8 + r) * 272 + 8 + c] = 40 - 3 * std::abs(c - 100);
    const int32_t *origin = block.data() + 8 * 272 + 8;
    int32_t found = -1, left = -1, right = -1, links = -1;
    ASSERT_EQ(bgpGetCOIInfo2D(origin, BGPBand{1, 100, 140, 1, 2, 32}, BGPPeakLevels{10, 2, 10}, &found, &left, &right,
                              &links),
              1);
    EXPECT_EQ(found, 1);
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 32);
    EXPECT_GT(right, 0);
    // Far from the lump the band holds nothing: not found, spans untouched.
    left = right = -1;
    ASSERT_EQ(
        bgpGetCOIInfo2D(origin, BGPBand{1, 100, 60, 1, 2, 32}, BGPPeakLevels{10, 2, 10}, &found, &left, &right, &links),
        1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(left, -1);
    // A target off the histogram lies in no peak.
    ASSERT_EQ(bgpGetCOIInfo2D(origin, BGPBand{1, 300, 140, 1, 2, 32}, BGPPeakLevels{10, 2, 10}, &found, &left, &right,
                              &links),
              1);
    EXPECT_EQ(found, 0);
}

TEST(Histograms, SeveralPlanesCountedInOnePass)
{
    // Six random planes and a label map with long runs (blocks of 32
    // without the label are skipped) and scattered pixels; 1001 columns so
    // that the last block of a row is short, the labels on another stride.
    const long width = 1001, height = 29, stride = 1010, labelStride = 1024;
    std::vector<std::vector<uint8_t>> planes(6, std::vector<uint8_t>(stride * height));
    std::vector<uint8_t> labels(labelStride * height, 7);
    uint32_t seed = 5;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (auto &plane : planes)
        for (auto &v : plane)
            v = static_cast<uint8_t>(next() & 0xFF);
    for (long j = 0; j < height; ++j)
        for (long i = 0; i < width; ++i) {
            uint8_t &l = labels[j * labelStride + i];
            if (j % 5 == 0)
                l = 4; // whole rows of the label
            else if (j % 5 == 1)
                l = (i / 40) % 2 == 0 ? 4 : 9; // runs across block edges
            else if (j % 5 == 2)
                l = next() % 97 == 0 ? 4 : 9; // rare pixels
            else if (j % 5 == 3)
                l = static_cast<uint8_t>(next() % 3 + 3); // as good as random
        }
    const uint8_t *pointers[6];
    for (int k = 0; k < 6; ++k)
        pointers[k] = planes[k].data();
    for (const uint8_t label : {uint8_t{4}, uint8_t{7}, uint8_t{200}})
        for (const long count : {1L, 3L, 6L}) {
            uint32_t counted[6][256], expected[6][256];
            for (int k = 0; k < 6; ++k)
                for (int v = 0; v < 256; ++v)
                    counted[k][v] = expected[k][v] = static_cast<uint32_t>(k + v); // not cleared
            for (long k = 0; k < count; ++k)
                for (long j = 0; j < height; ++j)
                    for (long i = 0; i < width; ++i)
                        if (labels[j * labelStride + i] == label)
                            ++expected[k][planes[k][j * stride + i]];
            ASSERT_EQ(
                bgpCountLabelPlanes(pointers, count, labels.data(), label, counted, width, height, stride, labelStride),
                1);
            for (int k = 0; k < 6; ++k)
                for (int v = 0; v < 256; ++v)
                    ASSERT_EQ(counted[k][v], expected[k][v])
                        << "label " << int{label} << " plane " << k << " bin " << v;
        }
    uint32_t counts[6][256] = {};
    EXPECT_EQ(bgpCountLabelPlanes(pointers, 7, labels.data(), 4, counts, width, height, stride, labelStride), -2);
    EXPECT_EQ(bgpCountLabelPlanes(pointers, 0, labels.data(), 4, counts, width, height, stride, labelStride), -2);
    const uint8_t *missing[2] = {pointers[0], nullptr};
    EXPECT_EQ(bgpCountLabelPlanes(missing, 2, labels.data(), 4, counts, width, height, stride, labelStride), -2);

    // Smoothing counts taken before gives what counting and smoothing in
    // one call gives, cleared or added to an earlier histogram.
    for (const long clear : {1L, 0L})
        for (const long kernel : {0L, 2L, 5L, 12L}) {
            std::array<int32_t, 272> direct{}, fromCounts{};
            for (int v = 0; v < 272; ++v)
                direct[v] = fromCounts[v] = (v * 37) % 11;
            int32_t *const directBins[1] = {direct.data() + 8};
            const long kernels[1] = {kernel};
            const uint8_t *const plane[1] = {pointers[2]};
            ASSERT_EQ(bgpGetImageHistogram(clear, BGPHistogramSet{nullptr, nullptr, nullptr},
                                           BGPHistogramSet{plane, directBins, kernels},
                                           lv::ImageView{labels.data(), width, height, labelStride}, 4, 1, stride,
                                           clear, 3),
                      1);
            uint32_t own[1][256] = {};
            ASSERT_EQ(bgpCountLabelPlanes(plane, 1, labels.data(), 4, own, width, height, stride, labelStride), 1);
            ASSERT_EQ(bgpSmoothCounts(clear, own[0], fromCounts.data() + 8, kernel, clear, 3), 1);
            EXPECT_EQ(fromCounts, direct) << "clear " << clear << " kernel " << kernel;
        }
}

TEST(Extraction, MarkingOrderingAndMerging)
{
    Grid p0(4, 1), p1(4, 1), p2(4, 1), src(4, 1, 255), dst(4, 1, 9);
    const uint8_t v[4] = {10, 50, 52, 90};
    for (int i = 0; i < 4; ++i)
        p0.at(0)[i] = p1.at(0)[i] = p2.at(0)[i] = v[i];
    uint8_t *const planes[3] = {p0.origin(), p1.origin(), p2.origin()};
    BGPCOIInfo sel{};
    sel.SelectChannel = 0;
    sel.Val[0] = 50;
    sel.RangeL[0] = 0;
    sel.RangeH[0] = 2;
    int32_t count = -1;
    ASSERT_EQ(bgpMarkTargetColor(planes, 20, viewOf(src.origin(), 8, 0, 4, 1, 20, 0, 0),
                                 writableViewOf(dst.origin(), 8, 0, 4, 1, 20, 0, 0),
                                 BGPMarkRequest{1, 255, 254, &sel, 0, 0, 0, 2}, &count),
              1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<uint8_t>(dst.at(0), dst.at(0) + 4), (std::vector<uint8_t>{255, 254, 254, 255}));
    // Asking for more pixels than match restores the destination.
    std::fill_n(dst.at(0), 4, 9);
    ASSERT_EQ(bgpMarkTargetColor(planes, 20, viewOf(src.origin(), 8, 0, 4, 1, 20, 0, 0),
                                 writableViewOf(dst.origin(), 8, 0, 4, 1, 20, 0, 0),
                                 BGPMarkRequest{1, 255, 254, &sel, 0, 0, 0, 3}, &count),
              1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(std::vector<uint8_t>(dst.at(0), dst.at(0) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));

    // Shares 30, 50, 30 come out as entries 2, 1, 3.
    std::array<BGPColorItem, 17> table{};
    const int32_t shares[3] = {30, 50, 30};
    for (int e = 1; e <= 3; ++e) {
        table[e].lValid = 1;
        table[e].lIndex = e;
        table[e].lRegionSizeRatio = shares[e - 1];
        table[e].LCC[0] = 100;
        table[e].LCC[1] = 128;
        table[e].LCC[2] = 128;
        table[e].RGB[0] = 7;
    }
    std::array<BGPColorItem, 3> out{};
    int32_t n = -1;
    ASSERT_EQ(bgpSetColor(3, &n, 3, table.data(), out.data()), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(out[0].lIndex, 2);
    EXPECT_EQ(out[1].lIndex, 1);
    EXPECT_EQ(out[2].lIndex, 3);
    EXPECT_EQ(out[0].RGB[0], 100); // recomputed from the LCC
    ASSERT_EQ(bgpSetColor(3, &n, 2, table.data(), out.data()), 1);
    EXPECT_EQ(n, 2);

    // Touching and bordering counts of label 2 against the list {1}.
    Grid map(3, 3);
    const uint8_t m[9] = {1, 2, 3, 0, 2, 0, 0, 2, 2};
    for (int k = 0; k < 9; ++k)
        map.at(k / 3)[k % 3] = m[k];
    const int32_t list[1] = {1};
    int32_t touch = -1, border = -1;
    ASSERT_EQ(bgpColorMergeAreaRatio(2, 1, list, map.origin(), 3, 3, map.stride, &touch, &border), 1);
    EXPECT_EQ(touch, 1);  // (0,1) has label 1 on its left
    EXPECT_EQ(border, 1); // the same pixel also borders 3, counted once
    ASSERT_EQ(bgpColorMergeAreaRatio(2, 0, list, map.origin(), 3, 3, map.stride, &touch, &border), 1);
    EXPECT_EQ(touch, 0);
}

/* The six planes and the label map of a grid, filled from an RGB function. */
struct Planes {
    long w, h;
    std::array<Grid, 7> g;
    Planes(long width, long height)
        : w(width), h(height), g{Grid(width, height), Grid(width, height), Grid(width, height),     Grid(width, height),
                                 Grid(width, height), Grid(width, height), Grid(width, height, 255)}
    {}
    void set(long j, long i, std::array<uint8_t, 3> rgb)
    {
        uint8_t l[3];
        RGBToLCC(rgb.data(), l);
        for (int c = 0; c < 3; ++c) {
            g[c].at(j)[i] = rgb[c];
            g[3 + c].at(j)[i] = l[c];
        }
    }
    int detect(int32_t &count, std::array<BGPColorItem, 17> &table, int32_t &pixels, long h2 = 1)
    {
        uint8_t *const rgb[3] = {g[0].origin(), g[1].origin(), g[2].origin()};
        uint8_t *const lcc[3] = {g[3].origin(), g[4].origin(), g[5].origin()};
        BGPExtraction p;
        p.minimumSize = h2;
        const BGPPlanes grid{
            {rgb[0], rgb[1], rgb[2]}, {lcc[0], lcc[1], lcc[2]}, g[6].origin(), w, h, g[0].stride, g[6].stride};
        return bgpColorDetect(grid, 3, p, &count, table.data(), &pixels);
    }
};

TEST(WorkingImages, SamplesWithoutSearchFollowThePositionTables)
{
    // A random 4-byte page (colour in bytes 1 to 3) at 300 x 200 dpi and a
    // random mask at 150 dpi onto a 100 dpi grid, against the rule written
    // out: every grid pixel holds the page's pixel and the mask's byte at
    // its table positions, its LCC from that colour.
    const long width = 301, height = 203, bytesPerLine = width * 4 + 6;
    const long maskWidth = 151, maskHeight = 102, maskStride = 160;
    std::vector<uint8_t> page(bytesPerLine * height), mask(maskStride * maskHeight);
    uint32_t seed = 8;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (auto &v : page)
        v = next();
    for (auto &v : mask)
        v = next() % 3 == 0 ? 0 : 255;
    const long gw = 100, gh = 67;
    Planes planes(gw, gh);
    uint8_t *const rgb[3] = {planes.g[0].origin(), planes.g[1].origin(), planes.g[2].origin()};
    uint8_t *const lcc[3] = {planes.g[3].origin(), planes.g[4].origin(), planes.g[5].origin()};
    const long stride = planes.g[0].stride;
    const BGPGrid grid{100, 0, 1, 2, 1, 0};
    int32_t count = -1;
    ASSERT_EQ(bgpScaleToRGBLCC(viewOf(page.data(), 32, 5, width, height, bytesPerLine, 300, 200),
                               viewOf(mask.data(), 8, 0, maskWidth, maskHeight, maskStride, 150, 100),
                               planesOf(rgb, lcc, planes.g[6].origin(), gw, gh, stride), grid, &count),
              1);
    const auto table = [](long target, long source, long count, long length) {
        std::vector<int32_t> t(count + 2 * BGP_POSITION_GUARDS);
        EXPECT_EQ(bgpGetPosition(t.data(), target, source, count, length, BGP_POSITION_GUARDS, BGP_POSITION_SHIFT), 1);
        return std::vector<int32_t>(t.begin() + BGP_POSITION_GUARDS, t.end() - BGP_POSITION_GUARDS);
    };
    const auto columns = table(100, 300, gw, width), rows = table(100, 200, gh, height);
    const auto maskColumns = table(100, 150, gw, maskWidth), maskRows = table(100, 100, gh, maskHeight);
    int32_t analysed = 0;
    for (long j = 0; j < gh; ++j)
        for (long i = 0; i < gw; ++i) {
            const uint8_t *p = &page[rows[j] * bytesPerLine + columns[i] * 4 + 1];
            uint8_t l[3];
            RGBToLCC(p, l);
            const uint8_t m = mask[maskRows[j] * maskStride + maskColumns[i]];
            analysed += m == 255;
            ASSERT_EQ(planes.g[6].at(j)[i], m) << j << " " << i;
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(planes.g[c].at(j)[i], p[c]) << j << " " << i << " " << c;
                ASSERT_EQ(planes.g[3 + c].at(j)[i], l[c]) << j << " " << i << " " << c;
            }
        }
    EXPECT_EQ(count, analysed);
    EXPECT_GT(analysed, gw * gh / 2);
}

TEST(Extraction, RoundsOnSyntheticGrids)
{
    // A uniform grid is one colour of share 100.
    Planes uniform(60, 60);
    for (long j = 0; j < 60; ++j)
        for (long i = 0; i < 60; ++i)
            uniform.set(j, i, {200, 40, 40});
    std::array<BGPColorItem, 17> table{};
    int32_t count = -1, pixels = 3600;
    ASSERT_EQ(uniform.detect(count, table, pixels), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(table[1].lRegionSizeRatio, 100);
    EXPECT_EQ(table[1].lFeatureType, 1);
    EXPECT_NEAR(table[1].RGB[0], 200, 4);
    EXPECT_NEAR(table[1].RGB[1], 40, 4);
    EXPECT_EQ(pixels, 0);
    EXPECT_EQ(uniform.g[6].at(30)[30], 1);
    // A label map without pixels to assign: no colour, the count stays.
    Planes none(20, 20);
    for (long j = 0; j < 20; ++j)
        std::fill_n(none.g[6].at(j), 20, 0);
    count = -1;
    pixels = 400;
    ASSERT_EQ(none.detect(count, table, pixels), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pixels, 400);
    // h = 0: nothing is detected.
    count = -1;
    ASSERT_EQ(uniform.detect(count, table, pixels, 0), 1);
    EXPECT_EQ(count, 0);
}

TEST(Extraction, RoundsAndMergesOnANoisyForm)
{
    // Paper, two reds side by side, a blue block, dark strokes and green
    // strokes, with scan noise; the top rows and left columns are not
    // analysed. Five rounds, one of them merged into the paper's group.
    // The records and the label map are those that the rounds give when
    // every histogram is counted afresh over the grid in every round.
    const long w = 150, h = 110;
    Planes form(w, h);
    uint32_t seed = 21;
    int32_t pixels = 0;
    for (long j = 0; j < h; ++j)
        for (long i = 0; i < w; ++i) {
            std::array<int, 3> c = {235, 232, 228};
            if (i >= 10 && i < 60 && j >= 10 && j < 50)
                c = {210, 40, 45};
            if (i >= 30 && i < 60 && j >= 30 && j < 50)
                c = {170, 30, 40};
            if (i >= 80 && i < 140 && j >= 15 && j < 45)
                c = {40, 70, 200};
            if (i >= 20 && i < 130 && j >= 65 && j < 95 && (i % 6) < 2)
                c = {25, 25, 30};
            if (i >= 100 && i < 145 && j >= 60 && j < 100 && (i % 6) >= 2)
                c = {30, 160, 40};
            seed = seed * 1664525u + 1013904223u;
            const int n = static_cast<int>((seed >> 24) % 13) - 6;
            std::array<uint8_t, 3> rgb;
            for (int k = 0; k < 3; ++k)
                rgb[k] = static_cast<uint8_t>(std::clamp(c[k] + n, 0, 255));
            form.set(j, i, rgb);
            form.g[6].at(j)[i] = i < 3 || j < 3 ? 0 : 255;
            pixels += form.g[6].at(j)[i] == 255;
        }
    std::array<BGPColorItem, 17> table{};
    int32_t count = -1;
    ASSERT_EQ(form.detect(count, table, pixels, 20), 1);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(pixels, 600);
    struct Record {
        int32_t index, group, feature, share, ratio, lcc[3], low[3], high[3];
    };
    const Record expected[5] = {
        {1, 1, 2, 61, 102, {231, 132, 129}, {217, 126, 123}, {247, 139, 136}},
        {2, 2, 1, 11, 47, {105, 49, 104}, {90, 43, 98}, {118, 56, 111}},
        {3, 1, 2, 6, 99, {32, 126, 127}, {14, 120, 121}, {41, 133, 134}},
        {4, 4, 1, 8, 248, {98, 211, 85}, {85, 205, 79}, {112, 218, 92}},
        {5, 5, 1, 7, 64, {76, 124, 191}, {63, 118, 185}, {90, 131, 198}},
    };
    for (int k = 0; k < 5; ++k) {
        const BGPColorItem &t = table[k + 1];
        const Record &e = expected[k];
        EXPECT_EQ(t.lIndex, e.index) << k;
        EXPECT_EQ(t.lColorIndex, e.group) << k;
        EXPECT_EQ(t.lFeatureType, e.feature) << k;
        EXPECT_EQ(t.lRegionSizeRatio, e.share) << k;
        EXPECT_EQ(t.lC1C2Ratio, e.ratio) << k;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(t.LCC[c], e.lcc[c]) << k << " " << c;
            EXPECT_EQ(t.lLCCRangeL[c], e.low[c]) << k << " " << c;
            EXPECT_EQ(t.lLCCRangeH[c], e.high[c]) << k << " " << c;
        }
    }
    std::map<int, long> labelled;
    for (long j = 0; j < h; ++j)
        for (long i = 0; i < w; ++i)
            ++labelled[form.g[6].at(j)[i]];
    EXPECT_EQ(labelled,
              (std::map<int, long>{{0, 771}, {1, 9649}, {2, 1800}, {3, 1080}, {4, 1400}, {5, 1200}, {255, 600}}));
}

TEST(AnalysisMask, ColourOfInterestAndErosion)
{
    struct Case {
        long mode;
        std::array<uint8_t, 3> rgb;
        bool kept;
    };
    const std::array<Case, 10> cases = {{
        {4, {200, 40, 40}, true},
        {4, {200, 200, 40}, false},
        {5, {40, 200, 40}, true},
        {6, {40, 40, 200}, true},
        {6, {200, 40, 200}, false},
        {7, {120, 120, 90}, true},
        {7, {120, 120, 110}, false},
        {8, {10, 10, 30}, true},
        {8, {10, 20, 20}, false},
        {3, {0, 0, 0}, true},
    }};
    for (const Case &c : cases) {
        Page page(2, 1, 3, c.rgb);
        std::array<uint8_t, 2> mask = {255, 255};
        ASSERT_EQ(bgpCheckImageCOI(viewOf(page.pixels.data(), 24, 1, 2, 1, 6, 0, 0),
                                   writableViewOf(mask.data(), 8, 0, 2, 1, 2, 0, 0), c.mode, 0, 20),
                  1);
        EXPECT_EQ(mask[0], c.kept ? 255 : 0) << c.mode;
    }
    // Modes 4..7 drop every pixel of a gray page.
    Page gray(2, 1, 1, {200, 0, 0});
    std::array<uint8_t, 2> mask = {255, 255};
    ASSERT_EQ(bgpCheckImageCOI(viewOf(gray.pixels.data(), 8, 0, 2, 1, 2, 0, 0),
                               writableViewOf(mask.data(), 8, 0, 2, 1, 2, 0, 0), 7, 0, 0),
              1);
    EXPECT_EQ(mask, (std::array<uint8_t, 2>{0, 0}));

    // Erosion: 0 keeps the mask, 1 takes the border and every pixel with a
    // 4-neighbour outside.
    const long w = 6, h = 5;
    std::vector<uint8_t> source = {
        255, 255, 255, 255, 255, 255, //
        255, 255, 255, 255, 255, 255, //
        255, 255, 255, 255, 0,   255, //
        255, 255, 255, 255, 255, 255, //
        255, 255, 255, 255, 255, 255, //
    };
    std::vector<uint8_t> out(w * h, 7);
    ASSERT_EQ(bgpPatternErosion(source.data(), out.data(), w, h, w, w, 0, 255, 0), 1);
    EXPECT_EQ(out, source);
    ASSERT_EQ(bgpPatternErosion(source.data(), out.data(), w, h, w, w, 0, 255, 1), 1);
    const std::vector<uint8_t> once = {
        0, 0,   0,   0,   0, 0, //
        0, 255, 255, 255, 0, 0, //
        0, 255, 255, 0,   0, 0, //
        0, 255, 255, 255, 0, 0, //
        0, 0,   0,   0,   0, 0, //
    };
    EXPECT_EQ(out, once);
    // In place with two iterations on a full 7 x 7 mask: 5 x 5, then 3 x 3.
    std::vector<uint8_t> full(49, 255);
    ASSERT_EQ(bgpPatternErosion(full.data(), full.data(), 7, 7, 7, 7, 0, 255, 2), 1);
    EXPECT_EQ(std::count(full.begin(), full.end(), 255), 9);
    EXPECT_EQ(full[2 * 7 + 2], 255);
    EXPECT_EQ(full[1 * 7 + 3], 0);
}

TEST(AnalysisMask, RoiLabelRowsFollowThePositionTable)
{
    // x resolution 300, y resolution 200, R = 50: image row y reads grid row
    // (2048 + y * floor(50 * 4096 / 200)) >> 12.
    const long gw = 10, gh = 10;
    Grid labels(gw, gh);
    for (long j = 0; j < gh; ++j)
        std::fill_n(labels.at(j), gw, static_cast<uint8_t>(j + 1));
    const long width = 60, height = 36;
    std::vector<uint8_t> roi(width * height, 255);
    roi[5] = 0; // a pixel outside the ROI stays 0
    ASSERT_EQ(bgpMarkROIColor(3, viewOf(labels.origin(), 8, 0, gw, gh, labels.stride, 50, 50),
                              writableViewOf(roi.data(), 8, 0, width, height, width, 300, 200)),
              1);
    const long step = 50 * 4096 / 200;
    for (long y = 0; y < height; ++y)
        EXPECT_EQ(roi[y * width + 7], ((2048 + y * step) >> 12) + 1) << y;
    EXPECT_EQ(roi[5], 0);
    // No colour: nothing changes.
    std::vector<uint8_t> untouched(width * height, 255);
    ASSERT_EQ(bgpMarkROIColor(0, viewOf(labels.origin(), 8, 0, gw, gh, labels.stride, 50, 50),
                              writableViewOf(untouched.data(), 8, 0, width, height, width, 300, 200)),
              1);
    EXPECT_EQ(untouched[0], 255);
}

/* White paper with a red block and a blue block, at 100 dpi. */
Page formPage(long channels = 3)
{
    Page page(400, 300, channels, {245, 245, 240});
    page.fill(40, 40, 200, 140, {210, 30, 30});
    page.fill(220, 160, 380, 280, {30, 40, 200});
    return page;
}

struct Detection {
    long result = 1, status = 1;
    int64_t count = -1;
    std::array<BGPDetectedColor, 8> colours{};
};

Detection detect(const Page &page, int64_t most, long mode = 0, long foregroundOnly = 0, long performance = 1,
                 uint8_t *roi = nullptr, int64_t roiStride = 0, long xRes = 100, long yRes = 100, long bits = -1)
{
    Detection d;
    d.colours.fill(BGPDetectedColor{});
    d.colours[0].lIndex = 77;
    d.result = bgpColorDetection(
        &d.count, most, d.colours.data(),
        viewOf(page.pixels.data(), bits >= 0 ? bits : 8 * page.channels, page.channels == 1 ? 0 : 1, page.width,
               page.height, page.stride(), xRes, yRes),
        BGPColorRequest{0, 50, mode, foregroundOnly, performance, 128, 10, 20, 0, roi, roiStride}, &d.status);
    return d;
}

const BGPDetectedColor *closest(const Detection &d, std::array<int, 3> rgb)
{
    const BGPDetectedColor *best = nullptr;
    int bestDistance = 1 << 30;
    for (int64_t k = 0; k < d.count; ++k) {
        const auto &c = d.colours[k];
        const int dist = std::abs(c.RGB[0] - rgb[0]) + std::abs(c.RGB[1] - rgb[1]) + std::abs(c.RGB[2] - rgb[2]);
        if (dist < bestDistance) {
            bestDistance = dist;
            best = &c;
        }
    }
    return bestDistance <= 30 ? best : nullptr;
}

TEST(ColourDetection, FindsPaperAndInksLargestFirst)
{
    const Page page = formPage();
    const Detection d = detect(page, 8);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.status, 0);
    ASSERT_GE(d.count, 3);
    // Paper 245,245,240 covers about 67 %, each ink about 13-16 %.
    EXPECT_LE(std::abs(d.colours[0].RGB[0] - 245) + std::abs(d.colours[0].RGB[2] - 240), 12);
    for (int64_t k = 1; k < d.count; ++k)
        EXPECT_LE(d.colours[k].lRegionSizeRatio, d.colours[k - 1].lRegionSizeRatio);
    const BGPDetectedColor *red = closest(d, {210, 30, 30});
    const BGPDetectedColor *blue = closest(d, {30, 40, 200});
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(red->lFeatureType, 1);
    EXPECT_EQ(blue->lFeatureType, 1);
    EXPECT_NEAR(red->lRegionSizeRatio, 13, 3);
    EXPECT_NEAR(blue->lRegionSizeRatio, 16, 3);
    // Every LCC box holds its own colour.
    for (int64_t k = 0; k < d.count; ++k)
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(d.colours[k].lLCCRangeL[c], d.colours[k].LCC[c]);
            EXPECT_GT(d.colours[k].lLCCRangeH[c], d.colours[k].LCC[c]);
        }
    // Red of interest only: the red block, largest by far, and nothing but
    // reds (the blurred rim of the block may come out as a lighter red).
    const Detection reds = detect(page, 8, 1);
    ASSERT_EQ(reds.result, 0);
    ASSERT_GE(reds.count, 1);
    EXPECT_LE(std::abs(reds.colours[0].RGB[0] - 210) + std::abs(reds.colours[0].RGB[1] - 30), 12);
    EXPECT_GE(reds.colours[0].lRegionSizeRatio, 80);
    for (int64_t k = 0; k < reds.count; ++k)
        EXPECT_GT(reds.colours[k].RGB[0] - std::max(reds.colours[k].RGB[1], reds.colours[k].RGB[2]), 100);
    // A 32-bit page in R G B x order gives the same colours.
    Page wide = formPage(4);
    const Detection d32 = detect(wide, 8, 0, 0, 1, nullptr, 0, 100, 100, 32);
    ASSERT_EQ(d32.count, d.count);
    for (int64_t k = 0; k < d.count; ++k)
        EXPECT_EQ(d32.colours[k].lRegionSizeRatio, d.colours[k].lRegionSizeRatio);
}

TEST(ColourDetection, ForegroundLabelsIntoTheRoiMask)
{
    const Page page = formPage();
    std::vector<uint8_t> roi(page.width * page.height, 0);
    // Fixed threshold 128: the inks (lightness below 128) are the foreground.
    const Detection d = detect(page, 8, 0, 1, 1, roi.data(), page.width);
    ASSERT_EQ(d.result, 0);
    ASSERT_GE(d.count, 2);
    EXPECT_EQ(roi[10 * page.width + 10], 0); // paper
    const uint8_t redLabel = roi[90 * page.width + 120], blueLabel = roi[220 * page.width + 300];
    EXPECT_GE(redLabel, 1);
    EXPECT_LE(redLabel, 16);
    EXPECT_GE(blueLabel, 1);
    EXPECT_LE(blueLabel, 16);
    EXPECT_NE(redLabel, blueLabel);
    const BGPDetectedColor *red = closest(d, {210, 30, 30});
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->lIndex, redLabel);
    // The dynamic threshold (performance mode 0) finds the same inks.
    std::vector<uint8_t> roi2(page.width * page.height, 0);
    const Detection dynamic = detect(page, 8, 0, 1, 0, roi2.data(), page.width);
    ASSERT_EQ(dynamic.result, 0);
    EXPECT_NE(closest(dynamic, {30, 40, 200}), nullptr);
    EXPECT_EQ(roi2[10 * page.width + 10], 0);
}

TEST(ColourDetection, EntryCodesAndEdgeCases)
{
    const Page page = formPage();
    struct Case {
        const char *what;
        Detection d;
        long result, status;
    };
    Page small(150, 150, 3, {200, 200, 200});
    Page gray(400, 300, 1, {200, 0, 0});
    gray.fill(50, 50, 150, 150, {40, 0, 0});
    std::vector<uint8_t> roi(400 * 300);
    const std::array<Case, 7> cases = {{
        {"no colour asked", detect(page, 0), 0, 0},
        {"16 bits", detect(page, 8, 0, 0, 1, nullptr, 0, 100, 100, 16), ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"under one inch", detect(small, 8, 0, 0, 1, nullptr, 0, 200, 200), 0, SS_ORIENTATIONUNKNOWN},
        {"chromatic on gray", detect(gray, 8, 4), 0, 0},
        {"mode 6", detect(page, 8, 6), ERR_BADVALUE, SS_ILLEGALDATA},
        {"ROI stride short", detect(page, 8, 0, 1, 1, roi.data(), 399), ERR_BADVALUE, SS_ILLEGALDATA},
        {"no ROI, short stride", detect(page, 8, 0, 1, 1, nullptr, 0), 0, 0},
    }};
    for (const Case &c : cases) {
        EXPECT_EQ(c.d.result, c.result) << c.what;
        EXPECT_EQ(c.d.status, c.status) << c.what;
    }
    EXPECT_EQ(cases[0].d.count, 0);
    EXPECT_EQ(cases[0].d.colours[0].lIndex, 77); // the core never ran
    EXPECT_EQ(cases[2].d.count, 0);
    EXPECT_EQ(cases[2].d.colours[0].lIndex, 0); // cleared
    EXPECT_EQ(cases[3].d.count, 0);
    EXPECT_GE(cases[6].d.count, 1);
    long status = 5;
    int64_t count = 9;
    BGPDetectedColor one{};
    EXPECT_EQ(bgpColorDetection(&count, 1, &one, viewOf(nullptr, 24, 1, 400, 300, 1200, 100, 100),
                                BGPColorRequest{0, 50, 0, 0, 0, 0, 0, 0, 0, nullptr, 0}, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    EXPECT_EQ(bgpColorDetection(&count, 1, &one, viewOf(page.pixels.data(), 24, 6, 400, 300, 1200, 100, 100),
                                BGPColorRequest{0, 50, 0, 0, 0, 0, 0, 0, 0, nullptr, 0}, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(bgpColorDetection(&count, 1, &one, viewOf(page.pixels.data(), 24, 1, 400, 300, 1199, 100, 100),
                                BGPColorRequest{0, 50, 0, 0, 0, 0, 0, 0, 0, nullptr, 0}, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    // The core itself: an analysis grid below 50 dpi is a wrong parameter.
    BGPSettings s{};
    s.lMode = 3;
    int32_t n = -1;
    std::array<BGPColorItem, 4> items{};
    EXPECT_EQ(LVBGPColorDetection(&s, &n, 4, items.data(), viewOf(page.pixels.data(), 24, 1, 400, 300, 1200, 100, 100),
                                  BGPDetectionArea{49, 0, nullptr, 0, 0, nullptr, 0}),
              -2);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(LVBGPColorDetection(&s, &n, 4, items.data(), viewOf(page.pixels.data(), 24, 1, 400, 300, 1200, 100, 100),
                                  BGPDetectionArea{50, 0, nullptr, 0, 0, nullptr, 0}),
              1);
    EXPECT_GE(n, 3);
}

TEST(ColourDetection, RefusesAColourOrderOutsideThePixel)
{
    // Order 5 keeps blue in a fourth byte: on three-byte pixels it would be
    // read from the next pixel, and past the page on its last one (the page
    // is an exact-size block). The entry and the core both refuse it as an
    // unsupported mode; order 4 on three bytes and four-byte pixels go on.
    const Page rgb = formPage(3), padded = formPage(4);
    struct Case {
        const Page &page;
        int32_t order;
        long result, status;
        int core;
    } cases[] = {
        {rgb, 5, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, -4},
        {rgb, 4, 0, 0, 1},
        {rgb, 2, 0, 0, 1},
        {padded, 5, 0, 0, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.page.channels << " bytes, order " << k.order);
        const lv::ImageView view = viewOf(k.page.pixels.data(), int32_t(8 * k.page.channels), k.order, k.page.width,
                                          k.page.height, k.page.stride(), 100, 100);
        long status = 1;
        int64_t count = -1;
        std::array<BGPDetectedColor, 8> colours{};
        EXPECT_EQ(bgpColorDetection(&count, 8, colours.data(), view,
                                    BGPColorRequest{0, 50, 0, 0, 1, 128, 10, 20, 0, nullptr, 0}, &status),
                  k.result);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(count >= 3, k.result == 0);
        BGPSettings s{};
        s.lMode = 3;
        int32_t n = -1;
        std::array<BGPColorItem, 8> items{};
        EXPECT_EQ(
            LVBGPColorDetection(&s, &n, 8, items.data(), view, BGPDetectionArea{50, 0, nullptr, 0, 0, nullptr, 0}),
            k.core);
        EXPECT_EQ(n >= 3, k.core == 1);
    }
}

} // namespace
