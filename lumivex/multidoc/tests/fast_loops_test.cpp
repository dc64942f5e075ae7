// The inner loops that run the page-sized and document-sized work in more
// than one build (the gray conversion and the rotating cut's rows) against
// the rule each one follows, pixel by pixel; and the rewritten page steps
// (the scale sampler, the closing's dilation and erosion, the drop of
// isolated marks) against their plain per-pixel form, on images shaped to
// reach every branch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "multidoc/deskew_rows.h"
#include "multidoc/gray_rows.h"
#include "multidoc/mark_background.h"
#include "multidoc/primitives.h"
#include "multidoc/working_images.h"

namespace {

using namespace lv::mcd;

// The gray of one pixel as the working image wants it.
uint8_t grayRule(int c0, int c1, int c2, GrayRule rule)
{
    const int least = std::min({c0, c1, c2});
    const int m = std::max({c0, c1, c2});
    const bool coloured = m - c0 >= 26 || m - c1 >= 26 || m - c2 >= 26;
    // A coloured pixel centred below a gray lid reads as its darkest.
    if (coloured && 2 * rule.lid > m + least + 1)
        return uint8_t(least);
    return uint8_t(m <= 39 && coloured ? m + 20 : m);
}

std::vector<std::pair<std::string, GrayRows>> grayBuilds()
{
    std::vector<std::pair<std::string, GrayRows>> b{{"portable", portableGrayRows()}, {"generic", grayRowsGeneric}};
    if (ssse3GrayRows() != nullptr)
        b.emplace_back("ssse3", ssse3GrayRows());
    if (avx2GrayRows() != nullptr)
        b.emplace_back("avx2", avx2GrayRows());
    return b;
}

// Every triple of the channel values around the rule's bounds (39 and 40,
// differences of 25 and 26, midpoints just below, at and above a lid's
// level), in each pixel layout, black and on gray lids.
TEST(MultidocGrayRows, EveryBuildFollowsTheRuleAroundItsBounds)
{
    const int values[] = {0, 1, 13, 14, 19, 20, 25, 26, 27, 34, 38, 39, 40, 41, 65, 66, 128, 150, 254, 255};
    // 27 sits on the midpoint of 39 and 14, 128 and 129 on that of 255 and
    // 0 (or 1), 92 on that of 150 and 34.
    const int lids[] = {0, 26, 27, 92, 93, 128, 129, 150, 199, 215, 255};
    std::vector<int> triples;
    for (int a : values)
        for (int b : values)
            for (int c : values)
                triples.push_back(a << 16 | b << 8 | c);
    const struct Layout {
        int step, first;
    } layouts[] = {{3, 0}, {4, 0}, {4, 1}};
    for (const auto &[name, rows] : grayBuilds())
        for (const Layout &l : layouts)
            for (int lid : lids) {
                const GrayRule rule{uint8_t(lid)};
                const uint64_t n = triples.size();
                // Exactly the pixels, so a read past them shows under the
                // address sanitizer.
                std::vector<uint8_t> src(n * uint64_t(l.step), 0xA5);
                std::vector<uint8_t> expected(n), out(n + 1, 0x5A);
                for (uint64_t i = 0; i < n; ++i) {
                    uint8_t *p = &src[i * uint64_t(l.step) + uint64_t(l.first)];
                    p[0] = uint8_t(triples[i] >> 16), p[1] = uint8_t(triples[i] >> 8), p[2] = uint8_t(triples[i]);
                    expected[i] = grayRule(p[0], p[1], p[2], rule);
                }
                rows(src.data(), n, l.step, l.first, rule, out.data());
                const std::string where = name + " step " + std::to_string(l.step) + " first " +
                                          std::to_string(l.first) + " lid " + std::to_string(lid);
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(n)), expected) << where;
                EXPECT_EQ(out[n], 0x5A) << where << ": wrote past the last pixel";
            }
}

