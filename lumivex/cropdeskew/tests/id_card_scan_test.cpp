// The whole ID-card search on 300-dpi colour scans drawn here: a card's
// front (red print) or rear (green and dark print) lying turned by a few
// degrees on the scanner's dark backing, and pages that hold no card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cropdeskew/detection/id_card.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/laminator.h"
#include "families/cropdeskew.h"
#include "frame/memory.h"
#include "id_card_page.h"
#include "lumivex/lumivex.h"

namespace {

// A 300-dpi scan with packed lines as the laminator takes it.
lv::ImageView colourScan(const uint8_t *px, int32_t bits, int32_t seq, int64_t width, int64_t height)
{
    lv::ImageView v;
    v.pixels = px;
    v.width = width;
    v.height = height;
    v.stride = width * bits / 8;
    v.bitsPerPixel = bits;
    v.channelOrder = seq;
    v.xResolution = v.yResolution = 300;
    return v;
}

using namespace cardpage;

struct Result {
    int32_t code, doGetDoc, docType, x, y, sx, sy;
};

Result search(const Scan &s, int expand = 0)
{
    Result r{};
    r.code = cdcTaiwanIDCard({s.px.data(), s.width, s.height, s.width * 3, 8 * 3, 1, 300, 300}, expand, &r.doGetDoc,
                             &r.docType, &r.x, &r.y, &r.sx, &r.sy);
    return r;
}

// Each side of the found rectangle lies in the band the turned card's side
// sweeps, give or take 0.05 inch.
void expectCard(const Result &r, const Scan &s, int32_t docType)
{
    const double tol = 0.05 * 300;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.doGetDoc, 1);
    EXPECT_EQ(r.docType, docType);
    const double found[4] = {double(r.x), double(r.y), double(r.x + r.sx), double(r.y + r.sy)};
    const char *names[4] = {"left", "top", "right", "bottom"};
    for (int i = 0; i < 4; ++i) {
        const double lo = std::min(s.outer[i], s.inner[i]) - tol, hi = std::max(s.outer[i], s.inner[i]) + tol;
        EXPECT_TRUE(found[i] >= lo && found[i] <= hi)
            << names[i] << " " << found[i] << " outside " << lo << " .. " << hi;
    }
}

TEST(IdCardScan, FrontAndRearAreFoundOnADarkBacking)
{
    cdcResetBgRefValue();
    struct Case {
        bool front;
        double w, h, cx, cy, degrees;
    };
    const Case cases[] = {
        {true, 3.6, 2.3, 1.8, 1.15, 0},    {true, 3.6, 2.3, 1.75, 1.2, 2},   {true, 3.6, 2.3, 1.85, 1.1, -3},
        {true, 3.6, 2.3, 1.8, 1.15, 182},  {true, 2.3, 3.6, 1.15, 1.8, 92},  {true, 2.3, 3.6, 1.15, 1.8, -88},
        {false, 3.6, 2.3, 1.8, 1.15, 0},   {false, 3.6, 2.3, 1.75, 1.2, 2},  {false, 3.6, 2.3, 1.85, 1.1, -3},
        {false, 3.6, 2.3, 1.8, 1.15, 178}, {false, 2.3, 3.6, 1.15, 1.8, 92}, {false, 2.3, 3.6, 1.15, 1.8, -88},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.front ? "front" : "rear") << " at " << c.degrees << " degrees");
        const Scan s = drawScan(c.w, c.h, c.cx, c.cy, c.degrees, c.front ? frontLayout() : rearLayout());
        expectCard(search(s), s, c.front ? 1 : 2);
    }
}

TEST(IdCardScan, ExpansionGrowsTheCardByATenthOfAnInch)
{
    const Scan s = drawScan(3.6, 2.3, 1.8, 1.15, 1, frontLayout());
    const Result plain = search(s), grown = search(s, 1);
    ASSERT_EQ(plain.doGetDoc, 1);
    ASSERT_EQ(grown.doGetDoc, 1);
    // The wider allowance may move an edge by a sample; the growth is 30
    // pixels on each side.
    EXPECT_NEAR(grown.x, plain.x - 30, 3);
    EXPECT_NEAR(grown.y, plain.y - 30, 3);
    EXPECT_NEAR(grown.sx, plain.sx + 60, 6);
    EXPECT_NEAR(grown.sy, plain.sy + 60, 6);
}

