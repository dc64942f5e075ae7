// The page reset: the strip handed through in the destination's channel
// order (also in place), its refusals, and what it leaves of the side.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/page_reset.h"
#include "cropdeskew/engine/strip_driver.h"
#include "families/cropdeskew.h"
#include "synthetic_page.h"
#include "page_source.h"

namespace {

using namespace lv::cdc;

// A strip call on a small page, so that a reset is waiting; the page's
// pixels are the reset's source.
croppage::Page pendingStrip()
{
    cdcResetCDC();
    croppage::PageDesign d;
    d.dpi = 100;
    d.docW = 3.0;
    d.docH = 2.5;
    d.angle = 1.0;
    d.background = 30;
    croppage::Page page = croppage::makePage(d);
    const SourceView src = croptest::sourceOf(page);
    StripParams p;
    p.xres = p.yres = 100;
    p.pageMode = true;
    StripResult r;
    EXPECT_EQ(LVCropDeskewCont(src, p, &r), 1);
    return page;
}

std::vector<const uint8_t *> rowsOf(const uint8_t *base, int32_t h, int64_t bpl)
{
    std::vector<const uint8_t *> rows;
    for (int32_t y = 0; y < h; ++y)
        rows.push_back(base + y * bpl);
    return rows;
}

// Channel orders: R, G, B kept at the destination's positions, the fourth
// byte the one at the source order's fourth position (0 when that lies
// outside the pixel); separate buffers and in place.
TEST(PageReset, ChannelOrdersAndInPlace)
{
    struct Case {
        int srcCh, srcSeq, dstSeq, dstCh;
        bool inPlace;
    } cases[] = {
        {3, 1, 2, 4, true},  // the worked case: 3 bytes to RGB plus a fourth, in place
        {3, 1, 2, 4, false}, // the same into another buffer
        {3, 1, 3, 3, true},  // RGB to BGR in place
        {4, 5, 3, 3, false}, // a fourth byte first to BGR
        {4, 2, 4, 4, true},  // RGBx to BGRx
        {3, 3, 3, 3, false}, // equal orders: rows copied
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcCh << " channels, order " << c.srcSeq << " -> " << c.dstSeq
                                        << (c.inPlace ? ", in place" : ""));
        const croppage::Page page = pendingStrip();
        const int32_t w = page.width, h = page.height;
        // The page's pixels in the source layout; the fourth byte of a
        // 4-byte source pixel tells its position.
        const int64_t srcBpl = int64_t(w) * c.srcCh, dstBpl = int64_t(w) * c.dstCh;
        std::vector<uint8_t> src(size_t(std::max(srcBpl, dstBpl)) * size_t(h), 0);
        int so[4], dOrder[4];
        ASSERT_EQ(cdcGetRGBChannelSequence(c.srcCh, unsigned(c.srcSeq), so), 1);
        ASSERT_EQ(cdcGetRGBChannelSequence(c.dstCh, unsigned(c.dstSeq), dOrder), 1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *rgb = &page.pixels[(size_t(y) * w + x) * 3];
                uint8_t *p = &src[size_t(y * srcBpl + x * c.srcCh)];
                if (c.srcCh == 4)
                    p[so[3]] = uint8_t(x * 7 + y);
                for (int k = 0; k < 3; ++k)
                    p[so[k]] = rgb[k];
            }
        const std::vector<uint8_t> original = src;
        std::vector<uint8_t> other(size_t(dstBpl) * size_t(h), 0xEE);
        uint8_t *dst = c.inPlace ? src.data() : other.data();
        const std::vector<const uint8_t *> rows = rowsOf(src.data(), h, srcBpl);
        ASSERT_EQ(cdcResetCDCPage_2D(rows.data(), dst,
                                     {8, c.srcCh, c.srcSeq, c.dstSeq, w, h, int32_t(srcBpl), int32_t(dstBpl)}, {}),
                  1);
        long wrong = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *s = &original[size_t(y * srcBpl + x * c.srcCh)];
                const uint8_t *d = dst + y * dstBpl + x * c.dstCh;
                for (int k = 0; k < 3; ++k)
                    wrong += d[dOrder[k]] != s[so[k]] ? 1 : 0;
                if (c.dstCh == 4)
                    wrong += d[dOrder[3]] != (so[3] < c.srcCh ? s[so[3]] : 0) ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0);
    }
    cdcResetCDC();
}

// Rows that start at a region's offset within the caller's lines: each
// line's pixels are handed through, and nothing past the caller's page is
// read (its last row ends the buffer).
TEST(PageReset, RowsAtARegionOffsetEndWithTheirPixels)
{
    const croppage::Page page = pendingStrip();
    const int32_t offset = 4, w = page.width - offset, h = page.height;
    const int64_t srcBpl = int64_t(page.width) * 3 + 5, dstBpl = int64_t(w) * 3 + 7;
    std::vector<uint8_t> src(size_t(srcBpl) * size_t(h), 0xA5);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&src[size_t(y * srcBpl)], &page.pixels[size_t(y) * page.width * 3], size_t(page.width) * 3);
    std::vector<const uint8_t *> rows = rowsOf(src.data(), h, srcBpl);
    for (const uint8_t *&row : rows)
        row += offset * 3;
    std::vector<uint8_t> dst(size_t(dstBpl) * size_t(h), 0xEE);
    ASSERT_EQ(cdcResetCDCPage_2D(rows.data(), dst.data(), {8, 3, 1, 1, w, h, int32_t(srcBpl), int32_t(dstBpl)}, {}),
              1);
    long wrong = 0;
    for (int32_t y = 0; y < h; ++y)
        wrong += std::memcmp(&dst[size_t(y * dstBpl)], rows[size_t(y)], size_t(w) * 3) != 0 ? 1 : 0;
    EXPECT_EQ(wrong, 0);
    cdcResetCDC();
}

