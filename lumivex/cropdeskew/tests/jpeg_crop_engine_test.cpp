// The JPEG crop exports with the real crop/deskew engine behind them,
// through libLumivex as a client loads it: a turned raw page comes back as
// one JPEG stream of the deskewed document, which djpeg decodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "JpegCropTestSupport.h"
#include "jpeg_engine_library.h"
#include "synthetic_page.h"

namespace {

using croptest::engineLibrary;

// Runs generated pages, turned one way and then the other, through the library's crop call and
// decodes the JPEG it returns. The reported angle is checked first, then the decoded picture is
// measured for size, remaining skew and dark border, so a correct report cannot hide a badly
// turned image.
TEST(JpegCropWithEngine, TurnedPageComesBackDeskewedAsJpeg)
{
    ASSERT_NE(engineLibrary().cropEx, nullptr) << lvtest::programLibrary().error();
    for (const double angle : {-5.5, 8.0}) {
        SCOPED_TRACE(angle);
        croppage::PageDesign design;
        design.angle = angle;
        design.docW = 5.0;
        design.docH = 7.0;
        design.channels = 3;
        design.seed = 7;
        const croppage::Page page = croppage::makePage(design);
        NIDATA ni = croptest::rawRecord(4, uint32_t(page.width), uint32_t(page.height));
        ni.InImage.XRes = ni.InImage.YRes = 300;
        ni.OutImage.AutoCrop = 0x11;
        ni.OutImage.Rotate = 1;
        croptest::askJpegOutput(ni);
        DOCUMENTINFO info{};
        const croptest::Answer a = croptest::cropCall(engineLibrary().cropEx, page.pixels.data(), ni, true, 0, &info);
        ASSERT_EQ(a.result, 0);
        ASSERT_NE(a.des, nullptr);
        // The reported angle is the correction, so its sign is opposite: a page turned by -5.5
        // must report about 5.5.
        EXPECT_NEAR(info.fSkewedAngle, -angle, 0.1);
        const corpus::Image out = corpus::djpegAccurate(croptest::streamOf(a));
        // Only after decoding, which reads the stream from this buffer. The library allocated it,
        // so the library's own function releases it.
        engineLibrary().freeMemory(a.des);
        ASSERT_EQ(out.channels, 3);
        // The tolerance is one percent of the expected size, so it grows with the document.
        EXPECT_NEAR(out.width, page.docWidthPx, page.docWidthPx * 0.01);
        EXPECT_NEAR(out.height, page.docHeightPx, page.docHeightPx * 0.01);
        const double residual = croppage::residualSkew(out.pixels, out.width, out.height, 3);
        // Not a number would mean that no skew could be measured, which is reported apart from a
        // skew that is too large.
        ASSERT_FALSE(std::isnan(residual));
        EXPECT_LT(std::fabs(residual), 0.3);
        EXPECT_LE(croppage::darkBand(out.pixels, out.width, out.height, 3), 3);
        std::printf("[ crop ] JPEG %+.1f deg: %dx%d for %dx%d, residual %.3f\n", angle, out.width, out.height,
                    page.docWidthPx, page.docHeightPx, residual);
    }
}

} // namespace
