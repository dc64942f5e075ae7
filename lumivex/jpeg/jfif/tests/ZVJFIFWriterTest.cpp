// The driver's JFIF writer: scanner JPEG data joined into streams that an
// independent decoder (djpeg) and the library's own codec read as the same
// image, JBIG pages with their bi-level header, refusals, and the
// component's tables by level.
#include "jfif/JFIFWriter.h"

#include "CorpusTools.h"
#include "OwnCodec.h"
#include "codec/JPGCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace zvlld;

namespace {

using Bytes = std::vector<uint8_t>;

// The parts of a baseline stream the scanner would send: quantisation
// tables (zig-zag order as in the file) and the entropy-coded data cut at
// every restart marker.
struct Parsed {
    uint8_t luma[64] = {};
    uint8_t chroma[64] = {};
    std::vector<Bytes> intervals;
};

Parsed Parse(const Bytes &s)
{
    Parsed p;
    size_t pos = 2;
    while (pos + 4 <= s.size()) {
        const uint8_t marker = s[pos + 1];
        const size_t length = (s[pos + 2] << 8) | s[pos + 3];
        if (marker == 0xDB) {
            for (size_t at = pos + 4; at < pos + 2 + length; at += 65)
                std::memcpy(s[at] == 0 ? p.luma : p.chroma, &s[at + 1], 64);
        }
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    Bytes current;
    for (size_t k = pos; k < s.size(); ++k) {
        if (s[k] == 0xFF && k + 1 < s.size() && s[k + 1] >= 0xD0 && s[k + 1] <= 0xD7) {
            p.intervals.push_back(current);
            current.clear();
            ++k;
        } else if (s[k] == 0xFF && k + 1 < s.size() && s[k + 1] == 0xD9) {
            break;
        } else {
            current.push_back(s[k]);
        }
    }
    p.intervals.push_back(current);
    return p;
}

Bytes Finished(const JFIF &r) { return Bytes(r.pJFIF, r.pJFIF + r.nJFIFSize); }

// The library's own decode; an empty image when it refuses the stream.
corpus::Image OwnDecode(const Bytes &stream) { return owncodec::decode(stream).image; }

// Images stacked one below the other.
corpus::Image Stacked(const std::vector<corpus::Image> &parts)
{
    corpus::Image all{parts.front().width, 0, parts.front().channels, {}};
    for (const corpus::Image &p : parts) {
        all.pixels.insert(all.pixels.end(), p.pixels.begin(), p.pixels.end());
        all.height += p.height;
    }
    return all;
}

// A writer record released on every path of a test.
struct Writer : JFIF {
    Writer() : JFIF{} {}
    ~Writer() { ZVJFIFFree(this); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
};

struct BareCase {
    const char *name;
    int channels;
    int sampling; // driver code
    const char *cjpegSampling;
    int stripLines;
};

class BareStrips : public testing::TestWithParam<BareCase> {};

// Bare data of several strips, as a scanner sends them, become one stream
// that decodes to exactly what the scanner's own complete stream decodes to.
TEST_P(BareStrips, JoinIntoTheSameImage)
{
    const BareCase &c = GetParam();
    const int width = 72, height = 64;
    const corpus::Image page = corpus::makePage(width, height, c.channels);
    int32_t dri = 0;
    ASSERT_EQ(1, ZVJFIFGetDRI(c.sampling, c.channels * 8, width, c.stripLines, &dri));
    const Bytes reference = corpus::cjpeg(page, std::string("-quality 80 -restart ") + std::to_string(dri) + "b " +
                                                    (c.channels == 3 ? c.cjpegSampling : ""));
    ASSERT_FALSE(reference.empty());
    const Parsed parsed = Parse(reference);
    ASSERT_EQ(static_cast<size_t>(height / c.stripLines), parsed.intervals.size());

    Writer r;
    r.nBitPerPixel = c.channels * 8;
    r.nWidth = width;
    r.nHeight = height;
    r.nHeightStrip = c.stripLines;
    r.nResolutionX = r.nResolutionY = 300;
    r.nSampling = c.sampling;
    r.nDRI = -1;
    r.nIsZigzagSorted = 1;
    r.pLumaTable = parsed.luma;
    r.pChromaTable = parsed.chroma;
    for (const Bytes &strip : parsed.intervals)
        ASSERT_EQ(1, ZVJFIFWrite(&r, strip.data(), static_cast<int64_t>(strip.size()), 0));
    ASSERT_EQ(1, ZVJFIFWrite(&r, nullptr, 0, 1));
    EXPECT_EQ(dri, r.nDRI);
    EXPECT_EQ(c.sampling, r.nSampling);
    const corpus::Image joined = corpus::djpeg(Finished(r));
    const corpus::Image expected = corpus::djpeg(reference);
    ASSERT_EQ(width, joined.width);
    ASSERT_EQ(height, joined.height);
    EXPECT_EQ(0, corpus::maxDifference(expected, joined));
    const corpus::Image own = OwnDecode(reference);
    ASSERT_EQ(height, own.height);
    EXPECT_EQ(0, corpus::maxDifference(own, OwnDecode(Finished(r))));
    ZVJFIFFree(&r);
    EXPECT_EQ(nullptr, r.pJFIF);
    EXPECT_EQ(0, r.nJFIFSize);
}

INSTANTIATE_TEST_SUITE_P(Samplings, BareStrips,
                         testing::Values(BareCase{"gray", 1, 0, "", 8}, BareCase{"colour_1x1", 3, 0, "-sample 1x1", 8},
                                         BareCase{"colour_2x1", 3, 1, "-sample 2x1", 8},
                                         BareCase{"colour_2x2", 3, 3, "-sample 2x2", 16}),
                         [](const auto &info) { return std::string(info.param.name); });

// Complete strips (each its own stream) join with restart markers; the
// height grows with every strip.
TEST(ZVJFIFWriter, JoinsCompleteStrips)
{
    const int width = 64, stripLines = 16, strips = 3;
    const corpus::Image page = corpus::makePage(width, stripLines * strips, 3);
    Writer r;
    r.nBitPerPixel = 24;
    r.nWidth = width;
    r.nSampling = 0;
    int32_t dri = 0;
    ASSERT_EQ(1, ZVJFIFGetDRI(0, 24, width, stripLines, &dri));
    r.nDRI = dri;
    corpus::Image stacked{width, 0, 3, {}};
    std::vector<corpus::Image> own;
    for (int k = 0; k < strips; ++k) {
        corpus::Image part{width, stripLines, 3, {}};
        const size_t row = static_cast<size_t>(width) * 3;
        part.pixels.assign(page.pixels.begin() + k * stripLines * row,
                           page.pixels.begin() + (k + 1) * stripLines * row);
        const Bytes strip = corpus::cjpeg(part, "-quality 85 -sample 1x1");
        ASSERT_EQ(1, ZVJFIFWrite(&r, strip.data(), static_cast<int64_t>(strip.size()), 0));
        const corpus::Image decoded = corpus::djpeg(strip);
        stacked.pixels.insert(stacked.pixels.end(), decoded.pixels.begin(), decoded.pixels.end());
        stacked.height += stripLines;
        own.push_back(OwnDecode(strip));
    }
    ASSERT_EQ(1, ZVJFIFWrite(&r, nullptr, 0, 1));
    const corpus::Image joined = corpus::djpeg(Finished(r));
    ASSERT_EQ(stripLines * strips, joined.height);
    EXPECT_EQ(0, corpus::maxDifference(stacked, joined));
    const corpus::Image ownJoined = OwnDecode(Finished(r));
    ASSERT_EQ(stripLines * strips, ownJoined.height);
    EXPECT_EQ(0, corpus::maxDifference(Stacked(own), ownJoined));
}

// A scanner's page sent as complete streams and gathered from transfer
// blocks: a whole page whose height is not whole MCU rows (kept without
// restart markers), and two strips of whole MCU rows (joined), each read by
// djpeg as the scanner's image; a second stream behind a ragged one is
// refused.
TEST(ZVJFIFWriter, WritesGatheredStreamsStripByStrip)
{
    const int width = 96;
    const corpus::Image page = corpus::makePage(width, 100, 3);
    const Bytes whole = corpus::cjpeg(page, "-quality 85 -sample 2x1");
    ASSERT_FALSE(whole.empty());
    {
        Writer r;
        r.nBitPerPixel = 24;
        r.nWidth = width;
        r.nHeight = 2100; // the client's page, longer than the sheet
        r.nSampling = 1;
        r.nDRI = -1;
        ASSERT_EQ(1, ZVJFIFWriteStreams(&r, whole.data(), static_cast<int64_t>(whole.size())));
        r.nHeight = 100; // from the page's image information
        ASSERT_EQ(1, ZVJFIFWrite(&r, nullptr, 0, 1));
        EXPECT_EQ(0, r.nDRI);
        const corpus::Image read = corpus::djpeg(Finished(r));
        ASSERT_EQ(100, read.height);
        EXPECT_EQ(0, corpus::maxDifference(corpus::djpeg(whole), read));
        const corpus::Image own = OwnDecode(whole);
        ASSERT_EQ(100, own.height);
        EXPECT_EQ(0, corpus::maxDifference(own, OwnDecode(Finished(r))));
    }
    corpus::Image top{width, 48, 3, {}}, bottom{width, 48, 3, {}};
    const size_t row = static_cast<size_t>(width) * 3;
    top.pixels.assign(page.pixels.begin(), page.pixels.begin() + 48 * row);
    bottom.pixels.assign(page.pixels.begin() + 48 * row, page.pixels.begin() + 96 * row);
    const Bytes first = corpus::cjpeg(top, "-quality 85 -sample 1x1");
    const Bytes second = corpus::cjpeg(bottom, "-quality 85 -sample 1x1");
    Bytes gathered = first;
    gathered.push_back(0); // filler between the streams
    gathered.insert(gathered.end(), second.begin(), second.end());
    {
        Writer r;
        r.nBitPerPixel = 24;
        r.nWidth = width;
        r.nDRI = -1;
        ASSERT_EQ(1, ZVJFIFWriteStreams(&r, gathered.data(), static_cast<int64_t>(gathered.size())));
        ASSERT_EQ(1, ZVJFIFWrite(&r, nullptr, 0, 1));
        const corpus::Image read = corpus::djpeg(Finished(r));
        ASSERT_EQ(96, read.height);
        EXPECT_EQ(0, corpus::maxDifference(Stacked({corpus::djpeg(first), corpus::djpeg(second)}), read));
        const corpus::Image ownRead = OwnDecode(Finished(r));
        ASSERT_EQ(96, ownRead.height);
        EXPECT_EQ(0, corpus::maxDifference(Stacked({OwnDecode(first), OwnDecode(second)}), ownRead));
    }
    {
        Bytes two = whole;
        two.insert(two.end(), second.begin(), second.end());
        Writer r;
        r.nBitPerPixel = 24;
        r.nWidth = width;
        r.nSampling = 1;
        r.nDRI = -1;
        EXPECT_NE(1, ZVJFIFWriteStreams(&r, two.data(), static_cast<int64_t>(two.size())));
    }
    Writer none;
    none.nBitPerPixel = 8;
    none.nWidth = width;
    const Bytes noStream = {0, 1, 2, 3};
    EXPECT_EQ(kJFIFWrongCallingSequence, ZVJFIFWriteStreams(&none, noStream.data(), 4));
}

// A gathered stream whose frame says 0 lines and whose DNL segment is
// missing, cut short or says 0 is no page: its completion is refused (-4),
// unless the page's image information gives its height.
TEST(ZVJFIFWriter, AGatheredImageOfNoLinesIsRefused)
{
    const int width = 40;
    const Bytes whole = corpus::cjpeg(corpus::makePage(width, 32, 1), "-quality 85");
    ASSERT_FALSE(whole.empty());
    Bytes cut = corpus::relayout(whole, "F0 S L0");
    ASSERT_GT(cut.size(), 4u);
    cut.resize(cut.size() - 4); // FF DC 00 04, then the data end
    const Bytes streams[] = {corpus::relayout(whole, "F0 S"), corpus::relayout(whole, "F0 S L0"), cut};
    for (const Bytes &s : streams) {
        SCOPED_TRACE(s.size());
        ASSERT_FALSE(s.empty());
        for (const int32_t infoHeight : {0, 32}) {
            Writer r;
            r.nBitPerPixel = 8;
            r.nWidth = width;
            r.nDRI = -1;
            ASSERT_EQ(kJFIFOk, ZVJFIFWriteStreams(&r, s.data(), static_cast<int64_t>(s.size())));
            r.nHeight = infoHeight;
            if (infoHeight == 0) {
                EXPECT_EQ(kJFIFWrongCallingSequence, ZVJFIFWrite(&r, nullptr, 0, 1));
                continue;
            }
            ASSERT_EQ(kJFIFOk, ZVJFIFWrite(&r, nullptr, 0, 1));
            EXPECT_EQ(0, corpus::maxDifference(corpus::djpeg(whole), corpus::djpeg(Finished(r))));
        }
    }
}

TEST(ZVJFIFWriter, JbigPagesGetTheBilevelHeader)
{
    Writer r;
    r.nBitPerPixel = 1;
    r.nWidth = 1728;
    r.nHeight = 2339;
    const Bytes parts[3] = {{1, 2, 3}, {0xFF, 0x02, 4}, {5}};
    for (const Bytes &p : parts)
        ASSERT_EQ(1, ZVJFIFWrite(&r, p.data(), static_cast<int64_t>(p.size()), 0));
    ASSERT_EQ(1, ZVJFIFWrite(&r, nullptr, 0, 1));
    const Bytes expected = {0, 0,   1,  0, 0, 0,    0x06, 0xC0, 0, 0,    0x09, 0x23, 0, 0,
                            0, 128, 16, 0, 0, 0x40, 1,    2,    3, 0xFF, 0x02, 4,    5};
    EXPECT_EQ(expected, Finished(r));
}

TEST(ZVJFIFWriter, RefusesWhatCannotBeWritten)
{
    uint8_t luma[64] = {1};
    const uint8_t data[4] = {1, 2, 3, 4};
    struct Case {
        const char *name;
        int32_t bits, width, height, sampling, dri;
        bool withData;
        int expected;
    };
    const Case cases[] = {
        {"restart interval too large", 8, 64, 64, 0, 70000, true, kJFIFInvalidMCUCount},
        {"restart interval negative", 8, 64, 64, 0, -2, true, kJFIFInvalidMCUCount},
        {"completion without data", 8, 64, 64, 0, 0, false, kJFIFWrongCallingSequence},
        {"unknown sampling", 24, 64, 64, 4, 0, true, kJFIFWrongArg},
        {"width beyond the frame", 8, 70000, 64, 0, 0, true, kJFIFWrongArg},
        {"depth without a header form", 16, 64, 64, 0, 0, true, kJFIFWrongArg},
        {"JBIG without data", 1, 64, 64, 0, 0, false, kJFIFWrongCallingSequence},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Writer r;
        r.nBitPerPixel = c.bits;
        r.nWidth = c.width;
        r.nHeight = c.height;
        r.nSampling = c.sampling;
        r.nDRI = c.dri;
        r.pLumaTable = luma;
        r.pChromaTable = luma;
        EXPECT_EQ(c.expected, ZVJFIFWrite(&r, c.withData ? data : nullptr, c.withData ? 4 : 0, 1));
    }
    EXPECT_EQ(kJFIFWrongArg, ZVJFIFWrite(nullptr, data, 4, 0));
    Writer r;
    r.nBitPerPixel = 8;
    r.nWidth = 8;
    EXPECT_EQ(kJFIFWrongArg, ZVJFIFWrite(&r, data, 4, -1));
}

TEST(ZVJFIFWriter, LevelTablesAreTheComponentTables)
{
    for (const int level : {0, 7, 15}) {
        SCOPED_TRACE(level);
        uint8_t luma[64], chroma[64];
        ASSERT_EQ(1, ZVJFIFGetQuantTbLV(level, luma, chroma));
        JPGQUANTTABLE l{}, c{};
        ASSERT_EQ(1, jpgInitBaselineDCTQuantTb(&l, &c, level * 78 / 15 + 20));
        EXPECT_EQ(0, std::memcmp(luma, l.values, 64));
        EXPECT_EQ(0, std::memcmp(chroma, c.values, 64));
    }
    // Higher levels give finer tables: level 15 (quality 98) is all small.
    uint8_t fine[64], coarse[64], chroma[64];
    ASSERT_EQ(1, ZVJFIFGetQuantTbLV(15, fine, chroma));
    ASSERT_EQ(1, ZVJFIFGetQuantTbLV(0, coarse, chroma));
    for (int k = 0; k < 64; ++k)
        EXPECT_LE(fine[k], coarse[k]);
    EXPECT_EQ(kJFIFWrongArg, ZVJFIFGetQuantTbLV(16, fine, chroma));
    EXPECT_EQ(kJFIFWrongArg, ZVJFIFGetQuantTbLV(-1, fine, chroma));
    EXPECT_EQ(kJFIFWrongArg, ZVJFIFGetQuantTbLV(5, nullptr, chroma));
}

} // namespace
