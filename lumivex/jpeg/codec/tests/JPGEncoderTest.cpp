// JPGEncoderTest.cpp - the own encoder: every stream passes djpeg -strict
// and decodes close to its source; strips give the same stream as the
// whole image; the coding details that a decoder relies on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CorpusTools.h"
#include "JPGJpegLib.h"
#include "OwnCodec.h"
#include "primitives/processor_kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct EncodeCase {
    const char *name;
    int channels;
    int width, height;
    int quality;
    int sampling; // 0 4:4:4, 16 4:4:0, 32 4:2:2, 48 4:2:0
    double psnrFloor;
};

// Floors a few dB under the values measured with djpeg's accurate
// decoder; the page's fine colour detail limits the subsampled cases
// (chroma is point-sampled).
const EncodeCase kCases[] = {
    {"Gray", 1, 301, 203, 80, 0, 41.0},
    {"GrayHighQuality", 1, 64, 40, 100, 0, 39.0},
    {"GrayLowQuality", 1, 77, 33, 10, 0, 19.0},
    {"Color444", 3, 301, 203, 80, 0, 36.0},
    {"Color440", 3, 203, 99, 80, 16, 25.0},
    {"Color422", 3, 203, 99, 80, 32, 22.0},
    {"Color420", 3, 333, 217, 75, 48, 21.0},
    {"Color420Tiny", 3, 5, 3, 90, 48, 20.0},
    {"Color420SeventeenLines", 3, 40, 17, 90, 48, 23.0},
};

class Encoder : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encoder, StreamPassesStrictDjpegAndDecodesFaithfully)
{
    const EncodeCase &c = GetParam();
    const corpus::Image page = corpus::makePage(c.width, c.height, c.channels);
    const owncodec::Encoded whole = owncodec::encode(page, c.quality, c.sampling);
    ASSERT_EQ(whole.result, 1);
    ASSERT_GT(whole.stream.size(), 100u);

    const corpus::Image accurate = corpus::djpegAccurate(whole.stream, "-strict");
    ASSERT_EQ(accurate.width, c.width) << "djpeg -strict refused the stream";
    ASSERT_EQ(accurate.height, c.height);
    const double psnr = corpus::psnr(page, accurate);
    const corpus::Image decoded = corpus::djpeg(whole.stream, "-strict");
    std::printf("[ PSNR     ] %s quality %d: %.2f dB, %zu bytes\n", c.name, c.quality, psnr, whole.stream.size());
    EXPECT_GE(psnr, c.psnrFloor);

    // The own decoder reads its own streams as djpeg does.
    const owncodec::Decoded own = owncodec::decode(whole.stream);
    ASSERT_EQ(own.result, 1);
    EXPECT_LE(corpus::maxDifference(own.image, decoded), c.channels == 1 ? 0 : 1);

    const owncodec::Encoded strips = owncodec::encode(page, c.quality, c.sampling, 1, 16);
    ASSERT_EQ(strips.result, 1);
    EXPECT_EQ(strips.stream, whole.stream) << "strips of 16 lines give the same stream";
}

