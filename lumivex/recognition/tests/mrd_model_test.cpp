// The zone reader's networks: the evaluator's arithmetic and votes on
// networks built here, and the model file reader on a tiny generated
// model (made by the test, not trained: its weights are a fixed pattern)
// and on broken copies of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/tests/test_support.h"
#include "frame/settings.h"
#include "recognition/mrd_network.h"

namespace {

using lv::recog::mrd::Classification;
using lv::recog::mrd::Network;
using lv::recog::mrd::NetworkSet;

// A network that answers `cls` with `score` whatever the sample: a dense
// layer of zero weights whose bias is the answer.
Network constant(int32_t classes, uint32_t cls, double score)
{
    Network n;
    EXPECT_EQ(lv::recog::mrd::addDenseLayer(n, 256, classes, 0), 0);
    n.layers[0].bias.assign(size_t(classes), 0.0);
    n.layers[0].bias[cls] = score;
    if (cls == 0)
        n.layers[0].bias[0] = 1.0;
    return n;
}

TEST(MRDEvaluator, ActivationsArgMaxAndConvolutionWindow)
{
    double v[3] = {-1000, -1000, -1000};
    MRDActivate(v, 3, lv::recog::mrd::kSoftmax);
    EXPECT_EQ(v[0], 0.0); // every exponential underflows
    double r[3] = {-2, 0.5, NAN};
    MRDActivate(r, 3, lv::recog::mrd::kRelu);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 0.5);
    EXPECT_EQ(r[2], 0.0);
    double s[1] = {0};
    MRDActivate(s, 1, lv::recog::mrd::kLogistic);
    EXPECT_EQ(s[0], 0.5);
    Network tie = constant(12, 4, 2.0);
    tie.layers[0].bias[7] = 2.0;
    std::vector<double> sample(256, 0.5);
    uint32_t cls = 99;
    double value = 0;
    MRDPredict(sample.data(), tie, &cls, &value);
    EXPECT_EQ(cls, 4u);
    EXPECT_EQ(value, 2.0);
    // A 4 x 4 kernel of ones on a plane with a single 1 at (5, 5): output
    // row r covers input rows r - 1 .. r + 2.
    Network conv;
    ASSERT_EQ(lv::recog::mrd::addConvLayer(conv, 16, 16, 1, 1, 4, 4, 0), 0);
    conv.layers[0].weights.assign(16, 1.0);
    std::vector<double> one(256, 0.0);
    one[5 * 16 + 5] = 1.0;
    MRDForward(conv, one.data());
    const std::vector<double> &out = conv.layers[0].output;
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(out[size_t(row * 16 + 5)], row >= 3 && row <= 6 ? 1.0 : 0.0) << row;
    // A kernel row count of 0 takes the plane's height.
    Network tall;
    ASSERT_EQ(lv::recog::mrd::addConvLayer(tall, 16, 16, 1, 1, 0, 3, 0), 0);
    EXPECT_EQ(tall.layers[0].kernelRows, 16);
    // Pooling must follow a layer.
    Network none;
    EXPECT_NE(lv::recog::mrd::addPoolLayer(none, 1, 2, 2), 0);
}

TEST(MRDEvaluator, VotesOfTheModes)
{
    std::vector<uint8_t> image(40 * 30, 200);
    NetworkSet set;
    std::vector<Network> nets;
    nets.reserve(15);
    // Mode 4: networks 5-9 answer 8, 8, none, 2, 8.
    const uint32_t digits[5] = {8, 8, 0, 2, 8};
    for (int k = 0; k < 15; ++k)
        nets.push_back(constant(lv::recog::mrd::classCount(k), k >= 5 && k < 10 ? digits[k - 5] : 0, 0.7));
    for (int k = 0; k < 15; ++k)
        set.networks[size_t(k)] = &nets[size_t(k)];
    set.mode = 4;
    Classification c;
    MRDClassifyCharacter(image.data(), 40, 30, 5, 5, 20, 25, &c, nullptr, set);
    EXPECT_EQ(c.cls, 8u);
    EXPECT_EQ(c.score, 0.75);
    ASSERT_EQ(c.candidateCount, 2);
    EXPECT_EQ(c.candidates[0], 8u);
    EXPECT_EQ(c.votes[0], 3);
    EXPECT_EQ(c.candidates[1], 2u);
    EXPECT_EQ(c.candidateScores[1], 0.25);
    // Mode 5: all five answer nothing.
    set.mode = 5;
    MRDClassifyCharacter(image.data(), 40, 30, 5, 5, 20, 25, &c, nullptr, set);
    EXPECT_EQ(c.cls, 0u);
    EXPECT_EQ(c.score, 0.0);
    EXPECT_EQ(c.candidateCount, 1);
    // Mode 2: scores 0.9, 0.9, 0.5 go to the third network.
    nets[0] = constant(38, 11, 0.9);
    nets[1] = constant(38, 12, 0.9);
    nets[2] = constant(38, 13, 0.5);
    set.mode = 2;
    MRDClassifyCharacter(image.data(), 40, 30, 5, 5, 20, 25, &c, nullptr, set);
    EXPECT_EQ(c.cls, 13u);
    EXPECT_EQ(c.score, 0.5);
    EXPECT_EQ(c.candidateCount, 3);
}

