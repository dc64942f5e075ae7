// Integration codes of stroke pairs and their helpers.
#include <gtest/gtest.h>

#include <vector>

#include "orientation/stroke.h"
#include "stroke_views.h"

namespace {

using stroketest::draw;
using stroketest::line;
using stroketest::View;

// Checks how pairs of strokes become integration codes, first through the full pass and then
// through its helpers. OnlyStrokeIntegrate reads a hand-drawn view, fills the code array, sets the
// count and puts an entry of type 255 after the last code, so the array needs one slot more than
// there are codes. Counts start at -1, so a 0 must have been written by the call. In strokes and
// codes x is the row and y the column.
constexpr int kSide = 30;

// A left-falling stroke, steep first and flat later, ending in its
// smallest column, and a vertical stroke through its columns below it.
void leftFallingPair(View &v)
{
    // The 11 points go down from row 2 to row 12 while the column falls from 10 to 4, so the last
    // point holds the smallest column. FindClassType needs this, as the refusal test below shows.
    AOStroke &s = draw(v, 0, kStrokeRising,
                       {{2, 10}, {3, 10}, {4, 10}, {5, 9}, {6, 9}, {7, 9}, {8, 8}, {9, 7}, {10, 6}, {11, 5}, {12, 4}});
    s.slant = -1.0;
    draw(v, 1, kStrokeVertical, line(6, 7, 20, 7));
}

TEST(StrokeIntegration, LeftFallingPairYieldsOneCode)
{
    View v;
    leftFallingPair(v);
    const AOStroke *partner = nullptr;
    EXPECT_EQ(FindClassType(&v.strokes[0], v.strokes.get(), 2, &partner), 1);
    EXPECT_EQ(partner, &v.strokes[1]);
    EXPECT_EQ(TakePStrokeCheck(&v.strokes[0], kSide, kSide), 1);

    std::vector<AOStrokeCode> codes(3);
    // The old value must be cleared, not merged: 0x5A joined with the expected 0x66 would give
    // 0x7E.
    codes[0].bits = 0x5A; // whatever the slot held before
    int32_t count = 2, codeCount = -1;
    OnlyStrokeIntegrate(v.strokes.get(), &count, codes.data(), &codeCount, kSide, kSide);
    ASSERT_EQ(codeCount, 1);
    EXPECT_EQ(count, 2);
    const AOStrokeCode &c = codes[0];
    EXPECT_EQ(c.kind, 1);
    EXPECT_EQ(c.y, 7) << "the vertical's first column";
    // The vertical starts at row 6 and the rising stroke passes column 7 at row 9; (6 + 9) / 2 is
    // 7 in whole numbers.
    EXPECT_EQ(c.x, 7) << "mean of its first row and the rising stroke's row in that column";
    EXPECT_EQ(c.bits, 0x22 | 0x44) << "between the ends of both strokes";
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(std::make_tuple(c.minX, c.maxX, c.minY, c.maxY), std::make_tuple(2, 20, 4, 10));
    EXPECT_EQ(c.score, 30u);
    EXPECT_EQ(codes[1].type, 255) << "end mark after the last code";

    // StrokeIntegrate finds the same code (without box and score).
    std::vector<AOStrokeCode> plain(3);
    std::vector<uint8_t> gray(kSide * kSide, 200);
    StrokeIntegrate(gray.data(), v.strokes.get(), &count, plain.data(), &codeCount, kSide, kSide);
    ASSERT_EQ(codeCount, 1);
    EXPECT_EQ(plain[0].bits, 0x66);

    // A second vertical inside the partner's columns spoils the pair.
    draw(v, 2, kStrokeVertical, line(22, 7, 27, 7));
    count = 3;
    OnlyStrokeIntegrate(v.strokes.get(), &count, codes.data(), &codeCount, kSide, kSide);
    EXPECT_EQ(codeCount, 0);
    // The array still held the code of the first call, so slot 0 has to be overwritten by the end
    // mark.
    EXPECT_EQ(codes[0].type, 255);
}

TEST(StrokeIntegration, RightFallingStrokeMeetingAnother)
{
    const struct {
        // Both cases use the same shape, two rows apart. Half of kSide is 15, so the start at row
        // 16 gives a code and the start at row 14 gives none.
        int firstRow, codes;
    } cases[] = {{16, 1}, {14, 0}}; // at or below height / 2 only
    for (const auto &c : cases) {
        View v;
        draw(v, 0, kStrokeFalling, line(c.firstRow, 2, c.firstRow + 6, 8));
        const int lastRow = c.firstRow + 6;
        draw(v, 1, kStrokeRising, line(lastRow - 7, 15, lastRow - 1, 9)); // ends up-right of it
        std::vector<AOStrokeCode> codes(3);
        int32_t count = 2, codeCount = -1;
        OnlyStrokeIntegrate(v.strokes.get(), &count, codes.data(), &codeCount, kSide, kSide);
        ASSERT_EQ(codeCount, c.codes) << c.firstRow;
        if (c.codes == 1) {
            EXPECT_EQ(codes[0].bits, 0xD0);
            EXPECT_EQ(codes[0].kind, 0);
            EXPECT_EQ(codes[1].type, 255);
        }
    }
}

TEST(StrokeIntegration, NoCodesWithoutLongDiagonals)
{
    View v;
    draw(v, 0, kStrokeVertical, line(2, 5, 20, 5));
    draw(v, 1, kStrokeRising, line(2, 9, 6, 5)); // 5 points: not more than 5
    std::vector<AOStrokeCode> codes(3);
    int32_t count = 2, codeCount = -1;
    OnlyStrokeIntegrate(v.strokes.get(), &count, codes.data(), &codeCount, kSide, kSide);
    EXPECT_EQ(codeCount, 0);
    EXPECT_EQ(codes[0].type, 255);
}

TEST(StrokeIntegration, PartnerSearchAndCornerCheckRefusals)
{
    View v;
    leftFallingPair(v);
    v.strokes[0].list_y[10] = 5; // last point no longer in the smallest column
    // The columns now end in 6, 4, 5, so the minimum sits at point 9 and no longer at the last
    // point, 10.
    v.strokes[0].minY = 4, v.strokes[0].list_y[9] = 4;
    const AOStroke *partner = nullptr;
    EXPECT_EQ(FindClassType(&v.strokes[0], v.strokes.get(), 2, &partner), 0);
    EXPECT_EQ(FindClassType(&v.strokes[1], v.strokes.get(), 2, &partner), 0) << "a vertical has no partner";

    View right;
    // Rows 2..12 and the slant match the stroke accepted in the first test, but the columns are
    // 18..28 instead of 4..10.
    AOStroke &s = draw(right, 0, kStrokeRising, line(2, 28, 12, 18));
    s.slant = -1.0;
    EXPECT_EQ(TakePStrokeCheck(&s, kSide, kSide), 0) << "the right half";
}

TEST(StrokeIntegration, LinkBitsAndSmallHelpers)
{
    const struct {
        // A point beyond one end of the box sets one bit, a point inside sets two opposite bits:
        // class 2 gives 0x40 for row 2, 0x04 for row 20 and 0x44 for row 8. Class 1 goes by the
        // column, classes 2, 4 and 8 by the row. Class 3 is no single class and sets nothing.
        int x, y, cls;
        uint8_t bits;
    } cases[] = {
        {5, 2, 1, 0x01},  {5, 20, 1, 0x10}, {5, 8, 1, 0x11},  {2, 5, 2, 0x40}, {20, 5, 2, 0x04},
        {8, 5, 2, 0x44},  {2, 5, 4, 0x20},  {20, 5, 4, 0x02}, {8, 5, 4, 0x22}, {2, 5, 8, 0x80},
        {20, 5, 8, 0x08}, {8, 5, 8, 0x88},  {8, 5, 3, 0x00},
    };
    for (const auto &c : cases) {
        AOStrokeCode code{};
        code.type = 255;
        AssignCodeOri(c.x, c.y, 15, 15, 3, 3, &code, c.cls); // box rows 3..15, columns 3..15
        EXPECT_EQ(code.bits, c.bits) << c.x << "," << c.y << " class " << c.cls;
    }
    AOStrokeCode flat{};
    flat.type = 255;
    AssignCodeOri(9, 9, 9, 15, 9, 3, &flat, 8); // a one-row stroke: the column decides
    EXPECT_EQ(flat.bits, 0x80);

    View v;
    draw(v, 0, kStrokeVertical, {{0, 0}, {5, 5}});
    // Boxes include their last row and column, so 0..5 and 5..9 meet at (5, 5), while 0..5 and
    // 6..9 share nothing.
    draw(v, 1, kStrokeVertical, {{5, 5}, {9, 9}});
    draw(v, 2, kStrokeVertical, {{6, 6}, {9, 9}});
    EXPECT_EQ(CheckOverlap(&v.strokes[0], &v.strokes[1]), 1) << "one shared corner pixel";
    EXPECT_EQ(CheckOverlap(&v.strokes[0], &v.strokes[2]), 0);

    EXPECT_EQ(FirstCheckConnectOri(0, 0, 3, 4, 1, 1, 1.0, 7, 9), 1) << "parallel";
    EXPECT_EQ(FirstCheckConnectOri(0, 0, 3, 0, 0, 0, 0.1, 0, 5), 0) << "perpendicular";
    EXPECT_EQ(FirstCheckConnectOri(0, 0, 0, 0, 0, 0, 0.0, 0, 5), 0) << "a zero vector";

    std::vector<AOStrokeCode> codes(3);
    codes[1].bits = 0x62, codes[1].score = 40;
    codes[2].bits = 0x62, codes[2].score = 50;
    int32_t values[4] = {1, 1, 1, 1};
    EXPECT_EQ(CrossTemplate(codes.data(), 3, 2, values), 1);
    // The score 40 is added to the 1 already there, and the later match with 50 is left out.
    EXPECT_EQ(values[2], 41) << "the first matching code only";
    EXPECT_EQ(CrossTemplate(codes.data(), 1, 2, values), 0);
}

} // namespace
