// The merged canvas: layouts of two turned sides and their drawing.
#include <gtest/gtest.h>

#include <vector>

#include "carrier/canvas.h"
#include "carrier/records.h"

namespace {

// A stored side whose pixel (x, y) holds (x, y, 7) in RGB, one allocation.
struct Side {
    std::vector<uint8_t> pixels, ir;
    CDCSImage image{};
    Side(int32_t w, int32_t h, int32_t c = 3)
    {
        // Two spare bytes end each row, so a walk that steps by width x channels instead of the
        // stride drifts off the expected values.
        const int32_t bpl = w * c + 2;
        pixels.assign(size_t(bpl) * h, 0);
        ir.assign(size_t(w) * h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t *p = pixels.data() + int64_t(y) * bpl + int64_t(x) * c;
                p[0] = uint8_t(x);
                // A gray side carries x alone; the row number and the marker 7 need three
                // channels.
                if (c >= 3) {
                    p[1] = uint8_t(y);
                    p[2] = 7;
                }
                ir[size_t(y) * w + x] = uint8_t(x + y);
            }
        image.nIsReady = 1;
        // The image points into this object's own vectors, so the Side must outlive every call
        // given its image, and the vectors must not be resized afterwards.
        image.pbyImage = pixels.data();
        image.pbyIRImage = ir.data();
        image.nWidth = w;
        image.nHeight = h;
        image.nBytesPerLine = bpl;
        image.nIRBytesPerLine = w;
    }
};

CDCSParameters params()
{
    CDCSParameters p{};
    p.nSamplesPerPixel = 3;
    p.nChannelSeq = 1;
    p.nBitsPerSample = 8;
    // Three different fill values let a swapped channel show up in the pad. The sample count above
    // must match the side drawn; the gray test overrides it.
    p.byFillR = 200;
    p.byFillG = 201;
    p.byFillB = 202;
    p.nDoSetPaddedColor = 1;
    return p;
}

TEST(CanvasSize, HorizontalAndVerticalLayouts)
{
    Side a(100, 50), b(80, 70);
    CDCSParameters p = params();
    CDCSMergeLayout l{};
    ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 0), 1);
    // Side by side the widths add, 100 + 80, and the taller side sets the height. The front's
    // block is stretched to 70 rows, but its image ends at row 50 and the rest is pad.
    EXPECT_EQ(l.nWidth, 180);
    EXPECT_EQ(l.nHeight, 70);
    EXPECT_EQ(l.first.nBlockWidth, 100);
    EXPECT_EQ(l.first.nBlockHeight, 70);
    EXPECT_EQ(l.first.nImageBottom, 50);
    EXPECT_EQ(l.second.nBlockX, 100);
    EXPECT_EQ(l.second.nBlockWidth, 80);

    ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 1), 1);
    EXPECT_EQ(l.nWidth, 100);
    EXPECT_EQ(l.nHeight, 120);
    // Stacked, the front is turned by 180: its walk starts at the last pixel (99, 49) and steps
    // backwards, 3 bytes per column and one stride per row.
    EXPECT_EQ(l.first.nSrcX, 99);
    EXPECT_EQ(l.first.nSrcY, 49);
    EXPECT_EQ(l.first.nSrcStepX, -3);
    EXPECT_EQ(l.first.nSrcStepY, -a.image.nBytesPerLine);
    EXPECT_EQ(l.second.nBlockY, 50);
    EXPECT_EQ(l.second.nImageRight, 80);
    // With this flag the stacked front keeps its upright walk from (0, 0).
    p.nFrontVerticalNoFlip = 1;
    ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 1), 1);
    EXPECT_EQ(l.first.nSrcX, 0);
    EXPECT_EQ(l.first.nSrcStepX, 3);
}

TEST(CanvasSize, TurnedSidesAndOrientation)
{
    Side a(100, 50), b(80, 70);
    CDCSParameters p = params();
    p.nFrontRotateAngle = 90;
    CDCSMergeLayout l{};
    ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 0), 1);
    // A front of 100 x 50 turned by 90 takes 50 x 100, so the canvas is 50 + 80 wide and max(100,
    // 70) high. One canvas column to the right is one source row up, starting from the bottom-left
    // pixel.
    EXPECT_EQ(l.nWidth, 130);
    EXPECT_EQ(l.nHeight, 100);
    EXPECT_EQ(l.first.nBlockWidth, 50);
    EXPECT_EQ(l.first.nSrcX, 0);
    EXPECT_EQ(l.first.nSrcY, 49);
    EXPECT_EQ(l.first.nSrcStepX, -a.image.nBytesPerLine);
    EXPECT_EQ(l.first.nSrcStepY, 3);

    Side c(101, 57), d(83, 211);
    p = params();
    p.nFrontRotateAngle = 90;
    p.lOrientationAngle = 270;
    ASSERT_EQ(cdcsGetCSSize(p, c.image, d.image, &l, 1), 1);
    // Before the orientation the stack is max(57, 83) = 83 wide and 101 + 211 = 312 high; the turn
    // by 270 swaps the two.
    EXPECT_EQ(l.nWidth, 312);
    EXPECT_EQ(l.nHeight, 83);

    p = params();
    // Turns add modulo 360: 270 + 180 = 450, which is 90, so the rear's walk starts at its
    // bottom-left pixel (0, 69).
    p.nRearRotateAngle = 270;
    p.lOrientationAngle = 180;
    ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 0), 1);
    EXPECT_EQ(l.second.nSrcX, 0); // the 90 walk
    EXPECT_EQ(l.second.nSrcY, 69);

    p.lOrientationAngle = 45;
    EXPECT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 0), -102);
    // The layout still held the previous canvas, so zero here shows that a refused angle clears
    // it.
    EXPECT_EQ(l.nWidth, 0);
}

