// Tests of the JPEG exports through libLumivex itself: once as built, with
// the link to libjpeg-turbo beside it, and once as a copy in a folder of
// its own without that link, where the own codec serves every call.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "JPGTestCorpus.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "test_seeds.h"

namespace {

struct Library {
    std::string name;
    bool withLibJpeg = false;
    std::shared_ptr<const lvtest::Library> loaded;
    decltype(&InitializeLibEx2) initialize = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
    decltype(&JpegDecoder) decoder = nullptr;
    decltype(&JpegDecoderEXIF) decoderExif = nullptr;
    decltype(&JpegEncoder) encoder = nullptr;
    decltype(&JpegEncoderEXIF) encoderExif = nullptr;
};

Library open(const std::string &path, const std::string &name, bool withLibJpeg)
{
    Library lib;
    lib.name = name;
    lib.withLibJpeg = withLibJpeg;
    lib.loaded = std::make_shared<const lvtest::Library>(path);
    if (!lib.loaded->loaded())
        return lib;
    lib.loaded->bind(lib.initialize, "InitializeLibEx2");
    lib.loaded->bind(lib.freeMemory, "FreeMemory");
    lib.loaded->bind(lib.decoder, "JpegDecoder");
    lib.loaded->bind(lib.decoderExif, "JpegDecoderEXIF");
    lib.loaded->bind(lib.encoder, "JpegEncoder");
    lib.loaded->bind(lib.encoderExif, "JpegEncoderEXIF");
    lib.initialize(nullptr, nullptr, nullptr, nullptr, nullptr);
    return lib;
}

// The library as built and a copy without libjpeg-turbo beside it.
const std::vector<Library> &libraries()
{
    static const std::vector<Library> libs = [] {
        std::vector<Library> v;
        v.push_back(open(lvtest::kLumivexPath, "with libjpeg-turbo", true));
        const std::string folder = corpus::path("own-codec-only");
        std::filesystem::create_directories(folder);
        const std::string copy = folder + "/libLumivex.so";
        std::filesystem::copy_file(lvtest::kLumivexPath, copy, std::filesystem::copy_options::overwrite_existing);
        v.push_back(open(copy, "own codec only", false));
        return v;
    }();
    return libs;
}

NIDATA backendRecord(int width, int height, bool colour)
{
    NIDATA ni{};
    ni.InImage.ScanMode = colour ? 4 : 2;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.SamplePerPixel = colour ? 3 : 1;
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width * (colour ? 3 : 1));
    ni.InImage.XRes = ni.InImage.YRes = 300;
    return ni;
}

corpus::Image asImage(const void *pixels, int width, int height, int channels)
{
    corpus::Image img{width, height, channels, {}};
    const auto *p = static_cast<const uint8_t *>(pixels);
    img.pixels.assign(p, p + size_t(width) * height * channels);
    return img;
}

// The reference a codec path is held to: djpeg's defaults for libjpeg, its
// accurate integer transform without smoothing for the own codec (within 1
// for colour, whose conversion rounds differently).
void expectLikeReference(const Library &lib, const std::vector<uint8_t> &stream, const corpus::Image &decoded)
{
    if (lib.withLibJpeg) {
        const corpus::Image reference = jpgtest::djpegDefault(stream);
        EXPECT_TRUE(decoded.pixels == reference.pixels) << lib.name;
    } else {
        const corpus::Image reference = corpus::djpeg(stream);
        const int tolerance = decoded.channels == 1 ? 0 : 1;
        EXPECT_LE(corpus::maxDifference(decoded, reference), tolerance) << lib.name;
    }
}

TEST(JpegExports, LibrariesLoad)
{
    for (const Library &lib : libraries()) {
        ASSERT_NE(lib.loaded->handle(), nullptr) << lib.name << ": " << lib.loaded->error();
        ASSERT_NE(lib.decoder, nullptr);
        ASSERT_NE(lib.encoderExif, nullptr);
    }
}

