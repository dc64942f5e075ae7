// JPGImageIdsTest.cpp - image ids, the strip protocol (also with a height
// lowered while the rows arrive), stream out, and the EXIF texts (checked
// with PIL as the independent reader and writer).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "CorpusTools.h"
#include "JPGHost.h"
#include "JPGJpegLib.h"
#include "OwnCodec.h"
#include "TestHost.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ImageIds : public ::testing::Test {
protected:
    void SetUp() override
    {
        LVJPGInitialize();
        int all = -1;
        LVJPGResetJpeg(&all);
    }
    void TearDown() override
    {
        int all = -1;
        LVJPGResetJpeg(&all);
        testhost::gFailAllocationsAfter = -1;
    }
};

TEST_F(ImageIds, LowestFreeIdWinsAndAllSixtyFourCanBeTaken)
{
    int ids[65] = {};
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(jpgAssignImageId(&ids[i]), 1);
        EXPECT_EQ(ids[i], i + 1);
    }
    EXPECT_EQ(jpgAssignImageId(&ids[64]), -8) << "no id is free";
    EXPECT_EQ(ids[64], 0);
    LVJPGResetJpeg(&ids[1]);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(jpgAssignImageId(&ids[64]), 1);
    EXPECT_EQ(ids[64], 2);
    int all = -1;
    EXPECT_EQ(LVJPGResetJpeg(&all), 1);
    EXPECT_EQ(all, 0);
    int next = 0;
    EXPECT_EQ(jpgAssignImageId(&next), 1);
    EXPECT_EQ(next, 1) << "a reset of all ids frees every one";
    EXPECT_EQ(jpgAssignImageId(nullptr), -2);
}

TEST_F(ImageIds, InformationWithoutIdAndFromAHeldImage)
{
    const Bytes s = corpus::cjpeg(corpus::makePage(1000, 100, 1), "-quality 60");
    JPGJFIFINFO info{};
    ASSERT_EQ(LVJPGWriteJFIF(nullptr, s.data(), s.size(), 1, &info), 1);
    EXPECT_EQ(info.bitsPerPixel, 8);
    EXPECT_EQ(info.width, 1000);
    EXPECT_EQ(info.height, 100);
    EXPECT_EQ(info.lMCUCount, 125 * 13);
    EXPECT_EQ(info.lMCUWidth, 8);
    EXPECT_EQ(info.lMCUHeight, 8);

    int id = 0;
    ASSERT_EQ(LVJPGWriteJFIF(&id, s.data(), s.size(), 0, nullptr), 1);
    ASSERT_GE(id, 1);
    JPGJFIFINFO held{};
    EXPECT_EQ(LVJPGGetJFIFInfo(&id, &held), 1);
    EXPECT_EQ(held.width, 1000);
    int none = 0, far = 65;
    EXPECT_EQ(LVJPGGetJFIFInfo(&none, &held), -6);
    EXPECT_EQ(LVJPGGetJFIFInfo(&far, &held), -6);

    // Strips of 32 lines: four calls, the fourth delivers 4 lines and
    // releases the id.
    std::vector<uint8_t> buffer(1000 * 32);
    for (long y = 0; y < 100; y += 32) {
        const int held = id;
        EXPECT_EQ(LVJPGJpegDecoderStrip(&id, buffer.data(), 8, 0, y, 32, 1000), 1) << y;
        EXPECT_EQ(id, y + 32 >= 100 ? 0 : held);
    }
}

// Colour output in the caller's layouts: order 0 is RGB, order 4 BGR with
// a fourth byte of 0.
TEST_F(ImageIds, ColourDecodeLayouts)
{
    const Bytes s = corpus::cjpeg(corpus::makePage(37, 21, 3), "-quality 80");
    const owncodec::Decoded rgb = owncodec::decode(s);
    ASSERT_EQ(rgb.result, 1);
    for (const long order : {0L, 4L}) {
        const long bytes = order == 0 ? 3 : 4;
        std::vector<uint8_t> out(size_t(37 * bytes) * 21, 0xEE);
        int id = 0;
        ASSERT_EQ(LVJPGWriteJFIF(&id, s.data(), s.size(), 0, nullptr), 1);
        ASSERT_EQ(LVJPGJpegDecoder(&id, out.data(), bytes * 8, order, 37 * bytes), 1);
        for (size_t i = 0; i < size_t(37) * 21; ++i) {
            const uint8_t *p = &out[i * bytes];
            const uint8_t *q = &rgb.image.pixels[i * 3];
            if (order == 0) {
                ASSERT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << i;
            } else {
                ASSERT_TRUE(p[2] == q[0] && p[1] == q[1] && p[0] == q[2] && p[3] == 0) << i;
            }
        }
    }
}

