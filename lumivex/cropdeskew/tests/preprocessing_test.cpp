// One strip's detection data: sample images, column maps, edge planes and
// the first document rectangle, on synthetic scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cropdeskew/detection/preprocessing.h"
#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/info_records.h"
#include "synthetic_page.h"

namespace {

// Used both as the background the synthetic pages are drawn with and as the default luminance
// Side::measured() reports. The two have to agree, otherwise detection would be told of a backing
// that is not the one in the pixels.
constexpr int kBacking = 30;

// A synthetic page with one pointer per line, the form in which cdcPreprocessing() takes its
// source. The pointers lead into page.pixels: pixel values may be changed after construction, but
// resizing that vector would leave the pointers dangling, and a copied Strip would still point
// into the original's pixels.
struct Strip {
    croppage::Page page;
    std::vector<const uint8_t *> rows;
    int32_t bpl = 0;
    explicit Strip(const croppage::PageDesign &d) : page(croppage::makePage(d))
    {
        // Lines are packed without padding, so this is also the smallest line length that holds a
        // row's pixels.
        bpl = page.width * page.channels;
        for (int y = 0; y < page.height; ++y)
            rows.push_back(&page.pixels[size_t(y) * size_t(bpl)]);
    }
};

// Side::begin() declares 300 dpi whatever the design says, and the tests divide page positions by
// 3 to get sample positions, so the design's resolution has to stay at 300.
croppage::PageDesign smallPage(double angle = 0)
{
    croppage::PageDesign d;
    d.docW = 3;
    d.docH = 4.5;
    d.angle = angle;
    d.background = kBacking;
    return d;
}

// The records of one side, carried from call to call. The order is measured(), then begin(), then
// run(), because each step reads what the one before it stored. A test that continues a document
// calls begin() and run() again on the same Side; a test that needs a fresh start makes a new one.
struct Side {
    CDCBackgroundInfo bg;
    CDCInputInfo in;
    CDCInfo info;
    CDCDocInfo doc;
    CDCOutputInfo out;
    Side()
    {
        // Both values of the first argument are run over the same records, so that a new Side
        // starts with everything cdcResetInfo() can reset under either of them.
        cdcResetInfo(0, &bg, &in, &info, &doc, &out);
        cdcResetInfo(1, &bg, &in, &info, &doc, &out);
    }
    // The backing the background step would measure on these pages.
    void measured(int32_t lum = kBacking, int32_t lumDiff = 20)
    {
        // Left, right and overall luminance are given the same value, which describes an even
        // backing. The default difference of 20 around 30 leaves bright paper well outside the
        // backing's range.
        CDCBackgroundSettings b;
        b.DoDetectSide = 1;
        b.nDoGetBackground = 1;
        b.BackgroundVal = b.BackgroundValL = b.BackgroundValR = lum;
        b.BackgroundLumDiff = b.BackgroundLumVDiff = lumDiff;
        b.BackgroundChrDiff = 12;
        // A failed ASSERT returns from this helper only; the test itself would go on to begin()
        // with the backing not set.
        ASSERT_EQ(cdcSetBackgroundInfo(b, &bg, &in), 1);
    }
    // Declares the scan ahead of run(). The ir argument only announces an infrared image; the
    // image itself is handed to run(), and the two have to match for the strip to be accepted.
    int32_t begin(const Strip &s, int32_t ir = 0, int32_t switchBg = 0, int32_t pageMode = 0)
    {
        CDCScanSettings set;
        set.Width = s.page.width;
        set.WidthStep = s.bpl;
        set.nXResolution = set.nYResolution = 300;
        set.nHasIRImage = ir;
        set.DoSwitchBackground = switchBg;
        set.IsPageMode = pageMode;
        set.DoCrop = set.DoDeskew = 1;
        return cdcSetScanInfo(set, &bg, &in, &info);
    }
    // Runs detection on the first `lines` rows, with the scan area from scanTop down to the last
    // of them. The infrared image is taken as one byte per pixel without padding, hence its line
    // length of page.width. With bad left null, no count of bad columns is asked for.
    int32_t run(const Strip &s, int32_t lines, int nonuniform = 0, const uint8_t *ir = nullptr, int64_t *bad = nullptr,
                int32_t scanTop = 0)
    {
        return cdcPreprocessing(bad, &bg, &in, &info,
                                {.ppSrcLines = s.rows.data(),
                                 .nChannels = s.page.channels,
                                 .nWidth = s.page.width,
                                 .nScanAreaTop = scanTop,
                                 .nScanAreaBottom = lines,
                                 .nLines = lines,
                                 .nBytesPerLine = s.bpl,
                                 .pIRImage = ir,
                                 .nIRBytesPerLine = ir != nullptr ? s.page.width : 0,
                                 .nNonuniformBlackBG = nonuniform,
                                 .dDetectSideRange = 0.06});
    }
    // Number of edge bytes (16 or more) in a plane's rows [y0, y1).
    int64_t edges(const uint8_t *plane, int32_t y0, int32_t y1) const
    {
        // The plane pointer must already stand at the first sample, nEdgeOriginOffset past the
        // block's start, because x and y count samples from there. An empty or reversed row range
        // gives 0, so a check for "no edges" means something only when the range is known to hold
        // rows.
        int64_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < info.SampleWidth; ++x)
                n += plane[int64_t(y) * info.nEdgeStride + x] >= 16;
        return n;
    }
    // Whether the 16-pixel frame of a plane is all zero.
    bool frameIsZero(const uint8_t *block) const
    {
        // Unlike edges(), this takes the start of the block, frame included. The row count comes
        // from the block's size, so the frame below the samples is covered too.
        const int32_t stride = info.nEdgeStride, rows = info.nEdgeMapSize / stride;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < stride; ++x) {
                // The SmpHeightMemDiff rows below the sample image count as inside and are not
                // checked, since they belong to the plane's area rather than to its frame.
                const bool inner = y >= 16 && y < 16 + info.SampleHeight + info.SmpHeightMemDiff && x >= 16 &&
                                   x < 16 + info.SampleWidth;
                if (!inner && block[int64_t(y) * stride + x] != 0)
                    return false;
            }
        return true;
    }
};

