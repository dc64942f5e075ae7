// Continuous form paper through the front: fan-fold runs drawn from
// inches, fed in strips of random heights, come out as their pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <malloc.h>

#include "frame/memory.h"

#include "carrier/form_paper/engine.h"
#include "carrier/form_paper/front.h"
#include "families/carrier.h"
#include "form_paper_run.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using lv::cfp::test::FanfoldDrawing;
using lv::cfp::test::RunSettings;

// One run and how it is fed. The name becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
struct RunCase {
    const char *name;
    FanfoldDrawing drawing;
    RunSettings settings;
};

class FanfoldRuns : public testing::TestWithParam<RunCase> {};

// Checks the number of pages first, so that the loop can pair each page with its drawn height.
TEST_P(FanfoldRuns, EveryPageOnceAtItsDrawnHeight)
{
    const RunCase &k = GetParam();
    // The engine keeps each side's rows between calls, so anything left by an earlier test would
    // come out in front of this run.
    LVCFPReset(0);
    LVCFPReset(1);
    const auto run = lv::cfp::test::drawFanfold(k.drawing);
    const auto result = lv::cfp::test::runFanfold(run, k.settings);
    EXPECT_EQ(result.lastResult, 0);
    EXPECT_EQ(result.lastStatus, SS_OK);
    ASSERT_EQ(result.pages.size(), run.pageRows.size());
    // For the default paper this is 8.5 * 150 = 1275 pixels, and a cropped page may be about 12
    // off. Without cropping the scan's width must come back exactly.
    const double paperPixels = k.drawing.paperWidth * k.drawing.dpi;
    for (size_t i = 0; i < result.pages.size(); ++i) {
        const auto &p = result.pages[i];
        EXPECT_NEAR(double(p.height), double(run.pageRows[i]), 0.01 * run.pageRows[i]) << "page " << i;
        if (k.settings.crop)
            EXPECT_NEAR(double(p.width), paperPixels, 0.01 * paperPixels) << "page " << i;
        else
            EXPECT_EQ(p.width, run.width);
    }
    EXPECT_EQ(LVCFPCheckImage(int32_t(k.settings.side)), 0); // the side is idle again
}

// Only these five values vary; the rest keeps the defaults, 150 dpi with 8.5-inch paper centred in
// a 9.5-inch scan.
FanfoldDrawing drawn(int pages, double inches, bool cutLines, int holes, int channels)
{
    FanfoldDrawing d;
    d.pages = pages;
    d.pageInches = inches;
    d.cutLines = cutLines;
    d.holesPerPage = holes;
    d.channels = channels;
    return d;
}

// The nominal length is given apart from the drawn one, so a case can make the two differ.
RunSettings settings(float nominal, long cutMode, long holes, bool crop, unsigned seed, long side = 0)
{
    RunSettings s;
    s.paperLength = nominal;
    s.cutMode = cutMode;
    s.holes = holes;
    s.crop = crop;
    s.seed = seed;
    s.side = side;
    return s;
}

// Where a cut line or holes lead the cut, the drawn length differs from the nominal 6 inches by
// more than the 1% allowed. With 5.92 inches a page has 888 rows and may be 8.88 off, while a cut
// at 900 would be 12 off. The cases without such marks are drawn at exactly 6 inches. Two cases
// run on side 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, FanfoldRuns,
    testing::Values(RunCase{"nominal", drawn(4, 6.0, false, 0, 1), settings(6.0f, 0, 0, false, 1)},
                    RunCase{"blankGap", drawn(3, 6.0, false, 0, 3), settings(6.0f, 1, 0, true, 2, 1)},
                    RunCase{"cutLine", drawn(4, 6.1, true, 0, 1), settings(6.0f, 2, 0, true, 3)},
                    RunCase{"cutLineColour", drawn(3, 5.9, true, 0, 3), settings(6.0f, 2, 0, false, 4)},
                    RunCase{"holes", drawn(4, 6.1, false, 12, 1), settings(6.0f, 0, 12, true, 5)},
                    RunCase{"holesColour", drawn(3, 5.92, false, 12, 3), settings(6.0f, 0, 12, false, 6, 1)}),
    [](const testing::TestParamInfo<RunCase> &i) { return i.param.name; });

