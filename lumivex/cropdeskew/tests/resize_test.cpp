// Sample images: sizes, stepping, luminance, chrominance, the strip
// sampler with carried-over rows, line pairs, and the pseudo-infrared image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cropdeskew/detection/resize.h"
#include "cropdeskew/engine/engine_state.h"

namespace {

// Source size and step, then the expected return code and sample size.
struct SizeCase {
    int32_t w, h;
    float step;
    int32_t rc, dw, dh;
};

// A sample averages a pixel with its right and lower neighbours, so the last one needs a column
// and a row after it. At step 3 the last of 333 columns starts on 996 and its neighbour 997 is
// inside. At step 1 a thousandth sample would start on 999 and need column 1000, so the count
// stops at 999. The image 2 pixels wide returns -7, but both sizes are still written.
TEST(ResizeInfo, SampleSizesKeepTheLastNeighbourInside)
{
    const SizeCase cases[] = {
        {1000, 600, 3.0f, 1, 333, 200}, // 300 dpi
        {1000, 600, 1.0f, 1, 999, 599}, // 100 dpi: one column and row fewer
        {2, 600, 3.0f, -7, 0, 200},     // too narrow for one sample
        {1000, 600, 2.4f, 1, 416, 249}, // 240 dpi, fixed-point steps
    };
    for (const SizeCase &c : cases) {
        // No valid size is -1, so a value that was not written can be told from a zero.
        int32_t w = -1, h = -1;
        EXPECT_EQ(cdcGetResizeInfo(c.w, c.h, c.h, 0, &w, &h, c.step, c.step, nullptr, nullptr), c.rc) << c.step;
        EXPECT_EQ(w, c.dw) << c.w << " step " << c.step;
        EXPECT_EQ(h, c.dh) << c.h << " step " << c.step;
    }
    int32_t w = -1, h = -1;
    // This step is refused with -2 before the outputs are touched, unlike the -7 above, which
    // reports sizes.
    EXPECT_EQ(cdcGetResizeInfo(1000, 600, 600, 0, &w, &h, 0.005f, 3.0f, nullptr, nullptr), -2);
    EXPECT_EQ(w, -1) << "nothing written on a wrong step";
}

// The third argument is a second source height scaled by the same step, 300 / 3 = 100. The fourth
// is a number of source lines, for which the count of sample rows starting inside them is
// returned.
TEST(ResizeInfo, SecondHeightAndLines)
{
    int32_t w, h, h2 = -1, lines = -1;
    ASSERT_EQ(cdcGetResizeInfo(900, 600, 300, 30, &w, &h, 3.0f, 3.0f, &h2, &lines), 1);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(h2, 100);
    EXPECT_EQ(lines, 11); // 30 / 3 = 10, and row 9 * 3 = 27 is still inside: one more
}

// A frac of 0 means the step is used as it stands; 12 means it is scaled by 4096 and the product
// is shifted back. 2.4 * 4096 = 9830.4 is cut to 9830, so sample 5 sits on 5 * 9830 >> 12 = 11 and
// not on column 12. Code that computes positions must use the same rounding to land on the same
// pixels.
TEST(ResizeStep, WholeStepsAreIntegerAndOthersFixedPoint)
{
    const lv::cdc::ResizeStep whole = lv::cdc::resizeStep(3.0f, 3.0f);
    EXPECT_EQ(whole.frac, 0);
    EXPECT_EQ(whole.sx, 3);
    const lv::cdc::ResizeStep frac = lv::cdc::resizeStep(2.4f, 2.4f);
    EXPECT_EQ(frac.frac, 12);
    EXPECT_EQ(frac.sx, int32_t(2.4f * 4096));
    EXPECT_EQ(frac.sy, 9830);
}

// The output is 9 by 9 in rows of 10 bytes, so index 8 * 10 + 8 is the last sample. It differs
// from 8 * 9 + 8, which would expose a mix-up of width and stride.
TEST(Resize, FlatGrayAndWhiteLevels)
{
    std::vector<uint8_t> gray(30 * 30, 200), rgb(30 * 30 * 3, 255), out(10 * 10, 0);
    ASSERT_EQ(cdcResize({gray.data(), 30, 30, 30, 8, 0}, 8, {nullptr, 3.0f, 3.0f, 100}, {out.data(), 9, 9, 10}), 1);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[8 * 10 + 8], 200);
    // The colour weights are 306, 601 and 116. White gives 1023 * 255 >> 10 = 254, one less than
    // the gray path would return for the same level.
    ASSERT_EQ(cdcResize({rgb.data(), 30, 30, 90, 8 * 3, 0}, 8, {nullptr, 3.0f, 3.0f, 100}, {out.data(), 9, 9, 10}), 1);
    EXPECT_EQ(out[4 * 10 + 4], 254) << "luminance weights add up to 1023";
}