TEST(CanvasSize, WaitsForTheRearAndRefusesEmptySides)
{
    Side a(10, 10), b(10, 10);
    CDCSParameters p = params();
    CDCSMergeLayout l{};
    b.image.nIsReady = 0;
    EXPECT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 0), 104);
    EXPECT_EQ(l.nWidth, 0);
    b.image.nIsReady = 1;
    b.image.nHeight = 0;
    EXPECT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 0), -7);
}

// Every canvas pixel against the layout's meaning, drawn independently:
// the side pixel that a turn of the side puts there, or the pad colour.
TEST(MergeImage, DrawsEveryPixelOfBothSides)
{
    for (int orientation : {0, 90, 180, 270}) {
        for (int vertical : {0, 1}) {
            Side a(30, 20), b(25, 28);
            CDCSParameters p = params();
            p.nFrontRotateAngle = 90;
            p.lOrientationAngle = orientation;
            CDCSMergeLayout l{};
            ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, vertical), 1);
            const int64_t stride = int64_t(l.nWidth) * 4;
            // Both planes start at 1, which is neither marker nor pad, so a pixel left undrawn
            // fails the checks below.
            std::vector<uint8_t> out(size_t(stride) * l.nHeight, 1), ir(size_t(l.nWidth) * l.nHeight, 1);
            CDCSDestination dst{out.data(), 4, 2, stride, int64_t(out.size()), ir.data(), l.nWidth, int64_t(ir.size())};
            ASSERT_EQ(cdcsGetCSMergeImage(dst, p, a.image, b.image, l), 1);
            int images = 0, pads = 0;
            for (int32_t y = 0; y < l.nHeight; ++y)
                for (int32_t x = 0; x < l.nWidth; ++x) {
                    const uint8_t *q = out.data() + y * stride + x * 4;
                    // Blue tells the two kinds apart: 7 in both sides, 202 in the pad.
                    if (q[2] == 7) {
                        ++images;
                        EXPECT_EQ(q[3], q[0]); // the fourth byte from the side's fourth offset (R)
                        // Infrared holds x + y, and red and green hold x and y, so this proves
                        // both planes took the same source pixel.
                        EXPECT_EQ(ir[size_t(y) * l.nWidth + x], uint8_t(q[0] + q[1]));
                    } else {
                        ++pads;
                        EXPECT_EQ(q[0], 200);
                        EXPECT_EQ(q[2], 202);
                        EXPECT_EQ(q[3], 0);
                        EXPECT_EQ(ir[size_t(y) * l.nWidth + x], 255);
                    }
                }
            EXPECT_EQ(images, 30 * 20 + 25 * 28) << orientation << " " << vertical;
            EXPECT_EQ(images + pads, l.nWidth * l.nHeight);
        }
    }
}

TEST(MergeImage, RefusesSmallBuffersAndColourOrderForGray)
{
    Side a(10, 10, 1), b(10, 10, 1);
    CDCSParameters p = params();
    p.nSamplesPerPixel = 1;
    p.nChannelSeq = 0;
    CDCSMergeLayout l{};
    ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, 0), 1);
    std::vector<uint8_t> out(size_t(20) * 10);
    // Gray takes sequence 0 only, so 1 is refused with -4. The null infrared plane is accepted, as
    // the successful call at the end shows.
    CDCSDestination dst{out.data(), 1, 1, 20, int64_t(out.size()), nullptr, 0, 0};
    EXPECT_EQ(cdcsGetCSMergeImage(dst, p, a.image, b.image, l), -4);
    dst.channelSeq = 0;
    dst.capacity = 199;
    EXPECT_EQ(cdcsGetCSMergeImage(dst, p, a.image, b.image, l), -2);
    dst.capacity = 200;
    // 19 x 10 bytes would fit the capacity, so the refusal comes from a stride shorter than the
    // 20-pixel row.
    dst.stride = 19;
    EXPECT_EQ(cdcsGetCSMergeImage(dst, p, a.image, b.image, l), -2);
    dst.stride = 20;
    EXPECT_EQ(cdcsGetCSMergeImage(dst, p, a.image, b.image, l), 1);
    EXPECT_EQ(out[5], 5);
    // Canvas column 15 is the rear's column 15 - 10 = 5.
    EXPECT_EQ(out[15], 5);
}

TEST(SideCopy, CopiesAStoredSideUnchanged)
{
    Side a(12, 5);
    CDCSParameters p = params();
    std::vector<uint8_t> out(size_t(40) * 5), ir(size_t(12) * 5);
    CDCSDestination dst{out.data(), 3, 1, 40, int64_t(out.size()), ir.data(), 12, int64_t(ir.size())};
    ASSERT_EQ(cdcsGetCSImage(dst, p, a.image), 1);
    // Row 2, pixel 4, green: the value is y = 2, found with the destination's stride of 40
    // although the side's own is 38.
    EXPECT_EQ(out[40 * 2 + 3 * 4 + 1], 2);
    EXPECT_EQ(ir[12 * 3 + 4], 7);
    a.image.nIsReady = 0;
    EXPECT_EQ(cdcsGetCSImage(dst, p, a.image), -2);
}

} // namespace
