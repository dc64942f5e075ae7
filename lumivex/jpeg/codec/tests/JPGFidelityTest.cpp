// JPGFidelityTest.cpp - the own codec's detail at every quality, on pages
// drawn from seeds.
//
// Decoder: cjpeg streams of a drawn page (text strokes, a photo-like
// patch and sensor noise, gray or colour) at qualities 50..100 and every
// sampling, decoded by the own decoder and by `djpeg -dct int -nosmooth`:
// the largest difference of any sample is at most 2 levels (the aim; the
// transform is libjpeg's own, so gray streams agree exactly and colour
// ones within the rounding of the colour conversion).
//
// Encoder: the own encoder's stream of the same page against cjpeg with
// the own stream's quantisation tables (both decoded by djpeg's accurate
// decoder). A finer table must bring the page closer (a whole-number
// divisor made qualities above 80 lose detail: 42, 40.6, 39.6, 39.5 dB
// at 80, 90, 98, 100 on gray), and the own stream stays within 8 dB of
// cjpeg's. What is left is the encoder's own arithmetic, which it keeps
// for its speed: the scaled transform with constants of 8 fraction bits
// and colour tables that round down (on 40 fresh pages at quality 98 and
// 100: gray 2.4 and 3.6 dB under cjpeg's accurate transform on average,
// colour 3.0 and 4.8; at worst 5.1 and 6.9).
//
// The CI run uses two fixed seeds. JPG_FIDELITY_SEEDS="first count" runs
// any others and prints the worst difference per quality and sampling
// (the figures of docs/benchmarks.md come from such a run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "CorpusTools.h"
#include "OwnCodec.h"

namespace {

struct Sampling {
    const char *name;
    int channels;
    const char *cjpegOption;
};

const Sampling kSamplings[] = {
    {"gray", 1, "-grayscale"},
    {"4:4:4", 3, "-sample 1x1"},
    {"4:2:2", 3, "-sample 2x1"},
    {"4:2:0", 3, "-sample 2x2"},
};

const int kQualities[] = {50, 75, 90, 95, 98, 100};

// The seeds of the run: two fixed ones, or those JPG_FIDELITY_SEEDS names.
std::vector<uint32_t> seeds()
{
    uint32_t first = 6601, count = 2;
    if (const char *named = std::getenv("JPG_FIDELITY_SEEDS"))
        if (std::sscanf(named, "%u %u", &first, &count) != 2)
            count = 0;
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < count; ++i)
        all.push_back(first + i);
    return all;
}

