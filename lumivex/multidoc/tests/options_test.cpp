// Options 0 to 20 in one table: what each makes of a page with two
// documents and of a page with one, checked against the plain deskewed
// cut-outs (option 0), the plain box crops (option 2), the deskewed page
// (option 3 with one document) and the page itself, turned as the option
// says. Without an orientation engine the readings are 0.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/scan_modes.h"
#include "multidoc/turns.h"
#include "request_fixture.h"

namespace {

using lv::mcd::Turn;
using mcdtest::Page;

// Pixels lie in tight rows. Equality takes the shape as well as the bytes, so a 2 x 3 image never
// equals a 3 x 2 one holding the same bytes.
struct Image {
    uint64_t w = 0, h = 0;
    std::vector<uint8_t> px;
    bool operator==(const Image &o) const { return w == o.w && h == o.h && px == o.px; }
};

// The result starts at -1 so that a run not yet made does not read as a success, which is 0. The
// count is kept apart from the images because a run may report documents without making any image.
struct Outcome {
    int result = -1;
    int count = 0;
    std::vector<Image> images;
};

// Runs the whole multi-document crop on a page described as 150 dpi and keeps copies of what it
// made, so that outcomes of several options can be held side by side and compared.
Outcome runOption(const Page &page, int option)
{
    NIDATA ni = mcdtest::nidataFor(page, 150);
    MCDRequest rq = mcdtest::requestFor(page, ni, option);
    rq.autoCrop = lv::autoCropFlags(0x80);
    // White, far from the page's own backing of 8, so that the backing painted by option 1 can be
    // told from the one drawn.
    rq.backGray = rq.backR = rq.backG = rq.backB = 255;
    MCDStore s;
    Outcome o;
    o.result = MultiCropDeskew(rq, s);
    o.count = s.DocOutNumber;
    // Images are read only after a successful run that made an image array; otherwise the list
    // stays empty, which is what the option 20 check looks for.
    for (int i = 0; o.result == 0 && s.pOutImage != nullptr && i < s.DocOutNumber; ++i) {
        Image im{s.pOutWidth[i], s.pOutHeight[i], {}};
        im.px.assign(s.pOutImage[i], s.pOutImage[i] + im.w * im.h * uint64_t(page.channels));
        o.images.push_back(std::move(im));
    }
    // The store is released only after the loop has copied its pixels, and the outcome holds no
    // pointer into it.
    MCDReleaseStore(s);
    return o;
}

// Builds an expected image with the library's own turnCopy, so the option table shows that the
// right turn was chosen, not that turnCopy moves pixels correctly. The test of turn copies below
// pins that against values written by hand.
Image turned(const Image &src, Turn t, int bytes)
{
    Image out;
    // A turn only moves pixels, so the byte count stays the same even where width and height
    // change places.
    out.px.resize(src.px.size());
    lv::mcd::turnCopy(src.px.data(), src.w, src.h, bytes, t, out.px.data(), &out.w, &out.h);
    return out;
}

// Which reference a table row is compared with. Page and PageFallback expect the same untouched
// page; the second marks the option numbers outside 0 to 20.
enum class Source {
    Deskewed,
    Cropped,
    DeskewedPage,
    Page,
    PageFallback
};

// Options 0, 2 and 3 supply the references, and the other cutting options must give the same bytes
// after the turn named in their row. The references themselves are checked here only for their
// number of documents.
TEST(MultidocOptions, EveryOptionCutsAndTurnsAsItSays)
{
    for (int channels : {1, 3}) {
        // Small 150-dpi pages: two documents, and one.
        Page two(750, 500, channels, 8);
        // The documents are tilted by 6 and -9 degrees, so that a deskewed cut-out and a plain box
        // crop of the same document differ.
        two.rect(200, 160, 260, 180, 6, 210);
        two.rect(560, 260, 200, 240, -9, 180);
        Page one(500, 450, channels, 8);
        one.rect(240, 220, 300, 220, 5, 210);
        const Outcome deskewed = runOption(two, 0), cropped = runOption(two, 2);
        const Outcome deskewedPage = runOption(one, 3);
        ASSERT_EQ(deskewed.count, 2);
        ASSERT_EQ(cropped.count, 2);
        ASSERT_EQ(deskewedPage.count, 1);
        Image pageItself{uint64_t(one.w), uint64_t(one.h), one.px};
        // From 4 to 19 the options go in fours: deskewed cut-outs, box crops, then the same two
        // again with the page taken instead when it holds one document. Each four has its own
        // turn: none, left, right, half. Option 14, for instance, is the third of the right-turned
        // four: deskewed cut-outs from the page with two documents, the deskewed page from the one
        // with a single document.
        struct Case {
            int option;
            bool onePage;
            Source source;
            Turn turn;
        } cases[] = {
            {0, false, Source::Deskewed, Turn::None},     {2, false, Source::Cropped, Turn::None},
            {3, false, Source::Deskewed, Turn::None},     {3, true, Source::DeskewedPage, Turn::None},
            {4, false, Source::Deskewed, Turn::None},     {5, false, Source::Cropped, Turn::None},
            {6, false, Source::Deskewed, Turn::None},     {6, true, Source::DeskewedPage, Turn::None},
            {7, false, Source::Cropped, Turn::None},      {7, true, Source::Page, Turn::None},
            {8, false, Source::Deskewed, Turn::Left},     {9, false, Source::Cropped, Turn::Left},
            {10, false, Source::Deskewed, Turn::Left},    {10, true, Source::DeskewedPage, Turn::Left},
            {11, false, Source::Cropped, Turn::Left},     {11, true, Source::Page, Turn::Left},
            {12, false, Source::Deskewed, Turn::Right},   {13, false, Source::Cropped, Turn::Right},
            {14, false, Source::Deskewed, Turn::Right},   {14, true, Source::DeskewedPage, Turn::Right},
            {15, false, Source::Cropped, Turn::Right},    {15, true, Source::Page, Turn::Right},
            {16, false, Source::Deskewed, Turn::Half},    {17, false, Source::Cropped, Turn::Half},
            {18, false, Source::Deskewed, Turn::Half},    {18, true, Source::DeskewedPage, Turn::Half},
            {19, false, Source::Cropped, Turn::Half},     {19, true, Source::Page, Turn::Half},
            {21, true, Source::PageFallback, Turn::None}, {-1, true, Source::PageFallback, Turn::None},
        };
        for (const Case &c : cases) {
            const Outcome o = runOption(c.onePage ? one : two, c.option);
            ASSERT_EQ(o.result, 0) << "option " << c.option;
            std::vector<Image> expected;
            switch (c.source) {
            case Source::Deskewed: expected = deskewed.images; break;
            case Source::Cropped: expected = cropped.images; break;
            case Source::DeskewedPage: expected = deskewedPage.images; break;
            case Source::Page:
            case Source::PageFallback: expected = {pageItself}; break;
            }
            // The sizes must agree before the loop below indexes both lists by the same number.
            ASSERT_EQ(o.images.size(), expected.size()) << "option " << c.option;
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(o.images[i] == turned(expected[i], c.turn, channels))
                    << "option " << c.option << " document " << i << " channels " << channels;
        }
        // Option 1: one page, the documents kept, the backing painted.
        const Outcome background = runOption(two, 1);
        ASSERT_EQ(background.count, 1);
        ASSERT_EQ(background.images[0].w, uint64_t(two.w));
        EXPECT_EQ(background.images[0].px[0], 255);
        // The byte offset of pixel (200, 160), the centre of the first rectangle: 160 * 750 + 200
        // = 120200 in gray, three times that in colour. The document's level there must survive
        // the painting.
        const size_t inDoc = (size_t(160) * two.w + 200) * size_t(channels);
        EXPECT_EQ(background.images[0].px[inDoc], two.px[inDoc]);
        // Option 20 makes no image.
        EXPECT_TRUE(runOption(two, 20).images.empty());
    }
}

TEST(MultidocOptions, TurnCopiesMoveEveryPixelWhereTheTurnSays)
{
    // 3 x 2 pixels a..f: left turn reads columns from the right, top down.
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    // Six different values show where each pixel goes. Right reads the columns from the left,
    // bottom up (4 1, 5 2, 6 3); Half reads the whole image backwards.
    struct Case {
        Turn t;
        uint64_t w, h;
        uint8_t out[6];
    } cases[] = {{Turn::None, 3, 2, {1, 2, 3, 4, 5, 6}},
                 {Turn::Left, 2, 3, {3, 6, 2, 5, 1, 4}},
                 {Turn::Right, 2, 3, {4, 1, 5, 2, 6, 3}},
                 {Turn::Half, 3, 2, {6, 5, 4, 3, 2, 1}}};
    for (const Case &c : cases) {
        uint8_t out[6];
        uint64_t w = 0, h = 0;
        lv::mcd::turnCopy(src, 3, 2, 1, c.t, out, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(0, std::memcmp(out, c.out, 6)) << int(c.t);
    }
}

// What the orientation detector is handed for a cut-out: its depth and
// row length as the cut-out's bytes lie, three-byte and four-byte colour
// alike; the pad-first layout, which the detector would misread, is not
// handed over.
struct HookCall {
    int bits;
    long width, height, bytesPerLine;
    uint8_t centre; // the first colour byte of the centre pixel, as described
};
// The detector is a plain function and cannot capture the test's variables, so its calls are
// gathered here and cleared before each mode.
std::vector<HookCall> g_hookCalls;

// Finds the centre pixel only through the depth and row length it was handed. At 37 x 23 and 32
// bits that is byte 11 * 148 + 18 * 4 = 1700, the start of pixel 425.
long recordingHook(const uint8_t *src, int64_t *angle, uint8_t bits, long width, long height, long bytesPerLine, long,
                   long *, long *, long, long, long, long, long, long)
{
    const uint8_t centre = src[(height / 2) * bytesPerLine + (width / 2) * (bits / 8)];
    g_hookCalls.push_back({bits, width, height, bytesPerLine, centre});
    *angle = 0;
    return 0;
}

TEST(MultidocOptions, TheOrientationDetectorIsHandedEachLayoutAsItLies)
{
    constexpr uint8_t kDocument = 210;
    // An odd width makes row padding visible: 37 three-byte pixels take 111 bytes, where rows
    // padded to four would take 112.
    constexpr long kWidth = 37, kHeight = 23;
    const struct {
        uint8_t mode;
        int bits; // 0: no call
    } cases[] = {{2, 8}, {4, 24}, {8, 32}, {16, 0}};
    const MCDDetectAngleFunc previous = MCDDetectAngle();
    MCDSetDetectAngle(recordingHook);
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        // A cut-out of the mode: every colour byte the document's level,
        // pad bytes 0.
        const size_t q = lv::modePixelBytes(c.mode), first = size_t(lv::modeFirstColourByte(c.mode));
        std::vector<uint8_t> cutOut(size_t(kWidth * kHeight) * q, 0);
        // Only colour bytes get the document's level, so a reading that began on a pad byte would
        // give 0 instead of 210.
        for (size_t i = 0; i < size_t(kWidth * kHeight); ++i)
            std::memset(&cutOut[i * q + first], kDocument, lv::isColourMode(c.mode) ? 3 : 1);
        Page page(kWidth, kHeight, lv::isColourMode(c.mode) ? 3 : 1, 0);
        NIDATA ni = mcdtest::nidataFor(page, 150);
        // The fixture knows only modes 2 and 4, chosen by channel count, so the mode under test is
        // set over it.
        ni.InImage.ScanMode = ni.OutImage.OutMode = c.mode;
        const MCDRequest rq = mcdtest::requestFor(page, ni, 5);
        MCDStore s;
        lv::mcd::Page pg(rq, s);
        g_hookCalls.clear();
        EXPECT_EQ(lv::mcd::orientationReading(pg, cutOut.data(), kWidth, kHeight, 0, 0), 0);
        ASSERT_EQ(g_hookCalls.size(), c.bits != 0 ? 1u : 0u);
        for (const HookCall &call : g_hookCalls) {
            EXPECT_EQ(call.bits, c.bits);
            EXPECT_EQ(call.width, kWidth);
            EXPECT_EQ(call.bytesPerLine, kWidth * long(q));
            EXPECT_EQ(call.centre, kDocument);
        }
    }
    // The detector outlives this test, so the earlier one is put back for the tests that follow.
    MCDSetDetectAngle(previous);
}

// Left, Half and Right answer to one, two and three times 11520. A reading up to 127 above still
// counts, as 11647 does, while 11648 already gives no turn, and so does the negative reading.
TEST(MultidocOptions, ReadingsChooseTheTurn)
{
    struct Case {
        int64_t reading;
        Turn turn;
    } cases[] = {{0, Turn::None},     {-1, Turn::None},    {11520, Turn::Left},
                 {11647, Turn::Left}, {11648, Turn::None}, {34560, Turn::Right},
                 {23040, Turn::Half}, {23167, Turn::Half}, {45952, Turn::None}};
    for (const Case &c : cases)
        EXPECT_EQ(lv::mcd::turnOfReading(c.reading), c.turn) << c.reading;
}

} // namespace
