// Rectangle helpers of the line analysis.
#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/formlines/parameters.h"
#include "analysis/formlines/region_helpers.h"
#include "flr_fixtures.h"

namespace {

// Checks the rectangle helpers of the line analysis on small label images drawn as text, where a
// dot becomes background 128, K becomes 32, R becomes 64 and # takes the number given to the
// image. Each test draws its ink, calls a helper and compares its return value, and where it
// writes something the pixels, points, projections or rectangle. Tests that fill tracked buffers
// of an object register them under the shared test owner and free that owner's memory at the end
// of each case, so that no case inherits another's buffers.
TEST(RegionHelpers, BorderSamplesSpreadOverTheRange)
{
    // Each column holds a single ink pixel, in row 5, 6 or 7 by x % 3, so the row of a sampled
    // point proves which column it was read from: column 10 gives 10 % 3 = 1, hence row 6.
    std::vector<std::string> rows(30, std::string(50, '.'));
    for (int x = 0; x < 50; ++x)
        rows[size_t(5 + x % 3)][size_t(x)] = '#';
    flrtest::LabelImage label(rows, 1);
    // The range 10 to 40 has 31 columns for an array of 16 points, so every second one is
    // expected: 10 + 2 * 15 = 40 fills the array exactly and keeps both ends. The range 10 to 20
    // has 11 columns, which all fit at step 1.
    struct Case {
        int32_t x0, x1;
        std::vector<int32_t> columns;
    } table[] = {
        {10, 40, {10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40}},
        {10, 20, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const Case &c : table) {
        QYPoint points[16];
        int32_t count = 0;
        ASSERT_EQ(
            FLRSampleBorderPoints(label.pixels.data(), 50, 30, 300, c.x0, c.x1, 0, 29, 1, 16, points, 0, &count, 2), 0);
        ASSERT_EQ(count, int32_t(c.columns.size()));
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(points[i].x, c.columns[size_t(i)]);
            EXPECT_EQ(points[i].y, 5 + points[i].x % 3);
        }
    }
    QYPoint points[16];
    int32_t count = 0;
    // The last argument chooses the side the ink is searched from; 1 and 2 are accepted, and 3 is
    // refused with -4.
    EXPECT_EQ(FLRSampleBorderPoints(label.pixels.data(), 50, 30, 300, 0, 49, 0, 29, 1, 16, points, 0, &count, 3), -4);
    ASSERT_EQ(FLRSampleBorderPoints(label.pixels.data(), 50, 30, 300, 0, 49, 0, 29, 1, 16, points, 0, &count, 1), 0);
    EXPECT_EQ(points[0].y, 5) << "from below the first ink met is the same single row";
    ASSERT_EQ(FLRSampleBorderPoints(label.pixels.data(), 50, 30, 300, 0, 49, 0, 6, 1, 16, points, 0, &count, 1), 0);
    EXPECT_EQ(points[0].y, 5) << "row y1 itself is examined from below";
}

TEST(RegionHelpers, LongInkStretchesConfirmABand)
{
    FLRParameters params;
    FLRInitParameters(&params, 300);
    // Set after FLRInitParameters, so that the test's 30 stands whatever the defaults are. The
    // stretch over rows 0 to 20 is 21 rows long and falls short of it; the one over rows 50 to 99
    // has 50 and exceeds it.
    params.iDefaultLineLength = 30;
    struct Case {
        std::vector<std::pair<int, int>> crossed;
        int32_t result;
    } table[] = {{{{0, 20}, {50, 99}}, 1}, {{{0, 20}}, 0}};
    for (const Case &c : table) {
        std::vector<std::string> rows(100, std::string(10, '.'));
        // The ink lies in column 4 only, inside the interval 3 to 5 handed to the helper.
        for (auto [from, to] : c.crossed)
            for (int y = from; y <= to; ++y)
                rows[size_t(y)][4] = '#';
        flrtest::LabelImage label(rows, 1);
        auto object = std::make_unique<FLRObject>();
        FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        flrtest::fillInts(&object->s_HorAxisOffsets, std::vector<int32_t>(100, 0));
        const int32_t interval[2] = {3, 5};
        EXPECT_EQ(FLRHasLongInkStretches(&label.image, object.get(), interval, 0, 1, 0, &object->s_HorAxisOffsets, 1,
                                         &params),
                  c.result);
        // With 0 in place of 1 before the parameters the answer is 0 for both drawings, even the
        // one that has just given 1.
        EXPECT_EQ(FLRHasLongInkStretches(&label.image, object.get(), interval, 0, 1, 0, &object->s_HorAxisOffsets, 0,
                                         &params),
                  0);
        QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    }
}

// A sub-object (#) between the ends of a removed line (R): type 1 reads the
// rows against the end columns, type 2 the columns against the end rows.
TEST(RegionHelpers, ASubObjectLiesWithinTheMarksAtItsEnds)
{
    // The drawings come in near pairs. Ink one row thicker than the marks still passes, as it
    // shares their row and grows to one side only; a serif just above or below the marks' row
    // shares no row with them and fails; a glyph that shares the row but reaches out on both sides
    // fails too. An unknown type gives 0, not an error code.
    const struct Case {
        const char *name;
        std::vector<std::string> rows;
        int32_t type, result;
    } table[] = {
        {"a leftover in the line's row", {".....", "R###R", "....."}, 1, 1},
        {"a leftover a row thicker on one side", {".....", "R###R", ".##..", "....."}, 1, 1},
        {"a glyph on the line", {".....", ".#.#.", ".#.#.", ".###.", "R...R"}, 1, 0},
        {"a glyph crossing the line", {".....", ".#.#.", ".#.#.", ".###.", "R#.#R", ".#.#.", "....."}, 1, 0},
        {"a serif resting on the line", {".....", ".###.", "R...R", "....."}, 1, 0},
        {"a serif hanging under the line", {".....", "R...R", ".###.", "....."}, 1, 0},
        {"a glyph bottom beside a vertical line", {"R...", ".#..", ".#..", "R..."}, 2, 0},
        {"a leftover of a vertical line", {".R.", ".#.", ".#.", ".R."}, 2, 1},
        {"a glyph against a vertical line", {"R.....", "R####.", "R..#..", "R....."}, 2, 0},
        {"another type", {".....", "R###R", "....."}, 3, 0},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        flrtest::LabelImage label(c.rows, 2);
        const int32_t w = label.image.iWidth, h = label.image.iHeight;
        // The ink's own box, and that box widened by one pixel.
        QYRect own{w, -1, h, -1};
        // The box starts inside out (left = w, right = -1), so the first label pixel sets all four
        // sides. For "R###R" in the middle of three rows it ends as columns 1 to 3 of row 1.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (label.pixels[size_t(y * w + x)] == 2)
                    own = {std::min(own.iLeft, x), std::max(own.iRight, x), std::min(own.iTop, y),
                           std::max(own.iBottom, y)};
        // Widening by one pixel brings the end marks into the box: columns 1 to 3 become 0 to 4,
        // where the two R stand. The clamps keep the box inside the image.
        const QYRect widened{std::max(own.iLeft - 1, 0), std::min(own.iRight + 1, w - 1), std::max(own.iTop - 1, 0),
                             std::min(own.iBottom + 1, h - 1)};
        EXPECT_EQ(FLRWithinEndMarks(&label.image, &widened, &own, c.type), c.result);
    }
}

TEST(RegionHelpers, RelabelAndEdgeMarks)
{
    flrtest::LabelImage label({"R.#.", "..#.", "R.K."}, 1);
    // The right side 4 is one past the last column, 3. The call must fail before it writes
    // anything, which the next check on pixel 2 (row 0, column 2) proves.
    const QYRect outside{0, 4, 0, 2};
    EXPECT_EQ(FLRRelabelInRect(&label.image, &outside, 1, 16), -4);
    EXPECT_EQ(label.pixels[2], 1);
    const QYRect whole{0, 3, 0, 2};
    EXPECT_EQ(FLRBothEdgesMarked(&label.image, &whole, 1), 0) << "a 64 in column 0 only";
    // In a box one column wide the left and right edges are the same column, so its marks count
    // for both.
    const QYRect firstColumn{0, 0, 0, 2};
    EXPECT_EQ(FLRBothEdgesMarked(&label.image, &firstColumn, 1), 1);
    EXPECT_EQ(FLRBothEdgesMarked(&label.image, &whole, 3), 0);
    // A pixel changes when it shares a bit with the label looked for, so the kept 32 and the
    // removed 64 come through unchanged.
    ASSERT_EQ(FLRRelabelInRect(&label.image, &whole, 1, 16), 0);
    EXPECT_EQ(label.pixels[2], 16);
    EXPECT_EQ(label.pixels[10], 32) << "32 shares no bit with 1";
    EXPECT_EQ(label.pixels[0], 64);
}

TEST(RegionHelpers, PartialProjectionCountsLinePixelsBesideTheLabel)
{
    // Label 2 ('#') beside removed (R) and kept (K) line pixels, some on the
    // image's edges; line pixels away from the label count nowhere.
    flrtest::LabelImage label({"R#..K.R#", "K##RR..#", "..#..KKR", "R.RR#..K", "#K....#R"}, 2);
    const int32_t w = label.image.iWidth, h = label.image.iHeight;
    struct Case {
        QYRect rect;
        int32_t angle;
    } table[] = {{{0, 7, 0, 4}, 0}, {{0, 7, 0, 4}, 20000}, {{1, 6, 1, 3}, 0}, {{2, 7, 0, 4}, 100000}};
    // The expected counts are built pixel by pixel from the definition and compared with the
    // helper's. The bins are taken from the offsets the helper itself wrote, so this checks the
    // counting at each angle, not the offsets.
    for (const Case &c : table) {
        auto object = std::make_unique<FLRObject>();
        FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        // The counts of line pixels beside the label go to the two Copy buffers; the plain
        // projections are passed as well but not compared.
        QYBuffer *horBorder = &object->s_ProjectToHorAxisCopy, *verBorder = &object->s_ProjectToVerAxisCopy;
        ASSERT_EQ(FLRProjectPartialObject(&label.image, &c.rect, c.angle, 2, &object->s_ProjectToHorAxis,
                                          &object->s_HorAxisOffsets, horBorder, &object->s_ProjectToVerAxis,
                                          &object->s_VerAxisOffsets, verBorder, 3),
                  0);
        // The offsets and the bin numbers are read only after the call, which fills them.
        const auto *rowOffsets = reinterpret_cast<const int32_t *>(object->s_HorAxisOffsets.cpBuf);
        const auto *columnOffsets = reinterpret_cast<const int32_t *>(object->s_VerAxisOffsets.cpBuf);
        std::vector<int32_t> hor(size_t(horBorder->iDataNumber), 0), ver(size_t(verBorder->iDataNumber), 0);
        const auto at = [&](int x, int y) { return label.pixels[size_t(y * w + x)]; };
        for (int y = c.rect.iTop; y <= c.rect.iBottom; ++y)
            for (int x = c.rect.iLeft; x <= c.rect.iRight; ++x) {
                if (at(x, y) != 32 && at(x, y) != 64)
                    continue;
                // Only the four direct neighbours count, and they are looked up in the whole
                // image, not just in the rectangle. In the top row the R at column 0 has a # on
                // its right and counts; the K at column 4 has background on both sides and an R
                // below, and does not.
                if (!((x > 0 && at(x - 1, y) == 2) || (x + 1 < w && at(x + 1, y) == 2) ||
                      (y > 0 && at(x, y - 1) == 2) || (y + 1 < h && at(x, y + 1) == 2)))
                    continue;
                const int k = y - c.rect.iTop, j = x - c.rect.iLeft;
                // A pixel adds one to each projection, its bin shifted by its row's or column's
                // offset. The checked at() makes an offset that leads outside the buffer fail the
                // test instead of writing past the end.
                ++hor.at(size_t(rowOffsets[k] + j));
                ++ver.at(size_t(k + columnOffsets[j]));
            }
        EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<const int32_t *>(horBorder->cpBuf),
                                       reinterpret_cast<const int32_t *>(horBorder->cpBuf) + hor.size()),
                  hor)
            << c.rect.iLeft << " at " << c.angle;
        EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<const int32_t *>(verBorder->cpBuf),
                                       reinterpret_cast<const int32_t *>(verBorder->cpBuf) + ver.size()),
                  ver)
            << c.rect.iLeft << " at " << c.angle;
        QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
    }
}

