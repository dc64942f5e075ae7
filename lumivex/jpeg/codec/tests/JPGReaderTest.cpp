// JPGReaderTest.cpp - the stream reader: refused stream types, damaged
// header fields, densities, and damaged or truncated data.
#include <gtest/gtest.h>

#include <cstring>

#include "CorpusTools.h"
#include "JPGJpegLib.h"
#include "OwnCodec.h"
#include "TestHost.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes &grayStream()
{
    static const Bytes s = corpus::cjpeg(corpus::makePage(96, 64, 1), "-quality 75");
    return s;
}

const Bytes &colorStream()
{
    static const Bytes s = corpus::cjpeg(corpus::makePage(96, 64, 3), "-quality 75 -restart 1");
    return s;
}

// Offset of the first marker code (the byte after 0xFF) of a segment.
size_t findMarker(const Bytes &s, uint8_t code)
{
    for (size_t i = 2; i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == code)
            return i + 1;
    return 0;
}

int parse(const Bytes &s, int headerOnly = 0, long *width = nullptr, long *xRes = nullptr, long *yRes = nullptr)
{
    int id = 0;
    JPGJFIFINFO info{};
    const int r = LVJPGWriteJFIF(headerOnly ? nullptr : &id, s.data(), s.size(), headerOnly, &info);
    LVJPGResetJpeg(&id);
    if (r >= 1) {
        if (width)
            *width = info.width;
        if (xRes)
            *xRes = info.xResolution;
        if (yRes)
            *yRes = info.yResolution;
    }
    return r;
}

// Stream types this codec does not decode, each refused as unsupported.
struct Refusal {
    const char *name;
    int channels;
    const char *cjpegOptions;
};
const Refusal kRefusals[] = {
    {"Progressive", 3, "-progressive"},
    {"Arithmetic", 3, "-arithmetic"},
    {"SixteenBitTables", 1, "-quality 5"},
};

class RefusedStreams : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedStreams, AreUnsupportedForDecoding)
{
    const Bytes s = corpus::cjpeg(corpus::makePage(40, 24, GetParam().channels), GetParam().cjpegOptions);
    ASSERT_FALSE(s.empty());
    // Sixteen-bit quantisation tables do not fit the 8-bit table segment
    // layout; the others fail at their frame marker.
    const int expected = std::string(GetParam().name) == "SixteenBitTables" ? -302 : -4;
    EXPECT_EQ(parse(s), expected);
    int id = 5;
    EXPECT_EQ(owncodec::decode(s).result, expected);
    EXPECT_EQ(LVJPGWriteJFIF(&id, s.data(), s.size(), 0, nullptr), expected);
    EXPECT_EQ(id, 0) << "a failed stream-in releases the caller's id";
}

INSTANTIATE_TEST_SUITE_P(Reader, RefusedStreams, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, ProgressiveHeaderIsReadForTheLibjpegPath)
{
    const Bytes s = corpus::cjpeg(corpus::makePage(40, 24, 3), "-progressive");
    testhost::gLibJpegInUse = 1;
    long width = 0;
    EXPECT_EQ(parse(s, 1, &width), 1);
    EXPECT_EQ(width, 40);
    testhost::gLibJpegInUse = 0;
    EXPECT_EQ(parse(s, 1, &width), -4);
}

TEST(Reader, TwelveBitAndFourComponentFramesAreUnsupported)
{
    Bytes twelve = grayStream();
    const size_t sof = findMarker(twelve, 0xC0);
    ASSERT_NE(sof, 0u);
    twelve[sof + 3] = 12; // sample precision
    EXPECT_EQ(parse(twelve), -4);

    // A CMYK frame: four components.
    const Bytes cmyk = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x14, 8,    0, 8, 0,    8, 4,    1,
                        0x11, 0,    2,    0x11, 0,    3,    0x11, 0, 4, 0x11, 0, 0xFF, 0xD9};
    EXPECT_EQ(parse(cmyk), -4);
}

