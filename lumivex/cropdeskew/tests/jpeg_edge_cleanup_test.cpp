// The JPEG crop exports with the engine's edge clean-up behind them,
// through libLumivex as a client loads it: a turned raw page is cropped,
// its remaining dark borders cleaned, and djpeg decodes the result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "JpegCropTestSupport.h"
#include "jpeg_engine_library.h"
#include "synthetic_page.h"

namespace {

using croptest::engineLibrary;

TEST(JpegCropWithEngine, EdgeCleanupAfterTheCropLeavesNoDarkBorder)
{
    ASSERT_NE(engineLibrary().cropEx, nullptr) << lvtest::programLibrary().error();
    croppage::PageDesign design;
    design.angle = 3.0;
    design.docW = 5.0;
    design.docH = 7.0;
    design.channels = 3;
    design.tornEdge = true;
    design.seed = 11;
    const croppage::Page page = croppage::makePage(design);
    NIDATA ni = croptest::rawRecord(4, uint32_t(page.width), uint32_t(page.height));
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.AutoCrop = 0x11;
    ni.OutImage.Rotate = 1;
    ni.OutImage.EdgeCleanup = 0x02; // automatic clean of dark borders
    ni.OutImage.Edge = {45, 45, 45, 45};
    croptest::askJpegOutput(ni);
    DOCUMENTINFO info{};
    const croptest::Answer a = croptest::cropCall(engineLibrary().cropEx, page.pixels.data(), ni, true, 0, &info);
    ASSERT_EQ(a.result, 0);
    ASSERT_NE(a.des, nullptr);
    const corpus::Image out = corpus::djpegAccurate(croptest::streamOf(a));
    engineLibrary().freeMemory(a.des);
    ASSERT_EQ(out.channels, 3);
    EXPECT_NEAR(out.width, page.docWidthPx, page.docWidthPx * 0.01);
    EXPECT_NEAR(out.height, page.docHeightPx, page.docHeightPx * 0.01);
    EXPECT_LE(croppage::darkBand(out.pixels, out.width, out.height, 3), 3);
}

} // namespace