TEST(JpegExports, WholePageForTheBackend)
{
    const corpus::Image page = corpus::makePage(1000, 700, 3);
    const std::vector<uint8_t> stream = corpus::cjpeg(page, "-sample 2x2 -quality 90");
    std::vector<corpus::Image> results;
    for (const Library &lib : libraries()) {
        NIDATA ni = backendRecord(1000, 700, true);
        void *out = nullptr;
        unsigned long size = stream.size();
        long status = 1;
        ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), 0) << lib.name;
        EXPECT_EQ(status, 0);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(+ni.InImage.BitsPerPixel, 24);
        EXPECT_EQ(+ni.InImage.SamplePerPixel, 3);
        EXPECT_EQ(+ni.InImage.ScanMode, 4);
        EXPECT_EQ(+ni.InImage.BytesPerLine, 3000u);
        EXPECT_EQ(+ni.OutImage.ImageWidth, 1000u);
        EXPECT_EQ(+ni.OutImage.ImageHeight, 700u);
        EXPECT_EQ(+ni.OutImage.InternalUse, 0);
        results.push_back(asImage(out, 1000, 700, 3));
        expectLikeReference(lib, stream, results.back());
        lib.freeMemory(out);
    }
    // The two codecs agree with each other closely.
    const double agreement = corpus::psnr(results[0], results[1]);
    std::printf("[ both ] libjpeg path against own codec: PSNR %.1f dB\n", agreement);
    EXPECT_GT(agreement, 30.0);
}

TEST(JpegExports, StripsContinueUnderTheHeldId)
{
    for (const char *options : {"-sample 2x2", "-grayscale -restart 1"}) {
        const bool colour = std::strstr(options, "gray") == nullptr;
        const int channels = colour ? 3 : 1;
        const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(1000, 700, 3), options);
        for (const Library &lib : libraries()) {
            SCOPED_TRACE(lib.name + " " + options);
            NIDATA ni = backendRecord(1000, 700, colour);
            ni.OutImage.Jpeg.JPEGDecodeLines = 256;
            std::vector<uint8_t> stacked;
            for (int y = 0; y < 700; y += 256) {
                ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
                void *out = nullptr;
                unsigned long size = stream.size();
                long status = 1;
                ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), 0);
                EXPECT_EQ(status, 0);
                EXPECT_EQ(ni.OutImage.InternalUse != 0, y + 256 < 700);
                const int lines = std::min(256, 700 - y);
                const auto *p = static_cast<const uint8_t *>(out);
                stacked.insert(stacked.end(), p, p + size_t(lines) * 1000 * channels);
                lib.freeMemory(out);
            }
            corpus::Image decoded{1000, 700, channels, stacked};
            expectLikeReference(lib, stream, decoded);
        }
    }
}

TEST(JpegExports, StripThatDoesNotContinueIsRefused)
{
    const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(200, 100, 3), "");
    for (const Library &lib : libraries()) {
        SCOPED_TRACE(lib.name);
        NIDATA ni = backendRecord(200, 100, true);
        unsigned long size = stream.size();
        long status = 0;
        void *out = nullptr;
        ni.OutImage.Jpeg.JPEGDecodeLines = 8;
        EXPECT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), ERR_BADVALUE);
        EXPECT_EQ(status, SS_ILLEGALDATA);
        ni.OutImage.Jpeg.JPEGDecodeLines = 0;
        ni.OutImage.Jpeg.JPEGDecodePosY = 16;
        EXPECT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), ERR_BADVALUE);
        // Open at the top, then skip a strip.
        ni.OutImage.Jpeg.JPEGDecodeLines = 32;
        ni.OutImage.Jpeg.JPEGDecodePosY = 0;
        ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), 0);
        ASSERT_NE(+ni.OutImage.InternalUse, 0);
        lib.freeMemory(out);
        out = nullptr;
        ni.OutImage.Jpeg.JPEGDecodePosY = 64;
        EXPECT_LT(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), 0);
        EXPECT_EQ(+ni.OutImage.InternalUse, 0);
        lib.freeMemory(out);
        // Reset of an open decode, also without a size.
        out = nullptr;
        ni.OutImage.Jpeg.JPEGDecodePosY = 0;
        ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), 0);
        lib.freeMemory(out);
        ASSERT_NE(+ni.OutImage.InternalUse, 0);
        EXPECT_EQ(lib.decoder(nullptr, nullptr, &ni, nullptr, &status), 0);
        EXPECT_EQ(+ni.OutImage.InternalUse, 0);
    }
}