TEST(Resize, TwoByTwoMeanAndTheLastColumnReadTwice)
{
    // Columns 0..5 of value 10 * x, rows equal; step 2.
    std::vector<uint8_t> src(6 * 4);
    // Tens carry the column and units the row, so each expected mean shows which four pixels were
    // read.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            src[size_t(y * 6 + x)] = uint8_t(10 * x + y);
    std::vector<uint8_t> out(4 * 2, 0);
    // Six columns at step 2 would give three samples; four are asked for to force a read at the
    // right end.
    ASSERT_EQ(cdcResize({src.data(), 6, 4, 6, 8, 0}, 8, {nullptr, 2.0f, 2.0f, 100}, {out.data(), 4, 2, 4}), 1);
    EXPECT_EQ(out[0], (0 + 10 + 1 + 11) >> 2);
    EXPECT_EQ(out[1], (20 + 30 + 21 + 31) >> 2);
    // Sample column 3 sits on column 6, past the image: the last column twice;
    // sample row 1 sits on row 2 with row 3 below it.
    EXPECT_EQ(out[4 + 3], (52 + 52 + 53 + 53) >> 2);
    EXPECT_EQ(out[4 + 0], (2 + 12 + 3 + 13) >> 2);
}

// The map is looked up for both columns of a sample. Sample 0 would read columns 0 and 1; the map
// sends 1 to 2, so four pixels of 100 are averaged. Without it the streak halves the result: (100
// + 0 + 100 + 0) >> 2 = 50.
TEST(Resize, ColumnMapReplacesABadColumn)
{
    std::vector<uint8_t> src(4 * 2, 100);
    src[1] = src[5] = 0; // column 1 is a dust streak
    // One entry per source column plus one more, each naming the column to read in its place.
    const uint16_t poi[] = {0, 2, 2, 3, 3};
    std::vector<uint8_t> out(2, 0);
    ASSERT_EQ(cdcResize({src.data(), 4, 2, 4, 8, 0}, 8, {poi, 1.0f, 1.0f, 100}, {out.data(), 1, 1, 2}), 1);
    EXPECT_EQ(out[0], 100);
    ASSERT_EQ(cdcResize({src.data(), 4, 2, 4, 8, 0}, 8, {nullptr, 1.0f, 1.0f, 100}, {out.data(), 1, 1, 2}), 1);
    EXPECT_EQ(out[0], 50);
}

// A missing output, an empty output and an unknown channel order all give -2.
TEST(Resize, RefusesWhatItCannotSample)
{
    std::vector<uint8_t> src(90, 0), out(10, 0);
    EXPECT_EQ(cdcResize({src.data(), 9, 9, 9, 8, 0}, 8, {nullptr, 3.0f, 3.0f, 100}, {nullptr, 3, 3, 3}), -2);
    EXPECT_EQ(cdcResize({src.data(), 9, 9, 9, 8, 0}, 8, {nullptr, 3.0f, 3.0f, 100}, {out.data(), 0, 3, 3}), -2);
    EXPECT_EQ(cdcResize({src.data(), 3, 3, 9, 8 * 3, 6}, 8, {nullptr, 3.0f, 3.0f, 100}, {out.data(), 1, 1, 1}), -2)
        << "sequence code above 5";
}

