// One-channel operations of the dark-border erosion: the worked position
// maps, layout conversions, and the 3 x 3 filters against OpenCV.
#include "cropdeskew/detection/one_channel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs each of `ops` (Python expressions over the uint8 array `a`) with
// OpenCV on a width x height image, in one interpreter, and returns their
// results one after the other; empty when python3 or cv2 is missing.
std::vector<uint8_t> openCv(const std::vector<std::string> &ops, const std::vector<uint8_t> &img, int width, int height)
{
    std::string all = "r = np.concatenate([";
    for (const std::string &op : ops)
        all += "(" + op + ").ravel(), ";
    all += "])";
    char in[] = "/tmp/onechanXXXXXX";
    const int fd = mkstemp(in);
    if (fd < 0)
        return {};
    close(fd);
    const std::string out = std::string(in) + ".out";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
    const std::string script = "import sys, numpy as np, cv2\n"
                               "a = np.fromfile(sys.argv[1], np.uint8).reshape(" +
                               std::to_string(height) + ", " + std::to_string(width) + ")\n" + all +
                               "\nr.astype(np.uint8).tofile(sys.argv[2])\n";
    const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" " + in + " " + out;
    std::vector<uint8_t> result;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        result.assign(std::istreambuf_iterator<char>(f), {});
    }
    unlink(in);
    unlink(out.c_str());
    return result;
}

std::vector<uint8_t> noise(int n, uint32_t seed)
{
    std::mt19937 g(seed);
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (auto &x : v)
        x = uint8_t(g() & 0xFF);
    return v;
}

} // namespace

TEST(PositionMap, WorkedMapsAndMargins)
{
    struct Case {
        int dstRes, srcRes, dstCount, srcCount;
        std::vector<int32_t> expect; // margin of 2 on both sides included
    };
    const Case cases[] = {
        {0, 0, 5, 5, {0, 0, 0, 1, 2, 3, 4, 4, 4}},           // identity through the ratio of the counts
        {100, 200, 4, 8, {0, 0, 0, 2, 4, 6, 6, 6}},          // halving
        {200, 100, 7, 4, {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 3}}, // doubling, halves rounded up
        {0, 0, 8, 3, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 2}},  // last ones limited to the source
    };
    for (const Case &c : cases) {
        std::vector<int32_t> map(size_t(c.dstCount) + 4, -1);
        ASSERT_EQ(comGetPosition(map.data() + 2, c.dstRes, c.srcRes, c.dstCount, c.srcCount, 2, 12), 1);
        EXPECT_EQ(map, c.expect) << c.dstCount << " from " << c.srcCount;
    }
    int32_t one = 0;
    EXPECT_EQ(comGetPosition(&one, 1, 1, 0, 4, 0, 12), -2);
    EXPECT_EQ(comGetPosition(nullptr, 1, 1, 1, 1, 0, 12), -2);
}

TEST(ChannelLayouts, SequencesAndConversions)
{
    int order[4] = {9, 9, 9, 9};
    EXPECT_EQ(comGetRGBChannelSequence(2, 0, order), -2);
    EXPECT_EQ(comGetRGBChannelSequence(3, 6, order), -2);
    ASSERT_EQ(comGetRGBChannelSequence(4, 5, order), 1);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 3);

    // White gives 254; the product tables round as (76 R + 150 G + 29 B + 128) >> 8.
    const uint8_t bgr[] = {255, 255, 255, 30, 20, 10}; // two BGR pixels: white, then R 10 G 20 B 30
    uint8_t gray[2] = {0, 0};
    ASSERT_EQ(comConvertRGBtoGray(bgr, gray, 8, 3, 3, 2, 1, 6, 2), 1);
    EXPECT_EQ(gray[0], 254);
    EXPECT_EQ(gray[1], (76 * 10 + 150 * 20 + 29 * 30 + 128) >> 8);

    // Gray into a four-byte layout leaves the fourth byte alone.
    uint8_t four[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t g2[2] = {7, 200};
    ASSERT_EQ(comConvertGraytoRGB(g2, four, 8, 4, 5, 2, 1, 2, 8), 1);
    EXPECT_EQ(std::vector<uint8_t>(four, four + 8), (std::vector<uint8_t>{0, 7, 7, 7, 0, 200, 200, 200}));
}

