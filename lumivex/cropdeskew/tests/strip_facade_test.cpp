// The strip facade: its options word flag by flag, how the driver reads the
// word back, the edge-fill adjustment, argument errors, the result mapping
// and the reset after a failed strip, and one page through it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/strip_records.h"
#include "cropdeskew/strip_facade.h"
#include "families/cropdeskew.h"
#include "lumivex/lvcodes.h"
#include "synthetic_page.h"

namespace {

using namespace lv::cdc;

// The facade's flags, one struct so a table row names only what it changes.
struct Flags {
    // All members are ints rather than bools because the facade's fields are ints and erode
    // carries a level: the table below passes 1 to 6 through it, while the other members are tried
    // there as 0 or 1.
    int irOnly = 0, crop = 0, deskew = 0, within = 0, shadow = 0, switchBg = 0, page = 0, lum = 0, chr = 0,
        bottomOnly = 0, fillBad = 0, erode = 0, referCrop = 0, noCornersT = 0, noCornersB = 0, referDeskew = 0;
};

// Copies each member into the facade's own option record and lets cdcStripOptionsWord pack it. A
// new option needs a member in Flags, a line here and a row in the table; without the line here
// the row would test an unset flag.
int64_t wordOf(const Flags &f)
{
    StripOptionFlags o;
    o.nDoUseIREdgeOnly = f.irOnly;
    o.nDoCropping = f.crop;
    o.nDoDeskewing = f.deskew;
    o.nDoCropWithinImage = f.within;
    o.nDoKeepShadow = f.shadow;
    o.nDoSwitchBackground = f.switchBg;
    o.nIsPageMode = f.page;
    o.nDoUseBackgroundLum = f.lum;
    o.nDoUseBackgroundChr = f.chr;
    o.nDoDetectBGOnBottomOnly = f.bottomOnly;
    o.nDoFillBadPixels = f.fillBad;
    o.nDoErodeDarkBorder = f.erode;
    o.nDoCropReferFront = f.referCrop;
    o.nDisableCropWithCornersT = f.noCornersT;
    o.nDisableCropWithCornersB = f.noCornersB;
    o.nDoDeskewReferFront = f.referDeskew;
    return cdcStripOptionsWord(o);
}

TEST(StripFacade, OptionsWordFlagByFlag)
{
    struct Row {
        const char *what;
        Flags f;
        uint32_t word;
    };
    // Applies the change to a fresh, all-zero Flags, so no row inherits a setting from the one
    // before and a wrong bit points to the flags named in that row.
    auto with = [](auto change) {
        Flags f;
        change(f);
        return f;
    };
    // Every expected word holds 0x10000000, even with no flag set. The within bit 0x00800000
    // appears only with crop on and deskew off: crop and within give 0x10800001, and adding deskew
    // drops it to 0x10000003. Erosion 1 is 0x1000 alone; 3, 4 and 5 keep that bit and add 0x8000,
    // 0x400000 or 0x20000000 to tell the level; 2 and 6 leave no bit at all.
    const Row rows[] = {
        {"nothing: the calibration line only", Flags{}, 0x10000000},
        {"infrared edges only", with([](Flags &f) { f.irOnly = 1; }), 0x50000000},
        {"crop", with([](Flags &f) { f.crop = 1; }), 0x10000001},
        {"deskew", with([](Flags &f) { f.deskew = 1; }), 0x10000002},
        {"crop within the image", with([](Flags &f) { f.crop = f.within = 1; }), 0x10800001},
        {"within the image and deskew", with([](Flags &f) { f.crop = f.deskew = f.within = 1; }), 0x10000003},
        {"within the image without crop", with([](Flags &f) { f.within = 1; }), 0x10000000},
        {"keep shadow", with([](Flags &f) { f.shadow = 1; }), 0x10000004},
        {"switch background", with([](Flags &f) { f.switchBg = 1; }), 0x10000008},
        {"page mode", with([](Flags &f) { f.page = 1; }), 0x10000010},
        {"background luminance", with([](Flags &f) { f.lum = 1; }), 0x10000020},
        {"background chrominance", with([](Flags &f) { f.chr = 1; }), 0x10000040},
        {"background at the bottom only", with([](Flags &f) { f.bottomOnly = 1; }), 0x90000000},
        {"fill bad pixels", with([](Flags &f) { f.fillBad = 1; }), 0x10004000},
        {"erosion 1", with([](Flags &f) { f.erode = 1; }), 0x10001000},
        {"erosion 2 is none", with([](Flags &f) { f.erode = 2; }), 0x10000000},
        {"erosion 3", with([](Flags &f) { f.erode = 3; }), 0x10009000},
        {"erosion 4", with([](Flags &f) { f.erode = 4; }), 0x10401000},
        {"erosion 5", with([](Flags &f) { f.erode = 5; }), 0x30001000},
        {"erosion 6 is none", with([](Flags &f) { f.erode = 6; }), 0x10000000},
        {"crop like the front", with([](Flags &f) { f.referCrop = 1; }), 0x10010000},
        {"no corners at the top", with([](Flags &f) { f.noCornersT = 1; }), 0x10100000},
        {"no corners at the bottom", with([](Flags &f) { f.noCornersB = 1; }), 0x10200000},
        {"deskew like the front", with([](Flags &f) { f.referDeskew = 1; }), 0x10000100},
    };
    // The word comes back as a signed 64-bit value and is compared in 64 unsigned bits. The
    // bottom-only row, 0x90000000, has bit 31 set, so a word widened through a signed 32-bit int
    // would arrive as 0xFFFFFFFF90000000 and fail.
    for (const Row &r : rows)
        EXPECT_EQ(uint64_t(wordOf(r.f)), r.word) << r.what;
}

TEST(StripFacade, TheDriverReadsTheWordBack)
{
    struct Row {
        const char *what;
        uint32_t word;
        int docType, dummy;
        bool ir;
        // The corner columns are in the positive sense, 1 meaning that corners are detected,
        // although the bits in the word switch detection off. disableBad is the opposite case: the
        // word's bit 0x4000 asks for filling, and the column is 0 when it is set.
        int erode, within, irOnly, scanArea, cornersT, cornersB, disableBad;
    };
    // Several bits count only together with others. Erosion needs both crop and deskew, so
    // 0x10001003 gives 1 but 0x10001001 and 0x10001002 give 0. Within-image needs deskew off and a
    // document type other than 1 and 3. Infrared-only needs an infrared image, and the scan area
    // needs page mode on a side that is not a dummy image.
    const Row rows[] = {
        {"crop and deskew, erosion 1", 0x10001003, 0, 0, false, 1, 0, 0, 0, 1, 1, 1},
        {"erosion 3", 0x10009003, 0, 0, false, 3, 0, 0, 0, 1, 1, 1},
        {"erosion 4", 0x10401003, 0, 0, false, 4, 0, 0, 0, 1, 1, 1},
        {"erosion 5", 0x30001003, 0, 0, false, 5, 0, 0, 0, 1, 1, 1},
        {"erosion needs deskew", 0x10001001, 0, 0, false, 0, 0, 0, 0, 1, 1, 1},
        {"erosion needs crop", 0x10001002, 0, 0, false, 0, 0, 0, 0, 1, 1, 1},
        {"within the image", 0x10800001, 0, 0, false, 0, 1, 0, 0, 1, 1, 1},
        {"within the image, deskew on", 0x10800003, 0, 0, false, 0, 0, 0, 0, 1, 1, 1},
        {"within the image, ID card", 0x10800001, 1, 0, false, 0, 0, 0, 0, 1, 1, 1},
        {"within the image, ID card with border", 0x10800001, 3, 0, false, 0, 0, 0, 0, 1, 1, 1},
        {"infrared edges without infrared", 0x50000003, 0, 0, false, 0, 0, 0, 0, 1, 1, 1},
        {"infrared edges with infrared", 0x50000003, 0, 0, true, 0, 0, 1, 0, 1, 1, 1},
        {"page mode: scan area", 0x10000013, 0, 0, false, 0, 0, 0, 1, 1, 1, 1},
        {"page mode, dummy image", 0x10000013, 0, 1, false, 0, 0, 0, 0, 1, 1, 1},
        {"corners off", 0x10300003, 0, 0, false, 0, 0, 0, 0, 0, 0, 1},
        {"fill bad pixels", 0x10004003, 0, 0, false, 0, 0, 0, 0, 1, 1, 0},
    };
    for (const Row &r : rows) {
        CDCParam p;
        p.lOptions = r.word;
        // Lengths in the record are divided by this unit to get inches, so it must be nonzero
        // before stripParamsOf is called further down, even though the rows set no lengths.
        p.lResolutionUnit = 1000;
        p.nDetectDocType = r.docType;
        CDCSideParam s;
        s.nIsDummyImage = r.dummy;
        const StripFlags f = cdcDecodeOptions(p, s, r.ir);
        EXPECT_EQ(f.DoErodeDarkBorder, r.erode) << r.what;
        EXPECT_EQ(f.nDoCropWithinImage, r.within) << r.what;
        EXPECT_EQ(f.nDoUseIREdgeOnly, r.irOnly) << r.what;
        // Follows the flag one step further, into the settings the driver works from, so a correct
        // decode that is lost in stripParamsOf also fails.
        EXPECT_EQ(stripParamsOf(p, s, f, 300, 300).useIREdgeOnly, r.irOnly == 1) << r.what;
        EXPECT_EQ(f.DoDetectScanArea, r.scanArea) << r.what;
        EXPECT_EQ(f.DoDetectCornerTop, r.cornersT) << r.what;
        EXPECT_EQ(f.DoDetectCornerBottom, r.cornersB) << r.what;
        EXPECT_EQ(f.DisableDetectBadPixels, r.disableBad) << r.what;
        // The record holds both a fill flag and a disable flag for bad pixels; they must stay
        // exact opposites, whichever of the two a reader looks at.
        EXPECT_EQ(f.DoFillBadPixels, 1 - r.disableBad) << r.what;
        // Holds for all rows because each word in the table carries 0x10000000; the opposite case
        // is the all-clear word at the end of this test.
        EXPECT_EQ(f.DoFillCalibrationLine, 1) << r.what;
    }
    // The plain bits, all set and all clear.
    CDCParam p;
    // With all 32 bits on, each listed flag must decode to exactly 1 and not to its raw mask.
    // Flags that depend on other bits or are inverted, such as within-image, erosion and the
    // corners, are left out here because the table above covers them.
    p.lOptions = 0xFFFFFFFF;
    StripFlags f = cdcDecodeOptions(p, CDCSideParam{}, true);
    for (int v : {f.DoCrop, f.DoDeskew, f.DoKeepShadow, f.DoSwitchBackground, f.IsPageMode, f.DoUseBackgroundLum,
                  f.DoUseBackgroundChr, f.IsNoOutput, f.DoDeskewReferFront, f.DoCropReferFront,
                  f.doGetBackgroundRegionEdge, f.doDetectDocCutCorners, f.nDoDetectBGOnBottomOnly})
        EXPECT_EQ(v, 1);
    // The all-clear word, still with infrared present: nothing may switch itself on. The
    // calibration line joins this list, as its bit is now off too.
    p.lOptions = 0;
    f = cdcDecodeOptions(p, CDCSideParam{}, true);
    for (int v :
         {f.DoCrop, f.DoDeskew, f.DoKeepShadow, f.DoSwitchBackground, f.IsPageMode, f.DoUseBackgroundLum,
          f.DoUseBackgroundChr, f.IsNoOutput, f.DoDeskewReferFront, f.DoCropReferFront, f.doGetBackgroundRegionEdge,
          f.doDetectDocCutCorners, f.nDoDetectBGOnBottomOnly, f.DoFillCalibrationLine})
        EXPECT_EQ(v, 0);
}

// Nearly all fields get a value different from a plain default, and the borders differ from one
// another, so two swapped fields show up. The signs matter as well: negative crops and shadows
// must survive the conversion.
TEST(StripFacade, TheRecordsBecomeTheDriversSettings)
{
    CDCParam p;
    p.wVID = 0x1234;
    p.wPID = 0x5678;
    p.nIsFirstDoc = 1;
    p.nAdaptiveMode = 1;
    p.lResolutionUnit = 1000;
    // Not a quarter turn on purpose: 100 has to come out as 90 in the settings, which shows that
    // stripParamsOf snaps the angle instead of passing it on.
    p.lOrientationAngle = 100;
    p.lExtraCrop_Top = 20;
    p.lExtraCrop_Bottom = -40;
    p.lExtraCrop_Left = 500;
    p.lExtraCrop_Right = 0;
    p.nDoSetPaddedColor = 2;
    p.nDetectDocType = 3;
    p.lEOPGap = 33;
    // 0x30009000 holds the calibration bit, 0x1000, 0x8000 and 0x20000000, which are the marks of
    // erosion 3 and erosion 5 at once. The expected level below is 3, so 0x8000 is decided before
    // 0x20000000. Crop and deskew are on because erosion would otherwise decode to 0.
    p.lOptions = 0x30009000 | kOptCrop | kOptDeskew | kOptKeepShadow | kOptSwitchBackground | kOptCropReferFront |
                 kOptDeskewReferFront | kOptNoCornersBottom;
    CDCSideParam s;
    s.nIsRearSide = 1;
    s.lShadow_Top = 10;
    s.lShadow_Left = -30;
    s.lShadow_Right = 60;
    s.lShadow_Bottom = 0;
    s.nIsDummyImage = 1;
    const StripParams sp = stripParamsOf(p, s, cdcDecodeOptions(p, s, false), 300, 200);
    EXPECT_EQ(sp.side, 1);
    EXPECT_EQ(sp.vendorID, 0x1234u);
    EXPECT_EQ(sp.productID, 0x5678u);
    EXPECT_TRUE(sp.firstDoc);
    EXPECT_TRUE(sp.doCrop);
    EXPECT_TRUE(sp.doDeskew);
    EXPECT_FALSE(sp.cropWithinImage);
    EXPECT_FALSE(sp.pageMode);
    EXPECT_TRUE(sp.dummyImage);
    EXPECT_EQ(sp.xres, 300);
    EXPECT_EQ(sp.yres, 200);
    EXPECT_EQ(sp.orientation, 90);
    EXPECT_EQ(sp.erodeDarkBorder, 3);
    // Record lengths become inches through the resolution unit: 20 / 1000 is 0.02, and -40 / 1000
    // is -0.04 for the bottom border.
    EXPECT_DOUBLE_EQ(sp.extraTop, 0.02);
    EXPECT_DOUBLE_EQ(sp.extraBottom, -0.04);
    EXPECT_DOUBLE_EQ(sp.extraLeft, 0.5);
    EXPECT_DOUBLE_EQ(sp.extraRight, 0);
    EXPECT_DOUBLE_EQ(sp.shadowTop, 0.01);
    EXPECT_DOUBLE_EQ(sp.shadowLeft, -0.03);
    EXPECT_DOUBLE_EQ(sp.shadowRight, 0.06);
    EXPECT_DOUBLE_EQ(sp.shadowBottom, 0);
    EXPECT_TRUE(sp.keepShadow);
    EXPECT_TRUE(sp.cropReferFront);
    EXPECT_TRUE(sp.deskewReferFront);
    EXPECT_TRUE(sp.detectCornerTop);
    EXPECT_FALSE(sp.detectCornerBottom);
    // The options above leave out 0x4000, the fill bit, so bad pixels are not looked for.
    EXPECT_FALSE(sp.detectBadPixels);
    EXPECT_TRUE(sp.adaptiveMode);
    EXPECT_TRUE(sp.switchBackground);
    EXPECT_EQ(sp.padColorMode, 2);
    EXPECT_FALSE(sp.detectCutCorners);
    EXPECT_EQ(sp.detectDocType, 3);
    EXPECT_DOUBLE_EQ(sp.eopGap, 0.033);
    p.lEOPGap = 0; // none given: 0.04 inch
    EXPECT_DOUBLE_EQ(stripParamsOf(p, s, cdcDecodeOptions(p, s, false), 300, 200).eopGap, 0.04);
}

// The driver's settings that steer the background, the edge search, the
// crop window and the read-back: record fields in, settings out.
struct Steering {
    // The defaults are what a record with only its resolution unit set must produce, not zeros
    // throughout: the side range starts at its lower bound of 0.06 inch and the fills at 0.02. A
    // row's want function therefore names only the fields that move.
    bool internal = false, lum = false, chr = false, disable = false, region = false, bottom = false, noOutput = false;
    double sideRange = 0.06, fillT = 0.02, fillB = 0.02, fillL = 0.02, fillR = 0.02, dark = 0, comp = 0, compMax = 0;
    // Compares the doubles exactly. This works while a length is converted by one division, since
    // 30 / 1000.0 rounds to the same double as the literal 0.03; a conversion through a
    // multiplication by 0.001 could differ in the last bit and fail.
    bool operator==(const Steering &) const = default;
};

// Lets gtest print the fields by name when two Steering values differ; without it the failure
// would show raw bytes.
std::ostream &operator<<(std::ostream &os, const Steering &s)
{
    return os << "internal " << s.internal << " lum " << s.lum << " chr " << s.chr << " disable " << s.disable
              << " region " << s.region << " bottom " << s.bottom << " noOutput " << s.noOutput << " sideRange "
              << s.sideRange << " fill " << s.fillT << "/" << s.fillB << "/" << s.fillL << "/" << s.fillR << " dark "
              << s.dark << " comp " << s.comp << " max " << s.compMax;
}

// Picks the steering fields out of the full settings so one comparison covers them together. That
// also catches a record field that changes a setting it should not touch. A field added to
// Steering has to be copied here and printed above.
Steering steeringOf(const StripParams &p)
{
    Steering s;
    s.internal = p.internalSettings;
    s.lum = p.useBackgroundLum;
    s.chr = p.useBackgroundChr;
    s.disable = p.disableUseBackground;
    s.region = p.backgroundRegionEdge;
    s.bottom = p.backgroundAtBottomOnly;
    s.noOutput = p.noOutput;
    s.sideRange = p.detectSideRange;
    s.fillT = p.edgeFillTop;
    s.fillB = p.edgeFillBottom;
    s.fillL = p.edgeFillLeft;
    s.fillR = p.edgeFillRight;
    s.dark = p.extraDarkBorder;
    s.comp = p.compensation;
    s.compMax = p.compensationDocMax;
    return s;
}

TEST(StripFacade, SteeringSettingsComeFromTheRecords)
{
    struct Row {
        const char *what;
        // Plain function pointers suffice because the lambdas in the table capture nothing. The
        // first fills the records; the second changes a default Steering into the expected one.
        void (*in)(CDCParam &, CDCSideParam &);
        void (*want)(Steering &);
    };
    const Row rows[] = {
        {"nothing set: the least side range and edge fill", [](CDCParam &, CDCSideParam &) {}, [](Steering &) {}},
        {"internal settings", [](CDCParam &p, CDCSideParam &) { p.nDoInternalSettings = 1; },
         [](Steering &s) { s.internal = true; }},
        {"background luminance bit", [](CDCParam &p, CDCSideParam &) { p.lOptions = kOptUseBackgroundLum; },
         [](Steering &s) { s.lum = true; }},
        {"background chrominance bit", [](CDCParam &p, CDCSideParam &) { p.lOptions = kOptUseBackgroundChr; },
         [](Steering &s) { s.chr = true; }},
        {"background use fixed", [](CDCParam &, CDCSideParam &s) { s.nDisableUseBackground = 1; },
         [](Steering &s) { s.disable = true; }},
        {"region edge bit", [](CDCParam &p, CDCSideParam &) { p.lOptions = kOptBackgroundRegionEdge; },
         [](Steering &s) { s.region = true; }},
        {"bottom only bit", [](CDCParam &p, CDCSideParam &) { p.lOptions = kOptBackgroundAtBottomOnly; },
         [](Steering &s) { s.bottom = true; }},
        {"no output bit", [](CDCParam &p, CDCSideParam &) { p.lOptions = kOptNoOutput; },
         [](Steering &s) { s.noOutput = true; }},
        {"side range 0.1 inch", [](CDCParam &, CDCSideParam &s) { s.lDetectSideRange = 100; },
         [](Steering &s) { s.sideRange = 0.1; }},
        {"side range below the least", [](CDCParam &, CDCSideParam &s) { s.lDetectSideRange = 30; }, [](Steering &) {}},
        {"edge fills per border",
         [](CDCParam &p, CDCSideParam &) {
             // Four different values, so that a mixed-up border cannot pass: 50, 100, 30 and 250
             // thousandths become 0.05, 0.1, 0.03 and 0.25 inch, all inside the allowed range.
             p.lEdgeFill_Top = 50;
             p.lEdgeFill_Bottom = 100;
             p.lEdgeFill_Left = 30;
             p.lEdgeFill_Right = 250;
         },
         [](Steering &s) {
             s.fillT = 0.05;
             s.fillB = 0.1;
             s.fillL = 0.03;
             s.fillR = 0.25;
         }},
        {"edge fills clamped to 0.02..0.5 inch",
         [](CDCParam &p, CDCSideParam &) {
             // 10 and -40 lie below 20 thousandths and rise to 0.02, a negative fill included. 900
             // is cut to 0.5, and 500 sits exactly on the upper bound and is kept.
             p.lEdgeFill_Top = 10;
             p.lEdgeFill_Bottom = -40;
             p.lEdgeFill_Left = 900;
             p.lEdgeFill_Right = 500;
         },
         [](Steering &s) {
             // Only left and right are set here, as the raised top and bottom fills equal the 0.02
             // that Steering starts with.
             s.fillL = 0.5;
             s.fillR = 0.5;
         }},
        {"dark-border extra crop", [](CDCParam &p, CDCSideParam &) { p.lExtraCropDarkBorder = -40; },
         [](Steering &s) { s.dark = -0.04; }},
        {"compensation pair",
         [](CDCParam &p, CDCSideParam &) {
             // The compensation pair is converted but not held to the edge fills' range: 5000 /
             // 1000 stays 5.0 inches.
             p.lExtraCropCompensation = 30;
             p.lExtraCropCompensationDocMax = 5000;
         },
         [](Steering &s) {
             s.comp = 0.03;
             s.compMax = 5.0;
         }},
    };
    // Records and expectation are built anew for each row. The unit is set before the row's change
    // runs, and decoding comes after it, because the change may replace lOptions.
    for (const Row &r : rows) {
        CDCParam p;
        p.lResolutionUnit = 1000;
        CDCSideParam s;
        r.in(p, s);
        Steering want;
        r.want(want);
        EXPECT_EQ(steeringOf(stripParamsOf(p, s, cdcDecodeOptions(p, s, false), 300, 300)), want) << r.what;
    }
}

TEST(StripFacade, OrientationSnapsToQuarterTurns)
{
    // The two arrays pair up by index. An angle halfway between two quarter turns goes up: 44
    // gives 0 but 45 gives 90, and 315 wraps round to 0. Angles outside one turn are brought into
    // it first, so 405 acts as 45 and gives 90, -90 acts as 270, and -315 again acts as 45.
    const int64_t in[] = {-30, 0, 44, 45, 90, 134, 135, 224, 225, 314, 315, 359, 360, 405, -90, -315};
    const int32_t out[] = {0, 0, 0, 90, 90, 90, 180, 180, 270, 270, 0, 0, 0, 90, 270, 90};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(cdcSnapOrientation(in[i]), out[i]) << in[i];
}

TEST(StripFacade, EdgeFillShrinksWhereTheCropReachesWellInside)
{
    struct Row {
        // fill, shadow and extra are counted in the row's unit per inch, while limit is in inches.
        // The function has to scale the limit: 0.06 at unit 1000 is 60, and at unit 300 it is 18.
        int64_t fill, shadow, extra, unit;
        double limit;
        int64_t expected;
    };
    // m is the least fill, 0.02 inch in the row's unit. When shadow plus extra reaches far enough
    // below zero, a fill above m loses m but never drops under it. In the last row -30 is past
    // -18, so 15 becomes 15 - 6 = 9; with 25 at unit 1000 the difference of 5 is lifted back to
    // 20.
    const Row rows[] = {
        {50, -40, -30, 1000, 0.06, 30},                             // -70 at most -60: 50 - 20
        {50, -40, -10, 1000, 0.06, 50},                             // -50 is not below -60
        {50, -40, -10, 1000, 0.04, 30},                             // a side's limit is -40
        {20, -100, 0, 1000, 0.06, 20},                              // not above m = 20
        {25, -100, 0, 1000, 0.06, 20},                              // 25 - 20 = 5, at least m
        {50, 10, -80, 1000, 0.06, 30},                              // the sum counts
        {50, 0, 0, 1000, 0.06, 50},     {15, -30, 0, 300, 0.06, 9}, // m = 6, limit 18
    };
    for (const Row &r : rows)
        EXPECT_EQ(cdcAdjustEdgeFill(r.fill, r.shadow, r.extra, r.unit, r.limit), r.expected)
            << r.fill << " " << r.shadow << " " << r.extra;
}

TEST(StripFacade, DriverCodesMapToResultStatusAndReset)
{
    struct Row {
        int code;
        long result, status;
        bool reset;
    };
    // Codes from 0 up give result 0 and keep the records, though 2 and 107 still report a status
    // of their own. The negative codes all ask for a reset. The result alone does not identify the
    // cause: -2 and -10 both return -4003 and differ only in status, -1007 against -1013, while -6
    // and -102 cannot be told apart at all.
    const Row rows[] = {
        {0, 0, 0, false},          {1, 0, 0, false},           {2, 0, -1024, false},     {3, 0, 0, false},
        {102, 0, 0, false},        {103, 0, 0, false},         {107, 0, -1036, false},   {-2, -4003, -1007, true},
        {-3, -4004, -1015, true},  {-4, -4002, -1014, true},   {-6, -4000, -1007, true}, {-9, -4001, -1012, true},
        {-10, -4003, -1013, true}, {-102, -4000, -1007, true},
    };
    for (const Row &r : rows) {
        const StripOutcome o = cdcMapStripCode(r.code);
        EXPECT_EQ(o.result, r.result) << r.code;
        EXPECT_EQ(o.status, r.status) << r.code;
        EXPECT_EQ(o.reset, r.reset) << r.code;
    }
}

// A gray 8-bit strip, cropped and deskewed, infrared edges asked for, the
// backing's luminance and chrominance used, white padding; lengths in
// 1/300 inch.
CropDeskewContRequest plainRequest(long width, long height, long bpl, long xres, long yres)
{
    CropDeskewContRequest q;
    q.nDoInternalSettings = 1;
    q.nIsFirstDoc = 1;
    q.options.nDoCropping = 1;
    q.options.nDoDeskewing = 1;
    q.nDoSetPaddedColor = 1;
    // Has no effect on a strip without an infrared image, since cdcDecodeOptions then leaves the
    // infrared-only flag at 0.
    q.options.nDoUseIREdgeOnly = 1;
    q.options.nDoUseBackgroundLum = 1;
    q.options.nDoUseBackgroundChr = 1;
    q.lSrcBitsPerPixel = 8;
    q.lSrcWidth = width;
    q.lSrcHeight = height;
    q.lSrcBytesPerLine = bpl;
    q.lXResolution = xres;
    q.lYResolution = yres;
    // Independent of the scan resolution: a strip of 200 dpi made by this function still counts
    // its lengths in 1/300 inch.
    q.lResolutionUnit = 300;
    q.byFillR = q.byFillG = q.byFillB = 255;
    return q;
}

// One call of the facade; the defaults are a plain gray 300-dpi strip.
struct Call {
    std::vector<uint8_t> image = std::vector<uint8_t>(64 * 64, 200);
    std::vector<uint8_t *> rows;
    bool nullRows = false, nullStatus = false, nullWidth = false;
    // These start within their accepted ranges, so a test that changes one of them gets an error
    // caused by that change and not by a neighbour.
    int side = 0, firstDoc = 1, crop = 1, deskew = 1, shadow = 0, switchBg = 0, padded = 1, fillBad = 0, erode = 0;
    int page = 0;
    int bgEnable = 0, bgColor = 0, bgUser = 0, bgBlack = 0; // the caller's default background colour
    long bpp = 8, seq = 0, width = 64, height = 64, bpl = 64, xres = 300, yres = 300;
    std::vector<uint8_t> ir;
    long irBpl = 0;
    long unit = 300;
    // The outputs start at values the facade is not expected to write, so a test can tell an
    // output that was set to 0 from one that was left alone.
    long badPixels = -1, requestLines = -1, dstW = -1, dstH = -1, status = 12345;
    float angle = -1;

