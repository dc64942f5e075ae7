// Two pages on two threads give the answers they give one after the other:
// the detectors and the Group 4 coder keep their state per call.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "bilevel/g4.h"
#include "blankpage/blank_page.h"
#include "blankpage/old_path.h"

namespace {

// The same seed gives the same page. Paper is 230 to 238; text is a 20-row band of dark stripes 6
// pixels wide, one in every 18. At w = 620 the band spans x 124 to 495 and its first stripe is x
// 126 to 131.
std::vector<uint8_t> page(int w, int h, bool text, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * h);
    for (auto &p : px)
        p = uint8_t(230 + rng() % 9);
    if (text)
        for (int y = h / 3; y < h / 3 + 20; ++y)
            for (int x = w / 5; x < w - w / 5; ++x)
                if ((x / 6) % 3 == 0)
                    px[size_t(y) * w + x] = 20;
    return px;
}

TEST(BlankPageThreads, TwoPagesAtOnceAnswerAsOneAfterTheOther)
{
    const int w = 620, h = 877, dpi = 75;
    const std::vector<uint8_t> pages[2] = {page(w, h, false, 1), page(w, h, true, 2)};
    // Each call fills its own record, because blank_page2 may rewrite the background colour in it.
    // The threads share only the pages, which they just read.
    auto judge = [&](int i) {
        NIDATA ni{};
        ni.InImage.ScanMode = 2;
        ni.InImage.BackgroundColor = 255;
        ni.InImage.XRes = dpi;
        return blank_page2(
            {.pixels = pages[i].data(), .width = w, .height = h, .stride = w, .bitsPerPixel = 8, .xResolution = dpi},
            50, &ni);
    };
    // Packs light pixels as 1 bits, leftmost pixel in the high bit. A 620-pixel row takes 78
    // bytes, and its last 4 bits stay 0.
    auto code = [&](int i) {
        std::vector<uint8_t> bits(size_t((w + 7) / 8) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pages[i][size_t(y) * w + x] >= 128)
                    bits[size_t(y) * ((w + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
        lv::G4Stream s;
        lv::encodeG4(bits.data(), w, h, (w + 7) / 8, s);
        // Copied out because the stream is destroyed when the lambda returns.
        return std::vector<uint8_t>(s.data(), s.data() + s.size());
    };
    // The single-threaded answers are the reference. The two verdicts must differ, or a result
    // leaking from one page to the other would go unnoticed.
    const int sequential[2] = {judge(0), judge(1)};
    ASSERT_EQ(sequential[0], BP_BLANK);
    ASSERT_EQ(sequential[1], BP_NOT_BLANK);
    const std::vector<uint8_t> streams[2] = {code(0), code(1)};
    // Repeated because the threads may interleave differently each round.
    for (int round = 0; round < 3; ++round) {
        int answers[2] = {-1, -1};
        std::vector<uint8_t> coded[2];
        // Each thread writes only its own array elements, so no lock is needed; the joins must
        // come before the comparisons.
        std::thread t0([&] {
            answers[0] = judge(0);
            coded[0] = code(0);
        });
        std::thread t1([&] {
            answers[1] = judge(1);
            coded[1] = code(1);
        });
        t0.join();
        t1.join();
        EXPECT_EQ(answers[0], sequential[0]);
        EXPECT_EQ(answers[1], sequential[1]);
        EXPECT_EQ(coded[0], streams[0]);
        EXPECT_EQ(coded[1], streams[1]);
    }
}

TEST(BlankPageThreads, BrandDetectorKeepsBoundsAndLevelsPerCall)
{
    // One page with a dark scanner border judged with its content bounds
    // (background colour 0), one page with text on white (255): the bounds,
    // background levels and colours of one never reach the other.
    const int w = 620, h = 877, dpi = 150;
    // The seeded blank page gets a 20-pixel frame of level 15 on all four sides, with no text
    // inside.
    std::vector<uint8_t> bordered = page(w, h, false, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 20 || y < 20 || x >= w - 20 || y >= h - 20)
                bordered[size_t(y) * w + x] = 15;
    const std::vector<uint8_t> pages[2] = {bordered, page(w, h, true, 4)};
    const int colours[2] = {0, 255};
    // The background colour goes in as an argument here, while the record's own field stays zero
    // for both pages.
    auto judge = [&](int i) {
        NIDATA ni{};
        ni.InImage.ScanMode = 2;
        ni.InImage.XRes = dpi;
        return lv::blank::oldPath(
            {.pixels = pages[i].data(), .width = w, .height = h, .stride = w, .bitsPerPixel = 8, .xResolution = dpi},
            0.25, 1.0, &ni, colours[i]);
    };
    const int sequential[2] = {judge(0), judge(1)};
    ASSERT_EQ(sequential[0], BP_BLANK);
    ASSERT_EQ(sequential[1], BP_NOT_BLANK);
    for (int round = 0; round < 3; ++round) {
        int answers[2] = {-1, -1};
        std::thread t0([&] { answers[0] = judge(0); });
        std::thread t1([&] { answers[1] = judge(1); });
        t0.join();
        t1.join();
        EXPECT_EQ(answers[0], sequential[0]);
        EXPECT_EQ(answers[1], sequential[1]);
    }
}

} // namespace
