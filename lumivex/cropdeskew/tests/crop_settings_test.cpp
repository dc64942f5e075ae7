// The crop settings of Lumivex.ini: keys of a model's section, clamped where
// they steer geometry.
#include "cropdeskew/crop_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

// One Lumivex.ini in a folder of its own, named to the settings layer.
class CropSettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/cdc_crop_settings_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        SetLumivexINIPath(dir_.c_str());
    }
    void TearDown() override
    {
        SetLumivexINIPath(nullptr);
        lv::freeIniCache();
        std::remove((dir_ + "/Lumivex.ini").c_str());
        rmdir(dir_.c_str());
    }
    lv::cdc::CropSettings read(const std::string &lines)
    {
        lv::freeIniCache();
        if (FILE *f = std::fopen((dir_ + "/Lumivex.ini").c_str(), "w")) {
            std::fputs(("[CAFEF00D]\n" + lines).c_str(), f);
            std::fclose(f);
        }
        lv::cdc::CropSettings s;
        lv::cdc::readCropSettings("CAFEF00D", &s);
        return s;
    }
    std::string dir_;
};

TEST_F(CropSettingsFile, KeysOfTheBackgroundAndTheGeometry)
{
    const lv::cdc::CropSettings none = read("");
    EXPECT_EQ(none.useBackgroundLum, 0) << "default";
    EXPECT_EQ(none.useBackgroundChr, 1) << "default";
    EXPECT_EQ(none.extraDarkBorder, 0);
    EXPECT_EQ(none.detectSideRange[0], 0);

    const lv::cdc::CropSettings s = read("UseBackgroundLum=5\n"
                                         "UseBackgroundChr=0\n"
                                         "SwitchBackground=2\n"
                                         "CDCDetectBGOnBottomOnly=1\n"
                                         "CDCNonuniformBG=1\n"
                                         "NonuniformBGLumDiffAddStep=4\n"
                                         "NonuniformBGChrDiffAddStep=-2\n"
                                         "ExtraAdjCrop_DarkBorder=12\n"
                                         "ExtraAdjCropCompensationDocMax=1500\n"
                                         "ExtraAdjCropCompensation=-9\n"
                                         "EdgeCleanup_Top=30\n"
                                         "EdgeCleanup_Bottom=6\n"
                                         "EdgeCleanup_Left=0\n"
                                         "EdgeCleanup_Right=45\n"
                                         "DetectSideRange_R=60\n");
    EXPECT_EQ(s.useBackgroundLum, 1);
    EXPECT_EQ(s.useBackgroundChr, 0);
    EXPECT_EQ(s.switchBackground, 1);
    EXPECT_EQ(s.detectBgOnBottomOnly, 1);
    EXPECT_EQ(s.nonuniformBg, 1);
    EXPECT_EQ(s.nonuniformLumStep, 4);
    EXPECT_EQ(s.nonuniformChrStep, -2);
    EXPECT_EQ(s.extraDarkBorder, 12);
    EXPECT_EQ(s.compensationDocMax, 1500);
    EXPECT_EQ(s.compensation, -9);
    EXPECT_EQ(s.edgeFillTop, 30);
    EXPECT_EQ(s.edgeFillBottom, 6);
    EXPECT_EQ(s.edgeFillLeft, 0);
    EXPECT_EQ(s.edgeFillRight, 45);
    EXPECT_EQ(s.detectSideRange[0], 0);
    EXPECT_EQ(s.detectSideRange[1], 60);
}

// Values that steer geometry are clamped as they are read: half an inch
// either way for crops, 0..0.5 inch for edge fills and side ranges, 0..100
// inches for the compensation's document limit.
TEST_F(CropSettingsFile, GeometryKeysAreClamped)
{
    const struct {
        const char *line;
        int32_t lv::cdc::CropSettings::*field;
        int32_t value;
    } cases[] = {
        {"ExtraAdjCrop_DarkBorder=400", &lv::cdc::CropSettings::extraDarkBorder, 150},
        {"ExtraAdjCrop_DarkBorder=-400", &lv::cdc::CropSettings::extraDarkBorder, -150},
        {"ExtraAdjCropCompensation=2000", &lv::cdc::CropSettings::compensation, 150},
        {"ExtraAdjCropCompensationDocMax=99999", &lv::cdc::CropSettings::compensationDocMax, 30000},
        {"ExtraAdjCropCompensationDocMax=-5", &lv::cdc::CropSettings::compensationDocMax, 0},
        {"EdgeCleanup_Top=-5", &lv::cdc::CropSettings::edgeFillTop, 0},
        {"EdgeCleanup_Bottom=999", &lv::cdc::CropSettings::edgeFillBottom, 150},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read(std::string(c.line) + "\n").*c.field, c.value) << c.line;
    const lv::cdc::CropSettings s = read("DetectSideRange_F=-1\nDetectSideRange_R=100000\n");
    EXPECT_EQ(s.detectSideRange[0], 0);
    EXPECT_EQ(s.detectSideRange[1], 150);
}

