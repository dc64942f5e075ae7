// The committed, trained zone model: it loads through the model reader,
// and its alphanumeric group, voting as the reader has it vote, names
// OCR-B characters that the training script renders with another seed
// (augmented as in training) and samples as the reader does.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frame/tests/test_support.h"
#include "recognition/mrd_network.h"
#include "test_peers.h"

namespace {

TEST(ZoneModel, TrainedNetworksNameRenderedCharacters)
{
    std::ifstream f(LUMIVEX_ZONE_MODEL, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::array<lv::recog::mrd::Network, 15> nets;
    ASSERT_EQ(MRDParseModel(bytes.data(), bytes.size(), nets), 0);
    const lvtest::TempDir folder;
    const std::string samples = folder.file("zone_model_samples.bin");
    const std::string command =
        std::string("/usr/bin/python3 ") + LUMIVEX_ZONE_TRAINER + " --samples " + samples + " 400 777 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        LVTEST_PEER_MISSING("python3 with numpy and PIL, or fonts-ocr-b");
    std::ifstream in(samples, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(data.size(), 400u * 257u);
    lv::recog::mrd::NetworkSet set;
    for (int k = 0; k < 15; ++k)
        set.networks[size_t(k)] = &nets[size_t(k)];
    set.mode = 3;
    int right = 0;
    for (size_t s = 0; s < 400; ++s) {
        // The 16 x 16 sample in a white 18 x 18 image: the square sampler
        // reads it back unchanged from the box (0, 0, 15, 15).
        std::vector<uint8_t> image(18 * 18, 255);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                image[size_t(y * 18 + x)] = data[s * 257 + 1 + size_t(y * 16 + x)];
        lv::recog::mrd::Classification c;
        MRDClassifyCharacter(image.data(), 18, 18, 0, 0, 15, 15, &c, nullptr, set);
        right += c.cls == data[s * 257] ? 1 : 0;
    }
    // The held-out accuracy of single networks is about 0.8 (see the
    // model's README); the vote must stay near it, far above chance.
    EXPECT_GE(right, 400 * 75 / 100) << right << " of 400 named";
    std::printf("trained alphanumeric group, vote of five: %d of 400 right\n", right);
}

} // namespace
