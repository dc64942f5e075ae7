// JPGDecodedPagesTest.cpp - the own decoder's pixels on a table of
// streams, pinned.
//
// Streams of the own encoder at quality words from the coarsest to
// all-one tables and every sampling code, and cjpeg streams with restart
// intervals, optimised Huffman tables and hard noise, plus cut and
// overwritten streams, are decoded whole (read in place) and in strips
// (from the copy), with the kernels in their widest and their portable
// forms. The message code and a 64-bit FNV-1a checksum of the pixels are
// compared with the table below: a faster decoder must not change one
// byte, nor a code on damaged data.
//
// The table holds what the decoder gave when it was made; a failing case
// prints its row, and only a deliberate change of the output replaces the
// table from those lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CorpusTools.h"
#include "JPGCodec.h"
#include "OwnCodec.h"
#include "primitives/processor_kernels.h"

namespace {

uint64_t fnv1a(const std::vector<uint8_t> &bytes, uint64_t hash = 0xcbf29ce484222325ull)
{
    const uint8_t *b = bytes.data();
    for (size_t i = 0, n = bytes.size(); i < n; ++i)
        hash = (hash ^ b[i]) * 0x100000001b3ull;
    return hash;
}

// A generated page with sensor-like noise on every sample (many small
// coefficients, long streams at fine quantisers); hard noise flips the
// upper bits too, which fills the coded data with 0xFF bytes.
corpus::Image noisyPage(int width, int height, int channels, bool hard)
{
    corpus::Image page = corpus::makePage(width, height, channels);
    uint32_t state = 11;
    for (uint8_t &p : page.pixels) {
        state = state * 1103515245u + 12345u;
        if (hard)
            p = static_cast<uint8_t>(p ^ (state >> 24));
        else
            p = static_cast<uint8_t>(std::clamp(int(p) + int(state >> 28) - 8, 0, 255));
    }
    return page;
}

struct StreamCase {
    std::string name;
    std::function<std::vector<uint8_t>()> make;
};

std::vector<uint8_t> own(int channels, int quality, int sampling)
{
    return owncodec::encode(noisyPage(203, 141, channels, false), quality, sampling).stream;
}

// The stream cut after the given share of its bytes.
std::vector<uint8_t> cut(std::vector<uint8_t> s, double share)
{
    s.resize(size_t(double(s.size()) * share));
    return s;
}

// Bytes of the coded data overwritten at a few places.
std::vector<uint8_t> overwritten(std::vector<uint8_t> s)
{
    for (size_t at = s.size() / 3; at + 4 < s.size(); at += s.size() / 5) {
        s[at] = 0xFF;
        s[at + 1] = static_cast<uint8_t>(at);
    }
    return s;
}

std::vector<StreamCase> streamCases()
{
    std::vector<StreamCase> cases;
    for (int quality : {0x00, 0x0A, 0x0E, 0x0F})
        cases.push_back({"OwnGray_q" + std::to_string(quality), [=] { return own(1, quality, 0); }});
    for (int quality : {0x0A, 0x0E})
        for (int sampling : {0x00, 0x10, 0x20, 0x30})
            cases.push_back({"OwnColour_q" + std::to_string(quality) + "_s" + std::to_string(sampling),
                             [=] { return own(3, quality, sampling); }});
    cases.push_back({"CjpegGrayAllOnesRestart",
                     [] { return corpus::cjpeg(noisyPage(131, 77, 1, false), "-grayscale -quality 100 -restart 2"); }});
    cases.push_back(
        {"CjpegColour420OptimisedRestart",
         [] { return corpus::cjpeg(noisyPage(125, 93, 3, false), "-quality 90 -sample 2x2 -optimize -restart 1B"); }});
    cases.push_back({"CjpegColour422HardNoise",
                     [] { return corpus::cjpeg(noisyPage(97, 61, 3, true), "-quality 100 -sample 2x1"); }});
    cases.push_back(
        {"CjpegGrayHardNoise", [] { return corpus::cjpeg(noisyPage(111, 70, 1, true), "-grayscale -quality 98"); }});
    cases.push_back({"CutGray_q14", [] { return cut(own(1, 0x0E, 0), 0.6); }});
    cases.push_back(
        {"CutColour420Restart",
         [] { return cut(corpus::cjpeg(noisyPage(125, 93, 3, false), "-quality 95 -sample 2x2 -restart 2"), 0.5); }});
    cases.push_back({"OverwrittenGray_q10", [] { return overwritten(own(1, 0x0A, 0)); }});
    cases.push_back({"OverwrittenColour_q14", [] { return overwritten(own(3, 0x0E, 0x30)); }});
    return cases;
}

// Code and pixels of one decode, folded into one checksum.
uint64_t decodedChecksum(const std::vector<uint8_t> &stream, int stripLines)
{
    const owncodec::Decoded d = owncodec::decode(stream, stripLines);
    const std::vector<uint8_t> code = {static_cast<uint8_t>(d.result), static_cast<uint8_t>(d.result >> 8),
                                       static_cast<uint8_t>(d.image.width), static_cast<uint8_t>(d.image.height)};
    return fnv1a(d.image.pixels, fnv1a(code));
}

const std::map<std::string, uint64_t> kDecoded = {
    {"OwnGray_q0/Whole", 0xfd0928d06a53ed3aull},
    {"OwnGray_q0/Strips", 0xfd0928d06a53ed3aull},
    {"OwnGray_q10/Whole", 0x1234852339073e05ull},
    {"OwnGray_q10/Strips", 0x1234852339073e05ull},
    {"OwnGray_q14/Whole", 0xd524cf6ab231976eull},
    {"OwnGray_q14/Strips", 0xd524cf6ab231976eull},
    {"OwnGray_q15/Whole", 0xa6461f2beecb738dull},
    {"OwnGray_q15/Strips", 0xa6461f2beecb738dull},
    {"OwnColour_q10_s0/Whole", 0x79481035a6ae929full},
    {"OwnColour_q10_s0/Strips", 0x79481035a6ae929full},
    {"OwnColour_q10_s16/Whole", 0x10338e476dd05c45ull},
    {"OwnColour_q10_s16/Strips", 0x10338e476dd05c45ull},
    {"OwnColour_q10_s32/Whole", 0x3b28c6e36faec158ull},
    {"OwnColour_q10_s32/Strips", 0x3b28c6e36faec158ull},
    {"OwnColour_q10_s48/Whole", 0x907e759bfa1d78a2ull},
    {"OwnColour_q10_s48/Strips", 0x907e759bfa1d78a2ull},
    {"OwnColour_q14_s0/Whole", 0x6df52d694644e5b5ull},
    {"OwnColour_q14_s0/Strips", 0x6df52d694644e5b5ull},
    {"OwnColour_q14_s16/Whole", 0x499ce817c991176aull},
    {"OwnColour_q14_s16/Strips", 0x499ce817c991176aull},
    {"OwnColour_q14_s32/Whole", 0x62a93a305115c853ull},
    {"OwnColour_q14_s32/Strips", 0x62a93a305115c853ull},
    {"OwnColour_q14_s48/Whole", 0x24d3156e21088463ull},
    {"OwnColour_q14_s48/Strips", 0x24d3156e21088463ull},
    {"CjpegGrayAllOnesRestart/Whole", 0xdde52d3e503e4fdfull},
    {"CjpegGrayAllOnesRestart/Strips", 0xdde52d3e503e4fdfull},
    {"CjpegColour420OptimisedRestart/Whole", 0x3054b438ca7bad50ull},
    {"CjpegColour420OptimisedRestart/Strips", 0x3054b438ca7bad50ull},
    {"CjpegColour422HardNoise/Whole", 0xe4d9174b652e0288ull},
    {"CjpegColour422HardNoise/Strips", 0xe4d9174b652e0288ull},
    {"CjpegGrayHardNoise/Whole", 0x09b6362555589ab0ull},
    {"CjpegGrayHardNoise/Strips", 0x09b6362555589ab0ull},
    {"CutGray_q14/Whole", 0x5ffcff3c68b621a1ull},
    {"CutGray_q14/Strips", 0x7068553aebbe2121ull},
    {"CutColour420Restart/Whole", 0xefccb2e4eff5e221ull},
    {"CutColour420Restart/Strips", 0x3603a2a3793d77a1ull},
    {"OverwrittenGray_q10/Whole", 0xa9d094ecbee950c4ull},
    {"OverwrittenGray_q10/Strips", 0x3d7f99ff8a8bd044ull},
    {"OverwrittenColour_q14/Whole", 0x7a1ac25b127f9609ull},
    {"OverwrittenColour_q14/Strips", 0x7a1ac25b127f9609ull},
};

TEST(DecodedPages, EveryStreamDecodesToItsPinnedPixelsInEveryKernelForm)
{
    std::string missing;
    for (const StreamCase &c : streamCases()) {
        const std::vector<uint8_t> stream = c.make();
        ASSERT_GT(stream.size(), 100u) << c.name;
        for (const auto &[how, stripLines] : {std::pair{"Whole", 0}, std::pair{"Strips", 16}}) {
            const std::string key = c.name + "/" + how;
            lvprim::usePortableKernels(false);
            const uint64_t wide = decodedChecksum(stream, stripLines);
            lvprim::usePortableKernels(true);
            const uint64_t portable = decodedChecksum(stream, stripLines);
            lvprim::usePortableKernels(false);
            EXPECT_EQ(portable, wide) << key << ": the portable kernels differ from the wide ones";
            char row[160];
            std::snprintf(row, sizeof row, "    {\"%s\", 0x%016" PRIx64 "ull},\n", key.c_str(), wide);
            const auto pinned = kDecoded.find(key);
            if (pinned == kDecoded.end())
                missing += row;
            else
                EXPECT_EQ(wide, pinned->second) << "decoded pixels changed; now:\n" << row;
        }
    }
    EXPECT_TRUE(missing.empty()) << "cases without a pinned checksum:\n" << missing;
}

} // namespace
