// Block preprocessing of generated zone strips: the row profile's
// smoothing and peaks, the lines found and cut into boxes over their
// characters, and the strips that have no zone. The letter networks are
// made here to answer one fixed letter (not trained).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recognition/mrd_block.h"
#include "recognition/mrd_network.h"

namespace {

using namespace lv::recog::mrd;

void letterNetworksAnswer(char letter)
{
    const uint32_t cls = uint32_t(std::strchr(kLetterChars, letter) - kLetterChars);
    for (int k = 10; k < 15; ++k) {
        Network n;
        ASSERT_EQ(addDenseLayer(n, 256, 28, 0), 0);
        n.layers[0].weights.assign(n.layers[0].weights.size(), 0.0);
        n.layers[0].bias.assign(28, 0.0);
        n.layers[0].bias[cls] = 1.0;
        model().networks[size_t(k)] = std::move(n);
    }
}

TEST(ZoneBlock, SmoothingKeepsEmptyRowsAndPeaksSitMidPlateau)
{
    std::vector<uint32_t> p = {0, 0, 10, 40, 40, 40, 10, 0, 0, 5, 30, 8, 0, 0};
    std::vector<uint32_t> scratch(p.size());
    std::vector<uint32_t> raw = p;
    MRDSmoothProfile(p.data(), scratch.data(), 20, int32_t(p.size()));
    for (size_t i = 0; i < p.size(); ++i)
        if (raw[i] == 0)
            EXPECT_EQ(p[i], 0u) << i;
    EXPECT_GT(p[4], 0u);
    // One pass by hand at row 3: (10 + 80 + 40) >> 2.
    std::vector<uint32_t> once = raw;
    MRDSmoothProfile(once.data(), scratch.data(), 1, int32_t(once.size()));
    EXPECT_EQ(once[3], 32u);
    EXPECT_EQ(once[0], 0u);
    struct Case {
        std::vector<uint32_t> profile;
        std::vector<int32_t> peaks;
    } cases[] = {
        {{0, 0, 10, 40, 40, 40, 10, 0, 0, 5, 30, 8, 0, 0}, {4, 10}},
        {{1, 2, 3, 4}, {3}},        // a rise open at the end
        {{5, 5, 5}, {2}},           // a rise from 0 never closed
        {{0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        const int32_t n = int32_t(c.profile.size());
        std::vector<int32_t> peaks(static_cast<size_t>(n)), valleys(static_cast<size_t>(n));
        int32_t np = -1, nv = -1;
        MRDFindProfilePeaks(c.profile.data(), n, peaks.data(), &np, valleys.data(), &nv);
        peaks.resize(size_t(np));
        EXPECT_EQ(peaks, c.peaks);
        if (np == 0)
            EXPECT_EQ(nv, 0);
    }
}

constexpr int kH = 200, kPitch = 20, kX0 = 50;
constexpr int kCharW = 12, kCharH = 24;

struct Strip {
    std::vector<uint8_t> bilevel, gray;
    std::vector<int> tops;
    int kW;
    // Three-line strips are narrower: their lines must fill 0.7 of them.
    explicit Strip(std::vector<int> lineTops, int chars = 44)
        : bilevel(), gray(), tops(lineTops), kW(lineTops.size() == 3 ? 700 : 1000)
    {
        bilevel.assign(size_t(kW * kH), 0);
        gray.assign(size_t(kW * kH), 230);
        for (int top : tops)
            for (int k = 0; k < chars; ++k)
                for (int y = top; y < top + kCharH; ++y)
                    for (int x = kX0 + k * kPitch; x < kX0 + k * kPitch + kCharW; ++x) {
                        // A ring: ink on the edges of the character cell.
                        bool edge = y < top + 3 || y >= top + kCharH - 3 || x < kX0 + k * kPitch + 3 ||
                                    x >= kX0 + k * kPitch + kCharW - 3;
                        if (edge) {
                            bilevel[size_t(y * kW + x)] = 255;
                            gray[size_t(y * kW + x)] = 20;
                        }
                    }
    }
    MRDBlockRequest request(bool three)
    {
        MRDBlockRequest r;
        r.bilevel = bilevel.data();
        r.gray = gray.data();
        r.width = kW;
        r.height = kH;
        r.charWidth = kCharW;
        r.charHeight = kCharH;
        r.threeLines = three;
        return r;
    }
};

struct WorkData {
    MRDWORKDATA *work = new MRDWORKDATA;
    WorkData() { MRDClearWorkData(work); }
    ~WorkData()
    {
        MRDFreeWorkData(work);
        delete work;
    }
};

TEST(ZoneBlock, LinesOfAZoneAreCutOverTheirCharacters)
{
    struct Case {
        std::vector<int> tops;
        int chars;
        char letter;
    } cases[] = {{{70, 120}, 44, 'P'},
                 {{40, 80, 120}, 30, 'I'},
                 // Lines 101 rows apart from first to last, over four
                 // character heights (96): a zone whose height mode is the
                 // capitals' while its digits stand taller.
                 {{40, 90, 140}, 30, 'I'}};
    for (const Case &c : cases) {
        letterNetworksAnswer(c.letter);
        Strip s(c.tops, c.chars);
        WorkData w;
        MRDLineBox out[3];
        ASSERT_EQ(MRDBlockPreprocess(s.request(c.tops.size() == 3), w.work, out), 0);
        for (size_t i = 0; i < c.tops.size(); ++i) {
            const MRDLine &line = w.work->lines[i];
            SCOPED_TRACE(testing::Message() << "line " << i);
            ASSERT_EQ(line.boxCount, c.chars);
            EXPECT_EQ(line.first, 0);
            EXPECT_EQ(line.last, c.chars - 1);
            for (int k = 0; k < c.chars; ++k) {
                const MRDCharBox &b = line.boxes[k];
                const double centre = kX0 + k * kPitch + (kCharW - 1) / 2.0;
                EXPECT_NEAR(b.centreColumn, centre, 3.0) << k;
                EXPECT_NEAR(b.top, c.tops[i], 2) << k;
                EXPECT_NEAR(b.bottom, c.tops[i] + kCharH - 1, 2) << k;
                EXPECT_EQ(b.height, b.bottom - b.top + 1);
            }
            EXPECT_NEAR(out[i].left, kX0, 3);
            EXPECT_NEAR(out[i].right, kX0 + (c.chars - 1) * kPitch + kCharW - 1, 3);
            EXPECT_NEAR(out[i].top, c.tops[i], 2);
        }
    }
    MRDTerminate();
}

TEST(ZoneBlock, StripsWithoutAZone)
{
    letterNetworksAnswer('P');
    // One line only: one hump, one peak.
    {
        Strip s({90});
        WorkData w;
        MRDLineBox out[3];
        EXPECT_EQ(MRDBlockPreprocess(s.request(false), w.work, out), -4002);
        EXPECT_EQ(w.work->lines[0].first, -1);
    }
    // Two short lines: peaks at or below half the width are no lines.
    {
        Strip s({70, 120}, 20);
        std::vector<uint8_t> before = s.bilevel;
        WorkData w;
        MRDLineBox out[3] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
        EXPECT_EQ(MRDBlockPreprocess(s.request(false), w.work, out), 0);
        EXPECT_EQ(w.work->lines[0].first, -1);
        EXPECT_EQ(w.work->lines[1].last, -1);
        EXPECT_EQ(out[0].left, 1);
        EXPECT_EQ(s.bilevel, before);
    }
    // Three lines spanning more than four and a half character heights
    // (113 rows against 108) are no zone.
    {
        Strip s({30, 86, 142}, 30);
        WorkData w;
        MRDLineBox out[3];
        EXPECT_EQ(MRDBlockPreprocess(s.request(true), w.work, out), 0);
        EXPECT_EQ(w.work->lines[0].first, -1);
        EXPECT_EQ(w.work->lines[2].first, -1);
    }
    // The letters read are no card letters: the template cut fails.
    {
        Strip s({40, 80, 120}, 30);
        WorkData w;
        MRDLineBox out[3];
        EXPECT_EQ(MRDBlockPreprocess(s.request(true), w.work, out), -4002);
    }
    MRDTerminate();
}

} // namespace