// A page as a scanner gives it: paper of a level and tint, lines of text
// strokes in an ink, a photo-like patch of smooth colour, and noise of a
// strength, all drawn from the seed; size and positions too.
corpus::Image drawnPage(uint32_t seed, int channels)
{
    std::mt19937 random(seed);
    auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    corpus::Image page{uniform(96, 160), uniform(64, 120), channels, {}};
    page.pixels.resize(size_t(page.width) * page.height * channels);
    int paper[3], ink[3];
    for (int c = 0; c < 3; ++c) {
        paper[c] = uniform(200, 250);
        ink[c] = uniform(0, 90);
    }
    std::vector<int> level(size_t(page.width) * page.height * 3);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            for (int c = 0; c < 3; ++c)
                level[(size_t(y) * page.width + x) * 3 + c] = paper[c];
    // Text: lines of strokes one to three pixels wide.
    const int lineHeight = uniform(9, 16);
    for (int top = uniform(2, 8); top + lineHeight < page.height; top += lineHeight + uniform(2, 6))
        for (int x = uniform(2, 6); x < page.width - 4; x += uniform(2, 5)) {
            const bool vertical = uniform(0, 2) != 0;
            const int w = vertical ? uniform(1, 3) : uniform(2, 5), h = vertical ? uniform(4, lineHeight) : uniform(1, 2);
            const int y0 = top + uniform(0, lineHeight - h);
            for (int y = y0; y < y0 + h; ++y)
                for (int xx = x; xx < std::min(page.width, x + w); ++xx)
                    for (int c = 0; c < 3; ++c)
                        level[(size_t(y) * page.width + xx) * 3 + c] = ink[c];
        }
    // A photo-like patch: smooth waves of colour.
    const int px = uniform(0, page.width / 2), py = uniform(0, page.height / 2);
    const int pw = uniform(16, page.width / 2), ph = uniform(16, page.height / 2);
    const int fx = uniform(3, 20), fy = uniform(3, 20);
    for (int y = py; y < std::min(page.height, py + ph); ++y)
        for (int x = px; x < std::min(page.width, px + pw); ++x)
            for (int c = 0; c < 3; ++c)
                level[(size_t(y) * page.width + x) * 3 + c] =
                    128 + ((x * fx + y * fy * (c + 1)) % 200) - 100 + ((x / 4 + y / 4) % 2) * 10;
    // Noise of the seed's strength on every sample.
    std::normal_distribution<double> noise(0.0, uniform(0, 12));
    for (size_t p = 0; p < size_t(page.width) * page.height; ++p) {
        int gray = 0;
        for (int c = 0; c < 3; ++c)
            gray += level[p * 3 + c];
        for (int c = 0; c < channels; ++c) {
            const int v = (channels == 1 ? gray / 3 : level[p * 3 + c]) + static_cast<int>(noise(random));
            page.pixels[p * channels + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
    return page;
}

// The worst difference of each sampling at each quality over the seeds.
using Worst = std::map<std::string, std::map<int, int>>;

void printWorst(const char *title, const Worst &worst)
{
    std::printf("[ FIGURES  ] %s\n[ FIGURES  ] %-6s", title, "");
    for (int quality : kQualities)
        std::printf(" %5d", quality);
    std::printf("\n");
    for (const Sampling &s : kSamplings) {
        std::printf("[ FIGURES  ] %-6s", s.name);
        for (int quality : kQualities)
            std::printf(" %5d", worst.at(s.name).at(quality));
        std::printf("\n");
    }
}

TEST(DecoderFidelity, WithinTwoLevelsOfDjpegAtEveryQualityAndSampling)
{
    const std::vector<uint32_t> all = seeds();
    ASSERT_FALSE(all.empty()) << "JPG_FIDELITY_SEEDS is \"first count\"";
    Worst worst;
    for (uint32_t seed : all)
        for (const Sampling &s : kSamplings) {
            const corpus::Image page = drawnPage(seed, s.channels);
            for (int quality : kQualities) {
                const std::string name =
                    "seed " + std::to_string(seed) + " " + s.name + " quality " + std::to_string(quality);
                const auto stream = corpus::cjpeg(page, std::string(s.cjpegOption) + " -quality " +
                                                            std::to_string(quality) + " -baseline");
                ASSERT_FALSE(stream.empty()) << name;
                const corpus::Image reference = corpus::djpeg(stream);
                const owncodec::Decoded own = owncodec::decode(stream);
                ASSERT_EQ(own.result, 1) << name;
                const int difference = corpus::maxDifference(own.image, reference);
                ASSERT_GE(difference, 0) << name << ": not the reference's geometry";
                EXPECT_LE(difference, 2) << name;
                int &w = worst[s.name][quality];
                w = std::max(w, difference);
            }
        }
    printWorst("largest difference from djpeg -dct int -nosmooth, levels", worst);
}

// The quantisation tables of a stream's DQT segments in natural order,
// as cjpeg's -qtables reads them (one table of 64 values a line).
std::string qtablesOf(const std::vector<uint8_t> &stream)
{
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::string text;
    for (size_t i = 2; i + 4 <= stream.size() && stream[i] == 0xFF;) {
        const int marker = stream[i + 1];
        const size_t length = size_t(stream[i + 2]) << 8 | stream[i + 3];
        if (marker == 0xDA)
            break;
        for (size_t t = i + 4; marker == 0xDB && t + 65 <= i + 2 + length; t += 65) {
            int natural[64];
            for (int k = 0; k < 64; ++k)
                natural[kZigzag[k]] = stream[t + 1 + size_t(k)];
            for (int k = 0; k < 64; ++k)
                text += std::to_string(natural[k]) + (k == 63 ? "\n" : " ");
        }
        i += 2 + length;
    }
    return text;
}

TEST(EncoderFidelity, CloseToCjpegWithTheSameTables)
{
    const std::vector<uint32_t> all = seeds();
    ASSERT_FALSE(all.empty());
    // The own quality scale; 98 is the driver's top quality word, 100 the
    // finest tables (values of 1).
    const int qualities[] = {50, 80, 90, 98, 100};
    for (uint32_t seed : all)
        for (const Sampling &s : {kSamplings[0], kSamplings[1]}) {
            const corpus::Image page = drawnPage(seed, s.channels);
            double previous = 0.0;
            for (int quality : qualities) {
                const std::string name =
                    "seed " + std::to_string(seed) + " " + s.name + " quality " + std::to_string(quality);
                const owncodec::Encoded own = owncodec::encode(page, quality, 0);
                ASSERT_EQ(own.result, 1) << name;
                const std::string tables = qtablesOf(own.stream);
                const std::string file = corpus::path("qtables-" + std::to_string(seed) + ".txt");
                corpus::writeFile(file, std::vector<uint8_t>(tables.begin(), tables.end()));
                const auto peer = corpus::cjpeg(page, std::string(s.cjpegOption) + " -dct int -qtables " + file +
                                                          " -qslots 0,1,1 -baseline");
                ASSERT_FALSE(peer.empty()) << name;
                const double ownPsnr = corpus::psnr(page, corpus::djpegAccurate(own.stream));
                const double peerPsnr = corpus::psnr(page, corpus::djpegAccurate(peer));
                std::printf("[ FIGURES  ] %s: own %.2f dB, cjpeg %.2f dB\n", name.c_str(), ownPsnr, peerPsnr);
                EXPECT_GT(ownPsnr, previous) << name << ": no closer than the coarser quality before it";
                EXPECT_GE(ownPsnr, peerPsnr - 8.0) << name;
                previous = ownPsnr;
            }
        }
}

} // namespace