TEST(JpegExports, InformationAndLayouts)
{
    const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(120, 80, 3), "-sample 2x1");
    for (const Library &lib : libraries()) {
        SCOPED_TRACE(lib.name);
        NIDATA ni{};
        unsigned long size = stream.size();
        long status = 0;
        EXPECT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), nullptr, &ni, &size, &status), 0);
        EXPECT_EQ(+ni.InImage.Pixel, 120u);
        EXPECT_EQ(+ni.InImage.Line, 80u);
        EXPECT_EQ(+ni.InImage.BitsPerPixel, 24);
        EXPECT_EQ(+ni.InImage.BytesPerLine, 360u);
        NIDATA wide{};
        wide.OutImage.OutMode = 8;
        void *out = nullptr;
        ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &wide, &size, &status), 0);
        EXPECT_EQ(+wide.InImage.BitsPerPixel, 32);
        EXPECT_EQ(+wide.InImage.SamplePerPixel, 4);
        EXPECT_EQ(+wide.InImage.ScanMode, 8);
        EXPECT_EQ(+wide.InImage.BytesPerLine, 480u);
        const auto *p = static_cast<const uint8_t *>(out);
        for (int k = 0; k < 120 * 80; ++k)
            ASSERT_EQ(p[k * 4 + 3], 0) << "pad byte of pixel " << k;
        lib.freeMemory(out);
        unsigned long zero = 0;
        out = nullptr;
        EXPECT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &wide, &zero, &status),
                  ERR_ILLEGALINPUTBUFFER);
        EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
        EXPECT_EQ(lib.decoder(nullptr, &out, nullptr, &size, &status), ERR_BADVALUE);
        EXPECT_EQ(status, SS_NULLPARAMETER);
    }
}

TEST(JpegExports, DamagedStreamsDecodeAsFarAsTheyGo)
{
    const std::vector<uint8_t> good = corpus::cjpeg(corpus::makePage(300, 200, 3), "-sample 2x2");
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    for (const Library &lib : libraries()) {
        SCOPED_TRACE(lib.name);
        NIDATA ni = backendRecord(300, 200, true);
        void *out = nullptr;
        unsigned long size = cut.size();
        long status = 0;
        EXPECT_EQ(lib.decoder(const_cast<uint8_t *>(cut.data()), &out, &ni, &size, &status), 0);
        EXPECT_EQ(status, SS_ILLEGALDATA);
        EXPECT_EQ(+ni.InImage.Line, 200u);
        lib.freeMemory(out);
    }
}

// Coded bytes changed at positions and values drawn from seeds, in gray
// and colour streams with and without restart intervals: every stream
// that libjpeg finds damaged (djpeg -strict refuses it: data left over
// or missing at an interval's or the scan's end, an impossible code, a
// stray marker) decodes with status -1007 on both paths, never as a good
// page. Changes no decoder can see (a coefficient's value bits) may
// decode with status 0.
TEST(JpegExports, DamageLibjpegFindsIsReported)
{
    struct Source {
        const char *name;
        int channels;
        const char *options;
    };
    const Source sources[] = {
        {"gray", 1, "-grayscale -quality 90"},
        {"colour 4:2:0", 3, "-sample 2x2 -quality 85"},
        {"colour 4:4:4 restarts", 3, "-sample 1x1 -quality 95 -restart 1"},
    };
    int found = 0, cases = 0;
    for (const Source &src : sources) {
        const std::vector<uint8_t> good = corpus::cjpeg(corpus::makePage(160, 97, src.channels), src.options);
        const corpus::StreamLayout layout = corpus::layoutOf(good);
        const size_t begin = layout.data, end = layout.end;
        ASSERT_LT(begin + 64, end) << src.name;
        for (uint32_t seed = 1; seed <= 24; ++seed) {
            std::vector<uint8_t> bad = good;
            uint32_t state = seed * 2654435761u + static_cast<uint32_t>(src.channels);
            for (int flips = 0; flips < 1 + int(seed % 3); ++flips) {
                state = state * 1664525u + 1013904223u;
                const size_t at = begin + (state >> 8) % (end - begin);
                // Never a marker: a byte after 0xFF stays a stuffed zero.
                if (bad[at - 1] == 0xFF || bad[at] == 0xFF)
                    continue;
                bad[at] = static_cast<uint8_t>(bad[at] ^ (1 + (state >> 24) % 254));
            }
            if (bad == good || jpgtest::djpegStrict(bad))
                continue;
            ++cases;
            for (const Library &lib : libraries()) {
                SCOPED_TRACE(std::string(src.name) + ", seed " + std::to_string(seed) + ", " + lib.name);
                NIDATA ni = backendRecord(160, 97, src.channels == 3);
                void *out = nullptr;
                unsigned long size = bad.size();
                long status = 0;
                const long rc = lib.decoder(bad.data(), &out, &ni, &size, &status);
                EXPECT_TRUE(rc < 0 || status == SS_ILLEGALDATA) << "answer " << rc << "/" << status;
                found += rc < 0 || status == SS_ILLEGALDATA;
                lib.freeMemory(out);
            }
        }
    }
    std::printf("[ DAMAGE   ] %d damaged streams, %d answers that say so\n", cases, found);
    EXPECT_GE(cases, 30) << "the changes reach libjpeg's checks";
}