TEST(RegionHelpers, RingsAroundASpeck)
{
    std::vector<std::string> rows(80, std::string(80, '.'));
    flrtest::LabelImage label(rows, 1);
    // 2 mm at 300 dpi is 23.6 pixels, rounded to 24 rings, so rows 64 and 65 below the centre are
    // the last one inside and the first one outside.
    const int32_t centre[2] = {40, 40};
    EXPECT_EQ(FLRRingHasInk(&label.image, centre, 2, 1, 16, 1), 0);
    label.pixels[size_t(40 + 24) * 80 + 40] = 16; // the 24th ring: 2 mm at 300 dpi
    EXPECT_EQ(FLRRingHasInk(&label.image, centre, 2, 1, 16, 1), 1);
    label.pixels[size_t(40 + 24) * 80 + 40] = 128;
    label.pixels[size_t(40 + 25) * 80 + 40] = 16;
    EXPECT_EQ(FLRRingHasInk(&label.image, centre, 2, 1, 16, 1), 0) << "beyond the radius";
    // This pixel lies on ring 10. The 16 on ring 25 is still there but out of reach, so the next
    // two results depend on the 0 alone.
    label.pixels[size_t(30) * 80 + 30] = 0;
    EXPECT_EQ(FLRRingHasInk(&label.image, centre, 2, 1, 16, 1), 1) << "mode 1 counts unexamined ink";
    EXPECT_EQ(FLRRingHasInk(&label.image, centre, 2, 1, 16, 0), 0);
    // Around (1, 1) the outermost ring would start at -23. The pixel at (30, 30) is 29 away, so it
    // is not met either.
    const int32_t corner[2] = {1, 1};
    EXPECT_EQ(FLRRingHasInk(&label.image, corner, 2, 1, 16, 0), 0) << "rings clipped at the image edge";
}

