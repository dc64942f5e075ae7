// The output builder's optional steps: the mask, the infrared output, the
// calibration-line attenuation, switching the backing to the pad colour and
// the pad noise. Small strips with exact outputs, and a table of windows
// where every byte (image, mask, infrared) is compared with the per-pixel
// rules written out plainly here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cropdeskew/detection/private_random.h"
#include "cropdeskew/engine/output_builder.h"
#include "noise_bytes.h"
#include "output_rule.h"

namespace {

using namespace lv::cdc;
using croptest::noiseImage;

// A strip of w x h pixels of ch channels in RGB order, one buffer.
struct Strip {
    std::vector<uint8_t> bytes;
    SourceView view;
    Strip(int32_t w, int32_t h, int ch, std::vector<uint8_t> data) : bytes(std::move(data))
    {
        view.strip = bytes.data();
        view.width = w;
        view.height = h;
        view.channels = ch;
        view.bytesPerLine = int64_t(w) * ch;
        for (int k = 0; k < 4; ++k)
            view.order[k] = ch == 1 ? 0 : k;
        view.sequence = ch == 4 ? 2 : ch == 3 ? 1 : 0;
    }
};

Geometry window(double angle, int32_t begX, int32_t endX, int32_t begY, int32_t endY)
{
    Geometry g;
    g.outAngle = angle;
    g.begX = begX;
    g.endX = endX;
    g.begY = begY;
    g.endY = endY;
    return g;
}

// Output buffers of a window, with the target that points at them.
struct Output {
    std::vector<uint8_t> image, mask, ir;
    OutputTarget target;
    Output(const Geometry &g, int channels, uint8_t fill)
    {
        const int32_t w = g.endX - g.begX, h = g.endY - g.begY;
        image.assign(size_t(w) * size_t(h) * size_t(channels), 0xA5);
        target.pixels = image.data();
        target.bytesPerLine = int64_t(w) * channels;
        target.channels = channels;
        for (int k = 0; k < 4; ++k)
            target.order[k] = channels == 1 ? 0 : k;
        target.fill[0] = target.fill[1] = target.fill[2] = fill;
    }
    void withMask(const Geometry &g)
    {
        mask.assign(size_t(g.endX - g.begX) * size_t(g.endY - g.begY), 0x5A);
        target.mask = mask.data();
        target.maskBytesPerLine = g.endX - g.begX;
    }
    void withIr(const Geometry &g)
    {
        ir.assign(size_t(g.endX - g.begX) * size_t(g.endY - g.begY), 0x77);
        target.irPixels = ir.data();
        target.irBytesPerLine = g.endX - g.begX;
    }
};

// Calibration marks on a gray and on a colour strip at angle 0: bit 7 of
// a row mark adds its low bits to the column's shift (a shift of 8 or more
// leaves the pixel), without bit 7 the column's shift alone counts; a zero
// mark on either side turns the step off.
TEST(OutputSteps, CalibrationMarksDarkenByTheirShift)
{
    struct Row {
        uint8_t lineMark, colMark;
        uint8_t gray;   // from 200
        uint8_t rgb[3]; // from (200, 100, 50), luminance 124
    } const rows[] = {
        {0x00, 2, 200, {200, 100, 50}}, // no row mark
        {0x01, 0, 200, {200, 100, 50}}, // no column mark
        {0x01, 2, 150, {169, 69, 19}},  // shift 2: 200 - 50; colour less 124 >> 2 = 31
        {0x05, 1, 100, {138, 38, 0}},   // shift 1 (row bits unused without bit 7); 50 - 62 stops at 0
        {0x81, 2, 175, {185, 85, 35}},  // shift 2 + 1
        {0x81, 8, 200, {200, 100, 50}}, // column shift 8: left as it is
        {0x87, 3, 200, {200, 100, 50}}, // 3 + 7 reaches 8
        {0x83, 4, 199, {200, 100, 50}}, // 4 + 3 = 7: 200 - 1; 124 >> 7 = 0
    };
    for (int ch : {1, 3}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(testing::Message() << ch << " channels, marks " << int(r.lineMark) << "/" << int(r.colMark));
            const int32_t w = 4, h = 3;
            std::vector<uint8_t> px;
            for (int32_t i = 0; i < w * h; ++i) {
                if (ch == 1)
                    px.push_back(200);
                else
                    px.insert(px.end(), {200, 100, 50});
            }
            Strip s(w, h, ch, px);
            const Geometry g = window(0, 0, w, 0, h);
            Output o(g, ch, 255);
            // Row 1 and column 2 carry the marks; everything else is 0.
            const uint8_t lineMarks[h] = {0, r.lineMark, 0};
            const uint8_t colMarks[w] = {0, 0, r.colMark, 0};
            o.target.lineMarks = lineMarks;
            o.target.colMarks = colMarks;
            EXPECT_FALSE(renderWindow(s.view, g, o.target));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t *p = o.image.data() + (size_t(y) * w + size_t(x)) * size_t(ch);
                    const bool marked = y == 1 && x == 2;
                    if (ch == 1) {
                        EXPECT_EQ(p[0], marked ? r.gray : 200) << x << "," << y;
                    } else {
                        for (int k = 0; k < 3; ++k)
                            EXPECT_EQ(p[k], marked ? r.rgb[k] : px[size_t(k)]) << x << "," << y << " channel " << k;
                    }
                }
        }
    }
}

