// The strip driver's rules after the crop step: the ID-card margin and the
// rear side taking the front side's size.
#include "cropdeskew/engine/strip_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "families/cropdeskew.h"
#include "page_source.h"
#include "synthetic_page.h"

namespace {

croppage::Page pageOf(double w, double h, double angle, uint32_t seed)
{
    croppage::PageDesign d;
    d.dpi = 200;
    d.docW = w;
    d.docH = h;
    d.angle = angle;
    d.seed = seed;
    return croppage::makePage(d);
}

lv::cdc::StripResult detect(const croppage::Page &page, lv::cdc::StripParams p)
{
    p.xres = p.yres = 200;
    lv::cdc::StripResult r;
    int32_t ox = 0, oy = 0;
    EXPECT_EQ(lv::cdc::LVCropDeskewInfo(croptest::sourceOf(page), p, &r, &ox, &oy), 1);
    return r;
}

// An ID card keeps a margin of 0.04 inch (0.1 with its border) on every
// side; a document of 4.2 inch or more is no ID card and keeps none.
TEST(StripDriver, IdCardTypeKeepsAMarginUnlessTheDocumentIsLong)
{
    const struct {
        double width;
        int32_t type;
        int32_t grow; // pixels on each size at 200 dpi
    } cases[] = {{3.37, 1, 16}, {3.37, 3, 40}, {4.5, 1, 0}, {4.5, 3, 0}};
    for (const auto &c : cases) {
        cdcResetCDC();
        const croppage::Page page = pageOf(c.width, 2.13, 2.5, 5);
        const lv::cdc::StripResult plain = detect(page, {});
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.detectDocType = c.type;
        const lv::cdc::StripResult card = detect(page, p);
        EXPECT_EQ(card.width - plain.width, c.grow) << c.width << " type " << c.type;
        EXPECT_EQ(card.height - plain.height, c.grow) << c.width << " type " << c.type;
    }
    cdcResetCDC();
}

// With DoCropReferFront the rear side's output takes the front side's size;
// without it each side keeps its own.
TEST(StripDriver, RearSideTakesTheFrontSizeWhenAsked)
{
    const croppage::Page front = pageOf(3.0, 4.0, 2.0, 11), rear = pageOf(2.8, 3.8, -2.0, 12);
    for (const bool share : {false, true}) {
        cdcResetCDC();
        lv::cdc::StripParams p;
        p.cropReferFront = share;
        const lv::cdc::StripResult f = detect(front, p);
        p.side = 1;
        const lv::cdc::StripResult r = detect(rear, p);
        if (share) {
            EXPECT_EQ(r.width, f.width);
            EXPECT_EQ(r.height, f.height);
        } else {
            EXPECT_LT(r.width, f.width - 20);
            EXPECT_LT(r.height, f.height - 20);
        }
    }
    cdcResetCDC();
}

// An infrared plane (paper bright, backing dark) joins the detection; a
// page that started without one cannot continue with one, and a plane
// without a row length is refused.
TEST(StripDriver, InfraredPlaneOfTheStrip)
{
    const croppage::Page page = pageOf(3.0, 4.0, 2.0, 21);
    // Ink is not seen in infrared: the whole paper is bright.
    std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height));
    const double c = std::cos(2.0 * M_PI / 180), n = std::sin(2.0 * M_PI / 180);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const double dx = x - page.docLeftX, dy = y - page.docTopY;
            const double u = dx * c - dy * n, v = dx * n + dy * c;
            const bool paper = u >= 0 && u < page.docWidthPx && v >= 0 && v < page.docHeightPx;
            ir[size_t(y) * size_t(page.width) + size_t(x)] = paper ? 230 : 10;
        }
    cdcResetCDC();
    const lv::cdc::StripResult plain = detect(page, {});
    cdcResetCDC();
    lv::cdc::SourceView src = croptest::sourceOf(page);
    src.ir = ir.data();
    src.irBytesPerLine = page.width;
    lv::cdc::StripParams p;
    p.xres = p.yres = 200;
    lv::cdc::StripResult r;
    int32_t ox = 0, oy = 0;
    ASSERT_EQ(lv::cdc::LVCropDeskewInfo(src, p, &r, &ox, &oy), 1);
    EXPECT_NEAR(r.width, plain.width, plain.width * 0.02);
    EXPECT_NEAR(r.height, plain.height, plain.height * 0.02);
    EXPECT_NEAR(r.angle, plain.angle, 0.1);

    cdcResetCDC();
    p.firstDoc = true;
    ASSERT_EQ(lv::cdc::LVCropDeskewInfo(croptest::sourceOf(page), p, &r, &ox, &oy), 1);
    p.firstDoc = false;
    EXPECT_EQ(lv::cdc::LVCropDeskewInfo(src, p, &r, &ox, &oy), -2);

    src.irBytesPerLine = 0;
    p.firstDoc = true;
    EXPECT_EQ(lv::cdc::LVCropDeskewInfo(src, p, &r, &ox, &oy), -2);
    cdcResetCDC();
}

} // namespace
