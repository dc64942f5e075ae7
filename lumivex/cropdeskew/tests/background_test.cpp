// The scanner background of a page: clean lines, line pairs, levels and
// steps, and the side's record they end in.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "cropdeskew/detection/background.h"
#include "cropdeskew/detection/line_pairs.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"

namespace {

// A one- or three-sample image filled by f(x, y) -> grey or RGB.
struct Image {
    int32_t width, height, channels, bpl;
    std::vector<uint8_t> px;
    std::vector<const uint8_t *> rows;
    Image(int32_t w, int32_t h, int32_t ch) : width(w), height(h), channels(ch), bpl(w * ch), px(size_t(w * h * ch))
    {
        for (int32_t y = 0; y < h; ++y)
            rows.push_back(&px[size_t(y * bpl)]);
    }
    void grey(const std::function<int(int32_t, int32_t)> &f)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < channels; ++c)
                    px[size_t(y * bpl + x * channels + c)] = uint8_t(f(x, y));
    }
    void rgb(const std::function<void(int32_t, int32_t, uint8_t *)> &f)
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                f(x, y, &px[size_t(y * bpl + x * channels)]);
    }
    uint8_t at(int32_t x, int32_t y) const { return px[size_t(y * bpl + x * channels)]; }
};

// Restores the engine's default background colour after a test sets one.
struct DefaultColour {
    DefaultColour(int enable, int colour, int userDefined)
    {
        cdcDefaultBackgroundColor(1, 8, enable, colour, userDefined, 0, nullptr, nullptr, nullptr);
    }
    ~DefaultColour() { cdcDefaultBackgroundColor(1, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr); }
};

int32_t getBackground(const Image &img, int32_t memHeight, std::vector<uint8_t> *bg, int32_t *bgHeight, int32_t *black)
{
    bg->assign(size_t(img.bpl) * size_t(std::max(memHeight, 12) + 16), 0);
    return cdcGetBackground({img.px.data(), img.width, img.height, img.bpl, 8 * img.channels, 0, 300, 300}, 8,
                            bg->data(), memHeight, img.bpl, 18, 12, bgHeight, black);
}

TEST(Background, CleanLinesAreCountedAndDustColumnsPatched)
{
    // Backing 40, paper from row 80; column 50 turns bright at row 10 (a
    // speck of dust) while its neighbours stay clean.
    Image img(200, 120, 1);
    img.grey([](int32_t x, int32_t y) { return y >= 80 ? 230 : x == 50 && y >= 10 ? 200 : 40; });
    std::vector<uint8_t> bg;
    int32_t h = -1, black = -1;
    ASSERT_EQ(getBackground(img, 60, &bg, &h, &black), 1);
    EXPECT_EQ(h, 60); // the speck does not shorten the background
    EXPECT_EQ(black, 0);
    for (int32_t y = 0; y < h; ++y)
        ASSERT_EQ(bg[size_t(y * img.bpl + 50)], 40) << y;
}

TEST(Background, HeightLimitsAndTooFewLines)
{
    Image img(200, 120, 1);
    img.grey([](int32_t, int32_t) { return 40; });
    std::vector<uint8_t> bg;
    int32_t h = -1;
    // A request below 0.04 inch is raised to it.
    EXPECT_EQ(getBackground(img, 1, &bg, &h, nullptr), 1);
    EXPECT_EQ(h, 12);
    // 16 lines leave 10 after the six guard lines: below 12, no background.
    Image small(200, 16, 1);
    small.grey([](int32_t, int32_t) { return 40; });
    EXPECT_EQ(getBackground(small, 12, &bg, &h, nullptr), 103);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(cdcGetBackground({img.px.data(), 200, 120, 200, 8, 0, 300, 300}, 8, bg.data(), 20, 200, 18, 12, nullptr,
                               nullptr),
              -2);
}

TEST(Background, DarkStartIsNoBackgroundAndMayBeABlackDocument)
{
    // The left half stays clean; the right half turns bright at row
    // `brightFrom`, which leaves it `usable` clean lines, too few.
    struct Case {
        int32_t brightFrom;
        int dark; // level of the rows above
        int32_t black;
    } cases[] = {{14, 20, 1}, {14, 90, 0}, {6, 20, 0}};
    for (const Case &c : cases) {
        Image img(200, 120, 1);
        img.grey([&](int32_t x, int32_t y) { return x >= 100 && y >= c.brightFrom ? 230 : c.dark; });
        std::vector<uint8_t> bg;
        int32_t h = -1, black = -1;
        EXPECT_EQ(getBackground(img, 60, &bg, &h, &black), 103) << c.brightFrom;
        EXPECT_EQ(h, 0);
        EXPECT_EQ(black, c.black) << c.brightFrom << " " << c.dark;
    }
    // Dark from the first line everywhere: no column is clean long enough
    // to start the usable height, so it is 0 and no black document.
    Image all(200, 120, 1);
    all.grey([](int32_t, int32_t y) { return y >= 14 ? 230 : 20; });
    std::vector<uint8_t> bg;
    int32_t h = -1, black = -1;
    EXPECT_EQ(getBackground(all, 60, &bg, &h, &black), 103);
    EXPECT_EQ(black, 0);
}

