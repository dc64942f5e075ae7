// The bits of OutImage.AutoCrop: what each field of the record reads, for
// the words callers send and for every word against the masks each family
// read the word with before the record took them over.
#include <gtest/gtest.h>

#include "frame/auto_crop.h"

namespace {

TEST(AutoCrop, FieldsOfTheWordsCallersSend)
{
    const struct {
        uint8_t word;
        bool crop, withinImage, fixedSize, a5Sheet, checkCarrierSheet, oneDocument, perSide, referFront, layout,
            cropAlone;
    } cases[] = {
        // Nothing asked: an A5 sheet and a carrier check are the clear bits' meaning.
        {0x00, false, false, false, true, true, false, false, false, false, false},
        // Crop, the rear side following the front.
        {0x01, true, false, false, true, true, false, false, true, false, true},
        // Crop inside the image.
        {0x03, true, true, false, true, true, false, false, true, false, false},
        // Fixed size without crop.
        {0x04, false, false, true, true, true, false, false, false, false, false},
        // Crop of a sheet that is not A5, no carrier check.
        {0x19, true, false, false, false, false, false, false, true, false, false},
        // One document on a flatbed page: still a crop alone.
        {0x21, true, false, false, true, true, true, false, true, false, true},
        // Each side its own crop: no longer refers to the front.
        {0x41, true, false, false, true, true, false, true, false, false, false},
        // Several documents (flatbed) / not top-aligned (sheet).
        {0x81, true, false, false, true, true, false, false, true, true, false},
        {0xA1, true, false, false, true, true, true, false, true, true, false},
        // Every bit.
        {0xFF, true, true, true, false, false, true, true, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << int(c.word));
        const lv::AutoCropFlags f = lv::autoCropFlags(c.word);
        EXPECT_EQ(f.crop, c.crop);
        EXPECT_EQ(f.withinImage, c.withinImage);
        EXPECT_EQ(f.fixedSize, c.fixedSize);
        EXPECT_EQ(f.a5Sheet, c.a5Sheet);
        EXPECT_EQ(f.checkCarrierSheet, c.checkCarrierSheet);
        EXPECT_EQ(f.oneDocument, c.oneDocument);
        EXPECT_EQ(f.perSide, c.perSide);
        EXPECT_EQ(f.referFront, c.referFront);
        EXPECT_EQ(f.notTopAligned, c.layout);
        EXPECT_EQ(f.multiDocument, c.layout);
        EXPECT_EQ(f.cropAlone, c.cropAlone);
    }
}

// Each family's former reading of the raw word, field by field: the record
// must give the same answer for all 256 words.
TEST(AutoCrop, EveryWordReadsAsEachFamilyReadItByHand)
{
    using Field = bool (*)(const lv::AutoCropFlags &);
    using Mask = bool (*)(unsigned);
    const struct {
        const char *family, *field;
        Field record;
        Mask byHand;
    } rows[] = {
        {"carrier, cropdeskew, jpeg", "crop", [](const lv::AutoCropFlags &f) { return f.crop; },
         [](unsigned w) { return (w & 0x01) != 0; }},
        {"carrier, cropdeskew", "withinImage", [](const lv::AutoCropFlags &f) { return f.withinImage; },
         [](unsigned w) { return (w & 0x02) != 0; }},
        {"carrier, cropdeskew, jpeg, multidoc, zvlld", "fixedSize",
         [](const lv::AutoCropFlags &f) { return f.fixedSize; }, [](unsigned w) { return (w & 0x04) != 0; }},
        {"carrier, cropdeskew", "a5Sheet", [](const lv::AutoCropFlags &f) { return f.a5Sheet; },
         [](unsigned w) { return (w & 0x08) == 0; }},
        {"carrier, cropdeskew", "checkCarrierSheet", [](const lv::AutoCropFlags &f) { return f.checkCarrierSheet; },
         [](unsigned w) { return (w & 0x10) == 0; }},
        {"multidoc", "oneDocument", [](const lv::AutoCropFlags &f) { return f.oneDocument; },
         [](unsigned w) { return (w & 0x20) != 0; }},
        {"cropdeskew (edge clean-up)", "perSide", [](const lv::AutoCropFlags &f) { return f.perSide; },
         [](unsigned w) { return (w & 0x40) != 0; }},
        {"carrier, cropdeskew", "referFront", [](const lv::AutoCropFlags &f) { return f.referFront; },
         [](unsigned w) { return (w & 0x41) == 0x01; }},
        {"carrier, cropdeskew", "notTopAligned", [](const lv::AutoCropFlags &f) { return f.notTopAligned; },
         [](unsigned w) { return (w & 0x80) != 0; }},
        {"jpeg, multidoc, recognition", "multiDocument", [](const lv::AutoCropFlags &f) { return f.multiDocument; },
         [](unsigned w) { return (w & 0x80) != 0; }},
        {"multidoc", "cropAlone", [](const lv::AutoCropFlags &f) { return f.cropAlone; },
         [](unsigned w) { return w == 0x01 || w == 0x21; }},
        // The flatbed crop's option and the camera page's border search went
        // by the whole word being zero or not.
        {"multidoc, repair", "any", [](const lv::AutoCropFlags &f) { return f.any; },
         [](unsigned w) { return w != 0; }},
        // The JPEG component's "more than a copy" test read three bits at once.
        {"jpeg", "crop, fixedSize or multiDocument",
         [](const lv::AutoCropFlags &f) { return f.crop || f.fixedSize || f.multiDocument; },
         [](unsigned w) { return (w & 0x85) != 0; }},
    };
    for (const auto &row : rows)
        for (unsigned w = 0; w < 256; ++w)
            EXPECT_EQ(row.record(lv::autoCropFlags(uint8_t(w))), row.byHand(w))
                << row.family << ": " << row.field << " of word 0x" << std::hex << w;
}

TEST(AutoCrop, ClearingAndKeepingBits)
{
    for (unsigned w = 0; w < 256; ++w) {
        const auto word = uint8_t(w);
        // The strip path's first pass drops the fixed size, the card crop the per-side bit.
        EXPECT_EQ(lv::autoCropWithout(word, lv::kAutoCropFixedSize), w & ~0x04u) << w;
        EXPECT_EQ(lv::autoCropWithout(word, lv::kAutoCropPerSide), w & ~0x40u) << w;
        // The driver's crop entries keep the fixed size only.
        EXPECT_EQ(lv::autoCropOnly(word, lv::kAutoCropFixedSize), w & 0x04u) << w;
    }
}

} // namespace
