// Luminance bands of tiles and the histogram steps behind them.
#include "orientation/luminance_band.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One empty bin for each gray level. Each tile call gets a fresh histogram, so the counts checked
// afterwards come from that call alone.
std::vector<int32_t> zeros() { return std::vector<int32_t>(256, 0); }

TEST(LuminanceBand, BilevelTilesSelectTheMinorityColour)
{
    struct Case {
        int blackColumns; // of 16, the leftmost ones are 0 bits
        AOPBand band;
    };
    // With 10 of 16 columns black, white is the minority and the band covers 255; with 3 it covers
    // 0. The tie at 8 goes to the dark side.
    for (const Case c : {Case{10, {128, 256}}, Case{8, {-1, 128}}, Case{3, {-1, 128}}}) {
        std::vector<uint8_t> page(2 * 4, 0);
        // The leftmost pixel is the highest bit: column 10 is bit 0x20 of the row's second byte.
        for (int y = 0; y < 4; ++y)
            for (int x = c.blackColumns; x < 16; ++x)
                page[y * 2 + x / 8] |= uint8_t(0x80 >> (x % 8));
        const AOPSource source{page.data(), 16, 4, AOP_FORMAT_BILEVEL, 2};
        std::vector<int32_t> h = zeros();
        AOPBand band{};
        // The tile reaches past the page on every side, yet the counts below add up to exactly 4 *
        // 16 pixels, so it has to be clipped to the page.
        ASSERT_EQ(AOP_TileThresholds(source, 1, {-300, -300, 299, 299}, h.data(), &band), 0);
        EXPECT_EQ(h[0], 4 * c.blackColumns);
        EXPECT_EQ(h[255], 4 * (16 - c.blackColumns));
        EXPECT_EQ(band.lower, c.band.lower) << c.blackColumns;
        EXPECT_EQ(band.upper, c.band.upper) << c.blackColumns;
    }
}

// A 300 x 300 page of one ground with a block of the other level.
std::vector<uint8_t> grayPage(uint8_t ground, uint8_t ink, int inkRows)
{
    // The ink fills whole rows from the top, so its share of the page is inkRows / 300.
    std::vector<uint8_t> p(300 * 300, ground);
    for (int y = 0; y < inkRows; ++y)
        for (int x = 0; x < 300; ++x)
            p[y * 300 + x] = ink;
    return p;
}

TEST(LuminanceBand, GrayTilesTakeTheDarkSideUnlessMostlyDark)
{
    {
        const std::vector<uint8_t> paper = grayPage(230, 20, 30); // a tenth ink
        const AOPSource source{paper.data(), 300, 300, AOP_FORMAT_GRAY, 0};
        std::vector<int32_t> h = zeros();
        AOPBand band{};
        ASSERT_EQ(AOP_TileThresholds(source, 1, {0, 0, 599, 599}, h.data(), &band), 0);
        EXPECT_EQ(h[230] + h[20], 100 * 100) << "every third row and column";
        // -1 and 256 lie just outside the gray levels and leave that side of the band open; the
        // other limit has to fall between ink and ground.
        EXPECT_EQ(band.lower, -1);
        EXPECT_GT(band.upper, 20);
        EXPECT_LT(band.upper, 230);
    }
    {
        const std::vector<uint8_t> dark = grayPage(20, 230, 15); // white text on black
        // Fifteen of 300 rows are light, a twentieth of the page, so the band must now take the
        // light side.
        const AOPSource source{dark.data(), 300, 300, AOP_FORMAT_GRAY, 0};
        std::vector<int32_t> h = zeros();
        AOPBand band{};
        ASSERT_EQ(AOP_TileThresholds(source, 1, {0, 0, 599, 599}, h.data(), &band), 0);
        EXPECT_EQ(band.upper, 256);
        EXPECT_GT(band.lower, 20);
        EXPECT_LT(band.lower, 230);
    }
}

