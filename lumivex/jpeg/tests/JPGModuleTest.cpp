// Tests of the module state, the own-codec dispatch, the JFIF strip writer
// and the range histograms.
#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>

#include "JPGHost.h"
#include "JPGTestCorpus.h"
#include "JPGTestHost.h"
#include "crop/JPGRangeHistogram.h"
#include "dispatch/JPGDispatch.h"
#include "jfif/JFIFWriter.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

class Module : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        jpgInitialize();
        jpgReset(nullptr, 1);
    }
    void TearDown() override
    {
        jpgReset(nullptr, 1);
        jpgtesthost::gFailAllocationsAfter = -1;
    }
};

TEST(ModuleMessages, MapEveryTableRow)
{
    struct Row {
        int32_t msg;
        int64_t result;
        int64_t status;
    };
    const Row rows[] = {
        {1, 0, 0},
        {5, 0, 0},
        {0, 0, 0},
        {-2, -4003, -1007},
        {-3, -4004, -1015},
        {-4, -4002, -1007},
        {-6, -4005, -1015},
        {-9, -4001, -1012},
        {-10, -4003, -1013},
        {-301, 0, -1007},
        {-302, -4005, -1007},
        {-8, -4000, -1007},
        {-77, -4000, -1007},
    };
    for (const Row &row : rows) {
        int64_t status = 12345;
        EXPECT_EQ(jpgGetLVMessage(row.msg, &status), row.result) << row.msg;
        EXPECT_EQ(status, row.status) << row.msg;
    }
    EXPECT_EQ(jpgGetLVMessage(-301, nullptr), 0);
}