// The output is always R, G, B whatever the source order, so the 10, 20, 30 of the source comes
// out reversed.
TEST(ResizeRGB, ChannelMeansInRGBOrder)
{
    // BGR pixels (sequence 3): B 10, G 20, R 30.
    std::vector<uint8_t> src(4 * 4 * 3);
    for (size_t i = 0; i < src.size(); i += 3) {
        src[i] = 10;
        src[i + 1] = 20;
        src[i + 2] = 30;
    }
    std::vector<uint8_t> out(2 * 6, 0);
    ASSERT_EQ(cdcResizeRGB({src.data(), 4, 4, 12, 8 * 3, 3}, 8, {nullptr, 2.0f, 2.0f, 100}, {out.data(), 2, 2, 6}), 1);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 10);
    std::vector<uint8_t> gray(16, 77);
    // A gray source fills all three channels with the same value. Bytes 3 to 5 are the second
    // pixel of the first row.
    ASSERT_EQ(cdcResizeRGB({gray.data(), 4, 4, 4, 8, 0}, 8, {nullptr, 2.0f, 2.0f, 100}, {out.data(), 2, 2, 6}), 1);
    EXPECT_EQ(out[3], 77);
    EXPECT_EQ(out[5], 77);
}

// Chrominance is the length of the (Cb, Cr) vector, so a gray level has none until an offset is
// added.
TEST(ResizeChrominance, NeutralPixelsAndOffsets)
{
    std::vector<uint8_t> src(3 * 3 * 3, 128), out(9, 99);
    ASSERT_EQ(cdcResizeChrominance({src.data(), 3, 3, 9, 8 * 3, 0}, 8, {nullptr, 1.0f, 1.0f, 100},
                                   {out.data(), 2, 2, 3}, 0, 0),
              1);
    EXPECT_EQ(out[0], 0);
    // Both components of a neutral pixel are 0, which leaves the offsets alone: sqrt(3 * 3 + 4 *
    // 4) = 5.
    ASSERT_EQ(cdcResizeChrominance({src.data(), 3, 3, 9, 8 * 3, 0}, 8, {nullptr, 1.0f, 1.0f, 100},
                                   {out.data(), 2, 2, 3}, 3, 4),
              1);
    EXPECT_EQ(out[0], 5);
    // Pure red: Cb = -172 * 255 >> 10 = -43, Cr = 512 * 255 >> 10 = 127, |(Cb, Cr)| = 134.
    std::vector<uint8_t> red = {255, 0, 0};
    // A source of one pixel has no lower neighbour, so the same pixel stands in for it. The shift
    // rounds down, which is why -42.8 becomes -43.
    ASSERT_EQ(cdcResizeChrominance({red.data(), 1, 1, 3, 8 * 3, 0}, 8, {nullptr, 1.0f, 1.0f, 100},
                                   {out.data(), 1, 1, 1}, 0, 0),
              1);
    EXPECT_EQ(out[0], 134);
    // Offsets past the table's range stop at its largest value.
    ASSERT_EQ(cdcResizeChrominance({red.data(), 1, 1, 3, 8 * 3, 0}, 8, {nullptr, 1.0f, 1.0f, 100},
                                   {out.data(), 1, 1, 1}, 4000, 4000),
              1);
    EXPECT_EQ(out[0], 182);
}

// Gray input returns 1 like a success but writes nothing, so a caller that needs zeros there has
// to clear the buffer itself.
TEST(ResizeChrominance, GrayImageIsLeftUntouched)
{
    std::vector<uint8_t> src(9, 50), out(9, 99);
    EXPECT_EQ(
        cdcResizeChrominance({src.data(), 3, 3, 3, 8, 0}, 8, {nullptr, 1.0f, 1.0f, 100}, {out.data(), 2, 2, 3}, 0, 0),
        1);
    EXPECT_EQ(out, std::vector<uint8_t>(9, 99));
}