TEST(ChannelLayouts, ConversionsRefuseAnOrderOutsideThePixel)
{
    // Order 5 keeps blue in a fourth byte: on three-byte pixels the
    // conversions would read (or write) the next pixel, and past the row on
    // its last one; every row is an exact-size block, so that shows. Order
    // 4 on three bytes names a fourth byte that nobody touches.
    struct Case {
        int channels;
        unsigned seq;
        int result;
    } const cases[] = {{3, 5, -2}, {3, 4, 1}, {3, 2, 1}, {4, 5, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.channels << " bytes, order " << k.seq);
        const int32_t w = 8, line = w * k.channels;
        std::vector<uint8_t> colour(size_t(line), 90), gray(size_t(w), 40);
        EXPECT_EQ(comConvertRGBtoGray(colour.data(), gray.data(), 8, k.channels, k.seq, w, 1, line, w), k.result);
        EXPECT_EQ(comConvertGraytoRGB(gray.data(), colour.data(), 8, k.channels, k.seq, w, 1, w, line), k.result);
        std::vector<uint8_t> scaled(size_t(4 * 3), 0);
        EXPECT_EQ(comScaleRGB({colour.data(), w, 1, line, 8 * k.channels, int32_t(k.seq), 200, 200},
                              {scaled.data(), 4, 1, 12, 8 * 3, 1, 100, 100}, 8),
                  k.result);
    }
}

TEST(ScaleRGB, ReordersChannelsAndPicksNearestPixels)
{
    // A 4 x 2 BGR image halved to 2 x 1 RGB: pixels (0, 0) and (2, 0).
    std::vector<uint8_t> src(4 * 2 * 3);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i);
    uint8_t dst[6] = {};
    ASSERT_EQ(comScaleRGB({src.data(), 4, 2, 12, 8 * 3, 3, 200, 200}, {dst, 2, 1, 6, 8 * 3, 1, 100, 100}, 8), 1);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{2, 1, 0, 8, 7, 6}));
    EXPECT_EQ(comScaleRGB({src.data(), 4, 2, 12, 8 * 3, 3, 200, 200}, {dst, 2, 1, 8, 8 * 4, 2, 100, 100}, 8), -2);
}

TEST(Filters3x3, MatchOpenCvWithReplicatedBorders)
{
    const int w = 37, h = 23;
    const std::vector<uint8_t> img = noise(w * h, 7);
    const struct {
        const char *name;
        const char *cv;
        int (*run)(const uint8_t *, uint8_t *, int32_t, int32_t);
    } cases[] = {
        {"gaussian", "cv2.GaussianBlur(a, (3, 3), 0, borderType=cv2.BORDER_REPLICATE)",
         [](const uint8_t *s, uint8_t *d, int32_t ww, int32_t hh) {
             return comGaussianFilter3x3_C1M(s, d, nullptr, ww, hh, ww, ww, 0);
         }},
        {"dilate x2", "cv2.dilate(a, np.ones((3, 3), np.uint8), iterations=2, borderType=cv2.BORDER_REPLICATE)",
         [](const uint8_t *s, uint8_t *d, int32_t ww, int32_t hh) {
             return comDilate3x3_C1M(s, d, nullptr, ww, hh, ww, ww, 0, 2);
         }},
        {"erode", "cv2.erode(a, np.ones((3, 3), np.uint8), borderType=cv2.BORDER_REPLICATE)",
         [](const uint8_t *s, uint8_t *d, int32_t ww, int32_t hh) {
             return comErode3x3_C1M(s, d, nullptr, ww, hh, ww, ww, 0, 1);
         }},
        {"close",
         "cv2.erode(cv2.dilate(a, np.ones((3, 3), np.uint8), borderType=cv2.BORDER_REPLICATE), "
         "np.ones((3, 3), np.uint8), borderType=cv2.BORDER_REPLICATE)",
         [](const uint8_t *s, uint8_t *d, int32_t ww, int32_t hh) {
             return comClose3x3_C1M(s, d, nullptr, ww, hh, ww, ww, 0, 1);
         }},
    };
    std::vector<std::string> ops;
    for (const auto &c : cases)
        ops.push_back(c.cv);
    const std::vector<uint8_t> all = openCv(ops, img, w, h);
    ASSERT_EQ(all.size(), img.size() * ops.size()) << "python3 with cv2 is a test peer";
    size_t at = 0;
    for (const auto &c : cases) {
        const std::vector<uint8_t> expect(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + img.size()));
        at += img.size();
        std::vector<uint8_t> out(img.size(), 0);
        ASSERT_EQ(c.run(img.data(), out.data(), w, h), 1);
        EXPECT_EQ(out, expect) << c.name;
        // In place gives the same bytes.
        std::vector<uint8_t> inPlace = img;
        ASSERT_EQ(c.run(inPlace.data(), inPlace.data(), w, h), 1);
        EXPECT_EQ(inPlace, expect) << c.name << " in place";
    }
}

