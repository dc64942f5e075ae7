// The output builder's row runs, tables and paired SSE2 blend against the
// plain per-pixel rule (output_rule.h): for every window point, its strip
// point in 1/2048 pixel from truncated sin and cos, the pad colour outside
// the strip, else the 7-bit bilinear blend of the four neighbours through
// the column map, truncated; an 8-bit output of a colour strip holds the
// luminance of the blend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cropdeskew/engine/run_blend.h"
#include "cropdeskew/engine/output_builder.h"
#include "noise_bytes.h"
#include "primitives/processor_kernels.h"
#include "output_rule.h"

namespace {

using namespace lv::cdc;
using croptest::noiseImage;
using croptest::RuleAngle;

// One output pixel by the formula, written into o (out.channels bytes).
void plainPixel(const SourceView &src, const OutputTarget &out, const std::vector<int32_t> &cols, RuleAngle a,
                int64_t x, int64_t y, uint8_t *o)
{
    const croptest::RulePoint p = croptest::rulePoint(a, x, y);
    const int64_t ix = p.col, iy = p.row;
    const int comps = out.channels == 1 ? 1 : 3;
    const auto at = [&](int k) { return out.channels == 1 ? 0 : out.order[k]; };
    if (ix < 0 || iy < -src.aboveLines || ix >= src.width || iy >= src.rows()) {
        for (int k = 0; k < comps; ++k)
            o[at(k)] = out.fill[k];
        if (out.channels == 4)
            o[out.order[3]] = 0;
        return;
    }
    const uint8_t *r0 = src.row(int32_t(iy));
    const uint8_t *r1 = src.row(int32_t(std::min<int64_t>(iy + 1, src.rows() - 1)));
    const int64_t c0 = int64_t(cols[size_t(ix)]) * src.channels;
    const int64_t c1 = int64_t(cols[size_t(std::min<int64_t>(ix + 1, src.width - 1))]) * src.channels;
    int v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const int s = src.channels == 1 ? 0 : src.order[k];
        v[k] = croptest::ruleBlend(r0 + s, r1 + s, c0, c1, p.fx, p.fy);
    }
    if (out.channels == 1)
        o[0] = uint8_t(src.channels == 1 ? v[0] : croptest::ruleLum(v[0], v[1], v[2]));
    else
        for (int k = 0; k < comps; ++k)
            o[at(k)] = uint8_t(v[k]);
    if (out.channels == 4)
        o[out.order[3]] = 0;
}

// One point worked by hand. At -90 degrees sin and cos times 2048 truncate
// to 2047 and 0, so window point (1, -1) turns back to sy = 2047 and
// sx = 2047: row 0 and column 0 with both weights 127 of 128. On the gray
// source rows (0, 128) and (64, 255) the rule gives
// (127 (64 + 255 127) + (128 127 + 0) 1) >> 14 = 4137279 >> 14 = 252
// (a rounded blend would give 253).
TEST(OutputBuilder, AWorkedPointTruncatesItsWeightsAndItsBlend)
{
    const uint8_t pixels[4] = {0, 128, 64, 255};
    SourceView src;
    src.strip = pixels;
    src.bytesPerLine = 2;
    src.width = 2;
    src.height = 2;
    src.channels = 1;
    Geometry g;
    g.outAngle = -90.0;
    g.begX = 1;
    g.endX = 2;
    g.begY = -1;
    g.endY = 0;
    uint8_t out = 0;
    OutputTarget t;
    t.pixels = &out;
    t.bytesPerLine = 1;
    t.channels = 1;
    EXPECT_FALSE(renderWindow(src, g, t));
    EXPECT_EQ(out, 252);
}

// An 8-bit output of a colour strip holds the luminance: (200, 100, 50)
// gives (612 200 + 1202 100 + 233 50) >> 11 = 254250 >> 11 = 124, not the
// red 200; the source's byte order is honoured (here B, G, R).
TEST(OutputBuilder, AnEightBitOutputOfColourIsTheLuminance)
{
    const uint8_t pixel[3] = {50, 100, 200};
    SourceView src;
    src.strip = pixel;
    src.bytesPerLine = 3;
    src.width = 1;
    src.height = 1;
    src.channels = 3;
    src.order[0] = 2;
    src.order[1] = 1;
    src.order[2] = 0;
    Geometry g;
    g.endX = 1;
    g.endY = 1;
    uint8_t out = 0;
    OutputTarget t;
    t.pixels = &out;
    t.bytesPerLine = 1;
    t.channels = 1;
    renderWindow(src, g, t);
    EXPECT_EQ(out, 124);
}