// Both inputs act as one image of 2 + 4 rows, which at step 1 gives 5 sample rows. Row 1 mixes the
// two: (40 + 40 + 100 + 100) >> 2 = 70.
TEST(ResizeTwoInputs, CarriedRowsComeBeforeTheStrip)
{
    // Two carried rows of 40, a strip of 4 rows of 100; step 1: sample row 1
    // pairs the last carried row with the first strip row.
    const int w = 4;
    std::vector<uint8_t> ext(2 * w, 40), strip(4 * w, 100), out(5 * w, 0);
    ASSERT_EQ(cdcResizeFromTwoInputs({.pExtImage = ext.data(),
                                      .pStrip = strip.data(),
                                      .nSrcWidth = w,
                                      .nExtLines = 2,
                                      .nStripLines = 4,
                                      .nExtBytesPerLine = w},
                                     {.fStepX = 1.0f,
                                      .fStepY = 1.0f,
                                      .pDst = out.data(),
                                      .nDstWidth = 3,
                                      .nDstHeight = 5,
                                      .nDstBytesPerLine = w,
                                      .nSampleResolution = 100}),
              1);
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(out[w], 70);
    EXPECT_EQ(out[2 * w], 100);
    // Without an extension image the carried rows repeat the strip's first row.
    ASSERT_EQ(cdcResizeFromTwoInputs(
                  {.pStrip = strip.data(), .nSrcWidth = w, .nExtLines = 2, .nStripLines = 4, .nExtBytesPerLine = w},
                  {.fStepX = 1.0f,
                   .fStepY = 1.0f,
                   .pDst = out.data(),
                   .nDstWidth = 3,
                   .nDstHeight = 5,
                   .nDstBytesPerLine = w,
                   .nSampleResolution = 100}),
              1);
    EXPECT_EQ(out[w], 100);
    // The _2D form finds the same rows through their addresses.
    std::vector<uint8_t> out2(5 * w, 0);
    // Only the strip is reached through row addresses; the carried rows stay one block with its
    // own stride.
    const uint8_t *rows[4] = {&strip[0], &strip[w], &strip[2 * w], &strip[3 * w]};
    ASSERT_EQ(cdcResizeFromTwoInputs_2D({.pExtImage = ext.data(),
                                         .ppStripLines = rows,
                                         .nSrcWidth = w,
                                         .nExtLines = 2,
                                         .nStripLines = 4,
                                         .nExtBytesPerLine = w},
                                        {.fStepX = 1.0f,
                                         .fStepY = 1.0f,
                                         .pDst = out2.data(),
                                         .nDstWidth = 3,
                                         .nDstHeight = 5,
                                         .nDstBytesPerLine = w,
                                         .nSampleResolution = 100}),
              1);
    EXPECT_EQ(out2[w], 70);
}