// Strip positions and lengths the protocol does not allow are refused and
// end the image.
TEST_F(ImageIds, StripProtocolViolationsAreRefused)
{
    const Bytes s = corpus::cjpeg(corpus::makePage(64, 64, 3), "-quality 60 -sample 2x2");
    struct Violation {
        const char *name;
        long bits, posY, lines, stride;
    };
    const Violation violations[] = {
        {"lines not a multiple of 16", 24, 0, 20, 192},         {"position that skips lines", 24, 16, 16, 192},
        {"position inside an MCU row", 24, 8, 16, 192},         {"stride shorter than a row", 24, 0, 16, 191},
        {"gray output of a colour stream", 8, 0, 16, 192},      {"bits per pixel", 16, 0, 16, 192},
        {"order 5 with three bytes per pixel", 24, 0, 16, 192},
    };
    std::vector<uint8_t> buffer(256 * 64);
    for (const Violation &v : violations) {
        int id = 0;
        ASSERT_EQ(LVJPGWriteJFIF(&id, s.data(), s.size(), 0, nullptr), 1);
        const long order = std::string(v.name).find("order 5") == 0 ? 5 : 1;
        const int result = LVJPGJpegDecoderStrip(&id, buffer.data(), v.bits, order, v.posY, v.lines, v.stride);
        EXPECT_TRUE(result == -2 || result == -4) << v.name << ": " << result;
        EXPECT_EQ(id, 0) << v.name;
    }
    // A strip after the image ended has no record.
    int gone = 3;
    EXPECT_EQ(LVJPGJpegDecoderStrip(&gone, buffer.data(), 24, 1, 0, 16, 192), -6);
}

TEST_F(ImageIds, EncoderArgumentChecks)
{
    int id = 0;
    EXPECT_EQ(LVJPGJpegEncoder(&id, {0, 8, 75, 24, 1, 100, 100, 300, 300}), -2);
    EXPECT_EQ(LVJPGJpegEncoder(&id, {0, 0, 101, 24, 1, 100, 100, 300, 300}), -2);
    EXPECT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 24, 1, 65536, 100, 300, 300}), -4);
    EXPECT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 16, 1, 100, 100, 300, 300}), -4);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 8, 0, 100, 0, 300, 300}), 1);
    EXPECT_EQ(jpgGetImageRecord(id)->nHeight, 65535) << "height not known yet";
    LVJPGResetJpeg(&id);

    // Strips must follow each other and be whole 16-line groups; a 4-byte
    // layout needs a stride of 4 bytes per pixel.
    std::vector<uint8_t> rows(100 * 4 * 32);
    unsigned long size = 1;
    ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 32, 2, 100, 64, 300, 300}), 1);
    EXPECT_EQ(LVJPGWriteStrip(&id, rows.data(), 0, 16, 300, &size), -2);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 32, 2, 100, 64, 300, 300}), 1);
    EXPECT_EQ(LVJPGWriteStrip(&id, rows.data(), 16, 16, 400, &size), -2);
    ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 32, 2, 100, 64, 300, 300}), 1);
    EXPECT_EQ(LVJPGWriteStrip(&id, rows.data(), 0, 20, 400, &size), -2);
}

TEST_F(ImageIds, StreamOutChecksTheCapacityAndReleasesTheId)
{
    const corpus::Image page = corpus::makePage(40, 20, 1);
    int id = 0;
    unsigned long size = 0;
    ASSERT_EQ(LVJPGJpegEncoderImage(&id, page.pixels.data(), {0, 0, 75, 8, 0, 40, 20, 300, 300}, 40, &size), 1);
    ASSERT_GT(size, 0u);
    Bytes out(size);
    EXPECT_EQ(LVJPGReadJFIF(&id, out.data(), size - 1), -2);
    EXPECT_EQ(id, 0) << "released also on failure";

    ASSERT_EQ(LVJPGJpegEncoderImage(&id, page.pixels.data(), {0, 0, 75, 8, 0, 40, 20, 300, 300}, 40, &size), 1);
    EXPECT_EQ(LVJPGReadJFIF(&id, out.data(), size), 1);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(corpus::djpeg(out, "-strict").width, 40);
    EXPECT_EQ(LVJPGReadJFIF(&id, out.data(), size), -6);
}

