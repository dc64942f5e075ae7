// Lumivex.ini keys of the crop/deskew entries, clamped where they steer
// geometry.
#include "cropdeskew/crop_settings.h"

#include <algorithm>
#include <cstring>

#include "frame/identification.h"
#include "frame/settings.h"

namespace lv::cdc {

// Model need not be zero-terminated: strnlen stops after 8 characters, so a longer text is cut to
// its first 8 and a shorter one ends at its zero. Only the first byte decides whether the record
// names a model at all.
std::string settingsModel(const char model[24])
{
    return model[0] != 0 ? std::string(model, strnlen(model, 8)) : lv::matchedDevice();
}

// Any non-zero return of the lookup counts as a missing key. The number is read into a local first
// and copied out only on success, so on failure *value still holds the caller's default.
bool readSettingInt(const std::string &model, const char *key, int32_t *value)
{
    int32_t v = 0;
    uint32_t size = sizeof v;
    if (ReadScannerSettings(LV_INI_FILE_NAME, model.c_str(), key, &v, &size, 'i') != 0)
        return false;
    *value = v;
    return true;
}

namespace {

bool readInt(const std::string &model, const char *key, int32_t *value) { return readSettingInt(model, key, value); }

// Folds a value that was found to 0 or 1, so -3 becomes 1. The return tells whether the key was
// given, not whether the flag is on: a key set to 0 still returns true.
bool readFlag(const std::string &model, const char *key, int32_t *value)
{
    if (!readInt(model, key, value))
        return false;
    *value = *value != 0;
    return true;
}

// The limits apply only to a value that was read; a default is left as it is, even outside lo..hi.
// With -150..150 a setting of 400 becomes 150. lo must not exceed hi, as std::clamp requires.
void readClamped(const std::string &model, const char *key, int32_t lo, int32_t hi, int32_t *value)
{
    if (readInt(model, key, value))
        *value = std::clamp(*value, lo, hi);
}

} // namespace

// No failure is reported: a missing key simply leaves its field, so *s must hold its defaults
// beforehand.
void readCropSettings(const std::string &model, CropSettings *s)
{
    // In the order the keys are documented: the per-side keys come last, so
    // a side's corner keys win over the keys for both sides.
    int32_t v = 0;
    readFlag(model, "CDCResetSettings", &s->resetSettings);
    readFlag(model, "DocumentAnalysisAdaptiveMode", &s->adaptiveMode);
    // One key serves both sides, so it goes through v and reaches the array only when the key
    // exists; v may hold an earlier key's value otherwise.
    if (readFlag(model, "DisableCropWithCornersTop", &v))
        s->disableCornersTop[0] = s->disableCornersTop[1] = v;
    if (readFlag(model, "DisableCropWithCornersBottom", &v))
        s->disableCornersBottom[0] = s->disableCornersBottom[1] = v;
    readFlag(model, "KeepShadow", &s->keepShadow);
    readFlag(model, "SwitchBackground", &s->switchBackground);
    readFlag(model, "PageMode", &s->pageMode);
    readFlag(model, "IsDummyImage", &s->dummyImage);
    readFlag(model, "CDCUserDefinedBGColor", &s->userDefinedBgColor);
    readFlag(model, "CDCNonuniformBlackBG", &s->nonuniformBlackBg);
    readFlag(model, "CDCDetectBGOnBottomOnly", &s->detectBgOnBottomOnly);
    readFlag(model, "CDCNonuniformBG", &s->nonuniformBg);
    readFlag(model, "UseBackgroundLum", &s->useBackgroundLum);
    readFlag(model, "UseBackgroundChr", &s->useBackgroundChr);
    // The default is already 1, so the value alone cannot show whether the settings gave it; the
    // extra flag records that, also for a given 0.
    if (readFlag(model, "FillBadPixels", &s->fillBadPixels))
        s->fillBadPixelsSet = true;
    readFlag(model, "EdgeCleanup_EnableAutoTear", &s->enableAutoTear);
    readInt(model, "CDCEdgeFillBGFactorScale", &s->edgeFillFactorStep);
    readClamped(model, "ExtraAdjCrop_DarkBorder", -kExtraCropLimit, kExtraCropLimit, &s->extraDarkBorder);
    readClamped(model, "ExtraAdjCrop_Top", -kExtraCropLimit, kExtraCropLimit, &s->extraTop);
    readClamped(model, "ExtraAdjCrop_Bottom", -kExtraCropLimit, kExtraCropLimit, &s->extraBottom);
    readClamped(model, "ExtraAdjCrop_Left", -kExtraCropLimit, kExtraCropLimit, &s->extraLeft);
    readClamped(model, "ExtraAdjCrop_Right", -kExtraCropLimit, kExtraCropLimit, &s->extraRight);
    readClamped(model, "ExtraAdjCropCompensationDocMax", 0, kDocMaxLimit, &s->compensationDocMax);
    readClamped(model, "ExtraAdjCropCompensation", -kExtraCropLimit, kExtraCropLimit, &s->compensation);
    static constexpr const char *kShadowKey[2][4] = {
        {"ShadowAdjCropFront_Top", "ShadowAdjCropFront_Bottom", "ShadowAdjCropFront_Left", "ShadowAdjCropFront_Right"},
        {"ShadowAdjCropRear_Top", "ShadowAdjCropRear_Bottom", "ShadowAdjCropRear_Left", "ShadowAdjCropRear_Right"}};
    for (int side = 0; side < 2; ++side) {
        // The pointers must stand in the column order of kShadowKey: top, bottom, left, right.
        // Side 1 with b = 2 thus reads ShadowAdjCropRear_Left into shadowLeft[1].
        int32_t *const shadow[4] = {&s->shadowTop[side], &s->shadowBottom[side], &s->shadowLeft[side],
                                    &s->shadowRight[side]};
        for (int b = 0; b < 4; ++b)
            readClamped(model, kShadowKey[side][b], -kExtraCropLimit, kExtraCropLimit, shadow[b]);
    }
    // Edge fills have no negative meaning here, so the lower limit is 0: -20 becomes 0.
    readClamped(model, "EdgeCleanup_Top", 0, kExtraCropLimit, &s->edgeFillTop);
    readClamped(model, "EdgeCleanup_Bottom", 0, kExtraCropLimit, &s->edgeFillBottom);
    readClamped(model, "EdgeCleanup_Left", 0, kExtraCropLimit, &s->edgeFillLeft);
    readClamped(model, "EdgeCleanup_Right", 0, kExtraCropLimit, &s->edgeFillRight);
    // Kept as the plain integer, not folded to 0 or 1 as readFlag would do.
    readInt(model, "DetectTaiwanIDCardBorder", &s->detectIdCardBorder);
    // Clamping only a value that was read keeps the default -1 distinct as "not given": a
    // configured -1 becomes 0, and 100 becomes 64.
    if (readInt(model, "CarrierSheetType", &v))
        s->carrierSheetType = std::clamp(v, 0, 64);
    readFlag(model, "CSNotTopAlignedDoc", &s->notTopAligned);
    readInt(model, "SupportCropTaiwanIDCardBorder", &s->supportCropIdCardBorder);
    // The engine's setter clamps the difference steps with a warning.
    readInt(model, "BackgroundLumDiffStep", &s->lumDiffStep);
    readInt(model, "BackgroundLumVDiffStep", &s->lumVDiffStep);
    readInt(model, "BlackBackgroundLumDiffStep", &s->blackLumDiffStep);
    readInt(model, "BlackBackgroundLumVDiffStep", &s->blackLumVDiffStep);
    readInt(model, "BackgroundChrDiffStep", &s->chrDiffStep);
    readInt(model, "NonuniformBGLumDiffAddStep", &s->nonuniformLumStep);
    readInt(model, "NonuniformBGChrDiffAddStep", &s->nonuniformChrStep);
    static constexpr const char *kModeKey[2] = {"BadPixelsAdaptiveMode_F", "BadPixelsAdaptiveMode_R"};
    static constexpr const char *kThrKey[2] = {"BadPixelsSetRegionThr_F", "BadPixelsSetRegionThr_R"};
    static constexpr const char *kRangeKey[2] = {"DetectSideRange_F", "DetectSideRange_R"};
    static constexpr const char *kCornerTopKey[2] = {"DisableCropWithCornersTop_F", "DisableCropWithCornersTop_R"};
    static constexpr const char *kCornerBottomKey[2] = {"DisableCropWithCornersBottom_F",
                                                        "DisableCropWithCornersBottom_R"};
    // Index 0 takes the _F keys and index 1 the _R keys, matching the front and rear order of the
    // arrays.
    for (int side = 0; side < 2; ++side) {
        if (readFlag(model, kModeKey[side], &s->badPixelMode[side]))
            s->badPixelModeSet[side] = true;
        // A value out of range falls to 0, not to the nearer limit: 300 gives 0, not 255. The &&
        // skips the range test when the key is missing.
        if (readInt(model, kThrKey[side], &s->badPixelThreshold[side]) &&
            (s->badPixelThreshold[side] < 0 || s->badPixelThreshold[side] > 255))
            s->badPixelThreshold[side] = 0;
        readClamped(model, kRangeKey[side], 0, kExtraCropLimit, &s->detectSideRange[side]);
        // With the key for both sides at 1 and only the _R key given as 0, the array ends as {1,
        // 0}.
        readFlag(model, kCornerTopKey[side], &s->disableCornersTop[side]);
        readFlag(model, kCornerBottomKey[side], &s->disableCornersBottom[side]);
    }
}

} // namespace lv::cdc
