/*
 * detection_test.cpp - punch-hole detection, repair and removal on
 * synthetic punched pages: every hole found where it was punched, none
 * on unpunched pages with print near the edges, holes filled to the
 * paper around them, and detection then repair equal to one removal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumivex/lumivex.h"
#include "repair/holes/punch_holes.h"
#include "repair/holes/tests/hole_pages.h"

namespace {

using phrtest::Hole;
using phrtest::PageDesign;
using phrtest::Shape;

// Runs the punch-hole exports on drawn pages and compares the results with what was drawn. The two
// case tables feed runCase, which draws a page, detects its holes, checks counts and boxes, passes
// the same record to the repair, and compares the repaired page with that of a separate removal.
// The last test has its own table, since it also paints a bar over some pages, and checks only
// detection and removal. Boxes owns the detected lists until the repair releases them, after which
// the record has to be cleared.
constexpr phrtest::Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kCream{236, 228, 200}, kPaper{246, 246, 246}, kGrey{128, 128, 128};

struct Case {
    const char *name;
    PageDesign design;
    // The index is the kind number that foundOfKind, describe and runCase share.
    int expected[4]; /* square, circle, ellipse, double */
};

std::vector<Hole> leftRow(Shape s, int n, double pitch, double w, double h, double pageHeight)
{
    std::vector<Hole> holes;
    // Centres the row on the page's height: three holes at pitch 108 on a height of 250 start at
    // 125 - 108 = 17 and lie at 17, 125 and 233.
    const double first = pageHeight / 2 - pitch * (n - 1) / 2;
    for (int i = 0; i < n; ++i)
        holes.push_back({s, 10, first + i * pitch, w, h});
    return holes;
}

std::vector<Hole> topRow(Shape s, int n, double pitch, double w, double h, double pageWidth)
{
    std::vector<Hole> holes;
    // The same centring across the width: four holes at pitch 80 on 300 lie at 30, 110, 190 and
    // 270.
    const double first = pageWidth / 2 - pitch * (n - 1) / 2;
    for (int i = 0; i < n; ++i)
        holes.push_back({s, first + i * pitch, 10, w, h});
    return holes;
}

