// The colour matrix: the coefficient word of the preset weights and of
// values beyond one, the matrix by mode and the 18-byte 0x83 block.

#include "job/ColorMatrix.h"
#include "ops/tests/ItemFixture.h"

#include <cstring>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;

namespace {

// Checks how matrix coefficients are encoded and which matrix the job sends. The word cases
// compare the plain value with the form laid out for the device. The send tests set mode and
// filter, call DoSendYCCMatrix and decode the newest 0x83 block into nine words, three per row.
// Build must come before SentWords, which uses the item's scanner.
struct WordCase {
    double value;
    uint16_t word;
};

class MatrixWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(MatrixWord, EncodesSignIntegerAndThousandths)
{
    const WordCase &c = GetParam();
    // Bit 0x1000 is the sign, the two bits from 0x0400 hold the integer part and the low ten bits
    // the thousandths, cut and not rounded. For -1.5 that is 0x1000 + 0x0400 + 500 = 0x15F4. With
    // 4.25 the integer part does not fit its two bits and drops out, leaving 250.
    EXPECT_EQ(ColorMatrixCoefficient(c.value), c.word) << c.value;
    const uint16_t device = ConvertDoubleToColorMatrixWord(c.value);
    // Copied byte by byte, so the check sees the order in memory whatever the host's byte order.
    uint8_t bytes[2];
    std::memcpy(bytes, &device, 2);
    EXPECT_EQ(readBE16(bytes), c.word); // big-endian in memory
}

INSTANTIATE_TEST_SUITE_P(Words, MatrixWord,
                         ::testing::Values(WordCase{0.299, 0x012B}, WordCase{0.587, 0x024B}, WordCase{0.114, 0x0072},
                                           WordCase{1.0, 0x0400}, WordCase{0.0, 0x0000},
                                           WordCase{(1 - 0.299) / 1.402, 0x01F4}, WordCase{-0.587 / 1.402, 0x11A2},
                                           WordCase{-0.114 / 1.402, 0x1051}, WordCase{-0.299 / 1.772, 0x10A8},
                                           WordCase{-0.587 / 1.772, 0x114B}, WordCase{(1 - 0.114) / 1.772, 0x01F4},
                                           WordCase{-1.5, 0x15F4}, WordCase{4.25, 0x00FA}, WordCase{2.5, 0x09F4}));

class MatrixSend : public zvlld::testing::ItemFixture {
protected:
    std::vector<uint16_t> SentWords(uint32_t scanMode, uint16_t colorFilter)
    {
        SCANPARAMETER_VER200 scan = GrayScan();
        scan.ScanMode = scanMode;
        scan.ColorFilter = colorFilter;
        SetScan(scan);
        EXPECT_TRUE(item.pScanner->InitializeNewScanParameter());
        // The log keeps earlier blocks; the count before the call proves that exactly one was
        // added.
        const size_t before = io->Sent(kColorMatrixDataType).size();
        EXPECT_TRUE(DoSendYCCMatrix(&item));
        const auto blocks = io->Sent(kColorMatrixDataType);
        EXPECT_EQ(blocks.size(), before + 1);
        std::vector<uint16_t> words;
        // ASSERT cannot be used in a function that returns a value, so this test guards the
        // indexing. On a mismatch the list stays empty and the caller's comparison fails too.
        if (blocks.size() == before + 1 && blocks.back().size() == kColorMatrixBlockSize)
            for (size_t i = 0; i < 9; ++i)
                words.push_back(readBE16(&blocks.back()[2 * i]));
        return words;
    }
};

TEST_F(MatrixSend, MatrixFollowsTheTransferAndMode)
{
    Build(BaseInquiry());
    const std::vector<uint16_t> ycc = {0x012B, 0x024B, 0x0072, 0x01F4, 0x11A2, 0x1051, 0x10A8, 0x114B, 0x01F4};
    const std::vector<uint16_t> identity = {0x0400, 0, 0, 0, 0x0400, 0, 0, 0, 0x0400};
    const std::vector<uint16_t> gray = {0x012B, 0x024B, 0x0072, 0x012B, 0x024B, 0x0072, 0x012B, 0x024B, 0x0072};
    EXPECT_EQ(SentWords(0x01000004, 0), ycc);
    EXPECT_EQ(SentWords(0x02000004, 0), ycc);
    EXPECT_EQ(SentWords(4, 0), identity);
    EXPECT_EQ(SentWords(0x03000004, 0), identity); // a JPEG colour page stays colour
    EXPECT_EQ(SentWords(2, 1), identity);
    // Without a filter the three rows all hold the luminance weights; with one, as above, the
    // identity is sent.
    EXPECT_EQ(SentWords(2, 0), gray);
}

TEST_F(MatrixSend, UsesTheItemsWeightsAndReportsAFailedSend)
{
    Build(BaseInquiry());
    item.ImageSettings.LuminanceWeights[0] = 0.25;
    item.ImageSettings.LuminanceWeights[1] = 0.5;
    item.ImageSettings.LuminanceWeights[2] = 0.25;
    EXPECT_EQ(SentWords(2, 0), (std::vector<uint16_t>{250, 500, 250, 250, 500, 250, 250, 500, 250}));
    io->FailDataType(kColorMatrixDataType);
    // Called directly, since SentWords expects the send to succeed.
    EXPECT_FALSE(DoSendYCCMatrix(&item));
    EXPECT_NE(io->GetLastStatus(), 0);
}

} // namespace
