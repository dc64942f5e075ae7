// Zone image preparation: scaling against a bilinear blend worked out
// here, the local-mean bilevel image, rotation, and whole pages whose
// zone lies along each edge. Letter networks answering one fixed letter
// are made here (not trained).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "recognition/mrd_network.h"
#include "recognition/mrd_prepare.h"

namespace {

using namespace lv::recog::mrd;

// Fills networks 10 to 14 of the shared model() with 28-class dense layers whose zero weights
// leave only the bias, so the sample has no influence on the answer. The networks outlive the
// call, which is why the tests using them end with MRDTerminate. A failed ASSERT here returns from
// this helper only; the calling test runs on.
void letterNetworksAnswer(char letter)
{
    // The letter must occur in kLetterChars: strchr returns null otherwise, and the subtraction
    // would give no usable class index.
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

TEST(ZonePreparation, ScalesGrayAndColourToTwoHundredDpi)
{
    // Sizes that do not divide evenly exercise the truncation: at 300 dpi 31 x 17 becomes 20 x 11
    // (from 20.67 and 11.33).
    const int w = 31, h = 17;
    std::vector<uint8_t> gray(w * h), colour(w * h * 3);
    for (int i = 0; i < w * h; ++i) {
        gray[size_t(i)] = uint8_t(i * 7);
        for (int c = 0; c < 3; ++c)
            colour[size_t(3 * i + c)] = uint8_t(i * 3 + 50 * c);
    }
    // The cases shrink, double and keep the size. Mode 2 is paired with one byte per pixel and
    // mode 4 with three.
    struct Case {
        int resolution, mode;
        const std::vector<uint8_t> *image;
        int channels;
    } cases[] = {{300, 2, &gray, 1}, {300, 4, &colour, 3}, {100, 2, &gray, 1}, {200, 4, &colour, 3}};
    for (const Case &c : cases) {
        uint8_t *out = nullptr;
        int32_t nw = 0, nh = 0;
        ASSERT_EQ(MRDScaleImage(c.image->data(), w, h, c.resolution, c.mode, &out, &nw, &nh), 0);
        EXPECT_EQ(nw, int(w * (200.0 / c.resolution)));
        EXPECT_EQ(nh, int(h * (200.0 / c.resolution)));
        for (int k = 0; k < nh; ++k)
            for (int i = 0; i < nw; ++i) {
                // Corners map to corners: output 0 reads source 0 and output nw - 1 reads source w
                // - 1. With nw = 20, column 10 lands at 10 * 30 / 19 = 15.79, so it blends columns
                // 15 and 16 with fx = 0.79.
                double x = double(i) * (w - 1) / (nw - 1), y = double(k) * (h - 1) / (nh - 1);
                // Stopping at w - 2 and h - 2 keeps the neighbour at + 1 inside the image; on the
                // last column fx is then 1 and the last pixel gets all the weight.
                int x0 = std::min(int(x), w - 2), y0 = std::min(int(y), h - 2);
                double fx = x - x0, fy = y - y0;
                for (int ch = 0; ch < c.channels; ++ch) {
                    auto px = [&](int xx, int yy) { return double((*c.image)[size_t((yy * w + xx) * c.channels + ch)]); };
                    double v = (1 - fx) * (1 - fy) * px(x0, y0) + fx * (1 - fy) * px(x0 + 1, y0) +
                               (1 - fx) * fy * px(x0, y0 + 1) + fx * fy * px(x0 + 1, y0 + 1);
                    // One gray level of slack absorbs a different rounding of the blend, which is
                    // truncated here.
                    ASSERT_NEAR(out[(k * nw + i) * c.channels + ch], int(v), 1) << i << "," << k;
                }
            }
        // The last output pixel is the last source pixel.
        EXPECT_EQ(out[(nw * nh - 1) * c.channels], (*c.image)[size_t((w * h - 1) * c.channels)]);
        FreeMemory(out);
    }
    uint8_t *out = nullptr;
    int32_t nw = 0, nh = 0;
    EXPECT_EQ(MRDScaleImage(gray.data(), w, h, 300, 3, &out, &nw, &nh), -4002);
    // 31 * 200 / 6000 truncates to 1 and 17 * 200 / 6000 to 0, so no usable image is left.
    EXPECT_EQ(MRDScaleImage(gray.data(), w, h, 6000, 2, &out, &nw, &nh), -4002) << "one pixel wide";
    EXPECT_EQ(out, nullptr);
}

// The bilevel copy against the window means of an integral image built
// here, on random gray values: windows clipped at every border and whole
// ones inside, and values either side of the mean less 25.
TEST(ZonePreparation, LocalMeanBilevelMatchesTheIntegralImageWindows)
{
    // Both sides exceed the 100-pixel window, so whole windows occur for x from 50 to 123 and y
    // from 50 to 81.
    const int w = 173, h = 131;
    // The fill of 7 is neither 0 nor 255, so a pixel the call leaves unwritten fails the
    // comparison.
    std::vector<uint8_t> gray(size_t(w * h)), bilevel(size_t(w * h), 7);
    uint32_t seed = 12345;
    for (uint8_t &g : gray) {
        // The fixed seed gives the same image on each run. The gray value comes from the higher
        // bits because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        g = uint8_t((seed >> 16) % 256);
    }
    // The extra zero row and column let s hold the sum of all pixels strictly above and left of a
    // point, so windows touching the border need no special case.
    std::vector<int64_t> s(size_t((w + 1) * (h + 1)), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s[size_t((y + 1) * (w + 1) + x + 1)] = s[size_t((y + 1) * (w + 1) + x)] +
                                                  s[size_t(y * (w + 1) + x + 1)] + gray[size_t(y * w + x)] -
                                                  s[size_t(y * (w + 1) + x)];
    ASSERT_EQ(MRDLocalMeanBinarize(gray.data(), bilevel.data(), w, h), 0);
    int ink = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The window is half open, from 50 before the pixel to 49 after it: 100 x 100 pixels
            // inside the image, but 50 x 50 at the corner (0, 0). The mean divides by the clipped
            // area.
            const int y0 = std::max(y - 50, 0), y1 = std::min(y + 50, h);
            const int x0 = std::max(x - 50, 0), x1 = std::min(x + 50, w);
            const int64_t sum = s[size_t(y1 * (w + 1) + x1)] - s[size_t(y0 * (w + 1) + x1)] -
                                s[size_t(y1 * (w + 1) + x0)] + s[size_t(y0 * (w + 1) + x0)];
            const double mean = double(sum) / (double(y1 - y0) * (x1 - x0));
            // The comparison is strict: a pixel exactly 25 below its mean stays paper (0).
            const uint8_t want = gray[size_t(y * w + x)] < mean - 25.0 ? 255 : 0;
            ASSERT_EQ(bilevel[size_t(y * w + x)], want) << x << "," << y;
            ink += want != 0;
        }
    // Both classes must be well represented, or the pixel comparison above would prove little.
    EXPECT_GT(ink, w * h / 4);
    EXPECT_LT(ink, w * h * 3 / 4);
}

TEST(ZonePreparation, LocalMeanBilevelAndRotation)
{
    const int w = 300, h = 120;
    std::vector<uint8_t> gray(w * h, 200), bilevel(w * h, 7);
    for (int y = 40; y < 60; ++y)
        for (int x = 100; x < 110; ++x)
            gray[size_t(y * w + x)] = 20;
    gray[size_t(10 * w + 10)] = 180; // 20 below its mean: paper
    ASSERT_EQ(MRDLocalMeanBinarize(gray.data(), bilevel.data(), w, h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Around the block the mean drops only to about 196 (200 pixels of 20 among 9000 or
            // more), so the threshold stays near 171, far from both 20 and 200.
            bool ink = y >= 40 && y < 60 && x >= 100 && x < 110;
            ASSERT_EQ(bilevel[size_t(y * w + x)], ink ? 255 : 0) << x << "," << y;
        }
    // A quarter turn swaps the size; a half turn of a half turn is the
    // image again away from its edges.
    uint8_t *turned = nullptr, *back = nullptr;
    int32_t tw = 0, th = 0, bw = 0, bh = 0;
    ASSERT_EQ(MRDRotateImage(gray.data(), &turned, w, h, &tw, &th, 90.0), 0);
    EXPECT_NEAR(tw, h, 1);
    EXPECT_NEAR(th, w, 1);
    // The next call reuses the pointer, so the first buffer has to be released before it.
    FreeMemory(turned);
    ASSERT_EQ(MRDRotateImage(gray.data(), &turned, w, h, &tw, &th, 3.0), 0);
    ASSERT_EQ(MRDRotateImage(turned, &back, tw, th, &bw, &bh, -3.0), 0);
    EXPECT_GT(tw, w);
    // Inside the page's frame (the turned corners are 0), the dark block
    // comes back near where it was.
    long dark = 0;
    // Each turn may enlarge the canvas, so half the growth in each direction is added to find the
    // original pixel in `back`. The margin of 20 keeps the filled corners out of the count.
    for (int y = 20; y < h - 20; ++y)
        for (int x = 20; x < w - 20; ++x)
            if (back[(y + (bh - h) / 2) * bw + x + (bw - w) / 2] < 100) {
                ++dark;
                // The block's centre is near (105, 50); the tolerances are its half sizes, 5 and
                // 10, plus a few pixels of drift.
                EXPECT_NEAR(x, 105, 8);
                EXPECT_NEAR(y, 50, 14);
            }
    // The block has 10 x 20 = 200 pixels; the slack allows for edges blurred across the limit of
    // 100.
    EXPECT_NEAR(dark, 200, 40);
    FreeMemory(turned);
    FreeMemory(back);
}

// A page at 200 dpi with a two-line zone of ring characters along its
// bottom, turned so that the zone lies along `side`.
std::vector<uint8_t> page(int side, int *w, int *h)
{
    const int pw = 1000, ph = 600;
    std::vector<uint8_t> bottom(pw * ph, 230);
    for (int line = 0; line < 2; ++line) {
        // The lines start at rows 460 and 504. Each holds 44 rings, 12 wide and 24 high with walls
        // of 3, at a pitch of 20 columns from column 50.
        const int top = ph - 140 + 44 * line;
        for (int k = 0; k < 44; ++k)
            for (int y = top; y < top + 24; ++y)
                for (int x = 50 + 20 * k; x < 62 + 20 * k; ++x)
                    if (y < top + 3 || y >= top + 21 || x < 53 + 20 * k || x >= 59 + 20 * k)
                        bottom[size_t(y * pw + x)] = 20;
    }
    std::vector<uint8_t> out(bottom.size());
    const bool sideways = side == 1 || side == 3;
    *w = sideways ? ph : pw;
    *h = sideways ? pw : ph;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            uint8_t v = bottom[size_t(y * pw + x)];
            // Side 0 is a half turn that puts the zone along the top; side 2 takes the default and
            // stays as drawn. Sides 1 and 3 use rows of ph pixels, matching the swapped width and
            // height.
            switch (side) {
            case 0: out[size_t((ph - 1 - y) * pw + (pw - 1 - x))] = v; break;
            case 1: out[size_t(x * ph + (ph - 1 - y))] = v; break; // zone along the left edge
            case 3: out[size_t((pw - 1 - x) * ph + y)] = v; break; // along the right edge
            default: out[size_t(y * pw + x)] = v; break;
            }
        }
    return out;
}

TEST(ZonePreparation, FindsTheZoneAlongEveryEdge)
{
    letterNetworksAnswer('P');
    for (int side : {2, 0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        int w = 0, h = 0;
        std::vector<uint8_t> img = page(side, &w, &h);
        auto *work = new MRDWORKDATA;
        // The work data is cleared before use, and MRDFreeWorkData comes before the delete.
        MRDClearWorkData(work);
        MRDPrepared out;
        int32_t rc = MRDPreprocessImage(img.data(), w, h, 2, work, false, &out);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(out.stripHeight, 200);
        EXPECT_EQ(out.stripWidth, out.rotatedWidth);
        // The result is upright whichever edge held the zone, so its width is the 1000 of the
        // unturned page.
        EXPECT_NEAR(out.rotatedWidth, 1000, 2);
        for (int l = 0; l < 2; ++l) {
            EXPECT_EQ(work->lines[l].boxCount, 44);
            EXPECT_EQ(work->lines[l].first, 0);
            EXPECT_NEAR(out.lines[l].left, 50, 4);
            // Tops are measured from the rotated height rather than from 600, so a small change of
            // size in the turn does not shift the expectation.
            EXPECT_NEAR(out.lines[l].top, out.rotatedHeight - 140 + 44 * l, 4);
        }
        // On success these three buffers belong to the caller and are released apart from the work
        // data.
        FreeMemory(out.bilevelStrip);
        FreeMemory(out.grayStrip);
        FreeMemory(out.rotatedGray);
        MRDFreeWorkData(work);
        delete work;
    }
    MRDTerminate();
}

TEST(ZonePreparation, PagesWithoutAZoneFailAndReleaseEverything)
{
    letterNetworksAnswer('P');
    struct Case {
        int w, h, mode;
        uint8_t fill;
        int32_t expect;
    } cases[] = {{500, 500, 2, 230, -4002},  // no ink: no region
                 {300, 150, 2, 230, -4002},  // lower than the strip
                 {500, 500, 5, 230, -4002}}; // no such mode
    for (const Case &c : cases) {
        // Three bytes per pixel are allocated whatever the mode, so the buffer is large enough for
        // gray and colour readings alike.
        std::vector<uint8_t> img(size_t(c.w * c.h * 3), c.fill);
        img[size_t(c.w * 75 + 20)] = 0; // one speck
        auto *work = new MRDWORKDATA;
        MRDClearWorkData(work);
        MRDPrepared out;
        EXPECT_EQ(MRDPreprocessImage(img.data(), c.w, c.h, c.mode, work, false, &out), c.expect);
        // After a failure the output pointers are null, leaving the caller only the work data to
        // release.
        EXPECT_EQ(out.grayStrip, nullptr);
        EXPECT_EQ(out.rotatedGray, nullptr);
        EXPECT_EQ(work->lines[0].boxes, nullptr);
        EXPECT_EQ(work->lines[2].first, -1);
        MRDFreeWorkData(work);
        delete work;
    }
    MRDTerminate();
}

TEST(ZonePreparation, CharacterContrastIsStretchedInsideBoxes)
{
    const int w = 60, h = 40;
    std::vector<uint8_t> gray(w * h, 120);
    // A box of 20 rows: its left half dark (50), right half bright (200).
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            gray[size_t(y * w + x)] = x < 20 ? 50 : 200;
    gray[size_t(15 * w + 15)] = 125; // between the peaks
    auto *work = new MRDWORKDATA;
    MRDClearWorkData(work);
    // The table borrows the address of this local box, so the box must outlive the call. Its edges
    // are inclusive: 10 to 29 is 20 columns, with the centre at 19.5.
    MRDCharBox box{};
    box.left = 10;
    box.right = 29;
    box.top = 10;
    box.bottom = 29;
    box.centreColumn = 19.5;
    box.height = 20;
    work->lines[0].table[0] = &box;
    ASSERT_EQ(MRDNormalizeCharContrast(gray.data(), w, h, work), 0);
    EXPECT_EQ(gray[size_t(12 * w + 12)], 0);
    EXPECT_EQ(gray[size_t(12 * w + 25)], 255);
    // The peaks 50 and 200 map to 0 and 255, so 125 becomes 75 * 255 / 150 = 127 after truncation.
    EXPECT_EQ(gray[size_t(15 * w + 15)], (125 - 50) * 255 / 150);
    EXPECT_EQ(gray[size_t(5 * w + 5)], 120) << "outside every box";
    delete work;
}

} // namespace
