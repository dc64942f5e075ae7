// The scan area in dots: an area that spans the scanner's whole glass or
// feeder, as the option ranges give it, comes back with every dot the
// scanner reports, before the scan (sane_get_parameters) and in the record
// the driver gets.
#include "OptionHandlers.h"
#include "ScanParameters.h"
#include "Scanner.h"

#include <gtest/gtest.h>

using namespace mrz;

namespace {

// A flatbed scanner of base 300 dpi whose glass is `width` x `length` dots,
// the area set to the options' maxima (what a frontend sets for "all of
// it"), gray.
struct WholeGlass {
    Zorvik_Scanner s;
    WholeGlass(uint32_t width, uint32_t length, int resolution)
    {
        DEVICEABILITY_VER200 &a = s.newAbility;
        a.BaseRes = 300;
        a.MinimumRes = 50;
        a.FlatbedMaxWidth = width;
        a.FlatbedMaxLength = length;
        a.ADFMaxWidth = 2550;
        a.ADFMaxLength = 4200;
        a.GrayPixelBound = 1;
        s.source_mode = ZV_NORMAL;
        s.c_mode = ZV_GRAYSCALE;
        s.val[OPT_SOURCE].s = "Flatbed";
        s.val[OPT_RESOLUTION].w = resolution;
        s.nRealRes = static_cast<uint16_t>(resolution);
        s.val[OPT_ULTRASONIC].s = "Disable";
        s.val[OPT_ADDITIONAL_LENGTH_DETECTION].s = "Disable";
        UpdateGeometryRanges(&s);
        s.val[OPT_TL_X].w = 0;
        s.val[OPT_TL_Y].w = 0;
        s.val[OPT_BR_X].w = s.hw.x_range.max;
        s.val[OPT_BR_Y].w = s.hw.y_range.max;
    }
};

} // namespace

TEST(ScanArea, TheWholeGlassGivesEveryDotAtEveryResolution)
{
    // Glasses: A4 (the emulator's), letter, 8.5 x 14 inches, and sizes whose
    // millimetres round down at three decimals.
    const struct {
        uint32_t width, length;
    } glasses[] = {{2480, 3508}, {2550, 3300}, {2550, 4200}, {2479, 3507}, {1001, 1999}, {4, 8}};
    for (const auto &g : glasses) {
        for (int res = 75; res <= 1200; ++res) {
            WholeGlass w(g.width, g.length, res);
            SANE_Parameters p{};
            ASSERT_EQ(GetParameters(&w.s, &p), SANE_STATUS_GOOD);
            // Whole dots of the glass at this resolution; a fraction of a dot
            // is not scanned.
            const int64_t wantWidth = int64_t{g.width} * res / 300, wantLength = int64_t{g.length} * res / 300;
            const bool wholeWidth = int64_t{g.width} * res % 300 == 0, wholeLength = int64_t{g.length} * res % 300 == 0;
            if (wholeWidth)
                EXPECT_EQ(p.pixels_per_line, wantWidth) << g.width << " dots at " << res << " dpi";
            else
                EXPECT_GE(p.pixels_per_line, wantWidth) << g.width << " dots at " << res << " dpi";
            if (wholeLength)
                EXPECT_EQ(p.lines, wantLength) << g.length << " dots at " << res << " dpi";
            else
                EXPECT_GE(p.lines, wantLength) << g.length << " dots at " << res << " dpi";
            // Never more than the glass holds, but for a dot that lies within
            // the millimetres' rounding (a twentieth of a dot at 1200 dpi).
            EXPECT_LE(p.pixels_per_line, (int64_t{g.width} * res + 299) / 300);
            EXPECT_LE(p.lines, (int64_t{g.length} * res + 299) / 300);
            if (res > 600)
                continue;
            // The driver's record: the same dots at the scan resolution, and
            // the glass itself at the base resolution.
            SCANPARAMETER_VER200 r{};
            int status = -1;
            ASSERT_TRUE(BuildNewScanParameter(&w.s, &r, &status)) << res;
            EXPECT_EQ(r.PixelNum, static_cast<uint32_t>(p.pixels_per_line)) << res;
            EXPECT_EQ(r.LineNum, static_cast<uint32_t>(p.lines)) << res;
            if (wholeWidth)
                EXPECT_EQ(r.Width, g.width) << res;
            if (wholeLength)
                EXPECT_EQ(r.Length, g.length) << res;
        }
    }
}
