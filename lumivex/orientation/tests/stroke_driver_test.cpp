// The Chinese-text driver: components turned into work images, skipped when
// too long, and their votes added into the page's angle array.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "orientation/stroke_driver.h"

namespace {

// An 8-bit gray page (255 paper) and components cut from it.
struct Page {
    int width, height;
    std::vector<uint8_t> gray;
    // One list per component, at the same index. The components hold raw pointers into these
    // lists, so relink() has to follow whenever a list is added or the Page is copied.
    std::vector<std::vector<QYPoint>> points;
    std::vector<AOPComponent> components;

    Page(int w, int h) : width(w), height(h), gray(size_t(w) * h, 255) {}
    uint8_t &at(int r, int c) { return gray[size_t(r) * width + c]; }
    void block(int r0, int c0, int r1, int c1)
    {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                at(r, c) = 0;
    }
    // Each row starts step columns further than the one above, so -1 leans to the left going down.
    // Nothing is clipped: c0 must leave room for (r1 - r0) * step.
    void band(int r0, int r1, int c0, int step, int width)
    {
        for (int r = r0; r <= r1; ++r)
            for (int k = 0; k < width; ++k)
                at(r, c0 + (r - r0) * step + k) = 0;
    }
    // The ink inside rows r0..r1 and columns c0..c1 as one component, its
    // points relative to the page's origin (0, 0).
    void component(int r0, int c0, int r1, int c1)
    {
        std::vector<QYPoint> ink;
        // The box starts inside out, with minX at c1 and maxX at c0, so the first ink pixel pulls
        // all four edges to itself and later ones only widen it. With no ink it stays inverted.
        AOPComponent box{nullptr, 0, c1, c0, r1, r0, 0, 0, 0, 0};
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (at(r, c) == 0) {
                    ink.push_back({c, r});
                    box.minX = std::min(box.minX, c), box.maxX = std::max(box.maxX, c);
                    box.minY = std::min(box.minY, r), box.maxY = std::max(box.maxY, r);
                }
        points.push_back(std::move(ink));
        components.push_back(box);
        relink();
    }
    // A component of the given box only, without points.
    void boxOnly(int left, int top, int right, int bottom)
    {
        // The empty list keeps points and components equally long, which relink() relies on when
        // it pairs them by index.
        points.emplace_back();
        components.push_back({nullptr, 0, left, right, top, bottom, 0, 0, 0, 0});
        relink();
    }
    void relink()
    {
        for (size_t k = 0; k < components.size(); ++k) {
            components[k].points = points[k].data();
            components[k].count = int32_t(points[k].size());
        }
    }
    // The result only points at this Page's pixels and components, so the Page must outlive it and
    // gain no components while it is in use. The row length equals the width because a gray pixel
    // is one byte.
    AOChinesePage page(double skew, int format = 8)
    {
        return {gray.data(), 0, 0, components.data(), int32_t(components.size()), width, height, width, format, skew};
    }
};

struct Work {
    ChineseWork work{};
    int32_t status;
    // work is declared before status, so it is already zeroed when PrepareChineseWork receives it.
    // The status is kept for the test to check, and the destructor releases the work whatever it
    // was.
    explicit Work(const AOChinesePage &p) : status(PrepareChineseWork(p, &work)) {}
    ~Work() { ReleaseChineseWork(&work); }
    uint8_t plane0(int i, int j) const { return work.buffer[size_t(i) * work.J + j]; }
};

void drawBig(Page &p, int top, int left)
{
    p.block(top + 10, left, top + 12, left + 43);
    // The rising stroke goes from column left + 34 in the top row to column left in row top + 34,
    // crossing the bar on its way. The falling one starts right under the bar, so all three parts
    // touch.
    p.band(top, top + 34, left + 34, -1, 4);
    p.band(top + 13, top + 34, left + 22, 1, 4);
}

TEST(ChineseDriver, ComponentsMoreThanFourTimesAsLongAsWideAreSkipped)
{
    const struct {
        // w and h are differences between box edges. 40 to 10 is exactly four to one and still
        // analysed, while 50 to 10 is not; with w = 0, a height of 6 is already more than four
        // times the width.
        int w, h;
        bool analysed;
    } cases[] = {{50, 10, false}, {40, 10, true}, {10, 50, false}, {10, 40, true}, {0, 6, false}, {12, 12, true}};
    for (const auto &k : cases) {
        Page page(120, 120);
        page.boxOnly(20, 20, 20 + k.w, 20 + k.h);
        // A second box that is always analysed keeps the first from being the last, so the results
        // can be told apart: 1 means done with more to come, 0 done with the last one, -1 skipped.
        page.boxOnly(5, 5, 15, 15);
        const AOChinesePage p = page.page(0.0);
        Work w(p);
        ASSERT_EQ(w.status, 0);
        TurnedComponent size{};
        EXPECT_EQ(TurnComponent(p, w.work, 0, &size), k.analysed ? 1 : -1) << k.w << "x" << k.h;
        EXPECT_EQ(TurnComponent(p, w.work, 1, &size), 0) << "the last component";
    }
}

TEST(ChineseDriver, UnturnedComponentIsItsBoxWithAMarginAtThreshold128)
{
    Page page(60, 50);
    // The pattern puts values on both sides of 128 next to each other, so a shift by one row or
    // column would show.
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 60; ++c)
            page.at(r, c) = uint8_t((r * 37 + c * 11) % 256);
    page.boxOnly(10, 8, 30, 20); /* left, top, right, bottom */
    page.boxOnly(0, 0, 12, 9);   /* touches the page's top-left corner */
    const AOChinesePage p = page.page(0.0);
    Work w(p);
    ASSERT_EQ(w.status, 0);
    // Ink of an earlier component in plane 0: the two further rows and
    // columns that the extraction reads must not keep it.
    const int J = w.work.J;
    std::fill(w.work.buffer, w.work.buffer + size_t(J) * J, uint8_t{0});
    TurnedComponent size{};
    ASSERT_EQ(TurnComponent(p, w.work, 0, &size), 1);
    // The box spans 30 - 10 + 1 = 21 columns and one margin pixel on each side makes 23. The
    // height is 20 - 8 + 1 + 2 = 15 in the same way.
    EXPECT_EQ(size.width, 23);
    EXPECT_EQ(size.height, 15);
    for (int i = 0; i < size.height + 2; ++i)
        for (int j = 0; j < size.width + 2; ++j) {
            const bool inside = i < size.height && j < size.width;
            // Because of the margin, work pixel (i, j) is page pixel (top - 1 + i, left - 1 + j).
            // Gray below 128 becomes ink 0, the rest paper 255.
            const uint8_t want = inside ? (page.at(8 - 1 + i, 10 - 1 + j) < 128 ? 0 : 255) : 255;
            ASSERT_EQ(w.plane0(i, j), want) << i << "," << j;
        }
    const uint8_t *plane1 = w.work.buffer + size_t(J) * J;
    EXPECT_EQ(std::count(plane1, plane1 + size_t(J) * J, uint8_t{255}), ptrdiff_t(J) * J) << "plane 1 untouched";