INSTANTIATE_TEST_SUITE_P(Encoder, Encoder, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Pixel layouts of the caller: every channel order codes the same picture;
// order 0 with three bytes stores the components untransformed.
TEST(EncoderLayouts, ChannelOrdersGiveTheSamePicture)
{
    const corpus::Image rgb = corpus::makePage(45, 30, 3);
    const owncodec::Encoded reference = owncodec::encode(rgb, 85, 0);
    ASSERT_EQ(reference.result, 1);
    const corpus::Image expected = corpus::djpeg(reference.stream);

    struct Layout {
        int seq, bytes;
        int r, g, b;
    };
    for (const Layout &l :
         {Layout{3, 3, 2, 1, 0}, Layout{2, 4, 0, 1, 2}, Layout{4, 4, 2, 1, 0}, Layout{5, 4, 1, 2, 3}}) {
        corpus::Image img{rgb.width, rgb.height, l.bytes, {}};
        img.pixels.assign(size_t(rgb.width) * rgb.height * l.bytes, 0xA5);
        for (size_t i = 0; i < size_t(rgb.width) * rgb.height; ++i) {
            img.pixels[i * l.bytes + l.r] = rgb.pixels[i * 3];
            img.pixels[i * l.bytes + l.g] = rgb.pixels[i * 3 + 1];
            img.pixels[i * l.bytes + l.b] = rgb.pixels[i * 3 + 2];
        }
        const owncodec::Encoded e = owncodec::encode(img, 85, 0, l.seq);
        ASSERT_EQ(e.result, 1) << l.seq;
        EXPECT_EQ(corpus::maxDifference(corpus::djpeg(e.stream), expected), 0) << "order " << l.seq;
    }

    const owncodec::Encoded plain = owncodec::encode(rgb, 85, 0, 0);
    ASSERT_EQ(plain.result, 1);
    const corpus::Image decoded = corpus::djpeg(plain.stream, "-strict");
    EXPECT_GE(corpus::psnr(rgb, decoded), 28.0) << "Adobe transform 0 is read as RGB";
    const owncodec::Decoded own = owncodec::decode(plain.stream);
    EXPECT_EQ(corpus::maxDifference(own.image, decoded), 0);
}

// Right-edge padding replicates whole pixels: a 4-byte layout with the
// colour in bytes 1-3 gives the same stream as its 3-byte form.
TEST(EncoderLayouts, PaddingReplicatesWholePixels)
{
    const corpus::Image rgb = corpus::makePage(13, 9, 3);
    corpus::Image four{13, 9, 4, std::vector<uint8_t>(13 * 9 * 4, 0)};
    for (size_t i = 0; i < 13 * 9; ++i)
        std::memcpy(&four.pixels[i * 4 + 1], &rgb.pixels[i * 3], 3);
    const owncodec::Encoded a = owncodec::encode(rgb, 90, 48, 1);
    const owncodec::Encoded b = owncodec::encode(four, 90, 48, 5);
    ASSERT_EQ(a.result, 1);
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(a.stream, b.stream);
}

// The one-pass samplers, in their AVX2 and portable forms, give the blocks
// of the general sampler for every pixel layout and luma size over random
// MCUs, reading no byte past the MCU; untransformed RGB and other chroma
// sizes stay with the general one.
class SamplerKernels : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

TEST_P(SamplerKernels, OnePassSamplersEqualTheGeneralOne)
{
    JPGRGBTABLES tables[3];
    jpgCreateRGBToYCbCr(&tables[0], &tables[1], &tables[2], 12);
    struct Layout {
        int bytesPerPixel, channelSeq;
    };
    const Layout layouts[] = {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
    uint32_t seed = 12345;
    for (const Layout &layout : layouts)
        for (int h = 1; h <= 2; ++h)
            for (int v = 1; v <= 2; ++v) {
                SCOPED_TRACE(testing::Message() << layout.bytesPerPixel << " bytes, order " << layout.channelSeq
                                                << ", luma " << h << "x" << v);
                JPGCODEC r{};
                r.nComponents = 3;
                r.nMCUWidth = 8 * h;
                r.nMCUHeight = 8 * v;
                r.cH[0] = static_cast<int8_t>(h);
                r.cV[0] = static_cast<int8_t>(v);
                r.cHRepeat[0] = r.cVRepeat[0] = 1;
                for (int c = 1; c < 3; ++c) {
                    r.cH[c] = r.cV[c] = 1;
                    r.cHRepeat[c] = static_cast<int8_t>(h);
                    r.cVRepeat[c] = static_cast<int8_t>(v);
                }
                int positions[4];
                ASSERT_EQ(jpgGetRGBChannelSequence(layout.bytesPerPixel, layout.channelSeq, positions), 1);
                const JPGSAMPLER sampler = jpgSelectSampler_C3(&r, layout.bytesPerPixel, positions);
                ASSERT_NE(sampler, nullptr);
                // The MCU at the right end of its rows and the last row at
                // the end of the buffer: a byte read past the MCU is one
                // past the buffer.
                const int64_t stride = 16 * layout.bytesPerPixel + 5;
                std::vector<uint8_t> pixels(size_t(stride) * 8 * v);
                const uint8_t *origin = pixels.data() + stride - 8 * h * layout.bytesPerPixel;
                for (int round = 0; round < 50; ++round) {
                    // Noise, with whole MCUs of the extremes now and then.
                    for (uint8_t &p : pixels) {
                        seed = seed * 1103515245u + 12345u;
                        p = round % 10 == 9 ? static_cast<uint8_t>((seed >> 16) & 1 ? 255 : 0)
                                            : static_cast<uint8_t>(seed >> 16);
                    }
                    JPGBLOCKAREA general[3] = {}, onePass[3] = {};
                    for (int c = 0; c < 3; ++c)
                        general[c].count = onePass[c].count = r.cH[c] * r.cV[c];
                    jpgSampling_C3(0, origin, general, layout.bytesPerPixel, positions, stride, &r, tables, 12);
                    sampler(origin, stride, onePass, tables, 12);
                    for (int c = 0; c < 3; ++c)
                        for (int b = 0; b < general[c].count; ++b)
                            ASSERT_EQ(0, std::memcmp(general[c].blocks[b], onePass[c].blocks[b],
                                                     sizeof(general[c].blocks[b])))
                                << "component " << c << " block " << b << " round " << round;
                }
                r.nEncoderColorTransform = 1;
                EXPECT_EQ(jpgSelectSampler_C3(&r, layout.bytesPerPixel, positions), nullptr) << "untransformed RGB";
                r.nEncoderColorTransform = 0;
                r.cH[1] = 2;
                EXPECT_EQ(jpgSelectSampler_C3(&r, layout.bytesPerPixel, positions), nullptr) << "wide chroma";
            }
}

INSTANTIATE_TEST_SUITE_P(Forms, SamplerKernels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

// Offset of the entropy-coded data and its end (before EOI).
std::pair<size_t, size_t> scanData(const Bytes &s)
{
    for (size_t i = 2; i + 3 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == 0xDA)
            return {i + 2 + (size_t(s[i + 2]) << 8 | s[i + 3]), s.size() - 2};
    return {0, 0};
}

TEST(EncoderCoding, FlatGrayBlockIsDcZeroAndEndOfBlock)
{
    corpus::Image flat{8, 8, 1, std::vector<uint8_t>(64, 128)};
    const owncodec::Encoded e = owncodec::encode(flat, 75, 0);
    ASSERT_EQ(e.result, 1);
    const auto [begin, end] = scanData(e.stream);
    // DC category 0 (code 00), end-of-block (1010), padded with 1-bits.
    ASSERT_EQ(end - begin, 1u);
    EXPECT_EQ(e.stream[begin], 0b00101011);
    EXPECT_EQ(e.stream[end], 0xFF);
    EXPECT_EQ(e.stream[end + 1], 0xD9);
}

// Small negative coefficients survive the round trip: a coefficient of -1
// is coded as -1 (its ones' complement applied once).
TEST(EncoderCoding, NegativeCoefficientsKeepTheirValue)
{
    corpus::Image img{8, 8, 1, std::vector<uint8_t>(64)};
    for (int i = 0; i < 64; ++i)
        img.pixels[i] = static_cast<uint8_t>(120 - (i % 8));
    const owncodec::Encoded e = owncodec::encode(img, 100, 0);
    ASSERT_EQ(e.result, 1);
    const corpus::Image d = corpus::djpeg(e.stream, "-strict");
    ASSERT_EQ(d.width, 8);
    EXPECT_LE(corpus::maxDifference(d, img), 2);
    // The mean level is kept (no darkening from a biased quantiser).
    long sumIn = 0, sumOut = 0;
    for (int i = 0; i < 64; ++i)
        sumIn += img.pixels[i], sumOut += d.pixels[i];
    EXPECT_LE(std::abs(sumIn - sumOut), 64);
}

TEST(EncoderCoding, DataWithFFAreStuffed)
{
    // Noise at quality 100 makes plenty of 0xFF bytes in the coded data.
    corpus::Image noise{64, 64, 1, std::vector<uint8_t>(64 * 64)};
    uint32_t seed = 7;
    for (auto &p : noise.pixels)
        p = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const owncodec::Encoded e = owncodec::encode(noise, 100, 0);
    ASSERT_EQ(e.result, 1);
    const auto [begin, end] = scanData(e.stream);
    int stuffed = 0;
    for (size_t i = begin; i < end; ++i)
        if (e.stream[i] == 0xFF) {
            ASSERT_EQ(e.stream[i + 1], 0x00) << "at " << i;
            ++stuffed;
        }
    EXPECT_GT(stuffed, 0);
    EXPECT_EQ(corpus::djpeg(e.stream, "-strict").width, 64);
}

// One MCU row of a wide, noisy colour image at the finest quantiser
// needs more than the buffer's growth step: the encoder reserves the
// worst case of a row before coding it (an overrun shows under ASan).
TEST(EncoderCoding, WideNoisyRowsGrowTheSegmentBuffer)
{
    corpus::Image noise{40000, 16, 3, std::vector<uint8_t>(size_t(40000) * 16 * 3)};
    uint32_t seed = 99;
    for (auto &p : noise.pixels)
        p = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const owncodec::Encoded e = owncodec::encode(noise, 100, 0);
    ASSERT_EQ(e.result, 1);
    EXPECT_GT(e.stream.size(), size_t(2) << 20) << "more than the first segment buffer";
    const corpus::Image d = corpus::djpegAccurate(e.stream, "-strict");
    ASSERT_EQ(d.width, 40000);
    EXPECT_GE(corpus::psnr(noise, d), 30.0);
}

TEST(EncoderCoding, HeaderCarriesDensityAndOneTablePairPerKind)
{
    const corpus::Image gray = corpus::makePage(16, 8, 1);
    const owncodec::Encoded e = owncodec::encode(gray, 75, 0, 1, 0, 200, 150);
    ASSERT_EQ(e.result, 1);
    const Bytes &s = e.stream;
    ASSERT_GT(s.size(), 20u);
    EXPECT_EQ(s[2], 0xFF);
    EXPECT_EQ(s[3], 0xE0);
    EXPECT_EQ(s[13], 1) << "dots per inch";
    EXPECT_EQ(s[14] << 8 | s[15], 200);
    EXPECT_EQ(s[16] << 8 | s[17], 150);
    int dqt = 0, dht = 0, dri = 0;
    for (size_t i = 2; i + 1 < s.size(); ++i) {
        if (s[i] != 0xFF)
            continue;
        dqt += s[i + 1] == 0xDB;
        dht += s[i + 1] == 0xC4;
        dri += s[i + 1] == 0xDD;
    }
    EXPECT_EQ(dqt, 1);
    EXPECT_EQ(dht, 2);
    EXPECT_EQ(dri, 0);
}

} // namespace
