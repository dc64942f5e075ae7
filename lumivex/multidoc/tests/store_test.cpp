// MultiCropDeskew's checks, its page fallback with the fixed-size step,
// and the result store.
#include <gtest/gtest.h>

#include <cstring>

#include "families/multidoc.h"
#include "frame/scan_modes.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "request_fixture.h"

namespace {

using mcdtest::Page;

// Releases the store when the scope ends, which also covers an ASSERT that returns from the test
// body early.
struct StoreGuard {
    MCDStore store;
    ~StoreGuard() { MCDReleaseStore(store); }
};

// Each case starts from the same plain request and spoils one thing in it. The expected answer is
// 3 throughout, with no image list left in the store.
TEST(MultidocEntry, RefusesRequestsItCannotServe)
{
    Page page(400, 300, 1, 0);
    struct Case {
        const char *what;
        void (*edit)(MCDRequest &, NIDATA &);
    } cases[] = {
        {"no x resolution", [](MCDRequest &, NIDATA &ni) { ni.InImage.XRes = 0; }},
        {"output mode differs", [](MCDRequest &, NIDATA &ni) { ni.OutImage.OutMode = 4; }},
        {"31 bands", [](MCDRequest &rq, NIDATA &) { rq.bandNum = 31; }},
        {"zero width", [](MCDRequest &rq, NIDATA &) { rq.xsize = 0; }},
        {"no page, flat", [](MCDRequest &rq, NIDATA &) { rq.page = nullptr; }},
        {"no page, bands, option 0", [](MCDRequest &rq, NIDATA &) { rq.page = nullptr, rq.bandNum = 2; }},
        {"black and white", [](MCDRequest &rq, NIDATA &ni) { rq.mode = 1, ni.InImage.ScanMode = 1; }},
        {"page mode differs from output",
         [](MCDRequest &rq, NIDATA &ni) { rq.mode = 4, ni.InImage.ScanMode = 2, ni.OutImage.OutMode = 2; }},
        {"light background", [](MCDRequest &rq, NIDATA &) { rq.option = 19, rq.backgroundIn = 151; }},
    };
    // The edit runs after requestFor has copied resolution and mode out of ni. The first case
    // therefore leaves rq.resolutionX at 300 and zeroes only ni, which the call reaches through
    // rq.ni. Cases about the page mode change both rq.mode and ScanMode to keep the two in step.
    for (const Case &c : cases) {
        NIDATA ni = mcdtest::nidataFor(page, 300);
        MCDRequest rq = mcdtest::requestFor(page, ni, 0);
        c.edit(rq, ni);
        StoreGuard g;
        // A count left over from an earlier call: the refusal has to hold whatever number the
        // store carries on entry.
        g.store.DocOutNumber = 7;
        EXPECT_EQ(3, MultiCropDeskew(rq, g.store)) << c.what;
        EXPECT_EQ(g.store.pOutImage, nullptr) << c.what;
    }
}

// The resolution of 0 makes the call refuse with 3, yet the caller's NIDATA is already rewritten
// by then. A background of 60 becomes 0 while 61 stays, and an output mode of 0 is replaced by 2,
// the page's mode.
TEST(MultidocEntry, RewritesTheBackgroundAndTheOutputModeOfTheCaller)
{
    Page page(400, 300, 1, 0);
    for (int bg : {60, 61}) {
        NIDATA ni = mcdtest::nidataFor(page, 0, uint8_t(bg));
        ni.OutImage.OutMode = 0;
        MCDRequest rq = mcdtest::requestFor(page, ni, 0);
        StoreGuard g;
        EXPECT_EQ(3, MultiCropDeskew(rq, g.store));
        EXPECT_EQ(ni.InImage.BackgroundColor, bg == 60 ? 0 : 61);
        EXPECT_EQ(ni.OutImage.OutMode, 2);
    }
}

// A page without a black background: bright levels everywhere, a
// horizontal ramp so that a crop shows where it was taken.
Page brightPage(int w, int h, int channels)
{
    Page p(w, h, channels, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Levels stay within 100 to 199 and repeat every 100 pixels, so a crop that is off by
            // a few columns changes the first sample of each pixel it compares.
            const uint8_t v[3] = {uint8_t(100 + x % 100), uint8_t(100 + y % 100), 150};
            p.set(x, y, v);
        }
    return p;
}

// With no dark background to separate documents from, the call still succeeds and returns one
// result of the page's own size. The bytes must equal the input, for gray and for three-byte
// colour.
TEST(MultidocFallback, HandsBackThePageAsTheOnlyResult)
{
    for (int channels : {1, 3}) {
        Page page = brightPage(300, 200, channels);
        NIDATA ni = mcdtest::nidataFor(page, 100);
        MCDRequest rq = mcdtest::requestFor(page, ni, 0);
        StoreGuard g;
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store));
        ASSERT_EQ(g.store.DocOutNumber, 1);
        EXPECT_EQ(g.store.pOutWidth[0], 300u);
        EXPECT_EQ(g.store.pOutHeight[0], 200u);
        ASSERT_NE(g.store.pOutImage[0], nullptr);
        EXPECT_EQ(0, std::memcmp(g.store.pOutImage[0], page.px.data(), page.px.size()));
    }
}

