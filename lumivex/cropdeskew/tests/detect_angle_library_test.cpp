// DeskewCropOnlyDetectAngle and its band-list form through libLumivex as a
// client loads it, beyond the page tests of deskew_page_test.cpp: the
// region offset, bands of any height, the widening by the caller's crop
// adjustments, and the refusals with their result and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lumivex/lumivex.h"
#include "page_library.h"
#include "synthetic_page.h"

namespace {

using croptest::pageLibrary;

croppage::Page pageOf(double angle, int channels)
{
    croppage::PageDesign d;
    d.angle = angle;
    d.channels = channels;
    d.docW = 4.0;
    d.docH = 5.0;
    d.seed = uint32_t(300 + angle * 10 + channels);
    return croppage::makePage(d);
}

// The page placed at (offX, offY) inside a larger buffer of white.
struct Source {
    std::vector<uint8_t> bytes;
    NIDATA ni{};
};

Source sourceOf(const croppage::Page &p, int offX = 0, int offY = 0)
{
    Source s;
    const int ch = p.channels, stride = (p.width + offX + 8) * ch;
    s.bytes.assign(size_t(stride) * (p.height + offY), 255);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&s.bytes[size_t(y + offY) * stride + size_t(offX) * ch], &p.pixels[size_t(y) * p.width * ch],
                    size_t(p.width) * ch);
    NIDATA &ni = s.ni;
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = ch == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * ch);
    ni.InImage.SamplePerPixel = uint8_t(ch);
    ni.InImage.x = uint16_t(offX);
    ni.InImage.y = uint16_t(offY);
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(stride);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.InImage.BackgroundColor = 30;
    ni.OutImage.AutoCrop = 0x11; // the plain engine, not the carrier sheet's
    return s;
}

struct Detection {
    long result = 1, status = 99;
    AngleDetectEntry entry{};
};

Detection detect(Source &s)
{
    Detection d;
    d.entry.index = 77;
    void *list = &d.entry;
    long count = 1;
    d.result = pageLibrary().detect(s.bytes.data(), &list, &s.ni, &count, &d.status);
    return d;
}

// The region as bands of the given heights (the last takes the rest).
Detection detectBands(Source &s, std::vector<uint32_t> heights)
{
    const uint32_t total = s.ni.InImage.y + s.ni.InImage.Line;
    std::vector<MULTIBANDIMAGE> bands;
    uint32_t line = 0;
    for (size_t i = 0; line < total; ++i) {
        MULTIBANDIMAGE b{};
        b.pbyImage = s.bytes.data() + size_t(line) * s.ni.InImage.BytesPerLine;
        b.ulLines = i < heights.size() ? std::min(heights[i], total - line) : total - line;
        line += b.ulLines;
        bands.push_back(b);
    }
    Detection d;
    void *list = &d.entry;
    long count = 1;
    d.result = pageLibrary().detectBands(long(bands.size()), bands.data(), &list, &s.ni, &count, &d.status);
    return d;
}

class DetectAngleExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(pageLibrary().detect, nullptr) << lvtest::programLibrary().error();
        ASSERT_NE(pageLibrary().detectBands, nullptr) << lvtest::programLibrary().error();
    }
};

TEST_F(DetectAngleExport, RegionOffsetMovesOnlyThePlaceAndBandsGiveTheSameEntry)
{
    const croppage::Page page = pageOf(-3.5, 3);
    Source plain = sourceOf(page);
    const Detection base = detect(plain);
    ASSERT_EQ(base.result, 0);
    Source shifted = sourceOf(page, 40, 25);
    const Detection moved = detect(shifted);
    ASSERT_EQ(moved.result, 0);
    EXPECT_EQ(moved.entry.x, base.entry.x + 40);
    EXPECT_EQ(moved.entry.y, base.entry.y + 25);
    EXPECT_EQ(moved.entry.width, base.entry.width);
    EXPECT_EQ(moved.entry.height, base.entry.height);
    EXPECT_EQ(moved.entry.angle, base.entry.angle);
    for (const auto &heights : {std::vector<uint32_t>{100, 700, 333}, std::vector<uint32_t>{1}}) {
        const Detection banded = detectBands(shifted, heights);
        ASSERT_EQ(banded.result, 0);
        EXPECT_EQ(banded.status, 1);
        EXPECT_EQ(std::memcmp(&banded.entry, &moved.entry, sizeof moved.entry), 0) << heights.size();
    }
}

// AdjCrop (pixels at 300 dpi) widens the entry of the plain form by its
// 1/300 inch over the cosine of the angle, rounded; the band-list form
// does not widen.
TEST_F(DetectAngleExport, CropAdjustmentsWidenThePlainFormOnly)
{
    const struct {
        double angle;
        int dx, dy, dw, dh; // for Left 60, Top 30, Right 0, Bottom 15
    } cases[] = {{0.0, -60, -30, 60, 45}, {-8.0, -61, -30, 61, 45}};
    for (const auto &c : cases) {
        const croppage::Page page = pageOf(c.angle, 3);
        Source s = sourceOf(page);
        const Detection base = detect(s);
        ASSERT_EQ(base.result, 0);
        s.ni.OutImage.AdjCrop.Left = 60;
        s.ni.OutImage.AdjCrop.Top = 30;
        s.ni.OutImage.AdjCrop.Bottom = 15;
        const Detection wide = detect(s);
        ASSERT_EQ(wide.result, 0);
        EXPECT_EQ(wide.entry.x - base.entry.x, c.dx) << c.angle;
        EXPECT_EQ(wide.entry.y - base.entry.y, c.dy) << c.angle;
        EXPECT_EQ(wide.entry.width - base.entry.width, c.dw) << c.angle;
        EXPECT_EQ(wide.entry.height - base.entry.height, c.dh) << c.angle;
        const Detection banded = detectBands(s, {500});
        ASSERT_EQ(banded.result, 0);
        EXPECT_EQ(std::memcmp(&banded.entry, &base.entry, sizeof base.entry), 0) << c.angle;
    }
}