// Lengths around the 32-pixel blocks and starts off any alignment.
TEST(MultidocGrayRows, EveryBuildTakesEveryLengthAndStart)
{
    std::mt19937 rng(11);
    for (const auto &[name, rows] : grayBuilds())
        for (uint64_t n : {0, 1, 2, 31, 32, 33, 63, 64, 65, 97, 1000})
            for (int offset = 0; offset < 3; ++offset)
                for (uint8_t lid : {0, 32}) { // a lid among the dark values
                    std::vector<uint8_t> storage(size_t(offset) + n * 3);
                    for (uint8_t &v : storage)
                        v = uint8_t(rng() % 64); // mostly dark: the lift matters
                    const uint8_t *src = storage.data() + offset;
                    const GrayRule rule{lid};
                    std::vector<uint8_t> expected(n), out(n);
                    for (uint64_t i = 0; i < n; ++i)
                        expected[i] = grayRule(src[3 * i], src[3 * i + 1], src[3 * i + 2], rule);
                    rows(src, n, 3, 0, rule, out.data());
                    EXPECT_EQ(out, expected) << name << " n=" << n << " offset=" << offset << " lid " << int(lid);
                }
}

std::vector<std::pair<std::string, SharedRowWalk>> deskewBuilds()
{
    std::vector<std::pair<std::string, SharedRowWalk>> b{{"portable", portableSharedRows()}};
    if (sse41SharedRows() != nullptr)
        b.emplace_back("sse4.1", sse41SharedRows());
    if (avx2SharedRows() != nullptr)
        b.emplace_back("avx2", avx2SharedRows());
    return b;
}

// One row of the rotating walk as the cut defines it: the 64-bit bilinear
// sum, a neighbour of weight 0 not read, positions off the page given the
// outside pixel or left alone.
void deskewRule(const SharedRow &r, uint8_t *out)
{
    const int64_t stride = r.width * r.bytes;
    int64_t colFx = r.colFx, rowFx = r.rowFx;
    for (int32_t i = 0; i < r.cols; ++i, out += r.bytes, colFx += r.kc, rowFx += r.ks) {
        const int64_t col = colFx >> 11, row = rowFx >> 11;
        if (col < 0 || row < 0 || col > r.width - 2 || row > r.height - 2) {
            if (r.outside != nullptr)
                std::copy(r.outside, r.outside + r.bytes, out);
            continue;
        }
        const int64_t fx = colFx - (col << 11), fy = rowFx - (row << 11);
        const uint8_t *p = r.page + row * stride + col * r.bytes;
        for (int ch = 0; ch < r.bytes; ++ch) {
            int64_t sum = (2048 - fx) * (2048 - fy) * p[ch];
            if (fx != 0)
                sum += fx * (2048 - fy) * p[ch + r.bytes];
            if (fy != 0)
                sum += (2048 - fx) * fy * p[ch + stride] + (fx != 0 ? fx * fy * p[ch + stride + r.bytes] : 0);
            out[ch] = uint8_t(sum >> 22);
        }
    }
}

