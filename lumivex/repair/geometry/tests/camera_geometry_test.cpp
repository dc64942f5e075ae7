// The camera crop's geometry helpers: line fits and angle, the
// quadrilateral warp, and the boundary followers.
#include <gtest/gtest.h>

#include <vector>

#include "lumivex/lumivex.h"
#include "repair/geometry/camera_geometry.h"

namespace {

TEST(CameraGeometry, LinesAreFittedAndMeasured)
{
    const int32_t hx[4] = {1, 5, 9, 20}, hy[4] = {7, 7, 7, 7};
    // Starting at 9 shows that the fit really writes the zero expected in a.
    double a = 9, b = 9, c = 9;
    int64_t q = 0;
    // Four points on y = 7 give 0x + 1y - 7 = 0, and q comes back as 100 when every point lies on
    // the line.
    ASSERT_EQ(CDFCFitLine(hx, hy, 4, &a, &b, &c, 3, &q), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, -7);
    EXPECT_EQ(q, 100);
    const int32_t dx[3] = {2, 4, 6}, dy[3] = {1, 2, 3}; // y = x / 2
    ASSERT_EQ(CDFCFitLine(dx, dy, 3, &a, &b, &c, 2, &q), 0);
    // The point (8, 4) is on y = x / 2 but not among the fitted ones, and testing the equation
    // there leaves the scale and sign of a, b and c open.
    EXPECT_NEAR(a * 8 + b * 4 + c, 0, 1e-9);
    // Two coinciding points give no direction, so the fit returns -1 and must leave a at the 9 set
    // here; a single point fails too.
    const int32_t same[2] = {3, 3};
    a = 9;
    EXPECT_EQ(CDFCFitLine(same, same, 2, &a, &b, &c, 3, &q), -1);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(CDFCFitLine(dx, dy, 1, &a, &b, &c, 3, &q), -1);

    const int8_t bx[3] = {1, 2, 3}, by[3] = {3, 5, 7};
    double slope = 0, intercept = 0;
    EXPECT_EQ(CDFCFitLineBytes(bx, by, 1, 3, &slope, &intercept), 0);
    EXPECT_DOUBLE_EQ(slope, 2);
    EXPECT_DOUBLE_EQ(intercept, 1);
    // Equal x values make a vertical line, which has no finite slope: the answer is 90 with 1000
    // standing in for the slope.
    const int8_t flat[3] = {4, 4, 4};
    EXPECT_EQ(CDFCFitLineBytes(flat, by, 1, 3, &slope, &intercept), 90);
    EXPECT_EQ(slope, 1000.0);

    double angle = 0;
    // The arguments are a and b of ax + by + c = 0: (1, 0) is a vertical line, (-1, 1) is y = x at
    // 45 degrees.
    EXPECT_EQ(CDFCLineAngle(&angle, 1, 0), 0);
    EXPECT_EQ(angle, 90);
    EXPECT_EQ(CDFCLineAngle(&angle, -1, 1), 0);
    EXPECT_NEAR(angle, 45, 1e-9);
    EXPECT_EQ(CDFCLineAngle(nullptr, 1, 1), -4003);
}

TEST(CameraGeometry, QuadrilateralIsWarpedToTheFixedSize)
{
    const int w = 200, h = 150;
    std::vector<uint8_t> src(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red holds the column and green the row, so each warped pixel tells which source
            // position it came from.
            src[(size_t(y) * w + x) * 3] = uint8_t(x);
            src[(size_t(y) * w + x) * 3 + 1] = uint8_t(y);
        }
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 24;
    // Corners run top left, top right, bottom left, bottom right. The centre is therefore ((10 +
    // 110) / 2, (20 + 120) / 2) = (60, 70), checked below to within 1 for rounding.
    const CDFCQuad quad{{10, 110, 10, 110}, {20, 20, 120, 120}};
    uint8_t *out = nullptr;
    int32_t ow = 0, oh = 0;
    ASSERT_EQ(CDFCWarpQuad(src.data(), w, h, quad, &out, &ow, &oh, &ni), 0);
    EXPECT_EQ(ow, CDFC_WARP_WIDTH);
    EXPECT_EQ(oh, CDFC_WARP_HEIGHT);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    const size_t mid = (size_t(CDFC_WARP_HEIGHT / 2) * CDFC_WARP_WIDTH + CDFC_WARP_WIDTH / 2) * 3;
    EXPECT_NEAR(out[mid], 60, 1);
    EXPECT_NEAR(out[mid + 1], 70, 1);
    FreeMemory(out);
    // 8 bits: a zero image of the fixed size; corners outside: refused.
    ni.InImage.BitsPerPixel = 8;
    out = nullptr;
    ASSERT_EQ(CDFCWarpQuad(src.data(), w, h, quad, &out, &ow, &oh, &ni), 0);
    EXPECT_EQ(out[mid], 0);
    FreeMemory(out);
    out = nullptr;
    ni.InImage.BitsPerPixel = 24;
    // Column 199 is the last one of the 200 wide source and already counts as outside.
    const CDFCQuad outside{{10, 199, 10, 110}, {20, 20, 120, 120}};
    EXPECT_EQ(CDFCWarpQuad(src.data(), w, h, outside, &out, &ow, &oh, &ni), -4002);
    EXPECT_EQ(out, nullptr);
}

TEST(CameraGeometry, BoundaryFollowersCloseAroundObjects)
{
    const int w = 20, h = 16;
    std::vector<uint8_t> img(size_t(w) * h, 0), labels(img.size(), 0);
    img[size_t(5) * w + 5] = 255; // a lone pixel
    int32_t counter = 0, points = 0;
    ASSERT_EQ(CDFCTraceContour(img.data(), w, h, 5, 5, labels.data(), &counter, &points), 0);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(points, 1);
    EXPECT_EQ(labels[size_t(5) * w + 5], 1);

    // A 6 x 5 block: its 18 boundary pixels are labelled, the inside not.
    std::fill(img.begin(), img.end(), 0);
    for (int y = 4; y < 9; ++y)
        for (int x = 6; x < 12; ++x)
            img[size_t(y) * w + x] = 255;
    // Without this reset the 1 left by the first trace could pass for the result of this one.
    counter = 0;
    ASSERT_EQ(CDFCTraceContour(img.data(), w, h, 6, 4, labels.data(), &counter, &points), 0);
    EXPECT_EQ(counter, 1);
    int labelled = 0;
    for (uint8_t l : labels)
        labelled += l == 1 ? 1 : 0;
    // 30 pixels less the 4 x 3 inside make 18. The labels are not cleared between the traces, so
    // the count also shows that the 1 at (5, 5) is gone.
    EXPECT_EQ(labelled, 18);
    // Inside the block the label plane carries the image's own 255, not a contour number.
    EXPECT_EQ(labels[size_t(6) * w + 8], 255);

    counter = 0;
    ASSERT_EQ(CDFCTraceContours(img.data(), w, h, 6, 4, labels.data(), &counter, &points), 0);
    EXPECT_GE(counter, 1);
}

} // namespace