// One decode of a stream through an export, whole (stripLines 0) or strip
// by strip: the lines stacked, and the first failing answer of the calls.
struct Decode {
    long result = 0, status = 0;
    corpus::Image image;
};

Decode decodeAll(const Library &lib, std::vector<uint8_t> stream, int width, int height, int channels,
                 int stripLines)
{
    Decode d;
    d.image = {width, height, channels, {}};
    NIDATA ni = backendRecord(width, height, channels == 3);
    ni.OutImage.Jpeg.JPEGDecodeLines = static_cast<uint16_t>(stripLines);
    const int step = stripLines == 0 ? height : stripLines;
    for (int y = 0; y < height; y += step) {
        ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
        void *out = nullptr;
        unsigned long size = stream.size();
        long status = 0;
        const long rc = lib.decoder(stream.data(), &out, &ni, &size, &status);
        if ((rc != 0 || status != 0) && d.result == 0 && d.status == 0)
            d.result = rc, d.status = status;
        if (out != nullptr) {
            const auto *p = static_cast<const uint8_t *>(out);
            d.image.pixels.insert(d.image.pixels.end(), p, p + size_t(std::min(step, height - y)) * width * channels);
        }
        lib.freeMemory(out);
        if (rc != 0)
            break;
    }
    return d;
}

// Streams drawn from seeds (size, gray or colour, sampling, restart
// interval, quality) without their end-of-image marker. Whole coded data
// are a whole page on both paths, whole and in strips: answer 0/0 and the
// pixels of the stream with its marker; djpeg, the independent reader,
// decodes the same pixels from them and warns of nothing but the missing
// end. Every other damage at the end (data cut short, data left over, a
// stray marker, codes no table has) answers the damaged-data status -1007
// as before, and djpeg warns of it. MRZ_TEST_SEEDS draws fresh streams.
TEST(JpegExports, StreamWithoutItsEndMarkerIsAWholePage)
{
    const char *const samplings[] = {"1x1", "2x1", "1x2", "2x2"};
    const char *const restarts[] = {"", " -restart 1", " -restart 3B"};
    int whole = 0, damaged = 0;
    for (const uint32_t seed : lvtest::testSeeds({1, 2, 3, 4, 5, 6})) {
        std::mt19937 rng(seed);
        const int width = 24 + int(rng() % 400), height = 16 + int(rng() % 300);
        const int channels = rng() % 3 == 0 ? 1 : 3;
        const std::string options = std::string(channels == 1 ? "-grayscale" : "-sample ") +
                                    (channels == 1 ? "" : samplings[rng() % 4]) + restarts[rng() % 3] +
                                    " -quality " + std::to_string(40 + rng() % 60);
        const int stripLines = 16 * (1 + int(rng() % 4));
        const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(width, height, channels), options);
        const std::vector<corpus::Ending> endings = corpus::withoutEndMarker(stream, seed);
        ASSERT_FALSE(endings.empty()) << "seed " << seed;
        const corpus::Image reference = jpgtest::djpegDefault(stream);
        for (const corpus::Ending &e : endings) {
            std::string warnings;
            const corpus::Image read = jpgtest::djpegWarnings(e.stream, &warnings);
            const bool corrupt = warnings.find("Corrupt JPEG data") != std::string::npos;
            if (e.whole) {
                EXPECT_TRUE(read.pixels == reference.pixels) << "seed " << seed << ", " << e.name;
                EXPECT_FALSE(corrupt) << "seed " << seed << ", " << e.name;
                EXPECT_NE(warnings.find("Premature end of JPEG file"), std::string::npos);
            } else {
                EXPECT_TRUE(corrupt || read.pixels.empty()) << "seed " << seed << ", " << e.name;
            }
        }
        for (const Library &lib : libraries()) {
            const Decode marked = decodeAll(lib, stream, width, height, channels, 0);
            ASSERT_EQ(marked.result, 0);
            for (const corpus::Ending &e : endings)
                for (const int lines : {0, stripLines}) {
                    SCOPED_TRACE("seed " + std::to_string(seed) + " " + options + ", " + e.name + ", " + lib.name +
                                 ", strips of " + std::to_string(lines));
                    const Decode d = decodeAll(lib, e.stream, width, height, channels, lines);
                    if (e.whole) {
                        EXPECT_EQ(d.result, 0);
                        EXPECT_EQ(d.status, 0);
                        EXPECT_TRUE(d.image.pixels == marked.image.pixels) << "not the page with its marker";
                        whole += d.result == 0 && d.status == 0;
                    } else {
                        EXPECT_TRUE(d.result < 0 || d.status == SS_ILLEGALDATA) << d.result << "/" << d.status;
                        damaged += d.result < 0 || d.status == SS_ILLEGALDATA;
                    }
                }
        }
    }
    std::printf("[ END      ] %d whole decodes without the marker, %d damaged ones reported\n", whole, damaged);
}

