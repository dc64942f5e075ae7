// Zone form detection over a table of box counts and first letters,
// with letter networks made here to answer one fixed letter (not
// trained).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recognition/mrd_form.h"
#include "recognition/mrd_network.h"

namespace {

using namespace lv::recog::mrd;

void letterNetworksAnswer(char letter)
{
    for (int k = 10; k < 15; ++k) {
        Network n;
        ASSERT_EQ(addDenseLayer(n, 256, 28, 0), 0);
        n.layers[0].weights.assign(n.layers[0].weights.size(), 0.0);
        n.layers[0].bias.assign(28, 0.0);
        // '?' (class 0) stands for a network that names nothing.
        n.layers[0].bias[size_t(std::strchr(kLetterChars, letter) - kLetterChars)] = 1.0;
        model().networks[size_t(k)] = std::move(n);
    }
}

TEST(ZoneForm, CountsAndFirstLetterDecide)
{
    struct Case {
        char letter;
        int c1, c2, c3; // box counts, 0 for a line not found
        int32_t form;
    } cases[] = {
        {'P', 44, 44, 0, 6001},  {'P', 44, 44, 30, 6001}, {'P', 44, 43, 0, -4002}, {'P', 36, 36, 0, -4002},
        {'V', 44, 44, 0, 6002},  {'V', 36, 36, 0, 6003},  {'V', 36, 44, 0, -4002}, {'V', 44, 36, 0, -4002},
        {'I', 30, 30, 30, 6004}, {'A', 30, 30, 30, 6004}, {'C', 30, 30, 30, 6004}, {'I', 30, 30, 0, -4002},
        {'C', 30, 30, 29, -4002}, {'<', 44, 44, 0, -4002}, {'X', 44, 44, 0, -4002}, {'?', 44, 44, 0, -4002},
    };
    std::vector<uint8_t> gray(400 * 200, 200);
    MRDCharBox box{};
    box.left = 10;
    box.right = 25;
    box.top = 20;
    box.bottom = 45;
    for (const Case &c : cases) {
        letterNetworksAnswer(c.letter);
        auto *work = new MRDWORKDATA;
        MRDClearWorkData(work);
        work->visa.lineLength = 7;
        const int counts[3] = {c.c1, c.c2, c.c3};
        for (int l = 0; l < 3; ++l)
            if (counts[l] > 0) {
                work->lines[l].first = 0;
                work->lines[l].last = counts[l] - 1;
            }
        work->lines[0].table[0] = &box;
        EXPECT_EQ(MRDFormDetect(gray.data(), nullptr, 400, 200, work), c.form)
            << c.letter << " " << c.c1 << "/" << c.c2 << "/" << c.c3;
        const bool visa = c.form == 6002 || c.form == 6003;
        EXPECT_EQ(work->visa.lineLength, visa ? (c.form == 6002 ? 44 : 36) : 7);
        if (visa)
            EXPECT_EQ(work->visa.optionalLength, c.form == 6002 ? 16 : 8);
        delete work;
    }
    MRDTerminate();
}

} // namespace