struct Case {
    double angle;
    int32_t width, height, lookAhead; // source
    int channels, outChannels;
    int32_t begX, endX, begY, endY; // window, may reach past the source on every side
    bool columnMap, rowTable;
    int32_t above = 0; // rows kept above the strip
};

TEST(OutputBuilder, RowRunsMatchThePlainFormulaAtEveryPoint)
{
    const Case cases[] = {
        {0.0, 64, 48, 0, 3, 3, -5, 70, -3, 52, false, false},
        {0.01, 64, 48, 6, 3, 3, 0, 66, 0, 56, true, false},
        {-0.01, 64, 48, 0, 1, 1, -2, 66, -2, 50, false, true},
        {0.37, 101, 77, 9, 4, 4, -10, 110, -10, 90, true, false},
        {-2.7, 120, 90, 0, 3, 3, -20, 130, -15, 100, false, true},
        {4.0, 200, 150, 12, 3, 3, 5, 190, -8, 160, true, true},
        {-7.5, 97, 131, 0, 1, 1, -30, 120, -30, 150, true, false},
        {10.0, 150, 120, 20, 4, 4, -40, 170, -40, 150, false, false},
        {-10.0, 150, 120, 20, 3, 3, 0, 150, 0, 140, true, true},
        {33.0, 80, 60, 0, 3, 3, -60, 100, -60, 100, false, false},
        {-90.0, 40, 30, 0, 1, 1, -35, 5, -5, 45, false, false},
        {6.2, 90, 70, 0, 3, 4, -5, 95, -5, 75, true, false},
        {-3.3, 90, 70, 4, 4, 3, -5, 95, -5, 80, false, true},
        // Colour strips into 8-bit outputs: the luminance of the blend.
        {1.7, 90, 70, 4, 3, 1, -5, 95, -5, 80, true, false},
        {-8.9, 77, 64, 0, 4, 1, -9, 85, -7, 70, false, true},
        {0.0, 33, 21, 0, 3, 1, -2, 35, -2, 23, false, false},
        {2.0, 1, 1, 0, 3, 3, -3, 4, -3, 4, false, false},
        // Windows that start in the rows kept above the strip.
        {3.1, 90, 70, 5, 3, 3, -4, 94, -25, 60, true, false, 18},
        {-1.2, 70, 50, 0, 1, 1, 0, 70, -40, 45, false, true, 30},
        // A window that misses the source entirely.
        {1.5, 50, 40, 0, 3, 3, 200, 240, 200, 230, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << ", " << c.width << "x" << c.height << ", "
                                        << c.channels << " to " << c.outChannels << " channels");
        const int64_t bpl = int64_t(c.width) * c.channels + 5; // rows longer than their pixels
        const std::vector<uint8_t> strip = noiseImage(size_t(bpl) * size_t(c.height), 7u + uint32_t(c.width));
        const std::vector<uint8_t> next = noiseImage(size_t(bpl) * size_t(c.lookAhead) + 1, 99u);
        const std::vector<uint8_t> kept = noiseImage(size_t(bpl) * size_t(c.above) + 1, 31u);
        std::vector<const uint8_t *> rowTable;
        for (int32_t y = 0; y < c.height; ++y)
            rowTable.push_back(strip.data() + y * bpl);
        SourceView src;
        src.strip = strip.data();
        src.stripRows = c.rowTable ? rowTable.data() : nullptr;
        src.lookAhead = c.lookAhead > 0 ? next.data() : nullptr;
        src.lookAheadLines = c.lookAhead;
        src.above = c.above > 0 ? kept.data() : nullptr;
        src.aboveLines = c.above;
        src.bytesPerLine = bpl;
        src.width = c.width;
        src.height = c.height;
        src.channels = c.channels;
        const int srcOrder[4] = {2, 0, 1, 3}; // every channel elsewhere than in RGB order
        std::copy(srcOrder, srcOrder + 4, src.order);

        // A column map that reads some columns from others, with entries
        // beyond the line that the builder clamps.
        std::vector<int32_t> map(size_t(c.width)), cols(size_t(c.width));
        for (int32_t x = 0; x < c.width; ++x) {
            map[size_t(x)] = x % 7 == 3 ? x + 2 : x % 11 == 5 ? x - 3 : x;
            cols[size_t(x)] = c.columnMap ? std::clamp(map[size_t(x)], 0, c.width - 1) : x;
        }
        Geometry g;
        g.outAngle = c.angle;
        g.begX = c.begX;
        g.endX = c.endX;
        g.begY = c.begY;
        g.endY = c.endY;
        const int32_t w = c.endX - c.begX, h = c.endY - c.begY;
        OutputTarget out;
        out.channels = c.outChannels;
        out.bytesPerLine = int64_t(w) * c.outChannels + 3;
        const int dstOrder[4] = {1, 2, 0, 3};
        std::copy(dstOrder, dstOrder + 4, out.order);
        out.fill[0] = 250;
        out.fill[1] = 17;
        out.fill[2] = 128;
        out.columns = c.columnMap ? map.data() : nullptr;
        std::vector<uint8_t> fast(size_t(out.bytesPerLine) * size_t(h), 0xA5);
        out.pixels = fast.data();
        renderWindow(src, g, out);

        const RuleAngle a = croptest::ruleAngle(c.angle);
        int64_t padded = 0, inside = 0;
        for (int32_t oy = 0; oy < h; ++oy) {
            const uint8_t *line = fast.data() + int64_t(oy) * out.bytesPerLine;
            for (int32_t ox = 0; ox < w; ++ox) {
                uint8_t want[4] = {0, 0, 0, 0};
                plainPixel(src, out, cols, a, c.begX + ox, c.begY + oy, want);
                for (int k = 0; k < c.outChannels; ++k)
                    ASSERT_EQ(line[ox * c.outChannels + k], want[k]) << "at " << ox << "," << oy << " byte " << k;
                const croptest::RulePoint p = croptest::rulePoint(a, c.begX + ox, c.begY + oy);
                const bool outside = p.col < 0 || p.row < -c.above || p.col >= c.width || p.row >= src.rows();
                ++(outside ? padded : inside);
            }
            // The bytes past the pixels of a line are not the builder's.
            for (int64_t b = int64_t(w) * c.outChannels; b < out.bytesPerLine; ++b)
                ASSERT_EQ(line[b], 0xA5);
        }
        // Every case but the one beside the source crosses an edge, so that
        // both runs and the walk between them are exercised.
        if (c.begX < 200) {
            EXPECT_GT(inside, 0);
            EXPECT_GT(padded, 0);
        }
    }
}

