// Whole pages through libLumivex, loaded as a client loads it: DeskewCrop,
// and DeskewCropCont with GetDeskewCropContImage on images cut where a
// scanner cuts them. The angle, the size, the residual skew of the output
// (OpenCV minAreaRect) and the dark border bands are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lumivex/lumivex.h"
#include "page_library.h"
#include "synthetic_page.h"

using croppage::Page;
using croppage::PageDesign;

namespace {

using croptest::pageLibrary;

NIDATA recordFor(const Page &p, int scanType, uint16_t page, int dpi = 300)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = uint8_t(scanType);
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.SamplePerPixel = uint8_t(p.channels);
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
    ni.InImage.CurPages = page;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    ni.OutImage.AutoCrop = 0x11; // crop, with the plain engine
    ni.OutImage.Rotate = 1;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}

struct Output {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

Output take(void *des, const NIDATA &ni, int channels)
{
    Output o;
    o.width = int(ni.OutImage.ImageWidth);
    o.height = int(ni.OutImage.ImageHeight);
    const auto *p = static_cast<const uint8_t *>(des);
    o.pixels.assign(p, p + size_t(o.width) * o.height * channels);
    pageLibrary().freeMemory(des);
    return o;
}

// The crop window starts 0.02 inch inside each found edge (6 pixels at
// 300 dpi), so that no backing is left along a measured edge: the output
// is the document less twice that. On a card 2 inches high that is 2 %
// of its height; the installation's ExtraAdjCropCompensation (0 unless
// set) is what gives small documents their edges back.
constexpr double cropInset(int dpi) { return 0.02 * dpi; }
constexpr double kCropInset = cropInset(300);

void expectDocument(const Output &o, const Page &page, const PageDesign &design, int channels)
{
    const double inset = cropInset(design.dpi);
    EXPECT_NEAR(o.width, page.docWidthPx - 2 * inset, page.docWidthPx * 0.01);
    EXPECT_NEAR(o.height, page.docHeightPx - 2 * inset, page.docHeightPx * 0.01);
    const double residual = croppage::residualSkew(o.pixels, o.width, o.height, channels);
    ASSERT_FALSE(std::isnan(residual)) << "minAreaRect check failed to run";
    EXPECT_LT(std::fabs(residual), 0.3) << "residual skew " << residual;
    EXPECT_LE(croppage::darkBand(o.pixels, o.width, o.height, channels), 3);
    std::printf("[ crop ] angle %+.2f: %dx%d for %dx%d, residual %.3f deg\n", design.angle, o.width, o.height,
                page.docWidthPx, page.docHeightPx, residual);
}

struct PageCase {
    const char *name;
    PageDesign design;
    uint8_t edgeCleanup = 0;
};

class WholePage : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override { ASSERT_NE(pageLibrary().deskewCrop, nullptr) << lvtest::programLibrary().error(); }
};

TEST_P(WholePage, IsDeskewedAndCroppedToTheDocument)
{
    const PageDesign design = GetParam().design;
    const Page page = croppage::makePage(design);
    NIDATA ni = recordFor(page, 1, 1, design.dpi);
    ni.OutImage.EdgeCleanup = GetParam().edgeCleanup;
    DOCUMENTINFO info{};
    void *des = nullptr;
    long status = 1;
    const long r = pageLibrary().deskewCrop(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, &info, &status);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(des, nullptr);
    // The reported angle turns the document back: the negated skew. The
    // search steps by 0.1 degree, so one step is the tolerance; the angle
    // is a float, whose 0.1 lies a hair above the double's.
    EXPECT_NEAR(info.fSkewedAngle, -design.angle, 0.1 + 1e-6);
    expectDocument(take(des, ni, page.channels), page, design, page.channels);
}

PageDesign pageOf(double angle, int background, int channels, double w = 8.27, double h = 11.69)
{
    PageDesign s;
    s.angle = angle;
    s.background = background;
    s.channels = channels;
    s.docW = w;
    s.docH = h;
    s.seed = uint32_t(1000 + angle * 10 + background);
    return s;
}

// Letter and A4 pages whose angle and edges show as well at 150 dpi as at
// 300 (the engine measures them on its 100-dpi sample either way); one A4
// page and the small documents stay at 300 dpi, where the background and
// bad-pixel searches take their wider windows.
PageDesign at150(PageDesign s)
{
    s.dpi = 150;
    return s;
}