TEST_F(Module, AssignTakesTheLowestFreeIdAndEndsTheOldImage)
{
    uint8_t a = 0, b = 0;
    int64_t status = -1;
    ASSERT_EQ(jpgAssign(&a, &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(jpgAssign(&b, &status), 0);
    EXPECT_NE(a, b);
    const uint8_t old = a;
    jpgSlot(old).nljCoderType = kCoderNone;
    ASSERT_EQ(jpgAssign(&a, &status), 0); // ends `old`, takes the lowest free id: `old` again
    EXPECT_EQ(a, old);
    EXPECT_LT(jpgAssign(nullptr, &status), 0);
    // Every id taken: busy.
    std::vector<uint8_t> ids(kJpgMaxId, 0);
    int taken = 0;
    for (uint8_t &id : ids)
        if (jpgAssign(&id, &status) == 0)
            ++taken;
    EXPECT_EQ(taken, kJpgMaxId - 2);
    uint8_t extra = 0;
    EXPECT_EQ(jpgAssign(&extra, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(extra, 0);
}

TEST_F(Module, ResetWithoutTargetChangesNothing)
{
    uint8_t id = 0;
    ASSERT_EQ(jpgAssign(&id, nullptr), 0);
    jpgSlot(id).lljImagePosY = 7;
    jpgReset(nullptr, 0);
    EXPECT_EQ(jpgSlot(id).lljImagePosY, 7);
    uint8_t copy = id;
    jpgReset(&copy, 0);
    EXPECT_EQ(copy, 0);
    EXPECT_EQ(jpgSlot(id).lljImagePosY, 0);
}

TEST_F(Module, LockFlagSuppressesTheMutex)
{
    jpgLock(1);
    jpgLock(1); // would deadlock if it locked
    jpgUnlock(1);
    jpgLock(0);
    jpgUnlock(0);
    jpgDecoderRun();
    EXPECT_EQ(jpgDecoderIsRunning(), 1);
    jpgDecoderStop();
    EXPECT_EQ(jpgDecoderIsRunning(), 0);
    EXPECT_EQ(jpgDoRunIntelJpeg(), 0);
}

// ---------------------------------------------------------------- dispatch

struct OwnDecode {
    int64_t result = 0, status = 0, bits = 0, width = 0, height = 0, bpl = 0, xRes = 0, yRes = 0;
};

OwnDecode ownStrip(uint8_t *id, const std::vector<uint8_t> &stream, uint8_t **out, int64_t posY, int64_t lines,
                   int64_t seq)
{
    OwnDecode d;
    JpgDecodeGeometry g;
    d.result = jpgDecoder(jpgtest::decodeRequest(id, stream, seq, out, posY, lines), &g, &d.status);
    d.bits = g.bits;
    d.width = g.width;
    d.height = g.height;
    d.bpl = g.bytesPerLine;
    d.xRes = g.xRes;
    d.yRes = g.yRes;
    return d;
}

TEST_F(Module, OwnDecoderStripsFollowTheImage)
{
    const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(48, 100, 3), "-sample 2x2");
    uint8_t id = 0;
    uint8_t *whole = nullptr;
    OwnDecode d = ownStrip(&id, stream, &whole, 0, 0, 4);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(d.bits, 32);
    EXPECT_EQ(d.bpl, 4 * 48);
    std::vector<uint8_t> stacked;
    for (int64_t y = 0; y < 100; y += 16) {
        uint8_t *strip = nullptr;
        d = ownStrip(&id, stream, &strip, y, 16, 4);
        ASSERT_EQ(d.result, 0) << y;
        EXPECT_EQ(id == 0, y + 16 >= 100) << y;
        stacked.insert(stacked.end(), strip, strip + std::min<int64_t>(16, 100 - y) * d.bpl);
        jpgHostFree(strip);
    }
    EXPECT_EQ(0, std::memcmp(stacked.data(), whole, stacked.size()));
    jpgHostFree(whole);

    // Strip sizes and positions that do not continue the image are refused.
    uint8_t *out = nullptr;
    d = ownStrip(&id, stream, &out, 0, 10, 1);
    EXPECT_EQ(d.result, ERR_BADVALUE);
    EXPECT_EQ(d.status, SS_ILLEGALDATA);
    EXPECT_EQ(out, nullptr);
    d = ownStrip(&id, stream, &out, 0, 16, 1);
    ASSERT_EQ(d.result, 0);
    jpgHostFree(out);
    out = nullptr;
    d = ownStrip(&id, stream, &out, 32, 0, 1); // whole image, but not at the top
    EXPECT_EQ(d.result, ERR_BADVALUE);
    EXPECT_EQ(id, 0);
    d = ownStrip(&id, stream, &out, 0, 16, 1);
    ASSERT_EQ(d.result, 0);
    jpgHostFree(out);
    out = nullptr;
    d = ownStrip(&id, stream, &out, 32, 16, 1); // skips lines 16..31
    EXPECT_LT(d.result, 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Module, OwnDecoderReportsLayoutsAndRefusesNulls)
{
    const std::vector<uint8_t> colour = corpus::cjpeg(corpus::makePage(20, 20, 3), "");
    const std::vector<uint8_t> gray = corpus::cjpeg(corpus::makePage(20, 20, 1), "");
    struct Row {
        const std::vector<uint8_t> *stream;
        int64_t seq, bits;
    };
    const Row rows[] = {{&colour, 4, 32}, {&colour, 0, 24}, {&colour, 3, 24}, {&gray, 5, 8}};
    for (const Row &row : rows) {
        uint8_t id = 0;
        uint8_t *out = nullptr;
        const OwnDecode d = ownStrip(&id, *row.stream, &out, 0, 0, row.seq);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.bits, row.bits) << row.seq;
        EXPECT_EQ(d.bpl, row.bits / 8 * 20);
        jpgHostFree(out);
    }
    JPGJFIFINFO v;
    std::memset(&v, 0x5A, sizeof v);
    int64_t status = 0;
    EXPECT_EQ(jpgGetJFIFImageInfo(nullptr, 10, &v, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    for (long x : {v.bitsPerPixel, v.width, v.height, v.xResolution, v.yResolution, v.lMCUCount, v.lStripCount,
                   v.lStripMCUCount, v.lMCUWidth, v.lMCUHeight})
        EXPECT_EQ(x, 0);
    EXPECT_EQ(jpgGetJFIFImageInfo(colour.data(), colour.size(), &v, &status), 0);
    EXPECT_EQ(v.bitsPerPixel, 24);
    EXPECT_EQ(v.width, 20);
    EXPECT_EQ(v.height, 20);
}

TEST_F(Module, OwnEncoderChecksBeforeEncodingAndChecksCapacity)
{
    const corpus::Image page = corpus::makePage(64, 48, 3);
    uint8_t *out = nullptr;
    uint64_t size = 0;
    int64_t status = 0;
    EXPECT_EQ(jpgEncoder({page.pixels.data(), 0, 0x45, 24, 1, 64, 48, 192, 300, 300}, &out, &size, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(jpgEncoder({page.pixels.data(), 0, 0x0F, 16, 1, 64, 48, 192, 300, 300}, &out, &size, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(jpgEncoder({page.pixels.data(), 0, 0x1C, 24, 1, 64, 48, 192, 300, 300}, &out, &size, &status), 0);
    ASSERT_GT(size, 0u);
    const std::vector<uint8_t> stream(out, out + size);
    jpgHostFree(out);
    EXPECT_TRUE(jpgtest::djpegStrict(stream));
    EXPECT_GT(corpus::psnr(jpgtest::djpegDefault(stream), page), 30.0);
    // A bare stream (a strip only copied on) has the same bytes, without
    // the headroom grown behind an ordinary one.
    out = nullptr;
    ASSERT_EQ(jpgEncoder({page.pixels.data(), 0, 0x1C, 24, 1, 64, 48, 192, 300, 300}, &out, &size, &status), 0);
    EXPECT_GE(malloc_usable_size(out), size + kJpgStreamHeadroom);
    jpgHostFree(out);
    out = nullptr;
    JpgEncodeRequest bare{page.pixels.data(), 0, 0x1C, 24, 1, 64, 48, 192, 300, 300};
    bare.bareStream = true;
    ASSERT_EQ(jpgEncoder(bare, &out, &size, &status), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + size), stream);
    EXPECT_LT(malloc_usable_size(out), size + kJpgStreamHeadroom);
    jpgHostFree(out);
    // A caller's destination that cannot hold the stream stays untouched.
    std::vector<uint8_t> small(100, 0x5A);
    out = small.data();
    size = small.size();
    EXPECT_EQ(jpgEncoder({page.pixels.data(), 0, 0x1C, 24, 1, 64, 48, 192, 300, 300}, &out, &size, &status), ERR_FAIL);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_EQ(size, 0u);
}

TEST_F(Module, ExifTextsAreWrittenAndReadBack)
{
    const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(32, 32, 3), "");
    EXIFINFO info{};
    std::string longText(300, 'S');
    std::memcpy(info.Software, longText.data(), sizeof(info.Software));
    std::strcpy(info.Artist, "Al");
    uint8_t *out = nullptr;
    uint64_t size = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgWriteEXIFImageInfo(stream.data(), stream.size(), &out, &size, &info, &status), 0);
    const std::vector<uint8_t> tagged(out, out + size);
    jpgHostFree(out);
    EXIFINFO back{};
    ASSERT_EQ(jpgReadEXIFImageInfo(tagged.data(), tagged.size(), &back, &status), 0);
    EXPECT_EQ(std::string(back.Software, sizeof(back.Software)), std::string(256, 'S'));
    EXPECT_STREQ(back.Artist, "Al");
    const std::string pil = jpgtest::python(
        tagged, "import sys\nfrom PIL import Image\ne=Image.open(sys.argv[1]).getexif()\nprint(len(e.get(0x131,'')), "
                "e.get(0x13B))\n");
    EXPECT_EQ(pil, "256 Al\n");
    // Texts other tools store inline are read too.
    EXIFINFO other{};
    const std::vector<uint8_t> foreign = jpgtest::withExif(stream, "Abc", "Longer artist");
    ASSERT_EQ(jpgReadEXIFImageInfo(foreign.data(), foreign.size(), &other, &status), 0);
    EXPECT_STREQ(other.Software, "Abc");
    EXPECT_STREQ(other.Artist, "Longer artist");
    EXPECT_EQ(jpgReadEXIFImageInfo(nullptr, 1, &other, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
}

// ---------------------------------------------------------------- strip writer

std::vector<uint8_t> finished(const JFIF &r) { return std::vector<uint8_t>(r.pJFIF, r.pJFIF + r.nJFIFSize); }

// Bytes of the entropy-coded data of a complete stream (after SOS, before EOI).
std::vector<uint8_t> entropyData(const std::vector<uint8_t> &s)
{
    size_t pos = 2;
    while (pos + 4 <= s.size()) {
        const uint8_t marker = s[pos + 1];
        const size_t length = (size_t(s[pos + 2]) << 8) | s[pos + 3];
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    return std::vector<uint8_t>(s.begin() + static_cast<long>(pos), s.end() - 2);
}

// The library's own decode of a whole stream (its own codec, as the
// JpegDecoder export decodes without libjpeg-turbo), gray or RGB; an empty
// image when it refuses the stream.
corpus::Image libraryDecode(const std::vector<uint8_t> &stream)
{
    jpgInitialize();
    uint8_t id = 0;
    uint8_t *out = nullptr;
    const OwnDecode d = ownStrip(&id, stream, &out, 0, 0, 1);
    corpus::Image image;
    if (d.result == 0 && out != nullptr)
        image = jpgtest::toRgb(out, static_cast<int>(d.width), static_cast<int>(d.height), d.bpl, d.bits == 8 ? 0 : 1);
    jpgHostFree(out);
    return image;
}

bool sameImage(const corpus::Image &a, const corpus::Image &b)
{
    return a.width == b.width && a.height == b.height && a.channels == b.channels && a.pixels == b.pixels;
}

// A gray page cut into strips of `rows` lines, each coded by cjpeg with
// `options`; and the strips decoded one by one with djpeg's defaults and
// with the library, and stacked, which the joined strips must decode to.
struct CodedStrips {
    std::vector<std::vector<uint8_t>> streams;
    std::vector<uint8_t> stacked;
    std::vector<uint8_t> libraryStacked;
};

CodedStrips codedStrips(const corpus::Image &page, int rows, const std::string &options)
{
    CodedStrips c;
    for (int y = 0; y < page.height; y += rows) {
        corpus::Image strip{page.width, rows, 1, {}};
        strip.pixels.assign(page.pixels.begin() + y * page.width, page.pixels.begin() + (y + rows) * page.width);
        c.streams.push_back(corpus::cjpeg(strip, options));
        const corpus::Image d = jpgtest::djpegDefault(c.streams.back());
        c.stacked.insert(c.stacked.end(), d.pixels.begin(), d.pixels.end());
        const corpus::Image l = libraryDecode(c.streams.back());
        c.libraryStacked.insert(c.libraryStacked.end(), l.pixels.begin(), l.pixels.end());
    }
    return c;
}

TEST(JFIFWriter, RestartIntervalOfAStrip)
{
    int32_t dri = 0;
    EXPECT_EQ(jpgJFIFGetDRI(0x30, 24, 2480, 128, &dri), 1);
    EXPECT_EQ(dri, 1240);
    EXPECT_EQ(jpgJFIFGetDRI(0x30, 24, 2480, 120, &dri), -2);
    EXPECT_EQ(jpgJFIFGetDRI(0, 1, 2480, 128, &dri), -4);
    EXPECT_EQ(jpgJFIFGetDRI(0x10, 24, 17, 16, &dri), 1);
    EXPECT_EQ(dri, 2 * 2);
    EXPECT_EQ(jpgJFIFGetDRI(0, 8, 65535, 65520, &dri), -2); // 65536 MCUs or more
}

TEST(JFIFWriter, StripsJoinedWithRestartMarkersDecodeLikeTheStackedStrips)
{
    const corpus::Image page = corpus::makePage(120, 160, 3);
    for (const char *sampling : {"2x2", "2x1", "1x1"}) {
        SCOPED_TRACE(sampling);
        JFIF r{};
        r.nBitPerPixel = 24;
        r.nWidth = 120;
        r.nHeight = 160;
        r.nResolutionX = r.nResolutionY = 300;
        r.nDRI = -1;
        std::vector<uint8_t> stacked, libraryStacked;
        for (int y = 0; y < 160; y += 32) {
            corpus::Image strip{120, 32, 3, {}};
            strip.pixels.assign(page.pixels.begin() + y * 120 * 3, page.pixels.begin() + (y + 32) * 120 * 3);
            const std::vector<uint8_t> s = corpus::cjpeg(strip, std::string("-sample ") + sampling);
            // Without smoothing: interpolating chroma across a strip boundary
            // is what separate decodes cannot do.
            const corpus::Image decoded = corpus::djpeg(s);
            stacked.insert(stacked.end(), decoded.pixels.begin(), decoded.pixels.end());
            const corpus::Image own = libraryDecode(s);
            libraryStacked.insert(libraryStacked.end(), own.pixels.begin(), own.pixels.end());
            ASSERT_EQ(jpgJFIFWrite(&r, s.data(), static_cast<int64_t>(s.size()), y + 32 == 160), 1);
        }
        const std::vector<uint8_t> joined = finished(r);
        EXPECT_TRUE(jpgtest::djpegStrict(joined));
        const corpus::Image decoded = corpus::djpeg(joined);
        EXPECT_EQ(decoded.height, 160);
        EXPECT_TRUE(decoded.pixels == stacked);
        const corpus::Image own = libraryDecode(joined);
        EXPECT_EQ(own.height, 160);
        EXPECT_TRUE(own.pixels == libraryStacked);
        jpgJFIFFree(&r);
        EXPECT_EQ(r.pJFIFMem, nullptr);
    }
}

TEST(JFIFWriter, RestartMarkersInsideStripsCountOn)
{
    // Strips with restart intervals of their own: every strip numbers its
    // markers from RST0; joined, the numbering must run on.
    const corpus::Image page = corpus::makePage(64, 96, 1);
    JFIF r{};
    r.nBitPerPixel = 8;
    r.nWidth = 64;
    r.nHeight = 96;
    r.nDRI = -1;
    const CodedStrips strips = codedStrips(page, 16, "-restart 4B"); // 16 MCUs: 4 intervals
    for (size_t k = 0; k < strips.streams.size(); ++k) {
        const std::vector<uint8_t> &s = strips.streams[k];
        ASSERT_EQ(jpgJFIFWrite(&r, s.data(), static_cast<int64_t>(s.size()), k + 1 == strips.streams.size()), 1);
    }
    const std::vector<uint8_t> joined = finished(r);
    EXPECT_TRUE(jpgtest::djpegStrict(joined));
    EXPECT_TRUE(jpgtest::djpegDefault(joined).pixels == strips.stacked);
    ASSERT_EQ(strips.libraryStacked.size(), page.pixels.size());
    EXPECT_TRUE(libraryDecode(joined).pixels == strips.libraryStacked);
    jpgJFIFFree(&r);
}

TEST(JFIFWriter, BareStripsGetAHeaderAndRestartMarkers)
{
    // Bare data of three single-interval strips, cut out of three gray
    // streams made with the standard tables.
    const corpus::Image page = corpus::makePage(64, 48, 1);
    const CodedStrips strips = codedStrips(page, 16, "-quality 50");
    std::vector<std::vector<uint8_t>> bare;
    for (const std::vector<uint8_t> &s : strips.streams)
        bare.push_back(entropyData(s));
    // cjpeg -quality 50 uses the standard's example tables as they are.
    static constexpr uint8_t kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                          14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                          18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    JFIF r{};
    r.nBitPerPixel = 8;
    r.nWidth = 64;
    r.nHeight = 48;
    r.nHeightStrip = 16;
    r.nResolutionX = r.nResolutionY = 200;
    r.nDRI = 100;
    r.pLumaTable = kLuma;
    for (size_t k = 0; k < bare.size(); ++k)
        ASSERT_EQ(jpgJFIFWrite(&r, bare[k].data(), static_cast<int64_t>(bare[k].size()), k + 1 == bare.size()), 1);
    const std::vector<uint8_t> joined = finished(r);
    // Interval recomputed: 8 x 2 MCUs per strip; RST0 and RST1 between.
    const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 16};
    EXPECT_NE(std::search(joined.begin(), joined.end(), std::begin(dri), std::end(dri)), joined.end());
    const corpus::Image decoded = jpgtest::djpegDefault(joined);
    EXPECT_TRUE(jpgtest::djpegStrict(joined));
    EXPECT_TRUE(decoded.pixels == strips.stacked);
    ASSERT_EQ(strips.libraryStacked.size(), page.pixels.size());
    EXPECT_TRUE(libraryDecode(joined).pixels == strips.libraryStacked);
    jpgJFIFFree(&r);

    // Without an interval bare data are simply concatenated.
    JFIF plain{};
    plain.nBitPerPixel = 8;
    plain.nWidth = 64;
    plain.nHeight = 48;
    plain.pLumaTable = kLuma;
    const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    ASSERT_EQ(jpgJFIFWrite(&plain, a, 3, 0), 1);
    ASSERT_EQ(jpgJFIFWrite(&plain, b, 2, 1), 1);
    const std::vector<uint8_t> out = finished(plain);
    const uint8_t joinedData[] = {1, 2, 3, 4, 5, 0xFF, 0xD9};
    EXPECT_TRUE(std::equal(std::begin(joinedData), std::end(joinedData), out.end() - 7));
    jpgJFIFFree(&plain);
}

TEST(JFIFWriter, FirstStripHeaderIsKeptAndPatched)
{
    const corpus::Image strip = corpus::makePage(80, 128, 3);
    std::vector<uint8_t> s = jpgtest::withExif(corpus::cjpeg(strip, "-sample 2x2"), "Scanner", "Me");
    // A second APP1 that is not EXIF (XMP-like) is left out as well.
    const uint8_t xmp[] = {0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', ':', '/'};
    s.insert(s.begin() + 2, std::begin(xmp), std::end(xmp));
    JFIF r{};
    r.nBitPerPixel = 24;
    r.nWidth = 80;
    r.nHeight = 3300;
    r.nDRI = -1;
    r.nResolutionX = r.nResolutionY = 150;
    ASSERT_EQ(jpgJFIFWrite(&r, s.data(), static_cast<int64_t>(s.size()), 1), 1);
    const std::vector<uint8_t> out = finished(r);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[3], 0xE0); // the writer's own APP0 ...
    EXPECT_EQ((out[14] << 8) | out[15], 150);
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
    EXPECT_EQ(std::search(out.begin(), out.end(), std::begin(exif), std::end(exif)), out.end());
    // ... and the kept frame header carries the image height.
    const uint8_t sof[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 3300 >> 8, 3300 & 0xFF};
    EXPECT_NE(std::search(out.begin(), out.end(), std::begin(sof), std::end(sof)), out.end());
    jpgJFIFFree(&r);
}

// A complete strip ends with the marker that ends its scan's data: what
// follows its EOI is not joined, and segments are skipped by their
// lengths, whatever bytes they hold.
TEST(JFIFWriter, StripEndsAtTheEndOfItsImage)
{
    const corpus::Image page = corpus::makePage(64, 32, 1);
    const CodedStrips coded = codedStrips(page, 16, "");
    const std::vector<std::vector<uint8_t>> &strips = coded.streams;
    const std::vector<uint8_t> &stacked = coded.stacked;
    const auto join = [](const std::vector<std::vector<uint8_t>> &parts) {
        JFIF r{};
        r.nBitPerPixel = 8;
        r.nWidth = 64;
        r.nHeight = 32;
        r.nDRI = -1;
        std::vector<uint8_t> out;
        bool written = true;
        for (size_t k = 0; k < parts.size() && written; ++k)
            written =
                jpgJFIFWrite(&r, parts[k].data(), static_cast<int64_t>(parts[k].size()), k + 1 == parts.size()) == 1;
        if (written)
            out = finished(r);
        jpgJFIFFree(&r);
        return out;
    };
    const std::vector<uint8_t> plain = join(strips);
    ASSERT_TRUE(jpgtest::djpegStrict(plain));
    ASSERT_TRUE(jpgtest::djpegDefault(plain).pixels == stacked);
    ASSERT_EQ(coded.libraryStacked.size(), page.pixels.size());
    ASSERT_TRUE(libraryDecode(plain).pixels == coded.libraryStacked);

    const std::vector<uint8_t> comment{0xFF, 0xFE, 0x00, 0x06, 'a', 0xFF, 0xD9, 'b'};
    struct Case {
        const char *name;
        std::vector<uint8_t> (*change)(std::vector<uint8_t> strip, const std::vector<uint8_t> &comment);
    };
    const Case cases[] = {
        {"padding after the EOI, with an EOI in it",
         [](std::vector<uint8_t> s, const std::vector<uint8_t> &) {
             s.insert(s.end(), {0x00, 0x00, 0xFF, 0xD9, 0x00});
             return s;
         }},
        {"another image appended",
         [](std::vector<uint8_t> s, const std::vector<uint8_t> &) {
             const std::vector<uint8_t> copy = s;
             s.insert(s.end(), copy.begin(), copy.end());
             return s;
         }},
        {"a comment holding an EOI before the scan",
         [](std::vector<uint8_t> s, const std::vector<uint8_t> &c) {
             s.insert(s.begin() + 2, c.begin(), c.end());
             return s;
         }},
        {"a comment holding an EOI after the scan",
         [](std::vector<uint8_t> s, const std::vector<uint8_t> &c) {
             s.insert(s.end() - 2, c.begin(), c.end());
             return s;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> changed;
        for (const std::vector<uint8_t> &s : strips)
            changed.push_back(c.change(s, comment));
        const std::vector<uint8_t> joined = join(changed);
        // The same stream as from the plain strips, which djpeg reads
        // without complaint as the stacked strips.
        EXPECT_TRUE(joined == plain);
        EXPECT_TRUE(jpgtest::djpegStrict(joined));
        EXPECT_TRUE(jpgtest::djpegDefault(joined).pixels == stacked);
    }
}

// What an image holds after its first scan's data is its own and stays
// with it: the DNL segment that gives a frame without a height its height
// (the kept frame header gets it too, so that every decoder reads the
// lines), and the later scans of a progressive image. Such a strip is its
// image whole: no strip is joined to it, before it or after it.
TEST(JFIFWriter, AnImagesSegmentsAfterItsFirstScanStayWithIt)
{
    struct Case {
        const char *name;
        int channels;
        const char *options;
        const char *plan; // the layout of a DNL stream; none: cjpeg's stream as it is
        int32_t dri;
        int32_t height;
    };
    const Case cases[] = {
        {"gray, height in a DNL segment", 1, "", "F0 S L48", 0, 0},
        {"gray, height in a DNL segment, interval asked for", 1, "", "F0 S L48", -1, 0},
        {"colour 4:2:0, height in a DNL segment, the caller's height", 3, "-sample 2x2", "F0 S L48", -1, 48},
        {"gray progressive", 1, "-progressive", nullptr, -1, 48},
        {"colour progressive", 3, "-progressive -sample 2x2", nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const corpus::Image page = corpus::makePage(64, 48, c.channels);
        const std::vector<uint8_t> plain = corpus::cjpeg(page, c.options);
        const std::vector<uint8_t> input = c.plan != nullptr ? corpus::relayout(plain, c.plan) : plain;
        ASSERT_FALSE(input.empty());
        // djpeg reads no DNL segment: its reference is the same data with
        // the height in the frame header.
        const corpus::Image reference = jpgtest::djpegDefault(plain);
        ASSERT_EQ(reference.height, 48);
        const corpus::Image libraryReference = libraryDecode(input);
        JFIF r{};
        r.nBitPerPixel = 8 * c.channels;
        r.nWidth = 64;
        r.nHeight = c.height;
        r.nDRI = c.dri;
        ASSERT_EQ(jpgJFIFWrite(&r, input.data(), static_cast<int64_t>(input.size()), 1), 1);
        const std::vector<uint8_t> out = finished(r);
        jpgJFIFFree(&r);
        EXPECT_TRUE(jpgtest::djpegStrict(out));
        EXPECT_TRUE(sameImage(jpgtest::djpegDefault(out), reference));
        // The own codec reads the DNL stream (48 lines) but no progressive one.
        EXPECT_EQ(libraryReference.height, c.plan != nullptr ? 48 : 0);
        EXPECT_TRUE(sameImage(libraryDecode(out), libraryReference));

        // Joined to another strip, before or after it: refused.
        for (const bool first : {true, false}) {
            SCOPED_TRACE(first ? "joined after it" : "joined before it");
            const std::vector<uint8_t> &a = first ? input : plain, &b = first ? plain : input;
            JFIF joined{};
            joined.nBitPerPixel = 8 * c.channels;
            joined.nWidth = 64;
            joined.nDRI = -1;
            ASSERT_EQ(jpgJFIFWrite(&joined, a.data(), static_cast<int64_t>(a.size()), 0), 1);
            EXPECT_EQ(jpgJFIFWrite(&joined, b.data(), static_cast<int64_t>(b.size()), 1), -4);
            jpgJFIFFree(&joined);
        }
    }
}

// A frame of height 0 whose DNL segment is missing, cut short (its length
// and no height) or says 0 holds no lines: completing it is refused (-4),
// whether the strip is kept as it is or asked to be joined, unless the
// caller gives the page's height, which the frame then carries (without an
// interval, once the strip is taken).
TEST(JFIFWriter, AnImageOfNoLinesIsRefused)
{
    const corpus::Image page = corpus::makePage(40, 32, 1);
    const std::vector<uint8_t> plain = corpus::cjpeg(page, "");
    std::vector<uint8_t> cut = corpus::relayout(plain, "F0 S L0");
    ASSERT_GT(cut.size(), 4u);
    cut.resize(cut.size() - 4); // FF DC 00 04, then the stream ends
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
    };
    const Case cases[] = {
        {"no DNL segment", corpus::relayout(plain, "F0 S")},
        {"a DNL segment of 0 lines", corpus::relayout(plain, "F0 S L0")},
        {"a DNL segment cut short", cut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.stream.empty());
        for (const int32_t dri : {0, -1}) {
            JFIF r{};
            r.nBitPerPixel = 8;
            r.nWidth = 40;
            r.nDRI = dri;
            EXPECT_EQ(jpgJFIFWrite(&r, c.stream.data(), static_cast<int64_t>(c.stream.size()), 1), -4) << dri;
            jpgJFIFFree(&r);
        }
        // The page's height from the caller: the frame carries it.
        JFIF r{};
        r.nBitPerPixel = 8;
        r.nWidth = 40;
        r.nHeight = 32;
        r.nDRI = -1;
        ASSERT_EQ(jpgJFIFWrite(&r, c.stream.data(), static_cast<int64_t>(c.stream.size()), 1), 1);
        const std::vector<uint8_t> out = finished(r);
        jpgJFIFFree(&r);
        EXPECT_TRUE(sameImage(jpgtest::djpegDefault(out), jpgtest::djpegDefault(plain)));
        // Without an interval (nDRI 0) the first strip is the whole image:
        // its frame's height, 0 here, replaces a height given before it, and
        // the completion is refused; a height given once the strip is taken
        // is the one the frame carries.
        for (const bool heightFirst : {true, false}) {
            SCOPED_TRACE(heightFirst ? "height before the strip" : "height after the strip");
            JFIF z{};
            z.nBitPerPixel = 8;
            z.nWidth = 40;
            z.nHeight = heightFirst ? 32 : 0;
            ASSERT_EQ(jpgJFIFWrite(&z, c.stream.data(), static_cast<int64_t>(c.stream.size()), 0), 1);
            EXPECT_EQ(z.nHeight, 0);
            z.nHeight = heightFirst ? z.nHeight : 32;
            const int completed = jpgJFIFWrite(&z, nullptr, 0, 1);
            if (heightFirst) {
                EXPECT_EQ(completed, -4);
            } else {
                ASSERT_EQ(completed, 1);
                EXPECT_TRUE(sameImage(jpgtest::djpegDefault(finished(z)), jpgtest::djpegDefault(plain)));
            }
            jpgJFIFFree(&z);
        }
    }
}

TEST(JFIFWriter, StripsThatCannotBeJoinedAreRefused)
{
    const corpus::Image page = corpus::makePage(64, 32, 3);
    corpus::Image top{64, 24, 3, std::vector<uint8_t>(page.pixels.begin(), page.pixels.begin() + 64 * 24 * 3)};
    const std::vector<uint8_t> ragged = corpus::cjpeg(top, "-sample 2x2"); // 24 lines: not whole 16-line rows
    const std::vector<uint8_t> whole = corpus::cjpeg(page, "-sample 2x2");
    const std::vector<uint8_t> otherTables = corpus::cjpeg(page, "-sample 2x2 -quality 20");
    const std::vector<uint8_t> otherSampling = corpus::cjpeg(page, "-sample 1x1");
    // 4 x 2 MCUs of 16 x 16: an interval of 3 leaves the last one short.
    const std::vector<uint8_t> partialInterval = corpus::cjpeg(page, "-sample 2x2 -restart 3B");
    struct Case {
        const char *name;
        const std::vector<uint8_t> *first;
        const std::vector<uint8_t> *second;
        int32_t dri;
        int expected;
    };
    const Case cases[] = {
        {"after a ragged strip", &ragged, &whole, -1, -4},
        {"other quantisation tables", &whole, &otherTables, -1, -4},
        {"other sampling", &whole, &otherSampling, -1, -4},
        {"two streams without interval", &whole, &whole, 0, -6},
        {"matching strip", &whole, &whole, -1, 1},
        {"partial restart interval", &partialInterval, &partialInterval, -1, -4},
    };
    for (const Case &c : cases) {
        JFIF r{};
        r.nBitPerPixel = 24;
        r.nWidth = 64;
        r.nDRI = c.dri;
        ASSERT_EQ(jpgJFIFWrite(&r, c.first->data(), static_cast<int64_t>(c.first->size()), 0), 1) << c.name;
        EXPECT_EQ(jpgJFIFWrite(&r, c.second->data(), static_cast<int64_t>(c.second->size()), 1), c.expected) << c.name;
        jpgJFIFFree(&r);
    }
    // A caller's buffer does not grow; a damaged header is refused.
    uint8_t buffer[1100];
    JFIF small{};
    small.pJFIF = buffer;
    small.nJFIFMemSize = sizeof(buffer);
    small.nBitPerPixel = 24;
    small.nWidth = 64;
    EXPECT_EQ(jpgJFIFWrite(&small, whole.data(), static_cast<int64_t>(whole.size()), 1), -6);
    jpgJFIFFree(&small);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 30);
    cut[4] = 0x7F; // APP0 length past the strip's end
    JFIF damaged{};
    damaged.nBitPerPixel = 24;
    damaged.nWidth = 64;
    EXPECT_EQ(jpgJFIFWrite(&damaged, cut.data(), static_cast<int64_t>(cut.size()), 1), -4);
    jpgJFIFFree(&damaged);
    EXPECT_EQ(jpgJFIFWrite(nullptr, nullptr, 0, 1), -2);
}

// ---------------------------------------------------------------- histograms

TEST(RangeHistogram, PositionOfActivity)
{
    std::vector<uint32_t> h(400, 0);
    for (int k = 100; k < 200; ++k)
        h[k] = 5;
    int32_t first = -1, last = -1;
    EXPECT_EQ(jpgGetPosition(h.data(), 400, 0, 1, 1, &first, &last), 1);
    EXPECT_EQ(first, 100);
    EXPECT_EQ(last, 200);
    EXPECT_EQ(jpgGetPosition(h.data(), 400, 0, 1, 150, &first, &last), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 400);
    EXPECT_EQ(jpgGetPosition(h.data(), 400, 2, 25, 1, &first, &last), 1); // window of 5 x 5
    EXPECT_EQ(first, 102);
    EXPECT_EQ(last, 198);
    EXPECT_EQ(jpgGetPosition(h.data(), 0, 0, 1, 1, &first, &last), -2);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

TEST(RangeHistogram, DocumentOnABackgroundIsFound)
{
    // 300 dpi page: white background, a gray document in the middle.
    const int w = 1200, h = 400;
    std::vector<uint8_t> page(size_t(w) * h * 3, 240);
    for (int y = 100; y < 300; ++y)
        for (int x = 300; x < 900; ++x)
            for (int c = 0; c < 3; ++c)
                page[(size_t(y) * w + x) * 3 + c] = 120;
    std::vector<uint32_t> columns(w, 0), lines(h, 0);
    std::vector<int32_t> background(w, 0);
    for (int y = 0; y < h; y += 100)
        ASSERT_EQ(jpgPositionHistogram({page.data() + size_t(y) * w * 3, 8, 3, 1, w, h, w * 3, 300, 300, y, 100, 4},
                                       {columns.data(), lines.data(), background.data()}),
                  1);
    EXPECT_EQ(background[10], 240);
    int32_t first = 0, last = 0;
    ASSERT_EQ(jpgGetPosition(columns.data(), w, 0, 1, 10, &first, &last), 1);
    EXPECT_EQ(first, 300);
    EXPECT_EQ(last, 900);
    ASSERT_EQ(jpgGetPosition(lines.data(), h, 0, 1, 10, &first, &last), 1);
    EXPECT_EQ(first, 100);
    EXPECT_EQ(last, 300);
    // A blank page leaves both histograms empty: the whole range.
    std::vector<uint8_t> blank(size_t(w) * 100 * 3, 240);
    std::vector<uint32_t> c2(w, 0), l2(100, 0);
    std::vector<int32_t> b2(w, 0);
    ASSERT_EQ(jpgPositionHistogram({blank.data(), 8, 3, 1, w, 100, w * 3, 300, 300, 0, 100, 4},
                                   {c2.data(), l2.data(), b2.data()}),
              1);
    EXPECT_EQ(std::count(c2.begin(), c2.end(), 0u), w);
    EXPECT_EQ(jpgPositionHistogram({blank.data(), 8, 2, 1, w, 100, w * 3, 300, 300, 0, 100, 4},
                                   {c2.data(), l2.data(), b2.data()}),
              -2);
}

} // namespace