// Option 20 reports without cutting: the lists exist and describe the whole page at position 0, 0
// with angle 0, but the image entry is null. Code that walks the results has to expect a null
// image beside a valid size.
TEST(MultidocFallback, DetectOnlyFallbackHasPositionsAndNoImage)
{
    Page page = brightPage(300, 200, 1);
    NIDATA ni = mcdtest::nidataFor(page, 100);
    MCDRequest rq = mcdtest::requestFor(page, ni, 20);
    StoreGuard g;
    ASSERT_EQ(0, MultiCropDeskew(rq, g.store));
    ASSERT_EQ(g.store.DocOutNumber, 1);
    EXPECT_EQ(g.store.pOutImage[0], nullptr);
    EXPECT_EQ(g.store.pOutWidth[0], 300u);
    EXPECT_EQ(g.store.pInXpoint[0], 0);
    EXPECT_EQ(g.store.pInYpoint[0], 0);
    EXPECT_EQ(g.store.MCD_pAngle[0], 0.0f);
}

// Width is adjusted on both sides, height only at the bottom. At 290 x 196 the 10 surplus columns
// go 5 left and 5 right, and the last 4 rows are dropped. At 310 x 210 there are 5 background
// columns on each side and 10 background rows below. The equal size must pass through unchanged.
TEST(MultidocFallback, FixedSizeStepCentresWiderResultsAndCutsTheLastRows)
{
    Page page = brightPage(300, 200, 1);
    struct Case {
        uint32_t w, h;
        int64_t srcOffset, dstOffset;
    } cases[] = {{290, 196, 5, 0}, {310, 210, 0, 5}, {300, 200, 0, 0}};
    for (const Case &c : cases) {
        NIDATA ni = mcdtest::nidataFor(page, 100);
        // The size below is given together with this AutoCrop value, and both must be set before
        // requestFor, which derives rq.autoCrop from ni.
        ni.OutImage.AutoCrop = 0x04;
        ni.OutImage.ImageWidth = c.w;
        ni.OutImage.ImageHeight = c.h;
        ni.OutImage.Gray.BackgroundColor = 7;
        MCDRequest rq = mcdtest::requestFor(page, ni, 0);
        StoreGuard g;
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store));
        ASSERT_EQ(g.store.pOutWidth[0], c.w);
        ASSERT_EQ(g.store.pOutHeight[0], c.h);
        const uint8_t *out = g.store.pOutImage[0];
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                // Maps an output column back to its page column. At width 310, x = 0 gives -5 and
                // is background, x = 5 gives 0, x = 304 gives 299, and x = 305 is background
                // again. At width 290, x = 0 reads column 5. Rows need no mapping because nothing
                // is shifted vertically.
                const int64_t sx = int64_t(x) - c.dstOffset + c.srcOffset;
                const bool inside = sx >= 0 && sx < 300 && y < 200;
                // The page is indexed only when the position is inside, so a negative sx never
                // reaches px.
                const int expected = inside ? page.px[size_t(y * 300 + sx)] : 7;
                ASSERT_EQ(out[size_t(y * c.w + x)], expected) << c.w << " " << x << "," << y;
            }
    }
}