TEST(MRDEvaluator, SquareSamplerStaysInsideTheImage)
{
    std::vector<uint8_t> image(20 * 10);
    for (size_t k = 0; k < image.size(); ++k)
        image[k] = uint8_t(k % 20);
    uint8_t out[256];
    // A box touching the right edge: columns at or beyond width - 1 stay 255.
    MRDSampleSquare16(image.data(), 20, 10, 12, 2, 19, 9, out);
    bool white = false;
    for (int j = 0; j < 16; ++j)
        white = white || out[j * 16 + 15] == 255;
    EXPECT_TRUE(white);
    for (int k = 0; k < 256; ++k)
        EXPECT_TRUE(out[k] == 255 || out[k] < 19);
    // The stretch reads a box reaching outside at the edge.
    uint8_t stretched[256];
    MRDSampleStretch16(image.data(), 20, 10, 15, 5, 30, 20, stretched);
    EXPECT_EQ(stretched[255], 19);
}

// The tiny generated model: per network a 3 x 3 convolution of two
// filters, a 2 x 2 max pool and a dense softmax layer of the group's
// classes, weights from a fixed pattern.
void put32(std::vector<uint8_t> &b, int32_t v)
{
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(&b[at], &v, 4);
}
void putDoubles(std::vector<uint8_t> &b, size_t count, int seed)
{
    for (size_t k = 0; k < count; ++k) {
        const double v = std::sin(double(k * 7 + size_t(seed))) * 0.1;
        const size_t at = b.size();
        b.resize(at + 8);
        std::memcpy(&b[at], &v, 8);
    }
}
std::vector<uint8_t> tinyModel(int breakAt = -1)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 15; ++i) {
        const int32_t classes = lv::recog::mrd::classCount(i);
        b.push_back(0x63);
        b.push_back(0x6E);
        b.push_back(i == breakAt ? 0x00 : 0x6E);
        put32(b, 0);
        put32(b, 3);
        for (const int32_t v : {0x1000, 16, 16, 1, 256, 16, 16, 2, 512, 2, 3, 3, 2})
            put32(b, v);
        putDoubles(b, 2 * 9, i);
        putDoubles(b, 2, i + 1);
        for (const int32_t v : {0x2000, 16, 16, 2, 512, 8, 8, 2, 128, 1, 2, 2})
            put32(b, v);
        for (const int32_t v : {0x4000, 0, 0, 0, 128, classes, 1, 1, classes, 4})
            put32(b, v);
        putDoubles(b, size_t(128 * classes), i + 2);
        putDoubles(b, size_t(classes), i + 3);
        for (int32_t k = 0; k < classes; ++k)
            put32(b, k);
    }
    return b;
}

std::string writeModel(const lvtest::TempDir &folder, const std::vector<uint8_t> &b, const char *name)
{
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    return path;
}