TEST(Background, AShortBackgroundIsMirroredToTheLeastHeight)
{
    // Rows hold the backing (40 + y); the right half's paper starts at
    // row 21: eight clean lines there, mirrored up to twelve.
    Image img(200, 120, 1);
    img.grey([](int32_t x, int32_t y) { return y >= (x >= 100 ? 21 : 80) ? 230 : 40 + y; });
    std::vector<uint8_t> bg;
    int32_t h = -1;
    ASSERT_EQ(getBackground(img, 60, &bg, &h, nullptr), 1);
    ASSERT_EQ(h, 12);
    const int expected[12] = {40, 41, 42, 43, 44, 45, 46, 47, 47, 46, 45, 44};
    for (int32_t y = 0; y < 12; ++y)
        EXPECT_EQ(bg[size_t(y * img.bpl + 150)], expected[y]) << y;
}

TEST(LinePairs, StripesAlongTheFeedAreLinePairs)
{
    struct Case {
        const char *name;
        std::function<int(int32_t, int32_t)> f;
        int32_t expected;
    } cases[] = {
        {"uniform grey", [](int32_t, int32_t) { return 128; }, 0},
        {"steady stripes", [](int32_t x, int32_t) { return (x / 2) % 2 ? 120 : 60; }, 1},
        {"stripes that move", [](int32_t x, int32_t y) { return ((x + y) / 2) % 2 ? 120 : 60; }, 0},
    };
    for (const Case &c : cases)
        for (int32_t ch : {1, 3}) {
            Image img(300, 20, ch);
            img.grey(c.f);
            int32_t lp = -1;
            ASSERT_EQ(cdcIsLinePairsBGImage(img.rows.data(), 8, ch, 0, 300, 20, img.bpl, 300, 300, &lp), 1);
            EXPECT_EQ(lp, c.expected) << c.name << " " << ch;
        }
    Image few(300, 11, 1);
    int32_t lp = -1;
    EXPECT_EQ(cdcIsLinePairsBGImage(few.rows.data(), 8, 1, 0, 300, 11, 300, 300, 300, &lp), 103);
    EXPECT_EQ(cdcIsLinePairsBGImage(few.rows.data(), 16, 1, 0, 300, 11, 300, 300, 300, &lp), -4);
}

TEST(Background, WhiteBalanceStepsFromTheMostFrequentChroma)
{
    Image grey(100, 20, 1);
    int32_t cb = -1, cr = -1;
    EXPECT_EQ(cdcGetWBPoint({grey.px.data(), 100, 20, 100, 8, 0, 300, 300}, 8, &cb, &cr), 1);
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(cr, 0);
    // Backing (40, 40, 80): Cb 19 + 128, Cr -4 + 128. The moving mean over
    // five bins first reaches its largest value two bins below a lone
    // peak, so the steps are 128 - 145 and 128 - 122. A different colour
    // in the middle half inch is left out.
    Image blue(400, 20, 3);
    blue.rgb([](int32_t x, int32_t, uint8_t *p) {
        const bool middle = x >= 125 && x < 275; // c0 = 200 - 150 / 2
        p[0] = middle ? 200 : 40;
        p[1] = middle ? 20 : 40;
        p[2] = 80;
    });
    EXPECT_EQ(cdcGetWBPoint({blue.px.data(), 400, 20, 1200, 8 * 3, 0, 300, 300}, 8, &cb, &cr), 1);
    EXPECT_EQ(cb, -17);
    EXPECT_EQ(cr, 6);
}