    // Builds the row pointers and the request from the current members at the time of the call, so
    // a test may change anything first, even replace the image; pointers taken earlier would
    // dangle after such a change.
    long run()
    {
        rows.clear();
        // The rows follow the image's size and not the height member, so a height of 0 still comes
        // with real rows. bpl must be above 0 or the loop would not end. With 63 the 4096 bytes
        // give 66 pointers, the last to a single byte, which does no harm as that line length is
        // refused.
        for (long y = 0; y * bpl < long(image.size()); ++y)
            rows.push_back(image.data() + y * bpl);
        CropDeskewContRequest q = plainRequest(width, height, bpl, xres, yres);
        q.nIsRearSide = side;
        q.nIsFirstDoc = firstDoc;
        q.options.nDoCropping = crop;
        q.options.nDoDeskewing = deskew;
        q.options.nDoKeepShadow = shadow;
        q.options.nDoSwitchBackground = switchBg;
        q.nDoSetPaddedColor = padded;
        q.options.nDoFillBadPixels = fillBad;
        q.options.nDoErodeDarkBorder = erode;
        q.options.nIsPageMode = page;
        q.nEnableBGColor = bgEnable;
        q.nBGColor = bgColor;
        q.nUserDefinedBGColor = bgUser;
        q.nNonuniformBlackBG = bgBlack;
        q.lSrcBitsPerPixel = bpp;
        q.lSrcChannelSeq = seq;
        // An empty vector is passed as a null pointer, while the line length goes through
        // unchanged. This lets a test give one without the other and see the mismatch refused.
        q.pIRImage = ir.empty() ? nullptr : ir.data();
        q.lIRBytesPerLine = irBpl;
        q.lResolutionUnit = unit;
        // A null flag hides a single output pointer and leaves the others valid, so the refusal
        // can come from nothing else.
        return cdcCropDeskewCont_2D(
            nullRows ? nullptr : rows.data(), q,
            {&badPixels, &angle, &requestLines, nullWidth ? nullptr : &dstW, &dstH, nullStatus ? nullptr : &status});
    }
};

// Marks the ordinary record set so that a reset shows.
void markRecords()
{
    // The reset comes first, because it would wipe the two marks if it followed them.
    cdcResetCDC();
    cdcGetBackgroundInfo()->backgroundVal[0] = 77;
    cdcMarkPageInProgress(0);
}
// Both marks must be gone. Looking at one alone would miss a reset that clears the background
// record but leaves the side's page in progress.
bool recordsWereReset() { return cdcGetBackgroundInfo()->backgroundVal[0] == 0 && cdcIsPageInProgress(0) == 0; }

TEST(StripFacade, ArgumentErrorsLeaveTheEngineAlone)
{
    struct Row {
        const char *what;
        void (*change)(Call &);
        long result, status;
    };
    // Null pointers give status -1013, values out of range -1007, and a pixel format that is not
    // supported -1006 with result -4002. A line must hold all its pixels: 64 pixels need 64 bytes
    // at 8 bits and 192 at 24 bits, so lines of 63 and 64 bytes are refused.
    const Row rows[] = {
        {"no rows", [](Call &c) { c.nullRows = true; }, -4003, -1013},
        {"no width output", [](Call &c) { c.nullWidth = true; }, -4003, -1013},
        {"side 2", [](Call &c) { c.side = 2; }, -4003, -1007},
        {"crop 2", [](Call &c) { c.crop = 2; }, -4003, -1007},
        {"deskew -1", [](Call &c) { c.deskew = -1; }, -4003, -1007},
        {"shadow 2", [](Call &c) { c.shadow = 2; }, -4003, -1007},
        {"switch background 2", [](Call &c) { c.switchBg = 2; }, -4003, -1007},
        {"padded colour 3", [](Call &c) { c.padded = 3; }, -4003, -1007},
        {"fill bad pixels 2", [](Call &c) { c.fillBad = 2; }, -4003, -1007},
        {"first document 2", [](Call &c) { c.firstDoc = 2; }, -4003, -1007},
        {"16 bits per pixel", [](Call &c) { c.bpp = 16; }, -4002, -1006},
        {"width 0", [](Call &c) { c.width = 0; }, -4003, -1007},
        {"height 0", [](Call &c) { c.height = 0; }, -4003, -1007},
        {"x resolution 0", [](Call &c) { c.xres = 0; }, -4003, -1007},
        {"line shorter than its pixels", [](Call &c) { c.bpl = 63; }, -4003, -1007},
        {"24 bits in a line of 64 bytes", [](Call &c) { c.bpp = 24; }, -4003, -1007},
        {"infrared without its line length",
         [](Call &c) {
             // The image has its full size, so the missing line length is the only thing wrong
             // with this row.
             c.ir.assign(64 * 64, 0);
             c.irBpl = 0;
         },
         -4003, -1007},
        {"infrared line length without image", [](Call &c) { c.irBpl = 64; }, -4003, -1007},
        {"channel code 6", [](Call &c) { c.seq = 6; }, -4002, -1006},
        // Order 5 keeps blue in a fourth byte, past a three-byte pixel (the
        // strip ends at its last row's last byte, so a read past it shows).
        {"24 bits with the fourth byte first",
         [](Call &c) {
             // Depth, line length and image size agree here, 64 * 3 = 192 bytes a line, so the
             // channel order is all that is left to refuse.
             c.bpp = 24;
             c.bpl = 64 * 3;
             c.image.assign(64 * 64 * 3, 200);
             c.seq = 5;
         },
         -4002, -1006},
    };
    for (const Row &r : rows) {
        markRecords();
        // Both modes are switched on so that reading 0 afterwards proves the refused call used
        // them up. If they stayed, they would apply to the next strip.
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(1);
        Call c;
        r.change(c);
        EXPECT_EQ(c.run(), r.result) << r.what;
        EXPECT_EQ(c.status, r.status) << r.what;
        EXPECT_EQ(cdcGetBackgroundInfo()->backgroundVal[0], 77) << r.what << ": no reset";
        EXPECT_EQ(cdcIsPageInProgress(0), 1) << r.what;
        EXPECT_EQ(cdcGetPageMode(), 0) << r.what << ": one-shot modes cleared";
        EXPECT_EQ(cdcGetSwitchBgMode(), 0) << r.what;
        EXPECT_EQ(c.dstH, 0) << r.what;
        long w = -1, h = -1;
        // One row has c.side at 2, so this query must also answer 0 for a side that does not
        // exist, and it must write both outputs.
        cdcGetLastOutputSize(c.side, &w, &h);
        EXPECT_EQ(w, 0) << r.what;
        EXPECT_EQ(h, 0) << r.what;
    }
    // Without a status pointer nothing is written and the modes stay.
    markRecords();
    cdcSetPageMode(1);
    Call c;
    c.nullStatus = true;
    EXPECT_EQ(c.run(), -4003);
    // Still at its starting value: the missing status pointer is noticed before the sizes are
    // zeroed, unlike the errors in the table.
    EXPECT_EQ(c.dstW, -1);
    EXPECT_EQ(cdcGetPageMode(), 1);
    cdcResetCDC();
}

TEST(StripFacade, ColourOrdersInsideThePixelGoOn)
{
    // Order 4 on three bytes names a fourth byte that no reader takes; four
    // bytes hold every order. Each goes on as RGB does.
    const auto outcome = [](long bpp, long seq) {
        // Needed before each run, as these are first strips: one is refused with -4000 while the
        // side's page is still in progress from an earlier call.
        cdcResetCDC();
        Call c;
        c.bpp = bpp;
        c.bpl = 64 * bpp / 8;
        // Every byte is 200, so all channels are equal and the reading order cannot change a
        // pixel. Any difference in the outcome then comes from how the order code itself is
        // treated.
        c.image.assign(size_t(64 * c.bpl), 200);
        c.seq = seq;
        const long r = c.run();
        return std::vector<long>{r, c.status, c.dstW, c.dstH};
    };
    const std::vector<long> rgb = outcome(24, 1);
    // Only rules out the unsupported-format error. The result itself is not fixed here, since the
    // comparison below needs just the same four values for each order.
    EXPECT_NE(rgb[0], -4002);
    for (const auto &[bpp, seq] : {std::pair{24L, 2L}, {24L, 3L}, {24L, 4L}, {32L, 5L}, {32L, 2L}})
        EXPECT_EQ(outcome(bpp, seq), rgb) << bpp << " bits, order " << seq;
    cdcResetCDC();
}

// The caller's default background colour is stored for the strip's
// background rules (and stays for the read-back): a colour above 255 is
// kept at 255, a default that is not enabled is never user-defined or a
// non-uniform black backing.
TEST(StripFacade, TheCallersDefaultBackgroundColourIsStored)
{
    const struct {
        int enable, color, user, black;
        int32_t wantColor, wantEnable, wantUser, wantBlack;
    } rows[] = {
        {1, 12, 0, 1, 12, 1, 0, 1},
        {1, 245, 1, 0, 245, 1, 1, 0},
        {1, 300, 0, 0, 255, 1, 0, 0},
        {0, 12, 1, 1, 255, 0, 0, 0},
    };
    for (const auto &r : rows) {
        cdcResetCDC();
        Call c;
        c.bgEnable = r.enable;
        c.bgColor = r.color;
        c.bgUser = r.user;
        c.bgBlack = r.black;
        // The return value is ignored because the stored colour is what counts here, not whether
        // this flat gray strip succeeds.
        c.run();
        int32_t enable = -1, user = -1, black = -1;
        EXPECT_EQ(cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, &enable, &user, &black), r.wantColor) << r.color;
        EXPECT_EQ(enable, r.wantEnable) << r.color;
        EXPECT_EQ(user, r.wantUser) << r.color;
        EXPECT_EQ(black, r.wantBlack) << r.color;
    }
    // The stored colour is engine state that outlives the strip, so the disabled default of 255 is
    // put back for the tests that follow.
    LVCDCSetDefaultBackgroundColor(8, 0, 255, 0, 0);
    cdcResetCDC();
}

