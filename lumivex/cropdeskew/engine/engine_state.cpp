// The engine's process-wide state: runner flag, modes, per-side settings,
// the brightness step factor and the background defaults.
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/side_records.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "families/cropdeskew.h"
#include "frame/logger.h"
#include "frame/process_state.h"
#include "frame/run_flag.h"

namespace {

// Keeps the settings and results that outlast a single engine call. cdcRun and cdcStop bracket an
// operation on one thread; modes, output sizes, page marks and the brightness factor are separate
// atomics, while the background defaults and the background reference are groups with a mutex
// each. Values kept per side sit in two-element arrays reached through sideOf. Range limits are
// applied when a value is stored, so the getters return it as it stands.
constexpr uint32_t kLogWarn = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000006;

// Outlives every static destructor that may still run a job; freed when
// the library is unloaded.
lv::ProcessState<lv::RunFlag> g_runner;

// A side begins with black steps of 12 and 16 and the other steps at 0. cdcAdjustBgSettings
// replaces all five at once, so passing 0 for the black steps stores 0 and does not bring 12 and
// 16 back.
struct SideSettings {
    lv::cdc::BgSteps steps{0, 0, 12, 16, 0};
    lv::cdc::BadPixelSettings badPixels{0, 0};
    std::atomic<int> inProgress{0};
};

SideSettings g_side[2];
std::atomic<int> g_pageMode{0}, g_switchBgMode{0};
// Written and read by the runner flag's holder; atomic so that a reset from
// the library's initialisation on another thread stays well defined.
std::atomic<long> g_lastOutput[2][2] = {{0, 0}, {0, 0}};
std::atomic<double> g_brightnessFactor{1.0};

struct Defaults {
    std::mutex lock;
    int32_t color = 255, enable = 0, userDefined = 0, nonuniformBlack = 0;
    int32_t lumDiff = 18, enableLumDiff = 0;
};
Defaults &defaults()
{
    static Defaults d;
    return d;
}

// The background reference: a level with its valid flag, and the two
// white-balance steps. Written by the strip driver, read by the whole-image
// searches; one lock keeps each group consistent.
struct BgReference {
    std::mutex lock;
    // The level counts only while valid is 1. The two steps have no such flag: 0 and 0 stand both
    // for a reset pair and for a stored pair of zeros.
    int valid = 0, value = 0;
    int cbStep = 0, crStep = 0;
};
BgReference &bgReference()
{
    static BgReference r;
    return r;
}

// Maps any non-zero side to index 1, the rear, which keeps the index inside the two-element
// arrays: 5 and -1 both select the rear.
int sideOf(int side) { return side != 0 ? 1 : 0; }

// Keeps the sign while limiting the size: with a limit of 24, -30 becomes -24 and 30 becomes 24,
// each with a log line.
int clampStep(int v, int limit, const char *name)
{
    if (v >= -limit && v <= limit)
        return v;
    LVLOG(kLogWarn, "Warning!!%s is too big. Set with the maximum vlaue=%d\n", name, limit);
    return v < 0 ? -limit : limit;
}

} // namespace

void cdcInitialize() {}
void cdcTerminate() {}

// Modes, marks, defaults and the background reference keep their values here. No run may be in
// progress, since the flag it holds is released.
void cdcReleaseProcessState()
{
    g_runner.release();
    lv::cdc::releaseSideRecords();
    lv::cdc::releaseRecordSets();
}

// Waits while another thread holds the flag. The matching cdcStop has to come from the same
// thread, on failure paths too, or the waiting threads stay blocked.
void cdcRun() { g_runner.get().enter(kLogWarn); }

// Initialisation and termination call this from their own thread: a run
// that another thread holds stays its owner's.
void cdcStop() { g_runner.get().leave(); }

bool lv::cdc::engineBusy() { return g_runner.get().busy(); }
int lv::cdc::engineWaiters() { return g_runner.get().waiting(); }

void cdcSetPageMode(int on) { g_pageMode = on != 0; }
int cdcGetPageMode() { return g_pageMode; }
void cdcSetSwitchBgMode(int on) { g_switchBgMode = on != 0; }
int cdcGetSwitchBgMode() { return g_switchBgMode; }

// Width and height are two separate atomic stores. A reader gets a matching pair because writer
// and reader hold the runner flag, not through the atomics.
void cdcSetLastOutputSize(int side, long width, long height)
{
    g_lastOutput[sideOf(side)][0] = width;
    g_lastOutput[sideOf(side)][1] = height;
}