TEST(RegionHelpers, DominantNeighbourLabel)
{
    flrtest::LabelImage touching({"RRR..", ".##..", "..RK.", "....."}, 2);
    // The mask 112 is 64 + 32 + 16, and this adds one 16 to the drawing. Around the box 64 occurs
    // four times, 32 and 16 once each, so 64 wins. Where no neighbour matches the mask the answer
    // is background, 128.
    touching.pixels[3] = 16;
    const QYRect box{1, 2, 1, 1};
    EXPECT_EQ(FLRDominantNeighbourLabel(&touching.image, &box, 2, 112), 64);
    flrtest::LabelImage isolated({".....", ".##..", "....."}, 2);
    EXPECT_EQ(FLRDominantNeighbourLabel(&isolated.image, &box, 2, 112), 128);
}

TEST(RegionHelpers, BandRectangleBackToTheImage)
{
    flrtest::LabelImage label(std::vector<std::string>(50, std::string(60, '.')), 1);
    auto object = std::make_unique<FLRObject>();
    FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
    object->iMinX = 10;
    object->iMinY = 5;
    QYBuffer columns{};
    QYBuffer rowsBuffer{};
    // These two buffers are not part of the object, so they get owner and allocation mode by hand
    // before they are filled; the final QYFreeOwned then covers them too.
    columns.pfnOwner = rowsBuffer.pfnOwner = flrtest::testOwner();
    columns.iAllocMode = rowsBuffer.iAllocMode = QY_ALLOC_TRACKED;
    flrtest::fillInts(&columns, std::vector<int32_t>(20, 0));
    flrtest::fillInts(&rowsBuffer, std::vector<int32_t>(20, 0));
    const QYRect band{2, 8, 3, 6};
    QYRect out{};
    // With zero offsets the band is only moved by the object's corner: 10 + 2 = 12 and 10 + 8 = 18
    // across, 5 + 3 = 8 and 5 + 6 = 11 down.
    ASSERT_EQ(FLRBandRectToImage(object.get(), &label.image, &band, &out, &columns, &rowsBuffer, 1), 0);
    EXPECT_EQ(out.iLeft, 12);
    EXPECT_EQ(out.iRight, 18);
    EXPECT_EQ(out.iTop, 8);
    EXPECT_EQ(out.iBottom, 11);
    // The band's rows 3 to 6 now have offsets 2, 2, 2 and 4. The left side takes the largest and
    // the right side the smallest, 8 and 16, so the upright box encloses the slanted band.
    flrtest::fillInts(&rowsBuffer, {0, 0, 0, 2, 2, 2, 4, 4});
    ASSERT_EQ(FLRBandRectToImage(object.get(), &label.image, &band, &out, &columns, &rowsBuffer, 1), 0);
    EXPECT_EQ(out.iLeft, 10 + 2 - 4);
    EXPECT_EQ(out.iRight, 10 + 8 - 2);
    EXPECT_EQ(FLRBandRectToImage(object.get(), &label.image, &band, &out, &columns, &rowsBuffer, 0), -4);
    QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner());
}

} // namespace
