// Tests of the strip-wise crop over the nodes of a crop id: node by node
// delivery with -1036 until the last strip, crop ranges across nodes,
// fixed-size pad lines, JPEG strips and a failure in the middle of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "JPGCropIds.h"
#include "JPGCropOutput.h"
#include "JPGHost.h"
#include "JPGRIDiruCrop.h"
#include "JPGTestCorpus.h"
#include "JPGTestHost.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

class StripCrop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { jpgInitialize(); }
    void TearDown() override
    {
        jpgLVReset(nullptr, 1);
        EXPECT_EQ(jpgtesthost::gInternalBuffersLive, 0);
    }
    // Stores raw strips of the given heights; returns the id.
    uint8_t storeRaw(const corpus::Image &page, const std::vector<int> &heights, int64_t dpi = 100)
    {
        uint8_t id = 0;
        int64_t status = 0;
        EXPECT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        int top = 0;
        const int64_t stride = int64_t{page.width} * page.channels;
        for (int h : heights) {
            EXPECT_EQ(jpgLVSetInput(&id,
                                    {0, 0, 0, 0, 0, 0, &page.pixels[size_t(top) * size_t(stride)], 0, page.channels * 8,
                                     page.channels == 1 ? 0 : 1, page.width, h, stride, dpi, dpi},
                                    &status),
                      LV_OK);
            top += h;
        }
        return id;
    }
};

struct Strip {
    int64_t result = 0, status = 0, lines = 0, width = 0, height = 0, stride = 0;
    uint64_t size = 0;
    Bytes data;
};

Strip next(JPGCROP *r, int64_t crop, int64_t fixed, int64_t jpegIn, int64_t jpegOut, int64_t stripHeight,
           int64_t fixedW = 0, int64_t fixedH = 0, uint8_t *dest = nullptr, uint64_t capacity = 0)
{
    Strip s;
    uint8_t *out = dest;
    s.size = capacity;
    s.width = fixedW;
    s.height = fixedH;
    s.stride = fixedW * 3;
    const int64_t pad[3] = {255, 255, 255};
    JpgStripCropRequest q;
    q.mode = {1, crop != 0, fixed != 0, jpegIn != 0, jpegOut != 0, 0x1C, 1, pad};
    q.pJPGCrop = r;
    q.lDesStripHeight = stripHeight;
    q.plDesStripHeight = &s.lines;
    q.output = {&out, &s.size, &s.width, &s.height, &s.stride, &s.status};
    s.result = JPGRIDiruCropStrip(q);
    if (out != nullptr && s.result == LV_OK && s.lines > 0)
        s.data.assign(out, out + (jpegOut ? s.size : uint64_t(s.lines * s.stride)));
    if (dest == nullptr)
        jpgHostFree(out);
    return s;
}

TEST_F(StripCrop, DeliversTheNodesInOrder)
{
    const corpus::Image page = corpus::makePage(50, 208, 3);
    const uint8_t id = storeRaw(page, {64, 64, 80}); // nodes of 128 and 80 lines
    JPGCROP *r = jpgCropRecord(id);
    ASSERT_EQ(r->nImageStripNum, 2);
    const Strip a = next(r, 0, 0, 0, 0, 0);
    ASSERT_EQ(a.result, LV_OK);
    EXPECT_EQ(a.status, SS_CONTINUE);
    EXPECT_EQ(a.lines, 128);
    EXPECT_EQ(a.width, 50);
    EXPECT_EQ(a.height, 208);
    const Strip b = next(r, 0, 0, 0, 0, 0);
    ASSERT_EQ(b.result, LV_OK);
    EXPECT_EQ(b.status, SS_OK);
    EXPECT_EQ(b.lines, 80);
    Bytes all = a.data;
    all.insert(all.end(), b.data.begin(), b.data.end());
    EXPECT_EQ(all, page.pixels);
    const Strip after = next(r, 0, 0, 0, 0, 0);
    EXPECT_EQ(after.result, LV_OK);
    EXPECT_EQ(after.status, SS_OK);
    EXPECT_EQ(after.lines, 0);
}

// JFIF nodes handed out as JPEG strips of at most the wanted lines; the
// strips decode to the page.
TEST_F(StripCrop, JpegStripsFromJfifNodes)
{
    const corpus::Image page = corpus::makePage(96, 256, 1);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    for (int top = 0; top < 256; top += 64) {
        corpus::Image band{96, 64, 1, Bytes(page.pixels.begin() + top * 96, page.pixels.begin() + (top + 64) * 96)};
        const Bytes s = jpgtest::withDensity(corpus::cjpeg(band, "-grayscale -quality 95"), 1, 100, 100);
        ASSERT_EQ(jpgLVSetInput(&id, {0, 1, 0, 0, 0, 0, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0}, &status), LV_OK);
    }
    JPGCROP *r = jpgCropRecord(id);
    std::vector<corpus::Image> parts;
    int64_t last = SS_CONTINUE;
    int calls = 0;
    while (last == SS_CONTINUE && calls < 10) {
        const Strip s = next(r, 0, 0, 1, 1, 160);
        ASSERT_EQ(s.result, LV_OK);
        last = s.status;
        ++calls;
        const corpus::Image d = corpus::djpeg(s.data);
        EXPECT_EQ(d.height, s.lines);
        parts.push_back(d);
    }
    EXPECT_EQ(calls, 2); // 160 lines, then the node's other 96
    corpus::Image whole = parts[0];
    whole.pixels.insert(whole.pixels.end(), parts[1].pixels.begin(), parts[1].pixels.end());
    whole.height += parts[1].height;
    ASSERT_EQ(whole.height, 256);
    EXPECT_GT(corpus::psnr(whole, page), 30.0);
}

