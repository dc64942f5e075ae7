// The debug dumps of the flatbed entries describe each image as its mode
// lays it out: a dump holds black-and-white, gray and three-byte colour,
// and an image of any other layout (four-byte documents, a record whose
// output mode names no pixel size) is not dumped rather than read past
// its end or misread. Read back by tiffinfo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "page_fixture.h"

namespace {

using mcdtest::Page;

constexpr uint32_t kDumps = 0x40000001;
constexpr int kResolution = 150;

// Two bright turned documents on black, gray or colour.
Page twoDocuments(int channels)
{
    Page p(int(kResolution * 210 / 25.4), int(kResolution * 120 / 25.4), channels, 8);
    p.rect(250, 330, 330, 200, 4.0, 210);
    p.rect(900, 350, 330, 200, -6.0, 210);
    return p;
}

struct Source {
    std::vector<uint8_t> bytes;
    NIDATA ni{};
};

// The page in a scan mode's layout: a four-byte mode gets a pad byte.
Source sourceOf(const Page &p, uint8_t mode)
{
    const size_t q = mode == 8 ? 4 : size_t(p.channels), n = size_t(p.w) * p.h;
    Source s;
    s.bytes.assign(n * q, 0);
    for (size_t i = 0; i < n; ++i)
        std::memcpy(&s.bytes[i * q], &p.px[i * p.channels], size_t(p.channels));
    s.ni = mcdtest::nidataFor(p, kResolution);
    s.ni.InImage.ScanMode = mode;
    s.ni.OutImage.OutMode = mode;
    s.ni.InImage.BytesPerLine = uint32_t(p.w * q);
    s.ni.OutImage.AutoCrop = 0x81;
    s.ni.OutImage.Rotate = 1;
    return s;
}

std::string tiffInfo(const std::string &path) { return lvtest::commandOutput("tiffinfo " + path + " 2>&1"); }

// The first document's dump: gray and colour documents are dumped with
// their samples, four-byte ones are not.
TEST(FlatbedDumps, TheFirstDocumentIsDumpedAsItsModeLaysItOut)
{
    const struct {
        const char *name;
        int channels;
        uint8_t mode;
        const char *samples; // null: no dump
    } cases[] = {
        {"gray", 1, 2, "Samples/Pixel: 1"},
        {"colour", 3, 4, "Samples/Pixel: 3"},
        {"four-byte colour", 3, 8, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source s = sourceOf(twoDocuments(c.channels), c.mode);
        lvtest::LogCapture capture(kDumps);
        void *out = nullptr;
        long status = -99;
        ASSERT_EQ(DeskewCrop(s.bytes.data(), &out, &s.ni, nullptr, &status), LV_OK);
        ASSERT_EQ(status, 1);
        FreeMemory(out);
        out = nullptr;
        ASSERT_EQ(GetMultipleImage(nullptr, &out, &s.ni, nullptr, &status), LV_OK);
        FreeMemory(out);
        const std::string path = capture.dir().file("DeskewCrop_FB_out1.tif");
        ASSERT_EQ(lvtest::exists(path), c.samples != nullptr);
        if (c.samples == nullptr)
            continue;
        const std::string info = tiffInfo(path);
        EXPECT_NE(info.find(c.samples), std::string::npos) << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    }
}

// GetMultipleImage dumps the document it hands out in the layout the store
// recorded for it, whatever output mode the caller's record names next: a
// record naming bilevel, 0 or three-byte colour over gray documents (which
// a dump by the record would leave out or read past the document's end)
// still dumps them as gray; four-byte documents are not dumped.
TEST(FlatbedDumps, AHandedOutDocumentIsDumpedInItsOwnLayout)
{
    const struct {
        const char *name;
        int channels;
        uint8_t mode;
        uint16_t outMode;
        const char *samples; // null: no dump
    } cases[] = {
        {"gray documents, gray record", 1, 2, 2, "Samples/Pixel: 1"},
        {"gray documents, bilevel record", 1, 2, 1, "Samples/Pixel: 1"},
        {"gray documents, record without a mode", 1, 2, 0, "Samples/Pixel: 1"},
        {"gray documents, colour record", 1, 2, 4, "Samples/Pixel: 1"},
        {"colour documents, colour record", 3, 4, 4, "Samples/Pixel: 3"},
        {"colour documents, gray record", 3, 4, 2, "Samples/Pixel: 3"},
        {"four-byte documents", 3, 8, 8, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Source s = sourceOf(twoDocuments(c.channels), c.mode);
        lvtest::LogCapture capture(kDumps);
        void *out = nullptr;
        long status = -99;
        ASSERT_EQ(DeskewCrop(s.bytes.data(), &out, &s.ni, nullptr, &status), LV_OK);
        ASSERT_EQ(status, 1);
        FreeMemory(out);
        out = nullptr;
        NIDATA next = s.ni;
        next.OutImage.OutMode = c.outMode;
        ASSERT_EQ(GetMultipleImage(nullptr, &out, &next, nullptr, &status), LV_OK);
        EXPECT_EQ(status, 0);
        FreeMemory(out);
        const std::string path = capture.dir().file("DeskewCrop_FB_out2.tif");
        ASSERT_EQ(lvtest::exists(path), c.samples != nullptr);
        if (c.samples == nullptr)
            continue;
        const std::string info = tiffInfo(path);
        EXPECT_NE(info.find(c.samples), std::string::npos) << info;
        EXPECT_NE(info.find("Image Width: " + std::to_string(next.OutImage.ImageWidth)), std::string::npos) << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    }
}

// The cover-open crop dumps its page before it looks at the mode: a
// black-and-white page (which it then refuses) is dumped as one bit a
// pixel, its rows (Pixel + 7) / 8 bytes.
TEST(FlatbedDumps, ABlackAndWhitePageIsDumpedAsBits)
{
    constexpr uint32_t kWidth = 203, kLines = 61, kRow = (kWidth + 7) / 8;
    std::vector<uint8_t> page(size_t(kRow) * kLines, 0x5A);
    std::vector<uint8_t> lampOff(size_t(kWidth) * kLines, 9);
    NIDATA ni{};
    ni.InImage.ScanMode = 1;
    ni.InImage.BitsPerPixel = 1;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kLines;
    ni.InImage.BytesPerLine = kRow;
    ni.InImage.XRes = ni.InImage.YRes = kResolution;
    lvtest::LogCapture capture(kDumps);
    void *out = nullptr;
    long status = -99;
    EXPECT_EQ(DeskewCrop_FB_NoUpperCover(page.data(), lampOff.data(), &out, &ni, nullptr, nullptr, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    const std::string path = capture.dir().file("FB_NoUpperCover_Original_in.tif");
    ASSERT_TRUE(lvtest::exists(path));
    const std::string info = tiffInfo(path);
    EXPECT_NE(info.find("Image Width: 203 Image Length: 61"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
}

} // namespace