// Each refused row of the table has one value out of range, so its result shows which check
// answered. The accepted rows sit on or near the limits: a length of 20 passes where 20.01 does
// not.
TEST(FormPaperFront, ChecksItsArguments)
{
    // Large enough for the accepted rows, whether 300 gray pixels or 100 colour pixels wide, at 10
    // rows each.
    std::vector<uint8_t> strip(size_t(300) * 10, 40);
    struct Case {
        long side, bits, seq, dstSeq, width, bpl, cutMode;
        float length;
        long holes;
        long result, status;
    } cases[] = {
        {2, 8, 0, 0, 300, 300, 0, 6, 0, ERR_BADVALUE, SS_NULLPARAMETER},
        {0, 16, 0, 0, 300, 300, 0, 6, 0, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {0, 8, 0, 1, 300, 300, 0, 6, 0, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {0, 8, 0, 0, 300, 299, 0, 6, 0, ERR_BADVALUE, SS_ILLEGALDATA},
        {0, 8, 0, 0, 300, 300, 3, 6, 0, ERR_BADVALUE, SS_ILLEGALDATA},
        {0, 8, 0, 0, 300, 300, 0, 20.01f, 0, ERR_BADVALUE, SS_ILLEGALDATA},
        {0, 8, 0, 0, 300, 300, 0, 0.99f, 0, ERR_BADVALUE, SS_ILLEGALDATA},
        {0, 8, 0, 0, 300, 300, 0, 2.4f, 10, ERR_BADVALUE, SS_ILLEGALDATA},
        {0, 8, 0, 0, 300, 300, 0, 20, 0, 0, SS_CONTINUE},
        {0, 8, 0, 0, 300, 300, 0, 2.4f, 50, 0, SS_CONTINUE}, // holes off, goes on
        {0, 24, 1, 3, 100, 300, 0, 6, 0, 0, SS_CONTINUE},
    };
    for (const Case &k : cases) {
        // An accepted case leaves its 10 rows on the side, and the next case must not start with
        // them.
        LVCFPReset(0);
        CFPRequest q;
        q.lSide = k.side;
        q.lBitsPerPixel = k.bits;
        q.lChannelSeq = k.seq;
        q.lDstChannelSeq = k.dstSeq;
        q.lWidth = k.width;
        q.lBytesPerLine = k.bpl;
        q.lCutMode = k.cutMode;
        q.fPaperLength = k.length;
        q.lDoDetectHoles = k.holes > 0;
        q.lHolesNum = k.holes;
        q.lXResolution = q.lYResolution = 100;
        q.lHeight = 10;
        q.pSrc = strip.data();
        void *page = nullptr;
        q.pDst = &page;
        long status = 1;
        CFPAnswer a;
        EXPECT_EQ(cfpContFormPaper(q, &a, &status), k.result) << k.bits << " " << k.length;
        EXPECT_EQ(status, k.status) << k.bits << " " << k.length;
        // This holds for the accepted cases as well, since 10 rows at 100 dpi are a tenth of an
        // inch and cannot make a page.
        EXPECT_EQ(page, nullptr); // no page: the buffer of the call is gone
        EXPECT_EQ(a.lDoGetDstImage, 0);
    }
    // With the status pointer null too, the call must still return its error and not write through
    // it.
    CFPRequest q;
    EXPECT_EQ(cfpContFormPaper(q, nullptr, nullptr), ERR_BADVALUE);
    long status = 0;
    EXPECT_EQ(cfpContFormPaper(q, nullptr, &status), ERR_BADVALUE); // no output pointer
    EXPECT_EQ(status, SS_NULLPARAMETER);
    LVCFPReset(0);
}

TEST(FormPaperFront, RefusesAColourOrderOutsideThePixel)
{
    // Order 5 keeps blue in a pixel's fourth byte: on three-byte pixels it
    // would be read from the next pixel, and past the row on its last one.
    // The strip is an exact-size block, so a read past it shows. Order 4 on
    // three bytes names a fourth byte that no reader takes: it goes on.
    struct Case {
        // The pixel size decides together with the order: order 5 is refused at 24 bits and
        // accepted at 32. As a destination for 24-bit input of order 2 it is accepted too.
        long bits, seq, dstSeq;
        bool refused;
    } cases[] = {
        {24, 5, 5, true},  {24, 5, 1, true},  {24, 5, 3, true},  {32, 5, 5, false},
        {32, 5, 1, false}, {24, 4, 4, false}, {24, 2, 5, false}, {24, 3, 1, false},
    };
    constexpr long kWidth = 120, kRows = 150;
    for (const Case &k : cases) {
        LVCFPReset(0);
        // No padding at the row's end: 360 bytes for three-byte pixels, 480 for four.
        const long bpl = kWidth * k.bits / 8;
        std::vector<uint8_t> strip(size_t(bpl * kRows));
        // Seven shares no factor with 3 or 4, so the bright bytes wander through all the channels.
        for (size_t i = 0; i < strip.size(); ++i)
            strip[i] = uint8_t(i % 7 == 0 ? 200 : 40);
        CFPRequest q;
        q.lBitsPerPixel = k.bits;
        q.lChannelSeq = k.seq;
        q.lDstChannelSeq = k.dstSeq;
        q.lWidth = kWidth;
        q.lBytesPerLine = bpl;
        q.lHeight = kRows;
        // 120 rows at 100 dpi. The strip has 150 and is marked as the last, so an accepted order
        // yields a page in this very call.
        q.fPaperLength = 1.2f;
        q.lDoFinished = 1; // the whole strip goes out at once
        q.lXResolution = q.lYResolution = 100;
        q.pSrc = strip.data();
        void *page = nullptr;
        q.pDst = &page;
        long status = 1;
        CFPAnswer a;
        const long r = cfpContFormPaper(q, &a, &status);
        SCOPED_TRACE(testing::Message() << k.bits << " bits, order " << k.seq << " to " << k.dstSeq);
        if (k.refused) {
            EXPECT_EQ(r, ERR_NOTSUPPORT);
            EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
            EXPECT_EQ(a.lDoGetDstImage, 0);
            EXPECT_EQ(page, nullptr);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(a.lDoGetDstImage, 1);
            EXPECT_NE(page, nullptr);
        }
        if (page != nullptr)
            FreeMemory(page);
    }
    LVCFPReset(0);
}

// Raising the finish flag on a side that holds nothing is not an error: the call ends with SS_OK
// and no page. A caller may thus flush without asking first whether rows are held.
TEST(FormPaperFront, FlushOnAnIdleSideIsDone)
{
    LVCFPReset(0);
    CFPRequest q;
    q.lDoFinished = 1;
    q.fPaperLength = 6;
    q.lWidth = 300;
    q.lBytesPerLine = 300;
    q.lXResolution = q.lYResolution = 100;
    void *page = nullptr;
    q.pDst = &page;
    long status = 1;
    CFPAnswer a;
    EXPECT_EQ(cfpContFormPaper(q, &a, &status), 0);
    EXPECT_EQ(status, SS_OK);
    EXPECT_EQ(page, nullptr);
}

TEST(FormPaperFront, NoPageFoundReturnsTheWholeImage)
{
    // Two inches of backing only, then the flush: no page was ever cut.
    LVCFPReset(0);
    // 200 rows at 100 dpi, all of them at the backing's level.
    std::vector<uint8_t> strip(size_t(300) * 200, 40);
    CFPRequest q;
    q.fPaperLength = 6;
    q.lWidth = 300;
    q.lBytesPerLine = 300;
    q.lXResolution = q.lYResolution = 100;
    q.lHeight = 200;
    q.pSrc = strip.data();
    void *page = nullptr;
    q.pDst = &page;
    long status = 0;
    CFPAnswer a;
    ASSERT_EQ(cfpContFormPaper(q, &a, &status), 0);
    EXPECT_EQ(status, SS_CONTINUE);
    // A flush is a call with no source and no rows but with the finish flag up. The first call
    // left the flag down, which is why it only held the strip.
    q.pSrc = nullptr;
    q.lHeight = 0;
    q.lDoFinished = 1;
    ASSERT_EQ(cfpContFormPaper(q, &a, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN); // -1024
    EXPECT_EQ(a.lDoGetDstImage, 1);
    EXPECT_EQ(a.lDstHeight, 200);
    EXPECT_EQ(a.lDstWidth, 300);
    FreeMemory(page);
    // Handing out the whole image also empties the side.
    EXPECT_EQ(LVCFPCheckImage(0), 0);
}

TEST(FormPaperFront, ColourOrderOfThePages)
{
    // An RGB run out as RGB-pad pages carries R in the pad byte; as BGR the
    // samples are reversed.
    auto d = drawn(2, 6.0, false, 0, 3);
    const auto run = lv::cfp::test::drawFanfold(d);
    for (long dst : {2L, 3L}) {
        LVCFPReset(0);
        // Not cropped, so a page's columns are the run's columns and one x serves both below.
        RunSettings s = settings(6.0f, 0, 0, false, 9);
        s.dstSeq = dst;
        const auto r = lv::cfp::test::runFanfold(run, s);
        ASSERT_EQ(r.pages.size(), 2u);
        const auto &p = r.pages[0];
        // Order 2 writes four bytes a pixel and order 3 writes three; the stride check below
        // relies on that.
        const int ch = dst == 2 ? 4 : 3;
        ASSERT_EQ(p.stride, p.width * ch);
        // A text pixel of page 0 (inked: R > G > B in the drawing).
        const int64_t y = int64_t(0.65 * 150), x = int64_t((0.5 + 1.0) * 150);
        const uint8_t *px = p.pixels.data() + y * p.stride + x * ch;
        // The page's first row is row 75 of the run, below the 0.5 inch of backing, so the same
        // pixel is found on row 75 + 97. It holds 60, 40, 20.
        const uint8_t *src = run.row(int32_t(0.5 * 150) + int32_t(y)) + x * 3;
        if (dst == 2) {
            EXPECT_EQ(px[0], src[0]);
            EXPECT_EQ(px[3], src[0]);
        } else {
            // The ends are swapped: blue, 20, comes first and red, 60, last.
            EXPECT_EQ(px[0], src[2]);
            EXPECT_EQ(px[2], src[0]);
        }
    }
}

// The whole run goes in with the first call and the pages are then taken one per call, so that
// each page's height can be set against its overlaps.
TEST(FormPaperFront, OverlapsRepeatNeighbouringRows)
{
    const auto run = lv::cfp::test::drawFanfold(drawn(3, 6.0, false, 0, 1));
    LVCFPReset(0);
    CFPRequest q;
    q.fPaperLength = 6;
    q.fOverlappedT = 0.2f;
    q.fOverlappedB = 1.7f; // taken as 1 inch
    q.lWidth = run.width;
    q.lBytesPerLine = run.stride;
    q.lXResolution = q.lYResolution = 150;
    q.lDoSetBackground = 1;
    q.lBackgroundLum = 40;
    q.lBackgroundLumDiff = 16;
    q.pSrc = run.row(0);
    q.lHeight = run.height;
    q.lDoFinished = 1;
    void *page = nullptr;
    q.pDst = &page;
    std::vector<long> heights;
    long status = SS_CONTINUE;
    // Only the first round has rows to give. The later ones pass none and keep the finish flag,
    // and the limit of 10 ends a run that never finishes.
    for (int i = 0; i < 10 && status == SS_CONTINUE; ++i) {
        CFPAnswer a;
        ASSERT_EQ(cfpContFormPaper(q, &a, &status), 0);
        if (a.lDoGetDstImage != 0)
            heights.push_back(a.lDstHeight);
        q.pSrc = nullptr;
        q.lHeight = 0;
    }
    FreeMemory(page);
    ASSERT_EQ(heights.size(), 3u);
    // The first page's top overlap is the backing above it; the last
    // page's bottom overlap is what follows it: 0.6 inch of backing.
    EXPECT_NEAR(double(heights[0]), 30 + 900 + 150, 3);
    EXPECT_NEAR(double(heights[1]), 30 + 900 + 150, 3);
    // Only 0.6 inch, 90 rows, follows the last page, so its overlap ends where the scan ends, at
    // 1020 rows in all.
    EXPECT_NEAR(double(heights[2]), 30 + 900 + 90, 3);
}

} // namespace

namespace {

// An allocator that refuses blocks of `g_limit` bytes or more.
size_t g_limit = SIZE_MAX;
void *limitedAlloc(size_t size) { return size >= g_limit ? nullptr : std::malloc(size); }
void limitedFree(void *block) { std::free(block); }
// A refusal returns null and leaves the old block as it was, just as realloc does; a caller that
// overwrote its pointer with the result would lose the block.
void *limitedRealloc(void *block, size_t size) { return size >= g_limit ? nullptr : std::realloc(block, size); }
size_t limitedUsable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }

// Runs once with no page buffer and once with one from the caller. After the refusal the pointer
// must be what it was before the call, and the side must be empty.
TEST(FormPaperMemory, RefusedPagesLoseNothing)
{
    const auto run = lv::cfp::test::drawFanfold(drawn(2, 6.0, false, 0, 1));
    ASSERT_EQ(SetAllocFunctions(limitedAlloc, limitedFree, limitedRealloc, limitedUsable), 1);
    for (bool callersBuffer : {false, true}) {
        LVCFPReset(0);
        g_limit = SIZE_MAX;
        // Allocated while nothing is refused. At 64 bytes it is too small for a page, so the front
        // has to ask for more memory and meets the limit.
        void *page = callersBuffer ? AllocateMemory(nullptr, 64, 0) : nullptr;
        void *const before = page;
        // A page takes 1425 * 900 = 1,282,500 bytes, more than the 1,048,576 set here.
        g_limit = 1 << 20; // no page of this run fits
        CFPRequest q;
        q.fPaperLength = 6;
        q.lWidth = run.width;
        q.lBytesPerLine = run.stride;
        q.lXResolution = q.lYResolution = 150;
        q.lDoSetBackground = 1;
        q.lBackgroundLum = 40;
        q.lBackgroundLumDiff = 16;
        q.pSrc = run.row(0);
        q.lHeight = run.height;
        q.lDoFinished = 1;
        q.pDst = &page;
        long status = 0;
        CFPAnswer a;
        EXPECT_EQ(cfpContFormPaper(q, &a, &status), ERR_LOWMEMORY);
        EXPECT_EQ(status, SS_LOWMEMORY);
        EXPECT_EQ(a.lDoGetDstImage, 0);
        EXPECT_EQ(page, before); // the caller's block stays the caller's
        EXPECT_EQ(LVCFPCheckImage(0), 0);
        g_limit = SIZE_MAX;
        FreeMemory(page);
    }
    // Takes the functions above out again, so that later tests do not allocate through them.
    EXPECT_EQ(SetAllocFunctions(nullptr, nullptr, nullptr, nullptr), 0);
}

} // namespace

namespace {

TEST(FormPaperMemory, APageLongerThanThePageBufferGrowsIt)
{
    // 22.5 inches at 100 dpi with a 20-inch page: never cut while strips
    // come, so the flush returns the whole image, longer than the 22-inch
    // (plus 32 rows) buffer the front allocates.
    LVCFPReset(0);
    // At 100 dpi the buffer has 2200 + 32 = 2232 rows, so these are 18 more than fit.
    const int32_t rows = 2250, width = 300;
    std::vector<uint8_t> strip(size_t(width) * rows, 40);
    // One bright pixel in each row, a column further along each time and back to the first after
    // 300 rows, so a row that is missing or misplaced can be seen.
    for (int32_t y = 0; y < rows; ++y)
        strip[size_t(y) * width + size_t(y % width)] = 200;
    CFPRequest q;
    q.fPaperLength = 20;
    q.lWidth = width;
    q.lBytesPerLine = width;
    q.lXResolution = q.lYResolution = 100;
    q.lHeight = rows;
    q.pSrc = strip.data();
    void *page = nullptr;
    q.pDst = &page;
    long status = 0;
    CFPAnswer a;
    ASSERT_EQ(cfpContFormPaper(q, &a, &status), 0);
    ASSERT_EQ(status, SS_CONTINUE);
    EXPECT_EQ(a.lDoGetDstImage, 0);
    q.pSrc = nullptr;
    q.lHeight = 0;
    q.lDoFinished = 1;
    ASSERT_EQ(cfpContFormPaper(q, &a, &status), 0);
    EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN);
    ASSERT_EQ(a.lDoGetDstImage, 1);
    EXPECT_EQ(a.lDstHeight, rows);
    const auto *p = static_cast<const uint8_t *>(page);
    // Row 2249 has its bright pixel in column 149. It lies beyond the 2232 rows first allocated,
    // so it is there only if the buffer grew before the copy.
    EXPECT_EQ(p[size_t(rows - 1) * width + size_t((rows - 1) % width)], 200); // the last row is all there
    FreeMemory(page);
}

} // namespace