// Header fields that are inconsistent with their segment or with the
// tables defined: damaged header data, never a read past the segment.
TEST(Reader, DamagedHeaderFieldsAreRefused)
{
    struct Patch {
        const char *name;
        void (*apply)(Bytes &);
    };
    const Patch patches[] = {
        {"SOF shorter than its components",
         [](Bytes &s) {
             const size_t sof = findMarker(s, 0xC0);
             s[sof + 2] = 8; // length 8 holds no component entry
         }},
        {"Huffman table over-subscribed",
         [](Bytes &s) {
             const size_t dht = findMarker(s, 0xC4);
             s[dht + 4] = 3; // three codes of length 1, the count kept
             s[dht + 6] -= 3;
         }},
        {"Huffman slot selected but never defined",
         [](Bytes &s) {
             const size_t sos = findMarker(s, 0xDA);
             s[sos + 5] = 0x22; // DC and AC slot 2
         }},
        {"Quantisation slot selected but never defined",
         [](Bytes &s) {
             const size_t sof = findMarker(s, 0xC0);
             s[sof + 11] = 3;
         }},
        {"Segment longer than the data",
         [](Bytes &s) {
             const size_t dqt = findMarker(s, 0xDB);
             s[dqt + 1] = 0xFF;
         }},
        {"Header cut before the scan", [](Bytes &s) { s.resize(findMarker(s, 0xDA) - 1); }},
    };
    for (const Patch &p : patches) {
        Bytes s = grayStream();
        p.apply(s);
        EXPECT_EQ(parse(s), -302) << p.name;
    }
}

// Symbols that announce more value bits than 8-bit data can have.
TEST(Reader, CoefficientSizesOutOfRangeAreDamagedData)
{
    for (const uint8_t tableClass : {0x00, 0x10}) {
        Bytes s = grayStream();
        size_t dht = 0;
        for (size_t i = 2; i + 3 < s.size(); ++i)
            if (s[i] == 0xFF && s[i + 1] == 0xC4 && s[i + 4] == tableClass)
                dht = i + 1;
        ASSERT_NE(dht, 0u);
        // Every DC symbol becomes category 12, every AC symbol run 0 size 11.
        int count = 0;
        for (int k = 0; k < 16; ++k)
            count += s[dht + 4 + k];
        for (int k = 0; k < count; ++k)
            s[dht + 20 + k] = tableClass == 0 ? 12 : 0x0B;
        EXPECT_EQ(parse(s), 1) << "the tables themselves are well-formed";
        EXPECT_EQ(owncodec::decode(s).result, -301) << int(tableClass);
    }
}

TEST(Reader, DensityOfAPP0InDotsPerCentimetre)
{
    Bytes s = grayStream();
    const size_t app0 = findMarker(s, 0xE0);
    ASSERT_NE(app0, 0u);
    s[app0 + 10] = 2; // units
    s[app0 + 11] = 0, s[app0 + 12] = 118;
    s[app0 + 13] = 0, s[app0 + 14] = 118;
    long x = 0, y = 0;
    EXPECT_EQ(parse(s, 1, nullptr, &x, &y), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
}

// A segment inserted after APP0: an EXIF block with the resolution (read,
// and winning over APP0) or an XMP packet (skipped).
Bytes withSegment(const Bytes &s, const Bytes &segment)
{
    const size_t app0 = findMarker(s, 0xE0);
    const size_t end = app0 + 1 + (size_t(s[app0 + 1]) << 8 | s[app0 + 2]);
    Bytes out(s.begin(), s.begin() + end);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), s.begin() + end, s.end());
    return out;
}

