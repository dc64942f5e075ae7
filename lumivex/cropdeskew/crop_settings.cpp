// Lumivex.ini keys of the crop/deskew entries, clamped where they steer
// geometry.
#include "cropdeskew/crop_settings.h"

#include <algorithm>
#include <cstring>

#include "frame/identification.h"
#include "frame/settings.h"

namespace lv::cdc {

std::string settingsModel(const char model[24])
{
    return model[0] != 0 ? std::string(model, strnlen(model, 8)) : lv::matchedDevice();
}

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

void readFlag(const std::string &model, const char *key, int32_t *value)
{
    if (readInt(model, key, value))
        *value = *value != 0;
}

void readClamped(const std::string &model, const char *key, int32_t lo, int32_t hi, int32_t *value)
{
    if (readInt(model, key, value))
        *value = std::clamp(*value, lo, hi);
}

} // namespace

void readCropSettings(const std::string &model, CropSettings *s)
{
    readFlag(model, "CDCResetSettings", &s->resetSettings);
    readFlag(model, "SwitchBackground", &s->switchBackground);
    readFlag(model, "CDCDetectBGOnBottomOnly", &s->detectBgOnBottomOnly);
    readFlag(model, "CDCNonuniformBG", &s->nonuniformBg);
    readFlag(model, "UseBackgroundLum", &s->useBackgroundLum);
    readFlag(model, "UseBackgroundChr", &s->useBackgroundChr);
    readClamped(model, "ExtraAdjCrop_DarkBorder", -kExtraCropLimit, kExtraCropLimit, &s->extraDarkBorder);
    readClamped(model, "ExtraAdjCrop_Top", -kExtraCropLimit, kExtraCropLimit, &s->extraTop);
    readClamped(model, "ExtraAdjCrop_Bottom", -kExtraCropLimit, kExtraCropLimit, &s->extraBottom);
    readClamped(model, "ExtraAdjCrop_Left", -kExtraCropLimit, kExtraCropLimit, &s->extraLeft);
    readClamped(model, "ExtraAdjCrop_Right", -kExtraCropLimit, kExtraCropLimit, &s->extraRight);
    readClamped(model, "ExtraAdjCropCompensationDocMax", 0, kDocMaxLimit, &s->compensationDocMax);
    readClamped(model, "ExtraAdjCropCompensation", -kExtraCropLimit, kExtraCropLimit, &s->compensation);
    readClamped(model, "EdgeCleanup_Top", 0, kExtraCropLimit, &s->edgeFillTop);
    readClamped(model, "EdgeCleanup_Bottom", 0, kExtraCropLimit, &s->edgeFillBottom);
    readClamped(model, "EdgeCleanup_Left", 0, kExtraCropLimit, &s->edgeFillLeft);
    readClamped(model, "EdgeCleanup_Right", 0, kExtraCropLimit, &s->edgeFillRight);
    // The engine's setter clamps the difference steps with a warning.
    readInt(model, "BackgroundLumDiffStep", &s->lumDiffStep);
    readInt(model, "BackgroundLumVDiffStep", &s->lumVDiffStep);
    readInt(model, "BlackBackgroundLumDiffStep", &s->blackLumDiffStep);
    readInt(model, "BlackBackgroundLumVDiffStep", &s->blackLumVDiffStep);
    readInt(model, "BackgroundChrDiffStep", &s->chrDiffStep);
    readInt(model, "NonuniformBGLumDiffAddStep", &s->nonuniformLumStep);
    readInt(model, "NonuniformBGChrDiffAddStep", &s->nonuniformChrStep);
    readInt(model, "CDCEdgeFillBGFactorScale", &s->edgeFillFactorStep);
    readInt(model, "DetectTaiwanIDCardBorder", &s->detectIdCardBorder);
    readInt(model, "SupportCropTaiwanIDCardBorder", &s->supportCropIdCardBorder);
    static constexpr const char *kModeKey[2] = {"BadPixelsAdaptiveMode_F", "BadPixelsAdaptiveMode_R"};
    static constexpr const char *kThrKey[2] = {"BadPixelsSetRegionThr_F", "BadPixelsSetRegionThr_R"};
    static constexpr const char *kRangeKey[2] = {"DetectSideRange_F", "DetectSideRange_R"};
    for (int side = 0; side < 2; ++side) {
        readFlag(model, kModeKey[side], &s->badPixelMode[side]);
        if (readInt(model, kThrKey[side], &s->badPixelThreshold[side]) &&
            (s->badPixelThreshold[side] < 0 || s->badPixelThreshold[side] > 255))
            s->badPixelThreshold[side] = 0;
        readClamped(model, kRangeKey[side], 0, kExtraCropLimit, &s->detectSideRange[side]);
    }
}

} // namespace lv::cdc