    ASSERT_EQ(TurnComponent(p, w.work, 1, &size), 0);
    EXPECT_EQ(w.plane0(0, 5), 128) << "the margin above the page is outside";
    EXPECT_EQ(w.plane0(5, 0), 128);
    EXPECT_EQ(w.plane0(1, 1), page.at(0, 0) < 128 ? 0 : 255);
}

TEST(ChineseDriver, TurnedComponentIsBinarisedAboveItsBrightestPoint)
{
    // 270 degrees turns by 0 after the reduction but takes the turned path:
    // threshold (brightest + 384) / 4, or 128 when every point is black.
    const struct {
        // With ink 60 the threshold is (60 + 384) / 4 = 111, so gray 120 turns to paper. With ink
        // 0 it is 128, so the same 120 turns to ink; the formula alone would give 96 and leave it
        // paper.
        uint8_t inkValue;
        uint8_t surround; /* what gray 120 around the block becomes */
    } cases[] = {{60, 255}, {0, 0}};
    for (const auto &k : cases) {
        Page page(40, 40);
        std::fill(page.gray.begin(), page.gray.end(), uint8_t{120});
        for (int r = 10; r <= 20; ++r)
            for (int c = 10; c <= 20; ++c)
                page.at(r, c) = k.inkValue;
        // The points are listed by hand because component() collects only pixels of value 0 and
        // would find none in the block of 60.
        page.points.push_back({});
        for (int r = 10; r <= 20; ++r)
            for (int c = 10; c <= 20; ++c)
                page.points.back().push_back({c, r});
        page.components.push_back({nullptr, 0, 10, 20, 10, 20, 0, 0, 0, 0});
        page.relink();
        const AOChinesePage p = page.page(270.0);
        Work w(p);
        ASSERT_EQ(w.status, 0);
        TurnedComponent size{};
        ASSERT_EQ(TurnComponent(p, w.work, 0, &size), 0);
        ASSERT_EQ(size.width, 13);
        EXPECT_EQ(w.plane0(6, 6), 0) << int(k.inkValue);
        EXPECT_EQ(w.plane0(0, 0), k.surround) << int(k.inkValue);
    }
}