Bytes littleEndianExifResolution(uint32_t ifdOffset)
{
    // TIFF: II, 42, IFD at 8; one entry XResolution RATIONAL -> 26: 600/2.
    Bytes tiff = {'I', 'I', 0x2A, 0, 0, 0, 0, 0, 1, 0,    0x1A, 0x01, 5, 0, 1, 0, 0,
                  0,   26,  0,    0, 0, 0, 0, 0, 0, 0x58, 0x02, 0,    0, 2, 0, 0, 0};
    std::memcpy(&tiff[4], &ifdOffset, 4); // little-endian host
    Bytes seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), tiff.begin(), tiff.end());
    seg[2] = uint8_t((seg.size() - 2) >> 8);
    seg[3] = uint8_t(seg.size() - 2);
    return seg;
}

TEST(Reader, ExifResolutionWinsAndBadOffsetsAreDamaged)
{
    long x = 0, y = 0;
    EXPECT_EQ(parse(withSegment(grayStream(), littleEndianExifResolution(8)), 1, nullptr, &x, &y), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(parse(withSegment(grayStream(), littleEndianExifResolution(4000))), -302);

    Bytes xmp = {0xFF, 0xE1, 0, 20};
    const char ns[] = "http://ns.adobe.com/";
    xmp.insert(xmp.end(), ns, ns + 18);
    EXPECT_EQ(parse(withSegment(grayStream(), xmp)), 1) << "a non-EXIF APP1 is skipped";
    EXPECT_EQ(owncodec::decode(withSegment(grayStream(), xmp)).result, 1);
}

TEST(Reader, CommentWithMarkerBytesIsSkippedByLength)
{
    // A comment whose text holds the bytes of a progressive frame marker.
    const Bytes comment = {0xFF, 0xFE, 0, 6, 0xFF, 0xC2, 0xFF, 0xC4};
    EXPECT_EQ(owncodec::decode(withSegment(grayStream(), comment)).result, 1);
}

// A frame without its height takes it from a DNL segment after the data.
TEST(Reader, HeightFromDNL)
{
    Bytes s = grayStream();
    const size_t sof = findMarker(s, 0xC0);
    s[sof + 4] = 0;
    s[sof + 5] = 0;
    const Bytes dnl = {0xFF, 0xDC, 0x00, 0x04, 0x00, 64};
    s.insert(s.end() - 2, dnl.begin(), dnl.end());
    const owncodec::Decoded d = owncodec::decode(s, 16);
    ASSERT_EQ(d.result, 1);
    EXPECT_EQ(d.image.height, 64);
    EXPECT_EQ(d.image.pixels, owncodec::decode(grayStream()).image.pixels);
}

// A scan that ends with DNL and a second scan after it: the first scan is
// the image, the second is not read, and no block outlives the decode
// (also seen by LeakSanitizer).
TEST(Reader, SecondScanAfterDNLLeavesNoBlockBehind)
{
    const Bytes &original = grayStream();
    const size_t sos = findMarker(original, 0xDA) - 1;
    Bytes s(original.begin(), original.end() - 2); // up to EOI
    const size_t sof = findMarker(s, 0xC0);
    s[sof + 4] = 0;
    s[sof + 5] = 0;
    const Bytes scan(original.begin() + long(sos), original.end() - 2); // SOS up to EOI
    for (uint8_t b : {0xFF, 0xDC, 0x00, 0x04, 0x00, 64})
        s.push_back(b); // DNL
    s.insert(s.end(), scan.begin(), scan.end());
    s.push_back(0xFF);
    s.push_back(0xD9);

    const Bytes expected = owncodec::decode(original).image.pixels;
    for (int lines : {0, 16}) {
        const long before = testhost::gLiveBlocks;
        const owncodec::Decoded d = owncodec::decode(s, lines);
        ASSERT_EQ(d.result, 1) << lines;
        EXPECT_EQ(d.idAfter, 0);
        EXPECT_EQ(d.image.pixels, expected);
        EXPECT_EQ(testhost::gLiveBlocks, before) << "blocks left after decoding, strips of " << lines;
        // Parsing alone, with the id released at once.
        EXPECT_EQ(parse(s), 1);
        EXPECT_EQ(testhost::gLiveBlocks, before);
    }
}

// Streams with more than one frame header or with DNL segments. The image
// is the first frame and its first scan; its height is the frame header's,
// or, where that is 0, the DNL segment's right after the scan's data. The
// header read for the libjpeg path, the one for the own codec and the
// decoder all give that height, and the decoder writes that many lines.
// Where the scan's data hold more lines than that height (the 64 of the
// stream the plan takes them from), the lines are delivered and the decode
// reports the data left over as damage (-301), as libjpeg warns of them.
struct FrameLayout {
    const char *name;
    const char *plan; // corpus::relayout of the 96 x 64 gray stream
    int result;       // of the reader
    int height;
    int decoded; // result of the decode
};
const FrameLayout kFrameLayouts[] = {
    {"SecondFrameBehindDNL", "F16 S L16 F47798 S", 1, 16, -301},
    {"SecondFrameBehindDNLOfAFrameWithoutHeight", "F0 S L16 F47798 S", 1, 16, -301},
    {"SecondFrameAfterTheScan", "F16 S F47798 S", 1, 16, -301},
    {"TwoFramesWithoutHeight", "F0 S L16 F0 S L47798", 1, 16, -301},
    {"DNLBeforeTheScan", "F64 L6 S", 1, 64, 1},
    {"DNLAfterAFrameWithItsHeight", "F64 S L6", 1, 64, 1},
    {"TwoFramesBeforeTheScan", "F16 F47798 S", -302, 0, 0},
    {"NoHeightAnywhere", "F0 S", -302, 0, 0},
    {"DNLOfAFrameWithoutHeightBeforeTheScan", "F0 L16 S", -302, 0, 0},
};

class FrameLayouts : public ::testing::TestWithParam<FrameLayout> {};

TEST_P(FrameLayouts, GiveOneHeightToEveryUse)
{
    const FrameLayout &c = GetParam();
    const Bytes s = corpus::relayout(grayStream(), c.plan);
    ASSERT_FALSE(s.empty());
    for (const int libjpegPath : {1, 0}) {
        testhost::gLibJpegInUse = libjpegPath;
        JPGJFIFINFO info{};
        EXPECT_EQ(LVJPGWriteJFIF(nullptr, s.data(), s.size(), 1, &info), c.result) << "libjpeg path " << libjpegPath;
        if (c.result == 1)
            EXPECT_EQ(info.height, c.height) << "libjpeg path " << libjpegPath;
    }
    testhost::gLibJpegInUse = 0;
    int id = 0;
    JPGJFIFINFO info{};
    EXPECT_EQ(LVJPGWriteJFIF(&id, s.data(), s.size(), 0, &info), c.result);
    LVJPGResetJpeg(&id);
    if (c.result != 1)
        return;
    EXPECT_EQ(info.height, c.height);

    // The lines are the first frame's: the top of the page the stream was
    // made from, as djpeg decodes it (and djpeg decodes the stream itself
    // alike where it can: DNL segments are nothing to it).
    const corpus::Image page = corpus::djpeg(grayStream());
    ASSERT_EQ(page.height, 64);
    const Bytes top(page.pixels.begin(), page.pixels.begin() + long(c.height) * page.width);
    const corpus::Image direct = corpus::djpeg(s);
    if (!direct.pixels.empty())
        EXPECT_EQ(direct.pixels, top);
    for (const int lines : {0, 16}) {
        const owncodec::Decoded d = owncodec::decode(s, lines);
        EXPECT_EQ(d.result, c.decoded) << lines;
        EXPECT_EQ(d.image.height, c.height) << lines;
        EXPECT_EQ(d.image.pixels, top) << lines;
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, FrameLayouts, ::testing::ValuesIn(kFrameLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Reader, RestartIntervalsBecomeOneSegmentEach)
{
    JPGJFIFINFO info{};
    int id = 0;
    ASSERT_EQ(LVJPGWriteJFIF(&id, colorStream().data(), colorStream().size(), 0, &info), 1);
    // 96x64 at 2x2 sampling: 6 MCUs per row, 4 rows, one row per interval.
    EXPECT_EQ(info.lMCUCount, 24);
    EXPECT_EQ(info.lStripMCUCount, 6);
    EXPECT_EQ(info.lStripCount, 4);
    LVJPGResetJpeg(&id);
}

// Truncated streams and streams with damaged bytes give the damaged-data
// codes, never a crash or a read outside the buffers (checked under ASan).
// A sample of random damage: the decoder fuzz target damages at scale.
TEST(Reader, TruncatedAndCorruptedStreamsReportDamage)
{
    for (const Bytes *source : {&grayStream(), &colorStream()}) {
        const size_t sos = findMarker(*source, 0xDA);
        const owncodec::Decoded whole = owncodec::decode(*source);
        ASSERT_EQ(whole.result, 1);
        for (size_t cut = 1; cut<source->size(); cut += cut + 70> source->size() || cut < sos + 20 ? 1 : 61) {
            Bytes s(source->begin(), source->begin() + cut);
            const owncodec::Decoded d = owncodec::decode(s);
            EXPECT_EQ(d.idAfter, 0);
            // A cut that took no more than the end marker leaves the data
            // whole: the whole image. Every other cut is damage.
            if (cut + 2 >= source->size()) {
                EXPECT_EQ(d.result, 1) << "cut at " << cut;
                EXPECT_TRUE(d.image.pixels == whole.image.pixels) << "cut at " << cut;
                continue;
            }
            EXPECT_TRUE(d.result == -301 || d.result == -302) << "cut at " << cut << ": " << d.result;
        }
        uint32_t seed = 12345;
        for (int round = 0; round < 60; ++round) {
            Bytes s = *source;
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1103515245u + 12345u;
                const size_t at = sos + 10 + (seed >> 8) % (s.size() - sos - 12);
                s[at] = static_cast<uint8_t>(seed >> 24);
            }
            const owncodec::Decoded d = owncodec::decode(s, 16);
            EXPECT_TRUE(d.result == 1 || d.result == -301 || d.result == -302) << d.result;
            EXPECT_EQ(d.idAfter, 0);
        }
        // Damage anywhere, headers included: a refusal or a decode, and the
        // EXIF functions stay inside the data.
        for (int round = 0; round < 100; ++round) {
            Bytes s = *source;
            seed = seed * 1103515245u + 12345u;
            s[2 + (seed >> 8) % (s.size() - 2)] = static_cast<uint8_t>(seed >> 24);
            const owncodec::Decoded d = owncodec::decode(s, round % 2 ? 16 : 0);
            EXPECT_TRUE(d.result == 1 || d.result == -4 || d.result == -301 || d.result == -302) << d.result;
            EXPECT_EQ(d.idAfter, 0);
            EXIFIMAGEINFO texts{};
            EXPECT_GE(LVJPGReadEXIFImageInfo(&texts, s.data(), s.size()), -302);
            Bytes out(s.size() + kJpgExifSegmentMax);
            unsigned long size = out.size();
            EXPECT_GE(LVJPGWriteEXIFImageInfo(&texts, s.data(), s.size(), out.data(), &size), -302);
        }
    }
}

TEST(Reader, UndeliveredRowsAreFilledWithMidGray)
{
    const Bytes &full = grayStream();
    // Keep the first quarter of the entropy-coded data.
    const size_t sos = findMarker(full, 0xDA);
    Bytes s(full.begin(), full.begin() + sos + 14 + (full.size() - sos) / 4);
    const owncodec::Decoded d = owncodec::decode(s);
    ASSERT_EQ(d.result, -301);
    const corpus::Image &img = d.image;
    for (int x = 0; x < img.width; ++x)
        EXPECT_EQ(img.pixels[size_t(img.height - 1) * img.width + x], 128);
    const owncodec::Decoded whole = owncodec::decode(full);
    EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.begin() + img.width * 8, whole.image.pixels.begin()))
        << "rows decoded before the damage are delivered";
}

} // namespace
