// SwitchBackground through libLumivex.so, loaded as clients load it: a
// sheet-fed page (a turned document on a dark backing) comes back cropped
// and deskewed with its angle in DOCUMENTINFO; a card asks to be turned
// upright, which needs the orientation entry of an initialised library; a
// flatbed page keeps its document on the new background; bad requests are
// refused with their codes.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "synthetic_page.h"

namespace {

using croppage::Page;
using croppage::PageDesign;

class SwitchBackgroundLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library_ = &lvtest::programLibrary();
        if (!library_->loaded())
            return;
        library_->bind(run_, "SwitchBackground");
        library_->bind(free_, "FreeMemory");
    }
    void SetUp() override
    {
        ASSERT_NE(library_->handle(), nullptr) << library_->error();
        ASSERT_NE(run_, nullptr);
        ASSERT_NE(free_, nullptr);
    }
    static const lvtest::Library *library_;
    static decltype(&SwitchBackground) run_;
    static decltype(&FreeMemory) free_;
};
const lvtest::Library *SwitchBackgroundLibrary::library_ = nullptr;
decltype(&SwitchBackground) SwitchBackgroundLibrary::run_ = nullptr;
decltype(&FreeMemory) SwitchBackgroundLibrary::free_ = nullptr;

constexpr int kDpi = 200;

Page pageOf(double angle, int channels, double docW, double docH)
{
    PageDesign s;
    s.dpi = kDpi;
    s.angle = angle;
    s.channels = channels;
    s.docW = docW;
    s.docH = docH;
    s.background = 30;
    s.seed = 11;
    return croppage::makePage(s);
}

NIDATA recordFor(const Page &p, uint8_t scanType)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = scanType;
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.SamplePerPixel = uint8_t(p.channels);
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    ni.OutImage.AutoCrop = 0x11; // crop, with the plain engine
    ni.OutImage.Rotate = 1;      // deskew
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}

TEST_F(SwitchBackgroundLibrary, SheetFedPageIsCroppedAndDeskewed)
{
    struct Case {
        double angle;
        int channels;
    };
    for (const Case &c : {Case{5.0, 3}, Case{-3.0, 1}}) {
        const Page page = pageOf(c.angle, c.channels, 6.0, 8.0);
        NIDATA ni = recordFor(page, 1);
        DOCUMENTINFO info{};
        info.fSkewedAngle = 99;
        void *des = nullptr;
        long status = 1;
        ASSERT_EQ(run_(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, &info, &status), 0) << c.angle;
        EXPECT_EQ(status, 0);
        ASSERT_NE(des, nullptr);
        // The reported angle turns the document back: the negated skew.
        EXPECT_NEAR(info.fSkewedAngle, -c.angle, 0.1);
        const int w = int(ni.OutImage.ImageWidth), h = int(ni.OutImage.ImageHeight);
        EXPECT_NEAR(w, page.docWidthPx, page.docWidthPx * 0.01) << c.angle;
        EXPECT_NEAR(h, page.docHeightPx, page.docHeightPx * 0.01) << c.angle;
        const auto *px = static_cast<const uint8_t *>(des);
        const std::vector<uint8_t> out(px, px + size_t(w) * h * c.channels);
        free_(des);
        // No backing left at the sides, and the text lines run level.
        EXPECT_LE(croppage::darkBand(out, w, h, c.channels), 3) << c.angle;
        const double residual = croppage::residualSkew(out, w, h, c.channels);
        ASSERT_FALSE(std::isnan(residual)) << "minAreaRect check failed to run";
        EXPECT_LT(std::fabs(residual), 0.3) << c.angle;
    }
}