TEST(MRDModelFile, LoadsTheTinyModelOnce)
{
    const std::vector<uint8_t> bytes = tinyModel();
    const lvtest::TempDir folder;
    const std::string path = writeModel(folder, bytes, "MRDAllDatabase.tiny");
    ASSERT_EQ(MRDInitialize(path.c_str()), 0);
    lv::recog::mrd::Model &m = lv::recog::mrd::model();
    EXPECT_TRUE(m.loaded);
    for (int k = 0; k < 15; ++k) {
        ASSERT_EQ(m.networks[size_t(k)].layers.size(), 3u) << k;
        EXPECT_EQ(m.networks[size_t(k)].labels.size(), size_t(lv::recog::mrd::classCount(k)));
    }
    // Network 13 and the letters' default answer alike.
    std::vector<uint8_t> image(30 * 30, 255);
    for (int y = 5; y < 25; ++y)
        image[size_t(y * 30 + 15)] = 0;
    NetworkSet set = m.set();
    set.mode = 1;
    Classification a, b;
    MRDClassifyCharacter(image.data(), 30, 30, 8, 4, 22, 26, &a, &m.networks[13], set);
    MRDClassifyCharacter(image.data(), 30, 30, 8, 4, 22, 26, &b, m.groupDefault(2), set);
    EXPECT_EQ(a.cls, b.cls);
    EXPECT_EQ(a.score, b.score);
    // A second initialisation does not read the file again.
    std::remove(path.c_str());
    EXPECT_EQ(MRDInitialize(path.c_str()), 0);
    MRDTerminate();
    EXPECT_FALSE(m.loaded);
    EXPECT_TRUE(m.networks[0].empty());
}

TEST(MRDModelFile, RefusesBrokenFilesAndKeepsNothing)
{
    std::vector<uint8_t> good = tinyModel();
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<uint8_t> shortened(good.begin(), good.end() - 9);
    std::vector<uint8_t> poolFirst = good;
    // The first layer of network 0 becomes a pooling layer.
    const int32_t pool = 0x2000;
    std::memcpy(&poolFirst[11], &pool, 4);
    std::vector<uint8_t> hugeCount = good;
    const int32_t layers = 1 << 30;
    std::memcpy(&hugeCount[7], &layers, 4);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"eighth block's magic", tinyModel(7)},
        {"a trailing byte", trailing},
        {"cut short", shortened},
        {"pooling first", poolFirst},
        {"a layer count past any file", hugeCount},
        {"empty", {}},
    };
    const lvtest::TempDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeModel(folder, c.bytes, "MRDAllDatabase.broken");
        EXPECT_EQ(MRDInitialize(path.c_str()), -8);
        EXPECT_FALSE(lv::recog::mrd::model().loaded);
        for (const Network &n : lv::recog::mrd::model().networks)
            EXPECT_TRUE(n.empty());
    }
    EXPECT_EQ(MRDInitialize(folder.file("no_such_model").c_str()), -8);
    // The reader's own folder: the library's, as an absolute path (this
    // program may be started by a name relative to the working directory).
    const std::string own = MRDModelPath();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), '/');
    EXPECT_EQ(own, lv::libraryFolder() + "MRDAllDatabase");
    EXPECT_EQ(own.find("/./"), std::string::npos);
}

TEST(MRDModelFile, TerminateReleasesEveryNetworkInTheLog)
{
    const lvtest::TempDir folder;
    const std::string path = writeModel(folder, tinyModel(), "MRDAllDatabase.release");
    struct Case {
        const char *name;
        bool loaded;
    } cases[] = {{"loaded", true}, {"never loaded", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loaded)
            ASSERT_EQ(MRDInitialize(path.c_str()), 0);
        lvtest::LogCapture capture(1);
        MRDTerminate();
        const std::string log = capture.log();
        // One line per network, all before the closing line.
        size_t released = 0, at = 0;
        while ((at = log.find("MRD RD success.\n", at)) != std::string::npos) {
            ++released;
            ++at;
        }
        EXPECT_EQ(released, 15u) << log;
        EXPECT_LT(log.rfind("MRD RD success."), log.find("MRD Terminal finish."));
        EXPECT_FALSE(lv::recog::mrd::model().loaded);
        for (const Network &n : lv::recog::mrd::model().networks)
            EXPECT_TRUE(n.empty());
    }
    // One network on its own.
    Network n;
    ASSERT_EQ(lv::recog::mrd::addDenseLayer(n, 256, 12, 4), 0);
    n.labels.assign(12, 1);
    lvtest::LogCapture capture(1);
    MRDReleaseNetwork(n);
    EXPECT_TRUE(n.empty());
    EXPECT_TRUE(n.labels.empty());
    EXPECT_NE(capture.log().find("MRD RD success.\n"), std::string::npos);
}

} // namespace
