// The driver's JPEG entry points, run with libjpeg-turbo beside the driver
// and without it (the same tests in two programs), against djpeg and cjpeg
// as independent references.
#include "LVTestSupport.h"

#include "CorpusTools.h"
#include "jfif/JFIFWriter.h"
#include "lvjpeg/LVCropPlacement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace zvlld;

namespace {

using Bytes = std::vector<uint8_t>;

// Close to the reference: both codecs' integer transforms differ from
// djpeg's by rounding only.
constexpr int kDecodeTolerance = 3;

struct Freed {
    void operator()(void *p) const { FreeMemory(p); }
};
using Buffer = std::unique_ptr<uint8_t, Freed>;

NIDATA DecodeRequest(uint16_t outMode, uint16_t posY = 0, uint16_t lines = 0)
{
    NIDATA ni{};
    ni.OutImage.OutMode = outMode;
    ni.OutImage.Jpeg.JPEGDecodePosY = posY;
    ni.OutImage.Jpeg.JPEGDecodeLines = lines;
    return ni;
}

corpus::Image AsImage(const uint8_t *pixels, int width, int height, int channels, int stride)
{
    corpus::Image img{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        img.pixels.insert(img.pixels.end(), pixels + y * stride, pixels + y * stride + width * channels);
    return img;
}

// The driver's whole decode of a stream, RGB; an empty image when it
// refuses the stream.
corpus::Image DriverDecode(Bytes stream)
{
    unsigned long size = stream.size();
    NIDATA ni = DecodeRequest(4);
    void *out = nullptr;
    long status = 0;
    if (JpegDecoder(stream.data(), &out, &ni, &size, &status) != 0)
        return {};
    Buffer held(static_cast<uint8_t *>(out));
    return AsImage(held.get(), ni.InImage.Pixel, ni.InImage.Line, 3, ni.InImage.BytesPerLine);
}

class LVEntries : public lvtest::LVStarted {
protected:
    void SetUp() override
    {
        lvtest::LVStarted::SetUp();
        m_page = corpus::makePage(40, 100, 3);
        m_stream = corpus::cjpeg(m_page, "-quality 90 -sample 1x1");
        ASSERT_FALSE(m_stream.empty());
    }
    corpus::Image m_page;
    Bytes m_stream;
};

TEST_F(LVEntries, DecodesWholeAndInStripsOf48Lines)
{
    unsigned long size = m_stream.size();
    NIDATA whole = DecodeRequest(4);
    void *out = nullptr;
    long status = -1;
    ASSERT_EQ(0, JpegDecoder(m_stream.data(), &out, &whole, &size, &status));
    Buffer wholeImage(static_cast<uint8_t *>(out));
    EXPECT_EQ(0, status);
    EXPECT_EQ(40u, +whole.InImage.Pixel);
    EXPECT_EQ(100u, +whole.InImage.Line);
    EXPECT_EQ(24, +whole.InImage.BitsPerPixel);
    EXPECT_EQ(3, +whole.InImage.SamplePerPixel);
    EXPECT_EQ(4, +whole.InImage.ScanMode & 0x7F);
    EXPECT_EQ(120u, +whole.InImage.BytesPerLine);
    EXPECT_EQ(40u, +whole.OutImage.ImageWidth);
    // The own codec rounds as djpeg's fast transform does, libjpeg-turbo
    // as its accurate one.
    const corpus::Image decoded = AsImage(wholeImage.get(), 40, 100, 3, 120);
    EXPECT_LE(std::min(corpus::maxDifference(corpus::djpeg(m_stream), decoded),
                       corpus::maxDifference(corpus::djpegAccurate(m_stream), decoded)),
              kDecodeTolerance);

    // Strips at 0, 48 and 96: the last delivers 4 lines and frees the id.
    NIDATA ni = DecodeRequest(4);
    Bytes joined;
    for (const uint16_t posY : {0, 48, 96}) {
        ni.OutImage.Jpeg.JPEGDecodePosY = posY;
        ni.OutImage.Jpeg.JPEGDecodeLines = 48;
        void *strip = nullptr;
        ASSERT_EQ(0, JpegDecoder(m_stream.data(), &strip, &ni, &size, &status)) << posY;
        Buffer held(static_cast<uint8_t *>(strip));
        const int lines = posY == 96 ? 4 : 48;
        joined.insert(joined.end(), held.get(), held.get() + lines * 120);
        EXPECT_EQ(posY == 96, +ni.OutImage.InternalUse == 0) << posY;
    }
    EXPECT_EQ(0, std::memcmp(joined.data(), wholeImage.get(), joined.size()));
}

// The driver's decode of a stream whole (lines 0) or in strips of `lines`:
// the first failing answer, and the stacked lines.
struct EntryDecode {
    long result = 0, status = 0;
    Bytes pixels;
};

EntryDecode DecodeInStrips(Bytes stream, int lines)
{
    EntryDecode d;
    unsigned long size = stream.size();
    NIDATA ni = DecodeRequest(4, 0, uint16_t(lines));
    for (int y = 0;; y += lines) {
        ni.OutImage.Jpeg.JPEGDecodePosY = uint16_t(y);
        void *out = nullptr;
        long status = 0;
        const long rc = JpegDecoder(stream.data(), &out, &ni, &size, &status);
        Buffer held(static_cast<uint8_t *>(out));
        if ((rc != 0 || status != 0) && d.result == 0 && d.status == 0)
            d.result = rc, d.status = status;
        if (rc != 0)
            break;
        const int height = int(ni.InImage.Line), step = lines == 0 ? height : std::min(lines, height - y);
        d.pixels.insert(d.pixels.end(), held.get(), held.get() + size_t(step) * ni.InImage.BytesPerLine);
        if (lines == 0 || y + lines >= height)
            break;
    }
    return d;
}

// A page whose stream lost only its end-of-image marker (all of it, or its
// second byte) is a whole page, whole and in strips, with the pixels of
// the stream with its marker; data cut short, a stray marker and codes no
// table has stay damage (-1007), and so do data left over after the last
// line on the own codec (libjpeg tells of those only when the decode is
// finished, which the driver's edition does not take as damage, with the
// marker or without).
TEST_F(LVEntries, AStreamWithoutItsEndMarkerIsAWholePage)
{
    const EntryDecode marked = DecodeInStrips(m_stream, 0);
    ASSERT_EQ(0, marked.result);
    const std::vector<corpus::Ending> endings = corpus::withoutEndMarker(m_stream, 7);
    ASSERT_FALSE(endings.empty());
    const bool withLibJpeg = lvtest::LibJpegFile()[0] != '\0';
    for (const corpus::Ending &e : endings)
        for (const int lines : {0, 48}) {
            if (withLibJpeg && std::string(e.name) == "data left over")
                continue;
            SCOPED_TRACE(std::string(e.name) + ", strips of " + std::to_string(lines));
            const EntryDecode d = DecodeInStrips(e.stream, lines);
            if (e.whole) {
                EXPECT_EQ(0, d.result);
                EXPECT_EQ(0, d.status);
                EXPECT_TRUE(d.pixels == marked.pixels);
            } else {
                EXPECT_TRUE(d.result < 0 || d.status == -1007) << d.result << "/" << d.status;
            }
        }
}

// The size query and the decode into a buffer of the size it reported
// agree on streams with a second frame header or with DNL segments: the
// image is the first frame, and a DNL gives the height only to a frame
// whose header leaves it 0.
TEST_F(LVEntries, DecodeWritesTheLinesTheSizeQueryReported)
{
    struct Layout {
        const char *plan;
        int height;
    };
    // The top of the page the stream was made from, as both of djpeg's
    // transforms decode it (no subsampling: the top lines of a frame are
    // those of a taller one with the same data).
    auto top = [](const corpus::Image &page, int lines) {
        return corpus::Image{page.width, lines, page.channels,
                             Bytes(page.pixels.begin(), page.pixels.begin() + long(lines) * page.width * 3)};
    };
    const corpus::Image fast = corpus::djpeg(m_stream), accurate = corpus::djpegAccurate(m_stream);
    for (const Layout &l :
         {Layout{"F100 L6 S", 100}, Layout{"F16 S L16 F47798 S", 16}, Layout{"F0 S L16 F47798 S", 16}}) {
        SCOPED_TRACE(l.plan);
        Bytes stream = corpus::relayout(m_stream, l.plan);
        ASSERT_FALSE(stream.empty());
        unsigned long size = stream.size();
        NIDATA ni = DecodeRequest(4);
        long status = -1;
        ASSERT_EQ(0, JpegDecoder(stream.data(), nullptr, &ni, &size, &status));
        EXPECT_EQ(uint32_t(l.height), +ni.InImage.Line);
        ASSERT_EQ(120u, +ni.InImage.BytesPerLine);
        // Exactly the reported size, so that AddressSanitizer sees a line
        // written past it.
        Bytes buffer(size_t(120) * ni.InImage.Line);
        void *out = buffer.data();
        ASSERT_EQ(0, JpegDecoder(stream.data(), &out, &ni, &size, &status));
        EXPECT_EQ(out, buffer.data());
        ASSERT_EQ(uint32_t(l.height), +ni.InImage.Line);
        const corpus::Image decoded = AsImage(buffer.data(), 40, l.height, 3, 120);
        EXPECT_LE(std::min(corpus::maxDifference(top(fast, l.height), decoded),
                           corpus::maxDifference(top(accurate, l.height), decoded)),
                  kDecodeTolerance);
    }
}

// A page the scanner sends as one complete stream, gathered from its
// transfer blocks with the rest of the last block after it, keeps what its
// image holds after its first scan: the DNL segment that gives its height,
// the later scans of a progressive stream. The page written decodes, with
// djpeg and with the driver's decoder, as the scanner's stream does.
TEST_F(LVEntries, AGatheredStreamKeepsItsImageWhole)
{
    const Bytes progressive = corpus::cjpeg(m_page, "-quality 90 -progressive");
    const bool withLibJpeg = lvtest::LibJpegFile()[0] != '\0';
    struct Case {
        const char *name;
        Bytes stream;
        const Bytes *djpegSource; // djpeg reads no DNL segment: the same data with the frame's height
        bool decodedWithoutLibJpeg;
    };
    const Case cases[] = {
        {"height in a DNL segment", corpus::relayout(m_stream, "F0 S L100"), &m_stream, true},
        {"progressive", progressive, &progressive, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.stream.empty());
        Bytes gathered = c.stream;
        gathered.insert(gathered.end(), {0, 0, 0, 0});
        JFIF r{};
        r.nBitPerPixel = 24;
        r.nWidth = 40;
        r.nDRI = -1;
        ASSERT_EQ(kJFIFOk, ZVJFIFWriteStreams(&r, gathered.data(), static_cast<int64_t>(gathered.size())));
        ASSERT_EQ(kJFIFOk, ZVJFIFWrite(&r, nullptr, 0, 1));
        const Bytes page(r.pJFIF, r.pJFIF + r.nJFIFSize);
        ZVJFIFFree(&r);
        const corpus::Image expected = corpus::djpeg(*c.djpegSource);
        ASSERT_EQ(100, expected.height);
        EXPECT_EQ(0, corpus::maxDifference(expected, corpus::djpeg(page)));
        // The page's frame now carries its height: libjpeg-turbo, which
        // reads no DNL segment, may decode the page where the own codec
        // decoded the scanner's stream. Each decode lies as close to one of
        // djpeg's transforms as a decode of the driver does.
        const corpus::Image scanned = DriverDecode(c.stream), written = DriverDecode(page);
        EXPECT_EQ(withLibJpeg || c.decodedWithoutLibJpeg ? 100 : 0, scanned.height);
        EXPECT_EQ(scanned.height, written.height);
        const corpus::Image accurate = corpus::djpegAccurate(*c.djpegSource);
        for (const corpus::Image *decoded : {&scanned, &written}) {
            if (decoded->height == 0)
                continue;
            const int fast = corpus::maxDifference(expected, *decoded);
            const int exact = corpus::maxDifference(accurate, *decoded);
            ASSERT_TRUE(fast >= 0 && exact >= 0);
            EXPECT_LE(std::min(fast, exact), kDecodeTolerance);
        }
    }
}

TEST_F(LVEntries, FourBytePixelsWhenTheOutputModeAsks)
{
    unsigned long size = m_stream.size();
    for (const uint16_t mode : {2, 8}) {
        SCOPED_TRACE(mode);
        NIDATA ni = DecodeRequest(mode);
        void *out = nullptr;
        long status = 0;
        ASSERT_EQ(0, JpegDecoder(m_stream.data(), &out, &ni, &size, &status));
        Buffer held(static_cast<uint8_t *>(out));
        EXPECT_EQ(mode == 8 ? 32 : 24, +ni.InImage.BitsPerPixel);
        EXPECT_EQ(mode == 8 ? 160u : 120u, +ni.InImage.BytesPerLine);
    }
}

TEST_F(LVEntries, InformationOnlyTakesNoId)
{
    unsigned long size = m_stream.size();
    NIDATA ni = DecodeRequest(4);
    long status = -1;
    EXPECT_EQ(0, JpegDecoder(m_stream.data(), nullptr, &ni, &size, &status));
    EXPECT_EQ(40u, +ni.InImage.Pixel);
    EXPECT_EQ(100u, +ni.InImage.Line);
    EXPECT_EQ(24, +ni.InImage.BitsPerPixel);
    EXPECT_EQ(120u, +ni.InImage.BytesPerLine);
    EXPECT_EQ(0, +ni.OutImage.InternalUse);
}

TEST_F(LVEntries, DecoderRefusals)
{
    unsigned long size = m_stream.size();
    unsigned long zero = 0;
    struct Case {
        const char *name;
        uint16_t posY, lines;
        bool withInfo, withSize, empty;
        long result, status;
    };
    const Case cases[] = {
        {"lines not a multiple of 16", 0, 24, true, true, false, -4003, -1007},
        {"later strip without lines", 16, 0, true, true, false, -4003, -1007},
        {"no record", 0, 0, false, true, false, -4003, -1013},
        {"no size with a source", 0, 0, true, false, false, -4003, -1013},
        {"no stream data", 0, 0, true, true, true, -4007, -1018},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = DecodeRequest(4, c.posY, c.lines);
        void *out = nullptr;
        long status = 0;
        EXPECT_EQ(c.result, JpegDecoder(m_stream.data(), &out, c.withInfo ? &ni : nullptr,
                                        c.withSize ? (c.empty ? &zero : &size) : nullptr, &status));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(nullptr, out);
    }
}

TEST_F(LVEntries, EncodesTheAreaAtItsCorner)
{
    const int width = 64, height = 80;
    const corpus::Image big = corpus::makePage(width, height, 3);
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.x = 10;
    ni.InImage.y = 20;
    ni.InImage.Pixel = 40;
    ni.InImage.Line = 48;
    ni.InImage.BytesPerLine = width * 3;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.OutImage.Color.Compression = 2;
    ni.OutImage.Color.JPEGQuality = 0x0F; // finest level, first component 2 x 1
    void *out = nullptr;
    unsigned long size = 0;
    long status = -1;
    ASSERT_EQ(0, JpegEncoder(const_cast<uint8_t *>(big.pixels.data()), &out, &ni, &size, &status));
    Buffer stream(static_cast<uint8_t *>(out));
    EXPECT_EQ(0, status);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(40u, +ni.OutImage.ImageWidth);
    EXPECT_EQ(48u, +ni.OutImage.ImageHeight);
    EXPECT_EQ(0x84, +ni.OutImage.OutMode & 0xFF);
    const corpus::Image decoded = corpus::djpegAccurate(Bytes(stream.get(), stream.get() + size));
    const corpus::Image area = AsImage(big.pixels.data() + 20 * width * 3 + 10 * 3, 40, 48, 3, width * 3);
    ASSERT_EQ(40, decoded.width);
    ASSERT_EQ(48, decoded.height);
    // The area at (10, 20), not the one at the buffer's start.
    const corpus::Image origin = AsImage(big.pixels.data(), 40, 48, 3, width * 3);
    EXPECT_GT(corpus::psnr(area, decoded), 20.0);
    EXPECT_GT(corpus::psnr(area, decoded), corpus::psnr(origin, decoded) + 6.0);
}

TEST_F(LVEntries, EncoderRefusalsAndReset)
{
    uint8_t pixels[16 * 16 * 3] = {};
    struct Case {
        const char *name;
        uint8_t scanMode, bits, grayCompression;
        bool withSrc, withDes;
        long result, status;
    };
    const Case cases[] = {
        {"bilevel mode", 1, 8, 2, true, true, -4003, -1006},
        {"gray without JPEG compression", 2, 8, 1, true, true, -4003, -1006},
        {"unsupported depth", 2, 16, 2, true, true, -4002, -1014},
        {"source without destination", 2, 8, 2, true, false, -4007, -1018},
        {"reset with no stream", 2, 8, 2, false, false, -4000, -1015},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni{};
        ni.InImage.ScanMode = c.scanMode;
        ni.InImage.BitsPerPixel = c.bits;
        ni.InImage.Pixel = ni.InImage.Line = 16;
        ni.InImage.BytesPerLine = 48;
        ni.OutImage.Gray.Compression = c.grayCompression;
        void *out = nullptr;
        unsigned long size = 0;
        long status = 0;
        EXPECT_EQ(c.result, JpegEncoder(c.withSrc ? pixels : nullptr, c.withDes ? &out : nullptr, &ni, &size, &status));
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(nullptr, out);
    }
    NIDATA ni{};
    unsigned long size = 1;
    long status = -1;
    EXPECT_EQ(0, JpegEncoder(nullptr, nullptr, &ni, &size, &status));
    EXPECT_EQ(-4003, JpegEncoder(pixels, nullptr, nullptr, &size, &status));
    EXPECT_EQ(-1013, status);
}

NIDATA RawStripRequest(int width, int lines)
{
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(lines);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width * 3);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.OutMode = 4;
    ni.OutImage.Color.Compression = 2;
    ni.OutImage.Color.JPEGQuality = 0x1F; // finest level, 1 x 1
    return ni;
}

// The encode thread's sequence: raw strips in, one JPEG page out, the id
// released with the page.
TEST_F(LVEntries, CropTurnsRawStripsIntoOneJpegPage)
{
    const int width = 48, stripLines = 32, strips = 3;
    const corpus::Image page = corpus::makePage(width, stripLines * strips, 3);
    NIDATA ni = RawStripRequest(width, stripLines);
    long status = -1;
    for (int k = 0; k < strips; ++k) {
        auto *strip = const_cast<uint8_t *>(page.pixels.data()) + k * stripLines * width * 3;
        ASSERT_EQ(0, JpegCrop(strip, nullptr, &ni, nullptr, &status, 0, nullptr)) << k;
        EXPECT_EQ(0, status);
        EXPECT_NE(0, +ni.OutImage.InternalUse);
    }
    void *out = nullptr;
    unsigned long size = 0;
    long height = 0;
    Bytes stream;
    long result = 0;
    long lines = 0;
    do {
        result = JpegCrop(nullptr, &out, &ni, &size, &status, 0, &height);
        ASSERT_EQ(0, result);
        Buffer held(static_cast<uint8_t *>(out));
        out = nullptr;
        stream.insert(stream.end(), held.get(), held.get() + size);
        lines += height;
    } while (status == -1036);
    EXPECT_EQ(0, status);
    EXPECT_EQ(stripLines * strips, lines);
    EXPECT_EQ(0, +ni.OutImage.InternalUse);
    const corpus::Image decoded = corpus::djpegAccurate(stream);
    ASSERT_EQ(width, decoded.width);
    ASSERT_EQ(stripLines * strips, decoded.height);
    EXPECT_GT(corpus::psnr(page, decoded), 30.0);
    // The page-end call with neither buffer is harmless.
    EXPECT_EQ(0, JpegCrop(nullptr, nullptr, &ni, nullptr, &status, 0, nullptr));
    EXPECT_EQ(0, +ni.OutImage.InternalUse);
}

TEST_F(LVEntries, CropOfAWholePageReleasesAtOnce)
{
    const corpus::Image page = corpus::makePage(32, 32, 3);
    NIDATA ni = RawStripRequest(32, 32);
    void *out = nullptr;
    unsigned long size = 0;
    long height = 0, status = -1;
    ASSERT_EQ(0, JpegCrop(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, &size, &status, 0, &height));
    Buffer held(static_cast<uint8_t *>(out));
    EXPECT_EQ(0, status);
    EXPECT_EQ(32, height);
    EXPECT_EQ(0, +ni.OutImage.InternalUse);
    EXPECT_GT(corpus::psnr(page, corpus::djpegAccurate(Bytes(held.get(), held.get() + size))), 30.0);
}

// The encode thread's compact page (OutMode bit 0x2000): its strips are
// the encoder entry's streams of the strips' rows, joined; with
// libjpeg-turbo beside the driver they are libjpeg's (the coded data cjpeg
// writes), without it the own encoder's. The last strip is encoded at its
// own, shorter height.
TEST_F(LVEntries, CompactCropStripsAreTheEncoderStreamsJoined)
{
    // Width 16000 gives compact strips of 65,535 / 2000 x 8 = 256 lines.
    const int width = 16000, lines = 300, strip = 256, fed = 64;
    const corpus::Image page = corpus::makePage(width, lines, 3);
    auto rowsAt = [&](int top) { return const_cast<uint8_t *>(page.pixels.data()) + size_t(top) * width * 3; };
    NIDATA ni = RawStripRequest(width, fed);
    ni.OutImage.OutMode |= 0x2000;
    long status = -1;
    for (int top = 0; top < lines; top += fed) {
        ni.InImage.Line = static_cast<uint32_t>(std::min(fed, lines - top));
        ASSERT_EQ(0, JpegCrop(rowsAt(top), nullptr, &ni, nullptr, &status, 0, nullptr)) << top;
    }
    void *out = nullptr;
    unsigned long size = 0;
    long height = 0;
    ASSERT_EQ(0, JpegCrop(nullptr, &out, &ni, &size, &status, 0, &height));
    Buffer held(static_cast<uint8_t *>(out));
    EXPECT_EQ(0, status);
    EXPECT_EQ(lines, height);
    const Bytes got(held.get(), held.get() + size);

    std::vector<Bytes> strips;
    for (int top = 0; top < lines; top += strip) {
        const int n = std::min(strip, lines - top);
        NIDATA e = RawStripRequest(width, n);
        void *stream = nullptr;
        unsigned long length = 0;
        ASSERT_EQ(0, JpegEncoder(rowsAt(top), &stream, &e, &length, &status));
        Buffer encoded(static_cast<uint8_t *>(stream));
        strips.emplace_back(encoded.get(), encoded.get() + length);
    }
    EXPECT_TRUE(got == corpus::joinAsRestartIntervals(strips, lines));
    if (lvtest::LibJpegFile()[0] != '\0') {
        const corpus::Image first{width, strip, 3,
                                  Bytes(page.pixels.begin(), page.pixels.begin() + long(strip) * width * 3)};
        const Bytes byCjpeg = corpus::fromTables(corpus::cjpeg(first, "-quality 98 -sample 1x1"));
        ASSERT_FALSE(byCjpeg.empty());
        EXPECT_TRUE(byCjpeg == corpus::fromTables(strips[0]));
    }
    EXPECT_GT(corpus::psnr(page, corpus::djpegAccurate(got)), 30.0);
}

TEST_F(LVEntries, CropRefusesAnOffsetAndKeepsRawOutputRaw)
{
    const corpus::Image page = corpus::makePage(16, 16, 1);
    NIDATA ni = RawStripRequest(16, 16);
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.BytesPerLine = 16;
    ni.InImage.x = 5;
    ni.OutImage.AutoCrop = 0x05;
    ni.OutImage.Rotate = 3;
    long status = 0;
    EXPECT_EQ(-4002, JpegCrop(const_cast<uint8_t *>(page.pixels.data()), nullptr, &ni, nullptr, &status, 0, nullptr));
    EXPECT_EQ(-1007, status);
    EXPECT_EQ(0, +ni.OutImage.InternalUse);
    EXPECT_EQ(0x05, +ni.OutImage.AutoCrop);
    EXPECT_EQ(3, +ni.OutImage.Rotate);

    // JPEG access asked for but no JPEG compression: raw output, bit 7 off.
    ni.InImage.x = 0;
    ni.OutImage.AutoCrop = 0;
    ni.OutImage.OutMode = 0x82;
    ni.OutImage.Gray.Compression = 1;
    void *out = nullptr;
    unsigned long size = 0;
    long height = 0;
    ASSERT_EQ(0, JpegCrop(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, &size, &status, 0, &height));
    Buffer held(static_cast<uint8_t *>(out));
    EXPECT_EQ(0, +ni.OutImage.OutMode & 0x80);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(16, height);
    ASSERT_NE(nullptr, held);
    EXPECT_EQ(0, std::memcmp(held.get(), page.pixels.data(), 16 * 16));
    EXPECT_NE(std::string::npos, Log().find("has set with JPEGACCESS. Remove JPEGACCESS setting."));
}

struct Placement {
    const char *name;
    uint32_t srcWidth, srcHeight, outWidth, outHeight;
    uint32_t firstColumn, firstSourceColumn, copiedColumns, copiedRows;
};

class CropPlacement : public testing::TestWithParam<Placement> {};

// Fixed-size placement: centred, on the background colour.
TEST_P(CropPlacement, PlacesTheSourceCentred)
{
    const Placement &p = GetParam();
    std::vector<uint8_t> src(p.srcWidth * p.srcHeight * 3);
    for (uint32_t y = 0; y < p.srcHeight; ++y)
        for (uint32_t x = 0; x < p.srcWidth; ++x)
            for (int c = 0; c < 3; ++c)
                src[(y * p.srcWidth + x) * 3 + c] = static_cast<uint8_t>((x + 2 * y + 50 * c) & 0x7F);
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = p.srcWidth;
    ni.InImage.Line = p.srcHeight;
    ni.InImage.BytesPerLine = p.srcWidth * 3;
    ni.OutImage.OutMode = 4;
    ni.OutImage.AutoCrop = 0x04;
    ni.OutImage.ImageWidth = p.outWidth;
    ni.OutImage.ImageHeight = p.outHeight;
    ni.OutImage.Color.BackgroundColorR = 0xF0;
    ni.OutImage.Color.BackgroundColorG = 0xF1;
    ni.OutImage.Color.BackgroundColorB = 0xF2;
    void *out = nullptr;
    long status = -1;
    ASSERT_EQ(0, INT_GetDeskewCropContImage(src.data(), &out, &ni, nullptr, &status, 0));
    Buffer held(static_cast<uint8_t *>(out));
    EXPECT_EQ(0, status);
    for (uint32_t y = 0; y < p.outHeight; ++y)
        for (uint32_t x = 0; x < p.outWidth; ++x) {
            const uint8_t *px = held.get() + (y * p.outWidth + x) * 3;
            const bool copied = y < p.copiedRows && x >= p.firstColumn && x < p.firstColumn + p.copiedColumns;
            for (int c = 0; c < 3; ++c) {
                const uint32_t sx = x - p.firstColumn + p.firstSourceColumn;
                const uint8_t expected = copied ? src[(y * p.srcWidth + sx) * 3 + c] : static_cast<uint8_t>(0xF0 + c);
                ASSERT_EQ(expected, px[c]) << "x " << x << " y " << y << " c " << c;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CropPlacement,
                         testing::Values(Placement{"narrow_source", 80, 70, 100, 50, 10, 0, 80, 50},
                                         Placement{"wide_source", 120, 20, 100, 30, 0, 10, 100, 20}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CropPlacementRefusals, NeedsItsSizeAndItsRecord)
{
    uint8_t src[12] = {};
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = 2;
    ni.InImage.Line = 2;
    ni.InImage.BytesPerLine = 6;
    ni.OutImage.AutoCrop = 0x04;
    void *out = nullptr;
    long status = 0;
    EXPECT_EQ(-4003, INT_GetDeskewCropContImage(src, &out, &ni, nullptr, &status, 0));
    EXPECT_EQ(-1007, status);
    EXPECT_EQ(-4003, INT_DeskewCropCont(src, &out, nullptr, nullptr, &status));
    DOCUMENTINFO doc{};
    doc.fSkewedAngle = 3.0f;
    ni.OutImage.AutoCrop = 0;
    EXPECT_EQ(0, INT_DeskewCropCont(src, &out, &ni, &doc, &status));
    EXPECT_EQ(0.0f, doc.fSkewedAngle);
    EXPECT_EQ(2u, +ni.OutImage.ImageWidth);
    EXPECT_EQ(nullptr, out);
}

} // namespace