// Handing the stream over gives the bytes the copy gives, in a caller
// buffer of at least the capacity asked for, and releases the id; a
// stream not yet complete is refused, and a buffer that cannot grow
// leaves nothing behind.
TEST_F(ImageIds, StreamHandedOverWithoutACopy)
{
    const corpus::Image page = corpus::makePage(300, 200, 3);
    int id = 0;
    unsigned long size = 0;
    ASSERT_EQ(LVJPGJpegEncoderImage(&id, page.pixels.data(), {0, 48, 75, 24, 1, 300, 200, 300, 300}, 900, &size), 1);
    Bytes copied(size);
    ASSERT_EQ(LVJPGReadJFIF(&id, copied.data(), size), 1);

    ASSERT_EQ(LVJPGJpegEncoderImage(&id, page.pixels.data(), {0, 48, 75, 24, 1, 300, 200, 300, 300}, 900, &size), 1);
    uint8_t *taken = nullptr;
    unsigned long takenSize = 0;
    const unsigned long capacity = 8u << 20;
    ASSERT_EQ(LVJPGTakeJFIF(&id, &taken, &takenSize, capacity), 1);
    EXPECT_EQ(id, 0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Bytes(taken, taken + takenSize), copied);
    taken[capacity - 1] = 0x5A; // the room asked for is there (ASan checks it)
    jpgHostFree(taken);
    EXPECT_EQ(corpus::djpeg(copied, "-strict").width, 300);

    // Not complete: the first of two strips only.
    ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 24, 1, 300, 200, 300, 300}), 1);
    ASSERT_EQ(LVJPGWriteStrip(&id, page.pixels.data(), 0, 96, 900, &size), 1);
    taken = nullptr;
    EXPECT_EQ(LVJPGTakeJFIF(&id, &taken, &takenSize, 0), -6);
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(id, 0);

    const long live = testhost::gLiveBlocks;
    ASSERT_EQ(LVJPGJpegEncoderImage(&id, page.pixels.data(), {0, 48, 75, 24, 1, 300, 200, 300, 300}, 900, &size), 1);
    testhost::gFailAllocationsAfter = 0;
    EXPECT_EQ(LVJPGTakeJFIF(&id, &taken, &takenSize, capacity), -9);
    testhost::gFailAllocationsAfter = -1;
    EXPECT_EQ(taken, nullptr);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(testhost::gLiveBlocks, live);
}

// An image begun taller than it turns out: its rows coded in 16-line
// groups as they come, then the height lowered (with the last rows still
// to code, or none left). The stream is byte for byte the one of an
// encode set up with the final height and given all rows at once.
TEST_F(ImageIds, LoweredHeightGivesTheStreamOfThatHeight)
{
    struct Case {
        int bits, seq, sampling, coded, height;
    };
    const Case cases[] = {
        {24, 1, 48, 48, 53},                    // 16-line MCU rows, 5 rows left: the last row padded
        {24, 1, 0, 48, 48},                     // nothing left: the stream ends at once
        {8, 0, 0, 32, 39},   {32, 2, 32, 0, 7}, // nothing coded before
        {24, 1, 16, 64, 64},
    };
    for (const Case &c : cases) {
        const int width = 37, channels = c.bits / 8;
        const corpus::Image page = corpus::makePage(width, c.height, channels == 1 ? 1 : 3);
        // Rows of the pixel layout asked for: a fourth byte where there is one.
        const long stride = long{width} * channels + 3;
        Bytes rows(size_t(stride) * c.height, 0);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < std::min(channels, 3); ++k)
                    rows[size_t(y * stride + x * channels + k)] =
                        page.pixels[size_t((y * width + x) * page.channels + k % page.channels)];
        const JPGENCODESETUP final{0, c.sampling, 75, c.bits, c.seq, width, c.height, 200, 200};
        int id = 0;
        unsigned long size = 0;
        ASSERT_EQ(LVJPGJpegEncoderImage(&id, rows.data(), final, stride, &size), 1);
        Bytes whole(size);
        ASSERT_EQ(LVJPGReadJFIF(&id, whole.data(), size), 1);

        JPGENCODESETUP taller = final;
        taller.height = 1000;
        ASSERT_EQ(LVJPGJpegEncoder(&id, taller), 1);
        for (int top = 0; top < c.coded; top += 16)
            ASSERT_EQ(LVJPGWriteStrip(&id, rows.data() + top * stride, top, 16, stride, &size), 1);
        size = 7;
        ASSERT_EQ(LVJPGSetEncodeHeight(&id, c.height, &size), 1);
        if (c.coded < c.height) {
            EXPECT_EQ(size, 0u);
            ASSERT_EQ(LVJPGWriteStrip(&id, rows.data() + c.coded * stride, c.coded, c.height - c.coded, stride, &size),
                      1);
        }
        // Lowered again to where it is: nothing changes.
        unsigned long again = 0;
        ASSERT_EQ(LVJPGSetEncodeHeight(&id, c.height, &again), 1);
        EXPECT_EQ(again, size);
        Bytes streamed(size);
        ASSERT_EQ(LVJPGReadJFIF(&id, streamed.data(), size), 1);
        EXPECT_TRUE(streamed == whole) << c.bits << " bits, " << c.height << " lines";
    }

    // Below the lines coded, above the height set up, without a record.
    const Bytes gray(16 * 40, 0x80);
    int id = 0;
    unsigned long size = 0;
    ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 8, 0, 40, 64, 300, 300}), 1);
    ASSERT_EQ(LVJPGWriteStrip(&id, gray.data(), 0, 16, 40, &size), 1);
    EXPECT_EQ(LVJPGSetEncodeHeight(&id, 15, &size), -2);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(LVJPGJpegEncoder(&id, {0, 0, 75, 8, 0, 40, 64, 300, 300}), 1);
    EXPECT_EQ(LVJPGSetEncodeHeight(&id, 65, &size), -2);
    EXPECT_EQ(LVJPGSetEncodeHeight(&id, 10, &size), -6);
}

