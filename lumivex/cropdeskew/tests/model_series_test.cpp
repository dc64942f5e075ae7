// Model series table as data (invented IDs) and the per-model corrections.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/model_series.h"

namespace {

using lv::cdc::CheckModelSettings;
using lv::cdc::SideBackground;

// Invented IDs: vendor 0xA001 holds most series, 0xC5C5 is the carrier-sheet
// vendor (a run of eight products, the fourth and sixth missing).
constexpr const char *kFixture = R"(# vendor product series marks
0xA001 0x0101 1 ForceHorizontal
0xA001 0x0201 2
0xA001 0x0401 4
0xA001 0x0501 5
0xA001 0x0701 7 CornerTopOff
0xA001 0x0901 9
0xA001 0x1001 10 SideRangeChr
0xA002 0x0001 2 ForceHorizontal
0xC5C5 0x0010 6 CsGroup1
0xC5C5 0x0011 6 CsGroup1
0xC5C5 0x0012 6 CsGroup1
0xC5C5 0x0014 6 CsGroup2
0xC5C5 0x0016 6 CsGroup2
0xC5C5 0x0017 6 CsGroup2
)";

// The series table is state shared by the whole process: the cdc calls take no table argument and
// look up whatever installSeriesTable last stored. The fixture therefore installs kFixture before
// each of its tests and an empty table afterwards, so no rows leak into the tests that follow.
class ModelSeries : public ::testing::Test {
protected:
    void SetUp() override { lv::cdc::installSeriesTable(lv::cdc::parseSeriesTable(kFixture)); }
    void TearDown() override { lv::cdc::installSeriesTable({}); }
    static int32_t series(uint32_t v, uint32_t p)
    {
        // No expected series is -1, so a call that left the output unwritten would fail the
        // comparison.
        int32_t s = -1;
        cdcCheckSeries(v, p, &s);
        return s;
    }
};

TEST_F(ModelSeries, TableRowsGiveTheirSeriesAndUnknownProductsSeriesZero)
{
    EXPECT_EQ(series(0xA001, 0x0101), 1);
    // IDs are read as hexadecimal but the series column as decimal, so the 10 in this row comes
    // back as ten, not sixteen.
    EXPECT_EQ(series(0xA001, 0x1001), 10);
    EXPECT_EQ(series(0xC5C5, 0x0017), 6);
    EXPECT_EQ(series(0xC5C5, 0x0013), 0) << "the gap in the carrier-sheet run";
    EXPECT_EQ(series(0x1234, 0x5678), 0);
    // Installing replaces the whole table instead of adding to it, so the product that gave series
    // 1 above now falls back to 0.
    lv::cdc::installSeriesTable({});
    EXPECT_EQ(series(0xA001, 0x0101), 0) << "no table: every scanner is series 0";
}

TEST(SeriesTableText, BadRowsAreSkippedAndNamed)
{
    std::vector<int> rejected;
    const lv::cdc::SeriesTable t = lv::cdc::parseSeriesTable("0xA001 0x0001 1\n"
                                                             "0xA001 0x0002 3\n"         // series 3 is not used
                                                             "0xA001 0x0003 2 Sparkle\n" // unknown mark
                                                             "0x1A0010 0x0004 2\n"       // not a 16-bit ID
                                                             "\n   # only a comment\n"
                                                             "a001 0002 4 CsGroup2 # bare hex\n"
                                                             "0xA001 0x0001 5\n", // a second row for one product
                                                             &rejected);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.find(0xA001, 0x0002)->series, 4);
    EXPECT_EQ(t.find(0xA001, 0x0002)->marks, uint32_t(lv::cdc::kCsGroup2));
    EXPECT_EQ(t.find(0xA001, 0x0001)->series, 1);
    EXPECT_EQ(rejected, (std::vector<int>{2, 3, 4, 8}));
}

struct BgClassCase {
    int32_t val;
    int32_t lumDiff; // L after the series-5 adjustment: capped unless dark
};

TEST_F(ModelSeries, DarkSidesKeepTheirThresholdsUncapped)
{
    // 24 black, 25 and 64 dark (kept), 65 grey and 97 bright (capped).
    const BgClassCase cases[] = {{24, 50}, {25, 50}, {64, 50}, {65, 38}, {96, 38}, {97, 38}};
    for (const BgClassCase &c : cases) {
        SideBackground bg[2];
        bg[0].nDoGetBackground = 1;
        bg[0].backgroundVal = c.val;
        bg[0].backgroundLumDiff = 50;
        bg[0].backgroundLumVDiff = 50;
        // The first argument is the index into bg and the second switches internal settings on.
        // The two values before bg are the rough crop flag and the carrier-sheet rough crop flag,
        // both off here so that only the series 5 rule can change the 50.
        cdcCheckModelBgAdjust(0, 1, 0xA001, 0x0501, 5, 0, 0, bg);
        EXPECT_EQ(bg[0].backgroundLumDiff, c.lumDiff) << "background " << c.val;
        // This side was never assigned, so the check also relies on a new SideBackground starting
        // with zero thresholds.
        EXPECT_EQ(bg[1].backgroundLumDiff, 0) << "the other side is not touched";
    }
}