void cdcGetLastOutputSize(int side, long *width, long *height)
{
    if (width != nullptr)
        *width = g_lastOutput[sideOf(side)][0];
    if (height != nullptr)
        *height = g_lastOutput[sideOf(side)][1];
}

void cdcMarkPageInProgress(int side) { g_side[sideOf(side)].inProgress = 1; }
void cdcResetPageInProgress(int side) { g_side[sideOf(side)].inProgress = 0; }
int cdcIsPageInProgress(int side) { return g_side[sideOf(side)].inProgress; }

void cdcAdjustBgSettings(int side, int lumDiffStep, int lumVDiffStep, int blackLumDiffStep, int blackLumVDiffStep,
                         int chrDiffStep)
{
    const int s = sideOf(side);
    LVLOG(kLogDetail, "nIsRearSide=%d\n", s);
    LVLOG(kLogDetail, "nLumDiffStep=%d, nLumVDiffStep=%d\n", lumDiffStep, lumVDiffStep);
    LVLOG(kLogDetail, "nBlackLumDiffStep=%d, nBlackLumVDiffStep=%d\n", blackLumDiffStep, blackLumVDiffStep);
    LVLOG(kLogDetail, "nChrDiffStep=%d\n", chrDiffStep);
    lv::cdc::BgSteps &st = g_side[s].steps;
    st.lum = clampStep(lumDiffStep, 24, "nLumDiffStep");
    st.lumV = clampStep(lumVDiffStep, 24, "nLumVDiffStep");
    st.blackLum = clampStep(blackLumDiffStep, 48, "nBlackLumDiffStep");
    st.blackLumV = clampStep(blackLumVDiffStep, 48, "nBlackLumVDiffStep");
    st.chr = clampStep(chrDiffStep, 16, "nChrDiffStep");
}

void cdcSetBadPixelsSettings(int side, int mode, uint8_t threshold)
{
    g_side[sideOf(side)].badPixels = {mode != 0 ? 1 : 0, threshold};
}

lv::cdc::BgSteps lv::cdc::bgSteps(int side) { return g_side[sideOf(side)].steps; }
lv::cdc::BadPixelSettings lv::cdc::badPixelSettings(int side) { return g_side[sideOf(side)].badPixels; }

void cdcSetEdgeFillBGFactorScale(int step) { SetBrightnessStepFactor(step); }

// Scales around a base of 0.65, so step 0 gives 1. Steps down to -4 take off 0.03 each and steps
// up to 15 add 0.4 / 15 each: -4 gives 0.53 / 0.65, about 0.815, and 6 gives 0.81 / 0.65, about
// 1.246. Beyond 15 the factor stays at the value for 15; below -4 it is about 0.769.
void SetBrightnessStepFactor(int32_t step)
{
    double f;
    if (step < -4)
        f = 0.5 / 0.65;
    else if (step <= 0)
        f = (0.65 + step * 0.03) / 0.65;
    else if (step <= 15)
        f = (0.65 + step * 0.4 / 15) / 0.65;
    else
        f = 1.05 / 0.65;
    g_brightnessFactor = f;
}

double GetBrightnessStepFactor() { return g_brightnessFactor; }