TEST(Background, BlackBorderIsABlackBackgroundUnlessAUserColourDisagrees)
{
    // A black frame of 0.02 inch (6 px) around bright paper.
    Image img(200, 100, 1);
    img.grey([](int32_t x, int32_t y) { return x < 6 || x >= 194 || y < 6 || y >= 94 ? 12 : 230; });
    int32_t got = -1, v = -1, l = -1, r = -1;
    EXPECT_EQ(
        cdcCheckBlackBackground({img.px.data(), 200, 100, 200, 8, 0, 300, 300}, 8, 0.02, 0.6, 24, 6, &got, &v, &l, &r),
        1);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(r, 12);
    {
        DefaultColour user(1, 200, 1);
        got = -1;
        EXPECT_EQ(cdcCheckBlackBackground({img.px.data(), 200, 100, 200, 8, 0, 300, 300}, 8, 0.02, 0.6, 24, 6, &got, &v,
                                          &l, &r),
                  103);
        EXPECT_EQ(got, 0);
    }
    // A grey frame is not black.
    img.grey([](int32_t x, int32_t y) { return x < 6 || x >= 194 || y < 6 || y >= 94 ? 60 : 230; });
    EXPECT_EQ(
        cdcCheckBlackBackground({img.px.data(), 200, 100, 200, 8, 0, 300, 300}, 8, 0.02, 0.6, 24, 6, &got, &v, &l, &r),
        1);
    EXPECT_EQ(got, 0);
}

struct Values {
    int32_t horizontal = -1, get = -1, val = -1, valL = -1, valR = -1, lum = -1, lumV = -1, chr = -1;
};

int32_t backgroundValue(const Image &img, int side, int useChr, Values *v, int32_t cb = 0, int32_t cr = 0)
{
    BackgroundValues out{v->horizontal, v->get, v->val, v->valL, v->valR, v->lum, v->lumV, v->chr};
    const int32_t r = cdcGetBackgroundValue(1, useChr, side, cb, cr,
                                            {.pImage = img.px.data(),
                                             .pBgImage = img.px.data(),
                                             .nChannels = img.channels,
                                             .nWidth = img.width,
                                             .nBytesPerLine = img.bpl,
                                             .nLineSize = img.width,
                                             .nBgBytesPerLine = img.bpl,
                                             .nBgHeight = img.height,
                                             .nResolutionX = 300,
                                             .nResolutionY = 300},
                                            &out);
    *v = {out.nDoDetectHorizontal, out.nDoGetBackground,   out.nBackgroundVal,      out.nBackgroundValL,
          out.nBackgroundValR,     out.nBackgroundLumDiff, out.nBackgroundLumVDiff, out.nBackgroundChrDiff};
    return r;
}

TEST(Background, LevelAndStepsOfAUniformBacking)
{
    struct Case {
        int level;
        int side;
        int32_t lum, lumV; // no edge at step 8: lowered once to 7, then 7 + 6 / 5 / 3 / 1 by level
    } cases[] = {{40, 1, 13, 16}, {40, 0, 15, 16}, {80, 1, 12, 15}, {130, 1, 10, 13}, {200, 0, 10, 11}};
    for (const Case &c : cases) {
        Image img(600, 60, 1);
        img.grey([&](int32_t, int32_t) { return c.level; });
        Values v;
        EXPECT_EQ(backgroundValue(img, c.side, 0, &v), 1) << c.level;
        EXPECT_EQ(v.get, 1);
        EXPECT_EQ(v.val, c.level);
        EXPECT_EQ(v.valL, c.level);
        EXPECT_EQ(v.horizontal, 1);
        EXPECT_EQ(v.lum, c.lum) << c.level << " side " << c.side;
        EXPECT_EQ(v.lumV, c.lumV) << c.level;
        EXPECT_EQ(v.chr, 128);
    }
}

TEST(Background, NoisyBackingNeedsTooLargeAStep)
{
    // Bright noise of +-55: fewer edges at every larger step, but never few
    // enough.
    Image img(600, 60, 1);
    uint32_t seed = 12345;
    img.grey([&](int32_t, int32_t) {
        seed = seed * 1103515245u + 12345u;
        return 145 + int((seed >> 16) % 111);
    });
    Values v;
    EXPECT_EQ(backgroundValue(img, 0, 0, &v), 103);
    EXPECT_EQ(v.get, 1);
    EXPECT_EQ(v.lum, 18); // the default differences stay
    EXPECT_EQ(v.lumV, 18);
}

