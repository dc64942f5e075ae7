// The JPEG crop exports with the engine's edge clean-up behind them,
// through libLumivex as a client loads it: a turned raw page is cropped,
// its remaining dark borders cleaned, and djpeg decodes the result.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "JpegCropTestSupport.h"
#include "synthetic_page.h"

namespace {

struct Library {
    void *handle = nullptr;
    croptest::CropExFn cropEx = nullptr;
    croptest::FreeFn freeMemory = nullptr;
};

const Library &library()
{
    static const Library lib = [] {
        Library l;
        l.handle = dlopen(CROPDESKEW_LUMIVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr)
            return l;
        l.cropEx = reinterpret_cast<croptest::CropExFn>(dlsym(l.handle, "JpegCropEx"));
        l.freeMemory = reinterpret_cast<croptest::FreeFn>(dlsym(l.handle, "FreeMemory"));
        auto init = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(l.handle, "InitializeLibEx2"));
        if (init != nullptr)
            init(nullptr, nullptr, nullptr, nullptr, nullptr);
        return l;
    }();
    return lib;
}

TEST(JpegCropWithEngine, EdgeCleanupAfterTheCropLeavesNoDarkBorder)
{
    ASSERT_NE(library().cropEx, nullptr) << dlerror();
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
    const croptest::Answer a = croptest::cropCall(library().cropEx, page.pixels.data(), ni, true, 0, &info);
    ASSERT_EQ(a.result, 0);
    ASSERT_NE(a.des, nullptr);
    const corpus::Image out = corpus::djpegAccurate(croptest::streamOf(a));
    library().freeMemory(a.des);
    ASSERT_EQ(out.channels, 3);
    EXPECT_NEAR(out.width, page.docWidthPx, page.docWidthPx * 0.01);
    EXPECT_NEAR(out.height, page.docHeightPx, page.docHeightPx * 0.01);
    EXPECT_LE(croppage::darkBand(out.pixels, out.width, out.height, 3), 3);
}

} // namespace