TEST(IdCardScan, PagesWithoutACardAreRefusedOrLeftWhole)
{
    struct Case {
        const char *what;
        Scan scan;
        int32_t code;
    };
    const Case cases[] = {
        {"a white slip of the card's size", drawScan(3.6, 2.3, 1.8, 1.15, 2, {}, false), 1},
        {"a card without its print", drawScan(3.6, 2.3, 1.8, 1.15, 2, {}), 1},
        {"a scan too wide for a card", drawScan(4.5, 2.9, 2.25, 1.45, 0, frontLayout()), 106},
        {"a scan narrower than a card", drawScan(3.0, 1.8, 1.5, 0.9, 0, frontLayout()), 106},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = search(c.scan);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.doGetDoc, 0);
        EXPECT_EQ(r.docType, 0);
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.sx, c.scan.width);
        EXPECT_EQ(r.sy, c.scan.height);
    }
}

TEST(IdCardScan, ArgumentRules)
{
    const Scan s = drawScan(3.6, 2.3, 1.8, 1.15, 0, frontLayout());
    int32_t get = 7, type = 7, x = 7, y = 7, sx = 7, sy = 7;
    struct Case {
        const uint8_t *image;
        int channels, sequence;
        int32_t bpl, res;
        int32_t *getDoc;
        int32_t code;
    };
    const Case cases[] = {
        {s.px.data(), 1, 1, s.width, 300, &get, 106},     // a gray scan
        {s.px.data(), 3, 0, s.width * 3, 300, &get, 106}, // sequence outside 1..5
        {s.px.data(), 3, 6, s.width * 3, 300, &get, 106},
        {nullptr, 3, 1, s.width * 3, 300, &get, -2},
        {s.px.data(), 3, 1, s.width * 3, 300, nullptr, -2},
        {s.px.data(), 3, 1, s.width * 3 - 1, 300, &get, -2}, // rows shorter than their pixels
        {s.px.data(), 3, 1, s.width * 3, 49, &get, -4},
    };
    for (const Case &c : cases) {
        get = type = x = y = sx = sy = 7;
        EXPECT_EQ(cdcTaiwanIDCard({c.image, s.width, s.height, c.bpl, 8 * c.channels, c.sequence, c.res, c.res}, 0,
                                  c.getDoc, &type, &x, &y, &sx, &sy),
                  c.code);
        EXPECT_EQ(type, 0);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(sx, s.width);
        EXPECT_EQ(sy, s.height);
    }
    // The type pointer may be left out.
    EXPECT_EQ(cdcTaiwanIDCard({s.px.data(), s.width, s.height, s.width * 3, 8 * 3, 1, 300, 300}, 0, &get, nullptr, &x,
                              &y, &sx, &sy),
              1);
    EXPECT_EQ(get, 1);
}

