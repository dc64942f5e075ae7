// The engine's state: settings tables, defaults, channel order and the
// runner flag.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <random>
#include <thread>

#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/strip_driver.h"
#include "engine_waiter.h"
#include "families/cropdeskew.h"
#include "page_source.h"
#include "strip_run.h"
#include "synthetic_page.h"

namespace {

TEST(BrightnessStepFactor, FollowsTheStepTableWithItsEnds)
{
    struct Case {
        int step;
        double factor;
    };
    const Case cases[] = {
        {-10, 0.5 / 0.65}, {-5, 0.5 / 0.65}, {-4, 0.53 / 0.65}, {0, 1.0}, {1, (0.65 + 0.4 / 15) / 0.65},
        {15, 1.05 / 0.65}, {20, 1.05 / 0.65}};
    for (const Case &c : cases) {
        cdcSetEdgeFillBGFactorScale(c.step);
        EXPECT_DOUBLE_EQ(GetBrightnessStepFactor(), c.factor) << c.step;
    }
    SetBrightnessStepFactor(0);
    EXPECT_EQ(GetBrightnessStepFactor(), 1.0);
}

TEST(DifferenceSteps, AreClampedPerSideAndResetToZero)
{
    cdcResetCDC();
    cdcAdjustBgSettings(0, 30, -30, 60, -60, 20);
    const lv::cdc::BgSteps front = lv::cdc::bgSteps(0), rear = lv::cdc::bgSteps(1);
    EXPECT_EQ(front.lum, 24);
    EXPECT_EQ(front.lumV, -24);
    EXPECT_EQ(front.blackLum, 48);
    EXPECT_EQ(front.blackLumV, -48);
    EXPECT_EQ(front.chr, 16);
    EXPECT_EQ(rear.lum, 0);
    EXPECT_EQ(rear.blackLum, 0);
    cdcResetCDC();
    EXPECT_EQ(lv::cdc::bgSteps(0).blackLum, 0);
    EXPECT_EQ(lv::cdc::bgSteps(0).blackLumV, 0);
}

TEST(BadPixelSettings, SideAndModeAreNormalisedAndTheThresholdIsAByte)
{
    cdcSetBadPixelsSettings(5, 7, uint8_t(300));
    EXPECT_EQ(lv::cdc::badPixelSettings(1).mode, 1);
    EXPECT_EQ(lv::cdc::badPixelSettings(1).threshold, 44);
    cdcResetCDC();
    EXPECT_EQ(lv::cdc::badPixelSettings(1).mode, 0);
}

TEST(ChannelSequence, TableAndRefusals)
{
    struct Case {
        int channels;
        unsigned code;
        int order[4];
    };
    const Case cases[] = {{3, 0, {0, 1, 2, 0}}, {3, 1, {0, 1, 2, 0}}, {4, 2, {0, 1, 2, 3}},
                          {3, 3, {2, 1, 0, 0}}, {3, 4, {2, 1, 0, 3}}, {4, 5, {1, 2, 3, 0}}};
    for (const Case &c : cases) {
        int order[4] = {-1, -1, -1, -1};
        ASSERT_EQ(cdcGetRGBChannelSequence(c.channels, c.code, order), 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(order[i], c.order[i]) << c.code << " " << i;
    }
    int one = -1;
    EXPECT_EQ(cdcGetRGBChannelSequence(1, 0, &one), 1);
    EXPECT_EQ(one, 0);
    int order[4];
    EXPECT_EQ(cdcGetRGBChannelSequence(2, 0, order), -2);
    EXPECT_EQ(cdcGetRGBChannelSequence(3, 6, order), -2);
    EXPECT_EQ(cdcGetRGBChannelSequence(3, 0, nullptr), -2);
}

TEST(BackgroundDefaults, StoreAndQueryRules)
{
    int32_t enable = -1, user = -1, black = -1;
    EXPECT_EQ(cdcDefaultBackgroundColor(1, 8, 1, 300, 0, 0, &enable, &user, &black), 255);
    EXPECT_EQ(cdcDefaultBackgroundColor(1, 8, 1, 128, 1, 0, &enable, &user, &black), 128);
    EXPECT_EQ(user, 1);
    EXPECT_EQ(cdcDefaultBackgroundColor(1, 8, 0, 128, 1, 1, &enable, &user, &black), 255);
    EXPECT_EQ(user, 0);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(cdcDefaultBackgroundColor(0, 8, 1, 10, 1, 1, &enable, nullptr, nullptr), 255);
    EXPECT_EQ(enable, 0);

    EXPECT_EQ(cdcDefaultBackgroundLumDiff(1, 8, 1, 5), 8);
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(1, 8, 1, 300), 255);
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(1, 0, 1, 40), 255); // depth below 1 keeps the value
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(1, 8, 0, 40), 18);
    EXPECT_EQ(cdcDefaultBackgroundLumDiff(0, 8, 1, 99), 18);
}

