// The ID card's geometry, templates, edge profiles and the rear-side check on
// 100-dpi planes drawn here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cropdeskew/detection/id_card.h"

namespace {

using namespace lv::cdc::idcard;

TEST(IdCard, GeometryOfTheCardAtOneHundredDpi)
{
    struct Row {
        bool landscape, expand;
        int32_t cardX, cardY, allowX, allowY, margin;
    };
    // The sizes are 3.14 and 1.89 inches in pixels. Portrait swaps them, while expansion widens
    // only the allowances, from 36 to 42, and leaves the margin alone.
    const Row rows[] = {
        {true, false, 314, 189, 36, 36, 76},
        {true, true, 314, 189, 42, 42, 76},
        {false, false, 189, 314, 36, 36, 76},
        {false, true, 189, 314, 42, 42, 76},
    };
    for (const Row &r : rows) {
        const CardGeometry g = cardGeometry(r.landscape, r.expand);
        EXPECT_EQ(g.cardX, r.cardX);
        EXPECT_EQ(g.cardY, r.cardY);
        EXPECT_EQ(g.allowX, r.allowX);
        EXPECT_EQ(g.allowY, r.allowY);
        EXPECT_EQ(g.planeMargin, r.margin);
    }
}

TEST(IdCard, OnlyScansAboutTheCardsSizeAreExamined)
{
    struct Row {
        bool expand;
        int32_t w100, h100;
        bool fits;
    };
    // The upper limits in these rows equal the card plus two allowances plus 20 pixels, exclusive:
    // 314 + 2 * 36 + 20 = 406 across and 189 + 2 * 36 + 20 = 281 down. With the allowance of 42
    // they become 418 and 293.
    const Row rows[] = {
        {false, 450, 290, false}, // 4.5 x 2.9 inch: 450 is not below 406
        {true, 450, 290, false},  // with the wider allowance the limit is 418
        {false, 360, 230, true},  // 3.6 x 2.3 inch
        {false, 300, 180, false}, // 3.0 x 1.8 inch: narrower than 310
        {false, 310, 185, true},  // the card less 4 pixels either way
        {false, 309, 185, false}, {false, 310, 184, false}, {false, 405, 280, true}, // last sizes below the limits
        {false, 406, 280, false}, {false, 405, 281, false}, {true, 417, 292, true},  {true, 418, 292, false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(scanFitsCard(cardGeometry(true, r.expand), r.w100, r.h100), r.fits) << r.w100 << " x " << r.h100;
}

TEST(IdCard, TemplateThresholdsAtOneHundredDpi)
{
    struct Row {
        Template t;
        int32_t threshold;
    };
    const Row rows[] = {
        {Template::P1, 792}, {Template::P2, 664}, {Template::P3, 748}, {Template::A, 1574}, {Template::B, 1988}};
    for (const Row &r : rows)
        EXPECT_EQ(templateThreshold(r.t, 314, 100), r.threshold) << int(r.t);
    EXPECT_EQ(voteBand(100), 4);
    // 0.04 inch at 10 dpi is less than half a pixel, yet the band is still one line and not empty.
    EXPECT_EQ(voteBand(10), 1);
}

TEST(IdCard, TemplateRunsAndScores)
{
    // The runs of weight 2, columns 26-186 and 206-279, are the same columns that rearPrint marks
    // for the two-block layout. The checks below read both sides of the run boundaries, so a shift
    // by one pixel fails.
    const std::vector<int32_t> a = templateWeights(Template::A, 314, 100);
    // This has to stop the test on a mismatch, because the lines below index up to column 280.
    ASSERT_EQ(a.size(), 314u);
    EXPECT_EQ(a[9], 0);
    EXPECT_EQ(a[10], -1);
    EXPECT_EQ(a[25], -1);
    EXPECT_EQ(a[26], 2);
    EXPECT_EQ(a[186], 2);
    EXPECT_EQ(a[187], -4);
    EXPECT_EQ(a[205], -4);
    EXPECT_EQ(a[206], 2);
    EXPECT_EQ(a[279], 2);
    EXPECT_EQ(a[280], 0);
    // A template longer than the line: the runs past its end are dropped.
    const std::vector<int32_t> shortP3 = templateWeights(Template::P3, 230, 100);
    EXPECT_EQ(shortP3[219], -1);
    EXPECT_EQ(shortP3[220], 2);
    EXPECT_EQ(shortP3[229], 2);

    // The weights are laid over the votes from the start given last. At start 0 the sum is 1 * 4 -
    // 2 * 5 + 3 * 6 = 12.
    const std::vector<int32_t> w = {1, -2, 3};
    const int32_t votes[] = {4, 5, 6, 7};
    EXPECT_EQ(templateScore(w, votes, 4, 0), 4 - 10 + 18);
    // At start 2 the third weight falls on index 4, past the votes, and adds nothing: 6 - 2 * 7 =
    // -8.
    EXPECT_EQ(templateScore(w, votes, 4, 2), 6 - 14);   // past the end reads 0
    EXPECT_EQ(templateScore(w, votes, 4, -1), -8 + 15); // before the start too
    EXPECT_EQ(templateScore(w, votes, 4, 5), 0);
}

TEST(IdCard, EdgeProfilesCountStrongEdgesAndWidenChromaEdges)
{
    // 8 x 7 plane, stride 10: strong edges in column 1 (rows 0-2) and row 5
    // (columns 3-5); one chroma edge at (6, 3).
    const int32_t w = 8, h = 7, stride = 10;
    // Each line has two spare bytes after its 8 pixels, so a count that steps by width instead of
    // stride goes wrong.
    std::vector<uint8_t> e(size_t(stride * h), 0);
    for (int y = 0; y < 3; ++y)
        e[size_t(y * stride + 1)] = 0x40;
    for (int x = 3; x < 6; ++x)
        e[size_t(5 * stride + x)] = 0x40;
    e[size_t(3 * stride + 6)] = 0x10;
    // 0x50 carries both the strong and the chroma bit, so reading this byte would show in row 3 of
    // either profile, and widening it by two would reach column 7.
    e[size_t(3 * stride + 9)] = 0x50; // beyond the width: never counted
    // Starting at -1 shows that the call writes each entry itself, the zero ones too, and does not
    // add to what the caller left there.
    std::vector<int32_t> cs(w, -1), rs(h, -1), cc(w, -1), rc(h, -1);
    ASSERT_EQ(countEdgeProfiles(e.data(), w, h, stride, cs.data(), rs.data(), cc.data(), rc.data()), 1);
    EXPECT_EQ(cs, (std::vector<int32_t>{0, 3, 0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(rs, (std::vector<int32_t>{1, 1, 1, 0, 0, 3, 0}));
    EXPECT_EQ(cc, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 5, 0})); // rows 1-5
    // The edge at column 6 widens by two pixels either way, to columns 4-8, and the plane ends at
    // column 7, so the count is 4 where the column profile above gets 5.
    EXPECT_EQ(rc, (std::vector<int32_t>{0, 0, 0, 4, 0, 0, 0}));    // columns 4-7
    // A stride of 7 is shorter than the 8 pixels of a line and is refused, as is a missing plane.
    EXPECT_EQ(countEdgeProfiles(e.data(), w, h, 7, cs.data(), rs.data(), cc.data(), rc.data()), -2);
    EXPECT_EQ(countEdgeProfiles(nullptr, w, h, stride, cs.data(), rs.data(), cc.data(), rc.data()), -2);
}

// A 360 x 230 landscape plane with a card at (20, 33), 314 x 189: its rear's
// dark print near the bottom long side (the two-block layout in rows
// 214-221, the one-block layout in rows 190-213) and chroma edges in a band
// 12 pixels wide along its outline.
struct Plane {
    int32_t w, h, stride;
    std::vector<uint8_t> px;
    // There is no bounds check: an x from w up to stride - 1 lands in the line's padding, and a
    // larger one in the next line.
    uint8_t &at(int32_t x, int32_t y) { return px[size_t(y) * size_t(stride) + size_t(x)]; }
};

// With kY0 at 33 the card ends before row 222 (33 + 189), right where the rear's print ends too.
// Moving the card means moving the rows in rearPrint, which are counted from the top of the plane.
constexpr int32_t kW = 360, kH = 230, kX0 = 20, kY0 = 33, kLong = 314, kShort = 189;

// The 8 bytes of padding keep stride and width apart, so code that mixes them up fails the tests.
Plane blank(int32_t w, int32_t h) { return Plane{w, h, w + 8, std::vector<uint8_t>(size_t((w + 8) * h), 0)}; }

// Rows count from the top of the plane but columns from the card's left side, and both ranges
// leave out their end: from 26 to 187 marks plane columns 46-206.
void markRows(Plane &p, int32_t y0, int32_t y1, int32_t from, int32_t to)
{
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = kX0 + from; x < kX0 + to; ++x)
            p.at(x, y) = 0x40;
}

// The two blocks in rows 214-221 leave columns 187-205 of the card bare. That gap sets the
// two-block layout apart from a solid bar.
Plane rearPrint()
{
    Plane p = blank(kW, kH);
    markRows(p, 214, 222, 26, 187);
    markRows(p, 214, 222, 206, 280);
    markRows(p, 190, 214, 26, 187);
    return p;
}

// Only the chroma bit 0x10 is set, so the strong-edge profiles of this plane are all zero and the
// outline has to come from the chroma edges.
Plane outlineEdges(bool withChroma)
{
    Plane e = blank(kW, kH);
    for (int32_t y = kY0; y < kY0 + kShort; ++y)
        for (int32_t x = kX0; x < kX0 + kLong; ++x) {
            const bool inBand = x < kX0 + 12 || x >= kX0 + kLong - 12 || y < kY0 + 12 || y >= kY0 + kShort - 12;
            e.at(x, y) = inBand && withChroma ? 0x10 : 0;
        }
    return e;
}

Plane rotated180(const Plane &s)
{
    // A box that starts at x0 with length n starts at w - x0 - n afterwards. The card at (20, 33)
    // moves to 360 - 20 - 314 = 26 and 230 - 33 - 189 = 8.
    Plane r = blank(s.w, s.h);
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x)
            r.at(s.w - 1 - x, s.h - 1 - y) = s.px[size_t(y) * size_t(s.stride) + size_t(x)];
    return r;
}

// Turned a quarter clockwise: (x, y) goes to (h - 1 - y, x).
Plane quarterTurn(const Plane &s)
{
    // Width and height swap here, so the card's size swaps as well. What lay along the bottom ends
    // up along the left side, since a large y becomes a small x.
    Plane r = blank(s.h, s.w);
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x)
            r.at(s.h - 1 - y, x) = s.px[size_t(y) * size_t(s.stride) + size_t(x)];
    return r;
}

struct Found {
    int32_t result, isCard, x, y, sx, sy;
};

// Counts the profiles from the edge plane first, then hands them to the check together with both
// planes. Only the mask's size and stride are passed on, so the edge plane must have the same
// ones.
Found checkRear(const Plane &mask, const Plane &edges, bool landscape, int32_t resolution = 100)
{
    std::vector<int32_t> cs(size_t(edges.w)), rs(size_t(edges.h)), cc(size_t(edges.w)), rc(size_t(edges.h));
    EXPECT_EQ(
        countEdgeProfiles(edges.px.data(), edges.w, edges.h, edges.stride, cs.data(), rs.data(), cc.data(), rc.data()),
        1);
    const CardGeometry g = cardGeometry(landscape, false);
    Found f{};
    CardFound out{f.isCard, f.x, f.y, f.sx, f.sy};
    f.result = cdcCheckTaiwanIDCardRear(
        {mask.w, mask.h, mask.stride, resolution, mask.px.data(), edges.px.data(), cs.data(), rs.data(), cc.data(),
         rc.data()},
        {landscape, g.xSize, g.ySize, g.xBorder, g.yBorder, 0x40, 0x10, 4, g.cardX, g.cardY, g.allowX, g.allowY}, &out);
    f.isCard = out.nIsIDCard;
    f.x = out.X;
    f.y = out.Y;
    f.sx = out.SizeX;
    f.sy = out.SizeY;
    return f;
}

// The checks do not stop at the first mismatch, so one failure shows the whole rectangle, and the
// caller's trace names the orientation.
void expectFound(const Found &f, const Found &want)
{
    EXPECT_EQ(f.result, want.result);
    EXPECT_EQ(f.isCard, want.isCard);
    EXPECT_EQ(f.x, want.x);
    EXPECT_EQ(f.y, want.y);
    EXPECT_EQ(f.sx, want.sx);
    EXPECT_EQ(f.sy, want.sy);
}

TEST(IdCardRear, TheDarkPrintLayoutIsFoundInEveryOrientation)
{
    const Plane mask = rearPrint();
    const Plane edges = outlineEdges(true);
    {
        SCOPED_TRACE("print along the bottom");
        expectFound(checkRear(mask, edges, true), {1, 1, kX0, kY0, kLong, kShort});
    }
    {
        SCOPED_TRACE("card upside down: print along the top");
        expectFound(checkRear(rotated180(mask), rotated180(edges), true),
                    {1, 1, kW - kX0 - kLong, kH - kY0 - kShort, kLong, kShort});
    }
    {
        SCOPED_TRACE("portrait, print along the left side");
        // The plane is now 230 x 360, with the card at x = 230 - 33 - 189 = 8 and y = 20, and its
        // long side runs down.
        expectFound(checkRear(quarterTurn(mask), quarterTurn(edges), false),
                    {1, 1, kH - kY0 - kShort, kX0, kShort, kLong});
    }
    {
        SCOPED_TRACE("portrait, print along the right side");
        // The half turn puts the card at (26, 8). The quarter turn then takes it to x = 230 - 8 -
        // 189 = 33 and y = 26.
        expectFound(checkRear(quarterTurn(rotated180(mask)), quarterTurn(rotated180(edges)), false),
                    {1, 1, kY0, kW - kX0 - kLong, kShort, kLong});
    }
}

TEST(IdCardRear, PagesWithoutTheLayoutOrAnOutlineAreNoCard)
{
    const Plane edges = outlineEdges(true);
    // A solid plane covers both blocks but also the bare columns between them, so dark pixels in
    // the right places are not enough.
    Plane dark = blank(kW, kH);
    std::fill(dark.px.begin(), dark.px.end(), uint8_t(0x40));
    // The block reaches down through rows 214-221, where the layout also wants a second block at
    // columns 206-279.
    Plane oneBlock = blank(kW, kH); // only the one-block layout
    markRows(oneBlock, 180, 222, 26, 187);
    Plane shifted = blank(kW, kH); // print starting 60 pixels further in than the allowance
    for (int32_t y = 190; y < 222; ++y)
        for (int32_t x = kX0 + 26 + 60; x < kW; ++x)
            shifted.at(x, y) = 0x40;
    // A page without a card is no error: the result is still 1, isCard is 0 and the rectangle is
    // the whole plane.
    const Found none{1, 0, 0, 0, kW, kH};
    expectFound(checkRear(blank(kW, kH), edges, true), none);
    expectFound(checkRear(dark, edges, true), none);
    expectFound(checkRear(oneBlock, edges, true), none);
    expectFound(checkRear(shifted, edges, true), none);
    // The layout matches, but without chroma edges there is no outline.
    expectFound(checkRear(rearPrint(), outlineEdges(false), true), none);
}

TEST(IdCardRear, WrongArgumentsAndUnsupportedSizes)
{
    const Plane mask = rearPrint();
    const Plane edges = outlineEdges(true);
    // One array of zeros stands for all four profiles, so it must be at least as long as the
    // plane's longer side, 360. These calls look at return codes, not at where a card lies.
    std::vector<int32_t> prof(400, 0);
    CardFound found{7, 7, 7, 7, 7};
    auto call = [&](const uint8_t *m, int32_t w, int32_t stride, int32_t d, int32_t cardX, int32_t allowX,
                    CardFound *out) {
        return cdcCheckTaiwanIDCardRear(
            {w, kH, stride, d, m, edges.px.data(), prof.data(), prof.data(), prof.data(), prof.data()},
            {1, 3.14, 1.89, 0.32, 0.32, 0x40, 0x10, 4, cardX, 189, allowX, 36}, out);
    };
    EXPECT_EQ(call(nullptr, kW, kW + 8, 100, 314, 36, &found), -2);
    EXPECT_EQ(call(mask.px.data(), kW, kW + 8, 100, 314, 36, nullptr), -2);
    EXPECT_EQ(call(mask.px.data(), 0, 388, 100, 314, 36, &found), -2);
    EXPECT_EQ(call(mask.px.data(), kW, kW - 1, 100, 314, 36, &found), -2); // rows would overlap
    // Set again because the calls above were given the same struct. The 0 expected below must
    // therefore come from the 49-dpi call, which reports the whole plane even though it refuses
    // the size.
    found.nIsIDCard = 7;
    EXPECT_EQ(call(mask.px.data(), kW, kW + 8, 49, 314, 36, &found), -4);
    EXPECT_EQ(found.nIsIDCard, 0);
    EXPECT_EQ(found.SizeX, kW);
    EXPECT_EQ(found.SizeY, kH);
    EXPECT_EQ(call(mask.px.data(), kW, kW + 8, 100, 79, 36, &found), -4); // card below 0.8 inch
    EXPECT_EQ(call(mask.px.data(), kW, kW + 8, 100, 314, -1, &found), -4);
    // 80 pixels are exactly 0.8 inch at 100 dpi, the smallest size accepted, against 79 above. The
    // 1 says that the check ran, not that it found a card.
    EXPECT_EQ(call(mask.px.data(), kW, kW + 8, 100, 80, 36, &found), 1);
}

// The front: a 360 x 230 landscape plane with a card at (20, 20), 314 x 189,
// its red print in the layout of the three bands (title blocks 0.18-0.34 inch
// down, a block at the start 0.3-0.54 inch down, a block at the end near the
// bottom), chroma edges over the whole card and two-pixel strong edge lines
// straddling its outline.
constexpr int32_t kFX0 = 20, kFY0 = 20;

// dx moves the print alone. The card's outline comes from frontEdges and stays where it is, so a
// shift sets the two at odds.
Plane frontPrint(int32_t dx = 0)
{
    Plane p = blank(kW, kH);
    // Rows and columns both count from the card's corner here, unlike in markRows. The clip at kW
    // matters for dx = 45: the end block would run to column 371, past the stride of 368 and into
    // the next line.
    auto block = [&](int32_t y0, int32_t y1, int32_t x0, int32_t x1) {
        for (int32_t y = kFY0 + y0; y < kFY0 + y1; ++y)
            for (int32_t x = kFX0 + dx + x0; x < std::min(kW, kFX0 + dx + x1); ++x)
                p.at(x, y) = 0x10;
    };
    // These are the red blocks of frontLayout in hundredths of an inch, so the first one,
    // 0.34-0.58 by 0.18-0.34 inch, becomes columns 34-57 and rows 18-33.
    block(18, 34, 34, 58);
    block(18, 34, 106, 140);
    block(30, 54, 5, 58);
    block(160, 186, 220, 306);
    return p;
}

Plane frontEdges(bool chroma, bool lines)
{
    Plane e = blank(kW, kH);
    for (int32_t y = kFY0; y < kFY0 + kShort; ++y)
        for (int32_t x = kFX0; x < kFX0 + kLong; ++x)
            e.at(x, y) = chroma ? 0x10 : 0;
    if (!lines)
        return e;
    // The upright lines take columns 19-20 and 333-334, one pixel either side of each card edge.
    // Or-ing the strong bit in keeps the chroma bit below it, which a plain store would wipe out.
    for (int32_t y = kFY0 - 1; y <= kFY0 + kShort; ++y)
        for (int32_t x : {kFX0 - 1, kFX0, kFX0 + kLong - 1, kFX0 + kLong})
            e.at(x, y) |= 0x40;
    for (int32_t x = kFX0 - 1; x <= kFX0 + kLong; ++x)
        for (int32_t y : {kFY0 - 1, kFY0, kFY0 + kShort - 1, kFY0 + kShort})
            e.at(x, y) |= 0x40;
    return e;
}

// Works as checkRear does, at a fixed 100 dpi, and needs mask and edge planes of the same size and
// stride for the same reason.
Found checkFront(const Plane &mask, const Plane &edges, bool landscape)
{
    std::vector<int32_t> cs(size_t(edges.w)), rs(size_t(edges.h)), cc(size_t(edges.w)), rc(size_t(edges.h));
    EXPECT_EQ(
        countEdgeProfiles(edges.px.data(), edges.w, edges.h, edges.stride, cs.data(), rs.data(), cc.data(), rc.data()),
        1);
    const CardGeometry g = cardGeometry(landscape, false);
    Found f{};
    CardFound out{f.isCard, f.x, f.y, f.sx, f.sy};
    f.result = cdcCheckTaiwanIDCardFront(
        {mask.w, mask.h, mask.stride, 100, mask.px.data(), edges.px.data(), cs.data(), rs.data(), cc.data(), rc.data()},
        {landscape, g.xSize, g.ySize, g.xBorder, g.yBorder, 0x40, 0x10, 4, g.cardX, g.cardY, g.allowX, g.allowY}, &out);
    f.isCard = out.nIsIDCard;
    f.x = out.X;
    f.y = out.Y;
    f.sx = out.SizeX;
    f.sy = out.SizeY;
    return f;
}

// The edge lines decide the card's ends along its long side: the start on
// the line's first column, the end one column before the far line (the far
// line counts as the first column past the card).
TEST(IdCardFront, TheRedLayoutIsFoundInEveryOrientation)
{
    const Plane mask = frontPrint();
    const Plane edges = frontEdges(true, true);
    {
        SCOPED_TRACE("title along the top");
        // The width is 313, not 314: 20 + 313 = 333 is the first column of the far line. The
        // height stays at the full 189.
        expectFound(checkFront(mask, edges, true), {1, 1, kFX0, kFY0, kLong - 1, kShort});
    }
    {
        SCOPED_TRACE("card upside down");
        // The half turn moves the card's corner to 360 - 20 - 314 = 26 and 230 - 20 - 189 = 21.
        expectFound(checkFront(rotated180(mask), rotated180(edges), true),
                    {1, 1, kW - kFX0 - kLong, kH - kFY0 - kShort, kLong - 1, kShort});
    }
    {
        SCOPED_TRACE("portrait, title along the right side");
        expectFound(checkFront(quarterTurn(mask), quarterTurn(edges), false),
                    {1, 1, kH - kFY0 - kShort, kFX0, kShort, kLong - 1});
    }
    {
        SCOPED_TRACE("portrait, title along the left side");
        expectFound(checkFront(quarterTurn(rotated180(mask)), quarterTurn(rotated180(edges)), false),
                    {1, 1, kFY0, kW - kFX0 - kLong, kShort, kLong - 1});
    }
}

// Without edge lines the red print's own transitions place the card: its
// start 0.05 inch before the first rise of the start block, its end 0.08
// inch after the end block.
TEST(IdCardFront, WithoutEdgeLinesThePrintPlacesTheCard)
{
    // The print spans columns 25-325 and the result columns 19-334, which is one pixel more than
    // the card's own 20-333 at either end.
    expectFound(checkFront(frontPrint(), frontEdges(true, false), true), {1, 1, kFX0 - 1, kFY0, 316, kShort});
}

TEST(IdCardFront, PagesWithoutTheLayoutOrChromaEdgesAreNoCard)
{
    const Found none{1, 0, 0, 0, kW, kH};
    const Plane edges = frontEdges(true, true);
    Plane red = blank(kW, kH);
    // The fill also covers the bare face between the blocks, so red in all the wanted places does
    // not pass for the layout.
    std::fill(red.px.begin(), red.px.end(), uint8_t(0x10));
    Plane titleOnly = blank(kW, kH); // the first band's blocks, nothing further in
    for (int32_t y = kFY0 + 18; y < kFY0 + 34; ++y)
        for (int32_t x = kFX0 + 34; x < kFX0 + 58; ++x)
            titleOnly.at(x, y) = 0x10;
    {
        SCOPED_TRACE("blank");
        expectFound(checkFront(blank(kW, kH), edges, true), none);
    }
    {
        SCOPED_TRACE("all red");
        expectFound(checkFront(red, edges, true), none);
    }
    {
        SCOPED_TRACE("title only");
        expectFound(checkFront(titleOnly, edges, true), none);
    }
    {
        SCOPED_TRACE("layout 45 pixels further in than the allowance lets it be");
        // The edge plane still has the card at column 20, and a shift of 45 is more than the
        // allowance of 36.
        expectFound(checkFront(frontPrint(45), edges, true), none);
    }
    {
        SCOPED_TRACE("no chroma edges: no edge across");
        // The strong lines are still there, so this shows that they cannot stand in for the chroma
        // edges.
        expectFound(checkFront(frontPrint(), frontEdges(false, true), true), none);
    }
    {
        SCOPED_TRACE("the front check does not take the rear's print");
        // rearPrint marks its pixels with 0x40, while the front's print is drawn with 0x10.
        expectFound(checkFront(rearPrint(), outlineEdges(true), true), none);
    }
}

TEST(IdCardFront, SharesTheArgumentRulesOfTheRear)
{
    const Plane mask = frontPrint();
    const Plane edges = frontEdges(true, true);
    std::vector<int32_t> prof(400, 0);
    CardFound found{7, 7, 7, 7, 7};
    // The profile argument fills only the second of the four slots, so passing null shows that a
    // single missing profile is enough for -2.
    auto call = [&](const uint8_t *m, int32_t stride, int32_t d, int32_t allowY, const int32_t *profile) {
        return cdcCheckTaiwanIDCardFront(
            {kW, kH, stride, d, m, edges.px.data(), prof.data(), profile, prof.data(), prof.data()},
            {1, 3.14, 1.89, 0.32, 0.32, 0x40, 0x10, 4, 314, 189, 36, allowY}, &found);
    };
    EXPECT_EQ(call(nullptr, kW + 8, 100, 36, prof.data()), -2);
    EXPECT_EQ(call(mask.px.data(), kW + 8, 100, 36, nullptr), -2);
    EXPECT_EQ(call(mask.px.data(), kW - 1, 100, 36, prof.data()), -2);
    EXPECT_EQ(call(mask.px.data(), kW + 8, 49, 36, prof.data()), -4);
    EXPECT_EQ(call(mask.px.data(), kW + 8, 100, -1, prof.data()), -4);
    // The struct is read as the last refused call left it: no card, and the whole plane as the
    // rectangle.
    EXPECT_EQ(found.nIsIDCard, 0);
    EXPECT_EQ(found.SizeX, kW);
    EXPECT_EQ(found.SizeY, kH);
    EXPECT_EQ(call(mask.px.data(), kW + 8, 100, 36, prof.data()), 1);
}

} // namespace
