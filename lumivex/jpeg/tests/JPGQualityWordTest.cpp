// JPGQualityWordTest.cpp - the own encoder's streams at every kind of
// quality word, pinned.
//
// The module's whole-image encode (quality word: level in bits 0-3,
// sampling code in bits 4-6) of a scan-like page, gray and colour, at
// levels from the coarsest to the finest and every sampling code, is
// reduced to a 64-bit FNV-1a checksum and compared with the table below,
// with the codec's kernels in their widest and in their portable forms:
// a faster kernel must not change one byte. djpeg -strict reads every
// stream.
//
// The table holds the streams of the encoder as it was when the table was
// made; a failing case prints its row, and only a deliberate change of
// the output replaces the table from those lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "CorpusTools.h"
#include "JPGCodec.h"
#include "dispatch/JPGDispatch.h"
#include "module/JPGJpeg.h"
#include "primitives/processor_kernels.h"

namespace {

uint64_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

// What a scan holds, as the scanner's pages reach the encoder: a shaded
// background, rows of dark glyphs, a photo region and sensor noise on
// every sample (many small coefficients at normal quantisers). The size
// is no multiple of any MCU.
corpus::Image scanPage(int channels)
{
    constexpr int kWidth = 200, kHeight = 136;
    corpus::Image page{kWidth, kHeight, channels, std::vector<uint8_t>(size_t(kWidth) * kHeight * channels)};
    uint32_t noise = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int v[3] = {235 - y * 20 / kHeight, 232 - x * 15 / kWidth, 225};
            const int line = y % 20, cell = x % 9;
            if (y > 10 && line > 5 && line < 15 && cell > 1 && cell < 7 && ((x * 7 + y * 3) % 17) > 4)
                v[0] = v[1] = v[2] = 25 + (x % 5) * 4;
            if (y > 80 && y < 120 && x > 40 && x < 170) {
                v[0] = x * 255 / kWidth;
                v[1] = y * 255 / kHeight;
                v[2] = ((x + y) * 3) & 0xFF;
            }
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>(noise >> 28) - 8;
            uint8_t *p = page.pixels.data() + (size_t(y) * kWidth + x) * channels;
            if (channels == 1)
                p[0] = static_cast<uint8_t>(std::clamp((v[0] * 30 + v[1] * 59 + v[2] * 11) / 100 + n, 0, 255));
            else
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::clamp(v[c] + n, 0, 255));
        }
    return page;
}

// Levels from the coarsest to the finest (0x0A a normal quantiser, 0x0E
// tables of ones in most places); colour also with every sampling code.
constexpr int kLevels[] = {0x00, 0x05, 0x0A, 0x0E, 0x0F};
constexpr int kSamplingCodes[] = {0x00, 0x10, 0x20, 0x30};

const std::map<std::string, uint64_t> kEncodedByWord = {
    {"Gray/0x00", 0x1481d7e9b99ca228ull},   {"Gray/0x05", 0x0fb91ef0ee91d062ull},
    {"Gray/0x0A", 0xcc23382aa3542f9full},   {"Gray/0x0E", 0xddf33786e39dd23dull},
    {"Gray/0x0F", 0x2d064ba06785f64aull},   {"Colour/0x00", 0x11636fa852e86392ull},
    {"Colour/0x10", 0x2ea3c5f10a07bc9eull}, {"Colour/0x20", 0xe6a9f33c22debe24ull},
    {"Colour/0x30", 0x0c743168c00c96a8ull}, {"Colour/0x05", 0xd03f7b6354298106ull},
    {"Colour/0x15", 0x7c271528782d5887ull}, {"Colour/0x25", 0xbb517ea2226c1ca0ull},
    {"Colour/0x35", 0x8b8115bfedf7aa6eull}, {"Colour/0x0A", 0x6a6c2c0b7669ad7aull},
    {"Colour/0x1A", 0x1ca8979a21f652a1ull}, {"Colour/0x2A", 0x2ccda283d11032b0ull},
    {"Colour/0x3A", 0x502d406bfcbe2b0eull}, {"Colour/0x0E", 0xd42add48fa6fa4e3ull},
    {"Colour/0x1E", 0xb2c2b725d760bdeeull}, {"Colour/0x2E", 0xd9c3af70a742acc2ull},
    {"Colour/0x3E", 0xb042cc95575533cbull}, {"Colour/0x0F", 0xf97bc5fbb3fa082eull},
    {"Colour/0x1F", 0xffca58cbea0a7c47ull}, {"Colour/0x2F", 0x81bc5b05a523c19full},
    {"Colour/0x3F", 0x3632e76fb58b94f6ull},
};

// The module's whole-image encode into a caller's buffer; empty on failure.
std::vector<uint8_t> encodeWithWord(const corpus::Image &page, int word)
{
    std::vector<uint8_t> stream(size_t(page.width) * page.height * page.channels * 2 + 4096);
    uint8_t *out = stream.data();
    uint64_t size = stream.size();
    int64_t status = 0;
    const int64_t r = jpgEncoder({.pImage = page.pixels.data(),
                                  .lQuality = word,
                                  .lBitsPerPixel = page.channels * 8,
                                  .lChannelSeq = page.channels == 1 ? 0 : 1,
                                  .lWidth = page.width,
                                  .lHeight = page.height,
                                  .lBytesPerLine = int64_t{page.width} * page.channels,
                                  .lXResolution = 300,
                                  .lYResolution = 300},
                                 &out, &size, &status);
    if (r < 0 || out != stream.data())
        return {};
    stream.resize(size);
    return stream;
}

class QualityWords : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        jpgInitialize();
        jpgReset(nullptr, 1);
    }
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    void TearDown() override { lvprim::usePortableKernels(false); }
};

TEST_P(QualityWords, EncodesMatchTheTable)
{
    std::string mismatches;
    for (int channels : {1, 3}) {
        const corpus::Image page = scanPage(channels);
        for (int level : kLevels)
            for (int sampling : kSamplingCodes) {
                if (channels == 1 && sampling != 0)
                    continue;
                char name[32];
                std::snprintf(name, sizeof(name), "%s/0x%02X", channels == 1 ? "Gray" : "Colour", sampling | level);
                const std::vector<uint8_t> stream = encodeWithWord(page, sampling | level);
                ASSERT_FALSE(stream.empty()) << name;
                const uint64_t actual = fnv1a(stream);
                const auto it = kEncodedByWord.find(name);
                if (it == kEncodedByWord.end() || it->second != actual) {
                    char text[96];
                    std::snprintf(text, sizeof(text), "{\"%s\", 0x%016" PRIx64 "ull},\n", name, actual);
                    mismatches += text;
                }
                // An independent reader takes every stream as it is.
                if (!GetParam()) {
                    const corpus::Image decoded = corpus::djpeg(stream, "-strict");
                    EXPECT_EQ(decoded.width, page.width) << name << ": djpeg -strict refused the stream";
                    EXPECT_EQ(decoded.height, page.height) << name;
                    EXPECT_EQ(decoded.channels, page.channels) << name;
                }
            }
    }
    EXPECT_TRUE(mismatches.empty()) << "cases that differ from the table:\n" << mismatches;
}

INSTANTIATE_TEST_SUITE_P(Forms, QualityWords, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Portable") : std::string("Widest");
                         });

} // namespace
