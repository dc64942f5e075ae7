// MultiStream queues a page's gray and bilevel renderings; GetMultipleImage
// hands them out one per call, by kind, and then reports that nothing waits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "colour/multi_image_queue.h"
#include "colour/tests/refusing_allocator.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

// 16 lines: the dynamic threshold refuses pages below its 16-pixel window
// at 300 dpi.
constexpr uint32_t kWidth = 40, kHeight = 16, kStride = 3 * kWidth + 4;
// Luminance (3 R + 6 G + B) / 10 = 81 (dark) but red 200 (light).
constexpr uint8_t kInk[3] = {200, 30, 30};

/* Left half ink, right half light paper; rows carry padding. */
std::vector<uint8_t> colourPage()
{
    std::vector<uint8_t> page(kStride * kHeight, 0xEE);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t *p = &page[y * kStride + 3 * x];
            const bool ink = x < kWidth / 2;
            for (int c = 0; c < 3; ++c)
                p[c] = ink ? kInk[c] : 240;
        }
    return page;
}

NIDATA request(uint8_t bits, uint16_t outMode)
{
    NIDATA ni{};
    ni.InImage.ScanMode = bits == 8 ? 2 : 4;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.SamplePerPixel = bits == 8 ? 1 : 3;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = bits == 8 ? kWidth : kStride;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = outMode;
    ni.OutImage.Gray.Mode = 2; // plain conversion
    ni.OutImage.BW.BWThreshold = 128;
    return ni;
}

long stream(const std::vector<uint8_t> &page, NIDATA &ni, long *status)
{
    return MultiStream(const_cast<uint8_t *>(page.data()), nullptr, &ni, nullptr, status);
}

struct Taken {
    long result, status;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
    uint16_t outMode;
};

Taken take(uint16_t outMode, uint32_t bytes)
{
    NIDATA ni{};
    ni.OutImage.OutMode = outMode;
    void *out = nullptr;
    long status = 0;
    const long result = GetMultipleImage(nullptr, &out, &ni, nullptr, &status);
    Taken t{result, status, {}, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, ni.OutImage.OutMode};
    if (out != nullptr) {
        t.bytes.assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + bytes);
        FreeMemory(out);
    }
    return t;
}

