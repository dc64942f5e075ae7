// The automatic colour dropout exports end to end through libLumivex.so,
// loaded as clients load it: a red form dropped into gray and bilevel
// pages that the library allocates and the client frees.
#include <cstdint>
#include <random>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "lumivex/lumivex.h"

namespace {

constexpr uint32_t kWidth = 360, kHeight = 240;

/* Paper, red ruled lines every 40 rows and 60 columns, black text blocks. */
struct Form {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(3 * kWidth * kHeight);
    std::vector<uint8_t> kind = std::vector<uint8_t>(kWidth * kHeight);
    Form()
    {
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-5, 5);
        const int colours[3][3] = {{236, 233, 229}, {205, 35, 40}, {20, 22, 28}};
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint8_t k = (y % 40) < 3 || (x % 60) < 3 ? 1 : 0;
                if ((y % 40) >= 15 && (y % 40) < 25 && (x % 60) >= 12 && (x % 60) < 48 && (x % 4) < 3)
                    k = 2;
                kind[y * kWidth + x] = k;
                const int n = noise(rng);
                for (int c = 0; c < 3; ++c)
                    rgb[3 * (y * kWidth + x) + c] = static_cast<uint8_t>(colours[k][c] + n);
            }
    }
};

NIDATA request(uint16_t outMode)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = 3 * kWidth;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.OutImage.OutMode = outMode;
    return ni;
}

TEST(DropoutLibrary, AutomaticDropoutThroughTheSharedLibrary)
{
    void *library = dlopen(LUMIVEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto drop2 = reinterpret_cast<decltype(&AdvColorDrop2)>(dlsym(library, "AdvColorDrop2"));
    auto drop2IR = reinterpret_cast<decltype(&AdvColorDrop2_IR)>(dlsym(library, "AdvColorDrop2_IR"));
    auto release = reinterpret_cast<decltype(&FreeMemory)>(dlsym(library, "FreeMemory"));
    ASSERT_NE(drop2, nullptr);
    ASSERT_NE(drop2IR, nullptr);
    ASSERT_NE(release, nullptr);
    Form form;
    for (const bool infrared : {false, true}) {
        // Gray: the red ink and the paper at or above 240, text at or below 80.
        NIDATA ni = request(2);
        ni.OutImage.Gray.AdvDrop = 0x81;
        ni.OutImage.Gray.ColorFilter = 5;
        void *out = nullptr;
        long status = -1;
        const long r = infrared ? drop2IR(form.rgb.data(), nullptr, &out, &ni, nullptr, nullptr, &status)
                                : drop2(form.rgb.data(), &out, &ni, nullptr, &status);
        ASSERT_EQ(r, 0) << infrared;
        ASSERT_NE(out, nullptr);
        const auto *gray = static_cast<const uint8_t *>(out);
        int wrong = 0;
        for (size_t i = 0; i < form.kind.size(); ++i)
            if (form.kind[i] == 2 ? gray[i] > 80 : gray[i] < 240)
                ++wrong;
        EXPECT_EQ(wrong, 0) << infrared;

        // Bilevel into the same buffer: rows of (width + 7) / 8 bytes.
        NIDATA bw = request(1);
        bw.OutImage.BW.AdvDrop = 0x41;
        bw.OutImage.BW.ColorFilter = 1;
        ASSERT_EQ(drop2(form.rgb.data(), &out, &bw, nullptr, &status), 0);
        const uint32_t bpl = bw.OutImage.BW.BytesPerLine;
        ASSERT_EQ(bpl, (kWidth + 7) / 8);
        const auto *bits = static_cast<const uint8_t *>(out);
        const auto white = [&](uint32_t x, uint32_t y) { return (bits[y * bpl + x / 8] >> (7 - x % 8)) & 1; };
        EXPECT_EQ(white(1, 1), 1);    // red line crossing
        EXPECT_EQ(white(30, 1), 1);   // red line
        EXPECT_EQ(white(30, 30), 1);  // paper
        EXPECT_EQ(white(13, 20), 0);  // text
        EXPECT_EQ(white(193, 60), 0); // text
        release(out);
    }
}

} // namespace