NIDATA recordOf(const phrtest::Page &p, uint8_t background)
{
    NIDATA ni{};
    // The mode and the depth have to agree, 2 with 8 bits and 4 with 24, or the exports refuse the
    // page.
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = p.channels == 1 ? 8 : 24;
    ni.InImage.Pixel = static_cast<uint32_t>(p.width);
    ni.InImage.Line = static_cast<uint32_t>(p.height);
    // Rows carry no padding, which lets the checks below index and compare the pixels as one run
    // of bytes.
    ni.InImage.BytesPerLine = static_cast<uint32_t>(p.width * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(p.dpi);
    ni.InImage.BackgroundColor = background;
    return ni;
}

// Each page holds holes of a single kind, because runCase compares boxes only for the first kind
// with a non-zero expected count.
const Case kPunched[] = {
    {"two round holes, left edge, gray, 200 dpi, black backing",
     {50, 140, 200, 1, kPaper, kBlack, leftRow(Shape::Circle, 2, 80, 6, 6, 140)},
     {0, 2, 0, 0}},
    {"three round holes, left edge, colour, 200 dpi, white backing",
     {50, 250, 200, 3, kCream, kWhite, leftRow(Shape::Circle, 3, 108, 6, 6, 250)},
     {0, 3, 0, 0}},
    {"four round holes, top edge, gray, 300 dpi, white backing",
     {300, 40, 300, 1, kPaper, kWhite, topRow(Shape::Circle, 4, 80, 6, 6, 300)},
     {0, 4, 0, 0}},
    {"two oblong holes, left edge, gray, 200 dpi, black backing",
     {50, 140, 200, 1, kPaper, kBlack, leftRow(Shape::Oblong, 2, 80, 6, 12, 140)},
     {0, 0, 2, 0}},
    {"two double punches, left edge, gray, 200 dpi, white backing",
     {50, 140, 200, 1, kPaper, kWhite, leftRow(Shape::Double, 2, 80, 6, 4.5, 140)},
     {0, 0, 0, 2}},
    {"three double punches, left edge, colour, 200 dpi, white backing",
     {40, 200, 200, 3, kCream, kWhite, leftRow(Shape::Double, 3, 60, 6, 4.5, 200)}, {0, 0, 0, 3}},
    {"comb of square holes, left edge, gray, 200 dpi, black backing",
     {40, 120, 200, 1, kPaper, kBlack, leftRow(Shape::Square, 10, 11, 5, 4, 120)},
     {10, 0, 0, 0}},
    {"two round holes, left edge, colour, 200 dpi, gray backing",
     {50, 140, 200, 3, kCream, kGrey, leftRow(Shape::Circle, 2, 80, 6, 6, 140)}, {0, 2, 0, 0}},
    {"two lying oblong holes, top edge, colour, 200 dpi, black backing",
     {200, 40, 200, 3, kCream, kBlack, topRow(Shape::Oblong, 2, 80, 12, 6, 200)},
     {0, 0, 2, 0}},
};

// With no hole drawn, runCase skips the box comparison and instead requires the removal to return
// the source byte for byte.
const Case kUnpunched[] = {
    {"print near the edges, gray, 200 dpi, white backing", {60, 120, 200, 1, kPaper, kWhite, {}, true}, {0, 0, 0, 0}},
    {"print near the edges, colour, 200 dpi, black backing", {60, 120, 200, 3, kCream, kBlack, {}, true}, {0, 0, 0, 0}},
    {"print near the edges, gray, 300 dpi, black backing", {50, 100, 300, 1, kPaper, kBlack, {}, true}, {0, 0, 0, 0}},
};

struct Boxes {
    PUNCHHOLEINFO info{};
    // Frees whatever lists the record still holds, also when a failed assertion leaves the test
    // early. A record whose lists were released elsewhere must be cleared first, or they would be
    // freed twice.
    ~Boxes()
    {
        FreeMemory(info.pSquareHole);
        FreeMemory(info.pCircleHole);
        FreeMemory(info.pEllipseHole);
        FreeMemory(info.pDoublePunchHole);
    }
};

/* Every found box of a kind (a double punch as the box spanning both
 * circles). */
std::vector<PUNCHHOLE_RECT> foundOfKind(const PUNCHHOLEINFO &info, int kind)
{
    std::vector<PUNCHHOLE_RECT> out;
    // Only kinds 0 to 2 have plain rectangle lists. Kind 3 stores pairs, so it has a count here
    // but no list, and takes the other branch below.
    const PUNCHHOLE_RECT *lists[3] = {info.pSquareHole, info.pCircleHole, info.pEllipseHole};
    const int32_t counts[4] = {info.nSquareHole, info.nCircleHole, info.nEllipseHole, info.nDoublePunchHole};
    for (int i = 0; i < counts[kind]; ++i) {
        if (kind < 3) {
            out.push_back(lists[kind][i]);
        } else {
            const PUNCHHOLE_PAIR &p = info.pDoublePunchHole[i];
            out.push_back({std::min(p.First.Left, p.Second.Left), std::min(p.First.Top, p.Second.Top),
                           std::max(p.First.Right, p.Second.Right), std::max(p.First.Bottom, p.Second.Bottom)});
        }
    }
    return out;
}

/* The found box, less the margin the record adds, against the drawn one. */
bool matches(const PUNCHHOLE_RECT &found, int margin, const phrtest::PixelBox &drawn)
{
    // The record's box is wider by the margin on each side, so the margin is added at the left and
    // top and taken off at the right and bottom. With margin 4 and a drawn left of 55, a found
    // left from 49 to 53 matches.
    return std::abs(found.Left + margin - drawn.left) <= 2 && std::abs(found.Top + margin - drawn.top) <= 2 &&
           std::abs(found.Right - margin - drawn.right) <= 2 && std::abs(found.Bottom - margin - drawn.bottom) <= 2;
}

// Lists all four kinds, so that a failure message also shows a hole that was found as the wrong
// kind.
std::string describe(const PUNCHHOLEINFO &info)
{
    std::string s;
    static const char *kNames[] = {"square", "circle", "ellipse", "double"};
    for (int k = 0; k < 4; ++k)
        for (const PUNCHHOLE_RECT &r : foundOfKind(info, k))
            s += std::string(kNames[k]) + " " + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
                 std::to_string(r.Right) + "," + std::to_string(r.Bottom) + "; ";
    return s;
}

/* The detection of a page into boxes: success with status 0. */
void detect(phrtest::Page &page, NIDATA &ni, Boxes &boxes)
{
    // Starts at a value other than success, so a 0 afterwards shows that the call wrote it.
    long status = 1;
    // The detection refuses a null destination pointer even though the test wants only the record.
    void *unused = page.data();
    // A failed ASSERT returns from this function only, which is why the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(PunchHoleDetection(page.data(), &unused, &ni, nullptr, &status, &boxes.info), 0);
    EXPECT_EQ(status, 0);
}

/* Detection then repair of its record, removal in one call, and checks. */
void runCase(const Case &c)
{
    SCOPED_TRACE(c.name);
    phrtest::Page page = phrtest::drawPage(c.design);
    // Kept to show at the end that neither detection, repair nor removal wrote to the source.
    const std::vector<uint8_t> original = page.pixels;
    // One channel is enough for the background, since the backings in the tables are white, black
    // or a neutral gray.
    NIDATA ni = recordOf(page, c.design.backing.r);
    Boxes boxes;
    ASSERT_NO_FATAL_FAILURE(detect(page, ni, boxes));
    long status = 1;
    const int32_t counts[4] = {boxes.info.nSquareHole, boxes.info.nCircleHole, boxes.info.nEllipseHole,
                               boxes.info.nDoublePunchHole};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(counts[k], c.expected[k]) << "kind " << k << ": " << describe(boxes.info);
    const int kind = c.expected[0] ? 0 : c.expected[1] ? 1 : c.expected[2] ? 2 : 3;
    // The weights add up to 32, so the shift by 5 divides by their sum and a neutral backing keeps
    // its level: 128 gives 4096 >> 5 = 128.
    const auto backingGray =
        static_cast<uint8_t>((19 * c.design.backing.g + 10 * c.design.backing.r + 3 * c.design.backing.b) >> 5);
    const int margin = lv::phr::pageScaleOf(static_cast<uint16_t>(page.dpi), backingGray).margin;
    const std::vector<PUNCHHOLE_RECT> found = foundOfKind(boxes.info, kind);
    // Looks for a found box for each drawn hole. A surplus box of any kind is caught by the counts
    // above.
    for (const phrtest::PixelBox &drawn : page.holeBoxes)
        EXPECT_TRUE(
            std::any_of(found.begin(), found.end(), [&](const PUNCHHOLE_RECT &f) { return matches(f, margin, drawn); }))
            << "hole drawn at " << drawn.left << "," << drawn.top << "," << drawn.right << "," << drawn.bottom
            << " not found within 2 pixels (margin " << margin << "): " << describe(boxes.info);

    void *repaired = nullptr;
    // The null pointer leaves the allocation of the output to the library, so both results are
    // freed with FreeMemory at the end.
    ASSERT_EQ(PunchHoleRepair(page.data(), &repaired, &ni, nullptr, &status, &boxes.info), 0);
    boxes.info = PUNCHHOLEINFO{}; // the repair released the lists
    void *removed = nullptr;
    ASSERT_EQ(PunchHoleRemoval(page.data(), &removed, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    const uint32_t outWidth = ni.OutImage.ImageWidth, outHeight = ni.OutImage.ImageHeight;
    EXPECT_EQ(outWidth, static_cast<uint32_t>(page.width));
    EXPECT_EQ(outHeight, static_cast<uint32_t>(page.height));
    EXPECT_EQ(page.pixels, original) << "the source is never changed";
    const auto *rep = static_cast<const uint8_t *>(repaired), *rem = static_cast<const uint8_t *>(removed);
    EXPECT_EQ(0, std::memcmp(rep, rem, page.pixels.size())) << "detection then repair equals removal";

    // Every hole pixel now looks like the paper around it.
    const int paper[3] = {c.design.paper.r, c.design.paper.g, c.design.paper.b};
    // The gray the paper takes on a one-channel page; 246 in all channels stays 246. Colour pages
    // are compared channel by channel instead.
    const int paperGray = (10 * paper[0] + 19 * paper[1] + 3 * paper[2]) >> 5;
    int off = 0, worst = 0;
    // The mask has one entry per pixel, while the output has one byte per channel, hence the
    // scaled index below.
    for (size_t i = 0; i < page.holeMask.size(); ++i) {
        if (!page.holeMask[i])
            continue;
        for (int ch = 0; ch < page.channels; ++ch) {
            const int d = std::abs(rem[i * page.channels + ch] - (page.channels == 1 ? paperGray : paper[ch]));
            worst = std::max(worst, d);
            // Up to 8 levels of difference are accepted; the worst difference is kept only for the
            // message.
            off += d > 8;
        }
    }
    EXPECT_EQ(off, 0) << "hole pixels more than 8 levels from the paper, worst " << worst;
    if (page.holeBoxes.empty())
        EXPECT_EQ(page.pixels, std::vector<uint8_t>(rem, rem + page.pixels.size())) << "nothing to repair";
    FreeMemory(repaired);
    FreeMemory(removed);
}

TEST(PunchHoles, FindsEveryPunchedHoleAndFillsItWithThePaper)
{
    // A failed assertion ends runCase for that page only, and the loop goes on with the next one.
    for (const Case &c : kPunched)
        runCase(c);
}

TEST(PunchHoles, FindsNoHoleOnUnpunchedPagesWithPrintNearTheEdges)
{
    for (const Case &c : kUnpunched)
        runCase(c);
}

// What the header says is no hole: square holes outside a binder's row, a
// hole cut by the page's edge, a hole touching print as dark as the
// backing. Each is answered with success and no hole, and the removal
// leaves the page as it was.
TEST(PunchHoles, LeavesWhatIsNoHoleCandidate)
{
    // Centred at 10 mm and 6 mm wide, these holes end at 13 mm, exactly where the bar of the last
    // case begins.
    std::vector<Hole> touching = leftRow(Shape::Circle, 2, 80, 6, 6, 140);
    // A bar from 0 to 0 paints nothing. The holes centred at 0 lie half off the page.
    const struct {
        const char *name;
        PageDesign design;
        double barFrom, barTo; // mm from the left edge: a black bar over the page's height
    } cases[] = {
        {"two square holes", {50, 140, 200, 1, kPaper, kBlack, leftRow(Shape::Square, 2, 80, 5, 5, 140)}, 0, 0},
        {"four square holes", {50, 297, 200, 1, kPaper, kBlack, leftRow(Shape::Square, 4, 80, 5, 5, 297)}, 0, 0},
        {"round holes cut by the edge",
         {50, 140, 200, 1, kPaper, kBlack, {{Shape::Circle, 0, 30, 6, 6}, {Shape::Circle, 0, 110, 6, 6}}},
         0,
         0},
        {"round holes touching a black bar", {50, 140, 200, 1, kPaper, kBlack, touching}, 13, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        phrtest::Page page = phrtest::drawPage(c.design);
        // Painted after the page is drawn, so the bar covers whatever lies under it. The index
        // counts one byte per pixel, which holds because each design here has one channel.
        for (int y = 0; y < page.height; ++y)
            for (int x = phrtest::mmToPx(c.barFrom, page.dpi); x < phrtest::mmToPx(c.barTo, page.dpi); ++x)
                page.pixels[size_t(y) * page.width + x] = 0;
        NIDATA ni = recordOf(page, c.design.backing.r);
        Boxes boxes;
        ASSERT_NO_FATAL_FAILURE(detect(page, ni, boxes));
        // The sum over all kinds must be 0, so a hole reported as another kind fails as well.
        EXPECT_EQ(boxes.info.nSquareHole + boxes.info.nCircleHole + boxes.info.nEllipseHole +
                      boxes.info.nDoublePunchHole,
                  0)
            << describe(boxes.info);
        void *removed = nullptr;
        long status = 1;
        ASSERT_EQ(PunchHoleRemoval(page.data(), &removed, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        // With nothing detected, the removal still hands out a page, and it must equal the source.
        EXPECT_EQ(0, std::memcmp(removed, page.data(), page.pixels.size()));
        FreeMemory(removed);
    }
}

} // namespace