// With the carrier-sheet check (AutoCrop bit 0x10 clear) a page without a
// sheet's header is found as the plain engine finds it.
TEST_F(DetectAngleExport, CarrierSheetCheckOnAPlainPage)
{
    const croppage::Page page = pageOf(-3.5, 3);
    Source plain = sourceOf(page);
    const Detection base = detect(plain);
    ASSERT_EQ(base.result, 0);
    Source checked = sourceOf(page);
    checked.ni.OutImage.AutoCrop = 0x01;
    const Detection d = detect(checked);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.entry.angle, base.entry.angle);
    EXPECT_NEAR(double(d.entry.width), double(base.entry.width), 0.01 * double(base.entry.width));
    EXPECT_NEAR(double(d.entry.height), double(base.entry.height), 0.01 * double(base.entry.height));
    EXPECT_NEAR(double(d.entry.x), double(base.entry.x), 6);
    EXPECT_NEAR(double(d.entry.y), double(base.entry.y), 6);
}

TEST_F(DetectAngleExport, RefusalsGiveTheirResultAndStatus)
{
    const croppage::Page page = pageOf(2, 3);
    const struct {
        const char *name;
        void (*change)(NIDATA &, long &count);
        long result, status;
    } cases[] = {
        {"lineart", [](NIDATA &ni, long &) { ni.InImage.ScanMode = 1; }, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        // Sixteen-bit colour is a mode the library has no row for: refused
        // as unknown before any engine reads a pixel.
        {"sixteen-bit colour", [](NIDATA &ni, long &) { ni.InImage.ScanMode = 32; }, ERR_BADVALUE,
         SS_MODEUNSUPPORTED},
    };
    for (const auto &c : cases) {
        Source s = sourceOf(page);
        long count = 1;
        c.change(s.ni, count);
        AngleDetectEntry entry{};
        void *list = &entry;
        long status = 99;
        EXPECT_EQ(pageLibrary().detect(s.bytes.data(), &list, &s.ni, &count, &status), c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    // The band-list form: an offset outside the region.
    Source s = sourceOf(page);
    s.ni.InImage.x = uint16_t(s.ni.InImage.Pixel);
    const Detection d = detectBands(s, {});
    EXPECT_EQ(d.result, ERR_BADVALUE);
    EXPECT_EQ(d.status, SS_ILLEGALDATA);
    // A failed detection leaves nothing behind: the next page works.
    Source next = sourceOf(page);
    EXPECT_EQ(detect(next).result, 0);
}

} // namespace

namespace {

// Pages of a few dozen pixels, at every depth: the detection ends with an
// answer (a document, none, or a refusal) whatever little it can measure.
TEST_F(DetectAngleExport, PagesTooSmallForTheBadPixelSearch)
{
    struct Case {
        uint32_t width, height;
        uint16_t dpi;
        uint8_t channels;
    };
    for (const Case c : {Case{41, 31, 150, 4}, Case{41, 31, 150, 3}, Case{16, 9, 100, 1}, Case{60, 40, 300, 3}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << int(c.channels) << " channels");
        Source s;
        s.bytes.assign(size_t(c.width) * c.height * c.channels, 128);
        for (size_t i = 0; i < s.bytes.size(); i += 7)
            s.bytes[i] = 240;
        NIDATA &ni = s.ni;
        ni.Size = sizeof ni;
        ni.InImage.ScanType = 1;
        ni.InImage.ScanMode = c.channels == 1 ? 2 : c.channels == 3 ? 4 : 8;
        ni.InImage.BitsPerPixel = uint8_t(8 * c.channels);
        ni.InImage.SamplePerPixel = c.channels;
        ni.InImage.Pixel = c.width;
        ni.InImage.Line = c.height;
        ni.InImage.BytesPerLine = c.width * c.channels;
        ni.InImage.XRes = ni.InImage.YRes = c.dpi;
        ni.InImage.BackgroundColor = 128;
        ni.OutImage.AutoCrop = 0x11;
        const Detection d = detect(s);
        EXPECT_TRUE(d.result == 0 || d.result == ERR_NOTSUPPORT || d.result == ERR_BADVALUE) << d.result;
    }
}

} // namespace

namespace {

// A sheet-fed page on which the engine finds no document, or one too small
// to be one, is told (-1024) and leaves the list as it was: it once came
// back as one document with status 1.
TEST_F(DetectAngleExport, APageWithoutADocumentIsNotAnEntry)
{
    const croppage::Page page = pageOf(2, 3);
    for (const double inches : {0.0, 0.05}) {
        SCOPED_TRACE(testing::Message() << "document of " << inches << " in");
        Source s = sourceOf(page);
        std::fill(s.bytes.begin(), s.bytes.end(), uint8_t(30));
        const int side = int(inches * 300), x0 = 600, y0 = 700;
        for (int y = y0; y < y0 + side; ++y)
            std::fill_n(&s.bytes[size_t(y) * s.ni.InImage.BytesPerLine + size_t(x0) * 3], size_t(side) * 3,
                        uint8_t(235));
        const Detection d = detect(s);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.status, SS_ORIENTATIONUNKNOWN);
        EXPECT_EQ(d.entry.index, 77);
    }
    // A document still gives its one entry.
    Source s = sourceOf(page);
    const Detection d = detect(s);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.entry.index, 0);
}

} // namespace
