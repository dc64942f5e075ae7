// The debug dump of the whole source image that the angle-only detection,
// the edge clean-up and the strip entries (one image of a side, or a whole
// page) write when image dumps are on: its name (the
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
#include "page_record.h"
#include "synthetic_page.h"

namespace {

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

    enum Entry { Detect, EdgeCleanup, Strip, WholePage };
    const struct {
        const char *name;
        Entry entry;
        uint16_t page;
        uint32_t word;
        const char *file;
        bool written;
    } cases[] = {
        {"detection", Detect, 7, 0x40000001, "LVCDC_0007_pSrc.tif", true},
        {"detection, five-digit page", Detect, 12345, 0x40000001, "LVCDC_2345_pSrc.tif", true},
        {"edge clean-up", EdgeCleanup, 3, 0x40000001, "LVEC_0003_pSrc.tif", true},
        {"strip", Strip, 9, 0x40000001, "LVCDC_0009_pSrc.tif", true},
        {"strip, five-digit page", Strip, 54321, 0x40000001, "LVCDC_4321_pSrc.tif", true},
        {"whole page", WholePage, 4, 0x40000001, "LVCDC_0004_pSrc.tif", true},
        {"detection without the dump bit", Detect, 7, 0x1, "LVCDC_0007_pSrc.tif", false},
        {"edge clean-up without the dump bit", EdgeCleanup, 3, 0x1, "LVEC_0003_pSrc.tif", false},
        {"strip without the dump bit", Strip, 9, 0x1, "LVCDC_0009_pSrc.tif", false},
        {"whole page without the dump bit", WholePage, 4, 0x1, "LVCDC_0004_pSrc.tif", false},
    };
    for (const auto &c : cases) {
        NIDATA ni = croptest::colourPageRecord(page.width, page.height, 200);
        ni.InImage.x = offX;
        ni.InImage.y = offY;
        ni.InImage.BytesPerLine = uint32_t(stride);
        ni.InImage.CurPages = c.page;
        ni.InImage.BackgroundColor = 30;
        ni.OutImage.AutoCrop = 0x11;
        long status = 99;
        lvtest::LogCapture capture(c.word);
        void *des = nullptr;
        switch (c.entry) {
        case Detect: {
            AngleDetectEntry entry{};
            void *list = &entry;
            long count = 1;
            EXPECT_EQ(DeskewCropOnlyDetectAngle(source.data(), &list, &ni, &count, &status), LV_OK) << c.name;
            break;
        }
        case EdgeCleanup:
            EXPECT_EQ(INT_EdgeCleanup(source.data(), &des, &ni, nullptr, &status), LV_OK) << c.name;
            break;
        case Strip: {
            long request = -1;
            EXPECT_EQ(DeskewCropCont(source.data(), nullptr, &ni, nullptr, &status, &request), LV_OK) << c.name;
            EXPECT_EQ(GetDeskewCropContImage(source.data(), &des, &ni, nullptr, &status, 0), LV_OK) << c.name;
            EXPECT_NE(des, nullptr) << c.name;
            break;
        }
        case WholePage:
            EXPECT_EQ(DeskewCrop(source.data(), &des, &ni, nullptr, &status), LV_OK) << c.name;
            EXPECT_NE(des, nullptr) << c.name;
            break;
        }
        FreeMemory(des);
        const std::string path = capture.dir().file(c.file);
        ASSERT_EQ(lvtest::exists(path), c.written) << c.name;
        if (!c.written)
            continue;
        const std::string info = lvtest::commandOutput("tiffinfo " + path + " 2>&1");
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

// The dump reads the source's rows in the layout of its ScanMode, the entry
// in that of its BitsPerPixel: a record where the two disagree is not
// dumped. Where the depth is another mode's the record check refuses the
// record before anything is read; a four-byte mode at 24 bits (as scanners
// report four-byte pages) passes it, and the dump says why it is left out.
// The buffer here ends where the record's last row does (padded rows a
// three-byte pixel would fit), so a gray page named colour, dumped as
// colour, would be read past its end.
TEST(SourceDump, ARecordWhoseModeAndDepthDisagreeIsNotDumped)
{
    enum Entry {
        Detect,
        EdgeCleanup,
        Strip
    };
    const struct {
        const char *name;
        Entry entry;
        uint8_t mode, bits;
        const char *file;
        const char *said; // what the log says of it
    } cases[] = {
        {"detection, gray rows named colour", Detect, 4, 8, "LVCDC_0003_pSrc.tif", "disagree"},
        {"detection, colour rows named gray", Detect, 2, 24, "LVCDC_0003_pSrc.tif", "disagree"},
        {"edge clean-up, gray rows named colour", EdgeCleanup, 4, 8, "LVEC_0003_pSrc.tif", "disagree"},
        {"strip, gray rows named colour", Strip, 4, 8, "LVCDC_0003_pSrc.tif", "disagree"},
        {"strip, colour rows named four-byte colour", Strip, 8, 24, "LVCDC_0003_pSrc.tif", "No _pSrc dump"},
    };
    constexpr uint32_t kWidth = 240, kLines = 320;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = croptest::colourPageRecord(kWidth, kLines, 200);
        ni.InImage.ScanMode = c.mode;
        ni.InImage.BitsPerPixel = c.bits;
        ni.InImage.SamplePerPixel = uint8_t(c.bits / 8);
        ni.InImage.BytesPerLine = kWidth * 4;
        ni.InImage.CurPages = 3;
        ni.InImage.BackgroundColor = 30;
        ni.OutImage.OutMode = c.mode;
        ni.OutImage.AutoCrop = 0x11;
        const size_t bytes = size_t(ni.InImage.BytesPerLine) * (kLines - 1) + size_t(kWidth) * c.bits / 8;
        const std::unique_ptr<uint8_t[]> source(new uint8_t[bytes]);
        std::memset(source.get(), 200, bytes);
        long status = 99;
        void *des = nullptr;
        {
            lvtest::LogCapture capture(0x40000001);
            switch (c.entry) {
            case Detect: {
                AngleDetectEntry entry{};
                void *list = &entry;
                long count = 1;
                DeskewCropOnlyDetectAngle(source.get(), &list, &ni, &count, &status);
                break;
            }
            case EdgeCleanup: INT_EdgeCleanup(source.get(), &des, &ni, nullptr, &status); break;
            case Strip: {
                long request = -1;
                DeskewCropCont(source.get(), nullptr, &ni, nullptr, &status, &request);
                break;
            }
            }
            FreeMemory(des);
            EXPECT_FALSE(lvtest::exists(capture.dir().file(c.file)));
            EXPECT_NE(capture.log().find(c.said), std::string::npos) << capture.log();
        }
        cdcResetCDC();
    }
}

// The strip read dumps the rows given below the strip and, when it delivers
// an output, the output itself.
TEST(SourceDump, TheStripReadDumpsItsRequestRowsAndItsOutput)
{
    croppage::PageDesign d;
    d.dpi = 200;
    d.docW = 3.0;
    d.docH = 4.0;
    d.angle = 2;
    const croppage::Page page = croppage::makePage(d);
    const int stride = page.width * 3;
    constexpr int requestLines = 40;
    const std::vector<uint8_t> request(size_t(stride) * requestLines, 30);
    for (const uint32_t word : {0x40000001u, 0x1u}) {
        SCOPED_TRACE(word);
        NIDATA ni = croptest::colourPageRecord(page.width, page.height, 200);
        ni.InImage.CurPages = 5;
        ni.InImage.BackgroundColor = 30;
        ni.OutImage.AutoCrop = 0x11;
        long status = 99, asked = -1;
        lvtest::LogCapture capture(word);
        void *des = nullptr;
        ASSERT_EQ(DeskewCropCont(const_cast<uint8_t *>(page.pixels.data()), nullptr, &ni, nullptr, &status, &asked),
                  LV_OK);
        ASSERT_EQ(GetDeskewCropContImage(const_cast<uint8_t *>(page.pixels.data()), &des, &ni,
                                         const_cast<uint8_t *>(request.data()), &status, requestLines),
                  LV_OK);
        ASSERT_NE(des, nullptr);
        FreeMemory(des);
        const std::string requestPath = capture.dir().file("LVCDC_0005_pSrcRequest.tif");
        const std::string outputPath = capture.dir().file("LVCDC_0005_pDes.tif");
        const bool on = word == 0x40000001u;
        ASSERT_EQ(lvtest::exists(requestPath), on);
        ASSERT_EQ(lvtest::exists(outputPath), on);
        if (!on)
            continue;
        const std::string requestInfo = lvtest::commandOutput("tiffinfo " + requestPath + " 2>&1");
        EXPECT_NE(requestInfo.find("Image Width: " + std::to_string(page.width) +
                                   " Image Length: " + std::to_string(requestLines)),
                  std::string::npos)
            << requestInfo;
        const std::string outputInfo = lvtest::commandOutput("tiffinfo " + outputPath + " 2>&1");
        EXPECT_NE(outputInfo.find("Image Width: " + std::to_string(ni.OutImage.ImageWidth) +
                                  " Image Length: " + std::to_string(ni.OutImage.ImageHeight)),
                  std::string::npos)
            << outputInfo;
        EXPECT_NE(outputInfo.find("Samples/Pixel: 3"), std::string::npos) << outputInfo;
        EXPECT_EQ(outputInfo.find("Warning"), std::string::npos) << outputInfo;
    }
    cdcResetCDC();
}

} // namespace
