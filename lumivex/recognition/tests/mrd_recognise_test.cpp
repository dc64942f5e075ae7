// Zone line recognisers with networks made here (not trained) that
// answer fixed classes, so that votes split, name nothing or agree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognition/mrd_network.h"
#include "recognition/mrd_recognise.h"

namespace {

using namespace lv::recog::mrd;

// Network `k` answers class `cls` (0: names nothing).
void answer(int k, int32_t classes, uint32_t cls)
{
    Network n;
    ASSERT_EQ(addDenseLayer(n, 256, classes, 0), 0);
    n.layers[0].weights.assign(n.layers[0].weights.size(), 0.0);
    n.layers[0].bias.assign(size_t(classes), 0.0);
    n.layers[0].bias[cls] = 1.0;
    model().networks[size_t(k)] = std::move(n);
}

uint32_t cls(const char *alphabet, char c)
{
    return uint32_t(std::strchr(alphabet, c) - alphabet);
}

// Network `k` of the alphanumeric group answers `first` with `share` of
// its output left to `second`.
void answerWithShare(int k, char first, char second, double share)
{
    answer(k, 38, cls(kAlnumChars, first));
    model().networks[size_t(k)].layers[0].bias[cls(kAlnumChars, first)] = 1.0 - share;
    model().networks[size_t(k)].layers[0].bias[cls(kAlnumChars, second)] = share;
}

struct Zone {
    std::vector<uint8_t> gray = std::vector<uint8_t>(1000 * 200, 200);
    MRDCharBox box{};
    MRDWORKDATA *work = new MRDWORKDATA;
    explicit Zone(int lines)
    {
        MRDClearWorkData(work);
        box.left = 10;
        box.right = 25;
        box.top = 20;
        box.bottom = 45;
        for (int l = 0; l < lines; ++l)
            for (int p = 0; p < kLineRoom; ++p)
                work->lines[l].table[p] = &box;
    }
    ~Zone() { delete work; }
    std::string text(int l, int n) const { return std::string(work->lines[l].text, size_t(n)); }
};

TEST(ZoneRecognisers, PassportVotesLookAlikesAndFillerFallback)
{
    // Alphanumeric: three say 'O', two 'X'. Digits: nothing. Letters: 'M'.
    for (int k = 0; k < 5; ++k)
        answer(k, 38, cls(kAlnumChars, k < 3 ? 'O' : 'X'));
    for (int k = 5; k < 10; ++k)
        answer(k, 12, 0);
    for (int k = 10; k < 15; ++k)
        answer(k, 28, k == 13 ? cls(kLetterChars, '<') : cls(kLetterChars, 'M'));
    Zone z(2);
    ASSERT_EQ(MRDPRDAction(z.gray.data(), nullptr, 1000, 200, z.work), 0);
    const MRDPassportZone &p = z.work->passport;
    EXPECT_EQ(z.text(0, 44), "MMMMM" + std::string(39, 'M'));
    EXPECT_EQ(z.text(1, 44), std::string(9, 'O') + "?" + "MMM" + "??????" + "?" + "M" + "??????" + "?" + std::string(14, 'O') + "<?");
    // The look-alike: 'O' 3 votes, 'X' 2, '0' appended with 1.
    const MRDCHARINFO &n0 = p.number[0];
    EXPECT_EQ(n0.character, 'O');
    ASSERT_EQ(n0.candCount, 3);
    EXPECT_EQ(n0.candChars[2], '0');
    EXPECT_EQ(n0.candClasses[2], 1u);
    EXPECT_DOUBLE_EQ(n0.candScores[0], 3.0 / 6);
    EXPECT_DOUBLE_EQ(n0.candScores[2], 1.0 / 6);
    EXPECT_DOUBLE_EQ(n0.score, 3.0 / 6);
    EXPECT_EQ(n0.certain, 0);
    // Nothing named: '?' with the cleared single candidate.
    EXPECT_EQ(p.birth[0].character, '?');
    EXPECT_EQ(p.birth[0].candCount, 1);
    EXPECT_EQ(p.birth[0].candChars[0], '?');
    EXPECT_EQ(p.birth[0].candClasses[0], 0u);
    EXPECT_EQ(p.birth[0].certain, 0);
    // The personal number's check digit falls back to the filler.
    EXPECT_EQ(p.personalCheck.character, '<');
    EXPECT_EQ(p.personalCheck.cls, 11u);
    EXPECT_EQ(p.personalCheck.certain, 1);
    EXPECT_EQ(p.composite.character, '?');
    // Sex 'M' is certain; the letters' vote is four to one.
    EXPECT_EQ(p.sex.character, 'M');
    EXPECT_EQ(p.sex.certain, 1);
    EXPECT_EQ(p.state[0].certain, 0);
    EXPECT_EQ(p.wordCount, 1);
    EXPECT_EQ(p.words[0].length, 39);
    EXPECT_EQ(p.words[0].first, &p.name[0]);
    MRDTerminate();
}

TEST(ZoneRecognisers, VisaAndCardLayouts)
{
    for (int k = 0; k < 5; ++k)
        answer(k, 38, cls(kAlnumChars, '7'));
    for (int k = 5; k < 10; ++k)
        answer(k, 12, cls(kDigitChars, '4'));
    for (int k = 10; k < 15; ++k)
        answer(k, 28, cls(kLetterChars, '<'));
    {
        Zone z(2);
        z.work->visa.lineLength = 36;
        MRDVRDAction(z.gray.data(), nullptr, 1000, 200, z.work);
        EXPECT_EQ(z.text(0, 36), std::string(36, '<'));
        EXPECT_EQ(z.text(1, 36), "7777777774<<<4444444<4444444" + std::string(8, '7'));
        EXPECT_EQ(z.work->visa.sex.certain, 1) << "'<' is a sex reading";
        EXPECT_EQ(z.work->visa.wordCount, 0) << "fillers open no word";
        EXPECT_EQ(z.work->visa.optional[7].character, '7');
        EXPECT_EQ(z.work->visa.optional[7].certain, 1);
    }
    {
        Zone z(2);
        z.work->visa.lineLength = 0; // nothing is read
        MRDVRDAction(z.gray.data(), nullptr, 1000, 200, z.work);
        EXPECT_EQ(z.work->lines[0].text[0], 0);
    }
    {
        Zone z(3);
        MRDIDCRDAction(z.gray.data(), nullptr, 1000, 200, z.work);
        EXPECT_EQ(z.text(0, 30), "<<<<<" + std::string(9, '7') + "4" + std::string(15, '7'));
        EXPECT_EQ(z.text(1, 30), "4444444<4444444<<<" + std::string(11, '7') + "4");
        EXPECT_EQ(z.text(2, 30), std::string(30, '<'));
        EXPECT_EQ(z.work->card.composite.character, '4');
    }
    MRDTerminate();
}

// Five votes for one character call it certain, yet the networks may keep
// a share of their output for a character the check digit counts alike
// (G and 6 are 16 and 6): from 5 % on, that twin joins the candidates of an
// alphanumeric position, so the position is in doubt; a second choice the
// check digit tells apart, or a smaller share, adds nothing.
TEST(ZoneRecognisers, ACheckDigitTwinTheNetworksBelieveInIsACandidate)
{
    struct Case {
        const char *name;
        char first, second;
        double share;
        const char *candidates;
    } cases[] = {
        {"6 read, G holding a tenth", '6', 'G', 0.10, "6G"},
        {"G read, 6 holding 6 %", 'G', '6', 0.06, "G6"},
        {"U read, 0 holding a fifth", 'U', '0', 0.20, "U0"},
        {"C read, 2 holding a tenth", 'C', '2', 0.10, "C2"},
        {"G read, 6 holding 4 %", 'G', '6', 0.04, "G"},
        {"8 read, B holding a third: the check digit tells them apart", '8', 'B', 0.30, "8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 5; ++k)
            answerWithShare(k, c.first, c.second, c.share);
        for (int k = 5; k < 10; ++k)
            answer(k, 12, cls(kDigitChars, '6'));
        for (int k = 10; k < 15; ++k)
            answer(k, 28, cls(kLetterChars, '<'));
        // The digit group shares nothing: dates take no twin.
        model().networks[5].layers[0].bias[cls(kDigitChars, '5')] = 0.4;
        Zone z(2);
        ASSERT_EQ(MRDPRDAction(z.gray.data(), nullptr, 1000, 200, z.work), 0);
        const MRDCHARINFO &n = z.work->passport.number[0];
        EXPECT_EQ(n.character, uint8_t(c.first));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(n.candChars), size_t(n.candCount)), c.candidates);
        EXPECT_EQ(n.certain, std::strlen(c.candidates) == 1 ? 1 : 0);
        EXPECT_EQ(z.work->passport.birth[0].candCount, 1);
        EXPECT_EQ(z.work->passport.birth[0].certain, 1);
    }
    MRDTerminate();
}

} // namespace