TEST(Background, UserColourFarFromTheMeasuredLevelIsNoBackground)
{
    DefaultColour user(1, 200, 1);
    Image img(600, 60, 1);
    img.grey([](int32_t, int32_t) { return 40; });
    Values v;
    EXPECT_EQ(backgroundValue(img, 0, 0, &v), 103);
    EXPECT_EQ(v.get, 0);
    EXPECT_EQ(v.val, 200);

    // cdcFindBackgroundColor stores nothing then.
    CDCBackgroundInfo bg;
    CDCInputInfo in;
    bg.backgroundVal[0] = 77;
    const int32_t pad[3] = {255, 255, 255};
    const BackgroundRequest req{.nIsFullWidth = 1,
                                .nDoUseBackgroundLum = 1,
                                .nDoUseBackgroundChr = 1,
                                .nDoDetectSide = 1,
                                .pnPaddedColor = pad};
    const BackgroundLines lines{.pImage = img.px.data(),
                                .pBgImage = img.px.data(),
                                .nWidth = 600,
                                .nBytesPerLine = 600,
                                .nLineSize = 600,
                                .nBgBytesPerLine = 600,
                                .nBgHeight = 60,
                                .nResolutionX = 300,
                                .nResolutionY = 300};
    EXPECT_EQ(cdcFindBackgroundColor(&bg, &in, req, lines, nullptr), 103);
    EXPECT_EQ(bg.backgroundVal[0], 77);
}

TEST(Background, ChrominanceStepOfAColourBacking)
{
    Image img(600, 60, 3);
    img.rgb([](int32_t, int32_t, uint8_t *p) {
        p[0] = 60;
        p[1] = 70;
        p[2] = 110;
    });
    // Against its own white point a flat backing shows no chrominance edge:
    // k = 7 is taken, + 7 for a level of 65..96. Against neutral grey it is
    // chrominance everywhere and no step is found.
    int32_t cb = 0, cr = 0;
    ASSERT_EQ(cdcGetWBPoint({img.px.data(), 600, 60, 1800, 8 * 3, 0, 300, 300}, 8, &cb, &cr), 1);
    Values v;
    EXPECT_EQ(backgroundValue(img, 1, 1, &v, cb, cr), 1);
    EXPECT_EQ(v.val, 71);
    EXPECT_EQ(v.chr, 7 + 7);
    Values neutral;
    EXPECT_EQ(backgroundValue(img, 1, 1, &neutral), 103);
    EXPECT_EQ(neutral.chr, 128);
    EXPECT_EQ(neutral.get, 1);
}

TEST(Background, FoundValuesAreStoredForTheSide)
{
    struct Case {
        const char *name;
        std::function<int(int32_t, int32_t)> f;
        int useLum;
        int32_t useLumFinal, horizontal, linePair, get, val, tolerance;
    } cases[] = {
        {"grey backing", [](int32_t, int32_t) { return 120; }, 1, 1, 1, 0, 1, 120, 0},
        {"black backing", [](int32_t, int32_t) { return 10; }, 0, 1, 1, 0, 1, 10, 0},
        // 100-dpi samples of the stripes are 60, 90 or 120.
        {"line pairs", [](int32_t x, int32_t) { return (x / 2) % 2 ? 120 : 60; }, 0, 1, 0, 1, 1, 90, 3},
    };
    for (const Case &c : cases) {
        Image img(600, 40, 1);
        img.grey(c.f);
        int32_t lp = 0;
        ASSERT_EQ(cdcIsLinePairsBGImage(img.rows.data(), 8, 1, 0, 600, 40, 600, 300, 300, &lp), 1);
        ASSERT_EQ(lp, c.linePair) << c.name;
        CDCBackgroundInfo bg;
        CDCInputInfo in;
        const int32_t pad[3] = {1, 2, 3};
        int32_t final = -1;
        const BackgroundRequest req{1, 1, c.useLum, 1, 1, lp, 1, pad};
        const BackgroundLines lines{.pImage = img.px.data(),
                                    .pBgImage = img.px.data(),
                                    .nWidth = 600,
                                    .nBytesPerLine = 600,
                                    .nLineSize = 600,
                                    .nBgBytesPerLine = 600,
                                    .nBgHeight = 40,
                                    .nResolutionX = 300,
                                    .nResolutionY = 300};
        EXPECT_EQ(cdcFindBackgroundColor(&bg, &in, req, lines, &final), 1) << c.name;
        EXPECT_EQ(final, c.useLumFinal) << c.name;
        EXPECT_EQ(bg.nDoGetBackground[1], c.get) << c.name;
        EXPECT_NEAR(bg.backgroundVal[1], c.val, c.tolerance) << c.name;
        EXPECT_EQ(bg.nDoDetectHorizontal[1], c.horizontal) << c.name;
        EXPECT_EQ(bg.nIsLinePair[1], c.linePair) << c.name;
        EXPECT_EQ(bg.byPaddedColorB, 3);
        EXPECT_EQ(bg.bgPixelComp[1].size(), 600u);
        if (c.linePair != 0) {
            ASSERT_NE(bg.bgLine1(1), nullptr);
            EXPECT_EQ(bg.bgLine1(1)[0], 60);
            EXPECT_EQ(bg.bgLine1(1)[2], 120);
            EXPECT_EQ(bg.bgLine2(1)[2], 120);
        }
        EXPECT_EQ(bg.nDoGetBackground[0], 0); // the other side is untouched
    }
}