// In line-pair mode a sample takes one column over two rows, so stripes one pixel wide survive.
// The normal mode averages neighbouring columns and turns 0 and 255 into an even 127.
TEST(ResizeTwoInputs, LinePairsKeepTheirStripes)
{
    const int w = 8;
    std::vector<uint8_t> src(4 * w);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < w; ++x)
            src[size_t(y * w + x)] = x % 2 == 0 ? 0 : 255;
    std::vector<uint8_t> out(4 * w, 7), comp(4 * w, 7);
    // The compensation line and the background lines have one entry per source column. The two
    // backgrounds start at 100 and 200, so swapped lines would be noticed.
    std::vector<int32_t> pixelComp(w, 10), bgIn(w), bg2In(w), bgOut(w, -1), bg2Out(w, -1);
    for (int x = 0; x < w; ++x) {
        bgIn[size_t(x)] = 100 + x;
        bg2In[size_t(x)] = 200 + x;
    }
    // One call writes the plain samples to pDst and the compensated ones to pDstComp; the
    // compensation does not alter the plain output.
    ASSERT_EQ(cdcResizeFromTwoInputs({.pStrip = src.data(), .nSrcWidth = w, .nStripLines = 4, .nExtBytesPerLine = w},
                                     {.fStepX = 1.0f,
                                      .fStepY = 1.0f,
                                      .pDst = out.data(),
                                      .pDstComp = comp.data(),
                                      .nDstWidth = 7,
                                      .nDstHeight = 3,
                                      .nDstBytesPerLine = w,
                                      .nSampleResolution = 100,
                                      .pnPixelComp = pixelComp.data(),
                                      .nIsLinePair = 1,
                                      .pnLineBgIn = bgIn.data(),
                                      .pnLineBgOut = bgOut.data(),
                                      .pnLineBg2In = bg2In.data(),
                                      .pnLineBg2Out = bg2Out.data()}),
              1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    // The compensation is doubled because two rows are summed, so the halving afterwards leaves it
    // at its full 10 levels.
    EXPECT_EQ(comp[0], 10) << "(0 + 0 + 2 * 10) >> 1";
    EXPECT_EQ(comp[1], 255) << "limited to 255";
    // The background lines are resampled with the same columns as the image; at step 1 the sample
    // index equals the source column.
    EXPECT_EQ(bgOut[3], 103);
    EXPECT_EQ(bg2Out[6], 206);
    // Without line pairs adjacent columns are averaged.
    ASSERT_EQ(cdcResizeFromTwoInputs({.pStrip = src.data(), .nSrcWidth = w, .nStripLines = 4, .nExtBytesPerLine = w},
                                     {.fStepX = 1.0f,
                                      .fStepY = 1.0f,
                                      .pDst = out.data(),
                                      .pDstComp = comp.data(),
                                      .nDstWidth = 7,
                                      .nDstHeight = 3,
                                      .nDstBytesPerLine = w,
                                      .nSampleResolution = 100,
                                      .pnPixelComp = pixelComp.data()}),
              1);
    EXPECT_EQ(out[0], 127);
    // Each of the two columns adds its own compensation twice, 2 * 10 + 2 * 10 = 40, and 550 >> 2
    // = 137.
    EXPECT_EQ(comp[0], (510 + 40) >> 2);
}

// Luminance and chrominance come from one pass over the strip, each into its own buffer with the
// same layout.
TEST(ResizeTwoInputs, ColourLuminanceAndChrominance)
{
    // A pure blue strip: luminance (116 * 255) >> 10 = 28, Cb 127, Cr -21.
    const int w = 4;
    std::vector<uint8_t> strip(3 * w * 3, 0);
    // With channel order 0 the blue byte is the third of each pixel.
    for (size_t i = 2; i < strip.size(); i += 3)
        strip[i] = 255;
    std::vector<uint8_t> lum(2 * w, 0), chr(2 * w, 0);
    ASSERT_EQ(cdcResizeFromTwoInputs(
                  {.pStrip = strip.data(), .nChannels = 3, .nSrcWidth = w, .nStripLines = 3, .nExtBytesPerLine = 3 * w},
                  {.nDoChroma = 1,
                   .fStepX = 1.0f,
                   .fStepY = 1.0f,
                   .pDst = lum.data(),
                   .pDstChr = chr.data(),
                   .nDstWidth = 3,
                   .nDstHeight = 2,
                   .nDstBytesPerLine = w,
                   .nSampleResolution = 100}),
              1);
    EXPECT_EQ(lum[0], 28);
    EXPECT_EQ(chr[0], 128) << "isqrt(127^2 + 21^2)";
    // The same call without pDstChr is refused and not reduced to luminance alone.
    EXPECT_EQ(cdcResizeFromTwoInputs(
                  {.pStrip = strip.data(), .nChannels = 3, .nSrcWidth = w, .nStripLines = 3, .nExtBytesPerLine = 3 * w},
                  {.nDoChroma = 1,
                   .fStepX = 1.0f,
                   .fStepY = 1.0f,
                   .pDst = lum.data(),
                   .nDstWidth = 3,
                   .nDstHeight = 2,
                   .nDstBytesPerLine = w,
                   .nSampleResolution = 100}),
              -2)
        << "chrominance asked for without its output";
}

