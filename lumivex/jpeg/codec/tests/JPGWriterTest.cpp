// JPGWriterTest.cpp - layout of the written stream and of the EXIF
// segment.
#include <gtest/gtest.h>

#include <cstring>

#include "JPGJpegLib.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<int> markers(const uint8_t *s, size_t n)
{
    std::vector<int> codes;
    for (size_t i = 0; i + 1 < n; ++i)
        if (s[i] == 0xFF && s[i + 1] != 0x00 && s[i + 1] != 0xFF)
            codes.push_back(s[i + 1]);
    return codes;
}

// The header is written when an encode is set up and ends with the scan
// header: gray streams carry APP0 and one table of each kind, untransformed
// colour streams APP14 and two; the coded data follow directly and only
// EOI comes after them.
TEST(Writer, HeaderAheadOfTheCodedData)
{
    struct Case {
        long bits, seq;
        std::vector<int> header;
    };
    const Case cases[] = {
        {8, 0, {0xD8, 0xE0, 0xFE, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA}},
        {24, 0, {0xD8, 0xEE, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}},
        {24, 1, {0xD8, 0xE0, 0xFE, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits * 10 + c.seq);
        int id = 0;
        ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, c.bits, c.seq, 16, 16, 300, 300}), 1);
        const JPGCODEC *r = jpgGetImageRecord(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(markers(r->pJFIF, r->nJFIFSize), c.header);
        const size_t sos = r->nJFIFSize - (6 + 2 * r->nComponents);
        EXPECT_EQ(r->pJFIF[sos - 2] << 8 | r->pJFIF[sos - 1], 0xFFDA) << "the scan header ends the header";

        // A white image codes bits that are mostly ones: many 0xFF bytes.
        const Bytes white(size_t(16) * 16 * (c.bits / 8), 0xFF);
        unsigned long size = 0;
        ASSERT_EQ(LVJPGWriteStrip(&id, white.data(), 0, 16, 16 * (c.bits / 8), &size), 1);
        Bytes coded(r->pJFIF + sos + 6 + 2 * r->nComponents, r->pJFIF + size);
        ASSERT_GE(coded.size(), 2u);
        EXPECT_EQ(markers(coded.data(), coded.size()), std::vector<int>{0xD9});
        EXPECT_EQ(coded[coded.size() - 2], 0xFF);
        LVJPGResetJpeg(&id);
    }
    EXPECT_EQ(jpgWriteJFIFHeader(nullptr, nullptr, nullptr), -2);
}

// Every 0xFF the bit writer completes is followed by a stuffed zero,
// wherever its bits came from, and the padding of the last byte (1-bits)
// is stuffed the same way before EOI.
TEST(Writer, BitWriterStuffsAsItWrites)
{
    struct Put {
        uint32_t value;
        int count;
    };
    struct Case {
        std::vector<Put> puts;
        Bytes expected; // after the finish
    };
    const Case cases[] = {
        {{{0x12, 8}}, {0x12, 0xFF, 0xD9}},
        {{{0xFF, 8}}, {0xFF, 0x00, 0xFF, 0xD9}},
        {{{0xF, 4}, {0xF, 4}, {0xFE, 8}}, {0xFF, 0x00, 0xFE, 0xFF, 0xD9}},
        {{{0x7FFF80, 24}}, {0x7F, 0xFF, 0x00, 0x80, 0xFF, 0xD9}},
        {{{0x1F, 5}}, {0xFF, 0x00, 0xFF, 0xD9}},
        {{{0x0, 3}}, {0x1F, 0xFF, 0xD9}},
        {{{0xFFFFFF, 24}, {0x3, 2}}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xD9}},
    };
    for (const Case &c : cases) {
        uint8_t buffer[64] = {};
        JPGCODEC record{};
        record.pJFIF = buffer;
        JPGBitWriter writer;
        jpgBitWriterLoad(&writer, &record);
        for (const Put &p : c.puts) {
            // Through the record between puts, as strips do.
            jpgPutStreamWord(&writer, p.value, p.count);
            jpgBitWriterStore(&writer, &record);
            jpgBitWriterLoad(&writer, &record);
        }
        jpgBitWriterFinish(&writer, &record);
        EXPECT_EQ(Bytes(buffer, buffer + record.nJFIFSize), c.expected);
    }
}

TEST(Writer, ExifSegmentLayout)
{
    EXIFIMAGEINFO texts{};
    uint8_t buffer[kJpgExifSegmentMax];
    uint64_t position = 0;
    ASSERT_EQ(jpgWriteEXIFAPP1(&texts, buffer, &position), 1);
    EXPECT_EQ(position, 24u) << "two empty texts: no entry";
    EXPECT_EQ(buffer[2] << 8 | buffer[3], 22);

    std::strcpy(texts.Artist, "Someone");
    position = 0;
    ASSERT_EQ(jpgWriteEXIFAPP1(&texts, buffer, &position), 1);
    const uint8_t *tiff = buffer + 10;
    EXPECT_EQ(0, std::memcmp(tiff, "MM\0\x2A\0\0\0\x08", 8));
    EXPECT_EQ(tiff[8] << 8 | tiff[9], 1);
    EXPECT_EQ(tiff[10] << 8 | tiff[11], 0x013B);
    EXPECT_EQ(tiff[12] << 8 | tiff[13], 2);
    EXPECT_EQ(tiff[17], 8) << "count with the NUL";
    EXPECT_EQ(tiff[21], 26) << "text right after the directory";
    EXPECT_EQ(0, std::memcmp(tiff + 26, "Someone", 8));

    // Four bytes or less (with the NUL) sit in the value field.
    std::strcpy(texts.Software, "abc");
    texts.Artist[0] = 0;
    position = 0;
    ASSERT_EQ(jpgWriteEXIFAPP1(&texts, buffer, &position), 1);
    EXPECT_EQ(tiff[10] << 8 | tiff[11], 0x0131);
    EXPECT_EQ(0, std::memcmp(tiff + 18, "abc", 4));
    EXPECT_EQ(position, 24u + 12u);

    // Texts are cut to 256 characters.
    std::memset(texts.Software, 'x', sizeof(texts.Software));
    position = 0;
    ASSERT_EQ(jpgWriteEXIFAPP1(&texts, buffer, &position), 1);
    EXPECT_EQ(tiff[16] << 8 | tiff[17], 257);
    EXPECT_LE(position, uint64_t{kJpgExifSegmentMax});
    EXPECT_EQ(jpgWriteEXIFAPP1(nullptr, buffer, &position), -2);
}

} // namespace
