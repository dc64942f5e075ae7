// Corner fill, laminator and edge clean facades, and the edge clean-up
// entry that chains them, on synthetic 300-dpi cards and pages.
#include "cropdeskew/engine/corner_fill.h"
#include "cropdeskew/engine/edge_clean.h"
#include "cropdeskew/engine/laminator.h"
#include "families/cropdeskew.h"
#include "lumivex/lumivex.h"
#include "synthetic_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kDpi = 300;

using lv::cdc::CornerFillRequest;
using lv::cdc::DestinationFormat;
using lv::cdc::DocumentSize;
using lv::cdc::LaminatorRequest;

// An image as the facades take it: depth, channel order, size, line and
// resolution (the same both ways).
lv::ImageView imageOf(const uint8_t *px, long bits, long seq, long width, long height, long bpl, long res)
{
    lv::ImageView v;
    v.pixels = px;
    v.bitsPerPixel = int32_t(bits);
    v.channelOrder = int32_t(seq);
    v.width = width;
    v.height = height;
    v.stride = bpl;
    v.xResolution = v.yResolution = int32_t(res);
    return v;
}

// Corners of a type looked for `range` inches from every edge, filled with
// R, G, B.
CornerFillRequest cornersOf(long type, double range, uint8_t r, uint8_t g, uint8_t b)
{
    CornerFillRequest q;
    q.lType = type;
    q.dEdgeFill_Top = q.dEdgeFill_Bottom = q.dEdgeFill_Left = q.dEdgeFill_Right = range;
    q.byFillR = r;
    q.byFillG = g;
    q.byFillB = b;
    return q;
}

// The same with a resolution each way.
lv::ImageView imageOfXY(const uint8_t *px, long bits, long seq, long width, long height, long bpl, long resX, long resY)
{
    lv::ImageView v = imageOf(px, bits, seq, width, height, bpl, resX);
    v.yResolution = int32_t(resY);
    return v;
}

DestinationFormat inOrder(long seq)
{
    DestinationFormat f;
    f.lDstChannelSeq = seq;
    return f;
}

// The card of the scans below: 3.14 x 1.89 inch with up to 0.32 inch
// around it.
constexpr DocumentSize kCard{3.14, 1.89, 0.32, 0.32};

// A 3.37 x 2.125 inch card (white 235) whose corners are cut by straight
// legs of `leg` pixels, showing the dark backing (30) there; RGB.
struct Card {
    int width = 1011, height = 638;
    std::vector<uint8_t> px;
    explicit Card(const bool cut[4], int leg = 40) : px(size_t(width) * height * 3, 235)
    {
        for (int c = 0; c < 4; ++c) {
            if (!cut[c])
                continue;
            for (int d = 0; d < leg; ++d)
                for (int a = 0; a < leg - d; ++a) {
                    const int x = (c == 0 || c == 2) ? a : width - 1 - a;
                    const int y = (c == 0 || c == 1) ? d : height - 1 - d;
                    uint8_t *p = &px[(size_t(y) * width + x) * 3];
                    p[0] = p[1] = p[2] = 30;
                }
        }
    }
};

// Whether the pixel at the very corner c (0 TL, 1 TR, 2 BL, 3 BR) of an
// RGB image is still the backing.
bool cornerDark(const std::vector<uint8_t> &px, int w, int h, int c)
{
    const int x = (c == 0 || c == 2) ? 2 : w - 3, y = (c == 0 || c == 1) ? 2 : h - 3;
    return px[(size_t(y) * w + x) * 3 + 1] < 64;
}

NIDATA pageRecord(int width, int height, int bits, uint8_t scanMode)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = scanMode;
    ni.InImage.BitsPerPixel = uint8_t(bits);
    ni.InImage.SamplePerPixel = uint8_t(bits == 1 ? 1 : bits / 8);
    ni.InImage.Pixel = uint32_t(width);
    ni.InImage.Line = uint32_t(height);
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.InImage.BytesPerLine = uint32_t((width * bits + 7) / 8);
    ni.InImage.BackgroundColor = 30;
    ni.OutImage.OutMode = scanMode;
    ni.OutImage.Gray.BackgroundColor = 250;
    ni.OutImage.Color.BackgroundColorR = 250;
    ni.OutImage.Color.BackgroundColorG = 251;
    ni.OutImage.Color.BackgroundColorB = 252;
    return ni;
}

} // namespace