TEST(Filters3x3, MaskedPixelsNeitherCountNorChange)
{
    // A bright pixel outside the mask does not spread; masked-out pixels
    // keep their values.
    const int w = 5, h = 5;
    std::vector<uint8_t> img(w * h, 10), mask(w * h, 1);
    img[2 * w + 2] = 200;
    mask[2 * w + 2] = 0;
    std::vector<uint8_t> out(w * h, 0);
    ASSERT_EQ(comDilate3x3_C1M(img.data(), out.data(), mask.data(), w, h, w, w, w, 1), 1);
    EXPECT_EQ(out[2 * w + 1], 10);
    EXPECT_EQ(out[2 * w + 2], 0); // destination value kept
    mask[2 * w + 2] = 1;
    ASSERT_EQ(comDilate3x3_C1M(img.data(), out.data(), mask.data(), w, h, w, w, w, 1), 1);
    EXPECT_EQ(out[1 * w + 1], 200);
    EXPECT_EQ(out[0], 10);
    // Zero passes in place change nothing.
    std::vector<uint8_t> same = img;
    ASSERT_EQ(comDilate3x3_C1M(same.data(), same.data(), nullptr, w, h, w, w, 0, 0), 1);
    EXPECT_EQ(same, img);
    // Gaussian: masked-out pixels take the source value.
    std::vector<uint8_t> g(w * h, 0);
    mask.assign(w * h, 0);
    ASSERT_EQ(comGaussianFilter3x3_C1M(img.data(), g.data(), mask.data(), w, h, w, w, w), 1);
    EXPECT_EQ(g, img);
}

TEST(EdgeDetection, MarksStrongStepsAndRefusesInPlace)
{
    const int w = 6, h = 4;
    std::vector<uint8_t> img(w * h, 0), dst(w * h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 3; x < w; ++x)
            img[y * w + x] = 100;
    ASSERT_EQ(cdcEdgeDetection_C1M(img.data(), dst.data(), nullptr, w, h, w, w, 0, 99, 0x40), 1);
    // Columns 2 and 3 see 300 across their neighbourhood (> 3 x 99); outer
    // rows and columns are not touched.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inner = y >= 1 && y <= h - 2 && (x == 2 || x == 3);
            EXPECT_EQ(dst[y * w + x], inner ? 0x41 : 0x01) << x << "," << y;
        }
    std::vector<uint8_t> none(w * h, 0);
    ASSERT_EQ(cdcEdgeDetection_C1M(img.data(), none.data(), nullptr, w, h, w, w, 0, 100, 0x40), 1);
    EXPECT_EQ(none, std::vector<uint8_t>(w * h, 0));
    EXPECT_EQ(cdcEdgeDetection_C1M(img.data(), img.data(), nullptr, w, h, w, w, 0, 10, 0x40), -2);
}

TEST(Subtract, SaturatesAndRespectsTheMask)
{
    const uint8_t a[] = {10, 200, 50, 7}, b[] = {20, 100, 50, 1}, mask[] = {1, 1, 1, 0};
    uint8_t d[4] = {9, 9, 9, 9};
    ASSERT_EQ(comSub_M(a, b, mask, d, 1, 4, 1, 4, 4, 4, 4), 1);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 4), (std::vector<uint8_t>{0, 100, 0, 9}));
    EXPECT_EQ(comSub_M(nullptr, b, mask, d, 1, 4, 1, 4, 4, 4, 4), -2);
}
