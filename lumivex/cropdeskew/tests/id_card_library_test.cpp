// The edge clean-up's ID-card step through libLumivex as a client loads
// it: the card's front or rear is cut out of a colour scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "id_card_page.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "page_library.h"

namespace {

TEST(IdCardThroughTheLibrary, EdgeCleanupCutsTheCardOut)
{
    const croptest::PageLibrary &lib = croptest::pageLibrary();
    ASSERT_NE(lib.edgeCleanup, nullptr) << lvtest::programLibrary().error();
    ASSERT_NE(lib.freeMemory, nullptr);
    struct Case {
        bool front;
        double degrees;
    };
    for (const Case c : {Case{true, 2}, Case{false, -2}}) {
        SCOPED_TRACE(testing::Message() << (c.front ? "front" : "rear") << " at " << c.degrees << " degrees");
        const cardpage::Scan s = cardpage::drawScan(3.6, 2.3, 1.8, 1.15, c.degrees,
                                                    c.front ? cardpage::frontLayout() : cardpage::rearLayout());
        NIDATA ni = cardpage::cardRecord(s);
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(lib.edgeCleanup(const_cast<uint8_t *>(s.px.data()), &out, &ni, nullptr, &status), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(status, 0);
        // The card's size lies between that of its innermost and its
        // outermost points, give or take 0.1 inch.
        const double tol = 30;
        const double wMin = s.inner[2] - s.inner[0], wMax = s.outer[2] - s.outer[0];
        const double hMin = s.inner[3] - s.inner[1], hMax = s.outer[3] - s.outer[1];
        EXPECT_GE(double(ni.OutImage.ImageWidth), std::min(wMin, wMax) - tol);
        EXPECT_LE(double(ni.OutImage.ImageWidth), std::max(wMin, wMax) + tol);
        EXPECT_GE(double(ni.OutImage.ImageHeight), std::min(hMin, hMax) - tol);
        EXPECT_LE(double(ni.OutImage.ImageHeight), std::max(hMin, hMax) + tol);
        // It is mostly the card's face, not the backing (level 30).
        const uint8_t *px = static_cast<const uint8_t *>(out);
        const size_t n = size_t(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight;
        long sum = 0;
        for (size_t k = 0; k < n; ++k)
            sum += px[k * 3 + 1];
        EXPECT_GT(sum / long(n), 150);
        lib.freeMemory(out);
    }
}

// The strip-wise path with the ID-card edge mode: the read-back finds the
// card inside the cropped page and the caller learns which side it saw,
// through the whole-page crop and through the two strip-wise exports; the
// output is the card (3.14 x 1.89 inch within 0.1 inch). A plain slip of
// the same shape is cropped with status 0.
TEST(IdCardThroughTheLibrary, StripWisePathReportsTheCardsSide)
{
    const croptest::PageLibrary &lib = croptest::pageLibrary();
    ASSERT_NE(lib.deskewCrop, nullptr) << lvtest::programLibrary().error();
    ASSERT_NE(lib.cont, nullptr);
    ASSERT_NE(lib.get, nullptr);
    ASSERT_NE(lib.freeMemory, nullptr);
    struct Case {
        const char *name;
        bool card, front, wholePage;
        long status;
    } cases[] = {
        {"front, whole page", true, true, true, SS_TAIWANIDCARDFRONT},
        {"rear, whole page", true, false, true, SS_TAIWANIDCARDREAR},
        {"front, strip-wise exports", true, true, false, SS_TAIWANIDCARDFRONT},
        {"plain slip", false, true, true, 0},
    };
    int page = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cardpage::Scan s =
            cardpage::drawScan(4.0, 2.6, 2.0, 1.3, c.front ? 2.5 : -1.5,
                               c.card ? (c.front ? cardpage::frontLayout() : cardpage::rearLayout())
                                      : std::vector<cardpage::Block>{},
                               c.card);
        NIDATA ni = cardpage::cardRecord(s);
        ni.InImage.CurPages = uint32_t(++page);
        ni.OutImage.AutoCrop = 0x11; // crop, the plain engine
        ni.OutImage.Rotate = 1;      // deskew, no orientation
        ni.OutImage.EdgeCleanup = 0x04;
        void *out = nullptr;
        long status = 1;
        uint8_t *src = const_cast<uint8_t *>(s.px.data());
        if (c.wholePage) {
            ASSERT_EQ(lib.deskewCrop(src, &out, &ni, nullptr, &status), 0);
        } else {
            long request = -1;
            ASSERT_EQ(lib.cont(src, nullptr, &ni, nullptr, &status, &request), 0);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(lib.get(src, &out, &ni, nullptr, &status, 0), 0);
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(status, c.status);
        if (c.card) {
            EXPECT_NEAR(double(ni.OutImage.ImageWidth), 3.14 * 300, 30);
            EXPECT_NEAR(double(ni.OutImage.ImageHeight), 1.89 * 300, 30);
        }
        lib.freeMemory(out);
    }
}

} // namespace
