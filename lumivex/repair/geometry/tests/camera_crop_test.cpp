// The camera page crop's building blocks: rotation into a target, the gray
// step, the corner order and the trim of dark margins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lumivex/lumivex.h"
#include "repair/geometry/camera_crop.h"

namespace {

NIDATA recordOf(int bits, int width, int height)
{
    NIDATA ni{};
    ni.InImage.ScanMode = bits == 24 ? 4 : 2;
    ni.InImage.BitsPerPixel = uint8_t(bits);
    ni.InImage.Pixel = uint32_t(width);
    ni.InImage.Line = uint32_t(height);
    return ni;
}

std::vector<uint8_t> ramp(int width, int height, int bytes)
{
    std::vector<uint8_t> p(size_t(width) * height * bytes);
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = uint8_t((k * 7) % 251);
    return p;
}

TEST(CameraCrop, RotationCopiesShiftsAndLeavesUnreachedPixels)
{
    for (int bytes : {1, 3}) {
        const int w = 20, h = 10;
        const std::vector<uint8_t> src = ramp(w, h, bytes);
        NIDATA ni = recordOf(bytes * 8, w, h);
        std::vector<uint8_t> out(src.size(), 0xEE);
        CDFCRotation rq{src.data(), w, h, 0, 0, w, 0.0, h, out.data(), bytes == 3 ? 3 : 1, 0, 0};
        ASSERT_EQ(CDFCDeskewOnly(rq, &ni), 0);
        EXPECT_EQ(out, src) << "angle 0 copies";
        // A whole-pixel shift interpolates: the last column and row stay as filled.
        std::fill(out.begin(), out.end(), 0xEE);
        rq.xOffset = 1;
        ASSERT_EQ(CDFCDeskewOnly(rq, &ni), 0);
        for (int y = 0; y < h - 1; ++y)
            for (int x = 0; x + 1 < w - 1; ++x)
                for (int c = 0; c < bytes; ++c)
                    ASSERT_EQ(out[(size_t(y) * w + x) * bytes + c], src[(size_t(y) * w + x + 1) * bytes + c]);
        EXPECT_EQ(out[(size_t(h - 1) * w) * bytes], 0xEE);
        EXPECT_EQ(out[(size_t(w - 2)) * bytes], 0xEE);
    }
}

TEST(CameraCrop, RotationByAQuarterTurnsThePicture)
{
    // Target (i, j) takes source (i cos - j sin, i sin + j cos); at minus a
    // quarter turn source row 0 becomes target column 0, read downwards, and
    // every other target column falls above the source.
    const int w = 12, h = 8;
    const std::vector<uint8_t> src = ramp(w, h, 1);
    NIDATA ni = recordOf(8, w, h);
    std::vector<uint8_t> out(size_t(h) * w, 0xEE);
    const CDFCRotation rq{src.data(), w, h, 0, 0, h, -M_PI / 2, w, out.data(), 1, 0, 0};
    ASSERT_EQ(CDFCDeskewOnly(rq, &ni), 0);
    for (int j = 0; j < w - 1; ++j) {
        EXPECT_EQ(out[size_t(j) * h], src[size_t(j)]) << j;
        EXPECT_EQ(out[size_t(j) * h + 1], 0xEE) << j;
    }
}

TEST(CameraCrop, GrayStepAndCornerOrder)
{
    const uint8_t rgb[6] = {10, 100, 200, 30, 60, 90};
    uint8_t gray[2] = {};
    NIDATA ni = recordOf(24, 2, 1);
    ASSERT_EQ(CDFCColor2Gray(gray, rgb, 1, 0, 0, &ni), 0);
    EXPECT_EQ(gray[0], 10);
    ASSERT_EQ(CDFCColor2Gray(gray, rgb, 3, 6, 1, &ni), 0);
    EXPECT_EQ(gray[0], (30 + 600 + 200) / 10);
    ni.OutImage.Gray.ColorFilter = 2;
    ASSERT_EQ(CDFCColor2Gray(gray, rgb, 1, 0, 0, &ni), 0);
    EXPECT_EQ(gray[1], 60);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 2u);

    int32_t v[4] = {5, 3, 9, 1};
    CDFCMinToFront(v);
    EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{1, 5, 3, 9}));
    int32_t already[4] = {0, 4, 2, 8};
    CDFCMinToFront(already);
    EXPECT_EQ(std::vector<int32_t>(already, already + 4), (std::vector<int32_t>{0, 4, 2, 8}));
}

TEST(CameraCrop, DarkMarginsOfARotatedPageAreTrimmed)
{
    for (int bits : {8, 24}) {
        const int bytes = bits / 8, w = 600, h = 400, margin = 40;
        std::vector<uint8_t> img(size_t(w) * h * bytes, 0);
        for (int y = margin; y < h - margin; ++y)
            for (int x = margin; x < w - margin; ++x)
                for (int c = 0; c < bytes; ++c)
                    img[(size_t(y) * w + x) * bytes + c] = uint8_t(200 + 10 * c);
        NIDATA ni = recordOf(bits, w, h);
        uint8_t *out = nullptr;
        int32_t tw = 0, th = 0;
        ASSERT_EQ(CDFCFillEdge(img.data(), w, h, 300, &out, &tw, &th, &ni), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(tw, w - 2 * margin, 4) << bits;
        EXPECT_NEAR(th, h - 2 * margin, 4) << bits;
        EXPECT_EQ(out[(size_t(th / 2) * tw + tw / 2) * bytes], 200);
        FreeMemory(out);
    }
    NIDATA ni = recordOf(16, 600, 400);
    std::vector<uint8_t> img(size_t(600) * 400 * 2, 0);
    uint8_t *out = nullptr;
    int32_t tw = 0, th = 0;
    EXPECT_EQ(CDFCFillEdge(img.data(), 600, 400, 300, &out, &tw, &th, &ni), -4002);
    EXPECT_EQ(out, nullptr);
}

} // namespace