TEST(LuminanceBand, ColourOrdersGiveTheSameLuminanceAndUnknownFormatsNothing)
{
    // R 200, G 100, B 40: (2000 + 1900 + 120) >> 5 = 125.
    const std::vector<uint8_t> rgb = {200, 100, 40}, rgbx = {200, 100, 40, 9}, xrgb = {9, 200, 100, 40};
    struct Case {
        const std::vector<uint8_t> *pixel;
        int32_t format;
    };
    // The padding byte 9 has to be skipped. Read as red in the XRGB pixel, it would give (90 +
    // 3800 + 300) >> 5 = 130 instead of 125.
    for (const Case c : {Case{&rgb, AOP_FORMAT_RGB}, Case{&rgbx, AOP_FORMAT_RGBX}, Case{&xrgb, AOP_FORMAT_XRGB}}) {
        const AOPSource source{c.pixel->data(), 1, 1, c.format, 0};
        std::vector<int32_t> h = zeros();
        AOPBand band{};
        ASSERT_EQ(AOP_TileThresholds(source, 1, {0, 0, 599, 599}, h.data(), &band), 0);
        EXPECT_EQ(h[125], 1) << c.format;
    }
    // 3 is none of the known formats. The band is preset to 7 to show that the refused call does
    // not write it.
    const AOPSource odd{rgb.data(), 1, 1, 3, 0};
    std::vector<int32_t> h = zeros();
    AOPBand band{7, 7};
    EXPECT_EQ(AOP_TileThresholds(odd, 1, {0, 0, 599, 599}, h.data(), &band), -1);
    EXPECT_EQ(band.lower, 7);
    EXPECT_EQ(band.upper, 7);
}

TEST(LuminanceBand, SmoothingUsesThreeTapsAndTruncatingEnds)
{
    std::vector<int32_t> h = zeros();
    // One tall spike in the first bin exercises the end rule and shows the reach, since each pass
    // spreads it by one bin. The large value keeps truncation from wiping out the nearby bins.
    h[0] = 1 << 20;
    AOP_SmoothHistogram(h.data());
    // Restated: twenty passes of the same rule.
    std::vector<int32_t> a = zeros();
    a[0] = 1 << 20;
    // Each pass writes to a second array, because every bin must see its neighbours as the
    // previous pass left them. The first pass gives b[0] = 2097152 / 3 = 699050 and b[1] = 1048576
    // >> 2 = 262144.
    for (int pass = 0; pass < 20; ++pass) {
        std::vector<int32_t> b(256);
        b[0] = (2 * a[0] + a[1]) / 3;
        b[255] = (2 * a[255] + a[254]) / 3;
        for (int i = 1; i < 255; ++i)
            b[i] = (a[i - 1] + 2 * a[i] + a[i + 1]) >> 2;
        a = b;
    }
    EXPECT_EQ(h, a);
    EXPECT_GT(h[5], 0);
    EXPECT_EQ(h[25], 0) << "twenty passes reach twenty bins";
}

TEST(LuminanceBand, PeaksAndValleysAtTheEnds)
{
    AOPPeaks peaks;
    std::vector<int32_t> rising(256);
    for (int i = 0; i < 256; ++i)
        rising[i] = i;
    AOP_FindPeaksValleys(rising.data(), &peaks);
    // Valley at (0 + 0) >> 1 = 0; the run start is 254 at the end: peak at (254 + 255) >> 1.
    EXPECT_EQ(peaks.mainPeak, 254);
    ASSERT_EQ(peaks.valleyCount, 1);
    EXPECT_EQ(peaks.valleys[0], 0);

    std::vector<int32_t> lastFalls(256, 0);
    for (int i = 0; i < 255; ++i)
        lastFalls[i] = i; // rising to 254, then down to 0 at 255
    // peaks still holds the 254 of the call before, so the -1 also shows that the search resets
    // its result.
    AOP_FindPeaksValleys(lastFalls.data(), &peaks);
    EXPECT_EQ(peaks.mainPeak, -1) << "a fall over the last pair while rising records nothing";
    EXPECT_EQ(peaks.valleyCount, 1);

    // The hill peaks at 100 in bin 100 and falls by 4 a bin to 60 at bins 90 and 110, with nothing
    // beyond, so its extent ends at 89 and 111.
    std::vector<int32_t> hill = zeros();
    for (int i = 90; i <= 110; ++i)
        hill[i] = 100 - 4 * (i > 100 ? i - 100 : 100 - i);
    AOP_FindPeaksValleys(hill.data(), &peaks);
    EXPECT_EQ(peaks.mainPeak, 100);
    // Works from the peaks just found, so the search has to run first on the same histogram.
    const AOPBand extent = AOP_PeakExtent(hill.data(), peaks);
    EXPECT_EQ(extent.lower, 89) << "first empty bin below";
    EXPECT_EQ(extent.upper, 111);
}

} // namespace