// The mask: 0 where padded, 255 on the document; on a dark backing 1 where
// the value lies within the backing's difference of its level or the
// infrared sample is bright (176 or more).
TEST(OutputSteps, MaskMarksPadBackingAndDocument)
{
    // One gray row: values against the backing level 30, difference 10.
    const std::vector<uint8_t> values = {35, 45, 25, 20, 30, 40, 21, 200};
    const std::vector<uint8_t> irRow = {0, 0, 0, 0, 0, 0, 176, 175};
    struct Case {
        bool dark, ir;
        std::vector<uint8_t> mask; // window -1 .. 8: one pad column on each side
    } const cases[] = {
        {false, false, {0, 255, 255, 255, 255, 255, 255, 255, 255, 0}},
        {true, false, {0, 1, 255, 1, 255, 1, 255, 1, 255, 0}},
        // 21 is within the difference anyway; 175 does not mark 200.
        {true, true, {0, 1, 255, 1, 255, 1, 255, 1, 255, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dark " << c.dark << ", infrared " << c.ir);
        Strip s(int32_t(values.size()), 1, 1, values);
        const Geometry g = window(0, -1, int32_t(values.size()) + 1, 0, 1);
        Output o(g, 1, 255);
        o.withMask(g);
        const uint8_t *irRows[1] = {irRow.data()};
        if (c.ir)
            o.target.irRows = irRows;
        o.target.darkBacking = c.dark;
        o.target.backingLum = 30;
        o.target.backingLumDiff = 10;
        EXPECT_TRUE(renderWindow(s.view, g, o.target));
        EXPECT_EQ(o.mask, c.mask);
    }
    // A bright infrared sample marks a value far from the level.
    const std::vector<uint8_t> far = {200, 200};
    const std::vector<uint8_t> irFar = {176, 175};
    Strip s(2, 1, 1, far);
    const Geometry g = window(0, 0, 2, 0, 1);
    Output o(g, 1, 255);
    o.withMask(g);
    const uint8_t *irRows[1] = {irFar.data()};
    o.target.irRows = irRows;
    o.target.darkBacking = true;
    o.target.backingLum = 30;
    o.target.backingLumDiff = 10;
    renderWindow(s.view, g, o.target);
    EXPECT_EQ(o.mask, (std::vector<uint8_t>{1, 255}));
}

// The infrared output takes the nearest sample of the point's own column
// (no column map); outside points keep what the buffer held, rows without
// an infrared line read 0.
TEST(OutputSteps, InfraredOutputIsTheNearestSampleOfItsOwnColumn)
{
    const int32_t w = 5, h = 3;
    Strip s(w, h, 1, std::vector<uint8_t>(size_t(w * h), 100));
    const std::vector<uint8_t> ir0 = {10, 11, 12, 13, 14}, ir2 = {30, 31, 32, 33, 34};
    const uint8_t *irRows[h] = {ir0.data(), nullptr, ir2.data()};
    const Geometry g = window(0, -1, w, 0, h);
    Output o(g, 1, 255);
    o.withIr(g);
    o.target.irRows = irRows;
    const int32_t columns[w] = {4, 4, 2, 3, 0}; // the image reads others
    o.target.columns = columns;
    renderWindow(s.view, g, o.target);
    EXPECT_EQ(o.ir, (std::vector<uint8_t>{0x77, 10, 11, 12, 13, 14, 0x77, 0, 0, 0, 0, 0, 0x77, 30, 31, 32, 33, 34}));
    // Without an infrared destination nothing is written there, and the
    // image is that of the plain loop.
    Output plain(g, 1, 255);
    plain.target.columns = columns;
    renderWindow(s.view, g, plain.target);
    EXPECT_EQ(plain.image, o.image);
}

// Switching by the document rectangle, the region-of-interest map and the
// background line pair: which inside points stay document.
TEST(OutputSteps, SwitchingPadsTheBacking)
{
    const int32_t w = 8, h = 4;
    std::vector<uint8_t> px(size_t(w * h));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(100 + i);
    Strip s(w, h, 1, px);
    const Geometry g = window(0, 0, w, 0, h);
    const auto run = [&](const BackingRule &rule, bool *padded) {
        Output o(g, 1, 7);
        o.withMask(g);
        o.target.backing = &rule;
        *padded = renderWindow(s.view, g, o.target);
        std::string pattern; // D document, p padded; the mask agrees
        for (int32_t i = 0; i < w * h; ++i) {
            const bool doc = o.image[size_t(i)] != 7;
            EXPECT_EQ(doc ? px[size_t(i)] : 7, o.image[size_t(i)]);
            EXPECT_EQ(o.mask[size_t(i)], doc ? 255 : 0);
            pattern += doc ? 'D' : 'p';
        }
        return pattern;
    };
    bool padded = false;
    // Document rectangle: corner (2, 1), 3 x 2, upright.
    BackingRule rect;
    rect.docLeft = 2;
    rect.docTop = 1;
    rect.docWidth = 3;
    rect.docHeight = 2;
    EXPECT_EQ(run(rect, &padded), "pppppppp"
                                  "ppDDDppp"
                                  "ppDDDppp"
                                  "pppppppp");
    EXPECT_TRUE(padded);
    // Turned by 90 degrees (sin -1, cos 0 of minus the angle): the rows of
    // the strip are the rectangle's columns.
    rect.docSin = -2048;
    rect.docCos = 0;
    rect.docLeft = 1;
    rect.docTop = 3;
    EXPECT_EQ(run(rect, &padded), "pppppppp"
                                  "pDDppppp"
                                  "pDDppppp"
                                  "pDDppppp");
    // Region of interest at half the scale: 4 x 2 samples.
    const uint8_t roi[2][4] = {{0, 255, 0, 0}, {0, 0, 1, 1}};
    BackingRule byRoi = rect; // the map decides before the rectangle
    byRoi.roi = &roi[0][0];
    byRoi.roiStride = 4;
    byRoi.roiRows = 2;
    byRoi.roiColumns = 4;
    byRoi.roiScaleX = byRoi.roiScaleY = 2048;
    EXPECT_EQ(run(byRoi, &padded), "ppDDpppp"
                                   "ppDDpppp"
                                   "ppppDDDD"
                                   "ppppDDDD");
    // A map with fewer rows than the strip: the rows below it are backing.
    byRoi.roiRows = 1;
    EXPECT_EQ(run(byRoi, &padded), "ppDDpppp"
                                   "ppDDpppp"
                                   "pppppppp"
                                   "pppppppp");
    // Nothing padded when the whole strip is document.
    BackingRule all;
    all.docWidth = w;
    all.docHeight = h;
    EXPECT_EQ(run(all, &padded), std::string(size_t(w * h), 'D'));
    EXPECT_FALSE(padded);
}

// The line-pair test on a strip whose backing is 40 and whose document
// (columns 10..19) is 200: an edge marks the document outright, otherwise
// the neighbours decide; below the edge map the pixel's own value does.
TEST(OutputSteps, LinePairTestCountsBackingNeighbours)
{
    const int32_t w = 30, h = 4;
    std::vector<uint8_t> px(size_t(w * h), 40);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 10; x < 20; ++x)
            px[size_t(y * w + x)] = 200;
    Strip s(w, h, 1, px);
    const std::vector<int32_t> line(size_t(w), 40);
    // Edge map of two sample rows at full scale; row 0 marks column 5.
    std::vector<uint8_t> edge(size_t(2 * w), 0);
    edge[5] = 0x80;
    BackingRule rule;
    rule.line1 = rule.line2 = line.data();
    rule.lineSize = w;
    rule.edge = edge.data();
    rule.edgeStride = w;
    rule.sampleWidth = w;
    rule.sampleRows = 2;
    rule.edgeScaleX = rule.edgeScaleY = 2048;
    rule.lumDiff = 10;
    // Two neighbours each side, two columns apart; document when fewer than
    // 4 of 5 (with itself) and fewer than 2 on either side look like the
    // backing.
    rule.scanStep = 2;
    rule.scanCount = 2;
    rule.scanMax = 4;
    rule.scanSideMax = 2;
    const Geometry g = window(0, 0, w, 0, h);
    Output o(g, 1, 255);
    o.target.backing = &rule;
    EXPECT_TRUE(renderWindow(s.view, g, o.target));
    for (int32_t y = 0; y < h; ++y) {
        std::string pattern;
        for (int32_t x = 0; x < w; ++x)
            pattern += o.image[size_t(y * w + x)] == 255 ? 'p' : 'D';
        SCOPED_TRACE(testing::Message() << "row " << y);
        // In the map, the document's columns 10, 11, 18 and 19 see two
        // backing neighbours on one side and count as backing; the edge at
        // column 5 is document. Below the map a value far from both lines
        // (200) is document by itself.
        if (y == 0)
            EXPECT_EQ(pattern, "pppppDppppppDDDDDDpppppppppppp");
        else if (y == 1)
            EXPECT_EQ(pattern, "ppppppppppppDDDDDDpppppppppppp");
        else
            EXPECT_EQ(pattern, "ppppppppppDDDDDDDDDDpppppppppp");
    }
    // At 60 dpi the step computes to 0 and is raised to one column.
    BackingRule low;
    setScanSteps(60, &low);
    EXPECT_EQ(low.scanStep, 1);
    EXPECT_EQ(low.scanCount, 3);
    EXPECT_EQ(low.scanMax, 6);
    EXPECT_EQ(low.scanSideMax, 3);
    setScanSteps(300, &low);
    EXPECT_EQ(low.scanStep, 2);
    EXPECT_EQ(low.scanCount, 15);
    EXPECT_EQ(low.scanMax, 26);
    EXPECT_EQ(low.scanSideMax, 14);
}

// The document rectangle of the crop step's edge points: the corner where
// the top and left lines meet, the extents between the lines, sin and cos
// of minus the angle times 2048, truncated. Points of a known rectangle at
// several angles give it back within the truncation of each line.
TEST(OutputSteps, DocumentRectangleFromTheEdgePoints)
{
    {
        // Upright: the lines are rows and columns.
        const int32_t top[2] = {50, 20}, left[2] = {10, 60}, right[2] = {110, 70}, bottom[2] = {60, 90};
        BackingRule r;
        setDocumentRectangle(0.0, top, left, right, bottom, &r);
        EXPECT_EQ(r.docLeft, 10);
        EXPECT_EQ(r.docTop, 20);
        EXPECT_EQ(r.docWidth, 100);
        EXPECT_EQ(r.docHeight, 70);
        EXPECT_EQ(r.docSin, 0);
        EXPECT_EQ(r.docCos, 2048);
    }
    for (double angle : {-10.0, -3.3, 0.7, 4.0, 10.0}) {
        SCOPED_TRACE(angle);
        // A rectangle with its corner at strip point (300, 150), 400 by
        // 250 in the deskewed frame; one point on each line.
        const double t = -angle * 0.01745329, c = std::cos(t), n = std::sin(t);
        const double x0 = 300 * c + 150 * n, y0 = -300 * n + 150 * c; // the corner, deskewed
        const auto strip = [&](double x, double y, int32_t p[2]) {
            p[0] = int32_t(std::lround(x * c - y * n));
            p[1] = int32_t(std::lround(x * n + y * c));
        };
        int32_t top[2], left[2], right[2], bottom[2];
        strip(x0 + 170, y0, top);
        strip(x0, y0 + 90, left);
        strip(x0 + 400, y0 + 30, right);
        strip(x0 + 260, y0 + 250, bottom);
        BackingRule r;
        setDocumentRectangle(angle, top, left, right, bottom, &r);
        EXPECT_NEAR(r.docLeft, 300, 1);
        EXPECT_NEAR(r.docTop, 150, 1);
        EXPECT_NEAR(r.docWidth, 400, 2);
        EXPECT_NEAR(r.docHeight, 250, 2);
        EXPECT_EQ(r.docSin, int32_t(n * 2048));
        EXPECT_EQ(r.docCos, int32_t(c * 2048));
    }
}

// Pad noise: every pad pixel gets the colour plus -6..6 per channel from
// the call's own generator (R, G, B in turn), clamped to 0..255; inside
// pixels and the process's rand() stay as they were.
TEST(OutputSteps, PadNoiseFollowsTheCallsGenerator)
{
    const int32_t w = 6, h = 5;
    for (int ch : {1, 3, 4}) {
        for (bool byMask : {false, true}) {
            SCOPED_TRACE(testing::Message() << ch << " channels, by mask " << byMask);
            Strip s(w, h, ch, noiseImage(size_t(w * h * ch), 3));
            const Geometry g = window(3.0, -2, w + 1, -1, h + 1);
            Output o(g, ch, 255);
            o.withMask(g);
            ASSERT_TRUE(renderWindow(s.view, g, o.target));
            const std::vector<uint8_t> rendered = o.image;
            std::srand(77);
            const int expectRand = std::rand();
            std::srand(77);
            const uint8_t colour[3] = {250, 3, 128};
            padWithNoise(s.view, g, o.target, byMask, colour, 1234);
            EXPECT_EQ(std::rand(), expectRand);
            PrivateRandom random{1234};
            const int comps = ch == 1 ? 1 : 3;
            const uint8_t grayColour = uint8_t(0.299 * 250 + 0.587 * 3 + 0.114 * 128 + 0.5);
            const int32_t ww = g.endX - g.begX;
            int64_t pads = 0;
            for (int32_t i = 0; i < ww * (g.endY - g.begY); ++i) {
                const uint8_t *p = o.image.data() + size_t(i) * size_t(ch);
                const uint8_t *before = rendered.data() + size_t(i) * size_t(ch);
                // The mask's pad pixels are the window's outside points here.
                if (o.mask[size_t(i)] != 0) {
                    EXPECT_TRUE(std::equal(p, p + ch, before)) << i;
                    continue;
                }
                ++pads;
                for (int k = 0; k < comps; ++k) {
                    const int base = comps == 1 ? grayColour : colour[k];
                    EXPECT_EQ(p[k], std::clamp(base - 6 + random.next() % 13, 0, 255)) << i << " channel " << k;
                }
                if (ch == 4) {
                    EXPECT_EQ(p[3], 0);
                }
            }
            EXPECT_GT(pads, 10);
        }
    }
}

// Re-padding with the document's own background: a page of one colour on a
// white pad gets that colour (with noise) in its pad; a page without any
// pad keeps every byte.
TEST(OutputSteps, RepaddingTakesTheDocumentsColour)
{
    const int32_t w = 150, h = 150;
    std::vector<uint8_t> px;
    for (int32_t i = 0; i < w * h; ++i)
        px.insert(px.end(), {200, 170, 120});
    Strip s(w, h, 3, px);
    const Geometry g = window(2.0, -8, w + 8, -8, h + 8);
    Output o(g, 3, 255);
    o.withMask(g);
    const bool padded = renderWindow(s.view, g, o.target);
    ASSERT_TRUE(padded);
    uint8_t colour[3] = {0, 0, 0};
    ASSERT_TRUE(repadWithDocumentColour(s.view, g, o.target, false, padded, 100, 100, 5, colour));
    EXPECT_NEAR(colour[0], 200, 4);
    EXPECT_NEAR(colour[1], 170, 4);
    EXPECT_NEAR(colour[2], 120, 4);
    // The corner is a pad pixel: near the found colour now, not white.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(o.image[size_t(k)], colour[k], 6);
}

// Every byte of image, mask and infrared output against the rules written
// out per pixel, for windows that cross every edge, with the steps on and
// off, at angles that send both workers' rows through strip and pad.
struct Steps {
    bool mask, dark, ir, cal, rect;
};

struct Want {
    uint8_t px[4] = {0, 0, 0, 0};
    int mask = -1, ir = -1; // -1: untouched
};

Want rulePixel(const SourceView &src, const OutputTarget &out, const Steps &st, const std::vector<uint8_t> &lineMarks,
               const std::vector<uint8_t> &colMarks, const std::vector<std::vector<uint8_t>> &irLines,
               const BackingRule &rect, croptest::RuleAngle a, int64_t x, int64_t y)
{
    Want r;
    const int comps = src.channels == 1 ? 1 : 3;
    const auto at = [&](int k) { return out.channels == 1 ? 0 : out.order[k]; };
    const croptest::RulePoint p = croptest::rulePoint(a, x, y);
    const int64_t ix = p.col, iy = p.row;
    const auto pad = [&] {
        for (int k = 0; k < (out.channels == 1 ? 1 : 3); ++k)
            r.px[at(k)] = out.fill[k];
    };
    if (ix < 0 || iy < 0 || ix >= src.width || iy >= src.rows()) {
        pad();
        if (st.mask)
            r.mask = 0;
        return r;
    }
    if (st.ir)
        r.ir = irLines[size_t(iy)][size_t(ix)];
    if (st.rect) {
        const int64_t u = ((ix - rect.docLeft) * rect.docCos + (iy - rect.docTop) * rect.docSin) >> 11;
        const int64_t v = ((rect.docLeft - ix) * rect.docSin + (iy - rect.docTop) * rect.docCos) >> 11;
        if (!(u >= 0 && u < rect.docWidth && v >= 0 && v < rect.docHeight)) {
            pad();
            if (st.mask)
                r.mask = 0;
            return r;
        }
    }
    const uint8_t *r0 = src.row(int32_t(iy));
    const uint8_t *r1 = src.row(int32_t(std::min<int64_t>(iy + 1, src.rows() - 1)));
    const int64_t c0 = ix * src.channels, c1 = std::min<int64_t>(ix + 1, src.width - 1) * src.channels;
    int v[3] = {0, 0, 0};
    for (int k = 0; k < comps; ++k) {
        const int s = src.channels == 1 ? 0 : src.order[k];
        v[k] = croptest::ruleBlend(r0 + s, r1 + s, c0, c1, p.fx, p.fy);
    }
    if (st.cal) {
        const int64_t row = std::clamp<int64_t>((p.sy + 1024) >> 11, 0, src.rows() - 1);
        const int lm = row < src.height ? lineMarks[size_t(row)] : 0;
        const int m = colMarks[size_t(std::min<int64_t>((p.sx + 1024) >> 11, src.width - 1))];
        int e = 8;
        if (lm != 0 && m != 0) {
            if ((lm & 0x80) != 0)
                e = m >= 8 ? 8 : std::min(m + (lm & 0x7f), 8);
            else
                e = m;
        }
        if (e < 8) {
            if (comps == 1) {
                v[0] -= v[0] >> e;
            } else {
                const int d = croptest::ruleLum(v[0], v[1], v[2]) >> e;
                for (int k = 0; k < 3; ++k)
                    v[k] = std::max(0, v[k] - d);
            }
        }
    }
    if (out.channels == 1)
        r.px[0] = uint8_t(comps == 1 ? v[0] : croptest::ruleLum(v[0], v[1], v[2]));
    else
        for (int k = 0; k < 3; ++k)
            r.px[at(k)] = uint8_t(v[comps == 1 ? 0 : k]);
    if (out.channels == 4)
        r.px[out.order[3]] = 0;
    if (st.mask) {
        r.mask = 255;
        if (st.dark) {
            const int l = comps == 1 ? v[0] : croptest::ruleLum(v[0], v[1], v[2]);
            const int irv = st.ir ? irLines[size_t(iy)][size_t(ix)] : 0;
            if (irv >= 176 || std::abs(l - out.backingLum) < out.backingLumDiff)
                r.mask = 1;
        }
    }
    return r;
}

TEST(OutputSteps, EveryByteFollowsTheRulesWithTheStepsOnAndOff)
{
    struct Case {
        double angle;
        int32_t width, height, lookAhead;
        int channels, outChannels;
        int32_t begX, endX, begY, endY;
    } const cases[] = {
        {0.0, 40, 30, 0, 1, 1, -3, 43, -2, 33},    {0.8, 61, 47, 5, 3, 3, -6, 66, -5, 55},
        {-4.5, 70, 51, 0, 4, 4, -9, 75, -7, 57},   {9.5, 55, 66, 8, 3, 4, -12, 60, -10, 80},
        {-10.0, 48, 39, 3, 4, 3, -10, 55, -9, 47}, {90.0, 20, 30, 0, 1, 1, -2, 32, -22, 2},
        {-2.3, 52, 41, 4, 3, 1, -6, 58, -5, 48},   {5.1, 44, 37, 0, 4, 1, -7, 50, -6, 42},
    };
    const Steps steps[] = {
        {false, false, false, false, false}, {true, false, false, false, false}, {true, true, false, false, false},
        {true, true, true, false, false},    {false, false, true, false, false}, {false, false, false, true, false},
        {false, false, false, false, true},  {true, true, true, true, true},
    };
    for (const Case &c : cases) {
        const int64_t bpl = int64_t(c.width) * c.channels;
        const std::vector<uint8_t> strip = noiseImage(size_t(bpl * c.height), uint32_t(c.width * 7 + c.height));
        const std::vector<uint8_t> next = noiseImage(size_t(bpl * c.lookAhead) + 1, 41);
        SourceView src;
        src.strip = strip.data();
        src.lookAhead = c.lookAhead > 0 ? next.data() : nullptr;
        src.lookAheadLines = c.lookAhead;
        src.bytesPerLine = bpl;
        src.width = c.width;
        src.height = c.height;
        src.channels = c.channels;
        const int srcOrder[4] = {2, 0, 1, 3};
        std::copy(srcOrder, srcOrder + 4, src.order);
        // Marks: rows and columns in bands, with and without bit 7.
        std::vector<uint8_t> lineMarks(size_t(c.height)), colMarks(size_t(c.width));
        for (int32_t y = 0; y < c.height; ++y)
            lineMarks[size_t(y)] = uint8_t(y % 5 == 0 ? 0 : y % 3 == 0 ? 0x80 | (y % 4) : y % 4);
        for (int32_t x = 0; x < c.width; ++x)
            colMarks[size_t(x)] = uint8_t(x % 6 == 0 ? 0 : x % 9);
        // Infrared lines for the strip and look-ahead rows, every third row
        // missing (read as 0).
        std::vector<std::vector<uint8_t>> irLines;
        std::vector<const uint8_t *> irRows;
        for (int32_t y = 0; y < src.rows(); ++y) {
            irLines.push_back(y % 3 == 2 ? std::vector<uint8_t>(size_t(c.width), 0)
                                         : noiseImage(size_t(c.width), uint32_t(y + 500)));
            irRows.push_back(y % 3 == 2 ? nullptr : irLines.back().data());
        }
        BackingRule rect;
        const Geometry g = window(c.angle, c.begX, c.endX, c.begY, c.endY);
        setDocumentRectangle(window(c.angle, c.begX + 8, c.endX - 8, c.begY + 6, c.endY - 6), &rect);
        const croptest::RuleAngle a = croptest::ruleAngle(c.angle);
        for (const Steps &st : steps) {
            SCOPED_TRACE(testing::Message()
                         << "angle " << c.angle << ", " << c.channels << " to " << c.outChannels << ", mask " << st.mask
                         << " dark " << st.dark << " ir " << st.ir << " marks " << st.cal << " switching " << st.rect);
            Output o(g, c.outChannels, 0);
            const int dstOrder[4] = {1, 2, 0, 3};
            std::copy(dstOrder, dstOrder + 4, o.target.order);
            o.target.fill[0] = 250;
            o.target.fill[1] = 17;
            o.target.fill[2] = 128;
            if (st.mask)
                o.withMask(g);
            o.target.darkBacking = st.dark;
            o.target.backingLum = 110;
            o.target.backingLumDiff = 40;
            if (st.ir) {
                o.withIr(g);
                o.target.irRows = irRows.data();
            }
            if (st.cal) {
                o.target.lineMarks = lineMarks.data();
                o.target.colMarks = colMarks.data();
            }
            if (st.rect)
                o.target.backing = &rect;
            renderWindow(src, g, o.target);
            const int32_t w = c.endX - c.begX, h = c.endY - c.begY;
            for (int32_t oy = 0; oy < h; ++oy)
                for (int32_t ox = 0; ox < w; ++ox) {
                    const Want want =
                        rulePixel(src, o.target, st, lineMarks, colMarks, irLines, rect, a, c.begX + ox, c.begY + oy);
                    const size_t i = size_t(oy) * size_t(w) + size_t(ox);
                    for (int k = 0; k < c.outChannels; ++k)
                        ASSERT_EQ(o.image[i * size_t(c.outChannels) + size_t(k)], want.px[k])
                            << "at " << ox << "," << oy << " byte " << k;
                    if (st.mask) {
                        ASSERT_EQ(o.mask[i], want.mask) << "mask at " << ox << "," << oy;
                    }
                    if (st.ir) {
                        ASSERT_EQ(int(o.ir[i]), want.ir < 0 ? 0x77 : want.ir) << "infrared at " << ox << "," << oy;
                    }
                }
        }
    }
}

} // namespace
