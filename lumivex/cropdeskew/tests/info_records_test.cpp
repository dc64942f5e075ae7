// The records a side carries from strip to strip: what each strip's
// settings store, the background's margins, resets and the carried lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "families/cropdeskew.h"

namespace {

// Drives the calls that fill and clear a side's records and checks the stored fields after each
// one. Most tests start from freshly reset records, then pass backing settings before strip
// settings, because the strip call derives its crop and switch values from the backing already
// stored. Rows saved after one strip are picked up by the next strip call, so those tests sit
// between two such calls. The later tests work on the process-wide record sets instead, where the
// selector, page marks and modes outlive a test and have to be put back.
struct Records {
    CDCBackgroundInfo bg;
    CDCInputInfo in;
    CDCInfo info;
    CDCDocInfo doc;
    CDCOutputInfo out;
    // Each reset covers one side's entries, so both sides need a call before a test can rely on
    // defaults. The front reset also sets the single values that the rear reset leaves alone, such
    // as nCropState.
    Records()
    {
        cdcResetInfo(0, &bg, &in, &info, &doc, &out);
        cdcResetInfo(1, &bg, &in, &info, &doc, &out);
    }
};

// A Width of 40 makes the saved quarter-width 10 rows, and WidthStep 12 is the line length that
// saved rows must match to be carried on.
CDCScanSettings strip(int side = 0)
{
    CDCScanSettings s;
    s.nIsRearSide = side;
    s.Width = 40;
    s.WidthStep = 12;
    s.nXResolution = s.nYResolution = 300;
    return s;
}

// The centre, left and right levels are separate arguments so that a test can move a margin away
// from the backing. One lumDiff feeds both luminance differences.
CDCBackgroundSettings backing(int32_t val, int32_t lumDiff, int32_t valL, int32_t valR)
{
    CDCBackgroundSettings b;
    b.DoDetectSide = 1;
    b.nDoGetBackground = 1;
    b.BackgroundVal = val;
    b.BackgroundLumDiff = b.BackgroundLumVDiff = lumDiff;
    b.BackgroundValL = valL;
    b.BackgroundValR = valR;
    return b;
}

TEST(InfoRecords, StripSettingsAreStoredWithTheirRules)
{
    Records r;
    CDCScanSettings s = strip();
    s.IsPageMode = 1;
    s.dSzEOPGap = 0.5;
    s.DoDeskew = 1;
    s.nDoCropWithinImage = 1;
    s.DisableDetectBadPixels = 1;
    s.DoFillBadPixels = 1;
    // Any value but 0 or 1 works here: 7 has to come back as 1, which shows the mode is stored as
    // a flag.
    s.AdaptiveMode = 7;
    ASSERT_EQ(cdcSetScanInfo(s, &r.bg, &r.in, &r.info), 1);
    EXPECT_EQ(r.in.dSzEOPGap, 0.0) << "page mode has no end-of-page gap";
    EXPECT_EQ(r.info.nDoCropWithinImage, 0) << "deskewing never crops within the image";
    EXPECT_EQ(r.info.DoFillBadPixels, 0) << "no fill without detection";
    EXPECT_EQ(r.info.AdaptiveMode, 1);

    s.IsPageMode = 0;
    s.dSzEOPGap = 0.05;
    s.DoDeskew = 0;
    // The value 2 must behave unlike 1: the requested fill of bad pixels survives it, while 1
    // suppressed it above.
    s.DisableDetectBadPixels = 2;
    ASSERT_EQ(cdcSetScanInfo(s, &r.bg, &r.in, &r.info), 1);
    // The requested gap of 0.05 is raised to 0.08. The same records were used in page mode before,
    // so this also shows that the stored 0 does not stick.
    EXPECT_DOUBLE_EQ(r.in.dSzEOPGap, 0.08);
    EXPECT_EQ(r.info.nDoCropWithinImage, 1);
    EXPECT_EQ(r.info.DoFillBadPixels, 1);
}

TEST(InfoRecords, CropCompensationIsLimitedToHalfAnInch)
{
    const struct {
        // The limit keeps the sign: -0.7 becomes -0.5, while 0.49 and -0.49 pass unchanged just
        // inside it.
        double given, stored;
    } cases[] = {{0.5, 0.5}, {-0.7, -0.5}, {0.49, 0.49}, {-0.49, -0.49}, {3.0, 0.5}, {0.0, 0.0}};
    for (const auto &c : cases) {
        Records r;
        CDCScanSettings s = strip();
        s.dExtraCropCompensation = c.given;
        ASSERT_EQ(cdcSetScanInfo(s, &r.bg, &r.in, &r.info), 1);
        EXPECT_DOUBLE_EQ(r.info.dExtraCropCompensation, c.stored) << c.given;
    }
}

TEST(InfoRecords, BrightBackingAddsTheDarkBorderCrop)
{
    const struct {
        int32_t backing;
        // The step lies between 90 and 91. At 91 each checked side gets 0.05 + 0.2 = 0.25; at 90
        // the dark border share is left out and 0.05 remains.
        double extraTop;
    } cases[] = {{91, 0.25}, {90, 0.05}, {200, 0.25}, {20, 0.05}};
    for (const auto &c : cases) {
        Records r;
        // The backing has to be stored first, since the strip call below reads its level to decide
        // whether the dark border share is added.
        ASSERT_EQ(cdcSetBackgroundInfo(backing(c.backing, 20, c.backing, c.backing), &r.bg, &r.in), 1);
        CDCScanSettings s = strip();
        s.ExtraCropT = s.ExtraCropB = s.ExtraCropL = s.ExtraCropR = 0.05;
        s.dExtraCropDarkBorder = 0.2;
        ASSERT_EQ(cdcSetScanInfo(s, &r.bg, &r.in, &r.info), 1);
        EXPECT_DOUBLE_EQ(r.info.ExtraCropT, c.extraTop) << c.backing;
        EXPECT_DOUBLE_EQ(r.info.ExtraCropR, c.extraTop) << c.backing;
    }
}

TEST(InfoRecords, SwitchBackgroundNeedsADarkMeasuredBackingOrInfrared)
{
    const struct {
        int32_t backing;
        // The request is needed in every case: 64 without it gives 0, and so does infrared without
        // it. With it, a level of 64 passes and 65 does not, unless infrared is present, which
        // lets even 200 through. As a member name, final is an ordinary identifier.
        int32_t ir, ask, final;
    } cases[] = {{65, 0, 1, 0}, {64, 0, 1, 1}, {64, 0, 0, 0}, {200, 1, 1, 1}, {20, 1, 0, 0}};
    for (const auto &c : cases) {
        Records r;
        ASSERT_EQ(cdcSetBackgroundInfo(backing(c.backing, 20, c.backing, c.backing), &r.bg, &r.in), 1);
        CDCScanSettings s = strip();
        s.nHasIRImage = c.ir;
        s.DoSwitchBackground = c.ask;
        ASSERT_EQ(cdcSetScanInfo(s, &r.bg, &r.in, &r.info), 1);
        EXPECT_EQ(r.info.DoSwitchBackgroundFinal, c.final) << c.backing << " ir " << c.ir;
    }
}

TEST(InfoRecords, MarginsUnlikeTheBackingSwitchItsLevelOff)
{
    const struct {
        int32_t margin;
        bool linePair;
        // Only the left margin moves, and the distance counts in both directions: 42 or 18 against
        // 30 switches the level off, 41 does not. A line pair is exempt, so the same 42 leaves it
        // on.
        int32_t useLum;
    } cases[] = {{12, false, 0}, {11, false, 1}, {-12, false, 0}, {12, true, 1}};
    // Declared outside the loop so that pBgLine stays valid through both calls of the line pair
    // case.
    const int32_t line[4] = {30, 40, 30, 40};
    for (const auto &c : cases) {
        Records r;
        CDCBackgroundSettings b = backing(30, 0, 30 + c.margin, 30);
        if (c.linePair) {
            b.IsLinePair = 1;
            b.pBgLine = line;
            b.LineSize = 4;
        }
        ASSERT_EQ(cdcSetBackgroundInfo(b, &r.bg, &r.in), 1);
        ASSERT_EQ(cdcSetScanInfo(strip(), &r.bg, &r.in, &r.info), 1);
        EXPECT_EQ(r.bg.nDoUseBackgroundLum, c.useLum) << c.margin << (c.linePair ? " line pair" : "");
    }
}

TEST(InfoRecords, BackgroundMarginsWithinTheirAllowanceCountAsBacking)
{
    const struct {
        // The allowance follows the luminance difference: 40 accepts a margin of 28 but not 29,
        // and 60 accepts 36 but not 37. A difference of 0 still accepts 28, so it does not mean
        // that no deviation is allowed.
        int32_t lumDiff, margin, uniform;
    } cases[] = {{40, 28, 1}, {40, 29, 0}, {60, 36, 1}, {60, 37, 0}, {0, 28, 1}};
    for (const auto &c : cases) {
        Records r;
        // Both margins move by the same amount in opposite directions: for 28 they are 72 and 128
        // around a backing of 100.
        ASSERT_EQ(cdcSetBackgroundInfo(backing(100, c.lumDiff, 100 - c.margin, 100 + c.margin), &r.bg, &r.in), 1);
        EXPECT_EQ(r.bg.nDoDetectSideDiff[0], c.uniform) << c.lumDiff << " / " << c.margin;
    }
}

TEST(InfoRecords, ALinePairWithoutALineIsNoLinePair)
{
    Records r;
    CDCBackgroundSettings b = backing(30, 20, 30, 30);
    // The flag alone is set and no line is given, so the stored flag must come out as 0 and the
    // line pointer as null.
    b.IsLinePair = 1;
    ASSERT_EQ(cdcSetBackgroundInfo(b, &r.bg, &r.in), 1);
    EXPECT_EQ(r.bg.nIsLinePair[0], 0);
    EXPECT_EQ(r.bg.bgLine1(0), nullptr);
    const int32_t line[3] = {10, 50, 10};
    b.pBgLine = line;
    b.LineSize = 3;
    ASSERT_EQ(cdcSetBackgroundInfo(b, &r.bg, &r.in), 1);
    // Must stop the test on failure, because the checks below read through pointers that are null
    // when there is no line pair.
    ASSERT_EQ(r.bg.nIsLinePair[0], 1);
    EXPECT_EQ(r.bg.bgLine1(0)[1], 50);
    EXPECT_EQ(r.bg.bgLine2(0)[2], 10);
    // The pointer difference counts elements, so 3 equals LineSize: both copies share one block,
    // and the second starts right where the first ends.
    EXPECT_EQ(r.bg.bgLine2(0) - r.bg.bgLine1(0), 3) << "the second copy follows the first";
}

TEST(InfoRecords, ResetGivesTheSideItsDefaults)
{
    Records r;
    // Moves the records away from their defaults so that the reset has something to undo; 44 is
    // the difference that must be replaced.
    ASSERT_EQ(cdcSetBackgroundInfo(backing(30, 44, 30, 30), &r.bg, &r.in), 1);
    r.info.dAngleLast[0] = 3;
    r.info.nSideFailed[0] = 1;
    r.info.nCropState = 5;
    cdcResetInfo(0, &r.bg, &r.in, &r.info, &r.doc, &r.out);
    EXPECT_EQ(r.bg.nDoGetBackground[0], 0);
    EXPECT_EQ(r.bg.nDoDetectHorizontal[0], 1);
    EXPECT_EQ(r.bg.backgroundChrDiff[0], 128);
    // The expected value comes from the default function itself, so this checks that the reset
    // uses that function, not what number it returns.
    EXPECT_EQ(r.bg.backgroundLumDiff[0], cdcDefaultBackgroundLumDiff(0, 8, 0, 0));
    EXPECT_EQ(r.bg.backgroundLumVDiff[0], cdcDefaultBackgroundLumDiff(0, 8, 0, 0));
    EXPECT_EQ(r.info.dAngleLast[0], 0);
    EXPECT_EQ(r.info.nSideFailed[0], 0);
    EXPECT_EQ(r.info.nCropState, 1);
    EXPECT_EQ(r.info.nCSTerminateState, 1);
    EXPECT_EQ(r.in.nFirstStripPending[0], 1);
    EXPECT_EQ(r.info.nDocPos_Top, -1) << "no rectangle after a reset";
    // A rear reset leaves the front's states.
    r.info.nCropState = 7;
    // nCropState is one value for both sides. The front reset above set it to 1, so the 7 written
    // since then would be lost if the rear reset touched it.
    cdcResetInfo(1, &r.bg, &r.in, &r.info, &r.doc, &r.out);
    EXPECT_EQ(r.info.nCropState, 7);
}

// Rows of `bpl` bytes, row y filled with the value base + y.
struct Rows {
    // Sized once in the constructor and not resized afterwards, which keeps the addresses in ptr
    // valid. A copied Rows would still point into the original's bytes.
    std::vector<uint8_t> px;
    std::vector<const uint8_t *> ptr;
    Rows(int32_t bpl, int32_t n, int base) : px(size_t(bpl * n))
    {
        for (int32_t y = 0; y < n; ++y) {
            std::fill(px.begin() + y * bpl, px.begin() + (y + 1) * bpl, uint8_t(base + y));
            ptr.push_back(&px[size_t(y * bpl)]);
        }
    }
};

TEST(InfoRecords, TheNextStripSeesTheSavedRowsInOrder)
{
    Records r;
    // Uses up the pending first-strip state left by the reset. The rows are saved only after this
    // call, so that the next call sees a continuing page.
    ASSERT_EQ(cdcSetScanInfo(strip(), &r.bg, &r.in, &r.info), 1);
    EXPECT_EQ(r.in.nIsFirstStrip, 1);
    EXPECT_TRUE(r.in.topEx[0].empty()) << "a page's first strip has no extension";
    // The strip keeps its last quarter-width (10 rows); an output leaves 3
    // rows for the next document's top.
    Rows first(12, 40, 0), after(12, 3, 100);
    // A quarter of the width 40 is 10, so rows 30 to 39 are kept, and their fill values are the
    // same numbers.
    ASSERT_EQ(cdcSetTopExImageNext(&r.in, first.ptr.data(), 40, 40, 12, nullptr, 0), 1);
    ASSERT_EQ(cdcSetTopImageNext(&r.in, after.ptr.data(), 3, 12, nullptr, 0), 1);
    ASSERT_EQ(cdcSetScanInfo(strip(), &r.bg, &r.in, &r.info), 1);
    EXPECT_EQ(r.in.nIsFirstStrip, 0);
    EXPECT_EQ(r.in.nTopImageNextUsed, 3);
    const lv::cdc::KeptLines &ex = r.in.topEx[0];
    // 10 extension rows and 3 top rows make 13 rows of 12 bytes, 156 bytes in all.
    ASSERT_EQ(ex.lines, 13);
    ASSERT_EQ(ex.image.size(), 13u * 12u);
    EXPECT_EQ(ex.image[0], 30) << "the saved extension first";
    EXPECT_EQ(ex.image[9 * 12], 39);
    EXPECT_EQ(ex.image[10 * 12], 100) << "then the top rows";
    // Offset 12 * 12 + 11 = 155 is the last byte of the block, in the last of the three top rows
    // (100, 101, 102).
    EXPECT_EQ(ex.image[12 * 12 + 11], 102);
    // The saved rows move into topEx and leave their own buffers empty, so a further strip cannot
    // receive them a second time.
    EXPECT_TRUE(r.in.topImageNext[0].empty());
    EXPECT_TRUE(r.in.topExNext[0].empty());
    // The rear side's rows are its own.
    ASSERT_EQ(cdcSetScanInfo(strip(1), &r.bg, &r.in, &r.info), 1);
    EXPECT_TRUE(r.in.topEx[1].empty());
}

// Rows kept from an image with another line length (a job that changed its
// width, depth or resolution without a restart) are not the rows above this
// strip: they are dropped, never re-cut into this strip's line length, and
// only the rows laid out like the strip's are carried.
TEST(InfoRecords, RowsKeptAtAnotherLineLengthAreDropped)
{
    const struct {
        const char *name;
        int32_t extensionBpl, topBpl;
        int32_t lines;  // carried rows
        // Shows which source survived: 30 is the first extension row, 100 the first top row when
        // the extension was dropped.
        int firstValue; // the first carried row's bytes (-1: none)
        int32_t topUsed;
    } cases[] = {
        {"both like the strip", 12, 12, 13, 30, 3},
        {"extension of another length", 16, 12, 3, 100, 3},
        {"top rows of another length", 12, 16, 10, 30, 0},
        {"both of another length", 16, 8, 0, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        ASSERT_EQ(cdcSetScanInfo(strip(), &r.bg, &r.in, &r.info), 1);
        // The last quarter-width (10 rows) of a 40-row strip, then 3 rows
        // for the next document's top.
        Rows first(c.extensionBpl, 40, 0), after(c.topBpl, 3, 100);
        ASSERT_EQ(cdcSetTopExImageNext(&r.in, first.ptr.data(), 40, 40, c.extensionBpl, nullptr, 0), 1);
        ASSERT_EQ(cdcSetTopImageNext(&r.in, after.ptr.data(), 3, c.topBpl, nullptr, 0), 1);
        ASSERT_EQ(cdcSetScanInfo(strip(), &r.bg, &r.in, &r.info), 1);
        const lv::cdc::KeptLines &ex = r.in.topEx[0];
        EXPECT_EQ(ex.lines, c.lines);
        EXPECT_EQ(r.in.nTopImageNextUsed, c.topUsed);
        // Source rows are filled with a single value, so equal first and last bytes prove a row
        // was not re-cut. Cutting 16-byte rows into 12 would put bytes 12 to 23 in the second row,
        // starting with 30 and ending with 31.
        if (c.lines > 0) {
            EXPECT_EQ(ex.bytesPerLine, 12);
            ASSERT_EQ(ex.image.size(), size_t(c.lines) * 12u);
            EXPECT_EQ(ex.image[0], c.firstValue);
            // Every carried row is one source row, whole.
            for (int32_t y = 0; y < c.lines; ++y)
                EXPECT_EQ(ex.image[size_t(y) * 12u + 11u], ex.image[size_t(y) * 12u]) << "row " << y;
        } else {
            EXPECT_TRUE(ex.empty());
        }
        // Dropped rows leave the saved buffers too, so they cannot turn up at a later strip whose
        // line length happens to match.
        EXPECT_TRUE(r.in.topImageNext[0].empty());
        EXPECT_TRUE(r.in.topExNext[0].empty());
    }
}

TEST(InfoRecords, InfraredCannotAppearInTheMiddleOfAPage)
{
    Records r;
    ASSERT_EQ(cdcSetScanInfo(strip(), &r.bg, &r.in, &r.info), 1);
    CDCScanSettings s = strip();
    s.nHasIRImage = 1;
    // The first strip fixed the page as one without infrared. The refusal marks only the side
    // concerned as failed.
    EXPECT_EQ(cdcSetScanInfo(s, &r.bg, &r.in, &r.info), -2);
    EXPECT_EQ(r.info.nSideFailed[0], 1);
    EXPECT_EQ(r.info.nSideFailed[1], 0);
    // Clears the failure and makes the next strip a first one again, which is why the very same
    // settings are accepted below.
    cdcResetInfo(0, &r.bg, &r.in, &r.info, &r.doc, &r.out);
    EXPECT_EQ(r.info.nSideFailed[0], 0);
    EXPECT_EQ(cdcSetScanInfo(s, &r.bg, &r.in, &r.info), 1) << "a new page may have infrared";
    EXPECT_EQ(r.in.nDoHasIRImage[0], 1);
}

// A strip's settings and a page's reset empty the sample images and edge
// planes but keep their blocks, so the next strip fills pages already
// mapped; deleting the record (the engine's reset) gives the memory back.
TEST(InfoRecords, PlanesKeepTheirBlocksUntilTheRecordIsDeleted)
{
    Records r;
    const auto fill = [&r] {
        // The smallest plane gets 4000 bytes, which is the capacity that the check below expects
        // every plane to keep.
        r.info.pSmpImageOrg.assign(5000, 7);
        r.info.pSmpImageLum.assign(5000, 8);
        r.info.pEdge.assign(9000, 1);
        r.info.pROI.assign(4000, 255);
    };
    const auto keptEmpty = [&r](const char *after) {
        for (const auto *plane : {&r.info.pSmpImageOrg, &r.info.pSmpImageLum, &r.info.pEdge, &r.info.pROI}) {
            EXPECT_TRUE(plane->empty()) << after;
            EXPECT_GE(plane->capacity(), 4000u) << after;
        }
    };
    fill();
    // Taken before the planes are emptied, to compare with the address after refilling. Assigning
    // 9000 bytes again fits the kept capacity, so the vector has no reason to move.
    const uint8_t *edge = r.info.pEdge.data();
    ASSERT_EQ(cdcSetScanInfo(strip(), &r.bg, &r.in, &r.info), 1);
    keptEmpty("the next strip's settings");
    r.info.pEdge.assign(9000, 0);
    EXPECT_EQ(r.info.pEdge.data(), edge) << "the same block, no new allocation";
    // Filled again so that the reset itself has to empty the planes; they would otherwise still be
    // empty from the strip call, apart from pEdge.
    fill();
    cdcResetInfo(0, &r.bg, &r.in, &r.info, &r.doc, &r.out);
    keptEmpty("a page's reset");
    // Emptying a vector does not reduce its capacity, so a capacity of 0 shows that the blocks
    // were really given up.
    cdcDeleteCDCInfo(&r.info);
    for (const auto *plane : {&r.info.pSmpImageOrg, &r.info.pSmpImageLum, &r.info.pEdge, &r.info.pROI})
        EXPECT_EQ(plane->capacity(), 0u);
}

} // namespace

namespace {

// Marks a set's records so a reset shows which set it reached.
void dirty(CDCRecordSet &s, int32_t mark)
{
    // Every field written here is one that expectReset checks, each with a value other than its
    // default. The mark must not be 0, as that is what a reset leaves.
    for (int side = 0; side < 2; ++side) {
        s.bg.nDoGetBackground[side] = 1;
        s.bg.backgroundVal[side] = mark;
        s.in.nFirstStripPending[side] = 0;
    }
    s.in.dSzEOPGap = 1.5;
    s.in.nIsPageMode = 1;
    s.bg.nDoUseBackgroundLum = s.bg.nDoUseBackgroundChr = 0;
    s.bg.doGetBackgroundRegionEdge = 1;
    s.out.nFrontLFSSize = s.out.nFrontOutWidth = s.out.nFrontOutHeight = mark;
}

void expectReset(const CDCRecordSet &s)
{
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(s.bg.nDoGetBackground[side], 0) << side;
        EXPECT_EQ(s.bg.backgroundVal[side], 0) << side;
        EXPECT_EQ(s.in.nFirstStripPending[side], 1) << side;
    }
    // The reset's gap of 0.04 is below the 0.08 to which a strip's settings raise a small gap, so
    // that minimum is not applied here.
    EXPECT_DOUBLE_EQ(s.in.dSzEOPGap, 0.04);
    EXPECT_EQ(s.in.nIsPageMode, 0);
    EXPECT_EQ(s.bg.nDoUseBackgroundLum, 1);
    EXPECT_EQ(s.bg.nDoUseBackgroundChr, 1);
    EXPECT_EQ(s.bg.doGetBackgroundRegionEdge, 0);
    EXPECT_EQ(s.out.nFrontLFSSize, 0);
    EXPECT_EQ(s.out.nFrontOutWidth, 0);
    EXPECT_EQ(s.out.nFrontOutHeight, 0);
}

} // namespace