TEST(Preprocessing, FindsTheDocumentRectangleInAStrip)
{
    // The upright page checks the plain case; at 4 degrees the bounding box is larger than the
    // document, so a rectangle fitted to the unrotated size would fail.
    for (double angle : {0.0, 4.0}) {
        const Strip s(smallPage(angle));
        Side side;
        side.measured();
        ASSERT_EQ(side.begin(s), 1);
        ASSERT_EQ(side.run(s, s.page.height), 1) << angle;
        const CDCInfo &i = side.info;
        EXPECT_EQ(i.SampleResolution, 100);
        int32_t expectW = s.page.width / 3;
        if ((expectW - 1) * 3 >= s.page.width - 1)
            --expectW; // the last sample keeps its neighbour inside
        EXPECT_EQ(i.SampleWidth, expectW);
        // 16 frame columns on each side make the 32. The origin lies 16 rows down and 16 columns
        // in: for 100 samples the stride is 132 and the offset 16 x 132 + 16 = 2128, the same as
        // 133 x 16.
        EXPECT_EQ(i.nEdgeStride, i.SampleWidth + 32);
        EXPECT_EQ(i.nEdgeOriginOffset, (i.SampleWidth + 33) * 16);
        EXPECT_EQ(i.SmpHeightExtra, i.SampleWidth >> 1);
        EXPECT_TRUE(side.frameIsZero(side.info.pEdge.data()));
        // The rough rectangle holds the document's bounding box (sample
        // pixels) and reaches past it by at most the probe step across and
        // the band search along.
        const double docL = s.page.docLeftX / 3, docT = s.page.docTopY / 3;
        // The page turns about its top left corner, with the top right corner rising. At 4 degrees
        // a document 300 samples wide lifts that corner by 300 x 0.0698, about 21 samples, so minY
        // comes from it, while the bottom left corner moves right and maxX comes from the bottom
        // right one.
        const double c = std::cos(angle * M_PI / 180), n = std::sin(angle * M_PI / 180);
        const double w = s.page.docWidthPx / 3.0, h = s.page.docHeightPx / 3.0;
        const double minX = std::min(docL, docL + h * n), maxX = std::max(docL + w * c, docL + w * c + h * n);
        const double minY = std::min(docT, docT - w * n), maxY = std::max(docT + h * c, docT - w * n + h * c);
        const int32_t step = std::max(1, i.SampleWidth / 20);
        EXPECT_LE(i.nDocPos_Left, minX + 2) << angle;
        EXPECT_GE(i.nDocPos_Left, minX - step - 2) << angle;
        EXPECT_GE(i.nDocPos_Right, maxX - 2) << angle;
        EXPECT_LE(i.nDocPos_Right, maxX + step + 2) << angle;
        EXPECT_LE(i.nDocPos_Top, minY + 2) << angle;
        EXPECT_GE(i.nDocPos_Top, minY - 60) << angle;
        EXPECT_GE(i.nDocPos_Bottom, maxY - 2) << angle;
        EXPECT_LE(i.nDocPos_Bottom, maxY + 20) << angle;
        // Edges lie on the document, not on the backing around it.
        const uint8_t *edge = side.info.pEdge.data() + i.nEdgeOriginOffset;
        EXPECT_GT(side.edges(edge, int32_t(minY), int32_t(maxY)), 0);
        EXPECT_EQ(side.edges(edge, 0, int32_t(minY) - 3), 0) << "backing above the document";
    }
}