int stripes(int32_t x) { return (x / 2) % 2 ? 120 : 60; }

// A strip on a line-pair backing: the reference line is the stripes plus
// refOffset; rows from shiftFrom on read 6 brighter (below the change
// threshold), the document (paper 230) starts at row paperFrom.
struct LinePairStrip {
    Image img;
    std::vector<int32_t> ref, out;
    LinePairStrip(int32_t ch, int32_t refOffset, int32_t shiftFrom, int32_t paperFrom)
        : img(300, 200, ch), ref(300), out(300, -1)
    {
        img.grey([&](int32_t x, int32_t y) { return y >= paperFrom ? 230 : stripes(x) + (y >= shiftFrom ? 6 : 0); });
        for (int32_t x = 0; x < 300; ++x)
            ref[size_t(x)] = stripes(x) + refOffset;
    }
    int32_t run()
    {
        return cdcCompensateLinePairsBg(ref.data(), out.data(),
                                        {img.rows.data(), 8, img.channels, 0, 300, 200, img.bpl, 300, 300}, 24, 11);
    }
};

TEST(LinePairs, StripThatAgreesWithTheReferenceKeepsIt)
{
    // 5 off the reference is within the threshold: nothing to measure.
    LinePairStrip s(1, 5, 1000, 1000);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.out, s.ref);
    // Paper from row 30 ends the search before a window of 0.14 inch.
    LinePairStrip early(1, 20, 1000, 30);
    EXPECT_EQ(early.run(), 1);
    EXPECT_EQ(early.out, early.ref);
}

TEST(LinePairs, StripOffTheReferenceMeasuresItsOwnLine)
{
    // Grey: the window starts at the first line, 24 lines: 18 of the
    // stripes and 6 lines 6 brighter. Colour: 0.06 inch (18 lines) later,
    // all 6 brighter.
    struct Case {
        int32_t channels, paperFrom;
        int32_t at0, at2;
    } cases[] = {{1, 1000, 62, 122}, {3, 1000, 66, 126}, {1, 100, 62, 122}, {3, 100, 66, 126}};
    for (const Case &c : cases) {
        LinePairStrip s(c.channels, 20, 18, c.paperFrom);
        EXPECT_EQ(s.run(), 1) << c.channels;
        EXPECT_EQ(s.out[0], c.at0) << c.channels << " " << c.paperFrom;
        EXPECT_EQ(s.out[2], c.at2) << c.channels << " " << c.paperFrom;
    }
}

TEST(LinePairs, AWindowTooShortToMeasureKeepsTheReference)
{
    // 24 colour lines, all off the reference: the window starts 18 lines
    // in and the lines run out after 6 of them, fewer than 0.04 inch. The
    // working line keeps the reference instead of a line of zeros.
    Image img(300, 24, 3);
    img.grey([](int32_t x, int32_t) { return stripes(x); });
    std::vector<int32_t> ref(300), out(300, -1);
    for (int32_t x = 0; x < 300; ++x)
        ref[size_t(x)] = stripes(x) + 20;
    EXPECT_EQ(cdcCompensateLinePairsBg(ref.data(), out.data(), {img.rows.data(), 8, 3, 0, 300, 24, img.bpl, 300, 300},
                                       24, 11),
              103);
    EXPECT_EQ(out, ref);
}

TEST(LinePairs, MeanOfTheLinesAndTooFewLines)
{
    Image img(4, 20, 1);
    img.grey([](int32_t x, int32_t y) { return x * 10 + (y % 2); });
    std::vector<int32_t> line(4, 0);
    EXPECT_EQ(cdcGetLinePairsBackground(line.data(), {img.rows.data(), 8, 1, 0, 4, 20, 4, 300, 300}, 0, 20), 1);
    EXPECT_EQ(line, (std::vector<int32_t>{1, 11, 21, 31})); // (0.5 rounded up)
    std::vector<int32_t> few(4, 0);
    EXPECT_EQ(cdcGetLinePairsBackground(few.data(), {img.rows.data(), 8, 1, 0, 4, 20, 4, 300, 300}, 10, 5), 103);
}

} // namespace
