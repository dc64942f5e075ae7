// A crop setting of Lumivex.ini through libLumivex: the strip entries switch
// the backing when the model's section asks for it. Its own program, since
// the settings are read once per process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "page_library.h"
#include "synthetic_page.h"

namespace {

using croptest::pageLibrary;

// A folder with one Lumivex.ini, removed at the end.
struct IniFolder {
    std::string dir, file;
    explicit IniFolder(const char *contents)
    {
        char name[] = "/tmp/cdc_settings_XXXXXX";
        if (mkdtemp(name) == nullptr)
            return;
        dir = name;
        file = dir + "/Lumivex.ini";
        if (FILE *f = std::fopen(file.c_str(), "w")) {
            std::fputs(contents, f);
            std::fclose(f);
        }
    }
    ~IniFolder()
    {
        std::remove(file.c_str());
        rmdir(dir.c_str());
    }
};

TEST(CropSettings, SwitchBackgroundPaintsTheBackingInTheCutCorner)
{
    const auto &lib = pageLibrary();
    ASSERT_NE(lib.cont, nullptr) << lvtest::programLibrary().error();
    auto setPath = lib.library->symbol<decltype(&SetLumivexINIPath)>("SetLumivexINIPath");
    ASSERT_NE(setPath, nullptr);
    const IniFolder ini("[CAFEF00D]\nSwitchBackground=1\n");
    ASSERT_FALSE(ini.dir.empty());
    setPath(ini.dir.c_str());

    croppage::PageDesign d;
    d.docW = 4.0;
    d.docH = 5.0;
    d.angle = 2.0;
    d.cutCorner = true;
    d.seed = 17;
    const croppage::Page page = croppage::makePage(d);
    for (const uint8_t fill : {uint8_t(0), uint8_t(255)}) {
        NIDATA ni = croptest::colourPageRecord(page.width, page.height, 300);
        std::snprintf(ni.Model, sizeof ni.Model, "CAFEF00D");
        ni.OutImage.AutoCrop = 0x11;
        ni.OutImage.Rotate = 1;
        ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB =
            fill;
        long status = 0, request = 0;
        void *des = nullptr;
        ASSERT_EQ(lib.cont(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status, &request), 0);
        ASSERT_EQ(lib.get(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr, &status, 0), 0);
        ASSERT_NE(des, nullptr);
        const int w = int(ni.OutImage.ImageWidth);
        ASSERT_GT(w, 100);
        // A square well inside the cut corner, as the strip entries would
        // leave it: backing (about 30) unless switched.
        const auto *px = static_cast<const uint8_t *>(des);
        double sum = 0;
        for (int y = 8; y < 20; ++y)
            for (int x = w - 24; x < w - 12; ++x)
                for (int c = 0; c < 3; ++c)
                    sum += px[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)];
        lib.freeMemory(des);
        EXPECT_NEAR(sum / (12 * 12 * 3), fill, 2) << int(fill);
        // Between jobs: the next image starts afresh.
        ni.InImage.CurPages = 1;
        EXPECT_EQ(lib.cont(nullptr, nullptr, &ni, nullptr, &status, &request), 0);
    }
    setPath(nullptr);
}

} // namespace
