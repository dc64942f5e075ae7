// Document type: the rules over colour groups, the frame photo test, both
// classifiers on synthetic text, photo and mixed pages, and the export in
// both brand settings.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "colour/document_type.h"
#include "colour/tests/document_pages.h"
#include "frame/brand.h"
#include "lumivex/lumivex.h"

namespace {

TEST(DocumentTypeRules, GroupTable)
{
    const DTColourGroup black{{20, 20, 20}, 20, 100}, bright{{240, 240, 240}, 70, 80};
    const DTColourGroup chroma{{150, 100, 60}, 5, 130};
    std::vector<DTColourGroup> groups = {black, bright};
    EXPECT_EQ(dtClassifyGroups(groups.data(), 2, false), 0); // bright and black only: type 0
    for (int k = 0; k < 6; ++k)
        groups.push_back(chroma);                            // six chromatic groups of 30 % together
    EXPECT_EQ(dtClassifyGroups(groups.data(), 8, false), 2); // enough chromatic groups: type 2
    // Four dark groups, 60 % dark, 30 % black: type 1.
    const DTColourGroup dark{{80, 80, 80}, 10, 100};
    std::vector<DTColourGroup> text = {{{10, 10, 10}, 30, 100}, dark, dark, dark, bright};
    EXPECT_EQ(dtClassifyGroups(text.data(), 5, false), 1);
    // A mostly black page with fewer dark groups than text has: mixed.
    std::vector<DTColourGroup> black60 = {{{10, 10, 10}, 65, 100}, bright};
    EXPECT_EQ(dtClassifyGroups(black60.data(), 2, false), 3);
    // Two chromatic groups and enough dark: mixed on a small page only.
    const DTColourGroup neutralBright{{240, 240, 240}, 70, 100};
    std::vector<DTColourGroup> two = {{{150, 100, 60}, 15, 130}, {{60, 100, 150}, 15, 70}, neutralBright};
    EXPECT_EQ(dtClassifyGroups(two.data(), 3, true), 3);
    EXPECT_EQ(dtClassifyGroups(two.data(), 3, false), 0);
}

std::array<uint64_t, 256> histogramOf(std::initializer_list<std::pair<int, uint64_t>> bins)
{
    std::array<uint64_t, 256> h{};
    for (const auto &[level, count] : bins)
        h[level] = count;
    return h;
}

TEST(DocumentTypeRules, FramePhotoTest)
{
    struct Case {
        std::array<uint64_t, 256> h;
        long threshold;
        int photo;
    };
    const std::array<Case, 5> cases = {{
        {histogramOf({{200, 1000}}), 68, 1},                       // one level: no Otsu split, S = 0
        {histogramOf({{10, 1000}}), 0, 0},                         // ... unless threshold 0 and the level is within 15
        {histogramOf({{100, 1000}}), 0, 1},                        // ... and otherwise a photo
        {histogramOf({{230, 900}, {231, 50}, {40, 100}}), 68, 0},  // paper margin: a narrow light peak
        {histogramOf({{230, 500}, {120, 300}, {60, 300}}), 68, 1}, // less than 68 % near the peak
    }};
    for (const Case &c : cases) {
        uint64_t count = 0;
        for (uint64_t v : c.h)
            count += v;
        int32_t photo = -1;
        long status = -1;
        ASSERT_EQ(dtCheckPhoto(c.h.data(), 256, count, c.threshold, &photo, &status), 0);
        EXPECT_EQ(photo, c.photo);
        EXPECT_EQ(status, 0);
    }
}

/* Synthetic pages at 100 dpi, 8.5 x 11 inches. */
using docpages::darkTextPage;
using docpages::mostlyBlackPage;
using docpages::Page;
using docpages::photoPage;
using docpages::textPage;

long classify(const Page &page, bool brand, long *status)
{
    long type = -1;
    const long result = brand ? dtDTDocumentType_Tessaly(lv::ImageView{page.pixels.data(), page.width, page.height,
                                                                       page.width * 3, 24, 1, 100, 100},
                                                         68, &type, status)
                              : dtDTDocumentType(lv::ImageView{page.pixels.data(), page.width, page.height,
                                                               page.width * 3, 24, 1, 100, 100},
                                                 &type, status);
    EXPECT_EQ(result, 0);
    return type;
}

TEST(DocumentTypeEngines, TextAndPhotoPages)
{
    long status = -1;
    EXPECT_EQ(classify(textPage(), false, &status), 0); // one dark group: plain
    EXPECT_EQ(status, 0);
    EXPECT_EQ(classify(darkTextPage(), false, &status), 1);
    EXPECT_EQ(classify(mostlyBlackPage(), false, &status), 3);
    EXPECT_EQ(classify(photoPage(), false, &status), 2);
    EXPECT_EQ(classify(textPage(), true, &status), 0);
    EXPECT_EQ(classify(photoPage(), true, &status), 2);
    // A card (3.4 x 2.1 inches) is not analysed.
    std::vector<uint8_t> card(340 * 210 * 3, 200);
    long type = -1;
    ASSERT_EQ(dtDTDocumentType(lv::ImageView{card.data(), 340, 210, 1020, 24, 1, 100, 100}, &type, &status), 0);
    EXPECT_EQ(type, 4);
    // Refusals of the normal classifier.
    EXPECT_EQ(dtDTDocumentType(lv::ImageView{card.data(), 340, 210, 1020, 16, 1, 100, 100}, &type, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(dtDTDocumentType(lv::ImageView{card.data(), 340, 210, 1019, 24, 1, 100, 100}, &type, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(dtDTDocumentType(lv::ImageView{card.data(), 340, 210, 1020, 24, 1, 100, 100}, &type, nullptr),
              ERR_BADVALUE);
    // The brand classifier: a region no wider than 0.2 inch, and a threshold above 255.
    ASSERT_EQ(dtDTDocumentType_Tessaly(lv::ImageView{card.data(), 20, 210, 1020, 24, 1, 100, 100}, 68, &type, &status),
              0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(
        dtDTDocumentType_Tessaly(lv::ImageView{card.data(), 340, 210, 1020, 24, 1, 100, 100}, 256, &type, &status),
        ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
}

long exportStatus(const Page &page, uint16_t edge = 0)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = static_cast<uint32_t>(page.width);
    ni.InImage.Line = static_cast<uint32_t>(page.height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * 3);
    ni.InImage.XRes = ni.InImage.YRes = 100;
    ni.OutImage.Edge = {edge, edge, edge, edge};
    long status = 1;
    EXPECT_EQ(DocumentType(const_cast<uint8_t *>(page.pixels.data()), nullptr, &ni, nullptr, &status), 0);
    return status;
}

TEST(DocumentTypeExport, BothBrandSettings)
{
    const Page text = textPage(), photo = photoPage();
    for (const bool brand : {false, true}) {
        lv::setTessaly(brand);
        EXPECT_EQ(exportStatus(text), 0) << brand;
        EXPECT_EQ(exportStatus(photo), SS_DOCTYPE_PHOTO) << brand;
        // Margins that cover the whole page: nothing is classified.
        EXPECT_EQ(exportStatus(photo, 600), 0) << brand;
    }
    lv::setTessaly(false);
    EXPECT_EQ(exportStatus(darkTextPage()), SS_DOCTYPE_TEXT);
    EXPECT_EQ(exportStatus(mostlyBlackPage()), SS_DOCTYPE_MIXED);
    // The brand classifier reads only the border frame, dark at the top
    // here: a photograph.
    lv::setTessaly(true);
    EXPECT_EQ(exportStatus(darkTextPage()), SS_DOCTYPE_PHOTO);
    lv::setTessaly(false);
    // A card region is reported as mixed by the normal classifier only.
    Page card;
    EXPECT_EQ(exportStatus(card, 360), SS_DOCTYPE_MIXED);
    NIDATA ni{};
    long status = 0;
    EXPECT_EQ(DocumentType(card.pixels.data(), nullptr, &ni, nullptr, &status), ERR_BADVALUE);
}

} // namespace