PageDesign withCutCorner(PageDesign s)
{
    s.cutCorner = true;
    return s;
}

PageDesign withCutAndTorn(PageDesign s)
{
    s.cutCorner = true;
    s.tornEdge = true;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WholePage,
    ::testing::Values(PageCase{"A4DarkLeft10", pageOf(-10, 30, 3)}, PageCase{"A4GrayRight7", at150(pageOf(7.3, 128, 3))},
                      PageCase{"A4DarkStraight", at150(pageOf(0, 30, 1))},
                      PageCase{"HalfGrayTiny", at150(pageOf(0.4, 128, 1, 5.8, 8.3))},
                      PageCase{"LetterDarkRight10", at150(pageOf(10, 30, 3, 8.5, 11))},
                      PageCase{"CutCornerLeft3", withCutCorner(pageOf(-3.2, 30, 3, 6, 8))},
                      PageCase{"IdCardDark", pageOf(4.6, 20, 3, 3.37, 2.13)},
                      PageCase{"CardDarkStraight", pageOf(0, 30, 1, 3, 2)},
                      PageCase{"CardDarkRight3", pageOf(3, 30, 1, 3, 2)},
                      PageCase{"A4DarkStraightGray", at150(pageOf(0, 20, 1))},
                      // Automatic edge mode fills the torn notch and the cut corner.
                      PageCase{"TornAutoEdgeGrayRight2", withCutAndTorn(pageOf(2.2, 128, 3, 6, 8)), 0x02},
                      PageCase{"TornAutoEdgeDarkLeft9", withCutAndTorn(pageOf(-9, 30, 1, 6, 8)), 0x02}),
    [](const auto &info) { return std::string(info.param.name); });

// A card on a backing as clean as a scanner's plain rows (no noise): the
// rows above and below it are uniform, and the page's scan area is cut
// there. The top and bottom are still found on the backing beside the card,
// as the sides are: the card comes out less the 0.02-inch insets, within a
// sample pixel (0.01 inch), wherever it sits on the sample grid.
TEST(PlainBacking, ACardKeepsItsTopAndBottom)
{
    ASSERT_NE(pageLibrary().deskewCrop, nullptr) << lvtest::programLibrary().error();
    constexpr int kCardW = 900, kCardH = 600, kMargin = 150;
    for (const int backing : {20, 60})
        for (const int shift : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "backing " << backing << ", card shifted by " << shift);
            Page page;
            page.width = kCardW + 2 * kMargin;
            page.height = kCardH + 2 * kMargin;
            page.pixels.assign(size_t(page.width) * size_t(page.height), uint8_t(backing));
            for (int y = kMargin + shift; y < kMargin + shift + kCardH; ++y)
                std::fill_n(page.pixels.begin() + ptrdiff_t(size_t(y) * size_t(page.width) + size_t(kMargin + shift)),
                            kCardW, uint8_t(230));
            NIDATA ni = recordFor(page, 1, 1);
            void *des = nullptr;
            long status = 1;
            ASSERT_EQ(pageLibrary().deskewCrop(page.pixels.data(), &des, &ni, nullptr, &status), 0);
            ASSERT_NE(des, nullptr);
            const Output o = take(des, ni, 1);
            EXPECT_NEAR(o.height, kCardH - 2 * kCropInset, 3);
            EXPECT_NEAR(o.width, kCardW - 2 * kCropInset, kCardW * 0.01);
            // Card all through: no row of backing at the top or the bottom.
            for (const int y : {0, o.height - 1}) {
                int dark = 0;
                for (int x = 0; x < o.width; ++x)
                    dark += o.pixels[size_t(y) * size_t(o.width) + size_t(x)] < 150;
                EXPECT_EQ(dark, 0) << "row " << y;
            }
        }
}

