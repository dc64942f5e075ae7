// Zone reader developer aids: nothing written without the debug word;
// with it, the template text goes to the private debug folder, 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/logger.h"
#include "recognition/mrd_debug.h"

namespace {

namespace fs = std::filesystem;

TEST(ZoneDebugAids, TemplateTextOnlyWithTheDebugWord)
{
    char name[] = "/tmp/lvzonedbgXXXXXX";
    const fs::path dir = mkdtemp(name);
    const fs::path folder = dir / "debug";
    std::vector<uint8_t> white(20 * 20, 255);
    const uint32_t before = lv::debugWord();
    DebugVarInitilize(0, folder.c_str());
    EXPECT_EQ(MRDWriteTemplateCode(white.data(), 20, 20, 3), -4002);
    EXPECT_FALSE(fs::exists(folder / "Template.txt"));
    EXPECT_FALSE(fs::exists("Template.txt")) << "never the working directory";
    DebugVarInitilize(1, folder.c_str());
    ASSERT_EQ(MRDWriteTemplateCode(white.data(), 20, 20, 3), 0);
    struct stat st{};
    ASSERT_EQ(::stat((folder / "Template.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(folder / "Template.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // An all-white glyph: no character pixels and s x s background points.
    for (int size = 15; size <= 26; ++size) {
        EXPECT_NE(s.find("pTemplateBuffer[" + std::to_string(size) + "][3].CharRoundSize = 0;\n"), std::string::npos);
        EXPECT_NE(s.find("pTemplateBuffer[" + std::to_string(size) + "][3].NoCharRoundSize = " +
                         std::to_string(size * size) + ";\n"),
                  std::string::npos);
    }
    EXPECT_EQ(s.find("CharRoundPoint[0].x"), s.find("NoCharRoundPoint[0].x") + 2) << "no character point block";
    DebugVarInitilize(before, nullptr);
    fs::remove_all(dir);
}

TEST(ZoneDebugAids, PatchesAroundCharacterSizedRegions)
{
    const int w = 120, h = 60;
    std::vector<uint8_t> gray(w * h, 240);
    for (int y = 10; y < 30; ++y) // 20 rows: a character
        for (int x = 10; x < 22; ++x)
            gray[size_t(y * w + x)] = 30;
    for (int y = 5; y < 55; ++y) // 50 rows: no character
        for (int x = 60; x < 70; ++x)
            gray[size_t(y * w + x)] = 30;
    int32_t patches = -1;
    EXPECT_EQ(MRDCutPatches(gray.data(), w, h, &patches), 0);
    EXPECT_EQ(patches, 1);
}

} // namespace