// A document whose top lies in the second node: the first delivered line
// is the range's top line; a fixed size taller than the range brings its
// bottom pad lines with the last image lines.
TEST_F(StripCrop, CropRangeAcrossNodesAndFixedSizePad)
{
    corpus::Image page{60, 300, 3, Bytes(size_t(60) * 300 * 3, 255)};
    for (int y = 150; y < 280; ++y)
        for (int x = 0; x < 60; ++x)
            for (int c = 0; c < 3; ++c)
                page.pixels[(size_t(y) * 60 + x) * 3 + c] = uint8_t(20 + (x + y * 3 + c) % 90);
    {
        const uint8_t id = storeRaw(page, {100, 120, 80}); // nodes of 100 and 200 lines
        JPGCROP *r = jpgCropRecord(id);
        ASSERT_EQ(r->nImageStripNum, 2);
        const Strip s = next(r, 1, 0, 0, 0, 0);
        ASSERT_EQ(s.result, LV_OK);
        ASSERT_GE(r->nRangeTop, 100);
        EXPECT_LE(r->nRangeTop, 150);
        ASSERT_GT(s.lines, 0);
        const int64_t w = r->nOutWidth;
        EXPECT_EQ(std::memcmp(s.data.data(), &page.pixels[(size_t(r->nRangeTop) * 60 + size_t(r->nRangeLeft)) * 3],
                              size_t(w) * 3),
                  0);
        uint8_t held = id;
        jpgLVReset(&held, 0);
    }
    const uint8_t id = storeRaw(page, {100, 120, 80});
    JPGCROP *r = jpgCropRecord(id);
    int64_t total = 0, calls = 0, status = SS_CONTINUE;
    Bytes all;
    while (status == SS_CONTINUE && calls < 10) {
        const Strip s = next(r, 0, 1, 0, 0, 0, 60, 400);
        ASSERT_EQ(s.result, LV_OK);
        status = s.status;
        total += s.lines;
        all.insert(all.end(), s.data.begin(), s.data.end());
        ++calls;
    }
    EXPECT_EQ(calls, 2); // the second node brings the 100 pad lines
    ASSERT_EQ(total, 400);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + long(page.pixels.size())), page.pixels);
    for (size_t i = page.pixels.size(); i < all.size(); ++i)
        ASSERT_EQ(all[i], 255) << i;
}

// A row holds the pad colour beside the placed source pixels and nowhere
// else, whatever the layouts, the place and the pad's extent.
TEST(StripCropRow, PadSurroundsThePlacedPixels)
{
    struct Case {
        int inCh, outCh;
        int64_t width, copied, left;
    };
    const Case cases[] = {{1, 1, 37, 20, 5},  {3, 3, 41, 41, 0}, {3, 3, 41, 17, 24},
                          {3, 4, 33, 10, 11}, {4, 3, 29, 29, 0}, {3, 3, 64, 1, 63}};
    for (const Case &c : cases) {
        JpgRowLayout row;
        row.inCh = c.inCh;
        row.outCh = c.outCh;
        row.same = c.inCh == c.outCh;
        for (int k = 0; k < 3; ++k)
            row.inPos[k] = row.outPos[k] = 2 - k; // B, G, R where there are three
        row.width = c.width;
        row.copied = c.copied;
        const int64_t rgb[3] = {11, 22, 33};
        row.setPad(rgb);
        Bytes src(size_t(c.copied * c.inCh));
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(100 + i % 97);
        Bytes dst(size_t(c.width * c.outCh), 0xEE);
        row.build(dst.data(), c.left, src.data());
        for (int64_t x = 0; x < c.width; ++x) {
            const bool placed = x >= c.left && x < c.left + c.copied;
            for (int k = 0; k < c.outCh; ++k) {
                const uint8_t got = dst[size_t(x * c.outCh + k)];
                if (!placed) {
                    ASSERT_EQ(got, row.pad[k]) << "pixel " << x << " of width " << c.width;
                } else if (row.same) {
                    ASSERT_EQ(got, src[size_t((x - c.left) * c.inCh + k)]) << "pixel " << x;
                } else if (k == 3) {
                    ASSERT_EQ(got, row.pad[3]) << "fourth byte of pixel " << x;
                }
            }
            if (placed && !row.same)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(dst[size_t(x * c.outCh + row.outPos[k])],
                              src[size_t((x - c.left) * c.inCh + row.inPos[k])]);
        }
    }
}