// Uses the library's shared result store, because the getters take no store argument and read that
// one.
TEST(MultidocStore, GettersAndTakingAnImage)
{
    Page page = brightPage(120, 80, 1);
    NIDATA ni = mcdtest::nidataFor(page, 100);
    MCDRequest rq = mcdtest::requestFor(page, ni, 0);
    // Held until the test ends, since the pointers and counts read below belong to the shared
    // store and another call could replace them.
    auto lock = MCDLockStore();
    MCDStore &store = MCDResultStore();
    ASSERT_EQ(0, MultiCropDeskew(rq, store));
    uint8_t *image = nullptr;
    uint64_t w = 0, h = 0;
    EXPECT_EQ(0, MCDGetOutputImage(&image, &w, &h, 0));
    EXPECT_EQ(w, 120u);
    EXPECT_EQ(h, 80u);
    // Only index 0 exists, so index 1 is answered with -1.
    EXPECT_EQ(-1, MCDGetOutputImage(&image, &w, &h, 1));
    float angle = 5;
    EXPECT_EQ(-1, MCDGetAngle(&angle, 0)); // the fallback of option 0 keeps no angles
    // The getter lent the store's own pointer, hence the equality. Taking the image clears the
    // entry in the store, and from then on the caller has to free it.
    uint8_t *taken = MCDTakeImage(store, 0);
    EXPECT_EQ(taken, image);
    EXPECT_EQ(store.pOutImage[0], nullptr);
    FreeMemory(taken);
    // A second page replaces the store without reusing its lists.
    ASSERT_EQ(0, MultiCropDeskew(rq, store));
    EXPECT_NE(store.pOutImage[0], nullptr);
    // Released by hand: this is a reference to the shared store, so no guard goes with it.
    MCDReleaseStore(store);
    EXPECT_EQ(store.pOutImage, nullptr);
    EXPECT_EQ(store.DocOutNumber, 0);
}

} // namespace

namespace {

// The store records the layout of the results a call leaves in it, and
// each result's debug dump describes it by that layout: gray and
// three-byte colour are dumped with their samples, four-byte results are
// left out rather than read as three-byte ones. Read back by tiffinfo.
TEST(MultidocStore, ResultsKeepTheirLayoutAndAreDumpedByIt)
{
    Page three(750, 500, 3, 8);
    three.rect(200, 160, 260, 180, 6, 210);
    three.rect(560, 260, 200, 240, -9, 180);
    const struct {
        uint8_t mode;
        const char *samples; // null: no dump
    } cases[] = {{2, "Samples/Pixel: 1"}, {4, "Samples/Pixel: 3"}, {8, nullptr}, {16, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Bytes per pixel and the offset of the first colour byte. In mode 16 pixel i occupies
        // bytes 4i to 4i + 3 and its colour starts at 4i + 1; the pad keeps the 0 the buffer was
        // filled with.
        const size_t q = lv::modePixelBytes(c.mode), first = size_t(lv::modeFirstColourByte(c.mode));
        Page page(three.w, three.h, c.mode == 2 ? 1 : 3, 8);
        std::vector<uint8_t> bytes(size_t(page.w) * page.h * q, 0);
        for (size_t i = 0; i < size_t(page.w) * page.h; ++i)
            std::memcpy(&bytes[i * q + first], &three.px[i * 3], c.mode == 2 ? 1 : 3);
        NIDATA ni = mcdtest::nidataFor(page, 150);
        // Must come before requestFor, which copies the mode out of ni.
        ni.InImage.ScanMode = ni.OutImage.OutMode = c.mode;
        MCDRequest rq = mcdtest::requestFor(page, ni, 0);
        // The Page object only supplies the dimensions; the pixels are the buffer laid out for
        // this mode.
        rq.page = bytes.data();
        rq.autoCrop = lv::autoCropFlags(0x80);
        // Has to be in place before the call, as the dump is looked for in its directory
        // afterwards.
        lvtest::LogCapture capture(0x40000001);
        MCDStore s;
        ASSERT_EQ(MultiCropDeskew(rq, s), 0);
        ASSERT_GE(s.DocOutNumber, 1);
        EXPECT_EQ(s.pixelMode, c.mode);
        const std::string path = capture.dir().file("MCD_out_0.tif");
        ASSERT_EQ(lvtest::exists(path), c.samples != nullptr);
        if (c.samples != nullptr) {
            const std::string info = lvtest::commandOutput("tiffinfo " + path + " 2>&1");
            EXPECT_NE(info.find(c.samples), std::string::npos) << info;
            EXPECT_NE(info.find("Image Width: " + std::to_string(s.pOutWidth[0])), std::string::npos) << info;
        }
        MCDReleaseStore(s);
        // Releasing also clears the recorded layout, so an emptied store does not claim one.
        EXPECT_EQ(s.pixelMode, 0u);
    }
}

} // namespace
