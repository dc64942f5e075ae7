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

// Ten segments with a restart interval: DRI and RST0..RST7, RST0; data
// bytes 0xFF are followed by a stuffed zero.
TEST(Writer, SegmentsAreJoinedWithRestartMarkersAndStuffed)
{
    int id = 0;
    ASSERT_EQ(LVJPGJpegEncoder(&id, 0, 0, 75, 8, 0, 16, 16, 300, 300), 1);
    JPGCODEC *r = jpgGetImageRecord(id);
    ASSERT_NE(r, nullptr);
    jpgFreeECS(r->pECSFirst);
    r->pECSFirst = nullptr;
    r->nECSCount = 0;
    JPGECS *last = nullptr;
    for (int k = 0; k < 10; ++k) {
        JPGECS *node = jpgAllocateFirstECS(&r->nECSCount, 3, 0);
        ASSERT_NE(node, nullptr);
        const uint8_t data[3] = {0x12, 0xFF, 0xD9};
        std::memcpy(node->data, data, 3);
        node->size = 3;
        (last ? last->next : r->pECSFirst) = node;
        last = node;
    }
    r->nDRI = 20;
    ASSERT_EQ(jpgWriteJFIFInfo(r), 1);
    const std::vector<int> codes = markers(r->pJFIF, r->nJFIFSize);
    const std::vector<int> expected = {0xD8, 0xE0, 0xFE, 0xDB, 0xC0, 0xC4, 0xC4, 0xDD, 0xDA, 0xD0,
                                       0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0, 0xD9};
    EXPECT_EQ(codes, expected);
    // The first segment right after the scan header: 12 FF 00 D9.
    const uint8_t *s = r->pJFIF;
    size_t sos = 0;
    while (!(s[sos] == 0xFF && s[sos + 1] == 0xDA))
        ++sos;
    const size_t data = sos + 2 + (size_t(s[sos + 2]) << 8 | s[sos + 3]);
    EXPECT_EQ(0, std::memcmp(s + data, "\x12\xFF\x00\xD9\xFF\xD0", 6));
    EXPECT_EQ(s[r->nJFIFSize - 1], 0xD9);
    LVJPGResetJpeg(&id);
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
