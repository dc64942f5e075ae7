// The scan parameters the backend builds for a driver of the older
// interface: geometry in 1/300 inch at most 600 dpi, the mode codes, the
// multifeed and batch flags, and the overscan calls made meanwhile.
#include "OlderInterface.h"
#include "Scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace mrz;

namespace {

// Checks the record that BuildScanParameter fills from a scanner's options and limits, without
// opening a device. Tests start from an OlderScanner, overwrite option values, call build() or
// BuildScanParameter and compare fields with worked-out numbers. The values are written straight
// into val, so no option handler runs and a test must itself set whatever depends on a changed
// option. Lengths go in as 16.16 fixed point, made by mm(). The overscan test also puts a function
// into the shared table Libs().older and has to take it out again.
SANE_Word mm(double v) { return static_cast<SANE_Word>(v * 65536.0); }

// A feeder scanner of 8.5 x 14 inches with a letter-size flatbed, options at
// their defaults, an area of 0..210 x 0..297 mm.
struct OlderScanner {
    Zorvik_Scanner s;
    OlderScanner()
    {
        s.olderApi = true;
        s.ability_ex.FlatbedMaxWidth = 2550;
        s.ability_ex.FlatbedMaxLength = 3300;
        s.ability_ex.ADFMaxWidth = 2550;
        s.ability_ex.ADFMaxLength = 4200;
        s.ability_ex.LineartPixelBound = 32;
        s.ability_ex.GrayPixelBound = 8;
        s.ability_ex.ColorPixelBound = 8;
        // source_mode and the text of OPT_SOURCE are two separate inputs that nothing here keeps
        // in step. The flatbed test uses this to change the text and leave the mode.
        s.source_mode = ZV_ADF;
        s.c_mode = ZV_GRAYSCALE;
        s.val[OPT_SOURCE].s = "ADF Front";
        s.val[OPT_RESOLUTION].w = 300;
        area(0, 0, 210, 297);
        s.val[OPT_ADF_AUTO_FEED].w = SANE_TRUE;
        s.val[OPT_ULTRASONIC].s = "Disable";
        s.val[OPT_ADDITIONAL_LENGTH_DETECTION].s = "Disable";
        s.adv_setting.CacheMode.Mode = 2;
    }
    void area(double tlx, double tly, double brx, double bry)
    {
        s.val[OPT_TL_X].w = mm(tlx);
        s.val[OPT_TL_Y].w = mm(tly);
        s.val[OPT_BR_X].w = mm(brx);
        s.val[OPT_BR_Y].w = mm(bry);
    }
    SCANPARAMETER build(int mode)
    {
        SCANPARAMETER p{};
        // Starts at a value other than SANE_STATUS_GOOD, which is 0, so the check below passes
        // only if the builder writes the status.
        int status = -1;
        EXPECT_TRUE(BuildScanParameter(&s, &p, mode, &status));
        EXPECT_EQ(status, SANE_STATUS_GOOD);
        return p;
    }
};

TEST(OlderScanParameter, GeometryIsInThreeHundredthsOfAnInchAtMostSixHundredDpi)
{
    OlderScanner o;
    o.s.val[OPT_RESOLUTION].w = 1200;
    o.area(10, 20, 220, 317);
    const SCANPARAMETER p = o.build(ZV_GRAYSCALE);
    EXPECT_EQ(+p.XRes, 600);
    EXPECT_EQ(+p.YRes, 600);
    EXPECT_EQ(+p.Left, 118); // 10 mm at 300 dpi
    EXPECT_EQ(+p.Top, 236);
    // 210 mm at 600 dpi: edges at 236 and 5196 dots, 4960 pixels.
    EXPECT_EQ(+p.PixelNum, 4960);
    // Half of PixelNum, since Width stays in 1/300 inch while pixels are counted at 600 dpi. Sizes
    // are differences of edges cut to whole dots: 297 mm alone is 7015.7 lines, but 7488 - 472
    // gives 7016.
    EXPECT_EQ(+p.Width, 2480);
    // 297 mm: edges at 472 and 7488 lines.
    EXPECT_EQ(+p.LineNum, 7016);
    EXPECT_EQ(+p.Length, 3508);
    EXPECT_EQ(+p.HiWordLineNum, 0);
    EXPECT_EQ(+p.ScanMethod, 1);
    EXPECT_EQ(+p.ExtScanParam, 0x9000);
    EXPECT_EQ(+p.EnableBatchScan, 1);
    EXPECT_EQ(+p.HTPatternNo, 1);
    EXPECT_EQ(+p.Highlight, 255);
    EXPECT_EQ(+p.RExposure, 100);
    EXPECT_EQ(+p.BExposure, 100);
}

TEST(OlderScanParameter, PixelsFollowTheModesBoundAndLongPagesUseTheHighWords)
{
    OlderScanner o;
    o.s.c_mode = ZV_THRESHOLDED;
    o.s.val[OPT_RESOLUTION].w = 600;
    o.area(0, 0, 100, 2800); // 2362 pixels, 66141 lines
    const SCANPARAMETER p = o.build(ZV_THRESHOLDED);
    // 2362 / 32 is 73.8, so 73 whole groups of 32 remain. Width is not rounded with it: 2362 dots
    // at 600 dpi are 1181 at 300.
    EXPECT_EQ(+p.PixelNum, 2336); // down to the lineart bound of 32
    EXPECT_EQ(+p.Width, 1181);
    // 66141 does not fit in 16 bits: the low word carries 605 and HiWordLineNum the 1. Length,
    // 33070, still fits, so its high word stays 0.
    EXPECT_EQ(+p.LineNum, 66141 - 65536);
    EXPECT_EQ(+p.HiWordLineNum, 1);
    EXPECT_EQ(+p.Length, 33070);
    EXPECT_EQ(+p.HiWordLength, 0);
}

TEST(OlderScanParameter, AutomaticSourceOnTheFlatbedClampsToTheFlatbed)
{
    OlderScanner o;
    // Wider than the area's 2598 dots, so the feeder's limit would let the area through. A Width
    // of 2550 can then come from the flatbed's limit alone.
    o.s.ability_ex.ADFMaxWidth = 2600;
    o.s.val[OPT_SOURCE].s = "Automatic";
    o.s.source_mode = ZV_NORMAL;
    o.area(10, 30, 230, 330); // 2598 dots wide, 3543 long
    const SCANPARAMETER p = o.build(ZV_GRAYSCALE);
    EXPECT_EQ(+p.Left, 0);
    EXPECT_EQ(+p.Top, 0);
    EXPECT_EQ(+p.Width, 2550);
    EXPECT_EQ(+p.Length, 3300);
    EXPECT_EQ(+p.ScanMethod, 0);
    // Not automatic: the area stands as the frontend gave it.
    o.s.val[OPT_SOURCE].s = "Flatbed";
    const SCANPARAMETER q = o.build(ZV_GRAYSCALE);
    EXPECT_EQ(+q.Left, 118);
    EXPECT_EQ(+q.Top, 354);
    EXPECT_EQ(+q.Width, 2598);
}

TEST(OlderScanParameter, CentreAlignmentPlacesTheAreaInTheMiddle)
{
    OlderScanner o;
    o.s.bCenterAlignment = true;
    o.area(0, 0, 100, 100);
    const SCANPARAMETER p = o.build(ZV_GRAYSCALE);
    EXPECT_EQ(+p.Width, 1181);
    EXPECT_EQ(+p.Left, (2550 - 1181) / 2);
}

struct PaperLengthCase {
    const char *detection;
    double extraInches;
    int source;
    uint16_t paperLength; // 1/1200 inch
};

TEST(OlderScanParameter, PaperLengthForLengthDetection)
{
    // With no extra length the value is the page plus one unit, 11 * 1200 + 1 = 13201. With half
    // an inch it is 11.5 * 1200 = 13800, and no unit is added. A 0 means that no length is
    // checked.
    const PaperLengthCase cases[] = {
        {"Enable", 0, ZV_ADF, 11 * 1200 + 1}, // the page itself, one dot more
        {"Enable", 0.5, ZV_ADF, 13800},
        {"Disable", 0.5, ZV_ADF, 0},
        {"Enable", 0.5, ZV_NORMAL, 0}, // the flatbed has no feed length
    };
    for (const PaperLengthCase &c : cases) {
        OlderScanner o;
        o.s.source_mode = c.source;
        o.area(0, 0, 215.9, 279.4); // 8.5 x 11 inches
        o.s.val[OPT_ADDITIONAL_LENGTH_DETECTION].s = c.detection;
        // Here mm() serves just to convert to fixed point: the option is in inches, so 0.5 is
        // stored as 32768.
        o.s.val[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH].w = mm(c.extraInches);
        const SCANPARAMETER p = o.build(ZV_GRAYSCALE);
        EXPECT_EQ(+p.wPaperLength, c.paperLength) << c.detection << " " << c.extraInches;
        // Length detection decides what a multifeed does.
        EXPECT_EQ(+p.ExtScanParam, c.paperLength ? 0x9400 : 0x9000) << c.detection << " " << c.extraInches;
    }
}

struct ModeCase {
    int mode;
    bool jpeg;
    uint8_t scanMode, bits, compression;
};

TEST(OlderScanParameter, ModeCodesForRawAndJpegTransfers)
{
    const ModeCase cases[] = {
        {ZV_THRESHOLDED, false, 0, 1, 0},    {ZV_GRAYSCALE, false, 2, 8, 0},    {ZV_TRUECOLOR, false, 4, 24, 0},
        {ZV_THRESHOLDED, true, 11, 8, 0x80}, {ZV_GRAYSCALE, true, 11, 8, 0x80}, {ZV_TRUECOLOR, true, 8, 24, 0x80},
    };
    for (const ModeCase &c : cases) {
        OlderScanner o;
        o.s.adv_setting.JpegTransfer.JpegScan = c.jpeg ? 1 : 0;
        // c_mode stays ZV_GRAYSCALE in all six cases, so the codes have to come from the mode
        // argument.
        const SCANPARAMETER p = o.build(c.mode);
        EXPECT_EQ(+p.ScanMode, c.scanMode) << c.mode << " " << c.jpeg;
        EXPECT_EQ(+p.BitsPerPixel, c.bits) << c.mode << " " << c.jpeg;
        EXPECT_EQ(+p.CompressionArgument, c.compression) << c.mode << " " << c.jpeg;
    }
}

TEST(OlderScanParameter, MultifeedPreviewAndBatchFlags)
{
    struct Case {
        const char *name;
        void (*set)(Zorvik_Scanner &);
        uint16_t ext;
        uint8_t batch, totalPages;
    };
    // The flags add to a base of 0x9000: ultrasonic detection 0x0010, stopping on a multifeed
    // 0x0008, going on 0x0400, a preview 0x4000. With batch scanning off, byTotalpages is 2 in
    // duplex and 1 otherwise; with it on, the count is 0.
    const Case cases[] = {
        {"ultrasonic, stop",
         [](Zorvik_Scanner &s) {
             s.val[OPT_ULTRASONIC].s = "Enable";
             s.val[OPT_STOP_SCANNING_AFTER_MULTIFEED].w = SANE_TRUE;
         },
         0x9018, 1, 0},
        {"ultrasonic, go on", [](Zorvik_Scanner &s) { s.val[OPT_ULTRASONIC].s = "Enable"; }, 0x9410, 1, 0},
        {"preview in duplex",
         [](Zorvik_Scanner &s) {
             s.val[OPT_PREVIEW].w = SANE_TRUE;
             s.source_mode = ZV_ADF_DUPLEX;
         },
         0xD000, 0, 2},
        {"automatic feed off", [](Zorvik_Scanner &s) { s.val[OPT_ADF_AUTO_FEED].w = SANE_FALSE; }, 0x9000, 0, 1},
        {"cache mode 0", [](Zorvik_Scanner &s) { s.adv_setting.CacheMode.Mode = 0; }, 0x9000, 0, 1},
    };
    for (const Case &c : cases) {
        OlderScanner o;
        c.set(o.s);
        const SCANPARAMETER p = o.build(ZV_GRAYSCALE);
        EXPECT_EQ(+p.ExtScanParam, c.ext) << c.name;
        EXPECT_EQ(+p.EnableBatchScan, c.batch) << c.name;
        EXPECT_EQ(+p.byTotalpages, c.totalPages) << c.name;
    }
}

TEST(OlderScanParameter, EmptyOrCrossedAreasAndUnknownModesLeaveTheRecord)
{
    struct Case {
        double tlx, tly, brx, bry;
        int mode;
    };
    // The third case is 0.5 mm at 300 dpi, 5 whole pixels, which the gray bound of 8 rounds down
    // to none.
    const Case cases[] = {
        {50, 0, 20, 100, ZV_GRAYSCALE}, // crossed: invalid, not a huge width
        {0, 50, 100, 50, ZV_GRAYSCALE}, // no height
        {0, 0, 0.5, 100, ZV_GRAYSCALE}, // fewer pixels than the bound
        {0, 0, 100, 100, 7},            // no such colour mode
    };
    for (const Case &c : cases) {
        OlderScanner o;
        o.area(c.tlx, c.tly, c.brx, c.bry);
        SCANPARAMETER p{};
        // A fill that is not zero makes a write visible even if it stores zeros. In the same way
        // status starts as GOOD, so the INVAL must be written.
        std::memset(&p, 0x5A, sizeof p);
        SCANPARAMETER before = p;
        int status = SANE_STATUS_GOOD;
        EXPECT_FALSE(BuildScanParameter(&o.s, &p, c.mode, &status)) << c.tlx << " " << c.brx << " " << c.mode;
        EXPECT_EQ(status, SANE_STATUS_INVAL);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    }
}

std::vector<std::pair<int, int>> g_tuneCalls;
uint32_t recordTune(uint16_t a, uint16_t b, uint8_t what)
{
    g_tuneCalls.emplace_back(a * 16 + b, what);
    return 1;
}

TEST(OlderScanParameter, OverscanIsTunedWhileTheRecordIsBuilt)
{
    // A reference into the shared table: assigning to it installs the function for the builder,
    // and the nullptr below keeps later tests from calling it.
    void *&slot = Libs().older[kTuneScanLength];
    slot = reinterpret_cast<void *>(&recordTune);
    OlderScanner o;
    o.s.bSupportVertOverScan = true;
    o.s.bSupportHorzOverScan = true;
    o.build(ZV_GRAYSCALE);
    o.s.bSupportHorzOverScan = false;
    o.build(ZV_GRAYSCALE);
    slot = nullptr;
    // The first build makes four calls, the second two. Only horizontal overscan was switched off
    // between them, so the codes 2 and 3 belong to it, and 1 and 0 to the vertical one.
    EXPECT_EQ(g_tuneCalls, (std::vector<std::pair<int, int>>{{16, 1}, {16, 0}, {16, 2}, {16, 3}, {16, 1}, {16, 0}}));
}

TEST(OlderScanParameter, EntryIndicesNameTheirEntryPoints)
{
    const std::pair<OlderEntryIndex, const char *> table[] = {
        {kInitializeScanner, "InitializeScanner"},
        {kGetScannerAbilityEx, "GetScannerAbilityEx"},
        {kGetADFStatus, "GetADFStatus"},
        {kSetScanParameter, "SetScanParameter"},
        {kTuneScanLength, "TuneScanLength"},
        {kStartScan, "StartScan"},
        {kStopScan, "StopScan"},
        {kReadScan, "ReadScan"},
        {kReadScanEx2, "ReadScanEx2"},
        {kDoCancel, "DoCancel"},
        {kSetBatchScanParameter, "SetBatchScanParameter"},
        {kSetNVRAMValue, "SetNVRAMValue"},
        {kGeneralOperation, "GeneralOperation"},
        {kDoCalibrationData, "DoCalibrationData"},
    };
    for (const auto &[index, name] : table)
        EXPECT_STREQ(kOlderEntryNames[index], name);
}

} // namespace
