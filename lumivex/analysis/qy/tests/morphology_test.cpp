// Band erosion and dilation against OpenCV, the edge maps' worked cases
// and thinning against OpenCV's Zhang-Suen thinning.
#include "analysis/qy/morphology.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/qy/thinning.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "lumivex/lumivex.h"
#include "probed_test.h"
#include "reference.h"

namespace {

// Checks band erosion and dilation, four edge detectors, thinning, range projections and the RGB
// to HSI conversion. Erosion, dilation and thinning are compared with results fetched through
// qytest::references, and the rest with small images whose answers can be worked out by hand. Most
// calls take an address holding null and allocate the output under kOwner, but some tests pass
// their own prefilled buffer to see which pixels stay unwritten. Thinning takes no owner, so its
// output is released with FreeMemory.
constexpr QYOwnerTag kOwner = 0xC000;

class Morphology : public qytest::ProbedTest<2, kOwner> {};

// About 30 percent of the pixels fall in 40 to 59 and the rest in 200 to 249. Nothing lies near
// the band's limits from outside, so the band 40 to 59 separates the two groups exactly. The fixed
// seed repeats the image on each run.
std::vector<uint8_t> blobs(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> image(size_t(w * h));
    for (uint8_t &p : image)
        p = uint8_t(random() % 100 < 30 ? 40 + random() % 20 : 200 + random() % 50);
    return image;
}

TEST_F(Morphology, InteriorMatchesOpenCV)
{
    const int w = 23, h = 17;
    const std::vector<uint8_t> image = blobs(w, h, 5);
    std::vector<double> mask;
    for (uint8_t v : image)
        mask.push_back(v >= 40 && v <= 59 ? 255 : 0);
    // One reference run for every element size and operation.
    struct Case {
        int size, erode;
    };
    // Cases and requests are filled in step, so references[i] answers cases[i]; a change to one
    // list must be made to the other.
    std::vector<Case> cases;
    std::vector<qytest::Request> requests;
    for (const int size : {1, 3, 4, 5})
        for (const int erode : {0, 1}) {
            // OpenCV anchors an even kernel at size / 2 as well.
            cases.push_back({size, erode});
            // The operation code in the request is the reverse of the erode flag: erosion is sent
            // as 0 and dilation as 1.
            requests.push_back({"morphology " + std::to_string(w) + " " + std::to_string(h) + " " +
                                    std::to_string(erode == 1 ? 0 : 1) + " " + std::to_string(size) + " " +
                                    std::to_string(size),
                                mask});
        }
    const std::vector<std::vector<double>> references = qytest::references(requests);
    for (size_t i = 0; i < cases.size(); ++i) {
        const int size = cases[i].size, erode = cases[i].erode;
        const std::vector<int32_t> element(size_t(size * size), 1);
        // Pixels nearer than r to the border are left out of the comparison, and the outermost
        // ring is left out even when r is 0. For size 5, r is 2, so y runs from 2 to 14 and x from
        // 2 to 20 in the 23 by 17 image.
        const int r = size / 2;
        const std::vector<double> &expected = references[i];
        ASSERT_EQ(expected.size(), image.size());
        uint8_t *out = nullptr;
        const int32_t result = erode ? QYBandErode(2, image.data(), &out, w, h, 40, 59, element.data(), size, kOwner)
                                     : QYBandDilate(2, image.data(), &out, w, h, 40, 59, 7, element.data(), size, kOwner);
        ASSERT_EQ(result, 0);
        // The interior; the outer ring has its own fixed rule.
        for (int y = std::max(r, 1); y <= std::min(h - r - 1, h - 2); ++y)
            for (int x = std::max(r, 1); x <= std::min(w - r - 1, w - 2); ++x) {
                const bool cvInside = expected[size_t(y * w + x)] == 255;
                // Erosion has a fixed mark of 255, while dilation writes the value passed to it,
                // here 7.
                const uint8_t mark = erode ? 255 : 7;
                const bool marked = out[y * w + x] == mark;
                // Erosion marks where OpenCV's erosion loses the pixel; dilation where its dilation has it.
                EXPECT_EQ(marked, erode ? !cvInside : cvInside)
                    << "size " << size << " erode " << erode << " at " << x << "," << y;
            }
    }
}

TEST_F(Morphology, RingAndElementCases)
{
    const int w = 6, h = 5;
    // Every pixel is in the band, so erosion finds no outside neighbour and marks nothing, while
    // dilation marks all, the ring included.
    std::vector<uint8_t> uniform(size_t(w * h), 50);
    const std::vector<int32_t> ones(9, 1), zeros(9, 0);
    uint8_t *eroded = nullptr, *dilated = nullptr;
    ASSERT_EQ(QYBandErode(2, uniform.data(), &eroded, w, h, 40, 60, ones.data(), 3, kOwner), 0);
    ASSERT_EQ(QYBandDilate(2, uniform.data(), &dilated, w, h, 40, 60, 9, ones.data(), 3, kOwner), 0);
    for (int i = 0; i < w * h; ++i) {
        EXPECT_EQ(eroded[i], 0);
        EXPECT_EQ(dilated[i], 9);
    }
    // Zero element: only the ring follows the band; marks already there stay.
    std::vector<uint8_t> out(size_t(w * h), 3);
    // A pointer that is not null makes the call write into this buffer. The 3s then show which
    // pixels it left alone.
    uint8_t *kept = out.data();
    ASSERT_EQ(QYBandDilate(2, uniform.data(), &kept, w, h, 40, 60, 9, zeros.data(), 3, kOwner), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(out[size_t(y * w + x)], (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 9 : 3);
    // A corner is decided by its three neighbours, not by itself.
    std::vector<uint8_t> corner(size_t(w * h), 200);
    // Pixel 0 is the only one in the band. Its three neighbours are 200, so it stays 0 itself,
    // while pixel 1 is marked because pixel 0 is its neighbour.
    corner[0] = 50;
    uint8_t *c = nullptr;
    ASSERT_EQ(QYBandDilate(2, corner.data(), &c, w, h, 40, 60, 9, zeros.data(), 3, kOwner), 0);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 9);
    // size 5: rows and columns 1 and W-2 / H-2 are never written.
    std::vector<uint8_t> five(size_t(w * h), 3);
    uint8_t *f = five.data();
    const std::vector<int32_t> ones5(25, 1);
    // With r = 2 in a 6 by 5 image the element fits at row 2, columns 2 and 3 only. Pixel (2, 1)
    // is neither ring nor interior and keeps its 3, while (2, 2) becomes 9.
    ASSERT_EQ(QYBandDilate(2, uniform.data(), &f, w, h, 40, 60, 9, ones5.data(), 5, kOwner), 0);
    EXPECT_EQ(five[size_t(1 * w + 2)], 3);
    EXPECT_EQ(five[size_t(2 * w + 2)], 9);
    EXPECT_EQ(QYBandErode(2, uniform.data(), &eroded, 1, h, 40, 60, ones.data(), 3, kOwner), QY_PARAERROR);
}

TEST_F(Morphology, EdgeMapsOfAStep)
{
    const int w = 10, h = 6;
    // Columns 0 to 4 are 0 and columns 5 to 9 are 100, so the single edge lies between x 4 and 5
    // in every row.
    std::vector<uint8_t> step(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            step[size_t(y * w + x)] = x <= 4 ? 0 : 100;
    uint8_t *cross = nullptr, *sobel = nullptr, *band = nullptr;
    ASSERT_EQ(QYCrossDiffEdges(2, step.data(), w, h, &cross, 100, kOwner), 0);
    ASSERT_EQ(QYSobelEdges(2, step.data(), w, h, &sobel, 300, kOwner), 0);
    // Neighbouring values differ by 0 or by 100, and neither lies in 1 to 50, so this map must
    // stay empty even at the step.
    ASSERT_EQ(QYCrossDiffBandEdges(2, step.data(), w, h, &band, 1, 50, kOwner), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The 2 by 2 window starts at the pixel and reaches one column right and one row down.
            // Only x 4 has the step inside it, and the last row has no row below.
            EXPECT_EQ(cross[y * w + x], x == 4 && y < h - 1 ? 255 : 0) << x << "," << y;
            const bool inner = y > 0 && y < h - 1;
            // The 3 by 3 window is centred, so the step shows from both sides, at x 4 and 5. The
            // response is (1 + 2 + 1) * 100 = 400, above the threshold of 300, and the first and
            // last rows stay 0.
            EXPECT_EQ(sobel[y * w + x], inner && (x == 4 || x == 5) ? 255 : 0) << x << "," << y;
            EXPECT_EQ(band[y * w + x], 0);
        }
    // Left column minus right column, summed over two rows: at the step that is 2 * (0 - 100) =
    // -200, so the sign must be dropped before the threshold is applied.
    const int16_t k2[4] = {1, -1, 1, -1};
    // This window also starts at its top left pixel. From x 3 it compares columns 3 and 5, from x
    // 4 columns 4 and 6, and both straddle the step; the last two rows have no full window.
    const int16_t k3[9] = {1, 0, -1, 1, 0, -1, 1, 0, -1};
    uint8_t *two = nullptr, *three = nullptr;
    ASSERT_EQ(QYKernel2x2Edges(2, step.data(), w, h, &two, k2, 2, 50, kOwner), 0);
    ASSERT_EQ(QYKernel3x3Edges(2, step.data(), w, h, &three, k3, 2, 50, kOwner), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(two[y * w + x], x == 4 && y < h - 1 ? 255 : 0) << "|T| = 200 > 100 at the step";
            // P = -300 over the step (|P| + |Q| = 300 + 100 or 0 + 0).
            EXPECT_EQ(three[y * w + x], (x == 3 || x == 4) && y < h - 2 ? 255 : 0) << x << "," << y;
        }
    std::vector<uint8_t> flat(size_t(w * h), 77);
    uint8_t *none = nullptr;
    // A flat image has gradient 0 and the threshold is 0 too, so a response must exceed the
    // threshold to be marked.
    ASSERT_EQ(QYSobelEdges(2, flat.data(), w, h, &none, 0, kOwner), 0);
    for (int i = 0; i < w * h; ++i)
        EXPECT_EQ(none[i], 0);
    EXPECT_EQ(QYCrossDiffEdges(2, nullptr, w, h, &none, 1, kOwner), QY_PARAERROR);
    EXPECT_EQ(QYSobelEdges(2, step.data(), w, h, nullptr, 1, kOwner), QY_PARAERROR);
}

TEST_F(Morphology, ThinningMatchesOpenCV)
{
    const int w = 40, h = 30;
    // Ink is 0 on a background of 255, in the input as in the thinned output.
    std::vector<uint8_t> image(size_t(w * h), 255);
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                image[size_t(y * w + x)] = 0;
    };
    fill(3, 3, 20, 8);   // a bar
    fill(25, 2, 30, 27); // a post
    fill(5, 15, 18, 25); // a block
    fill(10, 18, 12, 20);
    for (int x = 0; x < w; ++x)
        image[size_t((h - 1) * w + x)] = 0; // the bottom row takes part
    const std::vector<double> expected =
        qytest::references({{"thinning " + std::to_string(w) + " " + std::to_string(h), {image.begin(), image.end()}}})
            .front();
    ASSERT_EQ(expected.size(), image.size());
    uint8_t *out = nullptr;
    ASSERT_EQ(QYThinBinaryImage(image.data(), w, h, &out), 0);
    // Counts the differing pixels, so that a mismatch gives one number instead of a message for
    // each of the 1200 pixels.
    int differ = 0;
    for (size_t i = 0; i < image.size(); ++i)
        differ += out[i] != uint8_t(expected[i]);
    EXPECT_EQ(differ, 0);
    FreeMemory(out);

    std::vector<uint8_t> square(25, 255);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            square[size_t(y * 5 + x)] = 0;
    uint8_t *thin = nullptr;
    ASSERT_EQ(QYThinBinaryImage(square.data(), 5, 5, &thin), 0);
    // Index 12 is row 2, column 2, the middle of the 3 by 3 square.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(thin[i], i == 12 ? 0 : 255) << "the centre stays";
    std::vector<uint8_t> line(20, 255);
    // Offset 10 puts the line in row 1, the last of the two rows, so this also covers ink on the
    // border.
    for (int x = 1; x < 9; ++x)
        line[size_t(10 + x)] = 0;
    ASSERT_EQ(QYThinBinaryImage(line.data(), 10, 2, &thin), 0);
    EXPECT_EQ(std::vector<uint8_t>(thin, thin + 20), line) << "a one-pixel line stays";
    FreeMemory(thin);
    EXPECT_EQ(QYThinBinaryImage(line.data(), 10, 2, nullptr), QY_PARAERROR);
}

TEST_F(Morphology, RangeProjectionsAndColourAngle)
{
    const uint8_t image[6] = {0, 10, 255, 20, 30, 40};
    int32_t *columns = nullptr, *rows = nullptr;
    // The limits may lie outside the byte range: -1 to 300 counts every pixel, two per column and
    // three per row. The argument 3 asks for both profiles.
    ASSERT_EQ(QYRangeProjections(2, image, 3, 2, &columns, &rows, -1, 300, 3, kOwner), 0);
    EXPECT_EQ((std::vector<int32_t>(columns, columns + 3)), (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ((std::vector<int32_t>(rows, rows + 2)), (std::vector<int32_t>{3, 3}));
    // The profiles of the first call are passed in again and must hold fresh counts, not sums. Of
    // the pixels, 10, 20 and 30 are in range with both limits included: columns 1, 2, 0 and rows
    // 1, 2.
    ASSERT_EQ(QYRangeProjections(2, image, 3, 2, &columns, &rows, 10, 30, 3, kOwner), 0);
    EXPECT_EQ((std::vector<int32_t>(columns, columns + 3)), (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ((std::vector<int32_t>(rows, rows + 2)), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(QYRangeProjections(2, image, 3, 2, &columns, &rows, 10, 5, 3, kOwner), QY_PARAERROR);
    EXPECT_EQ(QYRangeProjections(2, image, 3, 2, &columns, &rows, 10, 30, 0, kOwner), QY_PARAERROR);
    EXPECT_EQ(QYRangeProjections(2, image, 3, 2, nullptr, &rows, 10, 30, 1, kOwner), QY_PARAERROR);
    // Lets one allocation through and fails the second, so the call has to undo its first profile
    // when the other can't be made.
    probe.failFrom(probe.calls() + 1);
    int32_t *c2 = nullptr, *r2 = nullptr;
    EXPECT_EQ(QYRangeProjections(2, image, 3, 2, &c2, &r2, 0, 255, 3, kOwner), QY_LOWMEMORY);
    EXPECT_EQ(c2, nullptr) << "the column profile made by the call goes";
    probe.failFrom(-1);

    double hue = 0, saturation = 0, intensity = 0;
    QYRGBToHSI(255, 0, 0, &hue, &saturation, &intensity);
    EXPECT_NEAR(hue, 0, 1e-9);
    EXPECT_DOUBLE_EQ(saturation, 1);
    // Intensity is the mean of the three channels, 255 / 3 = 85, on the scale of the input and not
    // from 0 to 1.
    EXPECT_DOUBLE_EQ(intensity, 85);
    QYRGBToHSI(0, 0, 255, &hue, &saturation, &intensity);
    // An arc cosine reaches only 0 to 180 degrees, so a colour with more blue than green needs the
    // other half of the circle: 360 - 120 = 240.
    EXPECT_NEAR(hue, 240, 1e-9);
    QYRGBToHSI(0, 255, 0, &hue, &saturation, &intensity);
    EXPECT_NEAR(hue, 120, 1e-9);
    // Equal channels have no hue, and the usual formula would divide 0 by 0. The exact comparisons
    // with 0 would also fail on a NaN.
    QYRGBToHSI(7, 7, 7, &hue, &saturation, &intensity);
    EXPECT_EQ(hue, 0);
    EXPECT_EQ(saturation, 0);
}

} // namespace