TEST(Runner, ASecondThreadWaitsUntilTheOwnerGivesTheEngineBack)
{
    std::atomic<bool> entered{false};
    cdcRun();
    std::thread other([&] {
        lv::cdc::EngineRun run;
        entered = true;
    });
    EXPECT_TRUE(waitUntilOneWaitsForTheEngine(entered));
    // Initialisation and termination call cdcStop from their own thread:
    // that must not hand the engine to the waiter. A flag given away would
    // be free or the waiter's at once, and the waiter would no longer wait:
    // busy first, then the waiter, so that a hand-over between the two
    // looks is seen too.
    std::thread init([] { cdcStop(); });
    init.join();
    EXPECT_TRUE(lv::cdc::engineBusy());
    EXPECT_EQ(lv::cdc::engineWaiters(), 1);
    EXPECT_FALSE(entered.load());
    cdcStop();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(lv::cdc::engineBusy());
}

TEST(Runner, TheOwnerMayTakeItAgainInsideItsRun)
{
    cdcRun();
    cdcRun();
    cdcStop();
    EXPECT_TRUE(lv::cdc::engineBusy());
    cdcStop();
    EXPECT_FALSE(lv::cdc::engineBusy());
}

TEST(BackgroundReference, ValueAndPairAreStoredReadAndReset)
{
    cdcResetCDC();
    int value = -1;
    EXPECT_EQ(cdcGetBgRefValue(&value), 0);
    EXPECT_EQ(value, -1) << "no level is written while none is known";
    cdcSetBgRefValue(5, 37);
    EXPECT_EQ(cdcGetBgRefValue(nullptr), 1);
    EXPECT_EQ(cdcGetBgRefValue(&value), 1);
    EXPECT_EQ(value, 37);
    cdcSetBgRefValue(0, 99); // not valid: the level is forgotten too
    value = -1;
    EXPECT_EQ(cdcGetBgRefValue(&value), 0);
    cdcSetBgRefValue(1, 0);
    EXPECT_EQ(cdcGetBgRefValue(&value), 1);
    EXPECT_EQ(value, 0);

    cdcSetBgRefPair(-3, 4);
    int cb = 0, cr = 0;
    cdcGetBgRefPair(&cb, &cr);
    EXPECT_EQ(cb, -3);
    EXPECT_EQ(cr, 4);
    cr = 11;
    cdcGetBgRefPair(&cb, nullptr); // each pointer on its own
    cdcGetBgRefPair(nullptr, nullptr);
    EXPECT_EQ(cr, 11);

    cdcResetBgRefPair();
    cdcGetBgRefPair(&cb, &cr);
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(cr, 0);
    cdcResetBgRefValue();
    EXPECT_EQ(cdcGetBgRefValue(&value), 0);

    cdcSetBgRefValue(1, 20);
    cdcSetBgRefPair(1, 2);
    cdcResetCDC();
    EXPECT_EQ(cdcGetBgRefValue(nullptr), 0);
    cdcGetBgRefPair(&cb, &cr);
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(cr, 0);
}

// A strip leaves its side's measured backing as the reference: a dark
// backing is valid and dark, and a strip whose border holds no one level
// (random noise) leaves no reference from the page before.
TEST(BackgroundReference, EachStripLeavesItsMeasuredBacking)
{
    struct Case {
        int background; // -1: noise everywhere
        int valid;
        int lo, hi;
    };
    const Case cases[] = {{30, 1, 20, 40}, {120, 1, 110, 130}, {-1, 0, 0, 0}};
    for (const Case &c : cases) {
        cdcResetCDC();
        cdcSetBgRefValue(1, 250); // left by an earlier page
        croppage::PageDesign d;
        d.dpi = 200;
        d.docW = 3.0;
        d.docH = 4.0;
        d.angle = 3;
        d.background = std::max(c.background, 0);
        croppage::Page page = croppage::makePage(d);
        if (c.background < 0) {
            std::mt19937 noise(3);
            for (uint8_t &v : page.pixels)
                v = uint8_t(noise() & 0xFF);
        }
        const lv::cdc::SourceView src = croptest::sourceOf(page);
        lv::cdc::StripParams p;
        p.xres = p.yres = 200;
        // The strip call and its reset, whatever the strip's result.
        croptest::StripRun(src, p).finish();
        int value = -1;
        EXPECT_EQ(cdcGetBgRefValue(&value), c.valid) << c.background;
        if (c.valid != 0) {
            EXPECT_GE(value, c.lo) << c.background;
            EXPECT_LE(value, c.hi) << c.background;
        }
    }
    cdcResetCDC();
}

} // namespace