// Rows across small pages at turns both ways, large and small, from inside
// and from off the page, through every corner (the last pixel's block
// included); each build against the rule, with an outside pixel and
// without.
TEST(MultidocDeskewRows, EveryBuildGivesTheBilinearSumOnAndOffThePage)
{
    std::mt19937 rng(5);
    struct Page {
        int64_t w, h;
    } const pages[] = {{2, 2}, {3, 5}, {17, 11}, {64, 40}, {150, 9}};
    const double turns[] = {0.0005, 0.02, -0.02, 0.1, -0.1, 0.7, -0.7, 1.5, 3.0};
    for (const auto &[name, walk] : deskewBuilds())
        for (int bytes : {1, 3})
            for (const Page &pg : pages) {
                // Exactly the page's bytes: a read past it shows under the
                // address sanitizer.
                std::vector<uint8_t> page(size_t(pg.w * pg.h * bytes));
                for (uint8_t &v : page)
                    v = uint8_t(rng());
                page.back() = 255, page[page.size() - size_t(bytes)] = 255;
                for (double a : turns)
                    for (int start = 0; start < 6; ++start) {
                        SharedRow r;
                        r.page = page.data();
                        r.width = pg.w, r.height = pg.h, r.bytes = bytes;
                        r.kc = int32_t(std::cos(a) * 2048), r.ks = int32_t(std::sin(a) * 2048);
                        // Starts: the top left, the last pixel's block, off the
                        // page on each side, and anywhere.
                        const int64_t x = start == 1 ? pg.w - 2 : start == 2 ? -3 : start == 3 ? pg.w + 2 : 0;
                        const int64_t y = start == 1   ? pg.h - 2
                                          : start == 4 ? -2
                                          : start == 5 ? int64_t(rng() % pg.h)
                                                       : 0;
                        r.colFx = (x << 11) + int64_t(rng() % 2048), r.rowFx = (y << 11) + int64_t(rng() % 2048);
                        if (start == 1)
                            r.colFx = x << 11, r.rowFx = y << 11;
                        r.cols = int32_t(pg.w + pg.h);
                        const uint8_t outside[3] = {7, 8, 9};
                        for (const uint8_t *o : {outside, static_cast<const uint8_t *>(nullptr)}) {
                            r.outside = o;
                            std::vector<uint8_t> expected(size_t(r.cols * bytes), 0xC3), out = expected;
                            deskewRule(r, expected.data());
                            walk(r, out.data());
                            EXPECT_EQ(out, expected) << name << " bytes " << bytes << " page " << pg.w << "x" << pg.h
                                                     << " turn " << a << " start " << start << (o ? "" : " unpainted");
                        }
                    }
            }
}

// Cuts wider than the strips the walk takes (256 columns), reaching off the
// page on both sides, at turns both ways: every row as the rule gives it
// across the whole frame, painted (MCDDeskew) or left (MCDDeskewOnly)
// where the page does not reach.
TEST(MultidocDeskewRows, AWideCutIsOneFrameAcrossItsStrips)
{
    std::mt19937 rng(9);
    const int64_t w = 700, h = 90;
    for (int bytes : {1, 3}) {
        std::vector<uint8_t> page(size_t(w * h * bytes));
        for (uint8_t &v : page)
            v = uint8_t(rng());
        NIDATA ni{};
        ni.InImage.ScanMode = ni.OutImage.OutMode = uint16_t(bytes == 3 ? 4 : 2);
        lv::mcd::DeskewCut cut;
        cut.page = page.data();
        cut.width = w, cut.height = h;
        cut.channels = bytes;
        cut.backR = 1, cut.backG = 2, cut.backB = 3, cut.backGray = 4;
        cut.ni = &ni;
        cut.str_x = -20, cut.str_y = 10, cut.end_x = 660, cut.end_y = 50; // 680 columns: three strips
        for (double theta : {0.03, -0.03, 0.2}) {
            cut.theta = theta;
            SharedRow r;
            r.page = page.data();
            r.width = w, r.height = h, r.bytes = bytes;
            r.kc = int32_t(std::cos(theta) * 2048), r.ks = int32_t(std::sin(theta) * 2048);
            r.cols = cut.end_x - cut.str_x;
            const uint8_t background[3] = {bytes == 3 ? cut.backR : cut.backGray, cut.backG, cut.backB};
            for (bool paint : {true, false}) {
                const size_t rowBytes = size_t(r.cols * bytes);
                std::vector<uint8_t> expected(rowBytes * size_t(cut.end_y - cut.str_y), 0xC3), out = expected;
                r.outside = paint ? background : nullptr;
                for (int32_t j = 0; j < cut.end_y - cut.str_y; ++j) {
                    r.colFx = int64_t(cut.str_x) * r.kc - int64_t(cut.str_y + j) * r.ks;
                    r.rowFx = int64_t(cut.str_x) * r.ks + int64_t(cut.str_y + j) * r.kc;
                    deskewRule(r, expected.data() + size_t(j) * rowBytes);
                }
                if (paint)
                    ASSERT_EQ(lv::mcd::MCDDeskew(cut, out.data()), 0);
                else
                    ASSERT_EQ(lv::mcd::MCDDeskewOnly(cut, 0, 0, out.data()), 0);
                EXPECT_EQ(out, expected) << "bytes " << bytes << " turn " << theta << (paint ? "" : " unpainted");
            }
        }
    }
}

