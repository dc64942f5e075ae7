// Switching the backing on a document that goes on below the strip: the
// detection maps are carried over the look-ahead rows, so the rows of the
// output window that lie there are classified like the strip's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/map_extension.h"
#include "cropdeskew/engine/strip_driver.h"
#include "families/cropdeskew.h"
#include "lumivex/lumivex.h"
#include "page_source.h"
#include "synthetic_page.h"

namespace {

using namespace lv::cdc;

// A document on a dark backing, turned so that its bottom edge runs from
// the strip's last rows into the look-ahead rows: the strip ends a few rows
// below the higher bottom corner.
struct ContinuedPage {
    croppage::Page page;
    int32_t cut = 0;       // first look-ahead row
    double lowCorner = 0;  // row of the lower bottom corner
    double highCorner = 0; // row of the higher one
    ContinuedPage()
    {
        croppage::PageDesign d;
        d.dpi = 150;
        d.docW = 4.0;
        d.docH = 3.0;
        d.angle = 3.0;
        d.background = 30;
        page = croppage::makePage(d);
        const double rad = d.angle * M_PI / 180;
        // The page turns the document's top edge up to the right: the
        // bottom-left corner is the lower one.
        lowCorner = page.docTopY + d.docH * d.dpi * std::cos(rad);
        highCorner = lowCorner - d.docW * d.dpi * std::sin(rad);
        cut = int32_t(highCorner) + 6;
    }
    SourceView strip() const
    {
        SourceView src;
        src.strip = page.pixels.data();
        src.width = page.width;
        src.height = cut;
        src.channels = 3;
        src.bytesPerLine = int64_t(page.width) * 3;
        src.order[0] = 0;
        src.order[1] = 1;
        src.order[2] = 2;
        src.sequence = 1;
        return src;
    }
    SourceView withLookAhead() const
    {
        SourceView src = strip();
        src.lookAhead = page.pixels.data() + size_t(cut) * size_t(src.bytesPerLine);
        src.lookAheadLines = page.height - cut;
        return src;
    }
};

StripParams switching()
{
    StripParams p;
    p.xres = p.yres = 150;
    p.switchBackground = true;
    p.padColorMode = 1;
    p.fill[0] = 255; // magenta: nowhere on the page
    p.fill[1] = 0;
    p.fill[2] = 255;
    return p;
}

// The maps themselves: the samples grow by the look-ahead's rows (within
// the room kept below), and those rows have the luminance of the page
// there, edges where the backing meets the document, and a region of
// interest that is document inside and backing beside it.
TEST(MapExtension, SamplesEdgesAndRegionReachOverTheLookAheadRows)
{
    cdcResetCDC();
    const ContinuedPage cp;
    StripResult r;
    ASSERT_EQ(LVCropDeskewCont(cp.strip(), switching(), &r), 1);
    CDCRecordSet &rs = selectedRecords();
    CDCInfo &info = rs.info;
    ASSERT_EQ(info.DoSwitchBackgroundFinal, 1);
    ASSERT_NE(info.roiOrigin(), nullptr);
    const int32_t H = info.SampleHeight, extra = info.SmpHeightExtra, W = info.SampleWidth;

    // Without look-ahead rows, or with neither rule, nothing changes.
    EXPECT_EQ(extendDetectionMaps(rs.bg, rs.in, info, 0, cp.strip(), true, false), 0);
    EXPECT_EQ(extendDetectionMaps(rs.bg, rs.in, info, 0, cp.withLookAhead(), false, false), 0);
    EXPECT_EQ(info.SampleHeight, H);

    const int32_t rows = extendDetectionMaps(rs.bg, rs.in, info, 0, cp.withLookAhead(), true, false);
    // The look-ahead rows at 1.5 source rows a sample, less the last one
    // (it needs a lower neighbour).
    const int32_t next = cp.page.height - cp.cut;
    ASSERT_GT(rows, 0);
    EXPECT_LE(rows, extra);
    EXPECT_NEAR(rows, next / 1.5, 1.5);
    EXPECT_EQ(info.SampleHeight, H + rows);
    EXPECT_EQ(info.SmpHeightExtra, extra - rows);
    EXPECT_EQ(info.SmpHeightMemDiff, 0);

    // A new sample row halfway between the two bottom corners' rows, and
    // the document's left and right edge there (sample columns).
    const double s = 1.5, rad = 3.0 * M_PI / 180;
    const int32_t srcRow = int32_t((cp.highCorner + cp.lowCorner) / 2);
    ASSERT_GT(srcRow, cp.cut + 3);
    const int32_t y = H + int32_t((srcRow - cp.cut) / s);
    ASSERT_LT(y, H + rows - 1);
    // Below the higher (bottom-right) corner the document spans from its
    // left edge to where its bottom edge crosses the row.
    const double blX = cp.page.docLeftX + 3.0 * 150 * std::sin(rad);
    const double leftX = blX - (cp.lowCorner - srcRow) * std::tan(rad);
    const double bottomX = blX + (cp.lowCorner - srcRow) / std::tan(rad);
    const int32_t inside = int32_t((leftX + bottomX) / 2 / s), backing = int32_t(leftX / s) - 8;
    ASSERT_GT(backing, 2);
    ASSERT_LT(inside, W - 2);
    const uint8_t *lum = info.pSmpImageLum.data() + size_t(y) * size_t(info.nSmpStride);
    EXPECT_GT(lum[inside], 150);
    EXPECT_LT(lum[backing], 60);
    const uint8_t *roi = info.roiOrigin() + int64_t(y) * info.nROIStride;
    EXPECT_NE(roi[inside], 0);
    EXPECT_EQ(roi[backing], 0);
    EXPECT_EQ(roi[1], 0);
    EXPECT_EQ(roi[W - 2], 0);
    // An edge within two samples of the bottom edge's crossing on that row.
    const uint8_t *edge = info.edgeOrigin() + int64_t(y) * info.nEdgeStride;
    bool found = false;
    for (int32_t x = int32_t(bottomX / s) - 2; x <= int32_t(bottomX / s) + 2; ++x)
        found = found || edge[x] >= 16;
    EXPECT_TRUE(found);
    // The room below is used up no further than kept.
    info.SmpHeightExtra = 0;
    EXPECT_EQ(extendDetectionMaps(rs.bg, rs.in, info, 0, cp.withLookAhead(), true, false), 0);
    cdcResetCDC();

    // For the background line pair alone the samples and edges grow the
    // same way, and the region of interest is left as it was.
    ASSERT_EQ(LVCropDeskewCont(cp.strip(), switching(), &r), 1);
    CDCInfo &again = selectedRecords().info;
    const std::vector<uint8_t> roiBefore = again.pROI;
    const int32_t added =
        extendDetectionMaps(selectedRecords().bg, selectedRecords().in, again, 0, cp.withLookAhead(), false, true);
    EXPECT_EQ(added, rows);
    EXPECT_EQ(again.SampleHeight, H + rows);
    EXPECT_EQ(again.pROI, roiBefore);
    EXPECT_GT(again.pSmpImageLum[size_t(y) * size_t(again.nSmpStride) + size_t(inside)], 150);
    cdcResetCDC();
}

// A side with an infrared plane: the look-ahead rows' infrared samples
// give infrared edges (0xC0) where the backing, dark in infrared, meets
// the document, merged into the visible edge rows.
TEST(MapExtension, InfraredEdgesReachOverTheLookAheadRows)
{
    cdcResetCDC();
    const ContinuedPage cp;
    // Infrared: the document bright, the backing dark.
    std::vector<uint8_t> ir(size_t(cp.page.width) * size_t(cp.page.height));
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = cp.page.pixels[i * 3] > 100 ? 230 : 20;
    SourceView strip = cp.strip();
    strip.ir = ir.data();
    strip.irBytesPerLine = cp.page.width;
    StripResult r;
    ASSERT_EQ(LVCropDeskewCont(strip, switching(), &r), 1);
    CDCRecordSet &rs = selectedRecords();
    CDCInfo &info = rs.info;
    ASSERT_NE(rs.in.nDoHasIRImage[0], 0);
    const int32_t H = info.SampleHeight;
    SourceView ahead = cp.withLookAhead();
    ahead.ir = ir.data();
    ahead.irBytesPerLine = cp.page.width;
    ahead.irLookAhead = ir.data() + size_t(cp.cut) * size_t(cp.page.width);
    // The infrared rows of the look-ahead are needed.
    SourceView withoutIr = ahead;
    withoutIr.irLookAhead = nullptr;
    EXPECT_EQ(extendDetectionMaps(rs.bg, rs.in, info, 0, withoutIr, true, false), 0);
    EXPECT_EQ(info.SampleHeight, H);
    const int32_t rows = extendDetectionMaps(rs.bg, rs.in, info, 0, ahead, true, false);
    ASSERT_GT(rows, 0);
    EXPECT_EQ(info.SampleHeight, H + rows);
    // The document's left edge on a new row halfway between the bottom
    // corners' rows (steep there, so its sample column is sharp).
    const double s = 1.5, rad = 3.0 * M_PI / 180;
    const int32_t srcRow = int32_t((cp.highCorner + cp.lowCorner) / 2);
    const int32_t y = H + int32_t((srcRow - cp.cut) / s);
    const double leftX = cp.page.docLeftX + 3.0 * 150 * std::sin(rad) - (cp.lowCorner - srcRow) * std::tan(rad);
    const uint8_t *irEdge = info.irEdgeOrigin() + int64_t(y) * info.nEdgeStride;
    const uint8_t *edge = info.edgeOrigin() + int64_t(y) * info.nEdgeStride;
    bool irFound = false, merged = false;
    for (int32_t x = int32_t(leftX / s) - 2; x <= int32_t(leftX / s) + 2; ++x) {
        irFound = irFound || (irEdge[x] & 0xC0) == 0xC0;
        merged = merged || edge[x] >= 16;
    }
    EXPECT_TRUE(irFound);
    EXPECT_TRUE(merged);
    // Far inside the backing no infrared edge.
    EXPECT_EQ(irEdge[2] & 0xC0, 0);
    cdcResetCDC();
}

// The side's range reaches the look-ahead rows: the columns that far from
// each side of the strip get vertical edges only, no backing marks, as on
// the strip's own rows. Here the look-ahead rows carry a bright stripe at
// both sides (a backing lit at its ends), well inside a range of 0.2 inch;
// with the range taken as none, the stripe is marked as off the backing.
TEST(MapExtension, LookAheadRowsKeepTheSideRange)
{
    ContinuedPage cp;
    const int32_t stripe = int32_t(0.12 * 150); // source columns at each side
    for (int32_t y = cp.cut; y < cp.page.height; ++y)
        for (int32_t x = 0; x < stripe; ++x)
            for (int32_t xx : {x, cp.page.width - 1 - x})
                std::fill_n(cp.page.pixels.begin() + (ptrdiff_t(y) * cp.page.width + xx) * 3, 3, uint8_t(230));
    // Backing marks on the stripe's samples of the new rows, and how many
    // stripe samples there are.
    const auto marks = [&cp](bool keepBand, int32_t *stripeSamples) {
        cdcResetCDC();
        StripParams p = switching();
        p.detectSideRange = 0.2;
        StripResult r;
        EXPECT_EQ(LVCropDeskewCont(cp.strip(), p, &r), 1);
        CDCRecordSet &rs = selectedRecords();
        CDCInfo &info = rs.info;
        EXPECT_EQ(info.nSideBand, 20);
        EXPECT_EQ(rs.bg.nDoDetectSideDiff[0], 0);
        if (!keepBand)
            info.nSideBand = 0;
        const int32_t H = info.SampleHeight;
        const int32_t rows = extendDetectionMaps(rs.bg, rs.in, info, 0, cp.withLookAhead(), true, false);
        EXPECT_GT(rows, 4);
        const int32_t left = info.nSmpPadLeft, right = info.SampleWidth - info.nSmpPadRight;
        int32_t marked = 0;
        *stripeSamples = 0;
        for (int32_t y = H + 1; y < H + rows - 1; ++y) {
            const uint8_t *lum = info.pSmpImageLum.data() + size_t(y) * size_t(info.nSmpStride);
            const uint8_t *edge = info.edgeOrigin() + int64_t(y) * info.nEdgeStride;
            for (int32_t j = 2; j < 20; ++j)
                for (int32_t x : {left + j, right - 1 - j})
                    if (lum[x] > 150) {
                        ++*stripeSamples;
                        marked += (edge[x] & 0x20) != 0 ? 1 : 0;
                    }
        }
        cdcResetCDC();
        return marked;
    };
    int32_t samples = 0;
    EXPECT_EQ(marks(true, &samples), 0);
    ASSERT_GT(samples, 100);
    EXPECT_GT(marks(false, &samples), samples / 2);
}

// The read-back: the window's rows that lie in the look-ahead rows show the
// document, not the pad (without maps over them, the region of interest
// counted them as backing and padded most of them).
TEST(MapExtension, ReadBackKeepsTheDocumentBelowTheStrip)
{
    cdcResetCDC();
    const ContinuedPage cp;
    StripResult r;
    ASSERT_EQ(LVCropDeskewCont(cp.strip(), switching(), &r), 1);
    ASSERT_GT(r.requestLines, 0);
    uint8_t *buffer = nullptr;
    ReadTarget target = croptest::rgbTarget(&buffer);
    ASSERT_EQ(LVReadCDCImage(0, cp.withLookAhead(), &target), 1);
    const int32_t w = target.width, h = target.height;
    ASSERT_GT(h, 300);
    const auto magenta = [&](int32_t x, int32_t y) {
        const uint8_t *p = buffer + (size_t(y) * size_t(w) + size_t(x)) * 3;
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    // The bottom rows of the output lie between the two bottom corners:
    // their left half comes from the look-ahead rows.
    const int32_t inset = 8;
    int64_t padded = 0, total = 0;
    for (int32_t y = h - 20; y < h - inset; ++y)
        for (int32_t x = inset; x < w / 2; ++x) {
            ++total;
            padded += magenta(x, y) ? 1 : 0;
        }
    EXPECT_LT(padded, total / 50) << padded << " of " << total;
    FreeMemory(buffer);
    cdcResetCDC();
}

// The rows given below the strip become the next strip's top, so the
// side's bottom positions for the next strip count from after them: the
// read-back lowers both by the number of rows given (none given: kept).
TEST(MapExtension, BottomPositionsCountFromAfterTheLookAheadRows)
{
    const ContinuedPage cp;
    for (bool given : {true, false}) {
        SCOPED_TRACE(given ? "look-ahead rows given" : "none given");
        cdcResetCDC();
        StripParams p = switching();
        p.switchBackground = false;
        StripResult r;
        ASSERT_EQ(LVCropDeskewCont(cp.strip(), p, &r), 1);
        const int32_t left = selectedRecords().info.nLastImageBottomLeftPos[0];
        const int32_t bottom = selectedRecords().info.nLastImageBottomPos[0];
        uint8_t *buffer = nullptr;
        ReadTarget target = croptest::rgbTarget(&buffer);
        ASSERT_EQ(LVReadCDCImage(0, given ? cp.withLookAhead() : cp.strip(), &target), 1);
        const int32_t next = given ? cp.page.height - cp.cut : 0;
        EXPECT_EQ(selectedRecords().info.nLastImageBottomLeftPos[0], left - next);
        EXPECT_EQ(selectedRecords().info.nLastImageBottomPos[0], bottom - next);
        FreeMemory(buffer);
    }
    cdcResetCDC();
}

} // namespace
