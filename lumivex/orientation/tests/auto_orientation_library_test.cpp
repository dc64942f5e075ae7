// AutoOrientation through the loaded library: detection, status and the
// turn back upright.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drawn_pages.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using ImageFn = long (*)(void *, void **, pLNIDATA, void *, long *);

class AutoOrientationLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        const lvtest::Library &loaded = lvtest::programLibrary(lvtest::Binding::Lazy);
        ASSERT_NE(loaded.handle(), nullptr) << loaded.error();
        loaded.bind(orient, "AutoOrientation");
        loaded.bind(release, "FreeMemory");
        loaded.bind(init, "InitializeLib");
        loaded.bind(terminate, "TerminateLib");
        ASSERT_TRUE(orient && release && init && terminate);
        ASSERT_EQ(init("key"), 0);
    }
    void TearDown() override { terminate(); }
    ImageFn orient = nullptr;
    long (*release)(void *) = nullptr;
    long (*init)(const char *) = nullptr;
    long (*terminate)() = nullptr;
};

// One byte per pixel and 1200 pixels a line without padding make an image of 1200 x 1200 bytes.
// The rotate argument is the request: 2 returns an upright page, 6 asks for detection alone.
NIDATA grayPage(uint8_t rotate)
{
    NIDATA ni{};
    ni.InImage.Pixel = 1200;
    ni.InImage.Line = 1200;
    ni.InImage.BytesPerLine = 1200;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.InImage.CurPages = 1;
    ni.OutImage.Rotate = rotate;
    return ni;
}

TEST_F(AutoOrientationLibrary, TurnedPageComesBackUpright)
{
    std::vector<uint8_t> upright = orienttest::digitPage(false), turned = orienttest::digitPage(true);
    NIDATA ni = grayPage(2);
    void *out = nullptr;
    long status = 0;
    ASSERT_EQ(orient(turned.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATION180);
    ASSERT_NE(out, nullptr);
    // EXPECT_EQ takes its arguments by reference, and a member of a packed record may not be
    // aligned for that, so the values are copied first.
    const uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight; // packed record
    EXPECT_EQ(width, 1200u);
    EXPECT_EQ(height, 1200u);
    EXPECT_EQ(std::memcmp(out, upright.data(), upright.size()), 0) << "the half turn restores the drawn page";
    // The library allocated the page, so it is released through the library's own FreeMemory.
    release(out);

    out = nullptr;
    // The first call wrote its results into ni, so it is set up afresh. A page that is already
    // upright still yields an output buffer, equal to the input.
    ni = grayPage(2);
    ASSERT_EQ(orient(upright.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATION0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out, upright.data(), upright.size()), 0);
    release(out);
}

TEST_F(AutoOrientationLibrary, DetectOnlyAndUnknownPages)
{
    std::vector<uint8_t> turned = orienttest::digitPage(true);
    NIDATA ni = grayPage(6);
    void *out = nullptr;
    long status = 0;
    ASSERT_EQ(orient(turned.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATION180);
    EXPECT_EQ(out, nullptr) << "Rotate 6 only reports";

    // An even grey page has nothing to read. That still counts as success: the call returns 0 and
    // the status alone tells that no direction was found.
    std::vector<uint8_t> blank(1200 * 1200, 240);
    ASSERT_EQ(orient(blank.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN);
    EXPECT_EQ(out, nullptr);

    // A 32-bit page is read, but only reported: the turn knows 1, 8 and 24 bits.
    std::vector<uint8_t> wide(turned.size() * 4);
    // The grey value goes into three bytes of each pixel and the fourth stays 0. A pixel now takes
    // 4 bytes, so the line length set below grows to 4800.
    for (size_t i = 0; i < turned.size(); ++i)
        std::memset(&wide[i * 4], turned[i], 3);
    ni = grayPage(6);
    ni.InImage.BitsPerPixel = 32;
    ni.InImage.BytesPerLine = 4 * 1200;
    ASSERT_EQ(orient(wide.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATION180);
    ni.OutImage.Rotate = 2;
    EXPECT_EQ(orient(wide.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
    EXPECT_EQ(out, nullptr);

    ni = grayPage(2);
    ni.InImage.BitsPerPixel = 16;
    EXPECT_EQ(orient(blank.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
    // ni still asks for 16 bits here, so the null page has to be noticed before the depth for this
    // code to come out.
    EXPECT_EQ(orient(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
}

} // namespace