// Each byte becomes 255 minus itself, then 0 where the mask reaches the threshold of 128. The 10
// under mask 128 turns 0, while the 1 under mask 0 turns 254. A mask of 127 is still below the
// threshold.
TEST(PseudoInfrared, InvertsAndMasks)
{
    std::vector<uint8_t> src = {0, 10, 200, 9, 255, 1, 2, 9, 30, 40, 50, 9}; // 3 rows of 3, stride 4
    std::vector<uint8_t> mask = {0, 128, 255, 0, 127, 0, 0, 0, 255, 255, 255, 0};
    std::vector<uint8_t> dst(12, 7);
    // The mask covers 2 rows and the image 3, so the 255s in the mask's third row have no effect.
    // The fourth byte of each row is padding and keeps its 7.
    ASSERT_EQ(cdcConvertImageIntoIRImage(1, src.data(), mask.data(), dst.data(), 8, 3, 2, 3, 4, 300, 128), 1);
    const std::vector<uint8_t> want = {255, 0, 0, 7, 0, 254, 253, 7, 225, 215, 205, 7};
    EXPECT_EQ(dst, want) << "the third row is inverted but not masked";
    // A depth of 16 bits has its own code, -4. Masking switched on without a mask gives -2.
    EXPECT_EQ(cdcConvertImageIntoIRImage(0, src.data(), nullptr, dst.data(), 16, 3, 2, 3, 4, 300, 0), -4);
    EXPECT_EQ(cdcConvertImageIntoIRImage(1, src.data(), nullptr, dst.data(), 8, 3, 2, 3, 4, 300, 0), -2);
    EXPECT_EQ(cdcConvertImageIntoIRImage(0, src.data(), nullptr, dst.data(), 8, 5, 2, 3, 4, 300, 0), -2)
        << "a width past the row stride";
}