TEST(Preprocessing, AStripOfBackingOnlyHasNoEdge)
{
    croppage::PageDesign d = smallPage();
    d.docW = 0.01; // a document too thin to show
    const Strip s(d);
    Side side;
    side.measured();
    ASSERT_EQ(side.begin(s), 1);
    // 102 is the result for a strip in which no document edge was found. The rectangle then falls
    // back to the whole sample image less a one-sample margin, as the next checks show, so later
    // steps still have a usable area.
    ASSERT_EQ(side.run(s, s.page.height), 102);
    EXPECT_EQ(side.info.nDocPos_Top, 1);
    EXPECT_EQ(side.info.nDocPos_Left, 1);
    EXPECT_EQ(side.info.nDocPos_Right, side.info.SampleWidth - 1);
    EXPECT_EQ(side.info.nDocPos_Bottom, side.info.SampleHeight - 1);
    EXPECT_EQ(side.info.nSideFailed[0], 0) << "no edge is no failure";
}

TEST(Preprocessing, TooSmallOrInconsistentStripsMakeNothing)
{
    // The Side is new, so the empty buffers checked after the first run show that the early return
    // came before anything was allocated. The limit is 0.8 x 300 = 240 lines, and 239 is the
    // largest count below it.
    const Strip s(smallPage());
    Side side;
    side.measured();
    ASSERT_EQ(side.begin(s), 1);
    // Less than 0.8 inch of scan area: 239 lines at 300 dpi.
    EXPECT_EQ(side.run(s, 239), 2);
    EXPECT_TRUE(side.info.pSmpImageLum.empty());
    EXPECT_TRUE(side.info.pEdge.empty());
    EXPECT_TRUE(side.in.poi.usable.empty());
    EXPECT_EQ(side.info.nSideFailed[0], 0);
    // A scan area past the strip's end is refused, not read.
    EXPECT_EQ(cdcPreprocessing(nullptr, &side.bg, &side.in, &side.info,
                               {.ppSrcLines = s.rows.data(),
                                .nChannels = 3,
                                .nWidth = s.page.width,
                                .nScanAreaBottom = s.page.height + 10,
                                .nLines = s.page.height,
                                .nBytesPerLine = s.bpl,
                                .dDetectSideRange = 0.06}),
              -2);
    // Rows shorter than their pixels likewise.
    EXPECT_EQ(cdcPreprocessing(nullptr, &side.bg, &side.in, &side.info,
                               {.ppSrcLines = s.rows.data(),
                                .nChannels = 3,
                                .nWidth = s.page.width,
                                .nScanAreaBottom = s.page.height,
                                .nLines = s.page.height,
                                .nBytesPerLine = s.page.width,
                                .dDetectSideRange = 0.06}),
              -2);
    EXPECT_EQ(side.info.nSideFailed[0], 0);
}

