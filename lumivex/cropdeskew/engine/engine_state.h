/*
 * engine_state.h - the crop/deskew engine's process-wide state.
 *
 *   cdcRun / cdcStop            the single-runner flag (one engine operation
 *                               at a time); lv::cdc::EngineRun holds it
 *                               (both with the one-shot mode setters in
 *                               families/cropdeskew.h, for other families)
 *   cdcSetPageMode, cdcSetSwitchBgMode and their getters  one-shot modes
 *   cdcMarkPageInProgress, cdcResetPageInProgress          per-side marks
 *   cdcSetLastOutputSize / cdcGetLastOutputSize   the output size the last
 *                               strip call of a side reported, which the read
 *                               sizes its buffers by and updates; kept per
 *                               side, as the strip results are, so the two
 *                               sides of a sheet may be read in either order
 *   cdcAdjustBgSettings         per-side difference steps (clamped)
 *   cdcSetBadPixelsSettings     per-side bad-pixel mode and threshold
 *   SetBrightnessStepFactor     brightness step factor of the edge fill
 *   cdcGetRGBChannelSequence    byte positions of R, G, B (and a fourth)
 *   cdcDefaultBackgroundColor, cdcDefaultBackgroundLumDiff  defaults
 *   LVCDCSetDefaultBackgroundColor, LVCDCSetDefaultBackgroundLumDiff  store
 *                               the caller's defaults (with their log lines)
 *   cdcGetBgRefValue / cdcGetBgRefPair and their setters and resets  the
 *                               background of the last strip (its level and
 *                               white-balance steps), for the fixed-size
 *                               and ID-card searches run after it
 *
 * The runner flag is a mutex with a condition variable and an owner: only
 * the thread that took it gives it back, so the library's initialisation
 * and termination (which call cdcStop on their own thread) never release a
 * run in progress, and a waiter sleeps on the condition, holding no lock.
 */
#ifndef LUMIVEX_CROPDESKEW_ENGINE_STATE_H
#define LUMIVEX_CROPDESKEW_ENGINE_STATE_H

#include <cstdint>

#include "families/cropdeskew.h"

int cdcGetPageMode();
int cdcGetSwitchBgMode();
void cdcSetLastOutputSize(int side, long width, long height);
void cdcGetLastOutputSize(int side, long *width, long *height);
void cdcMarkPageInProgress(int side);
int cdcIsPageInProgress(int side);
void cdcAdjustBgSettings(int side, int lumDiffStep, int lumVDiffStep, int blackLumDiffStep, int blackLumVDiffStep,
                         int chrDiffStep);
void cdcSetBadPixelsSettings(int side, int mode, uint8_t threshold);
void cdcSetEdgeFillBGFactorScale(int step);
void SetBrightnessStepFactor(int32_t step);
double GetBrightnessStepFactor();
int cdcGetRGBChannelSequence(int channels, unsigned sequence, int *order);
int32_t cdcDefaultBackgroundColor(int setValue, int depth, int enable, int color, int userDefined, int nonuniformBlack,
                                  int32_t *pEnable, int32_t *pUserDefined, int32_t *pNonuniformBlack);
int32_t cdcDefaultBackgroundLumDiff(int setValue, int depth, int enable, int lumDiff);
void LVCDCSetDefaultBackgroundColor(int nDepth, int nEnableBGColor, int nBGColor, int nUserDefinedBGColor,
                                    int nNonuniformBlackBG);
void LVCDCSetDefaultBackgroundLumDiff(int nDepth, int nEnableBGLumDiff, int nBGLumDiff);

/* Returns 1 when a reference level is known and then writes it through
 * pValue (when given); 0 otherwise. */
int cdcGetBgRefValue(int *pValue);
void cdcSetBgRefValue(int valid, int value);
void cdcResetBgRefValue();
/* Writes the white-balance steps (Cb, Cr) through each pointer given. */
void cdcGetBgRefPair(int *pCbStep, int *pCrStep);
void cdcSetBgRefPair(int cbStep, int crStep);
void cdcResetBgRefPair();

namespace lv::cdc {

struct BgSteps {
    int lum, lumV, blackLum, blackLumV, chr;
};
struct BadPixelSettings {
    int mode;
    uint8_t threshold;
};
BgSteps bgSteps(int side);
BadPixelSettings badPixelSettings(int side);

/* True while some thread holds the runner flag (tests). */
bool engineBusy();
/* Threads blocked until the runner flag is given back (tests). */
int engineWaiters();

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_ENGINE_STATE_H */
