// JPGDecoderCorpusTest.cpp - the own decoder against djpeg on a corpus
// made with cjpeg and jpegtran at test time.
#include <gtest/gtest.h>

#include "CorpusTools.h"
#include "OwnCodec.h"

namespace {

struct CorpusCase {
    const char *name;
    int channels;
    int width, height;
    const char *cjpegOptions;
    const char *jpegtranOptions; // null: the cjpeg stream as it is
};

const CorpusCase kCorpus[] = {
    {"Gray", 1, 333, 217, "-grayscale -quality 80", nullptr},
    {"GrayRestartRows", 1, 200, 120, "-quality 90 -restart 1", nullptr},
    {"GrayOptimizedLowQuality", 1, 129, 65, "-quality 15 -baseline -optimize", nullptr},
    {"GrayHighQuality", 1, 95, 47, "-quality 100", nullptr},
    {"Color444", 3, 301, 203, "-quality 85 -sample 1x1", nullptr},
    {"Color422", 3, 301, 203, "-quality 75 -sample 2x1", nullptr},
    {"Color440", 3, 301, 203, "-quality 75 -sample 1x2", nullptr},
    {"Color420", 3, 333, 217, "-quality 75 -sample 2x2", nullptr},
    {"Color420RestartBlocks", 3, 250, 90, "-quality 60 -sample 2x2 -restart 5B", nullptr},
    {"Color422RestartRows", 3, 161, 97, "-quality 95 -sample 2x1 -restart 1", nullptr},
    {"Color420Optimized", 3, 97, 61, "-quality 50 -optimize", nullptr},
    {"Color444HighQuality", 3, 64, 48, "-quality 100 -sample 1x1", nullptr},
    {"TinyColor", 3, 1, 1, "-quality 75", nullptr},
    {"TransformedRestart", 3, 180, 140, "-quality 70", "-restart 2"},
    {"TransformedOptimizedGray", 1, 150, 77, "-quality 70", "-optimize -grayscale"},
};

class DecoderCorpus : public ::testing::TestWithParam<CorpusCase> {};

std::vector<uint8_t> makeStream(const CorpusCase &c)
{
    auto stream = corpus::cjpeg(corpus::makePage(c.width, c.height, c.channels), c.cjpegOptions);
    if (c.jpegtranOptions && !stream.empty()) {
        corpus::writeFile(corpus::path(std::string(c.name) + ".jpg"), stream);
        const std::string out = corpus::path(std::string(c.name) + "-t.jpg");
        if (corpus::run(std::string("jpegtran ") + c.jpegtranOptions + " -outfile " + out + " " +
                        corpus::path(std::string(c.name) + ".jpg")) != 0)
            return {};
        stream = corpus::readFile(out);
    }
    return stream;
}

TEST_P(DecoderCorpus, MatchesDjpegWholeAndInStrips)
{
    const CorpusCase &c = GetParam();
    const auto stream = makeStream(c);
    ASSERT_FALSE(stream.empty());
    const corpus::Image reference = corpus::djpeg(stream);
    ASSERT_GT(reference.width, 0);

    const owncodec::Decoded whole = owncodec::decode(stream);
    ASSERT_EQ(whole.result, 1);
    EXPECT_EQ(whole.idAfter, 0) << "the last strip releases the id";
    const int allowed = reference.channels == 1 ? 0 : 1;
    EXPECT_LE(corpus::maxDifference(whole.image, reference), allowed);
    EXPECT_GE(corpus::maxDifference(whole.image, reference), 0);

    for (int lines : {16, 32}) {
        const owncodec::Decoded strips = owncodec::decode(stream, lines);
        ASSERT_EQ(strips.result, 1) << lines;
        EXPECT_EQ(strips.idAfter, 0);
        EXPECT_EQ(strips.image.pixels, whole.image.pixels) << "strips of " << lines << " lines";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DecoderCorpus, ::testing::ValuesIn(kCorpus),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