// The sampler as the step defines it, one output pixel at a time.
void scaleRule(const uint8_t *src, int64_t sw, int64_t sh, uint8_t *dst, int64_t dw, int64_t dh, double rx, double ry)
{
    const uint32_t sx = uint32_t(rx * 65536), sy = uint32_t(ry * 65536);
    uint32_t accY = 0;
    for (int64_t j = 0; j < dh; ++j, accY += sy) {
        const int64_t y = std::min<int64_t>(accY >> 16, sh - 1);
        uint32_t accX = 0;
        for (int64_t i = 0; i < dw; ++i, accX += sx) {
            const int64_t x = std::min<int64_t>(accX >> 16, sw - 1);
            const bool lastRow = y == sh - 1, lastCol = x == sw - 1;
            if (lastRow && lastCol) {
                dst[j * dw + i] = src[y * sw + x];
                continue;
            }
            const int64_t y0 = lastRow ? std::max<int64_t>(y - 1, 0) : y, y1 = lastRow ? y : y + 1;
            const int64_t x0 = lastCol ? std::max<int64_t>(x - 1, 0) : x, x1 = lastCol ? x : x + 1;
            const int a = (src[y0 * sw + x0] + src[y0 * sw + x1]) >> 1,
                      b = (src[y1 * sw + x0] + src[y1 * sw + x1]) >> 1;
            dst[j * dw + i] = uint8_t((a + b) >> 1);
        }
    }
}

// Ratios of the resolutions the page steps meet, on sizes that do and do
// not divide, a single row and a single column among them.
TEST(MultidocScale, SamplerFollowsItsRuleOnEverySizeAndRatio)
{
    std::mt19937 rng(3);
    const double ratios[] = {1.01, 1.5, 2.0, 2.54, 3.0, 6.0};
    // 2480 x 7: an A4 row at 300 dpi, through the whole-step loop of a 300-dpi page.
    const int64_t sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}, {30, 31}, {301, 97}, {2480, 7}};
    for (double r : ratios)
        for (const auto &s : sizes) {
            const ScaleGeometry g = scaleGeometry(s[0], s[1], int(r * 100 + 0.5), int(r * 100 + 0.5));
            std::vector<uint8_t> src(size_t(s[0] * s[1]));
            for (uint8_t &v : src)
                v = uint8_t(rng());
            std::vector<uint8_t> expected(size_t(g.width * g.height)), out(expected.size());
            scaleRule(src.data(), s[0], s[1], expected.data(), g.width, g.height, g.ratioX, g.ratioY);
            scaleSample(src.data(), s[0], s[1], out.data(), g.width, g.height, g.ratioX, g.ratioY);
            EXPECT_EQ(out, expected) << "ratio " << r << " size " << s[0] << "x" << s[1];
        }
}

// The closing's steps as they are defined: the dilation clears the
// interior and lets every interior 255 set its cross; the erosion clears
// an interior 255 beside a 0.
void dilateRule(const uint8_t *src, int64_t w, int64_t h, uint8_t *dst)
{
    std::copy(src, src + w * h, dst);
    for (int64_t y = 2; y < h - 2; ++y)
        for (int64_t x = 2; x < w - 2; ++x)
            dst[y * w + x] = 0;
    for (int64_t y = 2; y < h - 2; ++y)
        for (int64_t x = 2; x < w - 2; ++x)
            if (src[y * w + x] == 255)
                for (const int64_t at : {y * w + x, y * w + x - 1, y * w + x + 1, (y - 1) * w + x, (y + 1) * w + x})
                    dst[at] = 255;
}

void erodeRule(const uint8_t *src, int64_t w, int64_t h, uint8_t *dst)
{
    std::copy(src, src + w * h, dst);
    for (int64_t y = 2; y < h - 2; ++y)
        for (int64_t x = 2; x < w - 2; ++x)
            if (src[y * w + x] == 255 && (src[y * w + x - 1] == 0 || src[y * w + x + 1] == 0))
                dst[y * w + x] = 0;
}