int cdcGetRGBChannelSequence(int channels, unsigned sequence, int *order)
{
    if ((channels != 1 && channels != 3 && channels != 4) || order == nullptr || sequence > 5) {
        LVLOG(kLogWarn, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    for (int i = 0; i < channels; ++i)
        order[i] = i;
    if (channels == 1)
        return 1;
    // Row 4, {2, 1, 0, 3}, puts blue first and red third. Four entries are copied even for three
    // channels, so order needs room for four. In rows 0, 1 and 3 the last entry is 0 and coincides
    // with the position of a colour.
    static constexpr int kOrder[6][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                                         {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
    std::copy(kOrder[sequence], kOrder[sequence] + 4, order);
    return 1;
}

int32_t cdcDefaultBackgroundColor(int setValue, int depth, int enable, int color, int userDefined, int nonuniformBlack,
                                  int32_t *pEnable, int32_t *pUserDefined, int32_t *pNonuniformBlack)
{
    Defaults &d = defaults();
    std::lock_guard<std::mutex> hold(d.lock);
    if (setValue != 0) {
        d.enable = enable != 0;
        d.userDefined = d.enable && userDefined != 0;
        d.nonuniformBlack = d.enable && nonuniformBlack != 0;
        // An enabled colour is capped at the largest value of its depth: 300 becomes 255 at depth
        // 8 and 1 at depth 1. Limiting the shift to 31 keeps the cap within int32_t. A depth below
        // 1 leaves the earlier colour in place.
        if (color < 0 || d.enable == 0)
            d.color = 255;
        else if (depth >= 1)
            d.color = std::min<int64_t>(color, (int64_t(1) << std::min(depth, 31)) - 1);
    }
    LVLOG(kLogDetail, "nDoSetVal=%d, nDefaultDoEnableBGColor=%d, DefaultBackgroundColor=%d\n", setValue, d.enable,
          d.color);
    LVLOG(kLogDetail, "nDefaultSetUserDefinedBGColor=%d, nDefaultIsNonuniformBlackBG=%d\n", d.userDefined,
          d.nonuniformBlack);
    if (pEnable != nullptr)
        *pEnable = d.enable;
    if (pUserDefined != nullptr)
        *pUserDefined = d.userDefined;
    if (pNonuniformBlack != nullptr)
        *pNonuniformBlack = d.nonuniformBlack;
    return d.color;
}

int32_t cdcDefaultBackgroundLumDiff(int setValue, int depth, int enable, int lumDiff)
{
    Defaults &d = defaults();
    std::lock_guard<std::mutex> hold(d.lock);
    if (setValue != 0) {
        d.enableLumDiff = enable != 0;
        // At depth 8, 5 is raised to 8, 40 stays and 300 becomes 255. A disabled setting and a
        // value of 0 or less both give 18, so the returned number does not tell them apart.
        if (lumDiff <= 0 || d.enableLumDiff == 0)
            d.lumDiff = 18;
        else if (lumDiff <= 8)
            d.lumDiff = 8;
        else if (depth >= 1)
            d.lumDiff = std::min<int64_t>(lumDiff, (int64_t(1) << std::min(depth, 31)) - 1);
    }
    LVLOG(kLogDetail, "nDefaultEnableBGLumDiff=%d, nDefaultBGLumDiff=%d\n", d.enableLumDiff, d.lumDiff);
    return d.lumDiff;
}

void LVCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor, int nUserDefinedBGColor,
                                    int nNonuniformBlackBG)
{
    LVLOG(kLogWarn, "cdcDefaultBackgroundColor: nDepth=%d, nEnableBGColor=%d, nBGColor=%d\n", nDepth, nEnableBGColor,
          nBGColor);
    LVLOG(kLogWarn, "cdcDefaultBackgroundColor: nUserDefinedBGColor=%d, nNonuniformBlackBG=%d\n", nUserDefinedBGColor,
          nNonuniformBlackBG);
    cdcDefaultBackgroundColor(1, nDepth, nEnableBGColor, nBGColor, nUserDefinedBGColor, nNonuniformBlackBG, nullptr,
                              nullptr, nullptr);
}

void LVCDCSetDefaultBackgroundLumDiff(int nDepth, int nEnableBGLumDiff, int nBGLumDiff)
{
    LVLOG(kLogWarn, "cdcDefaultBackgroundLumDiff: nDepth=%d, nEnableBGLumDiff=%d, nBGLumDiff=%d\n", nDepth,
          nEnableBGLumDiff, nBGLumDiff);
    cdcDefaultBackgroundLumDiff(1, nDepth, nEnableBGLumDiff, nBGLumDiff);
}

int cdcGetBgRefValue(int *pValue)
{
    BgReference &r = bgReference();
    std::lock_guard<std::mutex> hold(r.lock);
    // Without a valid level pValue is left alone, so a caller may preset its own fallback there.
    if (r.valid != 0 && pValue != nullptr)
        *pValue = r.value;
    return r.valid;
}

void cdcSetBgRefValue(int valid, int value)
{
    BgReference &r = bgReference();
    std::lock_guard<std::mutex> hold(r.lock);
    r.valid = valid != 0 ? 1 : 0;
    r.value = valid != 0 ? value : 0;
}

void cdcResetBgRefValue() { cdcSetBgRefValue(0, 0); }

void cdcGetBgRefPair(int *pCbStep, int *pCrStep)
{
    BgReference &r = bgReference();
    std::lock_guard<std::mutex> hold(r.lock);
    if (pCbStep != nullptr)
        *pCbStep = r.cbStep;
    if (pCrStep != nullptr)
        *pCrStep = r.crStep;
}

// Both steps change under one lock, so cdcGetBgRefPair cannot mix the Cb step of one call with the
// Cr step of another.
void cdcSetBgRefPair(int cbStep, int crStep)
{
    BgReference &r = bgReference();
    std::lock_guard<std::mutex> hold(r.lock);
    r.cbStep = cbStep;
    r.crStep = crStep;
}

void cdcResetBgRefPair() { cdcSetBgRefPair(0, 0); }