TEST_F(ModelSeries, Series7LowersByThreeAndAgainAtTheDefault)
{
    // The cases below depend on this 18. 20 drops to 17, which is under it, and stops there; 30
    // drops to 27, still above it, and drops again to 24. 60 ends at 38, the limit also seen for
    // series 5. That limit has to come after the lowering, since 60 capped first would end at 38 -
    // 3 - 3 = 32.
    ASSERT_EQ(cdcDefaultBackgroundLumDiff(0, 8, 0, 0), 18);
    struct Case {
        int32_t in, out;
    } cases[] = {{20, 17}, {30, 24}, {60, 38}};
    for (const Case &c : cases) {
        SideBackground bg[2];
        bg[1].backgroundLumDiff = c.in;
        bg[1].backgroundLumVDiff = 20;
        cdcCheckModelBgAdjust(1, 1, 0xA001, 0x0701, 7, 0, 0, bg);
        EXPECT_EQ(bg[1].backgroundLumDiff, c.out) << c.in;
        EXPECT_EQ(bg[1].backgroundLumVDiff, 17);
    }
    SideBackground bg[2];
    bg[0].backgroundLumDiff = 30;
    cdcCheckModelBgAdjust(0, 0, 0xA001, 0x0701, 7, 0, 0, bg);
    EXPECT_EQ(bg[0].backgroundLumDiff, 30) << "only with internal settings";
}

TEST_F(ModelSeries, RoughCropRaisesTheThresholds)
{
    SideBackground bg[2];
    bg[0].backgroundLumDiff = 10;
    bg[0].backgroundLumVDiff = 10;
    bg[0].nDoDetectHorizontal = 1;
    cdcCheckModelBgAdjust(0, 0, 0x1234, 0x5678, 0, 1, 0, bg);
    EXPECT_EQ(bg[0].backgroundLumDiff, 32);
    EXPECT_EQ(bg[0].backgroundLumVDiff, 35);
    // Rough crop for carrier sheets only counts on a black side.
    SideBackground grey[2];
    grey[0].nDoGetBackground = 1;
    grey[0].backgroundVal = 80;
    grey[0].backgroundLumDiff = 10;
    // Only the carrier-sheet flag is set here, so a value of 80 leaves the threshold at 10, while
    // 20 in the next call raises it to 32.
    cdcCheckModelBgAdjust(0, 0, 0x1234, 0x5678, 0, 0, 1, grey);
    EXPECT_EQ(grey[0].backgroundLumDiff, 10);
    grey[0].backgroundVal = 20;
    // Reuses the same array, so the result is meaningful only if the call before left the
    // threshold at 10.
    cdcCheckModelBgAdjust(0, 0, 0x1234, 0x5678, 0, 0, 1, grey);
    EXPECT_EQ(grey[0].backgroundLumDiff, 32);
}

TEST_F(ModelSeries, PageModeAbove400Dpi)
{
    for (int32_t res : {400, 401}) {
        SideBackground bg[2];
        CheckModelSettings s;
        // The first group is internal settings, vendor, product and series. In the second group
        // the second value is the side and the fifth the resolution under test. The limit is
        // strict: 400 stays out of page mode and 401 enters it.
        cdcCheckModel({0, 0x1234, 0x5678, 0}, {1, 0, 8, 3, res, 300, 0, 0}, bg, &s);
        EXPECT_EQ(s.IsPageMode, res > 400 ? 1 : 0) << res;
    }
}