TEST_F(SwitchBackgroundLibrary, CardIsHandedToTheOrientationEngine)
{
    // A 3 x 2 inch card without print: cropped, then handed to the
    // orientation step when turning is asked for (Rotate 2 or 6), which
    // cannot decide on a blank card and reports so; the library is not
    // initialised here, and the orientation entry is there all the same.
    const Page card = pageOf(4.0, 3, 3.0, 2.0);
    struct Case {
        uint8_t rotate, aoMode;
        long result, status;
    };
    const Case cases[] = {
        {1, 0, 0, SS_OK},                 // deskew only: no turning
        {2, 0, 0, SS_ORIENTATIONUNKNOWN}, // turned upright: undecided, kept
        {6, 0, 0, SS_ORIENTATIONUNKNOWN}, // detect: still turned
        {2, 6, 0, SS_OK},                 // orientation switched off
    };
    for (const Case &c : cases) {
        NIDATA ni = recordFor(card, 1);
        ni.OutImage.Rotate = c.rotate;
        ni.OutImage.AO.AOMode = c.aoMode;
        void *des = nullptr;
        long status = 1;
        EXPECT_EQ(run_(const_cast<uint8_t *>(card.pixels.data()), &des, &ni, nullptr, &status), c.result)
            << int(c.rotate) << "/" << int(c.aoMode);
        EXPECT_EQ(status, c.status) << int(c.rotate) << "/" << int(c.aoMode);
        // The crop itself was done: the output holds the card and at most
        // its turned outline (the engine deskews only when asked to).
        const double turn = 4.0 * 3.14159265358979 / 180.0;
        const double boxW = card.docWidthPx * std::cos(turn) + card.docHeightPx * std::sin(turn);
        const double boxH = card.docHeightPx * std::cos(turn) + card.docWidthPx * std::sin(turn);
        const double w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight; // packed record: copies
        EXPECT_GE(w, card.docWidthPx * 0.98) << int(c.rotate) << "/" << int(c.aoMode);
        EXPECT_LE(w, boxW * 1.02) << int(c.rotate) << "/" << int(c.aoMode);
        EXPECT_GE(h, card.docHeightPx * 0.98) << int(c.rotate) << "/" << int(c.aoMode);
        EXPECT_LE(h, boxH * 1.02) << int(c.rotate) << "/" << int(c.aoMode);
        free_(des);
    }
}

// The card's output is laid out by the source and the output mode
// together: a gray card stays one byte a pixel whatever colour mode is
// asked for, and a colour card asked for in gray keeps its colour. The
// orientation step reads the output as it is laid out (it read a gray
// card asked for in a four-byte mode as four bytes a pixel, past the
// block: AddressSanitizer reported it).
TEST_F(SwitchBackgroundLibrary, CardInAnotherOutputModeIsReadAsItIsLaidOut)
{
    struct Case {
        int channels;
        uint16_t outMode;
        int outBytes; // of a pixel of the crop's output
    };
    const Case cases[] = {
        {1, 4, 1}, {1, 8, 1}, {1, 16, 1}, {1, 0x2508, 1}, // the last with flag bits, as found by fuzzing
        {3, 2, 3}, // colour kept: the source is colour, the mode names no colour order
    };
    for (const Case &c : cases) {
        const Page card = pageOf(4.0, c.channels, 3.0, 2.0);
        NIDATA ni = recordFor(card, 1);
        ni.OutImage.OutMode = c.outMode;
        ni.OutImage.Rotate = 2;
        void *des = nullptr;
        long status = 1;
        EXPECT_EQ(run_(const_cast<uint8_t *>(card.pixels.data()), &des, &ni, nullptr, &status), 0)
            << c.channels << "/" << c.outMode;
        EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN) << c.channels << "/" << c.outMode;
        ASSERT_NE(des, nullptr);
        // Read as laid out, the output is mostly the card's light paper in
        // every colour byte.
        const uint32_t w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
        EXPECT_GE(w, card.docWidthPx * 0.98) << c.channels << "/" << c.outMode;
        EXPECT_GE(h, card.docHeightPx * 0.98) << c.channels << "/" << c.outMode;
        const auto *out = static_cast<const uint8_t *>(des);
        uint64_t sum = 0;
        for (size_t b = 0; b < size_t(w) * h * size_t(c.outBytes); ++b)
            sum += out[b];
        EXPECT_GT(double(sum) / (double(w) * h * c.outBytes), 150.0) << c.channels << "/" << c.outMode;
        free_(des);
    }
}

