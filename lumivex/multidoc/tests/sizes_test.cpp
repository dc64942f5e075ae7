// Pixel sizes, truncations and the 300-dpi working copy, on exact values:
// the band heights at 300 dpi, a page above 600 dpi measured at 300 and
// brought back, the 4-byte layouts written with their pad byte, and the
// deskew kernel's fixed point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lumivex/lvcodes.h"
#include "multidoc/primitives.h"
#include "multidoc/working_images.h"
#include "request_fixture.h"

namespace {

using mcdtest::Page;

struct StoreGuard {
    MCDStore store;
    ~StoreGuard() { MCDReleaseStore(store); }
};

TEST(MultidocSizes, BandHeightsAt300Dpi)
{
    struct Case {
        std::vector<uint32_t> lines;
        double ratio;
        int64_t h300;
        std::vector<int64_t> rows;
    } cases[] = {{{1000, 1000, 1001}, 2.0, 1501, {500, 500, 501}},
                 {{333, 333, 334}, 400 / 300.0, 750, {250, 250, 250}},
                 {{7}, 2.0, 4, {4}},
                 {{101, 0, 99}, 2.0, 100, {51, 0, 49}}};
    for (const Case &c : cases)
        EXPECT_EQ(lv::mcd::bandRows300(c.lines.data(), long(c.lines.size()), c.ratio, c.h300), c.rows);
}

TEST(MultidocSizes, PagesAbove600DpiAreMeasuredAt300AndBroughtBack)
{
    // The same document at 600 dpi (measured in place) and at 640 dpi
    // (measured on a 300-dpi copy): positions and sizes are page pixels,
    // whole numbers.
    for (int res : {600, 640}) {
        const double s = res / 25.4;
        Page page(int(70 * s), int(60 * s), 1, 6);
        page.rect(35 * s, 30 * s, 40 * s, 30 * s, 0, 215);
        NIDATA ni = mcdtest::nidataFor(page, res);
        MCDRequest rq = mcdtest::requestFor(page, ni, 20);
        rq.autoCrop = lv::autoCropFlags(0x80);
        StoreGuard g;
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store)) << res;
        ASSERT_EQ(g.store.DocOutNumber, 1) << res;
        // At 300 dpi a pixel of the copy is 2.13 page pixels: the rescale
        // keeps the error within a copy pixel or two.
        const double tolerance = res == 600 ? 0.01 * 40 * s : 3 * res / 300.0;
        EXPECT_NEAR(double(g.store.pOutWidth[0]), 40 * s, tolerance) << res;
        EXPECT_NEAR(double(g.store.pOutHeight[0]), 30 * s, tolerance) << res;
        EXPECT_NEAR(double(g.store.pInXpoint[0]), 15 * s, tolerance) << res;
        EXPECT_NEAR(double(g.store.pInYpoint[0]), 15 * s, tolerance) << res;
    }
}

TEST(MultidocSizes, FourByteLayoutsAreWrittenWithTheirPadByte)
{
    // Mode 8 (R G B X) and 16 (X R G B): the outputs of option 0 carry 4
    // bytes a pixel, the pad 0, and are sized for them (ASan checks).
    struct Case {
        int mode;
        int first;
    } cases[] = {{8, 0}, {16, 1}};
    for (const Case &c : cases) {
        Page page(600, 500, 4, 0);
        const uint8_t doc[4] = {uint8_t(c.first ? 0 : 200), uint8_t(c.first ? 200 : 150), uint8_t(c.first ? 150 : 100),
                                uint8_t(c.first ? 100 : 0)};
        page.rectColour(300, 250, 300, 200, 0, doc);
        NIDATA ni = mcdtest::nidataFor(page, 100);
        ni.InImage.ScanMode = uint8_t(c.mode);
        ni.InImage.BitsPerPixel = 32;
        ni.OutImage.OutMode = uint16_t(c.mode);
        MCDRequest rq = mcdtest::requestFor(page, ni, 0);
        rq.mode = c.mode;
        rq.autoCrop = lv::autoCropFlags(0x80);
        StoreGuard g;
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store)) << c.mode;
        ASSERT_EQ(g.store.DocOutNumber, 1);
        const uint64_t w = g.store.pOutWidth[0], h = g.store.pOutHeight[0];
        const uint8_t *mid = g.store.pOutImage[0] + ((h / 2) * w + w / 2) * 4;
        EXPECT_EQ(0, std::memcmp(mid, doc, 4)) << c.mode;
    }
}

TEST(MultidocSizes, DeskewKernelFixedPointAndThePlainCopyBelowAMicroradian)
{
    // A 6 x 4 ramp page.
    uint8_t page[24];
    for (int i = 0; i < 24; ++i)
        page[i] = uint8_t(10 * i);
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.OutImage.OutMode = 2;
    lv::mcd::DeskewCut cut;
    cut.page = page;
    cut.width = 6, cut.height = 4;
    cut.str_x = 0, cut.str_y = 0, cut.end_x = 6, cut.end_y = 4;
    cut.backGray = 7;
    cut.ni = &ni;
    uint8_t out[24];
    // Exactly 0 and 1e-9: a copy, the last row and column kept.
    for (double theta : {0.0, 1e-9}) {
        cut.theta = theta;
        ASSERT_EQ(lv::mcd::MCDDeskew(cut, out), 0);
        EXPECT_EQ(0, std::memcmp(out, page, 24)) << theta;
    }
    // 0.02 rad: kc = trunc(cos 0.02 * 2048) = 2047, ks = trunc(sin 0.02 *
    // 2048) = 40. Frame (1, 1) reads column (2047 - 40) >> 11 = 0, row
    // (40 + 2047) >> 11 = 1, fx = 2007, fy = 39: p00 = 60, p10 = 70,
    // p01 = 120, p11 = 130, sum >> 22 = 70.
    cut.theta = 0.02;
    ASSERT_EQ(lv::mcd::MCDDeskew(cut, out), 0);
    const int64_t fx = 2007, fy = 39;
    const int64_t expected =
        ((2048 - fx) * (2048 - fy) * 60 + fx * (2048 - fy) * 70 + (2048 - fx) * fy * 120 + fx * fy * 130) >> 22;
    EXPECT_EQ(out[1 * 6 + 1], expected);
    // Frame (0, 3) reads column (-3 * 40) >> 11 = -1, off the page:
    // background.
    EXPECT_EQ(out[3 * 6 + 0], 7);
    // No page: refused, nothing written.
    cut.page = nullptr;
    std::memset(out, 1, sizeof out);
    EXPECT_EQ(lv::mcd::MCDDeskew(cut, out), ERR_NOTSUPPORT);
    EXPECT_EQ(out[0], 1);
}

} // namespace
