// Fixed-size crop through libLumivex as a client loads it: the document the
// engine cut out is placed centred across the size the caller set, top
// aligned, and the rest is the caller's background colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "lumivex/lumivex.h"
#include "page_library.h"
#include "synthetic_page.h"

namespace {

constexpr uint8_t kPad[3] = {200, 180, 90};

NIDATA fixedRecord(const croppage::Page &p, uint32_t width, uint32_t height)
{
    NIDATA ni = croptest::colourPageRecord(p.width, p.height, 300);
    ni.OutImage.AutoCrop = 0x15; // crop, fixed size, the plain engine
    ni.OutImage.Rotate = 1;
    ni.OutImage.ImageWidth = width;
    ni.OutImage.ImageHeight = height;
    ni.OutImage.Color.BackgroundColorR = kPad[0];
    ni.OutImage.Color.BackgroundColorG = kPad[1];
    ni.OutImage.Color.BackgroundColorB = kPad[2];
    return ni;
}

bool isPad(const uint8_t *px) { return std::memcmp(px, kPad, 3) == 0; }

// Columns of pad left and right of the document on line y, and whether the
// line is all pad.
struct LinePads {
    long left = 0, right = 0;
    bool allPad = false;
};

LinePads padsOf(const uint8_t *img, long w, long y)
{
    LinePads l;
    const uint8_t *line = img + y * w * 3;
    while (l.left < w && isPad(line + l.left * 3))
        ++l.left;
    l.allPad = l.left == w;
    while (l.right < w && isPad(line + (w - 1 - l.right) * 3))
        ++l.right;
    return l;
}

// A 5 x 4 inch page at 2 degrees: a size larger than the document gets pad
// columns on both sides (equal within a pixel) and pad lines below; a
// smaller one has none; both through the whole-page export and through the
// strip-wise pair, which leaves the caller's size alone until the read.
TEST(FixedSizeThroughTheLibrary, TheDocumentIsPlacedCentredInTheSetSize)
{
    const croptest::PageLibrary &lib = croptest::pageLibrary();
    ASSERT_NE(lib.deskewCrop, nullptr) << lvtest::programLibrary().error();
    ASSERT_NE(lib.cont, nullptr);
    ASSERT_NE(lib.get, nullptr);
    croppage::PageDesign d;
    d.docW = 5.0;
    d.docH = 4.0;
    d.angle = 2;
    d.background = 30;
    const croppage::Page page = croppage::makePage(d);
    struct Case {
        long dw, dh; // the set size minus the document's
        bool stripWise;
    } cases[] = {{240, 150, false}, {241, 90, true}, {-120, -100, false}, {-121, -60, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dw << ", " << c.dh << (c.stripWise ? ", strip-wise" : ", whole page"));
        const uint32_t tw = uint32_t(page.docWidthPx + c.dw), th = uint32_t(page.docHeightPx + c.dh);
        NIDATA ni = fixedRecord(page, tw, th);
        void *des = nullptr;
        long status = 1;
        auto *src = const_cast<uint8_t *>(page.pixels.data());
        if (c.stripWise) {
            long request = -1;
            ASSERT_EQ(lib.cont(src, nullptr, &ni, nullptr, &status, &request), 0);
            EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), tw);
            EXPECT_EQ(uint32_t(ni.OutImage.ImageHeight), th);
            ASSERT_EQ(lib.get(src, &des, &ni, nullptr, &status, 0), 0);
        } else {
            ASSERT_EQ(lib.deskewCrop(src, &des, &ni, nullptr, &status), 0);
        }
        EXPECT_EQ(status, 0);
        ASSERT_NE(des, nullptr);
        ASSERT_EQ(uint32_t(ni.OutImage.ImageWidth), tw);
        ASSERT_EQ(uint32_t(ni.OutImage.ImageHeight), th);
        const auto *img = static_cast<const uint8_t *>(des);
        // The middle line: pads on both sides of a wider size, none when
        // the set size is narrower than the document.
        const LinePads mid = padsOf(img, tw, long(th) / 3);
        ASSERT_FALSE(mid.allPad);
        if (c.dw > 0) {
            EXPECT_NEAR(double(mid.left), double(c.dw) / 2, c.dw * 0.1 + 2);
            EXPECT_LE(std::abs(mid.left - mid.right), 1);
        } else {
            EXPECT_EQ(mid.left, 0);
            EXPECT_EQ(mid.right, 0);
        }
        // Below the document's last line the lines are pad, when taller.
        if (c.dh > 0) {
            EXPECT_TRUE(padsOf(img, tw, long(th) - 1).allPad);
            EXPECT_FALSE(padsOf(img, tw, long(th) - 1 - c.dh - 30).allPad);
        } else {
            EXPECT_FALSE(padsOf(img, tw, long(th) - 1).allPad);
        }
        lib.freeMemory(des);
    }
}

// Fixed size asked for without a size: the detected size is used (the
// document less the crop window's inset of 0.02 inch at each edge).
TEST(FixedSizeThroughTheLibrary, WithoutASizeTheDetectedSizeIsUsed)
{
    const croptest::PageLibrary &lib = croptest::pageLibrary();
    ASSERT_NE(lib.deskewCrop, nullptr) << lvtest::programLibrary().error();
    croppage::PageDesign d;
    d.docW = 4.0;
    d.docH = 3.0;
    d.background = 30;
    const croppage::Page page = croppage::makePage(d);
    NIDATA ni = fixedRecord(page, 0, 500);
    void *des = nullptr;
    long status = 1;
    ASSERT_EQ(lib.deskewCrop(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status), 0);
    ASSERT_NE(des, nullptr);
    const double inset = 0.02 * 300;
    EXPECT_NEAR(double(ni.OutImage.ImageWidth), page.docWidthPx - 2 * inset, page.docWidthPx * 0.01);
    EXPECT_NEAR(double(ni.OutImage.ImageHeight), page.docHeightPx - 2 * inset, page.docHeightPx * 0.01);
    lib.freeMemory(des);
}

} // namespace
