// The colour family's exports end to end through libLumivex.so, loaded as
// clients load it: analysis, document type, background removal, gray
// quality, the dropout and keep of a form, multi-image and list dropout.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "background_page.h"
#include "document_pages.h"
#include "form_page.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace {

// Calls the colour exports through pointers looked up by name in the loaded library and checks
// return codes, status values and chosen pixels. The suite's set-up stores the shared library
// object once, SetUp confirms its handle before each test body, and get turns a name into a
// pointer of the type the header declares. Each test then builds a page and an NIDATA record
// describing it, makes the call and compares the result with what was drawn. Output buffers that
// the library allocates go back through its own FreeMemory, not the test program's allocator.
class Library : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library_ = &lvtest::programLibrary(); }
    template <typename F>
    static F get(const char *name)
    {
        // Callers pass decltype(&Export) as F. That operand is unevaluated, so it supplies the
        // signature without making this program link against the export.
        return library_->symbol<F>(name);
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so get is not reached without
    // a handle.
    void SetUp() override { ASSERT_NE(library_->handle(), nullptr) << library_->error(); }
    static const lvtest::Library *library_;
};
const lvtest::Library *Library::library_ = nullptr;

// The width is a multiple of 8, so a 1-bit row is exactly 25 bytes and kWidth / 8 needs no
// rounding up.
constexpr uint32_t kWidth = 200, kHeight = 120;