namespace {

// A light page of 240 x 300 turned by 4 degrees on a dark table, with
// dark text lines across it, in a 400 x 440 photograph.
std::vector<uint8_t> photograph(int &w, int &h, int bytes)
{
    w = 400;
    h = 440;
    std::vector<uint8_t> p(size_t(w) * h * bytes, 40);
    const double a = 4 * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Page coordinates of this pixel, the page centred.
            const double u = (x - w / 2) * cs + (y - h / 2) * sn + 120, v = -(x - w / 2) * sn + (y - h / 2) * cs + 150;
            if (u < 0 || u >= 240 || v < 0 || v >= 300)
                continue;
            const bool ink = u > 20 && u < 220 && v > 20 && v < 280 && int(v) % 16 < 3;
            for (int c = 0; c < bytes; ++c)
                p[(size_t(y) * w + x) * bytes + c] = ink ? 30 : 220;
        }
    return p;
}

TEST(CameraCrop, PhotographedPageIsCutToThePage)
{
    using Variant = long (*)(const uint8_t *, int32_t, int32_t, uint16_t, uint8_t **, int32_t *, int32_t *, NIDATA *);
    for (Variant variant : {CropDeskewForCameraFindArea, CropDeskewForCameraFindArea2})
        for (int bits : {8, 24}) {
            int w = 0, h = 0;
            const std::vector<uint8_t> photo = photograph(w, h, bits / 8);
            NIDATA ni = recordOf(bits, w, h);
            ni.OutImage.AutoCrop = 1;
            uint8_t *out = nullptr;
            int32_t ow = 0, oh = 0;
            ASSERT_EQ(variant(photo.data(), w, h, 100, &out, &ow, &oh, &ni), 0) << bits;
            ASSERT_NE(out, nullptr);
            EXPECT_NEAR(ow, 240, 24) << bits;
            EXPECT_NEAR(oh, 300, 30) << bits;
            EXPECT_EQ(+ni.OutImage.ImageWidth, uint32_t(ow));
            // Upright: text lines fill whole rows (a line left turned by 4
            // degrees would cross 14 rows and fill none).
            const int bytes = bits / 8;
            int fullRows = 0;
            for (int y = 0; y < oh; ++y) {
                int dark = 0;
                for (int x = 0; x < ow; ++x)
                    dark += out[(size_t(y) * ow + x) * bytes] < 100 ? 1 : 0;
                fullRows += dark * 10 > ow * 6 ? 1 : 0;
            }
            EXPECT_GE(fullRows, 10) << bits;
            FreeMemory(out);
        }
    NIDATA ni = recordOf(8, 10, 10);
    ni.InImage.BitsPerPixel = 1;
    uint8_t *out = nullptr;
    int32_t ow = 0, oh = 0;
    std::vector<uint8_t> tiny(100, 0);
    EXPECT_EQ(CropDeskewForCameraFindArea(tiny.data(), 10, 10, 100, &out, &ow, &oh, &ni), -4002);
    EXPECT_EQ(CropDeskewForCameraFindArea(tiny.data(), 0, 10, 100, &out, &ow, &oh, &ni), -4003);
    EXPECT_EQ(CropDeskewForCameraFindArea2(tiny.data(), 10, 10, 100, &out, &ow, &oh, &ni), -4002);
    EXPECT_EQ(CropDeskewForCameraFindArea2(tiny.data(), 10, 0, 100, &out, &ow, &oh, &ni), -4003);
    EXPECT_EQ(out, nullptr);
}

// A record whose mode and depth disagree is refused by both variants
// before the source is read: a colour mode on a gray page would have the
// rotation read three bytes a pixel from a page of one, and a gray or
// black-and-white mode on a colour page would rotate one byte of three.
TEST(CameraCrop, ModeAndDepthThatDisagreeAreRefused)
{
    using Variant = long (*)(const uint8_t *, int32_t, int32_t, uint16_t, uint8_t **, int32_t *, int32_t *, NIDATA *);
    struct Case {
        uint32_t mode;
        int bits;
    };
    for (Variant variant : {CropDeskewForCameraFindArea, CropDeskewForCameraFindArea2})
        for (const Case c : {Case{4, 8}, Case{2, 24}, Case{1, 8}, Case{8, 24}}) {
            int w = 0, h = 0;
            // The page at the record's own depth: only what the record says
            // may be read.
            const std::vector<uint8_t> photo = photograph(w, h, c.bits / 8);
            NIDATA ni = recordOf(c.bits, w, h);
            ni.InImage.ScanMode = c.mode;
            ni.OutImage.AutoCrop = 1;
            uint8_t *out = nullptr;
            int32_t ow = 0, oh = 0;
            EXPECT_EQ(variant(photo.data(), w, h, 100, &out, &ow, &oh, &ni), -4002)
                << "mode " << c.mode << ", " << c.bits << " bits";
            EXPECT_EQ(out, nullptr);
        }
}

} // namespace
