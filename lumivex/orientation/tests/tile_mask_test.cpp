// Binarisation of tiles into their cell masks.
#include "orientation/tile_mask.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct Fixture {
    std::vector<uint8_t> mask = std::vector<uint8_t>(AOP_MASK_CELLS, 77);
    int32_t histogram[256] = {};
    uint8_t at(int32_t x, int32_t y) const { return mask[y * AOP_MASK_SIDE + x]; }
};

TEST(TileMask, TooLittleInkOrBackgroundLeavesTheMaskAlone)
{
    const std::vector<uint8_t> page(600 * 600, 240);
    Fixture f;
    f.histogram[240] = 1000;
    f.histogram[10] = 9; // nine ink samples are not enough
    const AOPBinarizeRequest q{{page.data(), 600, 600, AOP_FORMAT_GRAY, 0}, 1, {0, 0, 599, 599}, {-1, 128},
                               f.histogram, false};
    EXPECT_EQ(AOP_BinarizeTile(q, f.mask.data()), AOP_TILE_UNUSABLE);
    EXPECT_EQ(f.at(300, 300), 77);
    AOPBinarizeRequest inverted = q; // inverted, the paper is the ink and 9 samples the background
    inverted.invert = true;
    EXPECT_EQ(AOP_BinarizeTile(inverted, f.mask.data()), AOP_TILE_UNUSABLE);
    f.histogram[10] = 10;
    EXPECT_EQ(AOP_BinarizeTile(q, f.mask.data()), 0);
    EXPECT_EQ(f.at(300, 300), 0);
}

TEST(TileMask, BilevelMarksZeroBitsOrOneBitsInverted)
{
    // Columns 0-299 black (0 bits), 300-599 white; 75 bytes a row.
    std::vector<uint8_t> page(75 * 600, 0);
    for (int y = 0; y < 600; ++y)
        for (int x = 300; x < 600; ++x)
            page[y * 75 + x / 8] |= uint8_t(0x80 >> (x % 8));
    Fixture f;
    f.histogram[0] = f.histogram[255] = 100;
    for (bool invert : {false, true}) {
        const AOPBinarizeRequest q{{page.data(), 600, 600, AOP_FORMAT_BILEVEL, 75}, 1, {0, 0, 599, 599}, {128, 256},
                                   f.histogram, invert};
        ASSERT_EQ(AOP_BinarizeTile(q, f.mask.data()), 0);
        EXPECT_EQ(f.at(100, 100) != 0, !invert);
        EXPECT_EQ(f.at(299, 100) != 0, !invert);
        EXPECT_EQ(f.at(300, 100) != 0, invert);
        EXPECT_EQ(f.at(0, 100), 0) << "the outer ring is background";
        EXPECT_EQ(f.at(450, 599), 0);
    }
}

TEST(TileMask, PartialTilesAndScaleReadOnlyTheirCells)
{
    // A gray page 900 wide: the tile (600..1199) reaches 300 columns beyond it.
    std::vector<uint8_t> page(900 * 600, 250);
    for (int y = 0; y < 600; ++y)
        page[y * 900 + 700] = 5;
    Fixture f;
    f.histogram[250] = f.histogram[5] = 50;
    AOPBinarizeRequest q{{page.data(), 900, 600, AOP_FORMAT_GRAY, 0}, 1, {600, 0, 1199, 599}, {-1, 128},
                         f.histogram, false};
    ASSERT_EQ(AOP_BinarizeTile(q, f.mask.data()), 0);
    EXPECT_EQ(f.at(100, 50), 255);
    EXPECT_EQ(f.at(101, 50), 0);
    EXPECT_EQ(f.at(400, 50), 0);
    q.invert = true;
    ASSERT_EQ(AOP_BinarizeTile(q, f.mask.data()), 0);
    EXPECT_EQ(f.at(100, 50), 0);
    EXPECT_EQ(f.at(101, 50), 255);
    EXPECT_EQ(f.at(400, 50), 255) << "beyond the page keeps the inverted fill";

    // Scale 2: a 1200 x 1200 colour tile, every second pixel of every second row.
    std::vector<uint8_t> rgb(1200 * 1200 * 3, 255);
    for (int y = 0; y < 1200; ++y) {
        uint8_t *p = &rgb[(y * 1200 + 401) * 3]; // an odd column is never read
        p[0] = p[1] = p[2] = 0;
        uint8_t *e = &rgb[(y * 1200 + 802) * 3]; // column 802 is cell 401
        e[0] = e[1] = e[2] = 0;
    }
    Fixture g;
    g.histogram[255] = g.histogram[0] = 50;
    const AOPBinarizeRequest s{{rgb.data(), 1200, 1200, AOP_FORMAT_RGB, 0}, 2, {0, 0, 1199, 1199}, {-1, 128},
                               g.histogram, false};
    ASSERT_EQ(AOP_BinarizeTile(s, g.mask.data()), 0);
    EXPECT_EQ(g.at(200, 300), 0);
    EXPECT_EQ(g.at(401, 300), 255);
    EXPECT_EQ(g.at(401, 598), 255);
}

