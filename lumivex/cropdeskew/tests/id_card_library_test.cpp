// The edge clean-up's ID-card step through libLumivex as a client loads
// it: the card's front or rear is cut out of a colour scan.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "id_card_page.h"
#include "lumivex/lumivex.h"
#include "page_library.h"

namespace {

TEST(IdCardThroughTheLibrary, EdgeCleanupCutsTheCardOut)
{
    const croptest::PageLibrary &lib = croptest::pageLibrary();
    ASSERT_NE(lib.edgeCleanup, nullptr) << dlerror();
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

} // namespace
