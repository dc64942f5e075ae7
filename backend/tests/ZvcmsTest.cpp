// The colour-management stand-in: profile refusal, conversion through an
// sRGB profile written at test time, tone tables after the conversion.
#include "zvcms/ZVCMS.h"

#include <lcms2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string writeSrgbProfile()
{
    char name[] = "/tmp/mrz-zvcms-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return {};
    close(fd);
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    const bool ok = cmsSaveProfileToFile(p, name);
    cmsCloseProfile(p);
    return ok ? name : std::string();
}

} // namespace

TEST(Zvcms, UnusableProfilesAnswerUnknown)
{
    EXPECT_EQ(0xFFFFu, ZV_Icc_SetProfile("/nonexistent/profile.icc", nullptr, 0, ZV_CS_RGB, ZV_CS_sRGB100));
    EXPECT_EQ(0xFFFFu, ZV_Icc_SetProfile(nullptr, nullptr, 0, ZV_CS_RGB, ZV_CS_sRGB100));
    // Not an ICC profile at all.
    char name[] = "/tmp/mrz-zvcms-bad-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(5, write(fd, "hello", 5));
    close(fd);
    EXPECT_EQ(0xFFFFu, ZV_Icc_SetProfile(name, nullptr, 0, ZV_CS_RGB, ZV_CS_sRGB100));
    std::remove(name);
    // Without a profile nothing converts.
    uint8_t px[3] = {1, 2, 3};
    EXPECT_EQ(0, ZV_Icc_Convert2(px, px, 1));
}

TEST(Zvcms, ConvertsThroughTheProfileThenTheTables)
{
    const std::string profile = writeSrgbProfile();
    ASSERT_FALSE(profile.empty());
    for (int space : {ZV_CS_sRGB100, ZV_CS_sRGB_KodakPhoto, ZV_CS_sRGB_KodakMix})
        EXPECT_EQ(static_cast<uint32_t>(space),
                  ZV_Icc_SetProfile(profile.c_str(), nullptr, ZV_INTENT_PERCEPTUAL, ZV_CS_RGB, space));
    EXPECT_EQ(1, ZV_Icc_SetIntent(ZV_INTENT_ABSOLUTE, ZV_CS_RGB, ZV_CS_sRGB100));
    // sRGB to sRGB with identity tables keeps the pixels (within rounding).
    std::vector<uint8_t> identity(256);
    for (int i = 0; i < 256; ++i)
        identity[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    ASSERT_EQ(1, ZV_Icc_Adjust(0, 0, 0, identity.data(), identity.data(), identity.data(), 256));
    std::vector<uint8_t> line = {0, 0, 0, 255, 255, 255, 200, 100, 50, 10, 20, 30};
    const std::vector<uint8_t> before = line;
    ASSERT_EQ(1, ZV_Icc_Convert2(line.data(), line.data(), 4));
    for (size_t i = 0; i < line.size(); ++i)
        EXPECT_NEAR(before[i], line[i], 2) << i;
    // An inverting table applies after the conversion.
    std::vector<uint8_t> invert(256);
    for (int i = 0; i < 256; ++i)
        invert[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    ASSERT_EQ(1, ZV_Icc_Adjust(0, 0, 0, invert.data(), invert.data(), invert.data(), 256));
    line = before;
    ASSERT_EQ(1, ZV_Icc_Convert2(line.data(), line.data(), 4));
    EXPECT_EQ(255, line[0]);
    EXPECT_EQ(0, line[3]);
    EXPECT_NEAR(255 - 200, line[6], 2);
    // A table of the wrong size is refused.
    EXPECT_EQ(0, ZV_Icc_Adjust(0, 0, 0, invert.data(), invert.data(), invert.data(), 255));
    std::remove(profile.c_str());
}