TEST_F(ModelSeries, BackgroundSwitchesByClassAndSeries)
{
    // Rows are best read in pairs that differ in few inputs. Raising chrDiff from 10 to 60 turns
    // chroma from untouched to 0 and leaves luminance at 1. The series 9 row has the same inputs
    // as the row without horizontal edges, yet gets luminance 1 instead of 7, because the series
    // switches horizontal detection on.
    struct Case {
        const char *what;
        int32_t series;
        uint32_t pid;
        int32_t val, chrDiff, horizontal, linePair, uniform;
        int32_t lum, chr; // DoUseBackgroundLum / Chr after (both start at 7)
        int32_t disableBad;
    } cases[] = {
        {"unknown product, black, horizontal", 0, 0x9999, 10, 10, 1, 0, 0, 1, 7, 0},
        {"unknown, grey, uniform, horizontal", 0, 0x9999, 90, 10, 1, 0, 1, 1, 7, 0},
        {"unknown, grey, not uniform", 0, 0x9999, 90, 10, 1, 0, 0, 7, 7, 0},
        {"unknown, chroma too high", 0, 0x9999, 10, 60, 1, 0, 0, 1, 0, 0},
        {"unknown, no horizontal edges", 0, 0x9999, 10, 10, 0, 0, 0, 7, 0, 0},
        {"line pairs on a dark backing", 0, 0x9999, 50, 10, 1, 1, 0, 1, 0, 1},
        {"series 4 on a bright backing", 4, 0x0401, 200, 10, 1, 0, 0, 0, 7, 0},
        {"series 9 black: horizontal on", 9, 0x0901, 10, 10, 0, 0, 0, 1, 0, 0},
        {"series 1 internal: lum on", 1, 0x0101, 200, 10, 1, 0, 0, 1, 7, 0},
    };
    for (const Case &c : cases) {
        SideBackground bg[2];
        bg[0].nDoGetBackground = 1;
        bg[0].backgroundVal = c.val;
        bg[0].backgroundChrDiff = c.chrDiff;
        bg[0].nDoDetectHorizontal = c.horizontal;
        bg[0].nIsLinePair = c.linePair;
        bg[0].nDoDetectSide = 1;
        bg[0].nDoDetectSideDiff = c.uniform;
        // Seven is neither on nor off, so a result of 7 proves that the switch was not written,
        // which a start of 0 or 1 could not show.
        int32_t lum = 7, chr = 7;
        CheckModelSettings s;
        s.DoFillBadPixels = 1;
        // The settings hold pointers to these two switches, so results arrive in the locals, which
        // must outlive the call.
        s.DoUseBackgroundLum = &lum;
        s.DoUseBackgroundChr = &chr;
        cdcCheckModel({1, 0xA001, c.pid, c.series}, {1, 0, 8, 3, 300, 300, 0, 0}, bg, &s);
        EXPECT_EQ(lum, c.lum) << c.what;
        // Filling starts at 1 and is cleared only in the line pair row, the same row that expects
        // the bad pixel search to be disabled.
        EXPECT_EQ(s.DoFillBadPixels, c.linePair != 0 ? 0 : 1) << c.what;
        EXPECT_EQ(chr, c.chr) << c.what;
        EXPECT_EQ(s.DisableDetectBadPixels, c.disableBad) << c.what;
    }
}

TEST_F(ModelSeries, SideRangesAndCornerMarks)
{
    SideBackground bg[2];
    bg[0].nDoGetBackground = 1;
    bg[0].backgroundVal = 200; // bright, not uniform
    bg[0].nDoDetectHorizontal = 1;
    bg[0].nDoDetectSide = 1;
    bg[0].nDoDetectSideDiff = 1;
    CheckModelSettings s;
    s.DoDetectCornerTop = 1;
    // Internal settings are off, so the side range and corner rules in this test do not depend on
    // them.
    cdcCheckModel({0, 0xA001, 0x1001, 10}, {1, 0, 8, 3, 300, 300, 0, 0}, bg, &s);
    EXPECT_DOUBLE_EQ(s.DetectSideRange, 0.4) << "series 10 on a bright side";
    // The range of 0.4 set by this call exceeds 0.06, so the flag set to 1 above comes back as 0.
    EXPECT_EQ(bg[0].nDoDetectSideDiff, 0) << "a side range above 0.06 ends the side difference";
    EXPECT_EQ(s.DoDetectCornerTop, 1);

    SideBackground b2[2];
    b2[0].nDoGetBackground = 1;
    b2[0].backgroundVal = 200;
    CheckModelSettings t;
    t.DoDetectCornerTop = 1;
    cdcCheckModel({0, 0xA001, 0x0701, 7}, {1, 0, 8, 3, 300, 300, 0, 0}, b2, &t);
    EXPECT_DOUBLE_EQ(t.DetectSideRange, 0.06);
    EXPECT_EQ(t.DoDetectCornerBottom, 1) << "bright, no horizontal edges";
    EXPECT_EQ(t.DoDetectCornerTop, 0) << "CornerTopOff";

    // The same product in a table without it: no product rule.
    lv::cdc::installSeriesTable({});
    // Fresh settings are needed because the previous call cleared the corner flag in its own.
    // Series 0 is passed below because that is what cdcCheckSeries reports when the table is
    // empty.
    CheckModelSettings u;
    u.DoDetectCornerTop = 1;
    cdcCheckModel({0, 0xA001, 0x0701, 0}, {1, 0, 8, 3, 300, 300, 0, 0}, b2, &u);
    EXPECT_EQ(u.DoDetectCornerTop, 1);
}