NIDATA encoderRecord(int width, int height, int bits, uint8_t quality)
{
    NIDATA ni{};
    ni.InImage.ScanMode = bits == 8 ? 2 : bits == 24 ? 4 : 8;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(bits);
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(width * bits / 8);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.Gray.Compression = 2;
    ni.OutImage.Gray.JPEGQuality = quality;
    ni.OutImage.Color.Compression = 2;
    ni.OutImage.Color.JPEGQuality = quality;
    return ni;
}

TEST(JpegExports, EncoderOutputIsStrictJpegOfTheRegion)
{
    const corpus::Image page = corpus::makePage(220, 160, 3);
    for (const Library &lib : libraries()) {
        SCOPED_TRACE(lib.name);
        // The region 20 rows and 10 pixels into the page.
        NIDATA ni = encoderRecord(200, 128, 24, 0x1F); // quality 98, no chroma subsampling
        ni.InImage.x = 10;
        ni.InImage.y = 20;
        ni.InImage.BytesPerLine = 220 * 3;
        void *out = nullptr;
        unsigned long size = 0;
        long status = 1;
        ASSERT_EQ(lib.encoder(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, &size, &status), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(+ni.OutImage.ImageWidth, 200u);
        EXPECT_EQ(+ni.OutImage.ImageHeight, 128u);
        EXPECT_EQ(+ni.OutImage.OutMode & 0x80, 0x80);
        const std::vector<uint8_t> stream(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size);
        lib.freeMemory(out);
        EXPECT_TRUE(jpgtest::djpegStrict(stream));
        corpus::Image region{200, 128, 3, {}};
        for (int y = 0; y < 128; ++y)
            region.pixels.insert(region.pixels.end(), page.pixels.begin() + ((y + 20) * 220 + 10) * 3,
                                 page.pixels.begin() + ((y + 20) * 220 + 210) * 3);
        const double psnr = corpus::psnr(jpgtest::djpegDefault(stream), region);
        std::printf("[ %s ] encoded region PSNR %.1f dB\n", lib.name.c_str(), psnr);
        EXPECT_GT(psnr, 35.0);
    }
}

TEST(JpegExports, EncoderRefusals)
{
    const std::vector<uint8_t> raw(64 * 64 * 4, 128);
    struct Case {
        const char *name;
        int bits;
        uint8_t scanMode;
        uint8_t grayCompression;
        long result;
        long status;
    };
    const Case cases[] = {
        {"bilevel", 1, 1, 2, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"16-bit gray", 16, 2, 2, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"gray not JPEG", 8, 2, 1, ERR_BADVALUE, SS_MODEUNSUPPORTED},
    };
    for (const Library &lib : libraries()) {
        for (const Case &c : cases) {
            NIDATA ni = encoderRecord(64, 64, c.bits, 0x0A);
            ni.InImage.ScanMode = c.scanMode;
            ni.OutImage.Gray.Compression = c.grayCompression;
            void *out = nullptr;
            unsigned long size = 0;
            long status = 0;
            EXPECT_EQ(lib.encoder(const_cast<uint8_t *>(raw.data()), &out, &ni, &size, &status), c.result) << c.name;
            EXPECT_EQ(status, c.status) << c.name;
            EXPECT_EQ(out, nullptr);
        }
        NIDATA ni = encoderRecord(64, 64, 8, 0x0A);
        unsigned long size = 0;
        long status = 0;
        EXPECT_EQ(lib.encoder(nullptr, nullptr, &ni, &size, &status), ERR_UNKNOWN); // reset, no size
        EXPECT_EQ(status, SS_PROCESSFAILED);
        size = 10;
        EXPECT_EQ(lib.encoder(nullptr, nullptr, &ni, &size, &status), 0);
        // A caller's output without its capacity cannot be checked: refused.
        std::vector<uint8_t> mine(64);
        void *out = mine.data();
        size = 0;
        EXPECT_EQ(lib.encoder(const_cast<uint8_t *>(raw.data()), &out, &ni, &size, &status), ERR_ILLEGALINPUTBUFFER);
        // With its capacity, too small: untouched, no stream.
        size = mine.size();
        EXPECT_LT(lib.encoder(const_cast<uint8_t *>(raw.data()), &out, &ni, &size, &status), 0);
        EXPECT_TRUE(std::all_of(mine.begin(), mine.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(JpegExports, ExifTextsRoundTrip)
{
    const corpus::Image page = corpus::makePage(96, 64, 1);
    for (const Library &lib : libraries()) {
        SCOPED_TRACE(lib.name);
        NIDATA ni = encoderRecord(96, 64, 8, 0x0C);
        EXIFINFO info{};
        std::memset(info.Software, 'W', sizeof(info.Software)); // 256 characters, no NUL
        void *out = nullptr;
        unsigned long size = 0;
        long status = 0;
        ASSERT_EQ(lib.encoderExif(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, &info, &size, &status), 0);
        const std::vector<uint8_t> stream(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size);
        lib.freeMemory(out);
        EXPECT_TRUE(jpgtest::djpegStrict(stream));
        const std::string pil =
            jpgtest::python(stream, "import sys\nfrom PIL import Image\ne=Image.open(sys.argv[1]).getexif()\n"
                                    "print(len(e.get(0x131,'')), 0x13B in e)\n");
        EXPECT_EQ(pil, "256 False\n");
        EXIFINFO back{};
        std::memset(&back, 0x77, sizeof(back));
        NIDATA dni{};
        void *pixels = nullptr;
        unsigned long streamSize = stream.size();
        ASSERT_EQ(lib.decoderExif(const_cast<uint8_t *>(stream.data()), &pixels, &dni, &back, &streamSize, &status), 0);
        lib.freeMemory(pixels);
        EXPECT_EQ(std::string(back.Software, 256), std::string(256, 'W'));
        EXPECT_EQ(back.Artist[0], 0);
        // A stream without EXIF leaves both fields zero.
        const std::vector<uint8_t> plain = corpus::cjpeg(page, "");
        std::memset(&back, 0x77, sizeof(back));
        pixels = nullptr;
        streamSize = plain.size();
        ASSERT_EQ(lib.decoderExif(const_cast<uint8_t *>(plain.data()), &pixels, &dni, &back, &streamSize, &status), 0);
        lib.freeMemory(pixels);
        EXPECT_EQ(back.Software[0], 0);
        EXPECT_EQ(back.Artist[0], 0);
    }
}

// The stream with its frame height 0 and the height in a DNL segment after
// the scan, which libjpeg does not support and the own codec does.
std::vector<uint8_t> withDefineNumberOfLines(std::vector<uint8_t> s, int height)
{
    for (size_t pos = 2; pos + 4 < s.size();) {
        const uint8_t marker = s[pos + 1];
        const size_t length = (size_t(s[pos + 2]) << 8) | s[pos + 3];
        if (marker == 0xC0)
            s[pos + 5] = s[pos + 6] = 0;
        if (marker == 0xDA)
            break;
        pos += 2 + length;
    }
    const uint8_t dnl[] = {0xFF, 0xDC, 0x00, 0x04, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height)};
    s.insert(s.end() - 2, std::begin(dnl), std::end(dnl));
    return s;
}

TEST(JpegExports, StreamLibjpegRefusesFallsBackToTheOwnCodec)
{
    const std::vector<uint8_t> plain = corpus::cjpeg(corpus::makePage(64, 48, 1), "");
    const std::vector<uint8_t> stream = withDefineNumberOfLines(plain, 48);
    const corpus::Image reference = corpus::djpeg(plain);
    for (const Library &lib : libraries()) {
        SCOPED_TRACE(lib.name);
        for (int round = 0; round < 2; ++round) { // libjpeg stays on: the same twice
            NIDATA ni = backendRecord(64, 48, false);
            void *out = nullptr;
            unsigned long size = stream.size();
            long status = 1;
            ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), 0);
            EXPECT_EQ(+ni.InImage.Line, 48u);
            EXPECT_EQ(corpus::maxDifference(asImage(out, 64, 48, 1), reference), 0);
            lib.freeMemory(out);
        }
    }
    // libjpeg is still used for what it can decode.
    NIDATA ni = backendRecord(64, 48, false);
    void *out = nullptr;
    unsigned long size = plain.size();
    long status = 0;
    ASSERT_EQ(libraries()[0].decoder(const_cast<uint8_t *>(plain.data()), &out, &ni, &size, &status), 0);
    EXPECT_TRUE(asImage(out, 64, 48, 1).pixels == jpgtest::djpegDefault(plain).pixels);
    libraries()[0].freeMemory(out);
}

// PIL's decode of a stream (libjpeg with its defaults behind it); an empty
// image when PIL refuses it.
corpus::Image pilDecode(const std::vector<uint8_t> &stream)
{
    static int count = 0;
    const std::string in = corpus::path("pil" + std::to_string(++count) + ".jpg");
    const std::string out = in + ".pnm";
    corpus::writeFile(in, stream);
    const std::string script = "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'PPM')";
    if (corpus::run("/usr/bin/python3 -c \"" + script + "\" " + in + " " + out) != 0)
        return {};
    return corpus::readPnm(out);
}

// A caller sizes its buffer by the size query and decodes into it: the
// decode writes the lines the query reported, on streams with a second
// frame header or with DNL segments too. The image is the first frame;
// a DNL segment gives the height only to a frame whose header leaves it 0.
TEST(JpegExports, DecodeFillsTheBufferTheSizeQueryAskedFor)
{
    // Without subsampling the top lines of a frame are those of a taller
    // frame with the same data (no upsampling looks at the lines below).
    const std::vector<uint8_t> plain = corpus::cjpeg(corpus::makePage(64, 48, 3), "-sample 1x1");
    struct Layout {
        const char *plan;
        int height;
        bool libjpegReads; // else the own codec decodes for the libjpeg path too
    };
    const Layout layouts[] = {
        {"F48 L6 S", 48, true},           // a DNL before the scan of a frame with its height
        {"F48 S L6", 48, true},           // a DNL after it
        {"F16 S L16 F47798 S", 16, true}, // another frame behind the DNL that ends the first scan
        {"F0 S L16 F47798 S", 16, false}, // the same behind a frame without its height
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.plan);
        const std::vector<uint8_t> stream = corpus::relayout(plain, l.plan);
        ASSERT_FALSE(stream.empty());
        for (const Library &lib : libraries()) {
            SCOPED_TRACE(lib.name);
            NIDATA ni = backendRecord(0, 0, true);
            unsigned long size = stream.size();
            long status = 1;
            ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), nullptr, &ni, &size, &status), 0);
            EXPECT_EQ(+ni.InImage.Line, uint32_t(l.height));
            ASSERT_EQ(+ni.InImage.BytesPerLine, 64u * 3);
            // Exactly the reported size, so that AddressSanitizer sees a
            // line written past it.
            std::vector<uint8_t> buffer(size_t(ni.InImage.BytesPerLine) * ni.InImage.Line);
            void *out = buffer.data();
            ASSERT_EQ(lib.decoder(const_cast<uint8_t *>(stream.data()), &out, &ni, &size, &status), 0);
            EXPECT_EQ(out, buffer.data());
            ASSERT_EQ(+ni.InImage.Line, uint32_t(l.height));
            const corpus::Image decoded = asImage(buffer.data(), 64, l.height, 3);
            // The top of the page the stream was made from.
            const bool byLibJpeg = lib.withLibJpeg && l.libjpegReads;
            const corpus::Image reference = byLibJpeg ? jpgtest::djpegDefault(plain) : corpus::djpeg(plain);
            const corpus::Image top{
                64, l.height, 3,
                std::vector<uint8_t>(reference.pixels.begin(), reference.pixels.begin() + long(l.height) * 64 * 3)};
            EXPECT_LE(corpus::maxDifference(decoded, top), byLibJpeg ? 0 : 1);
        }
        // Where a frame gives its height, djpeg and PIL decode the stream
        // itself with that height and the pixels of the page's top.
        if (l.height == 48) {
            const corpus::Image reference = jpgtest::djpegDefault(plain);
            EXPECT_EQ(jpgtest::djpegDefault(stream).pixels, reference.pixels);
            const corpus::Image pil = pilDecode(stream);
            EXPECT_EQ(pil.height, 48);
            EXPECT_EQ(pil.pixels, reference.pixels);
        }
    }
}