TEST(CornerFill, TwoCutCornersOnOneSideAreFilled)
{
    struct Case {
        bool cut[4];
        long type;
        bool filled[4];
    } cases[] = {
        {{true, true, false, false}, 2, {true, true, false, false}},   // one side: both filled
        {{true, false, false, true}, 2, {false, false, false, false}}, // diagonal pair: nothing
        {{true, true, true, false}, 2, {true, true, true, false}},     // three: every detected one
        {{true, false, false, true}, 0, {true, false, false, true}},   // no shape test
    };
    for (const Case &c : cases) {
        const Card card(c.cut);
        uint8_t *dst = nullptr;
        long status = 1;
        ASSERT_EQ(cdcFillCorner(imageOf(card.px.data(), 24, 1, card.width, card.height, card.width * 3, kDpi),
                                cornersOf(c.type, 0.16, 250, 251, 252), inOrder(1), &dst, &status),
                  0);
        ASSERT_NE(dst, nullptr);
        EXPECT_EQ(status, 0);
        const std::vector<uint8_t> out(dst, dst + card.px.size());
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(cornerDark(out, card.width, card.height, k), c.cut[k] && !c.filled[k])
                << "type " << c.type << " corner " << k;
            if (c.filled[k]) {
                const int x = (k == 0 || k == 2) ? 2 : card.width - 3, y = (k == 0 || k == 1) ? 2 : card.height - 3;
                const uint8_t *p = &out[(size_t(y) * card.width + x) * 3];
                EXPECT_EQ(p[0], 250);
                EXPECT_EQ(p[2], 252);
            }
        }
        FreeMemory(dst);
    }
}

