// TaiwanIDCard through libLumivex: its refusals, a one-side crop that
// reports the side it saw, and two-side crops in which the rear sets the
// card's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "id_card_page.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition_library.h"

namespace {

NIDATA cardScanRecord(const cardpage::Scan &s, uint8_t scanType)
{
    NIDATA ni = cardpage::cardRecord(s);
    ni.InImage.ScanType = scanType;
    ni.OutImage.AutoCrop = 0x11; // crop, the plain engine
    ni.OutImage.Rotate = 1;      // deskew
    return ni;
}

cardpage::Scan card(bool front, double degrees)
{
    return cardpage::drawScan(4.0, 2.6, 2.0, 1.3, degrees, front ? cardpage::frontLayout() : cardpage::rearLayout());
}

TEST(TaiwanIDCard, RefusesBeforeAnyCrop)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.taiwanIDCard, nullptr) << lvtest::programLibrary().error();
    const cardpage::Scan s = card(true, 1);
    uint8_t *px = const_cast<uint8_t *>(s.px.data());
    struct Case {
        const char *name;
        bool src1, des1, src2, des2, withNi;
        uint8_t scanType, scanMode, merge, autoCrop;
        long result, status;
    } cases[] = {
        {"no source", false, true, false, true, true, 2, 4, 0, 0x11, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"pSrc1 without pDes1", true, false, false, false, true, 1, 4, 0, 0x11, ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER},
        {"pSrc2 without pDes2", false, false, true, false, true, 1, 4, 0, 0x11, ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER},
        {"pNi NULL", true, true, false, false, false, 1, 4, 0, 0x11, ERR_BADVALUE, SS_NULLPARAMETER},
        {"flatbed", true, true, false, false, true, 0, 4, 0, 0x11, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"two sides in a simplex scan", true, true, true, true, true, 1, 4, 0, 0x11, ERR_BADVALUE, SS_NULLPARAMETER},
        {"two sides in a simplex-rear scan", true, true, true, true, true, 3, 4, 0, 0x11, ERR_BADVALUE,
         SS_NULLPARAMETER},
        {"ScanMode bit 7", true, true, false, false, true, 1, 0x84, 0, 0x11, ERR_NOTSUPPORT, SS_ILLEGALDATA},
        {"Merge2Side bit 0", true, true, false, false, true, 1, 4, 1, 0x11, ERR_NOTSUPPORT, SS_ILLEGALDATA},
        {"AutoCrop bit 7", true, true, false, false, true, 1, 4, 0, 0x91, ERR_NOTSUPPORT, SS_ILLEGALDATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = cardScanRecord(s, c.scanType);
        ni.InImage.ScanMode = c.scanMode;
        ni.OutImage.Merge2Side = c.merge;
        ni.OutImage.AutoCrop = c.autoCrop;
        ni.OutImage.ImageWidth = ni.OutImage.ImageHeight = 7;
        void *out1 = nullptr, *out2 = nullptr;
        long status = 1;
        const long r = lib.taiwanIDCard(c.src1 ? px : nullptr, c.src2 ? px : nullptr, c.des1 ? &out1 : nullptr,
                                        c.des2 ? &out2 : nullptr, c.withNi ? &ni : nullptr, nullptr, &status);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out1, nullptr);
        EXPECT_EQ(out2, nullptr);
        // The sizes are cleared once pNi has passed its check.
        if (c.withNi && c.result != ERR_ILLEGALINPUTBUFFER)
            EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), 0u);
    }
}

// One side of a simplex scan, given as the second source: the card is
// cropped and the side it carries comes back in the status.
TEST(TaiwanIDCard, OneSideReportsTheSideItSaw)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.taiwanIDCard, nullptr) << lvtest::programLibrary().error();
    for (const bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "rear");
        const cardpage::Scan s = card(front, front ? 2.0 : -1.5);
        NIDATA ni = cardScanRecord(s, 1);
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(lib.taiwanIDCard(nullptr, const_cast<uint8_t *>(s.px.data()), nullptr, &out, &ni, nullptr, &status),
                  0);
        EXPECT_EQ(status, front ? SS_TAIWANIDCARDFRONT : SS_TAIWANIDCARDREAR);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(double(ni.OutImage.ImageWidth), 3.14 * 300, 30);
        EXPECT_NEAR(double(ni.OutImage.ImageHeight), 1.89 * 300, 30);
        EXPECT_EQ(int(ni.OutImage.OutMode), 4);
        lib.freeMemory(out);
    }
}

// A duplex scan: whichever side comes first, both sides are cropped, the
// final status is 0, and the second crop of the card takes the size of the
// rear (page 1 of the card), so both outputs are of one size.
TEST(TaiwanIDCard, TwoSidesAreCroppedToTheRearsSize)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.taiwanIDCard, nullptr) << lvtest::programLibrary().error();
    for (const bool frontFirst : {true, false}) {
        SCOPED_TRACE(frontFirst ? "front first" : "rear first");
        const cardpage::Scan a = card(frontFirst, 2.0);
        const cardpage::Scan b = card(!frontFirst, -1.0);
        NIDATA ni = cardScanRecord(a, 2);
        void *out1 = nullptr, *out2 = nullptr;
        long status = 1;
        ASSERT_EQ(lib.taiwanIDCard(const_cast<uint8_t *>(a.px.data()), const_cast<uint8_t *>(b.px.data()), &out1, &out2,
                                   &ni, nullptr, &status),
                  0);
        EXPECT_EQ(status, 0);
        ASSERT_NE(out1, nullptr);
        ASSERT_NE(out2, nullptr);
        EXPECT_NEAR(double(ni.OutImage.ImageWidth), 3.14 * 300, 30);
        EXPECT_NEAR(double(ni.OutImage.ImageHeight), 1.89 * 300, 30);
        // Each output is the card's face (not the dark backing) across its
        // whole size, which it would not be if its size were off.
        for (void *o : {out1, out2}) {
            const uint8_t *px = static_cast<const uint8_t *>(o);
            const size_t n = size_t(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight;
            long sum = 0;
            for (size_t k = 0; k < n; ++k)
                sum += px[k * 3 + 1];
            EXPECT_GT(sum / long(n), 150);
        }
        lib.freeMemory(out1);
        lib.freeMemory(out2);
    }
}

} // namespace