// The colour loops blend two pixels at a time; every byte must still be the
// plain formula's, over many angles and sizes, both colour layouts, column
// maps that send columns to the last one (read as 3 bytes, never 4), odd
// and even run lengths.
TEST(OutputBuilder, PairedColourBlendMatchesThePlainFormula)
{
    int caseNo = 0;
    for (double angle = -10.0; angle <= 10.0; angle += 0.61) {
        for (int layout = 0; layout < 4; ++layout) {
            ++caseNo;
            const int channels = layout < 2 ? 3 : 4, outChannels = layout % 2 == 0 ? 3 : 4;
            const int32_t width = 7 + (caseNo * 13) % 61, height = 5 + (caseNo * 7) % 43;
            const int32_t lookAhead = caseNo % 3 == 0 ? 4 : 0;
            SCOPED_TRACE(testing::Message() << "angle " << angle << ", " << width << "x" << height << ", " << channels
                                            << " to " << outChannels << " channels");
            // Rows exactly as long as their pixels, each its own block: a
            // read past the last pixel is an overflow.
            std::vector<std::vector<uint8_t>> rows;
            std::vector<const uint8_t *> rowTable;
            for (int32_t y = 0; y < height; ++y) {
                rows.push_back(noiseImage(size_t(width) * size_t(channels), uint32_t(caseNo * 1000 + y)));
                rowTable.push_back(rows.back().data());
            }
            const std::vector<uint8_t> next = noiseImage(size_t(width) * size_t(channels) * size_t(lookAhead) + 1, 5u);
            SourceView src;
            src.stripRows = rowTable.data();
            src.lookAhead = lookAhead > 0 ? next.data() : nullptr;
            src.lookAheadLines = lookAhead;
            src.bytesPerLine = int64_t(width) * channels;
            src.width = width;
            src.height = height;
            src.channels = channels;
            const int srcOrder[4] = {1, 2, 0, 3};
            std::copy(srcOrder, srcOrder + 4, src.order);
            std::vector<int32_t> map(static_cast<size_t>(width)), cols(static_cast<size_t>(width));
            for (int32_t x = 0; x < width; ++x)
                map[size_t(x)] = cols[size_t(x)] = caseNo % 2 == 0 && x % 5 == 2 ? width - 1 : x;
            Geometry g;
            g.outAngle = angle;
            g.begX = -3 - caseNo % 4;
            g.endX = width + 2 + caseNo % 3;
            g.begY = -2;
            g.endY = height + lookAhead + 2;
            const int32_t w = g.endX - g.begX, h = g.endY - g.begY;
            OutputTarget out;
            out.channels = outChannels;
            out.bytesPerLine = int64_t(w) * outChannels;
            const int dstOrder[4] = {2, 0, 1, 3};
            std::copy(dstOrder, dstOrder + 4, out.order);
            out.fill[0] = 3;
            out.fill[1] = 200;
            out.fill[2] = 99;
            out.columns = map.data();
            std::vector<uint8_t> fast(size_t(out.bytesPerLine) * size_t(h), 0xA5);
            out.pixels = fast.data();
            renderWindow(src, g, out);
            const RuleAngle a = croptest::ruleAngle(angle);
            for (int32_t oy = 0; oy < h; ++oy)
                for (int32_t ox = 0; ox < w; ++ox) {
                    uint8_t want[4] = {0, 0, 0, 0};
                    plainPixel(src, out, cols, a, g.begX + ox, g.begY + oy, want);
                    for (int k = 0; k < outChannels; ++k)
                        ASSERT_EQ(fast[size_t(oy) * size_t(out.bytesPerLine) + size_t(ox * outChannels + k)], want[k])
                            << "at " << ox << "," << oy << " byte " << k;
                }
        }
    }
}