TEST(CornerFill, ZeroRangesOnlyConvertAndFormatsAreChecked)
{
    const bool cut[4] = {true, true, true, true};
    const Card card(cut);
    // BGR in, R G B X out, corners untouched.
    uint8_t *dst = nullptr;
    long status = 1;
    ASSERT_EQ(cdcFillCorner(imageOf(card.px.data(), 24, 3, card.width, card.height, card.width * 3, kDpi),
                            cornersOf(2, 0, 250, 251, 252), inOrder(2), &dst, &status),
              0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(dst, nullptr);
    EXPECT_LT(dst[(2 * card.width + 2) * 4], 64);
    FreeMemory(dst);
    // Destination order 0 with a colour source, and a bad depth.
    dst = nullptr;
    EXPECT_EQ(cdcFillCorner(imageOf(card.px.data(), 24, 1, card.width, card.height, card.width * 3, kDpi),
                            cornersOf(2, 0.16, 0, 0, 0), inOrder(0), &dst, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(cdcFillCorner(imageOf(card.px.data(), 16, 1, card.width, card.height, card.width * 3, kDpi),
                            cornersOf(2, 0.16, 0, 0, 0), inOrder(1), &dst, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(cdcFillCorner(imageOf(card.px.data(), 24, 1, card.width, card.height, card.width * 2, kDpi),
                            cornersOf(2, 0.16, 0, 0, 0), inOrder(1), &dst, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(cdcFillCorner(imageOf(card.px.data(), 24, 1, card.width, card.height, card.width * 3, kDpi),
                            cornersOf(2, 0.16, 0, 0, 0), inOrder(1), &dst, nullptr),
              ERR_BADVALUE);
}

TEST(CornerFill, APageThatIsNoCardIsLeftAlone)
{
    // 8.5 x 11 inch at 100 dpi: neither card size nor card aspect.
    std::vector<uint8_t> page(size_t(850) * 1100 * 3, 200);
    std::vector<uint8_t> copy = page;
    uint8_t *dst = page.data();
    long status = 1;
    ASSERT_EQ(cdcFillCorner(imageOf(page.data(), 24, 1, 850, 1100, 850 * 3, 100), cornersOf(0, 0.16, 0, 0, 0),
                            inOrder(1), &dst, &status),
              0);
    EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN);
    EXPECT_EQ(page, copy);
}

TEST(Laminator, FixedSizeNeedsSidesOfAnInch)
{
    std::vector<uint8_t> scan(size_t(1080) * 690 * 3, 30);
    uint8_t *dst = nullptr;
    long w = -1, h = -1, status = 1;
    EXPECT_EQ(cdcLaminatorFixedSize(imageOfXY(scan.data(), 24, 1, 1080, 690, 1080 * 3, kDpi, kDpi), &dst,
                                    LaminatorRequest{DocumentSize{}, 1}, &w, &h, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(dst, nullptr);
}

// A card at (70, 55), 942 x 567, on a 3.6 x 2.3 inch scan (W x H, colour).
constexpr int W = 1080, H = 690;
std::vector<uint8_t> cardScan()
{
    std::vector<uint8_t> scan(size_t(W) * H * 3, 28);
    for (int y = 55; y < 55 + 567; ++y)
        for (int x = 70; x < 70 + 942; ++x)
            std::memset(&scan[(size_t(y) * W + x) * 3], 238, 3);
    return scan;
}

// The card cut out of the scan at its own size; dst receives the output.
long cutOutCard(const std::vector<uint8_t> &scan, uint8_t **dst, long *w, long *h, long *status)
{
    return cdcLaminatorFixedSize(imageOfXY(scan.data(), 24, 1, W, H, W * 3, kDpi, kDpi), dst,
                                 LaminatorRequest{kCard, 1}, w, h, status);
}

TEST(Laminator, CutsTheCardOutAndCentresItInASetSize)
{
    const std::vector<uint8_t> scan = cardScan();
    uint8_t *dst = nullptr;
    long w = 0, h = 0, status = 1;
    ASSERT_EQ(cutOutCard(scan, &dst, &w, &h, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(w, 942, 9);
    EXPECT_NEAR(h, 567, 9);
    ASSERT_NE(dst, nullptr);
    EXPECT_GT(dst[(size_t(h / 2) * w + w / 2) * 3], 200);
    FreeMemory(dst);
    // A set size of 1000 x 600 that fits: centred on the card.
    dst = nullptr;
    ASSERT_EQ(cdcLaminatorFixedSize(imageOfXY(scan.data(), 24, 1, W, H, W * 3, kDpi, kDpi), &dst,
                                    LaminatorRequest{kCard, 1, 0, 0, 0, 1, 1000, 600}, &w, &h, &status),
              0);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 600);
    FreeMemory(dst);
}

// Both facades check their source the same way before any search: a
// depth or channel order they cannot take, a missing resolution either way
// or a short line is refused with its codes, nothing is made and no
// rectangle is reported.
TEST(Laminator, BothFacadesRefuseTheSameSources)
{
    const std::vector<uint8_t> scan = cardScan();
    const struct {
        const char *what;
        long bits, seq, bpl, resX, resY;
        long result, status;
    } cases[] = {
        {"16-bit source", 16, 1, W * 3, kDpi, kDpi, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"channel order 6", 24, 6, W * 3, kDpi, kDpi, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"no horizontal resolution", 24, 1, W * 3, 0, kDpi, ERR_BADVALUE, SS_ILLEGALDATA},
        {"no vertical resolution", 24, 1, W * 3, kDpi, 0, ERR_BADVALUE, SS_ILLEGALDATA},
        {"short lines", 24, 1, W * 3 - 1, kDpi, kDpi, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t *dst = nullptr;
        long w = -1, h = -1, status = 1;
        EXPECT_EQ(cdcLaminatorFixedSize(imageOfXY(scan.data(), c.bits, c.seq, W, H, c.bpl, c.resX, c.resY), &dst,
                                        LaminatorRequest{kCard, 1}, &w, &h, &status),
                  c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(dst, nullptr);
        long got = -1, x = -1, y = -1, sx = -1, sy = -1;
        status = 1;
        EXPECT_EQ(cdcGetLaminatorFixedSize(imageOfXY(scan.data(), c.bits, c.seq, W, H, c.bpl, c.resX, c.resY), kCard,
                                           nullptr, 0, {&got, &x, &y, &sx, &sy}, &status),
                  c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(got, -1);
        EXPECT_EQ(sx, -1);
    }
}

// The rectangle alone: the same card as the cut-out above, and the
// refusals' zero rectangle.
TEST(Laminator, GetFixedSizeReportsTheRectangleTheCutOutUses)
{
    const std::vector<uint8_t> scan = cardScan();
    uint8_t *dst = nullptr;
    long w = 0, h = 0, status = 1;
    ASSERT_EQ(cutOutCard(scan, &dst, &w, &h, &status), 0);
    FreeMemory(dst);
    long got = -1, x = -1, y = -1, sx = -1, sy = -1;
    const int clip = 1;
    status = 1;
    ASSERT_EQ(cdcGetLaminatorFixedSize(imageOfXY(scan.data(), 24, 1, W, H, W * 3, kDpi, kDpi), kCard, &clip, 0,
                                       {&got, &x, &y, &sx, &sy}, &status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(got, 1);
    EXPECT_NEAR(x, 70, 9);
    EXPECT_NEAR(y, 55, 9);
    EXPECT_EQ(sx, w);
    EXPECT_EQ(sy, h);
    EXPECT_LE(x + sx, W);
    EXPECT_LE(y + sy, H);

    // Sides below an inch: refused by the search, a zero rectangle.
    ASSERT_EQ(cdcGetLaminatorFixedSize(imageOfXY(scan.data(), 24, 1, W, H, W * 3, kDpi, kDpi), DocumentSize{}, nullptr,
                                       0, {&got, &x, &y, &sx, &sy}, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(sx, 0);
    EXPECT_EQ(sy, 0);
    // Missing outputs and a missing status pointer.
    EXPECT_EQ(cdcGetLaminatorFixedSize(imageOfXY(scan.data(), 24, 1, W, H, W * 3, kDpi, kDpi), kCard, nullptr, 0,
                                       {&got, nullptr, &y, &sx, &sy}, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    EXPECT_EQ(cdcGetLaminatorFixedSize(imageOfXY(scan.data(), 24, 1, W, H, W * 3, kDpi, kDpi), kCard, nullptr, 0,
                                       {&got, &x, &y, &sx, &sy}, nullptr),
              ERR_BADVALUE);
}

TEST(EdgeCleanupEntry, RefusalsAndNothingToDo)
{
    std::vector<uint8_t> page(size_t(600) * 400, 200);
    struct Case {
        uint8_t steps;
        int bits;
        uint8_t scanMode;
        uint16_t outMode;
        long result, status;
    } cases[] = {
        {0x00, 8, 2, 2, 0, 0},
        {0xC8, 8, 2, 2, 0, 0}, // bits 3, 6, 7 alone run nothing
        {0x02, 8, 2, 0x84, ERR_BADVALUE, SS_FUNCTIONUNSPPORTED},
        {0x02, 1, 1, 1, ERR_BADVALUE, SS_MODEUNSUPPORTED},
    };
    for (const Case &c : cases) {
        NIDATA ni = pageRecord(c.bits == 1 ? 4800 : 600, 400, c.bits, c.scanMode);
        ni.OutImage.OutMode = c.outMode;
        ni.OutImage.EdgeCleanup = c.steps;
        void *out = nullptr;
        long status = 1;
        EXPECT_EQ(INT_EdgeCleanup(page.data(), &out, &ni, nullptr, &status), c.result) << int(c.steps);
        EXPECT_EQ(status, c.status) << int(c.steps);
        if (c.result == 0) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, 600u);
        }
        FreeMemory(out);
    }
    NIDATA ni = pageRecord(600, 400, 8, 2);
    long status = 0;
    EXPECT_EQ(INT_EdgeCleanup(page.data(), nullptr, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(INT_EdgeCleanup(page.data(), nullptr, nullptr, nullptr, &status), ERR_BADVALUE);
}

TEST(EdgeCleanupEntry, AutomaticModeRemovesDarkAndTornBorders)
{
    // A cropped 6 x 7 inch colour page that kept 30 pixels of backing on the
    // left and a torn strip at the top, cleaned in place as the JPEG crop
    // pipeline asks (source = output) and into a new output. The smallest
    // page the erosion takes as a large one (6 inches each way, 40 square
    // inches): its colours are judged at the page's own resolution.
    const int w = 6 * kDpi, h = 7 * kDpi;
    std::vector<uint8_t> page(size_t(w) * h * 3, 242);
    for (int y = 400; y < h - 400; y += 60)
        for (int x = 400; x < w - 400; ++x)
            if ((x / 29) % 4 != 0)
                for (int t = 0; t < 10; ++t)
                    std::memset(&page[(size_t(y + t) * w + x) * 3], 20, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 30; ++x)
            std::memset(&page[(size_t(y) * w + x) * 3], 32, 3);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < 8 + (x * 7 / 13) % 20; ++y)
            std::memset(&page[(size_t(y) * w + x) * 3], 32, 3);
    ASSERT_GE(croppage::darkBand(page, w, h, 3), 8);
    for (uint8_t steps : {uint8_t(0x02), uint8_t(0x82)}) {
        NIDATA ni = pageRecord(w, h, 24, 4);
        ni.OutImage.EdgeCleanup = steps;
        ni.OutImage.Edge = {45, 45, 45, 45}; // 0.15 inch bands
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(INT_EdgeCleanup(page.data(), &out, &ni, nullptr, &status), 0) << int(steps);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, uint32_t(w));
        const std::vector<uint8_t> cleaned(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + page.size());
        EXPECT_LE(croppage::darkBand(cleaned, w, h, 3), 3) << int(steps);
        FreeMemory(out);
    }
    std::vector<uint8_t> inPlace = page;
    NIDATA ni = pageRecord(w, h, 24, 4);
    ni.OutImage.EdgeCleanup = 0x02;
    ni.OutImage.Edge = {45, 45, 45, 45};
    void *out = inPlace.data();
    long status = 1;
    ASSERT_EQ(INT_EdgeCleanup(inPlace.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(out, inPlace.data());
    EXPECT_LE(croppage::darkBand(inPlace, w, h, 3), 3);
}

TEST(EdgeCleanupEntry, FixedMarginsWinOverAutomaticModeOnAPackedCopy)
{
    // Gray page with rows padded to 640 bytes, dark band on the left:
    // only the 20-pixel margins are painted (the band stays where the
    // margin does not reach) and the output rows are packed.
    const int w = 600, h = 400, stride = 640;
    std::vector<uint8_t> page(size_t(stride) * h, 120);
    for (int y = 0; y < h; ++y)
        std::memset(&page[size_t(y) * stride], 30, 40);
    NIDATA ni = pageRecord(w, h, 8, 2);
    ni.InImage.BytesPerLine = stride;
    ni.OutImage.EdgeCleanup = 0x03;
    ni.OutImage.Edge = {20, 20, 20, 20};
    void *out = nullptr;
    long status = 1;
    ASSERT_EQ(INT_EdgeCleanup(page.data(), &out, &ni, nullptr, &status), 0);
    ASSERT_NE(out, nullptr);
    const uint8_t *o = static_cast<const uint8_t *>(out);
    EXPECT_EQ(o[size_t(200) * w + 5], 250); // left margin
    EXPECT_EQ(o[size_t(200) * w + 30], 30); // band beyond the margin
    EXPECT_EQ(o[size_t(200) * w + 300], 120);
    EXPECT_EQ(o[size_t(5) * w + 300], 250); // top margin
    EXPECT_EQ(o[size_t(399) * w + 599], 250);
    FreeMemory(out);
}

TEST(EdgeCleanupEntry, CardCornersTakeTheDocumentColour)
{
    const bool cut[4] = {true, true, false, false};
    const Card card(cut);
    NIDATA ni = pageRecord(card.width, card.height, 24, 4);
    ni.OutImage.EdgeCleanup = 0x20 | 0x40;
    void *out = nullptr;
    long status = 1;
    ASSERT_EQ(INT_EdgeCleanup(const_cast<uint8_t *>(card.px.data()), &out, &ni, nullptr, &status), 0);
    ASSERT_NE(out, nullptr);
    const std::vector<uint8_t> o(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + card.px.size());
    EXPECT_FALSE(cornerDark(o, card.width, card.height, 0));
    EXPECT_FALSE(cornerDark(o, card.width, card.height, 1));
    // Filled with the card's own white, not the background colour 250.
    EXPECT_NEAR(o[(2 * size_t(card.width) + 2) * 3], 235, 3);
    FreeMemory(out);
}