namespace {

// A side number outside 0 and 1 is treated in two ways: the check answers 0, as for an empty side,
// while the reset reports an error. The reset also takes a null status pointer.
TEST(FormPaperFront, ResetAndCheckOfASide)
{
    LVCFPReset(0);
    std::vector<uint8_t> strip(size_t(300) * 150, 40);
    CFPRequest q;
    q.fPaperLength = 6;
    q.lWidth = 300;
    q.lBytesPerLine = 300;
    q.lXResolution = q.lYResolution = 100;
    // 1.5 inches of a 6-inch page, so the strip is held and no page comes out.
    q.lHeight = 150;
    q.pSrc = strip.data();
    void *page = nullptr;
    q.pDst = &page;
    long status = 0;
    CFPAnswer a;
    ASSERT_EQ(cfpContFormPaper(q, &a, &status), 0);
    EXPECT_EQ(cfpCheckImage(0), 1); // the side holds its strip
    EXPECT_EQ(cfpCheckImage(1), 0);
    EXPECT_EQ(cfpCheckImage(2), 0);
    EXPECT_EQ(cfpReset(0, &status), 0);
    EXPECT_EQ(status, SS_OK);
    EXPECT_EQ(cfpCheckImage(0), 0);
    EXPECT_EQ(cfpReset(2, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    EXPECT_EQ(cfpReset(1, nullptr), 0);
}

} // namespace

namespace {

// A side's rows are held with their first pixel repeated to the left and
// their last to the right (the measurements read that far beyond them).
TEST(FormPaperEngine, RowsArePaddedWithTheirEdgePixels)
{
    struct Format {
        int32_t channels, seq;
    };
    // One, three and four bytes a pixel: the padding must repeat whole pixels, not single bytes.
    for (const Format f : {Format{1, 0}, Format{3, 1}, Format{4, 2}}) {
        LVCFPReset(0);
        const int32_t width = 150, rows = 40, ch = f.channels;
        std::vector<uint8_t> px(size_t(width) * rows * size_t(ch));
        // Neighbouring bytes differ by 7 or 8, so a pad filled from the wrong pixel or channel
        // does not match.
        for (size_t k = 0; k < px.size(); ++k)
            px[k] = uint8_t(k * 7 + k / 13);
        CFPInfo info{};
        info.nPaperLength = 600;
        CFPStrip strip;
        strip.pSrc = px.data();
        strip.nChannels = ch;
        strip.nColorSeq = strip.nColorSeqDes = f.seq;
        strip.nWidth = width;
        strip.nHeight = rows;
        strip.nWidthStep = width * ch;
        strip.nResolutionX = strip.nResolutionY = 100;
        uint8_t *des = nullptr;
        CFPPage page;
        ASSERT_EQ(LVCFPContFormPaper(&info, strip, &des, &page), 1) << ch;
        EXPECT_EQ(page.nDoGetDesImage, 0) << ch; // less than an inch: waits
        // A reference to the engine's own image of side 0, to be read before the reset at the end
        // of the loop clears it.
        const CFPImage &img = lv::cfp::sideImage(0);
        ASSERT_EQ(img.nHeight, rows);
        ASSERT_EQ(img.nPad, 200);
        for (int32_t y : {0, rows / 2, rows - 1}) {
            // pData points at the first real pixel of row 0 and not at the padding, so the left
            // pad lies at negative offsets and nWidthStep covers more than the strip's own row.
            const uint8_t *held = img.pData + int64_t(y) * img.nWidthStep;
            const uint8_t *src = px.data() + size_t(y) * size_t(width * ch);
            ASSERT_EQ(std::memcmp(held, src, size_t(width * ch)), 0) << ch << " row " << y;
            for (int32_t p = 1; p <= img.nPad; ++p)
                for (int c = 0; c < ch; ++c) {
                    // With p = 1 this is the pixel next to the row's start and with p = 200 the
                    // outermost one; each must equal pixel 0.
                    ASSERT_EQ(held[-int64_t(p) * ch + c], src[c]) << ch << " row " << y << " left " << p;
                    // The right pad starts at pixel 150, just after the last real one at 149, and
                    // repeats that one.
                    ASSERT_EQ(held[int64_t(width - 1 + p) * ch + c], src[(width - 1) * ch + c])
                        << ch << " row " << y << " right " << p;
                }
        }
        // The engine is called here without the front, so whatever it put in des is the test's to
        // release.
        FreeMemory(des);
        LVCFPReset(0);
    }
}

} // namespace
