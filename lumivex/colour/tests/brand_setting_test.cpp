// The brand setting comes from the settings file at the first
// initialisation ("IsTessaly", general or per-model section), lasts until
// the last termination, and picks the brand variants of document typing,
// photo gray rendering and blank-page detection.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/photo_gray.h"
#include "frame/brand.h"
#include "frame/settings.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"

namespace {

/* A settings file in a private folder, in force for the test. */
class SettingsFile {
public:
    explicit SettingsFile(const std::string &contents)
    {
        lvtest::writeFile(dir_.file("Lumivex.ini"), contents);
        lv::freeIniCache();
        SetLumivexINIPath(dir_.path().c_str());
    }
    ~SettingsFile()
    {
        SetLumivexINIPath(nullptr);
        lv::freeIniCache();
    }
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

private:
    lvtest::TempDir dir_;
};

bool brandAfterInitialisation(const std::string &ini)
{
    SettingsFile file(ini);
    EXPECT_EQ(InitializeLib(nullptr), 0);
    const bool on = lv::isTessaly();
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_FALSE(lv::isTessaly()); // the last termination clears it
    return on;
}

TEST(BrandSetting, ReadFromTheSettingsFileAtInitialisation)
{
    struct Case {
        const char *ini;
        bool on;
    };
    const std::vector<Case> cases = {
        {"[Lumivex]\nIsTessaly=1\n", true},     {"[Lumivex]\nIsTessaly=0\n", false},
        {"[Lumivex]\nIsTessaly=7\n", true},     // any value above 0
        {"[Lumivex]\nIsTessaly=-3\n", false},   // below 0: the ordinary brand
        {"[Lumivex]\nDEBUGLEVEL=0\n", false},   // missing: the ordinary brand
        {"[Lumivex]\nIsTessaly=none\n", false}, // no digit: missing
    };
    for (const Case &c : cases)
        EXPECT_EQ(brandAfterInitialisation(c.ini), c.on) << c.ini;
}

TEST(BrandSetting, LastsUntilTheLastTermination)
{
    SettingsFile file("[Lumivex]\nIsTessaly=1\n");
    ASSERT_EQ(InitializeLib(nullptr), 0);
    ASSERT_EQ(InitializeLib(nullptr), 0); // a second client: read once only
    EXPECT_TRUE(lv::isTessaly());
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_TRUE(lv::isTessaly());
    EXPECT_EQ(TerminateLib(), 0);
    EXPECT_FALSE(lv::isTessaly());
}

/* Bands of flat colours, each a share of the page: four dark groups
 * covering 66 % (black 36 %) are what the ordinary classifier calls text. */
std::vector<uint8_t> darkTextPage(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> page(size_t{w} * h * 3);
    std::mt19937 rng(3);
    const std::array<std::pair<std::array<int, 3>, uint32_t>, 5> bands = {
        {{{15, 15, 15}, 36}, {{100, 25, 25}, 10}, {{20, 75, 30}, 10}, {{30, 30, 110}, 10}, {{249, 249, 249}, 34}}};
    uint32_t y = 0;
    for (const auto &[colour, percent] : bands) {
        const uint32_t end = std::min(h, y + h * percent / 100);
        for (; y < end; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const int n = static_cast<int>(rng() % 5) - 2;
                for (int c = 0; c < 3; ++c)
                    page[(size_t{y} * w + x) * 3 + c] = static_cast<uint8_t>(std::clamp(colour[c] + n, 0, 255));
            }
    }
    for (; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                page[(size_t{y} * w + x) * 3 + c] = 249;
    return page;
}

long documentStatus()
{
    const uint32_t w = 850, h = 1100;
    std::vector<uint8_t> page = darkTextPage(w, h);
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = w * 3;
    ni.InImage.XRes = ni.InImage.YRes = 100;
    long status = 1;
    EXPECT_EQ(DocumentType(page.data(), nullptr, &ni, nullptr, &status), 0);
    return status;
}

uint8_t photoGrayOfAUniformPage()
{
    // A uniform page at 190: the ordinary brand lifts it to 230, the
    // Tessaly brand to 255.
    const uint64_t w = 1200, h = 1000;
    std::vector<uint8_t> src(w * h, 190), dst(w * h, 0);
    EXPECT_EQ(PhotoGray(dst.data(), src.data(), w, h), 0);
    return dst[w * h / 2];
}

long blankStatus()
{
    // 121 dark cells on a small light gray page at 200 dpi.
    const uint32_t w = 150, h = 80;
    std::vector<uint8_t> page(w * h, 240);
    std::fill(page.begin(), page.begin() + 121, uint8_t{10});
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.InImage.BytesPerLine = w;
    ni.InImage.BackgroundColor = 255;
    ni.OutImage.BlankThreshold = 0;
    long status = 77;
    EXPECT_EQ(BlankPageDetection(page.data(), nullptr, &ni, nullptr, &status), 0);
    return status;
}

TEST(BrandSetting, PicksTheVariantsOfTheFamilies)
{
    struct Seen {
        long document, blank;
        uint8_t photo;
    };
    auto observe = [](const std::string &ini) {
        SettingsFile file(ini);
        EXPECT_EQ(InitializeLib(nullptr), 0);
        const Seen seen{documentStatus(), blankStatus(), photoGrayOfAUniformPage()};
        EXPECT_EQ(TerminateLib(), 0);
        return seen;
    };
    const Seen ordinary = observe("[Lumivex]\nIsTessaly=0\n");
    const Seen brand = observe("[Lumivex]\nIsTessaly=1\n");
    EXPECT_EQ(ordinary.document, SS_DOCTYPE_TEXT);
    EXPECT_EQ(brand.document, SS_DOCTYPE_PHOTO); // its border frame is dark at the top
    EXPECT_EQ(ordinary.photo, 230);
    EXPECT_EQ(brand.photo, 255);
    // The brand's older detector counts the minority cells of a small page.
    EXPECT_EQ(brand.blank, 0);
    EXPECT_NE(ordinary.blank, brand.blank);
}

} // namespace