// A reset drops the side's saved rows, frees the strip's data and takes
// the strip's one read: a second reset or a read-back is refused.
TEST(PageReset, DropsTheSidesRowsAndTakesTheStripsRead)
{
    const croppage::Page page = pendingStrip();
    CDCRecordSet &rs = selectedRecords();
    const std::vector<const uint8_t *> rows = rowsOf(page.pixels.data(), page.height, int64_t(page.width) * 3);
    ASSERT_EQ(cdcSetTopImageNext(&rs.in, rows.data(), 10, page.width * 3, nullptr, 0), 1);
    ASSERT_EQ(rs.in.topImageNext[0].lines, 10);
    ASSERT_FALSE(rs.info.pEdge.empty());
    std::vector<uint8_t> dst(page.pixels.size());
    std::vector<uint8_t> ir(size_t(page.width) * size_t(page.height), 5), irDst(ir.size(), 0);
    ASSERT_EQ(cdcResetCDCPage(page.pixels.data(), dst.data(),
                              {8, 3, 1, 1, page.width, page.height, page.width * 3, page.width * 3},
                              {ir.data(), irDst.data(), page.width, page.width}),
              1);
    EXPECT_EQ(dst, page.pixels);
    EXPECT_EQ(irDst, ir);
    EXPECT_EQ(rs.in.topImageNext[0].lines, 0);
    EXPECT_TRUE(rs.info.pEdge.empty());
    EXPECT_EQ(cdcResetCDCPage(page.pixels.data(), dst.data(),
                              {8, 3, 1, 1, page.width, page.height, page.width * 3, page.width * 3}, {}),
              -6);
    uint8_t *none = nullptr;
    ReadTarget t;
    t.channels = 3;
    t.pDes = &none;
    EXPECT_EQ(LVReadCDCImage(0, croptest::sourceOf(page), &t), -6);
    EXPECT_EQ(none, nullptr);
    cdcResetCDC();
}

// The refusals, with the strip still waiting after the argument checks; a
// bad destination order is found after the side's rows are dropped.
TEST(PageReset, Refusals)
{
    uint8_t line[64 * 4] = {};
    const uint8_t *rows[2] = {line, line};
    uint8_t out[64 * 4 * 2] = {}, irOut[64 * 2] = {};
    struct Case {
        const char *name;
        uint8_t *dst;
        int32_t dstBpl;
        int bits, channels, dstSeq;
        const uint8_t *irSrc;
        uint8_t *irDst;
        int32_t irSrcBpl, irDstBpl;
        int32_t result;
        bool consumes;
    } cases[] = {
        {"no destination", nullptr, 192, 8, 3, 1, nullptr, nullptr, 0, 0, -2, false},
        {"no destination line", out, 0, 8, 3, 1, nullptr, nullptr, 0, 0, -2, false},
        {"16 bits", out, 192, 16, 3, 1, nullptr, nullptr, 0, 0, -4, false},
        {"two channels", out, 192, 8, 2, 1, nullptr, nullptr, 0, 0, -2, false},
        {"infrared output without its line", out, 192, 8, 3, 1, line, irOut, 64, 0, -2, false},
        {"infrared line without its output", out, 192, 8, 3, 1, line, nullptr, 64, 64, -2, false},
        {"infrared output without a source", out, 192, 8, 3, 1, nullptr, irOut, 0, 64, -2, false},
        {"destination order 6", out, 256, 8, 3, 6, nullptr, nullptr, 0, 0, -4, true},
        {"destination line too short", out, 100, 8, 3, 2, nullptr, nullptr, 0, 0, -2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const croppage::Page page = pendingStrip();
        (void)page;
        EXPECT_EQ(cdcResetCDCPage_2D(rows, c.dst, {c.bits, c.channels, 1, c.dstSeq, 64, 2, 192, c.dstBpl},
                                     {c.irSrc, c.irDst, c.irSrcBpl, c.irDstBpl}),
                  c.result);
        // Refused arguments leave the strip waiting; a refusal after the
        // rows were dropped has taken it.
        EXPECT_EQ(cdcResetCDCPage_2D(rows, out, {8, 3, 1, 1, 64, 2, 192, 192}, {}), c.consumes ? -6 : 1);
    }
    EXPECT_EQ(cdcResetCDCPage(nullptr, out, {8, 3, 1, 1, 64, 2, 192, 192}, {}), -2);
    // Order 5 keeps blue in a fourth byte: on three-byte pixels it is
    // refused before a line is read (each line an exact-size block), and
    // the strip stays waiting.
    {
        const croppage::Page page = pendingStrip();
        (void)page;
        std::vector<std::vector<uint8_t>> lines(2, std::vector<uint8_t>(192, 60));
        const uint8_t *exact[2] = {lines[0].data(), lines[1].data()};
        EXPECT_EQ(cdcResetCDCPage_2D(exact, out, {8, 3, 5, 1, 64, 2, 192, 192}, {}), -4);
        EXPECT_EQ(cdcResetCDCPage_2D(exact, out, {8, 3, 4, 2, 64, 2, 192, 256}, {}), 1);
    }
    cdcResetCDC();
}

} // namespace
