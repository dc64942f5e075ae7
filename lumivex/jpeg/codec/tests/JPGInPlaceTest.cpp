// JPGInPlaceTest.cpp - the decoder reading a stream in place gives what
// it gives from the unstuffed copy, byte for byte and code for code, on
// good and damaged data: cut at many places, 0xFF and marker bytes
// written into the coded data, restart intervals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CorpusTools.h"
#include "JPGJpegLib.h"

namespace {

struct Outcome {
    int parsed = 0;
    int decoded = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Outcome &o) const = default;
};

Outcome decodeWhole(const std::vector<uint8_t> &stream, int use)
{
    Outcome out;
    int id = 0;
    JPGJFIFINFO info{};
    out.parsed = LVJPGWriteJFIF(&id, stream.data(), stream.size(), use, &info);
    if (out.parsed < 1)
        return out;
    const long bits = info.bitsPerPixel, width = info.width, height = info.height;
    const long stride = width * (bits / 8);
    out.pixels.assign(size_t(stride) * size_t(height), 0x5A);
    out.decoded = LVJPGJpegDecoder(&id, out.pixels.data(), bits, 1, stride);
    EXPECT_EQ(id, 0) << "a whole decode releases its id";
    return out;
}

// A page of noise gives coded data with many 0xFF (stuffed) bytes.
corpus::Image noise(int width, int height, int channels)
{
    corpus::Image page = corpus::makePage(width, height, channels);
    uint32_t state = 7;
    for (uint8_t &p : page.pixels) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(p ^ (state >> 24));
    }
    return page;
}

// The offset just past the SOS segment: where the coded data begin.
size_t codedStart(const std::vector<uint8_t> &s)
{
    for (size_t i = 2; i + 3 < s.size();) {
        const size_t length = size_t(s[i + 2]) << 8 | s[i + 3];
        if (s[i + 1] == 0xDA)
            return i + 2 + length;
        i += 2 + length;
    }
    return s.size();
}

struct StreamCase {
    const char *name;
    int channels;
    int width, height;
    const char *options;
};

const StreamCase kStreams[] = {
    {"GrayNoise", 1, 67, 45, "-grayscale -quality 97"},
    {"ColorNoise420Restart", 3, 75, 53, "-quality 95 -sample 2x2 -restart 3B"},
    {"ColorNoise444", 3, 41, 33, "-quality 100 -sample 1x1"},
};

class InPlace : public ::testing::TestWithParam<StreamCase> {};

TEST_P(InPlace, AgreesWithTheCopyOnGoodAndDamagedData)
{
    const StreamCase &c = GetParam();
    const std::vector<uint8_t> stream = corpus::cjpeg(noise(c.width, c.height, c.channels), c.options);
    ASSERT_FALSE(stream.empty());
    const size_t start = codedStart(stream);
    ASSERT_LT(start + 64, stream.size());

    const Outcome good = decodeWhole(stream, kJpgDecodeInPlace);
    EXPECT_EQ(good.decoded, 1);
    EXPECT_EQ(good, decodeWhole(stream, 0));

    // Cut at many places, inside the coded data and its last bytes.
    for (size_t cut = start + 1; cut < stream.size(); cut += 1 + (stream.size() - start) / 97) {
        const std::vector<uint8_t> s(stream.begin(), stream.begin() + long(cut));
        EXPECT_EQ(decodeWhole(s, kJpgDecodeInPlace), decodeWhole(s, 0)) << "cut at " << cut;
    }
    // Bytes overwritten: a lone 0xFF, 0xFF before a stuffed zero, a foreign
    // marker, a restart marker out of turn, 0xFF fill runs.
    const std::vector<std::vector<uint8_t>> patches = {
        {0xFF}, {0xFF, 0x00, 0xFF}, {0xFF, 0xC4}, {0xFF, 0xD3}, {0xFF, 0xFF, 0xFF, 0x00}, {0x00, 0x00, 0xFF, 0x01},
    };
    for (size_t at = start; at + 8 < stream.size(); at += 1 + (stream.size() - start) / 31)
        for (const auto &patch : patches) {
            std::vector<uint8_t> s = stream;
            for (size_t k = 0; k < patch.size() && at + k < s.size() - 2; ++k)
                s[at + k] = patch[k];
            EXPECT_EQ(decodeWhole(s, kJpgDecodeInPlace), decodeWhole(s, 0)) << "patch at " << at;
        }
}

INSTANTIATE_TEST_SUITE_P(Streams, InPlace, ::testing::ValuesIn(kStreams),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