TEST(ChineseDriver, AnglesOfThreeQuartersOrMoreAreReducedBy270)
{
    const struct {
        double degrees, reduced;
    } cases[] = {{300.0, 30.0}, {270.0, 0.0}, {100.0, 100.0}, {-5.0, -5.0}};
    for (const auto &k : cases) {
        Page page(40, 40);
        page.boxOnly(5, 5, 15, 15);
        Work w(page.page(k.degrees));
        ASSERT_EQ(w.status, 0);
        // theta is kept in radians. 300 degrees is stored as 30 and 270 as 0, while 100 and
        // negative angles pass through unreduced.
        EXPECT_DOUBLE_EQ(w.work.theta, k.reduced * 0.017453292519943295) << k.degrees;
    }
}

TEST(ChineseDriver, SkewedBarIsTurnedLevelWhicheverWayItLeans)
{
    for (double degrees : {20.0, -20.0, 30.0, -30.0}) {
        SCOPED_TRACE(degrees);
        const double t = degrees * 0.017453292519943295;
        Page page(200, 200);
        // A bar 60 long and 3 thick whose turned row is constant.
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 200; ++c) {
                const double dr = r - 100.0, dc = c - 70.0;
                // These are the pixel's coordinates along and across the bar, measured from row
                // 100, column 70. Rows grow downwards, so a positive angle makes the bar rise to
                // the right: at 30 degrees its far end is near row 70, column 122.
                const double along = -dr * std::sin(t) + dc * std::cos(t), across = dr * std::cos(t) + dc * std::sin(t);
                if (along >= 0 && along <= 60 && std::abs(across) <= 1.5)
                    page.at(r, c) = 0;
            }
        page.component(0, 0, 199, 199);
        const AOChinesePage p = page.page(degrees);
        Work w(p);
        ASSERT_EQ(w.status, 0);
        TurnedComponent size{};
        ASSERT_EQ(TurnComponent(p, w.work, 0, &size), 0);
        // The limits start outside any work image, so the first ink pixel sets them all. If no ink
        // were found, the row check would pass on a negative height, but the length check would
        // fail.
        int top = 1000, bottom = -1, left = 1000, right = -1;
        for (int i = 0; i < size.height; ++i)
            for (int j = 0; j < size.width; ++j)
                if (w.plane0(i, j) == 0)
                    top = std::min(top, i), bottom = std::max(bottom, i), left = std::min(left, j),
                    right = std::max(right, j);
        EXPECT_LE(bottom - top + 1, 5) << "ink on a few rows only";
        EXPECT_GE(right - left + 1, 55) << "along the whole bar";
    }
}

TEST(ChineseDriver, BilevelPageIsReadWithItsConvertedRowLength)
{
    // 61 pixels wide: the conversion keeps 56 columns; set bits are paper.
    const int width = 61, height = 40, lineBytes = 8;
    std::vector<uint8_t> bits(size_t(lineBytes) * height, 0xFF);
    // The leftmost pixel is the highest bit of its byte. Column 42 is byte 5, bit mask 0x80 >> 2 =
    // 0x20, and clearing it makes the pixel ink.
    auto ink = [&](int r, int c) { bits[size_t(r) * lineBytes + c / 8] &= uint8_t(~(0x80 >> (c % 8))); };
    for (int r = 10; r <= 22; ++r)
        for (int c = 40; c <= 50; ++c)
            if (r <= 12 || c <= 42)
                ink(r, c);
    AOPComponent box{nullptr, 0, 40, 50, 10, 22, 0, 0, 0, 0};
    const AOChinesePage p{bits.data(), 0, 0, &box, 1, width, height, lineBytes, kChineseBilevel, 0.0};
    Work w(p);
    ASSERT_EQ(w.status, 0);
    EXPECT_EQ(w.work.grayWidth, 56);
    TurnedComponent size{};
    ASSERT_EQ(TurnComponent(p, w.work, 0, &size), 0);
    ASSERT_EQ(size.width, 13);
    ASSERT_EQ(size.height, 15);
    for (int i = 1; i <= 13; ++i)
        for (int j = 1; j <= 11; ++j) {
            // Row 1 and column 1 of the work image are the box's corner, page pixel (10, 40). The
            // shape is a bar with a stem on its left, so rows read at the wrong length would not
            // match it.
            const int r = 9 + i, c = 39 + j;
            ASSERT_EQ(w.plane0(i, j), (r <= 12 || c <= 42) ? 0 : 255) << r << "," << c;
        }
}

