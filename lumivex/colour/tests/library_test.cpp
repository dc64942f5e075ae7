// The colour family's analysis, multi-image and list dropout exports end to end
// through libLumivex.so, loaded as clients load it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "lumivex/lumivex.h"

namespace {

class Library : public ::testing::Test {
protected:
    static void SetUpTestSuite() { handle_ = dlopen(LUMIVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL); }
    template <typename F>
    static F get(const char *name)
    {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void SetUp() override { ASSERT_NE(handle_, nullptr) << dlerror(); }
    static void *handle_;
};
void *Library::handle_ = nullptr;

constexpr uint32_t kWidth = 200, kHeight = 120;

/* Light paper with a black bar, and, when coloured, a red and a blue patch. */
std::vector<uint8_t> page(bool coloured)
{
    std::vector<uint8_t> px(3 * kWidth * kHeight, 235);
    auto paint = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) {
                uint8_t *p = &px[3 * (y * kWidth + x)];
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    };
    paint(20, 50, 160, 4, 0, 0, 0);
    if (coloured) {
        paint(30, 10, 40, 20, 220, 30, 30);
        paint(120, 80, 40, 20, 30, 40, 210);
    }
    return px;
}

NIDATA request(uint16_t outMode)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = 3 * kWidth;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = outMode;
    ni.OutImage.ACThreshold = 40;
    ni.OutImage.Gray.Mode = 2;
    ni.OutImage.BW.BWThreshold = 128;
    return ni;
}

TEST_F(Library, AutoColorDetectionTellsColourFromGrayPages)
{
    auto detect = get<decltype(&AutoColorDetection)>("AutoColorDetection");
    ASSERT_NE(detect, nullptr);
    for (const bool coloured : {true, false}) {
        auto px = page(coloured);
        NIDATA ni = request(1);
        long status = 0;
        // Decision only: no output.
        EXPECT_EQ(detect(px.data(), nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, coloured ? SS_COLOR : SS_NOTCOLOR) << coloured;
    }
}

TEST_F(Library, MultiStreamImagesHandedOutOnePerCallThenNothingWaits)
{
    auto multiStream = get<decltype(&MultiStream)>("MultiStream");
    auto getMultiple = get<decltype(&GetMultipleImage)>("GetMultipleImage");
    auto freeMemory = get<decltype(&FreeMemory)>("FreeMemory");
    ASSERT_NE(multiStream, nullptr);
    ASSERT_NE(getMultiple, nullptr);
    auto px = page(true);
    NIDATA ni = request(3);
    long status = 0;
    ASSERT_EQ(multiStream(px.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 2);
    const uint16_t kinds[] = {2, 1}; // gray first
    for (long left = 1; left >= 0; --left) {
        NIDATA take{};
        void *out = nullptr;
        ASSERT_EQ(getMultiple(nullptr, &out, &take, nullptr, &status), 0);
        EXPECT_EQ(status, left);
        EXPECT_EQ(+take.OutImage.OutMode, kinds[1 - left]);
        EXPECT_EQ(+take.OutImage.ImageWidth, kWidth);
        EXPECT_EQ(+take.OutImage.ImageHeight, kHeight);
        // The bar is black in both images.
        const auto *image = static_cast<const uint8_t *>(out);
        if (take.OutImage.OutMode == 2)
            EXPECT_EQ(image[51 * kWidth + 100], 0);
        else
            EXPECT_EQ(image[51 * (kWidth / 8) + 12], 0);
        freeMemory(out);
    }
    NIDATA take{};
    void *out = nullptr;
    EXPECT_EQ(getMultiple(nullptr, &out, &take, nullptr, &status), ERR_FAIL);
    EXPECT_EQ(status, SS_NODATA);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Library, AdvColorDrop3DropsTheListedColours)
{
    auto drop3 = get<decltype(&AdvColorDrop3)>("AdvColorDrop3");
    auto freeMemory = get<decltype(&FreeMemory)>("FreeMemory");
    ASSERT_NE(drop3, nullptr);
    auto px = page(true);
    NIDATA ni = request(2);
    ni.OutImage.Gray.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = 4;
    DropColor colours[2] = {{220, 30, 30, 50, 255, {}}, {30, 40, 210, 50, 255, {}}};
    CustomColorStructure list{colours, 2};
    void *out = std::malloc(size_t{kWidth} * kHeight); // large enough: not grown
    long status = -1;
    ASSERT_EQ(drop3(px.data(), &out, &ni, &list, &status), 0);
    EXPECT_EQ(status, 0);
    const auto *gray = static_cast<const uint8_t *>(out);
    EXPECT_EQ(gray[20 * kWidth + 50], 255);  // red patch dropped
    EXPECT_EQ(gray[90 * kWidth + 140], 255); // blue patch dropped
    EXPECT_EQ(gray[51 * kWidth + 100], 0);   // the bar stays
    EXPECT_EQ(gray[5 * kWidth + 5], 235);    // paper, no rendering asked
    freeMemory(out);
}

} // namespace