TEST(RecordSets, TheSelectorChoosesWhichRecordsTheGettersReturn)
{
    struct Case {
        int select, expected;
    };
    // Anything but 0 selects set 1, including 5 and -1. The closing 0 shows that the selector also
    // goes back.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5, 1}, Case{-1, 1}, Case{0, 0}}) {
        cdcSelectRecordSet(c.select);
        EXPECT_EQ(cdcGetSelectedRecordSet(), c.expected) << c.select;
        CDCRecordSet &s = lv::cdc::recordSet(c.expected);
        // Addresses are compared, not contents, because two freshly reset sets would look alike.
        EXPECT_EQ(cdcGetBackgroundInfo(), &s.bg);
        EXPECT_EQ(cdcGetInputInfo(), &s.in);
        EXPECT_EQ(cdcGetCDCInfo(), &s.info);
        EXPECT_EQ(cdcGetDocInfo(), &s.doc);
        EXPECT_EQ(cdcGetOutputInfo(), &s.out);
        EXPECT_EQ(&lv::cdc::selectedRecords(), &s);
    }
    EXPECT_NE(&lv::cdc::recordSet(0), &lv::cdc::recordSet(1));
    // The selector is shared by the whole program, and later tests expect to start on set 0.
    cdcSelectRecordSet(0);
}