// The strip sampler against the plain formula, sample by sample, over the
// layouts and switches it is built for: gray and colour (three and four
// bytes, a channel order other than RGB), line pairs, a compensation line or
// none, chrominance, a column map, whole and fractional steps, rows carried
// over from the previous strip.
TEST(ResizeTwoInputs, EverySampleFollowsThePlainFormula)
{
    // The channel count and order describe the source; the flags choose the mode and which
    // optional buffers are passed; extLines is the number of carried rows.
    struct Case {
        int channels, seq;
        bool linePair, compLine, compOut, chroma, columnMap;
        float step;
        int32_t extLines;
    };
    const Case cases[] = {
        {1, 0, false, false, false, false, false, 3.0f, 0}, {1, 0, false, true, true, false, true, 2.4f, 5},
        {1, 0, true, true, true, false, false, 3.0f, 0},    {3, 0, false, false, true, true, false, 3.0f, 4},
        {3, 1, false, true, true, true, true, 2.4f, 0},     {3, 1, true, true, true, true, true, 3.0f, 3},
        {4, 1, false, true, true, true, false, 6.0f, 0},    {4, 0, true, false, true, false, true, 2.4f, 2},
        {3, 0, false, true, false, false, false, 1.5f, 0},
    };
    const int32_t width = 97, lines = 61;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, line pair " << c.linePair << ", step " << c.step);
        // Three spare bytes per row make the stride differ from the width times the channels, so a
        // reader that assumes packed rows drifts off.
        const int32_t bpl = width * c.channels + 3;
        // At least one row is allocated even when none is carried over.
        std::vector<uint8_t> strip(size_t(bpl) * lines), ext(size_t(bpl) * std::max(c.extLines, 1));
        // A fixed seed for each layout makes a failing sample come out the same on every run. The
        // unsigned arithmetic wraps by definition.
        uint32_t seed = 12345u + uint32_t(c.channels * 7 + c.seq);
        for (auto *img : {&strip, &ext})
            for (auto &b : *img) {
                // The byte is taken from the upper bits because the low bits of such a generator
                // repeat in short cycles.
                seed = seed * 1103515245u + 12345u;
                b = uint8_t(seed >> 23);
            }
        std::vector<uint16_t> poi(static_cast<size_t>(width));
        // Columns 4, 13, 22 and so on are replaced by their left neighbour, so some samples read
        // the same column twice.
        for (int32_t x = 0; x < width; ++x)
            poi[size_t(x)] = uint16_t(x % 9 == 4 ? x - 1 : x);
        std::vector<int32_t> comp(static_cast<size_t>(width)), bgIn(static_cast<size_t>(width), 50),
            bg2In(static_cast<size_t>(width), 60);
        for (int32_t x = 0; x < width; ++x)
            comp[size_t(x)] = (x * 37) % 301 - 150; // pushes samples past both ends
        int32_t dw = 0, dh = 0;
        const int32_t rows = c.extLines + lines;
        // The sample size is computed from the carried rows and the strip together, as the sampler
        // sees them as one image.
        ASSERT_EQ(cdcGetResizeInfo(width, rows, rows, 0, &dw, &dh, c.step, c.step, nullptr, nullptr), 1);
        // Each buffer starts with its own fill value and has rows of exactly dw bytes, which the
        // index further down relies on.
        std::vector<uint8_t> lum(size_t(dw) * dh, 1), lumComp(size_t(dw) * dh, 2), chr(size_t(dw) * dh, 3);
        std::vector<int32_t> bgOut(static_cast<size_t>(dw)), bg2Out(static_cast<size_t>(dw));
        const int32_t cb = 9, cr = -13;
        ASSERT_EQ(cdcResizeFromTwoInputs({.pExtImage = c.extLines > 0 ? ext.data() : nullptr,
                                          .pStrip = strip.data(),
                                          .pPOINow = c.columnMap ? poi.data() : nullptr,
                                          .nChannels = c.channels,
                                          .nChannelSeq = c.seq,
                                          .nSrcWidth = width,
                                          .nExtLines = c.extLines,
                                          .nStripLines = lines,
                                          .nExtBytesPerLine = bpl},
                                         {.nDoChroma = c.chroma ? 1 : 0,
                                          .fStepX = c.step,
                                          .fStepY = c.step,
                                          .pDst = lum.data(),
                                          .pDstComp = c.compOut ? lumComp.data() : nullptr,
                                          .pDstChr = c.chroma ? chr.data() : nullptr,
                                          .nDstWidth = dw,
                                          .nDstHeight = dh,
                                          .nDstBytesPerLine = dw,
                                          .nSampleResolution = 100,
                                          .pnPixelComp = c.compLine ? comp.data() : nullptr,
                                          .nIsLinePair = c.linePair ? 1 : 0,
                                          .pnLineBgIn = bgIn.data(),
                                          .pnLineBgOut = bgOut.data(),
                                          .pnLineBg2In = bg2In.data(),
                                          .pnLineBg2Out = bg2Out.data(),
                                          .nCbOffset = cb,
                                          .nCrOffset = cr}),
                  1);

        // The order gives the byte position of red, green and blue inside a pixel. Gray has no
        // order and skips the lookup.
        int order[4] = {0, 0, 0, 0};
        if (c.channels != 1) {
            ASSERT_GE(cdcGetRGBChannelSequence(c.channels, unsigned(c.seq), order), 1);
        }
        const lv::cdc::ResizeStep st = lv::cdc::resizeStep(c.step, c.step);
        // Rows below extLines come from the carried image and the rest from the strip, with the
        // strip's numbering starting again at 0.
        const auto row = [&](int32_t y) {
            return y < c.extLines ? ext.data() + int64_t(y) * bpl : strip.data() + int64_t(y - c.extLines) * bpl;
        };
        const auto column = [&](int32_t x) { return c.columnMap ? int32_t(poi[size_t(x)]) : x; };
        const auto compAt = [&](int32_t col) { return c.compLine ? comp[size_t(col)] : 0; };
        // The luminance is rounded down for each pixel before any averaging; summing first and
        // shifting once could differ by a level.
        const auto value = [&](const uint8_t *r, int32_t col) {
            const uint8_t *p = r + int64_t(col) * c.channels;
            return c.channels == 1 ? int(p[0]) : (306 * p[order[0]] + 601 * p[order[1]] + 116 * p[order[2]]) >> 10;
        };
        for (int32_t i = 0; i < dh; ++i)
            for (int32_t j = 0; j < dw; ++j) {
                // When the lower neighbour falls outside, both rows become the last one. With 61
                // rows, position 60 would need row 61, so row 60 is read twice.
                int32_t y = int32_t((int64_t(i) * st.sy) >> st.frac), y1 = y + 1;
                if (y1 >= rows)
                    y = y1 = rows - 1;
                int32_t x = int32_t((int64_t(j) * st.sx) >> st.frac), x1 = x + 1;
                if (x1 >= width)
                    x = x1 = width - 1;
                // The position is limited to the last column before the map is applied, so the map
                // is not read past its end.
                const int32_t one = column(std::min(int32_t((int64_t(j) * st.sx) >> st.frac), width - 1));
                const uint8_t *r0 = row(y), *r1 = row(y1);
                int want = 0, wantComp = 0, left = 0;
                if (c.linePair) {
                    const int s = value(r0, one) + value(r1, one);
                    want = s >> 1;
                    // Only the compensated value is limited; the plain mean of two bytes cannot
                    // leave the range 0 to 255.
                    wantComp = std::clamp((s + 2 * compAt(one)) >> 1, 0, 255);
                    left = one;
                } else {
                    const int32_t c0 = column(x), c1 = column(x1);
                    const int s = value(r0, c0) + value(r0, c1) + value(r1, c0) + value(r1, c1);
                    want = s >> 2;
                    // The sum is limited to 1023 before the shift, so the result stops at 255.
                    // Four pixels of 255 with 150 on both columns give 1620, which becomes 1023 >>
                    // 2 = 255.
                    wantComp = std::clamp(s + 2 * compAt(c0) + 2 * compAt(c1), 0, 1023) >> 2;
                    left = c0;
                }
                const size_t at = size_t(i) * dw + size_t(j);
                ASSERT_EQ(lum[at], want) << "sample " << j << "," << i;
                if (c.compOut) {
                    ASSERT_EQ(lumComp[at], wantComp) << "sample " << j << "," << i;
                }
                if (c.chroma && c.channels != 1) {
                    // Chrominance uses only the left column of the sample, over its two rows, even
                    // where luminance averages two columns.
                    const uint8_t *p0 = r0 + int64_t(left) * c.channels, *p1 = r1 + int64_t(left) * c.channels;
                    const auto cbOf = [&](const uint8_t *p) {
                        return lv::cdc::chromaCb(p[order[0]], p[order[1]], p[order[2]]);
                    };
                    const auto crOf = [&](const uint8_t *p) {
                        return lv::cdc::chromaCr(p[order[0]], p[order[1]], p[order[2]]);
                    };
                    // The offsets are doubled to match the sum of two pixels. Each component is
                    // then halved rounding down, so an odd negative sum moves away from zero.
                    const int32_t b = (cbOf(p0) + 2 * cb + cbOf(p1)) >> 1, r = (crOf(p0) + 2 * cr + crOf(p1)) >> 1;
                    ASSERT_EQ(chr[at], lv::cdc::chromaMagnitude(b, r)) << "sample " << j << "," << i;
                }
            }
        // Every input background is 50, so the check shows that the last entry was written, not
        // which column it came from.
        if (c.linePair) {
            EXPECT_EQ(bgOut[size_t(dw) - 1], 50);
        }
    }
}

} // namespace