// Each packed format, on seeded pixels, bands and scales: a cell is ink
// exactly when its pixel's luminance, worked out here from the channels,
// lies in the band.
TEST(TileMask, PackedFormatsMarkThePixelsInTheBand)
{
    struct Format {
        int32_t code, bytes, first; // first: the offset of the red channel
    };
    const Format formats[] = {{AOP_FORMAT_GRAY, 1, 0}, {AOP_FORMAT_RGB, 3, 0}, {AOP_FORMAT_RGBX, 4, 0},
                              {AOP_FORMAT_XRGB, 4, 1}};
    std::mt19937 rng(9);
    for (const Format &format : formats)
        for (const int32_t scale : {1, 2, 3}) {
            const int32_t side = 200;
            std::vector<uint8_t> page(size_t(side * side * format.bytes));
            for (uint8_t &v : page)
                v = uint8_t(rng());
            const int32_t lower = int32_t(rng() % 120), upper = lower + 20 + int32_t(rng() % 120);
            Fixture f;
            f.histogram[0] = f.histogram[lower + 1] = 50; // 0 is never in the band
            const AOPBinarizeRequest q{{page.data(), side, side, format.code, 0}, scale, {0, 0, side - 1, side - 1},
                                       {lower, upper}, f.histogram, false};
            ASSERT_EQ(AOP_BinarizeTile(q, f.mask.data()), 0);
            for (int32_t r = 1; r < side / scale - 1; ++r)
                for (int32_t c = 1; c < side / scale - 1; ++c) {
                    const uint8_t *p = &page[size_t(((r * scale) * side + c * scale) * format.bytes + format.first)];
                    const int32_t y = format.bytes == 1 ? p[0] : (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
                    ASSERT_EQ(f.at(c, r), lower < y && y < upper ? 255 : 0)
                        << format.code << " scale " << scale << " at " << c << "," << r;
                }
        }
}

// A gray tile one pixel a cell holds every level, on rows of a width that
// is no multiple of a vector's; each band, at the ends of the levels and
// beyond them, one level wide, upright and inverted, marks exactly the
// levels strictly between its bounds.
TEST(TileMask, GrayBandsAtTheirEdgesMarkTheLevelsBetween)
{
    const int32_t width = 301, height = 40; // 299 columns inside the ring
    std::vector<uint8_t> page(size_t(width * height));
    for (int32_t i = 0; i < width * height; ++i)
        page[size_t(i)] = uint8_t(i * 7 + i / width);
    const AOPBand bands[] = {{-1, 1}, {254, 256}, {0, 255}, {100, 102}, {-1, 101}, {100, 256}, {-5, 1}, {254, 300},
                             {0, 2}};
    for (const AOPBand band : bands)
        for (const bool invert : {false, true}) {
            Fixture f;
            for (const int level : {0, 1, 100, 101, 150, 254, 255})
                f.histogram[level] = 50; // each band has ink and paper
            const AOPBinarizeRequest q{{page.data(), width, height, AOP_FORMAT_GRAY, 0}, 1,
                                       {0, 0, width - 1, height - 1}, band, f.histogram, invert};
            ASSERT_EQ(AOP_BinarizeTile(q, f.mask.data()), 0);
            for (int32_t r = 1; r < height - 1; ++r)
                for (int32_t c = 1; c < width - 1; ++c) {
                    const int32_t v = page[size_t(r * width + c)];
                    const bool ink = (band.lower < v && v < band.upper) != invert;
                    ASSERT_EQ(f.at(c, r), ink ? 255 : 0)
                        << "band " << band.lower << "-" << band.upper << " invert " << invert << " level " << v;
                }
            EXPECT_EQ(f.at(width, 10), invert ? 255 : 0) << "beyond the page keeps the fill";
        }
}

} // namespace
