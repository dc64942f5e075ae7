// Rotate as the strip-wise crop takes it: deskewing, the turn handed to the
// engine and whether the rear's deskew follows the front, with the
// orientation asked of a stand-in for the library's orientation entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "cropdeskew/strip_rotation.h"
#include "frame/orientation_entry.h"

namespace {

using lv::cdc::StripRotation;
using lv::cdc::stripRotationOf;

// The stand-in detector: answers what the case sets, keeps what it was given.
struct Detector {
    // Zero and positive results both let the angle count, while a negative one such as -4005 must
    // leave the orientation at 0 even if an angle was written.
    long result = 0;
    // In 128ths of a degree, so 11520 is 90 degrees; -1 stands for upright.
    int64_t angle = -1; // written when not -2
    int calls = 0;
    const uint8_t *src = nullptr;
    // The numeric arguments in call order, with the source, angle and result-size pointers left
    // out.
    long args[11] = {};
    bool noSizes = false;
};
// Global because the entry is installed as a plain function pointer, which has no room for a
// context; it must be reset before each use or the call count carries over.
Detector g_detector;

long standInDetect(const uint8_t *pSrc, int64_t *angle, uint8_t bitsPerPixel, long width, long height,
                   long bytesPerLine, long xResolution, long *pResultWidth, long *pResultHeight, long angleType,
                   long aoMode, long areaLeft, long areaTop, long areaRight, long areaBottom)
{
    Detector &d = g_detector;
    ++d.calls;
    d.src = pSrc;
    const long args[11] = {bitsPerPixel, width,    height,  bytesPerLine, xResolution, angleType,
                           aoMode,       areaLeft, areaTop, areaRight,    areaBottom};
    std::copy(args, args + 11, d.args);
    d.noSizes = pResultWidth == nullptr && pResultHeight == nullptr;
    // Leaving the caller's variable untouched shows that the result does not depend on the
    // detector having written it.
    if (d.angle != -2)
        *angle = d.angle;
    return d.result;
}

// The cases that expect a detector call rely on 0 being taken as ready.
long standInReady() { return 0; }

class StripRotationTable : public ::testing::Test {
protected:
    // The installed entry is shared state that outlives a test, so it is saved here and put back
    // in TearDown, even after a failed assertion.
    void SetUp() override
    {
        saved_ = lv::orientationEntry();
        g_detector = Detector{};
    }
    void TearDown() override { lv::installOrientationEntry(saved_.detect, saved_.ready); }
    lv::OrientationEntry saved_;
};

// The values tell the fields apart: XRes differs from YRes, and the stride of 7680 is 30 bytes
// more than 2550 pixels of 3 bytes, so a stride worked out from the width would show up.
NIDATA recordWith(uint8_t rotate)
{
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = 2550;
    ni.InImage.Line = 3300;
    ni.InImage.BytesPerLine = 7680;
    ni.InImage.XRes = 300;
    ni.InImage.YRes = 200;
    ni.InImage.x = 10; // the detector reads the whole strip: no region offset
    ni.InImage.y = 20;
    ni.OutImage.Rotate = rotate;
    ni.OutImage.AO = {3, 11, 12, 13, 14};
    return ni;
}

TEST_F(StripRotationTable, RotateValuesAndDetectorAnswers)
{
    constexpr int64_t kNone = -2; // the detector writes no angle
    const struct {
        const char *name;
        uint8_t rotate;
        bool entry;
        long result;
        int64_t angle;
        int deskew;
        // Fixed turns are positive, detected ones negated and kept within one turn: 450 * 128 is
        // 450 degrees, less 360 leaves 90, hence -90. Likewise 180 * 128 + 127 drops its fraction
        // and gives -180.
        long orientation;
        bool asks;
    } cases[] = {
        {"0: nothing", 0, true, 0, 180 * 128, 0, 0, false},
        {"1: deskew", 1, true, 0, 180 * 128, 1, 0, false},
        {"3: a quarter clockwise", 3, true, 0, 180 * 128, 1, 90, false},
        {"4: a quarter counter-clockwise", 4, true, 0, 180 * 128, 1, 270, false},
        {"5: a half turn", 5, true, 0, 90 * 128, 1, 180, false},
        {"7: as 0", 7, true, 0, 180 * 128, 0, 0, false},
        {"255: as 0", 255, true, 0, 180 * 128, 0, 0, false},
        {"2: upside down", 2, true, 0, 180 * 128, 1, -180, true},
        {"2: 90 degrees", 2, true, 0, 11520, 1, -90, true},
        {"2: 270 degrees", 2, true, 0, 270 * 128, 1, -270, true},
        {"2: upright (the detector writes -1)", 2, true, 0, -1, 1, 0, true},
        {"2: whole degrees, truncated", 2, true, 0, 180 * 128 + 127, 1, -180, true},
        {"2: past a full turn", 2, true, 0, 450 * 128, 1, -90, true},
        {"2: a positive answer counts", 2, true, 1, 90 * 128, 1, -90, true},
        {"2: recognition failed", 2, true, -4005, kNone, 1, 0, true},
        {"2: a failure with an angle written", 2, true, -4005, 180 * 128, 1, 0, true},
        {"2: no entry", 2, false, 0, 180 * 128, 1, 0, false},
        {"6: upside down, no deskew", 6, true, 0, 180 * 128, 0, -180, true},
        {"6: upright", 6, true, 0, -1, 0, 0, true},
        {"6: no entry", 6, false, 0, 180 * 128, 0, 0, false},
    };
    static const uint8_t page[16] = {};
    for (const auto &c : cases) {
        for (const bool referFront : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (referFront ? ", rear cropped like the front" : ""));
            g_detector = Detector{};
            g_detector.result = c.result;
            g_detector.angle = c.angle;
            // Two null pointers take the entry away; Rotate 2 must then still deskew, with
            // orientation 0 and no call.
            lv::installOrientationEntry(c.entry ? &standInDetect : nullptr, c.entry ? &standInReady : nullptr);
            const StripRotation r = stripRotationOf(page, recordWith(c.rotate), referFront);
            EXPECT_EQ(r.nDoDeskewing, c.deskew);
            EXPECT_EQ(r.lOrientationAngle, c.orientation);
            // The rear's deskew follows the front's crop where it deskews.
            EXPECT_EQ(r.nDoDeskewReferFront, referFront && c.deskew == 1 ? 1 : 0);
            // Rotate values other than 2 and 6 must not ask at all, even with an entry installed.
            EXPECT_EQ(g_detector.calls, c.asks ? 1 : 0);
        }
    }
}

TEST_F(StripRotationTable, DetectorReadsTheWholeStripInWholeDegrees)
{
    lv::installOrientationEntry(&standInDetect, &standInReady);
    static const uint8_t page[16] = {};
    g_detector.angle = 180 * 128;
    stripRotationOf(page, recordWith(2), false);
    ASSERT_EQ(g_detector.calls, 1);
    EXPECT_EQ(g_detector.src, page);
    // Depth, width, height, stride, x resolution, angle type 1, AOMode and
    // the four areas.
    const long want[11] = {24, 2550, 3300, 7680, 300, 1, 3, 11, 12, 13, 14};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(g_detector.args[i], want[i]) << "argument " << i;
    // Null for both result sizes means the caller wants only the angle.
    EXPECT_TRUE(g_detector.noSizes);
}

} // namespace