TEST_F(ImageIds, AllocationFailuresReleaseTheId)
{
    const Bytes s = corpus::cjpeg(corpus::makePage(64, 32, 3), "-quality 60 -restart 1");
    for (int allowed = 0; allowed < 6; ++allowed) {
        int id = 7;
        testhost::gFailAllocationsAfter = allowed;
        const int result = LVJPGWriteJFIF(&id, s.data(), s.size(), 0, nullptr);
        testhost::gFailAllocationsAfter = -1;
        EXPECT_EQ(result, -9) << allowed;
        EXPECT_EQ(id, 0);
    }
    for (int allowed = 0; allowed < 4; ++allowed) {
        int id = 0;
        testhost::gFailAllocationsAfter = allowed;
        const int result = LVJPGJpegEncoder(&id, {0, 48, 75, 24, 1, 64, 32, 300, 300});
        testhost::gFailAllocationsAfter = -1;
        EXPECT_EQ(result, -9) << allowed;
        EXPECT_EQ(id, 0);
    }
    // The first strip makes the decoder's work rows; without them it
    // fails, writes nothing and frees everything the id held.
    const long live = testhost::gLiveBlocks;
    int id = 0;
    ASSERT_EQ(LVJPGWriteJFIF(&id, s.data(), s.size(), 0, nullptr), 1);
    std::vector<uint8_t> buffer(64 * 3 * 32, 0x5A);
    testhost::gFailAllocationsAfter = 0;
    EXPECT_EQ(LVJPGJpegDecoderStrip(&id, buffer.data(), 24, 1, 0, 16, 64 * 3), -9);
    testhost::gFailAllocationsAfter = -1;
    EXPECT_EQ(id, 0);
    EXPECT_EQ(testhost::gLiveBlocks, live);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0x5A));
}

// ---- EXIF texts ----

std::string pil(const std::string &script)
{
    const std::string file = corpus::path("pil.py");
    FILE *f = std::fopen(file.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::string output;
    FILE *p = popen(("/usr/bin/python3 " + file).c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), p))
        output += buffer;
    pclose(p);
    return output;
}

Bytes withExif(const Bytes &stream, const char *software, const char *artist)
{
    EXIFIMAGEINFO info{};
    std::strncpy(info.Software, software, sizeof(info.Software) - 1);
    std::strncpy(info.Artist, artist, sizeof(info.Artist) - 1);
    Bytes out(stream.size() + kJpgExifSegmentMax);
    unsigned long size = out.size();
    if (LVJPGWriteEXIFImageInfo(&info, stream.data(), stream.size(), out.data(), &size) != 1)
        return {};
    out.resize(size);
    return out;
}