TEST_F(ModelSeries, NoHorizontalEdgesAndNoFillDisableTheColumnSearch)
{
    // Horizontal detection is left at its default of off, so the fill flag alone decides: 0
    // disables the search, 1 keeps it.
    for (int32_t fill : {0, 1}) {
        SideBackground bg[2];
        CheckModelSettings s;
        s.DoFillBadPixels = fill;
        cdcCheckModel({0, 0x1234, 0x5678, 0}, {1, 0, 8, 3, 300, 300, 0, 0}, bg, &s);
        EXPECT_EQ(s.DisableDetectBadPixels, fill == 0 ? 1 : 0);
    }
}

TEST_F(ModelSeries, ForceHorizontalNeedsInternalSettings)
{
    for (int internal : {0, 1}) {
        SideBackground bg[2];
        CheckModelSettings s;
        // Side 1 is passed, so the mark has to act on bg[1]. The product carries ForceHorizontal
        // in both rounds, and the flag follows the internal setting.
        cdcCheckModel({internal, 0xA002, 0x0001, 2}, {1, 1, 8, 3, 300, 300, 0, 0}, bg, &s);
        EXPECT_EQ(bg[1].nDoDetectHorizontal, internal);
    }
}

TEST_F(ModelSeries, CarrierSheetVendorAndGroups)
{
    // The vendor alone decides the type: 0 and 64 become 25 and 63 is kept, even for product
    // 0x0099, which has no row. The pass flag depends on the group: CsGroup1 clears it, while
    // CsGroup2 and the unlisted product leave it at 1.
    struct Case {
        uint32_t vid, pid;
        int32_t typeIn, typeOut, passIn, passOut;
    } cases[] = {
        {0xC5C5, 0x0010, 0, 25, 1, 0},  {0xC5C5, 0x0014, 64, 25, 1, 1},
        {0xC5C5, 0x0014, 63, 63, 1, 1}, {0xC5C5, 0x0099, 0, 25, 1, 1}, // a product of the vendor not in the table
        {0xA001, 0x0101, 0, 0, 1, 1},                                  // not the carrier-sheet vendor
    };
    for (const Case &c : cases) {
        int32_t type = c.typeIn, pass = c.passIn;
        double lo = 1.5, hi = 2.5;
        cdcCheckModelCS(0, c.vid, c.pid, 0, &type, &lo, &hi, &pass);
        EXPECT_EQ(type, c.typeOut) << std::hex << c.vid << ":" << c.pid << " type " << std::dec << c.typeIn;
        EXPECT_EQ(pass, c.passOut);
        EXPECT_EQ(lo, 1.5);
        EXPECT_EQ(hi, 2.5);
    }
    int32_t lum = 0, chr = 0;
    // The groups switch on different things: 0x0011 in CsGroup1 turns chroma on and leaves
    // luminance at 0, while 0x0016 in CsGroup2 turns luminance on.
    cdcCheckModelBg(1, 0xC5C5, 0x0011, 6, &lum, &chr);
    EXPECT_EQ(chr, 1);
    EXPECT_EQ(lum, 0);
    // The chroma output may be null for this product.
    cdcCheckModelBg(1, 0xC5C5, 0x0016, 6, &lum, nullptr);
    EXPECT_EQ(lum, 1);
    // Both switches are 1 by now; without the reset, the chroma check below would fail on the old
    // value.
    lum = chr = 0;
    cdcCheckModelBg(0, 0xC5C5, 0x0011, 6, &lum, &chr);
    EXPECT_EQ(chr, 0) << "only with internal settings";
}

} // namespace

// The first four characters of the key are the product and the next four the vendor, read as
// hexadecimal in either case. A character that is not a hex digit counts as 0 and keeps its place,
// so "12x4" gives 0x1204. A key that ends early leaves vendor 0.
TEST(ModelIdentity, ProductThenVendorFromTheModelKey)
{
    struct Case {
        const char *key;
        uint32_t vendor, product;
    } cases[] = {
        {"1a2BA001", 0xA001, 0x1A2B},
        {"ffffC5c5", 0xC5C5, 0xFFFF},
        {"12x4A0z1", 0xA001, 0x1204},
        {"1234", 0x0000, 0x1234},
        {"", 0, 0},
        {nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting at 99 shows that both outputs are written even for an empty or null key, where
        // 0 is expected.
        uint32_t vendor = 99, product = 99;
        modelIdentity(c.key, &vendor, &product);
        EXPECT_EQ(vendor, c.vendor) << (c.key ? c.key : "null");
        EXPECT_EQ(product, c.product) << (c.key ? c.key : "null");
    }
}