// A dust streak down the whole scan is counted and replaced by a good
// neighbour column when bad-pixel removal is asked for (and only then); a
// clean page has none.
TEST(BadPixels, ADustStreakIsCountedAndReplacedWhenAskedFor)
{
    struct Case {
        bool streak;
        uint8_t removal;
        uint16_t count;
        bool streakInOutput;
    } cases[] = {{true, 0x01, 1, false}, {true, 0x03, 1, false}, {true, 0x00, 0, true}, {false, 0x01, 0, false}};
    // A small page: the streak runs down the whole scan at any size.
    const Page clean = croppage::makePage(pageOf(0, 30, 1, 4, 5.5));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "streak " << c.streak << ", removal " << int(c.removal));
        Page page = clean;
        if (c.streak)
            for (int y = 0; y < page.height; ++y)
                page.pixels[size_t(y) * page.width + size_t(page.width / 2 + 7)] = 128;
        NIDATA ni = recordFor(page, 1, 1);
        ni.OutImage.BadPixelRemoval = c.removal;
        DOCUMENTINFO info{};
        info.wBadPixelsCount = 77;
        void *des = nullptr;
        long status = 1;
        ASSERT_EQ(pageLibrary().deskewCrop(page.pixels.data(), &des, &ni, &info, &status), 0);
        EXPECT_EQ(info.wBadPixelsCount, c.count);
        const Output o = take(des, ni, 1);
        // Inside its edges (which mix paper and backing) the page holds
        // paper and text levels only (noise +-5); the streak's 128 shows as
        // an output column of mid-gray pixels.
        int widestMidColumn = 0;
        for (int x = 3; x < o.width - 3; ++x) {
            int mid = 0;
            for (int y = 0; y < o.height; ++y)
                mid += o.pixels[size_t(y) * o.width + x] > 110 && o.pixels[size_t(y) * o.width + x] < 150;
            widestMidColumn = std::max(widestMidColumn, mid);
        }
        if (c.streakInOutput)
            EXPECT_GT(widestMidColumn, o.height / 2);
        else
            EXPECT_LT(widestMidColumn, o.height / 20);
    }
}

// An image cut by the scanner between the document's two bottom corners:
// the analysis asks for lines of the next image, and the read-back with
// them gives the whole document.
TEST(CutImages, TheNextImagesLinesCompleteTheDocument)
{
    ASSERT_NE(pageLibrary().cont, nullptr) << lvtest::programLibrary().error();
    for (const double angle : {6.0, -6.0}) {
        SCOPED_TRACE(angle);
        // A small page keeps the two strip-wise runs quick under sanitizers.
        const PageDesign s = pageOf(angle, 30, 3, 4, 5.5);
        const Page page = croppage::makePage(s);
        // Rows where the lower and the higher bottom corner lie.
        const int cut = page.height - int(0.5 * 300) - int(std::fabs(std::sin(angle * M_PI / 180)) * s.docW * 300 / 2);
        Page first = page;
        first.height = cut;
        NIDATA ni = recordFor(first, 1, 1);
        long status = 1, request = -1;
        DOCUMENTINFO info{};
        ASSERT_EQ(pageLibrary().cont(const_cast<uint8_t *>(page.pixels.data()), nullptr, &ni, &info, &status, &request),
                  0);
        EXPECT_NEAR(info.fSkewedAngle, -angle, 0.1);
        ASSERT_GT(request, 0);
        ASSERT_LE(request, page.height - cut);
        void *des = nullptr;
        const uint8_t *next = page.pixels.data() + size_t(cut) * page.width * 3;
        ASSERT_EQ(pageLibrary().get(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, const_cast<uint8_t *>(next),
                                    &status, request),
                  0);
        ASSERT_NE(des, nullptr);
        expectDocument(take(des, ni, 3), page, s, 3);
        // One read per analysis: a second read is refused and resets the engine.
        void *again = nullptr;
        EXPECT_LT(pageLibrary().get(const_cast<uint8_t *>(page.pixels.data()), &again, &ni, nullptr, &status, 0), 0);
        EXPECT_EQ(again, nullptr);
    }
}

