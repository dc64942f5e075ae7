/*
 * crop_settings.h - the crop/deskew settings of Lumivex.ini.
 *
 * Read once per process (the first strip call that passes its checks),
 * through the per-model lookup; a missing key keeps its default. Values
 * that steer geometry are clamped as they are read: extra crops to half an
 * inch either way, shadows likewise, edge fills and side ranges to
 * 0..0.5 inch, the compensation's document limit to 0..100 inches,
 * difference steps by the engine's setter, bad-pixel thresholds outside
 * 0..255 to 0. Lengths are in 1/300 inch. Flags count any non-zero value
 * as 1.
 */
#ifndef LUMIVEX_CROPDESKEW_CROP_SETTINGS_H
#define LUMIVEX_CROPDESKEW_CROP_SETTINGS_H

#include <cstdint>
#include <string>

namespace lv::cdc {

inline constexpr int32_t kExtraCropLimit = 150; // 0.5 inch in 1/300 inch
inline constexpr int32_t kDocMaxLimit = 30000;  // 100 inches in 1/300 inch

struct CropSettings {
    int32_t resetSettings = 0;
    // Analyse the document's colours for the dark-border threshold of the
    // read-back (on a dark or gray backing; a bright one always does).
    int32_t adaptiveMode = 1;
    // Corner tracing off at the top or the bottom line, per side.
    int32_t disableCornersTop[2] = {0, 0}, disableCornersBottom[2] = {0, 0};
    int32_t keepShadow = 0;       // keep the shadow border the scanner casts
    int32_t switchBackground = 0; // switch the backing inside the output window
    int32_t pageMode = 0;         // every image is a whole page
    int32_t dummyImage = 0;       // images carry no scan area to look for
    // The caller's background colour is a given backing; a black backing
    // that is not uniform.
    int32_t userDefinedBgColor = 0, nonuniformBlackBg = 0;
    // Fill dust columns; the first call's bad-pixel removal bit stands in
    // for it when the settings do not give it.
    int32_t fillBadPixels = 1;
    bool fillBadPixelsSet = false;
    int32_t enableAutoTear = 0; // automatic edge mode erodes like the tear mode
    // Shadow kept (positive) or cut (negative) at each border, front [0]
    // and rear [1].
    int32_t shadowTop[2] = {0, 0}, shadowBottom[2] = {0, 0}, shadowLeft[2] = {0, 0}, shadowRight[2] = {0, 0};
    int32_t extraTop = 0, extraBottom = 0, extraLeft = 0, extraRight = 0;
    int32_t lumDiffStep = 0, lumVDiffStep = 0, blackLumDiffStep = 0, blackLumVDiffStep = 0, chrDiffStep = 0;
    int32_t edgeFillFactorStep = 0;
    // The backing's luminance and chrominance for the edge search; a
    // non-uniform backing (CDCNonuniformBG) turns both off for good and
    // raises the difference steps by its own steps.
    int32_t useBackgroundLum = 0, useBackgroundChr = 1;
    int32_t nonuniformBg = 0, nonuniformLumStep = 0, nonuniformChrStep = 0;
    int32_t detectBgOnBottomOnly = 0;
    int32_t extraDarkBorder = 0;
    int32_t compensationDocMax = 0, compensation = 0;
    int32_t edgeFillTop = 0, edgeFillBottom = 0, edgeFillLeft = 0, edgeFillRight = 0;
    int32_t detectSideRange[2] = {0, 0};
    int32_t badPixelMode[2] = {0, 0};
    bool badPixelModeSet[2] = {false, false};
    int32_t badPixelThreshold[2] = {0, 0};
    // The ID-card document type: its border always looked for, or a card
    // with its border cut like one without.
    int32_t detectIdCardBorder = 0, supportCropIdCardBorder = 0;
    // Carrier sheets: the type flags (-1: not given) and documents not
    // aligned to the sheet's top.
    int32_t carrierSheetType = -1, notTopAligned = 0;
};

/* The settings section of an image: its Model (8 characters), or the
 * matched scanner's when Model is empty. */
std::string settingsModel(const char model[24]);

/* One decimal key of the model's settings; false when it is missing. */
bool readSettingInt(const std::string &model, const char *key, int32_t *value);

/* Reads the settings of a model section (settingsModel) over the values
 * already in *s. */
void readCropSettings(const std::string &model, CropSettings *s);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_CROP_SETTINGS_H */