TEST(ChineseDriver, VotesAddUpUntilOneDirectionHasEnough)
{
    Page page(160, 60);
    drawBig(page, 5, 5);
    drawBig(page, 5, 80);
    page.component(0, 0, 59, 60);
    page.component(0, 75, 59, 135);

    int32_t single[360] = {};
    Page one = page;
    one.components.resize(1);
    one.points.resize(1);
    // The copied components still point into page's lists; this makes them point into the copy's
    // own.
    one.relink();
    const int32_t result = AOChineseProc(one.page(0.0), single);
    ASSERT_GE(result, 1);
    ASSERT_LE(result, 4);
    // This is the order of the vote slots, slot s standing for (360 - 90 s) mod 360. The search
    // for the first slot with votes below depends on it.
    const int angles[4] = {0, 270, 180, 90};
    int first = -1, total = 0;
    for (int a : angles) {
        // Each view that decides adds 3 votes, so a component gives at most 12 and two together
        // stay far below the stop.
        EXPECT_EQ(single[a] % 3, 0);
        total += single[a];
        if (first < 0 && single[a] > 0)
            first = a;
    }
    ASSERT_GT(total, 0);
    EXPECT_EQ(std::count(single, single + 360, 0),
              360 - std::count_if(angles, angles + 4, [&](int a) { return single[a] != 0; }))
        << "only the four directions are used";

    // Two equal components add twice the votes.
    int32_t both[360] = {};
    EXPECT_EQ(AOChineseProc(page.page(0.0), both), result);
    for (int a : angles)
        EXPECT_EQ(both[a], 2 * single[a]) << a;

    // Three short of the stop: the first slot that gets votes passes 95 and
    // nothing more is added, of this component or the next.
    int32_t nearly[360] = {};
    nearly[first] = 93;
    AOChineseProc(page.page(0.0), nearly);
    // The first slot is expected to hold all of its votes from one component, not just the 3
    // needed to pass the limit, so they go in together before the stop takes effect.
    for (int a : angles)
        EXPECT_EQ(nearly[a], a == first ? 93 + single[a] : 0) << a;
}

TEST(ChineseDriver, NothingAnalysedOrNoRoomLeavesTheVotes)
{
    int32_t votes[360] = {};
    // A vote from before the calls shows that neither a skipped component nor a failed allocation
    // clears or changes the array.
    votes[90] = 7;

    Page skipped(100, 100);
    skipped.boxOnly(10, 10, 60, 20); /* five times as long as high */
    EXPECT_EQ(AOChineseProc(skipped.page(0.0), votes), 0);

    // A work buffer of 12 x J x J bytes beyond what the allocator takes.
    Page huge(100, 100);
    // 12 x 30000 x 30000 is about 10.8 billion bytes. The box reaches far beyond the 100 x 100
    // page, which works only because the call gives up before reading pixels.
    huge.boxOnly(0, 0, 30000, 30000);
    EXPECT_EQ(AOChineseProc(huge.page(0.0), votes), kChineseNoWorkBuffer);
    // Tables for a span beyond 32 bits.
    Page spread(100, 100);
    spread.boxOnly(0, 0, 10, 10);
    // Both boxes are only 10 by 10, so the work buffer stays small. It is the distance between
    // them, up to column 2000000010, that makes the tables too large.
    spread.boxOnly(2000000000, 0, 2000000010, 10);
    EXPECT_EQ(AOChineseProc(spread.page(0.0), votes), kChineseNoTables);

    EXPECT_EQ(std::count(votes, votes + 360, 0), 359);
    EXPECT_EQ(votes[90], 7);
}

} // namespace