TEST(Preprocessing, InfraredExpectedButMissingIsRefusedWithoutFailingTheSide)
{
    const Strip s(smallPage());
    Side side;
    side.measured();
    ASSERT_EQ(side.begin(s, 1), 1);
    // begin() announced infrared but run() passes no image, so the call is refused as a bad
    // argument; the side stays usable.
    EXPECT_EQ(side.run(s, s.page.height), -2);
    EXPECT_EQ(side.info.nSideFailed[0], 0);
}

TEST(Preprocessing, InfraredEdgesDecideWhereEdgesMayBe)
{
    const Strip s(smallPage());
    // Infrared: paper bright, backing dark; the printed text does not show.
    std::vector<uint8_t> ir(size_t(s.page.width) * s.page.height);
    for (int y = 0; y < s.page.height; ++y)
        for (int x = 0; x < s.page.width; ++x) {
            // This axis-aligned test matches the paper only because smallPage() is upright here; a
            // turned page would need its corners followed.
            const bool paper = x >= s.page.docLeftX && x < s.page.docLeftX + s.page.docWidthPx && y >= s.page.docTopY &&
                               y < s.page.docTopY + s.page.docHeightPx;
            ir[size_t(y) * s.page.width + x] = paper ? 220 : 20;
        }
    Side side;
    side.measured();
    ASSERT_EQ(side.begin(s, 1), 1);
    ASSERT_EQ(side.run(s, s.page.height, 0, ir.data()), 1);
    const CDCInfo &i = side.info;
    // pEdge holds two blocks of nEdgeMapSize bytes, visible edges first and infrared edges second,
    // each with its own frame. Both offsets are therefore needed to reach the infrared plane's
    // first sample.
    const uint8_t *irPlane = i.pEdge.data() + i.nEdgeMapSize + i.nEdgeOriginOffset;
    const uint8_t *edge = i.pEdge.data() + i.nEdgeOriginOffset;
    const int32_t top = int32_t(s.page.docTopY / 3), bottom = int32_t((s.page.docTopY + s.page.docHeightPx) / 3);
    EXPECT_GT(side.edges(irPlane, top - 2, top + 3), 0) << "the paper's top edge in infrared";
    // Inside the paper only its side edges remain: the text lines are gone.
    int64_t inner = 0;
    // The margins of 4 samples across and 10 along keep the paper's own border out of the count,
    // so that anything found inside could only be print.
    const int32_t left = int32_t(s.page.docLeftX / 3) + 4,
                  right = int32_t((s.page.docLeftX + s.page.docWidthPx) / 3) - 4;
    for (int32_t y = top + 10; y < bottom - 10; ++y)
        for (int32_t x = left; x < right; ++x)
            inner += edge[int64_t(y) * i.nEdgeStride + x] >= 16;
    EXPECT_EQ(inner, 0);
    EXPECT_TRUE(side.frameIsZero(i.pEdge.data() + i.nEdgeMapSize));
}

TEST(Preprocessing, ANonUniformBlackBackingGetsInfraredEdgesFromTheVisibleImage)
{
    const Strip s(smallPage());
    Side side;
    side.measured();
    ASSERT_EQ(side.begin(s), 1);
    ASSERT_EQ(side.run(s, s.page.height, 1), 1);
    const CDCInfo &i = side.info;
    const uint8_t *irPlane = i.pEdge.data() + i.nEdgeMapSize + i.nEdgeOriginOffset;
    EXPECT_GT(side.edges(irPlane, 0, i.SampleHeight), 0);
    const Strip again(smallPage());
    // The control run on the same page without the setting. The second block is there as well but
    // holds no edges, which ties the edges found above to the setting alone.
    Side plain;
    plain.measured();
    ASSERT_EQ(plain.begin(again), 1);
    ASSERT_EQ(plain.run(again, again.page.height, 0), 1);
    const uint8_t *noIR = plain.info.pEdge.data() + plain.info.nEdgeMapSize + plain.info.nEdgeOriginOffset;
    EXPECT_EQ(plain.edges(noIR, 0, plain.info.SampleHeight), 0) << "no infrared plane without the setting";
}