TEST(StripFacade, AFailedStripResetsTheEngine)
{
    struct Row {
        const char *what;
        void (*change)(Call &);
        long result, status;
    };
    // These values pass the argument checks and fail later, which is why the records are reset: an
    // x resolution of 0 is refused up front and leaves them alone, while 49 goes on and comes back
    // as -4002 and -1014, the pair that driver code -4 maps to.
    const Row rows[] = {
        {"49 dpi", [](Call &c) { c.xres = 49; }, -4002, -1014},
        {"no resolution unit", [](Call &c) { c.unit = 0; }, -4003, -1007},
    };
    for (const Row &r : rows) {
        // This also puts side 0's page in progress, and Call sends a first strip. That the rows
        // report their own errors and not -4000 shows that resolution and unit are checked before
        // the page state.
        markRecords();
        cdcSelectRecordSet(0);
        Call c;
        r.change(c);
        EXPECT_EQ(c.run(), r.result) << r.what;
        EXPECT_EQ(c.status, r.status) << r.what;
        EXPECT_TRUE(recordsWereReset()) << r.what;
    }
    // A first strip while the side's page is in progress: refused, reset.
    markRecords();
    // No member is changed, so the page that markRecords put in progress is the only reason for
    // the refusal.
    Call c;
    EXPECT_EQ(c.run(), -4000);
    EXPECT_EQ(c.status, -1007);
    EXPECT_TRUE(recordsWereReset());
    cdcResetCDC();
}