// One decode call's answer to a mangled stream: decoded, into an output
// of the strip's size whatever the stream claims, or refused, with nothing
// left behind (no output, no open decode). The decoded bytes are summed
// into *checksum: every one of them is read (AddressSanitizer reports a
// shorter buffer).
void expectCleanAnswer(const Library &lib, long rc, long status, const void *out, const NIDATA &ni, int posY,
                       bool *decoded, uint64_t *checksum)
{
    *decoded = rc == 0;
    if (rc != 0) {
        EXPECT_LT(rc, 0) << lib.name;
        EXPECT_LT(status, 0) << lib.name;
        EXPECT_EQ(out, nullptr) << lib.name << ": a refused stream left an output";
        EXPECT_EQ(+ni.OutImage.InternalUse, 0) << lib.name << ": a refused stream left its decode open";
        return;
    }
    EXPECT_TRUE(status == 0 || status == SS_ILLEGALDATA) << lib.name << ": status " << status;
    ASSERT_NE(out, nullptr) << lib.name;
    const LVINIMAGE &in = ni.InImage;
    EXPECT_EQ(+ni.OutImage.ImageWidth, in.Pixel);
    EXPECT_EQ(+ni.OutImage.ImageHeight, in.Line);
    EXPECT_EQ(+in.BytesPerLine, (uint64_t{in.Pixel} * in.BitsPerPixel + 7) / 8);
    const uint32_t strip = ni.OutImage.Jpeg.JPEGDecodeLines;
    const uint64_t lines = strip == 0 ? in.Line : std::min<uint64_t>(strip, in.Line - uint64_t(posY));
    const auto *p = static_cast<const uint8_t *>(out);
    for (uint64_t i = 0; i < lines * in.BytesPerLine; ++i)
        *checksum += p[i];
}