TEST(Preprocessing, RegionOfInterestOnlyWhenSwitchingTheBackgroundOrInPageMode)
{
    const Strip s(smallPage());
    // Mode 0 sets neither option, mode 1 switches the background and mode 2 is page mode, the one
    // case here whose scan area starts below the strip's first line.
    for (int mode = 0; mode < 3; ++mode) {
        Side side;
        side.measured();
        ASSERT_EQ(side.begin(s, 0, mode == 1 ? 1 : 0, mode == 2 ? 1 : 0), 1);
        const int32_t top = mode == 2 ? 30 : 0;
        ASSERT_EQ(side.run(s, s.page.height, 0, nullptr, nullptr, top), 1) << mode;
        const CDCInfo &i = side.info;
        if (mode == 0) {
            EXPECT_TRUE(i.pROI.empty());
            continue;
        }
        // The region map shares the edge planes' size and frame, so the same origin offset leads
        // to its first sample.
        ASSERT_EQ(i.pROI.size(), size_t(i.nEdgeMapSize));
        EXPECT_TRUE(side.frameIsZero(i.pROI.data()));
        const uint8_t *roi = i.pROI.data() + i.nEdgeOriginOffset;
        const int32_t firstRow = mode == 2 ? 10 : 0; // 30 lines above the scan area = 10 sample rows
        EXPECT_EQ(roi[int64_t(firstRow) * i.nROIStride], 0xFF) << mode;
        if (firstRow > 0) {
            EXPECT_EQ(roi[int64_t(firstRow - 1) * i.nROIStride], 0) << "rows above the scan area";
        }
        EXPECT_EQ(roi[int64_t(i.SampleHeight - 1) * i.nROIStride + i.SampleWidth - 1], 0xFF);
    }
}

TEST(Preprocessing, DustColumnsAreSoughtOnlyWithoutALinePair)
{
    // Not const, because the streak is painted into the pixels after the row pointers were taken;
    // the writes stay in place and the pointers hold.
    Strip s(smallPage());
    // A dark streak down one column of the paper.
    const int32_t col = int32_t(s.page.docLeftX) + 300;
    for (int y = 0; y < s.page.height; ++y)
        for (int c = 0; c < 3; ++c)
            s.page.pixels[(size_t(y) * s.page.width + col) * 3 + c] = 60;
    // The same streaked page is run twice, so the backing's description is the only thing that
    // changes between a search and none.
    for (int linePair = 0; linePair < 2; ++linePair) {
        Side side;
        side.measured();
        if (linePair != 0) {
            // One backing value for each source column. The vector has to outlive the call that is
            // given its address, and these settings replace the ones measured() stored.
            std::vector<int32_t> line(size_t(s.page.width), kBacking);
            CDCBackgroundSettings b;
            b.nDoGetBackground = 1;
            b.IsLinePair = 1;
            b.pBgLine = line.data();
            b.LineSize = int32_t(line.size());
            b.BackgroundVal = kBacking;
            b.BackgroundLumDiff = b.BackgroundLumVDiff = 20;
            ASSERT_EQ(cdcSetBackgroundInfo(b, &side.bg, &side.in), 1);
        }
        // The settings are filled in here because begin() has no parameter for
        // DisableDetectBadPixels. The infrared, crop and deskew fields stay at their defaults.
        CDCScanSettings set;
        set.Width = s.page.width;
        set.WidthStep = s.bpl;
        set.nXResolution = set.nYResolution = 300;
        set.DisableDetectBadPixels = 0;
        ASSERT_EQ(cdcSetScanInfo(set, &side.bg, &side.in, &side.info), 1);
        // -1 cannot be a count, so finding it unchanged afterwards proves that the search never
        // wrote a result.
        int64_t bad = -1;
        const int32_t r = side.run(s, s.page.height, 0, nullptr, &bad);
        // Either outcome will do, since this test is about the column map and not about finding
        // the document.
        ASSERT_TRUE(r == 1 || r == 102) << r;
        if (linePair != 0) {
            EXPECT_EQ(bad, -1) << "no search on a line-pair backing";
            EXPECT_EQ(side.in.poi.bytes()[col], 0xFF);
        } else {
            EXPECT_GE(bad, 1);
            EXPECT_EQ(side.in.poi.bytes()[col], 0) << "the streak's column is marked";
            EXPECT_NE(side.in.poi.positions()[col], col) << "and read from a good neighbour";
        }
    }
}