TEST_F(ImageIds, ExifTextsReadBackWithPil)
{
    const owncodec::Encoded e = owncodec::encode(corpus::makePage(32, 16, 3), 75, 48);
    ASSERT_EQ(e.result, 1);
    struct Texts {
        const char *software;
        const char *artist;
    };
    // One PIL run reads every file.
    std::string script = "from PIL import Image\n", expected;
    int n = 0;
    for (const Texts &t : {Texts{"abc", "Merrow scanning station 7"}, Texts{"Lumivex 1.0.0", ""}, Texts{"", "Ann"}}) {
        // Inserted twice: the second segment replaces the first.
        const Bytes once = withExif(e.stream, "old", "old artist");
        const Bytes s = withExif(once, t.software, t.artist);
        ASSERT_FALSE(s.empty());
        int app1 = 0;
        for (size_t i = 0; i + 1 < s.size(); ++i)
            app1 += s[i] == 0xFF && s[i + 1] == 0xE1;
        EXPECT_EQ(app1, 1);
        const std::string file = corpus::path("exif" + std::to_string(++n) + ".jpg");
        corpus::writeFile(file, s);
        script += "im = Image.open('" + file +
                  "')\nim.load()\ne = im.getexif()\nprint(repr(e.get(0x131, '')))\n"
                  "print(repr(e.get(0x13B, '')))\nprint(im.size)\n";
        expected += "'" + std::string(t.software) + "'\n'" + std::string(t.artist) + "'\n(32, 16)\n";

        EXIFIMAGEINFO read{};
        ASSERT_EQ(LVJPGReadEXIFImageInfo(&read, s.data(), s.size()), 1);
        EXPECT_STREQ(read.Software, t.software);
        EXPECT_STREQ(read.Artist, t.artist);
        EXPECT_EQ(owncodec::decode(s).result, 1);
    }
    EXPECT_EQ(pil(script), expected);
    // In place, with the destination capacity checked.
    Bytes buffer = e.stream;
    buffer.resize(e.stream.size() + kJpgExifSegmentMax);
    EXIFIMAGEINFO info{};
    std::strcpy(info.Artist, "in place");
    unsigned long size = e.stream.size() + 10;
    EXPECT_EQ(LVJPGWriteEXIFImageInfo(&info, buffer.data(), e.stream.size(), buffer.data(), &size), -2);
    size = buffer.size();
    ASSERT_EQ(LVJPGWriteEXIFImageInfo(&info, buffer.data(), e.stream.size(), buffer.data(), &size), 1);
    EXIFIMAGEINFO read{};
    ASSERT_EQ(LVJPGReadEXIFImageInfo(&read, buffer.data(), size), 1);
    EXPECT_STREQ(read.Artist, "in place");
}

TEST_F(ImageIds, ExifWrittenByPilIsRead)
{
    const std::string file = corpus::path("pil-exif.jpg");
    pil("from PIL import Image\nim = Image.new('RGB', (24, 16), (10, 200, 30))\n"
        "e = Image.Exif()\ne[0x131] = 'ab'\ne[0x13B] = 'A longer artist text'\n"
        "im.save('" +
        file + "', exif=e, dpi=(200, 200))\n");
    const Bytes s = corpus::readFile(file);
    ASSERT_FALSE(s.empty());
    EXIFIMAGEINFO read{};
    ASSERT_EQ(LVJPGReadEXIFImageInfo(&read, s.data(), s.size()), 1);
    EXPECT_STREQ(read.Software, "ab") << "a short text sits in the entry itself";
    EXPECT_STREQ(read.Artist, "A longer artist text");
    JPGJFIFINFO info{};
    ASSERT_EQ(LVJPGWriteJFIF(nullptr, s.data(), s.size(), 1, &info), 1);
    EXPECT_EQ(info.xResolution, 200);
    const owncodec::Decoded d = owncodec::decode(s);
    ASSERT_EQ(d.result, 1);
    EXPECT_LE(corpus::maxDifference(d.image, corpus::djpeg(s)), 1);

    // Without EXIF data the record is untouched.
    EXIFIMAGEINFO untouched{};
    std::strcpy(untouched.Artist, "keep");
    const owncodec::Encoded plain = owncodec::encode(corpus::makePage(8, 8, 1), 75, 0);
    EXPECT_EQ(LVJPGReadEXIFImageInfo(&untouched, plain.stream.data(), plain.stream.size()), 1);
    EXPECT_STREQ(untouched.Artist, "keep");
    const Bytes noStart = {0x00, 0x01, 0x02};
    EXPECT_EQ(LVJPGReadEXIFImageInfo(&untouched, noStart.data(), noStart.size()), -302);
}

TEST_F(ImageIds, ExifTextOutsideTheSegmentIsDamaged)
{
    const owncodec::Encoded e = owncodec::encode(corpus::makePage(8, 8, 1), 75, 0);
    Bytes s = withExif(e.stream, "", "A text longer than four");
    // Point the Artist text past the segment.
    size_t app1 = 0;
    while (!(s[app1] == 0xFF && s[app1 + 1] == 0xE1))
        ++app1;
    const size_t tiff = app1 + 10;
    s[tiff + 8 + 2 + 8] = 0x7F; // high byte of the entry's value offset
    EXIFIMAGEINFO read{};
    EXPECT_EQ(LVJPGReadEXIFImageInfo(&read, s.data(), s.size()), -302);
}

} // namespace