// Colour and gray rows read through an identity column map go through the
// AVX2 steps, in tiles of 128 pixels and bands of 16 rows, where the
// processor has it. On rows long enough to cross several tiles, at angles
// either way (steep ones leave the step to the loops part of the way),
// both colour layouts each way and gray, and rows exactly as long as their
// pixels (a load past the last pixel is an overflow), every byte is the
// plain formula's, with the steps and with the portable loops alone.
TEST(OutputBuilder, WideRowsMatchThePlainFormulaWithAndWithoutAvx2)
{
    struct Wide {
        double angle;
        int32_t width, height, lookAhead;
        int channels, outChannels;
    };
    const Wide cases[] = {
        {0.0, 300, 20, 0, 3, 3},   {0.2, 517, 37, 3, 3, 3},   {-1.3, 300, 41, 0, 3, 4}, {4.0, 389, 33, 5, 4, 3},
        {-7.9, 262, 35, 0, 4, 4},  {15.0, 300, 30, 2, 3, 3},  {-30.0, 200, 60, 0, 4, 4}, {44.0, 160, 90, 0, 3, 3},
        {-90.0, 130, 150, 0, 3, 4}, {120.0, 140, 50, 0, 3, 3},  {0.0, 300, 20, 0, 1, 1},  {3.3, 517, 37, 4, 1, 1},
        {-11.0, 263, 45, 0, 1, 1},  {40.0, 150, 80, 0, 1, 1},
    };
    for (const bool portable : {false, true}) {
        lvprim::usePortableKernels(portable);
        EXPECT_EQ(avx2ColourBlend() != nullptr, !portable && __builtin_cpu_supports("avx2") != 0);
        EXPECT_EQ(avx2GrayBlend() != nullptr, !portable && __builtin_cpu_supports("avx2") != 0);
        int caseNo = 0;
        for (const Wide &c : cases) {
            ++caseNo;
            SCOPED_TRACE(testing::Message() << (portable ? "portable, " : "") << "angle " << c.angle << ", "
                                            << c.width << "x" << c.height << ", " << c.channels << " to "
                                            << c.outChannels << " channels");
            std::vector<std::vector<uint8_t>> rows;
            std::vector<const uint8_t *> rowTable;
            for (int32_t y = 0; y < c.height; ++y) {
                rows.push_back(noiseImage(size_t(c.width) * size_t(c.channels), uint32_t(caseNo * 7919 + y)));
                rowTable.push_back(rows.back().data());
            }
            const std::vector<uint8_t> next =
                noiseImage(size_t(c.width) * size_t(c.channels) * size_t(c.lookAhead) + 1, 11u);
            SourceView src;
            src.stripRows = rowTable.data();
            src.lookAhead = c.lookAhead > 0 ? next.data() : nullptr;
            src.lookAheadLines = c.lookAhead;
            src.bytesPerLine = int64_t(c.width) * c.channels;
            src.width = c.width;
            src.height = c.height;
            src.channels = c.channels;
            const int srcOrder[4] = {caseNo % 3, (caseNo + 1) % 3, (caseNo + 2) % 3, 3};
            std::copy(srcOrder, srcOrder + 4, src.order);
            const std::vector<int32_t> cols = [&] {
                std::vector<int32_t> v(size_t(c.width));
                for (int32_t x = 0; x < c.width; ++x)
                    v[size_t(x)] = x;
                return v;
            }();
            // The window around the source's corners turned into the
            // deskewed frame, with a margin.
            const double t = -c.angle * 0.01745329, cs = std::cos(t), sn = std::sin(t);
            double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            for (const double X : {0.0, double(c.width)})
                for (const double Y : {0.0, double(c.height + c.lookAhead)}) {
                    x0 = std::min(x0, X * cs + Y * sn);
                    x1 = std::max(x1, X * cs + Y * sn);
                    y0 = std::min(y0, Y * cs - X * sn);
                    y1 = std::max(y1, Y * cs - X * sn);
                }
            Geometry g;
            g.outAngle = c.angle;
            g.begX = int32_t(std::floor(x0)) - 3;
            g.endX = int32_t(std::ceil(x1)) + 3;
            g.begY = int32_t(std::floor(y0)) - 3;
            g.endY = int32_t(std::ceil(y1)) + 3;
            const int32_t w = g.endX - g.begX, h = g.endY - g.begY;
            OutputTarget out;
            out.channels = c.outChannels;
            out.bytesPerLine = int64_t(w) * c.outChannels;
            const int dstOrder[4] = {(caseNo + 2) % 3, caseNo % 3, (caseNo + 1) % 3, 3};
            std::copy(dstOrder, dstOrder + 4, out.order);
            out.fill[0] = 9;
            out.fill[1] = 180;
            out.fill[2] = 77;
            std::vector<uint8_t> fast(size_t(out.bytesPerLine) * size_t(h), 0xA5);
            out.pixels = fast.data();
            renderWindow(src, g, out);
            const RuleAngle a = croptest::ruleAngle(c.angle);
            int64_t inside = 0;
            for (int32_t oy = 0; oy < h; ++oy)
                for (int32_t ox = 0; ox < w; ++ox) {
                    uint8_t want[4] = {0, 0, 0, 0};
                    plainPixel(src, out, cols, a, g.begX + ox, g.begY + oy, want);
                    for (int k = 0; k < c.outChannels; ++k)
                        ASSERT_EQ(fast[size_t(oy) * size_t(out.bytesPerLine) + size_t(ox * c.outChannels + k)],
                                  want[k])
                            << "at " << ox << "," << oy << " byte " << k;
                    const croptest::RulePoint p = croptest::rulePoint(a, g.begX + ox, g.begY + oy);
                    inside += p.col >= 0 && p.row >= 0 && p.col < c.width && p.row < src.rows() ? 1 : 0;
                }
            // The whole source lies inside the window.
            EXPECT_GE(inside, int64_t(c.width) * (c.height + c.lookAhead) * 9 / 10);
        }
    }
    lvprim::usePortableKernels(false);
}

} // namespace