// The flags of the entries and the shadows: defaults, any non-zero value
// as 1, the keys of one side after the keys of both sides.
TEST_F(CropSettingsFile, FlagsShadowsAndCornerKeys)
{
    const lv::cdc::CropSettings none = read("");
    EXPECT_EQ(none.adaptiveMode, 1) << "default";
    EXPECT_EQ(none.fillBadPixels, 1) << "default";
    EXPECT_FALSE(none.fillBadPixelsSet);
    EXPECT_FALSE(none.badPixelModeSet[0]);
    for (int32_t v : {none.keepShadow, none.pageMode, none.dummyImage, none.userDefinedBgColor, none.nonuniformBlackBg,
                      none.enableAutoTear, none.disableCornersTop[0], none.disableCornersBottom[1], none.shadowTop[0],
                      none.shadowRight[1]})
        EXPECT_EQ(v, 0);

    const lv::cdc::CropSettings s = read("DocumentAnalysisAdaptiveMode=0\n"
                                         "KeepShadow=3\n"
                                         "PageMode=1\n"
                                         "IsDummyImage=-1\n"
                                         "CDCUserDefinedBGColor=1\n"
                                         "CDCNonuniformBlackBG=9\n"
                                         "FillBadPixels=0\n"
                                         "EdgeCleanup_EnableAutoTear=1\n"
                                         "DisableCropWithCornersTop=1\n"
                                         "DisableCropWithCornersBottom=1\n"
                                         "DisableCropWithCornersTop_R=0\n"
                                         "DisableCropWithCornersBottom_F=0\n"
                                         "BadPixelsAdaptiveMode_R=4\n"
                                         "ShadowAdjCropFront_Top=12\n"
                                         "ShadowAdjCropFront_Bottom=-6\n"
                                         "ShadowAdjCropFront_Left=3\n"
                                         "ShadowAdjCropFront_Right=-1\n"
                                         "ShadowAdjCropRear_Top=-20\n"
                                         "ShadowAdjCropRear_Right=7\n");
    EXPECT_EQ(s.adaptiveMode, 0);
    EXPECT_EQ(s.keepShadow, 1);
    EXPECT_EQ(s.pageMode, 1);
    EXPECT_EQ(s.dummyImage, 1);
    EXPECT_EQ(s.userDefinedBgColor, 1);
    EXPECT_EQ(s.nonuniformBlackBg, 1);
    EXPECT_EQ(s.fillBadPixels, 0);
    EXPECT_TRUE(s.fillBadPixelsSet);
    EXPECT_EQ(s.enableAutoTear, 1);
    EXPECT_EQ(s.disableCornersTop[0], 1);
    EXPECT_EQ(s.disableCornersTop[1], 0) << "the rear key wins";
    EXPECT_EQ(s.disableCornersBottom[0], 0) << "the front key wins";
    EXPECT_EQ(s.disableCornersBottom[1], 1);
    EXPECT_FALSE(s.badPixelModeSet[0]);
    EXPECT_TRUE(s.badPixelModeSet[1]);
    EXPECT_EQ(s.badPixelMode[1], 1);
    EXPECT_EQ(s.shadowTop[0], 12);
    EXPECT_EQ(s.shadowBottom[0], -6);
    EXPECT_EQ(s.shadowLeft[0], 3);
    EXPECT_EQ(s.shadowRight[0], -1);
    EXPECT_EQ(s.shadowTop[1], -20);
    EXPECT_EQ(s.shadowBottom[1], 0);
    EXPECT_EQ(s.shadowRight[1], 7);

    // Shadows steer the crop window: half an inch either way.
    const lv::cdc::CropSettings far = read("ShadowAdjCropFront_Left=-151\nShadowAdjCropRear_Bottom=100000\n");
    EXPECT_EQ(far.shadowLeft[0], -150);
    EXPECT_EQ(far.shadowBottom[1], 150);
}

} // namespace