TEST(StripFacade, ASkewedPageComesBackWithItsSizeAndAngle)
{
    // A page of 4 by 5 inches at 200 dpi is about 800 by 1000 pixels, turned by 3 degrees on a
    // dark backing of 30. One channel makes a line as many bytes long as the page is wide, which
    // is why page.width is passed twice below.
    croppage::PageDesign d;
    d.dpi = 200;
    d.docW = 4;
    d.docH = 5;
    d.angle = 3;
    d.channels = 1;
    d.background = 30;
    const croppage::Page page = croppage::makePage(d);
    cdcResetCDC();
    // Page mode through the engine's one-shot flag: no further lines asked.
    cdcSetPageMode(1);
    long badPixels = -1, request = -1, w = 0, h = 0, status = -1;
    float angle = 0;
    // A copy, because the page is const and the facade takes a pointer to writable pixels.
    std::vector<uint8_t> pixels = page.pixels;
    const long r = cdcCropDeskewCont(pixels.data(), plainRequest(page.width, page.height, page.width, d.dpi, d.dpi),
                                     {&badPixels, &angle, &request, &w, &h, &status});
    EXPECT_EQ(r, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(badPixels, 0);
    // Compares the size of the angle only, so this test does not fix which direction counts as
    // positive.
    EXPECT_NEAR(std::fabs(angle), 3.0, 0.1);
    // The tolerance is one percent of the true size, so a width of 800 pixels may be off by 8.
    EXPECT_NEAR(double(w), page.docWidthPx, 0.01 * page.docWidthPx);
    EXPECT_NEAR(double(h), page.docHeightPx, 0.01 * page.docHeightPx);
    long lastW = 0, lastH = 0;
    cdcGetLastOutputSize(0, &lastW, &lastH);
    EXPECT_EQ(lastW, w);
    EXPECT_EQ(lastH, h);
    // The one-shot mode is used up by a strip that succeeds, just as by one refused for its
    // arguments.
    EXPECT_EQ(cdcGetPageMode(), 0);
    cdcResetCDC();
}

// The flat entry takes a single buffer instead of row pointers and reports all three bad inputs as
// -1013. A height of 0 differs here from the row-pointer entry, which answers -1007.
TEST(StripFacade, FlatStripErrors)
{
    std::vector<uint8_t> strip(64 * 64, 200);
    long status = 0, w = 0, h = 0, lines = 0;
    auto flat = [&](uint8_t *src, long height, long bpl, long *pStatus) {
        return cdcCropDeskewCont(src, plainRequest(64, height, bpl, 300, 300),
                                 {nullptr, nullptr, &lines, &w, &h, pStatus});
    };
    EXPECT_EQ(flat(nullptr, 64, 64, &status), -4003);
    EXPECT_EQ(status, -1013);
    // Cleared between the calls, since the same status is expected each time and a value left from
    // the call before would hide a missing write.
    status = 0;
    EXPECT_EQ(flat(strip.data(), 0, 64, &status), -4003);
    EXPECT_EQ(status, -1013);
    status = 0;
    EXPECT_EQ(flat(strip.data(), 64, 0, &status), -4003);
    EXPECT_EQ(status, -1013);
    // Without a status pointer the error still comes back as the return value, and nothing is
    // written through the null pointer.
    EXPECT_EQ(flat(strip.data(), 64, 0, nullptr), -4003);
}

} // namespace