TEST_F(StripCrop, AFailureLeavesThePositionForARetry)
{
    const corpus::Image page = corpus::makePage(40, 144, 1);
    const uint8_t id = storeRaw(page, {64, 80}); // a taller second strip: two nodes
    JPGCROP *r = jpgCropRecord(id);
    Bytes small(40 * 10), big(40 * 200);
    Strip s = next(r, 0, 0, 0, 0, 0, 0, 0, big.data(), big.size());
    ASSERT_EQ(s.result, LV_OK);
    EXPECT_EQ(s.status, SS_CONTINUE);
    const int32_t pos = r->nNowPosOfImage;
    s = next(r, 0, 0, 0, 0, 0, 0, 0, small.data(), small.size()); // too small for the strip
    EXPECT_EQ(s.result, ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(r->nNowPosOfImage, pos);
    s = next(r, 0, 0, 0, 0, 0, 0, 0, big.data(), big.size());
    ASSERT_EQ(s.result, LV_OK);
    EXPECT_EQ(s.status, SS_OK);
    EXPECT_EQ(std::memcmp(big.data(), &page.pixels[size_t(pos) * 40], size_t(s.lines) * 40), 0);
}

TEST_F(StripCrop, Checks)
{
    int64_t status = 0, lines = 0, w = 0, h = 0, bpl = 0;
    uint8_t *out = nullptr;
    uint64_t size = 0;
    JpgStripCropRequest q;
    q.plDesStripHeight = &lines;
    q.output = {&out, &size, &w, &h, &bpl, &status};
    EXPECT_EQ(JPGRIDiruCropStrip(q), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    JPGCROP empty{};
    q.pJPGCrop = &empty;
    EXPECT_EQ(JPGRIDiruCropStrip(q), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    q.mode.lNumThreads = 0;
    EXPECT_EQ(JPGRIDiruCropStrip(q), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}

// A fixed size whose rows or lines pass what a 32-bit stride and height
// hold (a colour row of 0x40000000 pixels, 2^31 lines) is refused before
// any output is sized by it; one just inside is taken.
TEST_F(StripCrop, FixedSizeNoBufferCouldHoldIsRefused)
{
    const corpus::Image page = corpus::makePage(41, 31, 3);
    const struct {
        int64_t width, height;
        int64_t result;
    } cases[] = {
        {int64_t{0x40000000}, 10, ERR_BADVALUE},
        {10, int64_t{1} << 31, ERR_BADVALUE},
        {int64_t{0x7FFFFFFF} / 3 + 1, 10, ERR_BADVALUE},
        {48, 40, LV_OK},
    };
    for (const auto &c : cases) {
        const uint8_t id = storeRaw(page, {31});
        const Strip s = next(jpgCropRecord(id), 0, 1, 0, 0, 0, c.width, c.height);
        EXPECT_EQ(s.result, c.result) << c.width << " x " << c.height;
        if (c.result != LV_OK)
            EXPECT_EQ(s.status, SS_ILLEGALDATA) << c.width << " x " << c.height;
        uint8_t used = id;
        jpgLVReset(&used, 0);
    }
}

} // namespace

namespace {

// A raw strip above 32 MiB shrinks in 512-line steps; the page is still
// delivered whole over the calls, and the position moves only by what was
// delivered.
TEST_F(StripCrop, HugeRawStripsShrink)
{
    const int width = 4000, lines = 9000;
    // Byte i is i * 7 / 4000 (mod 256): each row seven runs of one value,
    // set run by run.
    corpus::Image page{width, lines, 1, Bytes(size_t(width) * lines)};
    for (int y = 0; y < lines; ++y)
        for (int k = 0; k < 7; ++k) {
            const int from = (width * k + 6) / 7, to = (width * (k + 1) + 6) / 7;
            std::memset(&page.pixels[size_t(y) * width + size_t(from)], uint8_t(7 * y + k), size_t(to - from));
        }
    const uint8_t id = storeRaw(page, {lines}, 600); // 15 inches: kept raw
    JPGCROP *r = jpgCropRecord(id);
    const Strip a = next(r, 0, 0, 0, 0, 0);
    ASSERT_EQ(a.result, LV_OK);
    EXPECT_EQ(a.status, SS_CONTINUE);
    EXPECT_EQ(a.lines, 7968); // 9000 -> 8480 -> 7968 lines of 4000 bytes fit 32 MiB with 16 spare
    EXPECT_EQ(r->nNowPosOfImage, 7968);
    const Strip b = next(r, 0, 0, 0, 0, 0);
    ASSERT_EQ(b.result, LV_OK);
    EXPECT_EQ(b.status, SS_OK);
    ASSERT_EQ(a.lines + b.lines, lines);
    EXPECT_TRUE(std::equal(a.data.begin(), a.data.end(), page.pixels.begin()));
    EXPECT_TRUE(std::equal(b.data.begin(), b.data.end(), page.pixels.begin() + long(a.data.size())));
}

} // namespace