TEST(IdCardLaminator, ModesOneAndThreeFindTheCardAndThreeGrowsIt)
{
    const Scan s = drawScan(3.6, 2.3, 1.8, 1.15, 0, rearLayout());
    const Result card = search(s);
    ASSERT_EQ(card.doGetDoc, 1);
    struct Case {
        int mode;
        bool clip;
        int64_t grow;
    };
    const Case cases[] = {{1, false, 0}, {3, false, 30}, {3, true, 30}};
    for (const Case &c : cases) {
        lv::cdc::LaminatorRect found;
        const int clip = 1;
        EXPECT_EQ(LVLaminatorFixedSize(colourScan(s.px.data(), 24, 1, s.width, s.height), {}, c.clip ? &clip : nullptr,
                                       c.mode, &found),
                  1)
            << c.mode;
        const int64_t got = found.DoGetDoc, type = found.DocType, x = found.X, y = found.Y, sx = found.SizeX,
                      sy = found.SizeY;
        EXPECT_EQ(got, 1);
        EXPECT_EQ(type, 2);
        // The card lies more than 0.1 inch inside the scan: clipping
        // leaves the grown rectangle as it is.
        EXPECT_NEAR(double(x), double(card.x - c.grow), 3) << c.mode;
        EXPECT_NEAR(double(y), double(card.y - c.grow), 3) << c.mode;
        EXPECT_NEAR(double(sx), double(card.sx + 2 * c.grow), 6) << c.mode;
        EXPECT_NEAR(double(sy), double(card.sy + 2 * c.grow), 6) << c.mode;
    }
    // A gray scan is no card's: the whole image, nothing found.
    std::vector<uint8_t> gray(size_t(s.width) * size_t(s.height), 128);
    lv::cdc::LaminatorRect found{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(LVLaminatorFixedSize(colourScan(gray.data(), 8, 0, s.width, s.height), {}, nullptr, 1, &found), 106);
    EXPECT_EQ(found.DoGetDoc, 0);
    EXPECT_EQ(found.X, 0);
    EXPECT_EQ(found.SizeX, s.width);
    EXPECT_EQ(found.SizeY, s.height);
}

// Widest run of lines from any side inward whose mean level is below 100
// (the backing) in an RGB image.
int darkBorder(const uint8_t *px, int w, int h)
{
    auto lineDark = [&](bool row, int k) {
        long sum = 0;
        const int n = row ? w : h;
        for (int i = 0; i < n; ++i) {
            const uint8_t *p = px + (size_t(row ? k : i) * size_t(w) + size_t(row ? i : k)) * 3;
            sum += p[1];
        }
        return sum < 100L * n;
    };
    int widest = 0;
    for (int side = 0; side < 4; ++side) {
        const bool row = side < 2;
        const int n = row ? h : w;
        int k = 0;
        while (k < n && lineDark(row, side % 2 == 0 ? k : n - 1 - k))
            ++k;
        widest = std::max(widest, k);
    }
    return widest;
}

// The edge clean-up's ID-card step: the card cut out of the scan, front or
// rear; a scan too small for a card comes back whole.
TEST(IdCardEdgeCleanup, TheCardStepCutsTheCardOut)
{
    struct Case {
        bool front;
        double degrees;
    };
    for (const Case c : {Case{true, 0}, Case{false, 0}, Case{true, 2}}) {
        SCOPED_TRACE(testing::Message() << (c.front ? "front" : "rear") << " at " << c.degrees << " degrees");
        const Scan s = drawScan(3.6, 2.3, 1.8, 1.15, c.degrees, c.front ? frontLayout() : rearLayout());
        const Result card = search(s);
        NIDATA ni = cardRecord(s);
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(INT_EdgeCleanup(const_cast<uint8_t *>(s.px.data()), &out, &ni, nullptr, &status), 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(int32_t(ni.OutImage.ImageWidth), card.sx);
        EXPECT_EQ(int32_t(ni.OutImage.ImageHeight), card.sy);
        // The card's own pixels: its top-left one is the scan's at the
        // rectangle's corner.
        const uint8_t *o = static_cast<const uint8_t *>(out);
        const size_t at = (size_t(card.y + 40) * size_t(s.width) + size_t(card.x + 40)) * 3;
        EXPECT_EQ(std::memcmp(o + (size_t(40) * ni.OutImage.ImageWidth + 40) * 3, &s.px[at], 3), 0);
        if (c.degrees == 0) {
            EXPECT_LE(darkBorder(o, int(ni.OutImage.ImageWidth), int(ni.OutImage.ImageHeight)), 3);
        }
        FreeMemory(out);
    }
    const Scan small = drawScan(2.0, 1.4, 1.0, 0.7, 0, frontLayout());
    NIDATA ni = cardRecord(small);
    void *out = nullptr;
    long status = 1;
    EXPECT_EQ(INT_EdgeCleanup(const_cast<uint8_t *>(small.px.data()), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(int32_t(ni.OutImage.ImageWidth), small.width);
    EXPECT_EQ(int32_t(ni.OutImage.ImageHeight), small.height);
    FreeMemory(out);
}

} // namespace
