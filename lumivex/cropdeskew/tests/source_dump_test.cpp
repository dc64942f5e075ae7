// The debug dump of the whole source image that the angle-only detection
// and the edge clean-up write when image dumps are on: its name (the
// export's prefix and the page number's last four digits) and its size
// (the region with everything above and left of it), read back by tiffinfo.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "families/cropdeskew.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "synthetic_page.h"

namespace {

std::string run(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 512> chunk{};
    size_t n;
    while (pipe && (n = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0)
        out.append(chunk.data(), n);
    return out;
}

TEST(SourceDump, NamedByExportAndPageAndHoldsTheWholeSource)
{
    croppage::PageDesign d;
    d.dpi = 200;
    d.docW = 3.0;
    d.docH = 4.0;
    d.angle = 2;
    const croppage::Page page = croppage::makePage(d);
    // The page as the region at (10, 6) of a larger buffer.
    constexpr int offX = 10, offY = 6;
    const int stride = (page.width + offX) * 3;
    std::vector<uint8_t> source(size_t(stride) * (page.height + offY), 255);
    for (int y = 0; y < page.height; ++y)
        std::memcpy(&source[size_t(y + offY) * stride + offX * 3], &page.pixels[size_t(y) * page.width * 3],
                    size_t(page.width) * 3);

    const struct {
        const char *name;
        bool detect;
        uint16_t page;
        uint32_t word;
        const char *file;
        bool written;
    } cases[] = {
        {"detection", true, 7, 0x40000001, "LVCDC_0007_pSrc.tif", true},
        {"detection, five-digit page", true, 12345, 0x40000001, "LVCDC_2345_pSrc.tif", true},
        {"edge clean-up", false, 3, 0x40000001, "LVEC_0003_pSrc.tif", true},
        {"detection without the dump bit", true, 7, 0x1, "LVCDC_0007_pSrc.tif", false},
        {"edge clean-up without the dump bit", false, 3, 0x1, "LVEC_0003_pSrc.tif", false},
    };
    for (const auto &c : cases) {
        NIDATA ni{};
        ni.Size = sizeof ni;
        ni.InImage.ScanType = 1;
        ni.InImage.ScanMode = 4;
        ni.InImage.BitsPerPixel = 24;
        ni.InImage.SamplePerPixel = 3;
        ni.InImage.x = offX;
        ni.InImage.y = offY;
        ni.InImage.Pixel = uint32_t(page.width);
        ni.InImage.Line = uint32_t(page.height);
        ni.InImage.BytesPerLine = uint32_t(stride);
        ni.InImage.XRes = ni.InImage.YRes = 200;
        ni.InImage.CurPages = c.page;
        ni.InImage.BackgroundColor = 30;
        ni.OutImage.AutoCrop = 0x11;
        long status = 99;
        lvtest::LogCapture capture(c.word);
        if (c.detect) {
            AngleDetectEntry entry{};
            void *list = &entry;
            long count = 1;
            EXPECT_EQ(DeskewCropOnlyDetectAngle(source.data(), &list, &ni, &count, &status), LV_OK) << c.name;
        } else {
            void *des = nullptr;
            EXPECT_EQ(INT_EdgeCleanup(source.data(), &des, &ni, nullptr, &status), LV_OK) << c.name;
        }
        const std::string path = capture.dir().file(c.file);
        ASSERT_EQ(lvtest::exists(path), c.written) << c.name;
        if (!c.written)
            continue;
        const std::string info = run("tiffinfo " + path + " 2>&1");
        EXPECT_NE(info.find("Image Width: " + std::to_string(page.width + offX) +
                            " Image Length: " + std::to_string(page.height + offY)),
                  std::string::npos)
            << c.name << "\n"
            << info;
        EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << c.name << "\n" << info;
        EXPECT_EQ(info.find("Warning"), std::string::npos) << c.name << "\n" << info;
    }
    cdcResetCDC();
}

} // namespace
