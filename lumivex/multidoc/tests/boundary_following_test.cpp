// The labelling steps of the boundary following on exact small images
// (the least boundary length, the trace's limits, the thin-area filter),
// and the two scanner-kind inputs carried through a whole follow of a
// drawn page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "multidoc/detection.h"
#include "multidoc/doc_arrays.h"
#include "request_fixture.h"

namespace {

using lv::mcd::TracedArea;

// A request, store and page state with nothing computed yet.
struct Bare {
    NIDATA ni{};
    MCDRequest rq;
    MCDStore store;
    lv::mcd::Page pg;
    Bare() : rq(withNi(ni)), pg(rq, store) {}
    static MCDRequest withNi(NIDATA &n)
    {
        MCDRequest r;
        r.ni = &n;
        return r;
    }
};

TEST(MultidocTracing, LeastBoundaryLengthFollowsTheScannerAndThePageMode)
{
    struct Case {
        const char *what;
        int32_t passport;
        bool singleDoc;
        int option, background;
        double ratioX;
        int resX;
        int64_t length;
    } const cases[] = {
        {"passport scanner, several documents", 1, false, 0, 0, 3.0, 300, 700},
        {"passport scanner, one document", 1, true, 0, 0, 1.0, 100, 700},
        {"passport scanner, detection on the lightest lid", 1, true, 20, 215, 1.0, 100, 700},
        {"one document, option 20 on black", 0, true, 20, 0, 1.0, 100, 30},
        {"one document, detection on the lightest lid", 0, true, 20, 215, 1.0, 100, 30},
        {"several documents, reduced page", 0, false, 0, 0, 3.0, 300, 500},
        {"several documents at 100 dpi", 0, false, 0, 0, 1.0, 100, 500},
        {"several documents at 75 dpi", 0, false, 0, 0, 1.0, 75, 375},
    };
    for (const Case &c : cases) {
        Bare b;
        b.pg.passportScanner = c.passport;
        b.pg.singleDoc = c.singleDoc;
        b.rq.option = c.option;
        b.ni.InImage.BackgroundColor = uint8_t(c.background);
        b.pg.wi.scaleRatioX = c.ratioX;
        b.pg.wi.workResX = c.resX;
        EXPECT_EQ(lv::mcd::minimumBoundaryLength(b.pg), c.length) << c.what;
    }
}

// A two-level image framed by background, with filled rectangles.
struct Marked {
    int64_t w, h;
    std::vector<uint8_t> px, label;
    Marked(int64_t width, int64_t height) : w(width), h(height), px(size_t(w * h), 0), label(size_t(w * h), 0) {}
    void fill(int64_t x0, int64_t y0, int64_t rw, int64_t rh)
    {
        for (int64_t y = y0; y < y0 + rh; ++y)
            std::fill_n(px.begin() + y * w + x0, rw, uint8_t(255));
    }
    uint8_t at(int64_t x, int64_t y) const { return label[size_t(y * w + x)]; }
    std::vector<TracedArea> trace(int64_t minLen) { return lv::mcd::traceAreas(px.data(), label.data(), w, h, minLen); }
    int64_t labelled() const
    {
        return std::count_if(label.begin(), label.end(), [](uint8_t v) { return v != 255; });
    }
};

// The outline of a 3 x 3 blob is 8 steps; a blob counts with more steps
// than the least length. A rejected trace gives its pixels back.
TEST(MultidocTracing, SmallBlobsAndSinglePixelsLeaveNoLabel)
{
    struct Case {
        const char *what;
        int64_t bw, bh, minLen;
        size_t areas;
        int64_t labelled;
    } const cases[] = {
        {"single pixel", 1, 1, 0, 0, 0},
        {"3 x 3 with 8 steps over 7", 3, 3, 7, 1, 8},
        {"3 x 3 with 8 steps, not over 8", 3, 3, 8, 0, 0},
        {"one row of 5: 8 steps there and back", 5, 1, 7, 1, 5},
    };
    for (const Case &c : cases) {
        Marked m(20, 12);
        m.fill(6, 4, c.bw, c.bh);
        const std::vector<TracedArea> areas = m.trace(c.minLen);
        ASSERT_EQ(areas.size(), c.areas) << c.what;
        EXPECT_EQ(m.labelled(), c.labelled) << c.what;
        if (c.areas == 1) {
            EXPECT_EQ(areas[0].label, 1) << c.what;
            EXPECT_EQ(areas[0].x, 6) << c.what;
            EXPECT_EQ(areas[0].y, 4) << c.what;
            EXPECT_EQ(m.at(6, 4), 1) << c.what;
        }
    }
}

// Start pixels lie in columns 1 to w - 4: a blob in the last two interior
// columns (w - 3 and w - 2) is never traced, one reaching into w - 4 is.
TEST(MultidocTracing, BlobInTheLastTwoColumnsIsNeverAStart)
{
    struct Case {
        const char *what;
        int64_t x0, width;
        size_t areas;
    } const cases[] = {
        {"columns w-3 and w-2", 17, 2, 0},
        {"column w-2 alone", 18, 1, 0},
        {"columns w-4 to w-2", 16, 3, 1},
    };
    for (const Case &c : cases) {
        Marked m(20, 12);
        m.fill(c.x0, 2, c.width, 8);
        EXPECT_EQ(m.trace(3).size(), c.areas) << c.what;
        if (c.areas == 0)
            EXPECT_EQ(m.labelled(), 0) << c.what;
    }
}

// A start pixel is a 255 right after a 0, in raster order, wherever it
// lies: the first pixel of each run of a row, the pixel right of a hole
// inside a blob (whose inner outline then is an area of its own), and
// nothing else along a run.
TEST(MultidocTracing, EveryRunAfterABackgroundPixelCanStartATrace)
{
    struct Case {
        const char *what;
        bool hole;
        int64_t secondX, secondY; // the second area's start, when there is one
    } const cases[] = {
        {"a solid blob: one area", false, -1, -1},
        {"a blob with a hole: its inner edge", true, 12, 5},
    };
    for (const Case &c : cases) {
        Marked m(24, 14);
        m.fill(3, 2, 15, 9);
        if (c.hole)
            for (int64_t y = 5; y < 8; ++y)
                std::fill_n(m.px.begin() + y * m.w + 8, 4, uint8_t(0));
        const std::vector<TracedArea> areas = m.trace(3);
        ASSERT_EQ(areas.size(), c.hole ? 2u : 1u) << c.what;
        EXPECT_EQ(areas[0].x, 3) << c.what;
        EXPECT_EQ(areas[0].y, 2) << c.what;
        if (c.hole) {
            EXPECT_EQ(areas[1].x, c.secondX) << c.what;
            EXPECT_EQ(areas[1].y, c.secondY) << c.what;
            EXPECT_EQ(m.at(12, 5), 2) << c.what;
        }
    }
}

// Labels are bytes: 254 areas at most; the 255th and 256th blobs in
// raster order are never traced and keep no label.
TEST(MultidocTracing, LabelsStopAt254)
{
    Marked m(86, 82);
    for (int k = 0; k < 256; ++k)
        m.fill(2 + 5 * (k % 16), 2 + 5 * (k / 16), 3, 3);
    const std::vector<TracedArea> areas = m.trace(7);
    ASSERT_EQ(areas.size(), 254u);
    for (int k = 0; k < 254; ++k) {
        EXPECT_EQ(areas[size_t(k)].label, k + 1);
        EXPECT_EQ(m.at(2 + 5 * (k % 16), 2 + 5 * (k / 16)), k + 1) << k;
    }
    for (int k : {254, 255})
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(m.at(2 + 5 * (k % 16) + x, 2 + 5 * (k / 16) + y), 255) << k;
}

// The thin-area filter runs only when asked, on a colour scan with a dark
// backing; a box at most 26 label pixels wide or high goes, the rest keep
// their order.
TEST(MultidocTracing, ThinAreasGoFromColourScansWhenAsked)
{
    struct Box {
        int32_t label, x0, y0, x1, y1;
    };
    const Box boxes[] = {
        {1, 10, 10, 36, 200},                          // 26 wide
        {2, 50, 10, 77, 37},                           // 27 x 27
        {3, 90, 10, 300, 36},                          // 26 high
        {4, 10, 50, 110, 150}, {5, 200, 50, 174, 150}, // 26 wide, measured backwards
    };
    struct Case {
        const char *what;
        int32_t flag;
        int scanMode;
        std::vector<int32_t> kept;
    } const cases[] = {
        {"asked, colour", 1, 4, {2, 4}},
        {"not asked", 0, 4, {1, 2, 3, 4, 5}},
        {"asked, gray", 1, 2, {1, 2, 3, 4, 5}},
        {"asked, 32-bit colour", 1, 8, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        Bare b;
        b.pg.thinAreaFilter = c.flag;
        b.ni.InImage.ScanMode = uint8_t(c.scanMode);
        lv::mcd::DocArrays &d = b.pg.docs;
        ASSERT_TRUE(lv::mcd::allocateBoxes(d, 5));
        d.count = 5;
        for (int32_t k = 0; k < 5; ++k) {
            d.area_color[k] = boxes[k].label;
            d.min_x[k] = boxes[k].x0, d.min_y[k] = boxes[k].y0;
            d.max_x[k] = boxes[k].x1, d.max_y[k] = boxes[k].y1;
        }
        lv::mcd::dropThinAreas(b.pg);
        std::vector<int32_t> kept;
        for (int32_t k = 0; k < d.count; ++k) {
            kept.push_back(d.area_color[k]);
            const Box &o = boxes[d.area_color[k] - 1];
            EXPECT_EQ(d.min_x[k], o.x0) << c.what;
            EXPECT_EQ(d.max_y[k], o.y1) << c.what;
        }
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

double mm(int res, double v) { return res * v / 25.4; }

struct Drawn {
    double cx, cy, wMm, hMm;
};

// A drawn 100-dpi page (dark backing) through the working images, the
// marking and the closing, then the boundary following with the two
// scanner-kind inputs set: the number of documents it keeps, or -1 when
// a step before it fails.
int32_t followDrawnPage(const std::vector<Drawn> &docs, int channels, int32_t passport, int32_t thin, int adjust)
{
    constexpr int kRes = 100;
    mcdtest::Page img(int(mm(kRes, 170)), int(mm(kRes, 130)), channels, 8);
    for (const Drawn &d : docs)
        img.rect(mm(kRes, d.cx), mm(kRes, d.cy), mm(kRes, d.wMm), mm(kRes, d.hMm), 0, 215);
    NIDATA ni = mcdtest::nidataFor(img, kRes);
    MCDRequest rq = mcdtest::requestFor(img, ni, 0);
    rq.autoCrop = lv::autoCropFlags(0x80); // several documents
    rq.betweenDocMm = 0;
    rq.adjLeft = rq.adjRight = rq.adjTop = rq.adjBottom = adjust;
    MCDStore store;
    lv::mcd::Page pg(rq, store);
    pg.P = pg.Q = channels;
    pg.passportScanner = passport;
    pg.thinAreaFilter = thin;
    if (lv::mcd::buildWorkingImages(pg) != 0 || lv::mcd::markBackground(pg) != 0 || lv::mcd::closeMarkedArea(pg) != 0)
        return -1;
    const int r = lv::mcd::boundaryFollowing(pg);
    return r == 0 ? pg.docs.count : r == 1 ? 0 : -1;
}

// A 40 mm square has an outline of about 620 steps at 100 dpi: over the
// 500 of several documents, not over a passport scanner's 700; a card's
// outline of about 1100 steps passes both.
TEST(MultidocBoundary, PassportScannerNeedsTheLongerOutline)
{
    const std::vector<Drawn> docs = {{30, 35, 40, 40}, {110, 80, 85.6, 54}};
    struct Case {
        int32_t passport;
        int32_t documents;
    } const cases[] = {{0, 2}, {1, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(followDrawnPage(docs, 1, c.passport, 0, 0), c.documents) << "passport " << c.passport;
}

// A 5 mm strip beside a card, widened by 20 pixels on every side so that
// the 10-mm size filter keeps it: the thin-area flag drops it before the
// edge partition on a colour scan, and leaves a gray scan alone.
TEST(MultidocBoundary, ThinAreaFlagDropsAStripOfAColourScan)
{
    const std::vector<Drawn> docs = {{30, 70, 5, 80}, {100, 65, 85.6, 54}};
    struct Case {
        int channels;
        int32_t thin;
        int32_t documents;
    } const cases[] = {{3, 0, 2}, {3, 1, 1}, {1, 1, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(followDrawnPage(docs, c.channels, 0, c.thin, 20), c.documents)
            << c.channels << " channels, flag " << c.thin;
}

} // namespace