/* Light paper with a black bar, and, when coloured, a red and a blue patch. */
std::vector<uint8_t> page(bool coloured)
{
    std::vector<uint8_t> px(3 * kWidth * kHeight, 235);
    // There is no clipping: a rectangle must lie wholly inside the page, or the writes run past
    // px.
    auto paint = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) {
                uint8_t *p = &px[3 * (y * kWidth + x)];
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
    };
    // The bar covers columns 20 to 179 and rows 50 to 53. The tests probe column 100 of row 51, so
    // moving the bar means moving those probes.
    paint(20, 50, 160, 4, 0, 0, 0);
    if (coloured) {
        // Red fills columns 30 to 69 of rows 10 to 29, blue columns 120 to 159 of rows 80 to 99;
        // the dropout test samples the middle of each.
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
        // The return code is 0 for both pages; the decision travels in status alone.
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
    // OutMode 3 asks for two images from one page, a gray and a bilevel one. The call gets no
    // output pointer and reports in status how many are waiting.
    NIDATA ni = request(3);
    long status = 0;
    ASSERT_EQ(multiStream(px.data(), nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 2);
    const uint16_t kinds[] = {2, 1}; // gray first
    // left is both the count expected to remain after the call and the key to the kind: left 1
    // reads kinds[0], gray, and left 0 reads kinds[1], bilevel.
    for (long left = 1; left >= 0; --left) {
        NIDATA take{};
        void *out = nullptr;
        ASSERT_EQ(getMultiple(nullptr, &out, &take, nullptr, &status), 0);
        EXPECT_EQ(status, left);
        // Unary plus makes a promoted temporary, so the macro does not bind a reference to the
        // record's field.
        EXPECT_EQ(+take.OutImage.OutMode, kinds[1 - left]);
        EXPECT_EQ(+take.OutImage.ImageWidth, kWidth);
        EXPECT_EQ(+take.OutImage.ImageHeight, kHeight);
        // The bar is black in both images.
        const auto *image = static_cast<const uint8_t *>(out);
        // In the 1-bit image column 100 falls in byte 100 / 8 = 12, which holds columns 96 to 103.
        // All eight lie in the bar and black is bit 0, so the whole byte must be 0.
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
    ASSERT_NE(drop3, nullptr);
    auto px = page(true);
    NIDATA ni = request(2);
    ni.OutImage.Gray.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = 4;
    // The first three values of each entry repeat the RGB that page() paints, so the two must
    // change together.
    DropColor colours[2] = {{220, 30, 30, 50, 255, {}}, {30, 40, 210, 50, 255, {}}};
    CustomColorStructure list{colours, 2};
    void *out = nullptr; // the library's: a buffer of the caller's own is refused
    // Starting from -1 shows that the call itself wrote the 0 expected below.
    long status = -1;
    ASSERT_EQ(drop3(px.data(), &out, &ni, &list, &status), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(status, 0);
    const auto *gray = static_cast<const uint8_t *>(out);
    EXPECT_EQ(gray[20 * kWidth + 50], 255);  // red patch dropped
    EXPECT_EQ(gray[90 * kWidth + 140], 255); // blue patch dropped
    EXPECT_EQ(gray[51 * kWidth + 100], 0);   // the bar stays
    EXPECT_EQ(gray[5 * kWidth + 5], 235);    // paper, no rendering asked
    get<decltype(&FreeMemory)>("FreeMemory")(out);
}

TEST_F(Library, FormInkDroppedOrKeptTextStays)
{
    auto drop = get<decltype(&AdvColorDrop)>("AdvColorDrop");
    auto keep = get<decltype(&AdvColorKeep)>("AdvColorKeep");
    ASSERT_NE(drop, nullptr);
    ASSERT_NE(keep, nullptr);
    const formpage::Form form;
    // The form is a const object, so this cast is valid only while the exports just read the
    // source. The same pixels also feed the second call and the expected grays.
    auto *src = const_cast<uint8_t *>(form.rgb.data());
    // Dropout of red into a rendered gray page.
    NIDATA ni = form.request(2);
    ni.OutImage.Gray.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = 1;
    ni.OutImage.Gray.DropThreshold = 40;
    ni.OutImage.Gray.BackgroundLevel = 230;
    void *out = nullptr; // the library's, grown as the next call needs
    long status = -1;
    ASSERT_EQ(drop(src, &out, &ni, nullptr, &status), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(formpage::wrongGray(form, static_cast<const uint8_t *>(out)), 0);
    // Keep red: the ink and the text keep their gray, the paper turns white.
    NIDATA kept = form.request(2);
    kept.OutImage.Gray.ColorFilter = 1;
    kept.OutImage.Gray.BackgroundLevel = 255;
    kept.OutImage.Gray.BackgroundColor = 255;
    ASSERT_EQ(keep(src, &out, &kept, nullptr, &status), 0);
    // The pointer is taken again after the call, because out may now hold a different buffer.
    const auto *gray = static_cast<const uint8_t *>(out);
    int wrong = 0;
    for (size_t i = 0; i < form.kind.size(); ++i) {
        const uint8_t *p = &form.rgb[3 * i];
        // The expected gray is an integer weighting that truncates: 220/30/30 gives 870 / 10 = 87.
        // The comparison is exact, so rounding differently by one level would count as wrong.
        const int plain = (3 * p[0] + 6 * p[1] + p[2]) / 10;
        if (form.kind[i] == formpage::kPaper ? gray[i] != 255 : gray[i] != plain)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    get<decltype(&FreeMemory)>("FreeMemory")(out);
}

TEST_F(Library, DocumentTypeTellsPlainTextPhotoAndMixedPages)
{
    auto documentType = get<decltype(&DocumentType)>("DocumentType");
    ASSERT_NE(documentType, nullptr);
    struct Case {
        const char *what;
        docpages::Page page;
        long status;
    };
    const Case cases[] = {
        {"black text on paper: one dark group, plain", docpages::textPage(), 0},
        {"text by the rules", docpages::darkTextPage(), SS_DOCTYPE_TEXT},
        {"photograph", docpages::photoPage(), SS_DOCTYPE_PHOTO},
        {"mostly black: mixed", docpages::mostlyBlackPage(), SS_DOCTYPE_MIXED},
    };
    for (const Case &c : cases) {
        NIDATA ni{};
        ni.InImage.ScanMode = 4;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.Pixel = static_cast<uint32_t>(c.page.width);
        ni.InImage.Line = static_cast<uint32_t>(c.page.height);
        ni.InImage.BytesPerLine = static_cast<uint32_t>(c.page.width * 3);
        ni.InImage.XRes = ni.InImage.YRes = 100;
        // Starting at 1 matters for the plain page, whose expected status is 0: an untouched
        // status would fail.
        long status = 1;
        EXPECT_EQ(documentType(const_cast<uint8_t *>(c.page.pixels.data()), nullptr, &ni, nullptr, &status), 0)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}

TEST_F(Library, BackgroundProcessRemovesTintAndHatching)
{
    auto background = get<decltype(&BackgroundProcess)>("BackgroundProcess");
    auto freeMemory = get<decltype(&FreeMemory)>("FreeMemory");
    ASSERT_NE(background, nullptr);
    const bgpage::Page page;
    NIDATA ni = page.request(0xD0, 3); // text type: the hatching goes with the tint
    void *out = nullptr;               // allocated by the library
    long status = 1;
    ASSERT_EQ(background(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(out, nullptr);
    const auto *o = static_cast<const uint8_t *>(out);
    const bgpage::Removal r = bgpage::removalOf(page, o, true);
    // More than 97 percent of the counted pixels must be light; of 1000, at least 971. The
    // comparison is strict, so a count of nothing fails too.
    EXPECT_GT(r.light, 97 * (r.light + r.tinted) / 100);
    EXPECT_EQ(r.darkText, r.textPixels);
    EXPECT_GE(o[(340 * page.width + 100) * 3 + 2], 240); // inside the hatched band
    freeMemory(out);
}

TEST_F(Library, GrayQualityRendersTheFormsPaperWhiteAndTextBlack)
{
    auto grayQuality = get<decltype(&GrayQuality)>("GrayQuality");
    auto freeMemory = get<decltype(&FreeMemory)>("FreeMemory");
    ASSERT_NE(grayQuality, nullptr);
    const formpage::Form form;
    NIDATA ni = form.request(2);
    ni.OutImage.Gray.Mode = 0; // document rendering
    void *out = nullptr;
    long status = -1;
    ASSERT_EQ(grayQuality(const_cast<uint8_t *>(form.rgb.data()), &out, &ni, nullptr, &status), 0);
    ASSERT_NE(out, nullptr);
    const auto *gray = static_cast<const uint8_t *>(out);
    int wrong = 0;
    // Only paper and text are judged, with 240 and 80 themselves accepted; pixels of other kinds
    // may take any level.
    for (size_t i = 0; i < form.kind.size(); ++i)
        if ((form.kind[i] == formpage::kPaper && gray[i] < 240) || (form.kind[i] == formpage::kText && gray[i] > 80))
            ++wrong;
    EXPECT_EQ(wrong, 0);
    freeMemory(out);
}

} // namespace
