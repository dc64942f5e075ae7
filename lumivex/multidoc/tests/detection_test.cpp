// Detection on synthetic flatbed scans: bright documents of known size,
// place and angle on a black background, found by MultiCropDeskew.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "families/multidoc.h"
#include "request_fixture.h"

namespace {

using mcdtest::Page;

struct Doc {
    double cx, cy, wMm, hMm, deg;
};

struct StoreGuard {
    MCDStore store;
    ~StoreGuard() { MCDReleaseStore(store); }
};

double mm(int res, double v) { return res * v / 25.4; }

Page drawPage(int res, const std::vector<Doc> &docs, int channels, double wMm = 210, double hMm = 297)
{
    Page p(int(mm(res, wMm)), int(mm(res, hMm)), channels, 8);
    for (const Doc &d : docs)
        p.rect(mm(res, d.cx), mm(res, d.cy), mm(res, d.wMm), mm(res, d.hMm), d.deg, 215);
    return p;
}

// The found document nearest to a drawn one, by the centre of its box.
int matchDoc(const MCDStore &s, const Doc &d, int res)
{
    int best = -1;
    double bestDist = 1e18;
    for (int i = 0; i < s.DocOutNumber; ++i) {
        const double cx = s.pInXpoint[i] + 0.5 * s.pOutWidth[i], cy = s.pInYpoint[i] + 0.5 * s.pOutHeight[i];
        const double dist = std::hypot(cx - mm(res, d.cx), cy - mm(res, d.cy));
        if (dist < bestDist)
            bestDist = dist, best = i;
    }
    return best;
}

// Size within 1 % and angle within 0.2 degree; at 45 degrees the same
// rectangle may come out a quarter turn the other way round.
void expectMeasured(const MCDStore &s, int i, const Doc &d, int res, const std::string &what)
{
    double w = double(s.pOutWidth[i]), h = double(s.pOutHeight[i]), deg = s.MCD_pAngle[i];
    if (std::fabs(deg - d.deg) > 45)
        std::swap(w, h), deg += deg < d.deg ? 90 : -90;
    EXPECT_NEAR(w, mm(res, d.wMm), 0.01 * mm(res, d.wMm)) << what;
    EXPECT_NEAR(h, mm(res, d.hMm), 0.01 * mm(res, d.hMm)) << what;
    EXPECT_NEAR(deg, d.deg, 0.2) << what;
}

TEST(MultidocDetect, FindsEveryDocumentWithItsSizeAndAngle)
{
    struct Case {
        const char *what;
        int res, channels;
        std::vector<Doc> docs;
        double pageW = 210, pageH = 297;
    } cases[] = {
        {"one upright card", 300, 1, {{60, 60, 85.6, 54, 0}}},
        {"three skewed", 300, 1, {{60, 60, 85.6, 54, 3}, {150, 80, 60, 90, -5}, {100, 200, 120, 80, 10}}},
        {"colour receipts", 300, 3, {{55, 100, 70, 160, -2}, {155, 100, 70, 160, 4}}},
        {"six from -45 to 45 degrees",
         300,
         1,
         {{50, 55, 60, 40, -45},
          {150, 55, 85.6, 54, 20},
          {50, 150, 50, 80, -15},
          {150, 150, 60, 40, 45},
          {50, 245, 85.6, 54, 3},
          {150, 245, 70, 45, -30}}},
        {"touching the page edges", 300, 3, {{42.8, 60, 85.6, 54, 0}, {100, 267, 60, 60, 0}, {178.4, 140, 50, 80, 10}}},
        // Small photos: a turn of several search steps keeps every sample
        // of their short sides within the side tolerance.
        {"small photos", 300, 1, {{38, 38, 60, 40, 29.395}, {130, 38, 60, 40, -16.035}}, 175, 76},
    };
    for (const Case &c : cases) {
        Page page = drawPage(c.res, c.docs, c.channels, c.pageW, c.pageH);
        NIDATA ni = mcdtest::nidataFor(page, c.res);
        MCDRequest rq = mcdtest::requestFor(page, ni, 20);
        rq.autoCrop = lv::autoCropFlags(0x80);
        StoreGuard g;
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store)) << c.what;
        ASSERT_EQ(g.store.DocOutNumber, int(c.docs.size())) << c.what;
        for (const Doc &d : c.docs) {
            const int i = matchDoc(g.store, d, c.res);
            ASSERT_GE(i, 0);
            expectMeasured(g.store, i, d, c.res, std::string(c.what) + ", document at " + std::to_string(d.cx));
        }
    }
}