// Blocks, lines and dots of 255 on 0, with a few other values among them
// (a frame ring keeps what it holds unless a cross reaches it).
std::vector<uint8_t> blotches(int64_t w, int64_t h, std::mt19937 &rng)
{
    std::vector<uint8_t> px(size_t(w * h), 0);
    for (int k = 0; k < int(w * h / 40) + 2; ++k) {
        const int64_t x = int64_t(rng() % uint32_t(w)), y = int64_t(rng() % uint32_t(h));
        const int64_t bw = 1 + int64_t(rng() % 24), bh = 1 + int64_t(rng() % 8);
        for (int64_t yy = y; yy < std::min(h, y + bh); ++yy)
            for (int64_t xx = x; xx < std::min(w, x + bw); ++xx)
                px[size_t(yy * w + xx)] = 255;
    }
    for (int k = 0; k < int(w * h / 50); ++k)
        px[rng() % px.size()] = uint8_t(rng());
    return px;
}

TEST(MultidocClosing, StepsFollowTheirDefinitionOnAnyImage)
{
    std::mt19937 rng(9);
    const int64_t sizes[][2] = {{1, 1}, {4, 9}, {9, 4}, {5, 5}, {6, 7}, {33, 21}, {130, 90}};
    for (const auto &s : sizes)
        for (int round = 0; round < 3; ++round) {
            const std::vector<uint8_t> src = blotches(s[0], s[1], rng);
            std::vector<uint8_t> expected(src.size()), out(src.size());
            dilateRule(src.data(), s[0], s[1], expected.data());
            dilate(src.data(), s[0], s[1], out.data());
            EXPECT_EQ(out, expected) << "dilate " << s[0] << "x" << s[1] << " round " << round;
            erodeRule(src.data(), s[0], s[1], expected.data());
            erode(src.data(), s[0], s[1], out.data());
            EXPECT_EQ(out, expected) << "erode " << s[0] << "x" << s[1] << " round " << round;
        }
}

// The drop of isolated marks pixel by pixel, in place.
void dropRule(uint8_t *mark, int64_t w, int64_t h)
{
    const int64_t mw = w + 2;
    for (int64_t y = 1; y + 1 < h; ++y)
        for (int64_t x = 1; x + 1 < w; ++x) {
            uint8_t *p = mark + (y + 1) * mw + x + 1;
            if (*p != 255)
                continue;
            const int zeros = (p[-mw - 1] == 0) + (p[-mw] == 0) + (p[-mw + 1] == 0) + (p[-1] == 0) + (p[1] == 0) +
                              (p[mw - 1] == 0) + (p[mw] == 0) + (p[mw + 1] == 0);
            if (zeros > 4)
                *p = 0;
        }
}

// Wide areas (whose inner pixels are passed over eight at a time) beside
// dots, thin lines and ragged edges, where a pixel's fate hangs on the
// ones dropped before it.
TEST(MultidocMark, IsolatedMarksGoInRasterOrderInPlace)
{
    std::mt19937 rng(4);
    const int64_t sizes[][2] = {{3, 3}, {9, 4}, {10, 10}, {40, 17}, {203, 120}};
    for (const auto &s : sizes)
        for (int round = 0; round < 3; ++round) {
            const int64_t w = s[0], h = s[1];
            std::vector<uint8_t> mark(size_t((w + 2) * (h + 2)), 0);
            const std::vector<uint8_t> area = blotches(w, h, rng);
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x)
                    mark[size_t((y + 1) * (w + 2) + x + 1)] = area[size_t(y * w + x)] == 255 ? 255 : 0;
            std::vector<uint8_t> expected = mark;
            dropRule(expected.data(), w, h);
            dropIsolatedMarks(mark.data(), w, h);
            EXPECT_EQ(mark, expected) << w << "x" << h << " round " << round;
        }
}

} // namespace