TEST(MultiStream, GrayAndBilevelHandedOutByKindThenNothingWaits)
{
    const auto page = colourPage();
    NIDATA ni = request(24, 3);
    long status = -1;
    ASSERT_EQ(stream(page, ni, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, kWidth / 8);

    // Equal colour filters: the bilevel image is the gray one thresholded,
    // so the ink (gray 81) is dark although its red channel is light.
    const Taken bw = take(1, 5 * kHeight);
    ASSERT_EQ(bw.result, 0);
    EXPECT_EQ(bw.status, 1);
    EXPECT_EQ(bw.width, kWidth);
    EXPECT_EQ(bw.height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        EXPECT_EQ(bw.bytes[y * 5 + 0], 0x00);
        EXPECT_EQ(bw.bytes[y * 5 + 1], 0x00);
        EXPECT_EQ(bw.bytes[y * 5 + 2], 0x0F);
        EXPECT_EQ(bw.bytes[y * 5 + 4], 0xFF);
    }

    const Taken gray = take(2, kWidth * kHeight);
    ASSERT_EQ(gray.result, 0);
    EXPECT_EQ(gray.status, 0);
    EXPECT_EQ(gray.width, kWidth);
    for (uint32_t y = 0; y < kHeight; ++y) {
        EXPECT_EQ(gray.bytes[y * kWidth + 0], 81);
        EXPECT_EQ(gray.bytes[y * kWidth + kWidth - 1], 240);
    }

    const Taken none = take(0, 0);
    EXPECT_EQ(none.result, ERR_FAIL);
    EXPECT_EQ(none.status, SS_NODATA);
}

TEST(MultiStream, UnequalFiltersThresholdTheColourSource)
{
    const auto page = colourPage();
    NIDATA ni = request(24, 3);
    ni.OutImage.BW.ColorFilter = 1; // red, against the gray image's luminance
    long status = 0;
    ASSERT_EQ(stream(page, ni, &status), 0);
    const Taken bw = take(1, 5 * kHeight);
    ASSERT_EQ(bw.result, 0);
    EXPECT_EQ(bw.bytes[0], 0xFF); // red 200 is light
    EXPECT_EQ(take(2, 0).status, 0);
}

TEST(MultiStream, NewCallReplacesTheQueueAndOutModeZeroTakesTheHead)
{
    const auto page = colourPage();
    NIDATA first = request(24, 3);
    long status = 0;
    ASSERT_EQ(stream(page, first, &status), 0);
    NIDATA second = request(24, 2);
    ASSERT_EQ(stream(page, second, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 1u);
    const Taken bw = take(1, 0);
    EXPECT_EQ(bw.result, ERR_BADVALUE);
    EXPECT_EQ(bw.status, SS_NODATA);
    const Taken head = take(0, kWidth * kHeight);
    ASSERT_EQ(head.result, 0);
    EXPECT_EQ(head.outMode, 2);
    EXPECT_EQ(head.status, 0);
}

TEST(MultiStream, GraySourceGivesOneUncompressedBilevelImage)
{
    // Width 1000: BytesPerLine 0 becomes 125; Group 4 is not applied to the
    // bilevel image of a gray source.
    constexpr uint32_t w = 1000, h = 3;
    std::vector<uint8_t> gray(w * h, 200);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 992; x < w; ++x)
            gray[y * w + x] = 10;
    NIDATA ni = request(8, 1);
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = w;
    ni.OutImage.BW.Compression = 1;
    long status = 0;
    ASSERT_EQ(stream(gray, ni, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(+ni.OutImage.BW.BytesPerLine, 125);
    const Taken bw = take(0, 125 * h);
    ASSERT_EQ(bw.result, 0);
    EXPECT_EQ(bw.width, 1000u);
    EXPECT_EQ(bw.outMode, 1);
    for (uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(bw.bytes[y * 125 + 0], 0xFF);
        EXPECT_EQ(bw.bytes[y * 125 + 124], 0x00);
    }
}

TEST(MultiStream, GroupFourImageOfAColourPage)
{
    const auto page = colourPage();
    NIDATA ni = request(24, 1);
    ni.OutImage.BW.Compression = 1;
    long status = 0;
    ASSERT_EQ(stream(page, ni, &status), 0);
    EXPECT_EQ(status, 1);
    const uint32_t size = (uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                          (uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8) | ni.OutImage.BW.G4SizeLowByte;
    ASSERT_GT(size, 168u); // the TIFF header and the coded strip
    const Taken bw = take(1, size);
    ASSERT_EQ(bw.result, 0);
    EXPECT_EQ(std::memcmp(bw.bytes.data(), "II*\0", 4), 0);
    EXPECT_EQ(bw.width, kWidth);
    EXPECT_EQ(bw.height, kHeight);
}

TEST(MultiStream, DynamicThresholdOnTheGrayImageGivesTheRecordBack)
{
    const auto page = colourPage();
    NIDATA ni = request(24, 3);
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.DyThreshold = 20;
    long status = 0;
    ASSERT_EQ(stream(page, ni, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(+ni.InImage.BitsPerPixel, 24);
    EXPECT_EQ(+ni.InImage.ScanMode, 4);
    EXPECT_EQ(+ni.InImage.SamplePerPixel, 3);
    EXPECT_EQ(+ni.InImage.BytesPerLine, kStride);
    const Taken bw = take(1, 5 * kHeight);
    ASSERT_EQ(bw.result, 0);
    EXPECT_EQ(bw.bytes[2 * 5 + 4], 0xFF); // paper
    EXPECT_EQ(take(2, 0).result, 0);
}

TEST(MultiStream, FailedRenderingIsNotQueuedWhatCameBeforeStays)
{
    const auto page = colourPage();
    // The dynamic threshold refuses four samples per pixel: the gray
    // image made before stays, the bilevel one is not queued.
    NIDATA ni = request(24, 3);
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.ColorFilter = 1; // from the colour source
    ni.InImage.SamplePerPixel = 4;
    long status = 0;
    EXPECT_EQ(stream(page, ni, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_EXCEPTION);
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 1u);
    EXPECT_EQ(take(1, 0).result, ERR_BADVALUE);
    EXPECT_EQ(take(2, 0).result, 0);

    // A gray image that cannot be had: nothing queued, and the bilevel
    // image after it is not made.
    NIDATA doc = request(24, 3);
    doc.OutImage.Gray.Mode = 0;
    long result = 0;
    {
        lvcolourtest::RefusingAllocator refusing(kWidth * kHeight, 1);
        result = stream(page, doc, &status);
        EXPECT_GE(lvcolourtest::RefusingAllocator::blocksSeen(), 1);
    }
    EXPECT_EQ(result, ERR_LOWMEMORY);
    EXPECT_EQ(status, SS_LOWMEMORY);
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 0u);
}

TEST(MultiStream, PhotoGrayRendering)
{
    // Gray.Mode 1: the plain gray image enhanced by the photo rendering,
    // byte for byte what the gray quality operations' photo mode gives; the
    // bilevel image is that image thresholded.
    // A uniform page at 190: the photo rendering lifts it to 230.
    std::vector<uint8_t> page(kStride * kHeight, 190);
    NIDATA ni = request(24, 3);
    ni.OutImage.Gray.Mode = 1;
    long status = 0;
    ASSERT_EQ(stream(page, ni, &status), 0);
    EXPECT_EQ(status, 2);
    const Taken gray = take(2, kWidth * kHeight);
    ASSERT_EQ(gray.result, 0);
    const Taken bw = take(1, 5 * kHeight);
    ASSERT_EQ(bw.result, 0);

    NIDATA same = request(24, 2);
    same.OutImage.Gray.Mode = 1;
    void *expected = nullptr;
    ASSERT_EQ(GrayQuality(page.data(), &expected, &same, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(gray.bytes.data(), expected, kWidth * kHeight), 0);
    FreeMemory(expected);

    NIDATA plainNi = request(24, 2);
    ASSERT_EQ(stream(page, plainNi, &status), 0);
    const Taken plain = take(2, kWidth * kHeight);
    EXPECT_EQ(plain.bytes, std::vector<uint8_t>(kWidth * kHeight, 190));
    EXPECT_EQ(gray.bytes, std::vector<uint8_t>(kWidth * kHeight, 230));
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool light = (bw.bytes[y * 5 + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(light, gray.bytes[y * kWidth + x] >= 128) << x << "," << y;
        }
}

TEST(MultiStream, DocumentGrayRendering)
{
    // Gray.Mode 0: the gray image is the document rendering of the gray
    // quality operations, byte for byte.
    const auto page = colourPage();
    NIDATA ni = request(24, 2);
    ni.OutImage.Gray.Mode = 0;
    long status = 0;
    ASSERT_EQ(stream(page, ni, &status), 0);
    EXPECT_EQ(status, 1);
    const Taken gray = take(2, kWidth * kHeight);
    ASSERT_EQ(gray.result, 0);
    NIDATA same = request(24, 2);
    same.OutImage.Gray.Mode = 0;
    void *expected = nullptr;
    ASSERT_EQ(GrayQuality(const_cast<uint8_t *>(page.data()), &expected, &same, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(gray.bytes.data(), expected, kWidth * kHeight), 0);
    FreeMemory(expected);
}

TEST(MultiStream, Refusals)
{
    std::vector<uint8_t> gray(kWidth * kHeight, 200);
    struct Case {
        const char *name;
        void (*change)(NIDATA &);
        long result, status;
    } cases[] = {
        {"bilevel source", [](NIDATA &ni) { ni.InImage.ScanMode = 1; }, ERR_BADVALUE, SS_NODATA},
        {"16 bits", [](NIDATA &ni) { ni.InImage.BitsPerPixel = 16; }, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        {"no pixels", [](NIDATA &ni) { ni.InImage.Pixel = 0; }, ERR_BADVALUE, SS_ILLEGALDATA},
        {"short rows", [](NIDATA &ni) { ni.InImage.BytesPerLine = kWidth - 1; }, ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER},
    };
    for (const Case &c : cases) {
        NIDATA ni = request(8, 1);
        c.change(ni);
        long status = 0;
        EXPECT_EQ(stream(gray, ni, &status), c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    NIDATA ni = request(8, 1);
    long status = 0;
    EXPECT_EQ(MultiStream(nullptr, nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(MultiStream(gray.data(), nullptr, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
}

} // namespace