// The detection alone reads a lid up to 215 as gray (its level off the
// page's ring): dark documents with light printing inside, turned, are
// found with their size and turn on a lid of 200 to 215 (the lid's band
// ends about 20 above it). A lid declared lighter than 215 leaves white
// paper inside that band: the detection refuses it, as every crop refuses
// a lid lighter than 150.
TEST(MultidocDetect, LightLidsUpTo215AreGrayAndLighterOnesRefused)
{
    const int res = 200;
    const std::vector<Doc> docs = {
        {60, 70, 85.6, 54, 4}, {150, 60, 60, 40, -7}, {55, 200, 90, 120, 2}, {150, 190, 60, 40, 11}};
    for (const int lid : {200, 215, 216, 255}) {
        Page page(int(mm(res, 210)), int(mm(res, 297)), 1, uint8_t(lid));
        for (const Doc &d : docs) {
            page.rect(mm(res, d.cx), mm(res, d.cy), mm(res, d.wMm), mm(res, d.hMm), d.deg, 70);
            // Printing: light lines on the dark document.
            for (int k = -2; k <= 2; ++k)
                page.rect(mm(res, d.cx), mm(res, d.cy + 6 * k), mm(res, d.wMm - 20), mm(res, 1.5), d.deg, 200);
        }
        NIDATA ni = mcdtest::nidataFor(page, res, uint8_t(lid));
        MCDRequest rq = mcdtest::requestFor(page, ni, 20);
        rq.autoCrop = lv::autoCropFlags(0x80);
        StoreGuard g;
        const std::string what = "lid " + std::to_string(lid);
        if (lid > 215) {
            EXPECT_EQ(MultiCropDeskew(rq, g.store), 3) << what;
            EXPECT_EQ(g.store.DocOutNumber, 0) << what;
            continue;
        }
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store)) << what;
        ASSERT_EQ(g.store.DocOutNumber, int(docs.size())) << what;
        for (const Doc &d : docs)
            expectMeasured(g.store, matchDoc(g.store, d, res), d, res, what + ", document at " + std::to_string(d.cx));
    }
}

// A page on which no document is found (nor the lid's level) comes back
// whole as the only result, marked as holding none; a document that fills
// the page (the black of a hole in it shows the lid's level) comes back
// whole as the document it is.
TEST(MultidocDetect, APageWithoutADocumentIsMarkedSo)
{
    const int res = 200;
    const struct {
        const char *what;
        uint8_t lid, fill, hole;
        bool none;
    } cases[] = {
        {"lid alone, black", 10, 10, 10, true},
        {"lid alone, gray", 128, 128, 128, true},
        {"light page declared on black", 10, 215, 215, true},
        {"a document filling the page", 10, 215, 10, false},
    };
    for (const auto &c : cases) {
        Page page(int(mm(res, 100)), int(mm(res, 80)), 3, c.fill);
        page.rect(mm(res, 50), mm(res, 40), mm(res, 20), mm(res, 20), 0, c.hole);
        NIDATA ni = mcdtest::nidataFor(page, res, c.lid);
        MCDRequest rq = mcdtest::requestFor(page, ni, 20);
        rq.autoCrop = lv::autoCropFlags(0x80);
        StoreGuard g;
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store)) << c.what;
        ASSERT_EQ(g.store.DocOutNumber, 1) << c.what;
        EXPECT_EQ(g.store.noDocument, c.none) << c.what;
        EXPECT_EQ(g.store.pOutWidth[0], uint64_t(page.w)) << c.what;
    }
}

// Option 0: every document cut out upright; its pixels fill the output
// but for a thin rim.
TEST(MultidocDeskew, EveryDocumentComesOutUpright)
{
    const int res = 200;
    const std::vector<Doc> docs = {{60, 60, 85.6, 54, 7}, {150, 200, 60, 90, -12}};
    for (int channels : {1, 3}) {
        Page page = drawPage(res, docs, channels);
        NIDATA ni = mcdtest::nidataFor(page, res);
        MCDRequest rq = mcdtest::requestFor(page, ni, 0);
        rq.autoCrop = lv::autoCropFlags(0x80);
        rq.backGray = rq.backR = rq.backG = rq.backB = 255;
        StoreGuard g;
        ASSERT_EQ(0, MultiCropDeskew(rq, g.store));
        ASSERT_EQ(g.store.DocOutNumber, 2);
        for (int i = 0; i < 2; ++i) {
            const uint64_t w = g.store.pOutWidth[i], h = g.store.pOutHeight[i];
            const uint8_t *img = g.store.pOutImage[i];
            ASSERT_NE(img, nullptr);
            // Inside a rim of 1 % every pixel is the document's 215 (give
            // or take the interpolation at its edge).
            const uint64_t mx = w / 100 + 2, my = h / 100 + 2;
            uint64_t off = 0;
            for (uint64_t y = my; y < h - my; ++y)
                for (uint64_t x = mx; x < w - mx; ++x)
                    off += img[(y * w + x) * uint64_t(channels)] < 200;
            EXPECT_EQ(off, 0u) << "document " << i << " channels " << channels;
        }
    }
}

} // namespace