TEST_F(SwitchBackgroundLibrary, RefusalsCarryTheirCodes)
{
    const Page page = pageOf(2.0, 3, 4.5, 5.0);
    struct Case {
        const char *what;
        void (*change)(NIDATA &);
        bool noSource;
        long result, status;
    };
    const Case cases[] = {
        {"flatbed light backing",
         [](NIDATA &ni) {
             ni.InImage.ScanType = 0;
             ni.InImage.BackgroundColor = 200;
         },
         false, ERR_NOTSUPPORT, SS_ILLEGALDATA},
        {"flatbed 32-bit page",
         [](NIDATA &ni) {
             ni.InImage.ScanType = 0;
             ni.InImage.BitsPerPixel = 32;
             ni.InImage.Pixel /= 2;
         },
         false, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        {"bilevel scan mode",
         [](NIDATA &ni) {
             ni.InImage.ScanMode = 1;
             ni.InImage.BitsPerPixel = 1;
         },
         false, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"no source", [](NIDATA &) {}, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"empty page", [](NIDATA &ni) { ni.InImage.Line = 0; }, false, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const Case &c : cases) {
        NIDATA ni = recordFor(page, 1);
        c.change(ni);
        void *des = nullptr;
        long status = 1;
        EXPECT_EQ(run_(c.noSource ? nullptr : const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status),
                  c.result)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(des, nullptr) << c.what;
    }
}

TEST_F(SwitchBackgroundLibrary, FlatbedPageKeepsItsDocumentOnTheNewBackground)
{
    for (int channels : {1, 3}) {
        const Page page = pageOf(2.0, channels, 4.5, 5.0);
        NIDATA ni = recordFor(page, 0);
        void *des = nullptr;
        long status = -1;
        ASSERT_EQ(run_(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status), 0) << channels;
        EXPECT_EQ(status, 0); // one document, no further ones
        ASSERT_NE(des, nullptr);
        const uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;
        ASSERT_EQ(width, uint32_t(page.width));
        ASSERT_EQ(height, uint32_t(page.height));
        const uint8_t *out = static_cast<const uint8_t *>(des);
        // The backing became the new background; the document kept its pixels.
        EXPECT_EQ(out[0], 255);
        const size_t middle = (size_t(page.height / 2) * page.width + page.width / 2) * channels;
        EXPECT_EQ(out[middle], page.pixels[middle]);
        free_(des);
    }
}

// Runs last: once initialised, the library keeps its orientation entry.
TEST_F(SwitchBackgroundLibrary, InitialisedLibraryOrientsTheCard)
{
    auto init = library_->symbol<decltype(&InitializeLib)>("InitializeLib");
    auto terminate = library_->symbol<decltype(&TerminateLib)>("TerminateLib");
    ASSERT_TRUE(init && terminate);
    ASSERT_EQ(init("key"), 0);
    // The card carries no characters: the orientation is unknown and the
    // card keeps its turn, cropped as before.
    const Page card = pageOf(4.0, 3, 3.0, 2.0);
    for (const uint8_t rotate : {2, 6}) {
        NIDATA ni = recordFor(card, 1);
        ni.OutImage.Rotate = rotate;
        void *des = nullptr;
        long status = 1;
        EXPECT_EQ(run_(const_cast<uint8_t *>(card.pixels.data()), &des, &ni, nullptr, &status), 0) << int(rotate);
        EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN) << int(rotate);
        ASSERT_NE(des, nullptr);
        const double w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight; // packed record: copies
        EXPECT_GE(w, card.docWidthPx * 0.98);
        EXPECT_GE(h, card.docHeightPx * 0.98);
        EXPECT_LT(h, w) << "not turned";
        free_(des);
    }
    terminate();
}

} // namespace