TEST(JpegExports, MangledStreamsNeverCrash)
{
    const std::vector<uint8_t> good = corpus::cjpeg(corpus::makePage(72, 40, 3), "-sample 2x2 -restart 1");
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const Library &lib : libraries()) {
        int decoded = 0, refused = 0;
        uint64_t checksum = 0;
        for (int k = 0; k < 150; ++k) {
            SCOPED_TRACE("stream " + std::to_string(k));
            std::vector<uint8_t> s = good;
            // Header bytes mostly, a few in the data.
            for (int m = 0; m < 3; ++m) {
                const size_t at = (k % 4 == 0) ? next() % s.size() : next() % std::min<size_t>(s.size(), 700);
                s[at] = static_cast<uint8_t>(next());
            }
            if (k % 5 == 0)
                s.resize(next() % s.size() + 1);
            NIDATA ni = backendRecord(72, 40, true);
            ni.OutImage.Jpeg.JPEGDecodeLines = k % 3 == 0 ? 16 : 0;
            // Strip after strip, as a caller does, until the decode closes:
            // at its last strip or at a refusal.
            for (int y = 0;; y += 16) {
                ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
                void *out = nullptr;
                unsigned long size = s.size();
                long status = 0;
                const long rc = lib.decoder(s.data(), &out, &ni, &size, &status);
                bool ok = false;
                expectCleanAnswer(lib, rc, status, out, ni, y, &ok, &checksum);
                lib.freeMemory(out);
                ++(ok ? decoded : refused);
                if (!ok || ni.OutImage.InternalUse == 0)
                    break;
            }
            long status = 0;
            EXPECT_EQ(lib.decoder(nullptr, nullptr, &ni, nullptr, &status), 0);
        }
        // The mangling reaches both answers.
        EXPECT_GT(decoded, 0) << lib.name;
        EXPECT_GT(refused, 0) << lib.name;
        std::printf("[ %s ] %d mangled strips decoded (byte sum %llu), %d refused\n", lib.name.c_str(), decoded,
                    static_cast<unsigned long long>(checksum), refused);
    }
}

TEST(JpegExports, FourBytePixelsEncodeLikeThreeBytePixels)
{
    const corpus::Image page = corpus::makePage(80, 48, 3);
    std::vector<uint8_t> wide(80 * 48 * 4, 0x33);
    for (int p = 0; p < 80 * 48; ++p)
        std::memcpy(&wide[p * 4], &page.pixels[p * 3], 3);
    for (const Library &lib : libraries()) {
        SCOPED_TRACE(lib.name);
        std::vector<std::vector<uint8_t>> streams;
        for (int bits : {24, 32}) {
            NIDATA ni = encoderRecord(80, 48, bits, 0x1C);
            ni.InImage.ScanMode = 4; // colour, with either pixel size
            void *out = nullptr;
            unsigned long size = 0;
            long status = 0;
            ASSERT_EQ(lib.encoder(bits == 24 ? const_cast<uint8_t *>(page.pixels.data()) : wide.data(), &out, &ni,
                                  &size, &status),
                      0);
            streams.emplace_back(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size);
            lib.freeMemory(out);
        }
        EXPECT_TRUE(jpgtest::djpegDefault(streams[0]).pixels == jpgtest::djpegDefault(streams[1]).pixels);
    }
}

} // namespace