TEST(Preprocessing, TheLinesKeptAboveAStripArePrependedAndTheLastBottomCleared)
{
    // The first strip ends inside the document; the second continues it.
    const Strip s(smallPage());
    Side side;
    side.measured();
    ASSERT_EQ(side.begin(s), 1);
    const int32_t cut = s.page.height / 2;
    ASSERT_EQ(side.run(s, cut), 1);
    EXPECT_EQ(side.in.nTopExLinesUsed, 0);
    EXPECT_EQ(side.info.nSmpTopExLines, 0);
    // This has to come between the two runs and on the same Side: it stores lines of the first
    // strip that the second run then puts above its own. At most a quarter of the page width is
    // kept, so a page 1000 pixels wide keeps 250 lines if the strip has that many.
    ASSERT_EQ(cdcSetTopExImageNext(&side.in, s.rows.data(), s.page.width, cut, s.bpl, nullptr, 0), 1);
    const int32_t kept = side.in.topExNext[0].lines;
    ASSERT_EQ(kept, std::min(cut, int32_t(s.page.width * 0.25)));
    // The previous output ended 30 source lines above the second strip.
    side.info.nLastImageBottomLeftPos[0] = side.info.nLastImageBottomPos[0] = -30;
    Strip rest(smallPage());
    // Only the pointers are dropped; the pixels stay whole, and row 0 of this strip is now line
    // `cut` of the page.
    rest.rows.erase(rest.rows.begin(), rest.rows.begin() + cut);
    ASSERT_EQ(side.begin(rest), 1);
    ASSERT_EQ(side.in.nIsFirstStrip, 0);
    ASSERT_EQ(side.run(rest, int32_t(rest.rows.size())), 1);
    // For 250 kept lines, 250 x 0.6 + 0.5 gives 150 source lines, which are 50 sample rows at a
    // third of the resolution.
    EXPECT_EQ(side.in.nTopExLinesUsed, int32_t(kept * 0.6 + 0.5)) << "a straight document uses 0.6 of the lines";
    EXPECT_EQ(side.info.nSmpTopExLines, int32_t(side.in.nTopExLinesUsed / 3.0 + 0.5));
    const uint8_t *edge = side.info.pEdge.data() + side.info.nEdgeOriginOffset;
    // The previous bottom is counted from the second strip's first line, so the prepended rows are
    // added to reach plane rows. The cast cuts towards zero: -10 + 0.5 becomes -9, and with 50
    // prepended rows the clearing ends at row 41.
    const int32_t clearedTo = int32_t(-30 / 3.0 + 0.5) + side.info.nSmpTopExLines;
    // Guards the next check, which would pass on an empty range if hardly any rows were to be
    // cleared.
    ASSERT_GT(clearedTo, 5);
    EXPECT_EQ(side.edges(edge, 0, clearedTo - 1), 0) << "the previous document's part is cleared";
    EXPECT_GT(side.edges(edge, clearedTo + 2, side.info.SampleHeight), 0);
}

} // namespace
