// The automatic edge mode through the strip entries: the output mask the
// read-back keeps (padding in the document's own colour) limits the
// dark-border erosion, so the part of the output that lies outside the scan
// is filled like the paper to the depth the mask gives, however bright the
// caller's background colour leaves it, and no deeper than the edge width
// allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "families/cropdeskew.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "synthetic_page.h"

namespace {

struct Output {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Mean of the pixels [x0, x1) of row y.
    double mean(int y, int x0, int x1) const
    {
        double sum = 0;
        for (int x = x0; x < x1; ++x)
            sum += at(x, y);
        return sum / (x1 - x0);
    }
};

// A gray page turned by 2 degrees whose left edge the scan cut 0.1 inch
// inside the paper: the deskewed output's left border then runs outside
// the scan, deepest at the top.
croppage::Page cutLeftPage()
{
    croppage::PageDesign d;
    d.docW = 4.5;
    d.docH = 5.0;
    d.angle = 2.0;
    d.channels = 1;
    d.seed = 9;
    const croppage::Page full = croppage::makePage(d);
    const int drop = int(full.docLeftX) + 30;
    croppage::Page page = full;
    page.width = full.width - drop;
    page.pixels.clear();
    for (int y = 0; y < full.height; ++y) {
        const auto row = full.pixels.begin() + std::ptrdiff_t(y) * full.width;
        page.pixels.insert(page.pixels.end(), row + drop, row + full.width);
    }
    return page;
}

Output cropped(croppage::Page page, uint8_t edgeCleanup, uint16_t edgeLeft)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    LVINIMAGE &in = ni.InImage;
    in.ScanType = 1;
    in.ScanMode = 2;
    in.BitsPerPixel = 8;
    in.SamplePerPixel = 1;
    in.Pixel = uint32_t(page.width);
    in.Line = uint32_t(page.height);
    in.BytesPerLine = uint32_t(page.width);
    in.XRes = in.YRes = 300;
    in.CurPages = 1;
    in.BackgroundColor = 30;
    ni.OutImage.OutMode = 2;
    ni.OutImage.AutoCrop = 0x11;
    ni.OutImage.Rotate = 1;
    ni.OutImage.EdgeCleanup = edgeCleanup;
    ni.OutImage.Edge.Left = edgeLeft;
    // Lighter than the backing, darker than the paper: the erosion's own
    // search takes it for bright, not for a dark border.
    ni.OutImage.Gray.BackgroundColor = 200;
    long status = 0, request = 0;
    void *des = nullptr;
    EXPECT_EQ(INT_DeskewCropCont(nullptr, nullptr, &ni, nullptr, &status, &request), 0);
    EXPECT_EQ(INT_DeskewCropCont(page.pixels.data(), &des, &ni, nullptr, &status, &request), 0);
    EXPECT_EQ(INT_GetDeskewCropContImage(page.pixels.data(), &des, &ni, nullptr, &status, 0), 0);
    Output o;
    if (des == nullptr)
        return o;
    o.width = int(ni.OutImage.ImageWidth);
    o.height = int(ni.OutImage.ImageHeight);
    const auto *px = static_cast<const uint8_t *>(des);
    o.pixels.assign(px, px + size_t(o.width) * size_t(o.height));
    FreeMemory(des);
    return o;
}

TEST(AutomaticEdgeMode, TheOutputMaskLimitsTheErosionOutsideTheScan)
{
    const croppage::Page page = cutLeftPage();
    // Without an edge mode the part outside the scan keeps the caller's
    // colour: a wedge along the left border, about 0.08 inch at the top.
    const Output plain = cropped(page, 0x00, 0);
    ASSERT_GT(plain.height, 1000);
    std::vector<int> wedge(size_t(plain.height), 0);
    for (int y = 0; y < plain.height; ++y)
        while (wedge[size_t(y)] < plain.width && plain.at(wedge[size_t(y)], y) == 200)
            ++wedge[size_t(y)];
    ASSERT_GE(wedge[5], 20);
    ASSERT_GE(wedge[size_t(plain.height / 6)], 12);

    // With an edge width of 0.3 inch the whole wedge becomes paper (about
    // 240 with the page's noise).
    const Output wide = cropped(page, 0x02, 90);
    ASSERT_EQ(wide.width, plain.width);
    ASSERT_EQ(wide.height, plain.height);
    for (int y = 0; y < wide.height; y += 20)
        if (wedge[size_t(y)] > 0)
            EXPECT_GT(wide.mean(y, 0, wedge[size_t(y)]), 225.0) << "row " << y;

    // With the least edge width (0.02 inch) the mask's depth is capped at
    // 0.02 inch along the border and at 0.18 inch near its ends: the wedge
    // is paper at the top, and stays the caller's colour deeper than the
    // cap further down.
    const Output narrow = cropped(page, 0x02, 0);
    ASSERT_EQ(narrow.height, plain.height);
    for (int y = 0; y < 30; y += 5)
        EXPECT_GT(narrow.mean(y, 0, wedge[size_t(y)]), 225.0) << "row " << y;
    const int y = plain.height / 6;
    EXPECT_LT(narrow.mean(y, 9, wedge[size_t(y)]), 210.0);
}

} // namespace