// Two documents of one side in a row: the first one's bottom corner comes
// from the top lines of the second image, which the caller then leaves
// out; the lines kept between the images (the first image's tail and those
// top lines) lie above the second image, where the first document's bottom
// edge must not become the second one's top.
TEST(CutImages, TheLinesKeptBetweenImagesDoNotJoinTheDocuments)
{
    ASSERT_NE(pageLibrary().cont, nullptr) << lvtest::programLibrary().error();
    const PageDesign a = pageOf(6, 30, 3, 4, 5.5);
    PageDesign b = pageOf(-6, 30, 3, 4, 5.5);
    b.seed = 77;
    const Page first = croppage::makePage(a), second = croppage::makePage(b);
    ASSERT_EQ(first.width, second.width);
    const size_t row = size_t(first.width) * 3;
    const int cut = first.height - int(0.5 * 300) - int(std::sin(6 * M_PI / 180) * a.docW * 300 / 2);
    Page image1 = first;
    image1.height = cut;
    NIDATA ni = recordFor(image1, 1, 1);
    long status = 1, request = -1;
    DOCUMENTINFO info{};
    ASSERT_EQ(pageLibrary().cont(const_cast<uint8_t *>(first.pixels.data()), nullptr, &ni, &info, &status, &request),
              0);
    ASSERT_GT(request, 0);
    ASSERT_LE(request, first.height - cut);
    void *des = nullptr;
    ASSERT_EQ(pageLibrary().get(const_cast<uint8_t *>(first.pixels.data()), &des, &ni,
                                const_cast<uint8_t *>(first.pixels.data()) + size_t(cut) * row, &status, request),
              0);
    expectDocument(take(des, ni, 3), first, a, 3);

    // The second image: what is left of the first page, then the second.
    Page image2 = second;
    const int rest = first.height - cut - int(request);
    image2.height = rest + second.height;
    image2.pixels.assign(first.pixels.begin() + ptrdiff_t(size_t(cut + request) * row), first.pixels.end());
    image2.pixels.insert(image2.pixels.end(), second.pixels.begin(), second.pixels.end());
    ni = recordFor(image2, 1, 2);
    request = -1;
    ASSERT_EQ(pageLibrary().cont(image2.pixels.data(), nullptr, &ni, &info, &status, &request), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(info.fSkewedAngle, 6, 0.1);
    des = nullptr;
    ASSERT_EQ(pageLibrary().get(image2.pixels.data(), &des, &ni, nullptr, &status, 0), 0);
    expectDocument(take(des, ni, 3), second, b, 3);
}

// A job that goes on with a whole page of another layout (resolution, depth,
// width) after an image read back with lines of the next image: the lines
// kept from the first image are not the rows above the page, and its
// document is found as on its own.
TEST(CutImages, APageOfAnotherLayoutIsNotJoinedToTheLinesKeptBeforeIt)
{
    ASSERT_NE(pageLibrary().cont, nullptr) << lvtest::programLibrary().error();
    const PageDesign a = pageOf(6, 30, 3, 4, 5.5);
    const Page first = croppage::makePage(a);
    const int cut = first.height - int(0.5 * 300) - int(std::sin(6 * M_PI / 180) * a.docW * 300 / 2);
    PageDesign gray200 = pageOf(1, 30, 1, 4, 5.5);
    gray200.dpi = 200;
    const struct {
        const char *name;
        PageDesign design;
    } cases[] = {
        {"gray at 200 dpi", gray200},
        {"colour at 150 dpi", at150(pageOf(-2, 30, 3, 4, 5.5))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        long status = 1, request = -1;
        NIDATA reset{};
        ASSERT_EQ(pageLibrary().cont(nullptr, nullptr, &reset, nullptr, &status, &request), 0);
        Page image1 = first;
        image1.height = cut;
        NIDATA ni = recordFor(image1, 1, 1);
        DOCUMENTINFO info{};
        ASSERT_EQ(
            pageLibrary().cont(const_cast<uint8_t *>(first.pixels.data()), nullptr, &ni, &info, &status, &request), 0);
        ASSERT_GT(request, 0);
        void *des = nullptr;
        ASSERT_EQ(pageLibrary().get(const_cast<uint8_t *>(first.pixels.data()), &des, &ni,
                                    const_cast<uint8_t *>(first.pixels.data()) + size_t(cut) * first.width * 3, &status,
                                    request),
                  0);
        pageLibrary().freeMemory(des);

        const Page page = croppage::makePage(c.design);
        ni = recordFor(page, 1, 2, c.design.dpi);
        des = nullptr;
        info = DOCUMENTINFO{};
        ASSERT_EQ(pageLibrary().deskewCrop(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, &info, &status), 0);
        ASSERT_NE(des, nullptr);
        EXPECT_NEAR(info.fSkewedAngle, -c.design.angle, 0.1 + 1e-6);
        expectDocument(take(des, ni, page.channels), page, c.design, page.channels);
    }
}

// Rotate 3, 4 and 5 deskew and then turn the output a quarter clockwise,
// counter-clockwise or half: the sizes swap for the quarter turns, and the
// document's top-left corner (dark text starts there) moves accordingly.
TEST(Orientation, QuarterAndHalfTurnsAfterTheDeskew)
{
    ASSERT_NE(pageLibrary().deskewCrop, nullptr) << lvtest::programLibrary().error();
    const PageDesign design = pageOf(3.5, 30, 1, 4, 6);
    const Page page = croppage::makePage(design);
    for (const uint8_t rotate : {3, 4, 5}) {
        SCOPED_TRACE(int(rotate));
        NIDATA ni = recordFor(page, 1, 1);
        ni.OutImage.Rotate = rotate;
        void *des = nullptr;
        long status = 0;
        ASSERT_EQ(pageLibrary().deskewCrop(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status), 0);
        ASSERT_NE(des, nullptr);
        const Output o = take(des, ni, 1);
        const bool quarter = rotate != 5;
        EXPECT_NEAR(o.width, (quarter ? page.docHeightPx : page.docWidthPx) - 2 * kCropInset, page.docHeightPx * 0.01);
        EXPECT_NEAR(o.height, (quarter ? page.docWidthPx : page.docHeightPx) - 2 * kCropInset, page.docHeightPx * 0.01);
        EXPECT_LE(croppage::darkBand(o.pixels, o.width, o.height, 1), 3);
        // The first text line (0.5 inch below the document's top) sits at the
        // right edge after a clockwise turn, at the left after a
        // counter-clockwise one and at the bottom after a half turn.
        // A run of 150 pixels along the line meets at least one word.
        auto darkRun = [&](int x, int y, int dx, int dy) {
            for (int i = 0; i < 150; ++i)
                if (o.pixels[size_t(y + i * dy) * o.width + x + i * dx] < 100)
                    return true;
            return false;
        };
        const int in = 300 / 2 + 10; // inside the first text line
        if (rotate == 3)
            EXPECT_TRUE(darkRun(o.width - in, o.height / 2, 0, 1));
        else if (rotate == 4)
            EXPECT_TRUE(darkRun(in, o.height / 2, 0, 1));
        else
            EXPECT_TRUE(darkRun(o.width / 2, o.height - in, 1, 0));
    }
}

// In a duplex job the rear is cropped like the front (AutoCrop bit 0)
// unless the caller asks for each side's own crop (bit 6); a job of rear
// images alone has no front to follow. The two sides here differ in size,
// so the rear's output shows which crop it took.
TEST(Duplex, RearIsCroppedLikeTheFrontUnlessAskedOtherwise)
{
    ASSERT_NE(pageLibrary().cont, nullptr) << lvtest::programLibrary().error();
    PageDesign fd = pageOf(3, 30, 1, 3, 4), rd = pageOf(-4, 30, 1, 3.5, 4.8);
    fd.dpi = rd.dpi = 150;
    const Page front = croppage::makePage(fd), rear = croppage::makePage(rd);
    const struct {
        const char *name;
        int scanType;
        uint8_t autoCrop;
        bool followsFront;
    } cases[] = {
        {"duplex", 2, 0x11, true},
        {"duplex, each side its own crop", 2, 0x51, false},
        {"rear side only", 3, 0x11, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        long status = 1, request = 0;
        NIDATA reset{};
        ASSERT_EQ(pageLibrary().cont(nullptr, nullptr, &reset, nullptr, &status, &request), 0);
        Output out[2];
        const Page *sides[2] = {&front, &rear};
        for (int k = 0; k < 2; ++k) {
            // A job of rear images alone scans both documents as rears.
            NIDATA ni = recordFor(*sides[k], c.scanType, uint16_t(k + 1), 150);
            ni.OutImage.AutoCrop = c.autoCrop;
            ASSERT_EQ(pageLibrary().cont(const_cast<uint8_t *>(sides[k]->pixels.data()), nullptr, &ni, nullptr, &status,
                                         &request),
                      0);
            void *des = nullptr;
            ASSERT_EQ(pageLibrary().get(const_cast<uint8_t *>(sides[k]->pixels.data()), &des, &ni, nullptr, &status, 0),
                      0);
            out[k] = take(des, ni, 1);
        }
        const double inset = cropInset(150);
        EXPECT_NEAR(out[0].width, front.docWidthPx - 2 * inset, front.docWidthPx * 0.01);
        EXPECT_NEAR(out[0].height, front.docHeightPx - 2 * inset, front.docHeightPx * 0.01);
        if (c.followsFront) {
            EXPECT_NEAR(out[1].width, out[0].width, 1);
            EXPECT_NEAR(out[1].height, out[0].height, 1);
        } else {
            EXPECT_NEAR(out[1].width, rear.docWidthPx - 2 * inset, rear.docWidthPx * 0.01);
            EXPECT_NEAR(out[1].height, rear.docHeightPx - 2 * inset, rear.docHeightPx * 0.01);
        }
    }
}

// Angle-only detection: one entry with the document's size, the position
// of its top-left corner and its angle in 1/128 degree, for colour and gray
// pages turned across the whole range; the band form gives the same from a
// page split into three bands.
TEST(DetectAngleOnly, ReportsSizePositionAndAngle)
{
    ASSERT_NE(pageLibrary().detect, nullptr) << lvtest::programLibrary().error();
    ASSERT_NE(pageLibrary().detectBands, nullptr);
    const struct {
        double angle;
        int channels;
    } cases[] = {{-10.0, 3}, {-7.5, 3}, {3.0, 3}, {10.0, 3}, {-10.0, 1}, {6.5, 1}};
    for (const auto &c : cases) {
        const double angle = c.angle;
        SCOPED_TRACE(testing::Message() << angle << " degrees, " << c.channels << " channels");
        const PageDesign design = pageOf(angle, 30, c.channels, 6, 8);
        const Page page = croppage::makePage(design);
        for (int form = 0; form < 2; ++form) {
            NIDATA ni = recordFor(page, 1, 1);
            AngleDetectEntry list[2]{};
            void *des = list;
            long capacity = 2, status = 0;
            long r;
            if (form == 0) {
                r = pageLibrary().detect(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, &capacity, &status);
            } else {
                MULTIBANDIMAGE bands[3]{};
                const int h1 = page.height / 3, h2 = page.height / 3;
                const size_t row = size_t(page.width) * page.channels;
                bands[0] = {const_cast<uint8_t *>(page.pixels.data()), uint32_t(h1), {}};
                bands[1] = {const_cast<uint8_t *>(page.pixels.data()) + h1 * row, uint32_t(h2), {}};
                bands[2] = {
                    const_cast<uint8_t *>(page.pixels.data()) + (h1 + h2) * row, uint32_t(page.height - h1 - h2), {}};
                r = pageLibrary().detectBands(3, bands, &des, &ni, &capacity, &status);
            }
            ASSERT_EQ(r, 0) << form;
            EXPECT_EQ(status, 1);
            EXPECT_EQ(list[0].index, 0);
            // Within 0.1 degree, plus the entry's truncation to 1/128 degree.
            EXPECT_NEAR(double(list[0].angle) / 128, -angle, 0.1 + 1.0 / 128);
            EXPECT_NEAR(double(list[0].width), page.docWidthPx - 2 * kCropInset, page.docWidthPx * 0.01);
            EXPECT_NEAR(double(list[0].height), page.docHeightPx - 2 * kCropInset, page.docHeightPx * 0.01);
            // The window's corner lies inside the document's, by the inset
            // within the 100-dpi detection's reach (0 to 0.04 inch) along
            // both deskewed axes: no backing above or left of the output.
            const double c = std::cos(-angle * M_PI / 180), n = std::sin(-angle * M_PI / 180);
            const double dx = double(list[0].x) - page.docLeftX, dy = double(list[0].y) - page.docTopY;
            EXPECT_NEAR(dx * c + dy * n, kCropInset, kCropInset);
            EXPECT_NEAR(-dx * n + dy * c, kCropInset, kCropInset);
            EXPECT_EQ(list[1].width, 0); // one document on a sheet-fed page
        }
    }
}

TEST(DetectAngleOnly, RefusesWhatItCannotDo)
{
    ASSERT_NE(pageLibrary().detect, nullptr) << lvtest::programLibrary().error();
    const Page page = croppage::makePage(pageOf(2, 30, 1, 3, 4));
    AngleDetectEntry list[1]{};
    void *des = list;
    long capacity = 1, status = 0;
    NIDATA ni = recordFor(page, 1, 1);
    capacity = 0;
    EXPECT_EQ(pageLibrary().detect(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, &capacity, &status),
              ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
}

} // namespace