TEST(RecordSets, ResetTakesTheSelectedSetAndSelectsTheOrdinaryOne)
{
    CDCRecordSet &set0 = lv::cdc::recordSet(0), &set1 = lv::cdc::recordSet(1);
    // Set 1 selected: set 1 starts afresh, set 0 keeps its state, and the
    // selector is back at 0.
    dirty(set0, 40);
    dirty(set1, 41);
    cdcMarkPageInProgress(0);
    cdcMarkPageInProgress(1);
    cdcSelectRecordSet(1);
    EXPECT_EQ(LVResetCDC(), 1);
    EXPECT_EQ(cdcGetSelectedRecordSet(), 0);
    expectReset(set1);
    EXPECT_EQ(set0.bg.backgroundVal[0], 40);
    EXPECT_EQ(set0.bg.backgroundVal[1], 40);
    EXPECT_EQ(set0.in.nIsPageMode, 1);
    EXPECT_EQ(set0.out.nFrontOutWidth, 40);
    // The page marks are cleared for both indexes, even though only one record set was reset.
    EXPECT_EQ(cdcIsPageInProgress(0), 0);
    EXPECT_EQ(cdcIsPageInProgress(1), 0);
    // Set 0 selected: set 0 starts afresh, set 1 is left alone.
    dirty(set1, 42);
    // No selection comes before this call: it relies on the first reset having put the selector
    // back to 0.
    EXPECT_EQ(LVResetCDC(), 1);
    EXPECT_EQ(cdcGetSelectedRecordSet(), 0);
    expectReset(set0);
    EXPECT_EQ(set1.bg.backgroundVal[0], 42);
    // Set 1 still carries the mark 42. Selecting and resetting it cleans up for later tests and
    // returns the selector to 0.
    cdcSelectRecordSet(1);
    LVResetCDC();
}

TEST(RecordSets, TheEngineResetResetsTheOrdinarySetAndTheModes)
{
    CDCRecordSet &set0 = lv::cdc::recordSet(0);
    // The reset must reach set 0, which is the selected one here because the tests before leave
    // the selector there.
    dirty(set0, 50);
    cdcSetPageMode(1);
    cdcSetSwitchBgMode(1);
    cdcMarkPageInProgress(1);
    cdcResetCDC();
    expectReset(set0);
    EXPECT_EQ(cdcGetPageMode(), 0);
    EXPECT_EQ(cdcGetSwitchBgMode(), 0);
    EXPECT_EQ(cdcIsPageInProgress(1), 0);
}
