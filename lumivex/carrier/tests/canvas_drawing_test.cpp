// The merged canvas drawn byte for byte as the placement's walk gives it:
// every canvas pixel against the side pixel at byte nSrcX x c + nSrcY x
// stride + (u - left) x step x + (v - top) x step y, or the pad colour;
// every turn, both layouts, gray and colour sides in each channel order
// they can be drawn in, with the infrared plane.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "carrier/canvas.h"
#include "carrier/records.h"
#include "cropdeskew/carrier_seam.h"

namespace {

// A stored side of random bytes, rows a few bytes longer than its pixels.
struct Side {
    std::vector<uint8_t> pixels, ir;
    CDCSImage image{};
    Side(int32_t w, int32_t h, int32_t c, uint32_t seed)
    {
        std::mt19937 random(seed);
        const int32_t bpl = w * c + 3, irBpl = w + 1;
        pixels.resize(size_t(bpl) * h);
        ir.resize(size_t(irBpl) * h);
        for (uint8_t &b : pixels)
            b = uint8_t(random());
        for (uint8_t &b : ir)
            b = uint8_t(random());
        image.nIsReady = 1;
        image.pbyImage = pixels.data();
        image.pbyIRImage = ir.data();
        image.nWidth = w;
        image.nHeight = h;
        image.nBytesPerLine = bpl;
        image.nIRBytesPerLine = irBpl;
    }
};

// The canvas a block of the layout should hold, pixel by pixel.
void expectBlock(const std::vector<uint8_t> &out, int64_t stride, const std::vector<uint8_t> &ir, int64_t irStride,
                 int ch, const CDCSImage &s, const CDCSPlacement &p, int c, const int src[4], const int dst[4],
                 const uint8_t pad[3])
{
    int wrong = 0;
    for (int32_t v = 0; v < p.nBlockHeight; ++v)
        for (int32_t u = 0; u < p.nBlockWidth; ++u) {
            const uint8_t *q = out.data() + int64_t(p.nBlockY + v) * stride + int64_t(p.nBlockX + u) * ch;
            const uint8_t irGot = ir[size_t(int64_t(p.nBlockY + v) * irStride + p.nBlockX + u)];
            const bool image = u >= p.nImageLeft && u < p.nImageRight && v >= p.nImageTop && v < p.nImageBottom;
            uint8_t want[4] = {pad[0], pad[1], pad[2], 0};
            uint8_t irWant = 255;
            if (image) {
                const uint8_t *px = s.pbyImage + int64_t(p.nSrcX) * c + int64_t(p.nSrcY) * s.nBytesPerLine +
                                    int64_t(u - p.nImageLeft) * p.nSrcStepX + int64_t(v - p.nImageTop) * p.nSrcStepY;
                for (int k = 0; k < 4; ++k)
                    want[k] = px[src[k]];
                irWant = s.pbyIRImage[int64_t(p.nSrcX) + int64_t(p.nSrcY) * s.nIRBytesPerLine +
                                      int64_t(u - p.nImageLeft) * p.nIRStepX + int64_t(v - p.nImageTop) * p.nIRStepY];
            }
            bool same = irGot == irWant;
            if (ch == 1)
                same = same && q[0] == want[0];
            for (int k = 0; ch > 1 && k < (ch == 4 ? 4 : 3); ++k)
                same = same && q[dst[k]] == want[k];
            wrong += same ? 0 : 1;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(MergeImage, EveryPixelFromItsWalk)
{
    // Side samples and sequence, canvas channels and sequence: the orders
    // that copy whole rows and those that move channels.
    const struct {
        int c, srcSeq, ch, dstSeq;
    } formats[] = {{1, 0, 1, 0}, {3, 1, 3, 1}, {3, 1, 3, 3}, {3, 3, 4, 2},
                   {4, 2, 4, 2}, {4, 4, 4, 2}, {4, 5, 4, 5}, {4, 2, 3, 1}};
    uint32_t seed = 1;
    for (const auto &f : formats)
        for (const int orientation : {0, 90, 180, 270})
            for (const int vertical : {0, 1})
                for (const int rearTurn : {0, 270}) {
                    SCOPED_TRACE(testing::Message() << "side " << f.c << "/" << f.srcSeq << ", canvas " << f.ch << "/"
                                                    << f.dstSeq << ", orientation " << orientation << ", vertical "
                                                    << vertical << ", rear turn " << rearTurn);
                    Side a(37, 23, f.c, seed++), b(301, 29, f.c, seed++);
                    CDCSParameters p{};
                    p.nSamplesPerPixel = f.c;
                    p.nChannelSeq = f.srcSeq;
                    p.nBitsPerSample = 8;
                    p.byFillR = 200;
                    p.byFillG = 201;
                    p.byFillB = 202;
                    p.nDoSetPaddedColor = 1;
                    p.nRearRotateAngle = rearTurn;
                    p.lOrientationAngle = orientation;
                    CDCSMergeLayout l{};
                    ASSERT_EQ(cdcsGetCSSize(p, a.image, b.image, &l, vertical), 1);
                    const int64_t stride = int64_t(l.nWidth) * f.ch + 5, irStride = l.nWidth + 2;
                    std::vector<uint8_t> out(size_t(stride) * l.nHeight, 1), ir(size_t(irStride) * l.nHeight, 1);
                    CDCSDestination dst{out.data(),          f.ch,      f.dstSeq, stride,
                                        int64_t(out.size()), ir.data(), irStride, int64_t(ir.size())};
                    ASSERT_EQ(cdcsGetCSMergeImage(dst, p, a.image, b.image, l), 1);
                    int src[4] = {0, 0, 0, 0}, dstOrder[4] = {0, 0, 0, 0};
                    cdcGetRGBChannelSequence(f.c, unsigned(f.srcSeq), src);
                    if (f.ch > 1)
                        cdcGetRGBChannelSequence(f.ch, unsigned(f.dstSeq), dstOrder);
                    const uint8_t pad[3] = {200, 201, 202};
                    expectBlock(out, stride, ir, irStride, f.ch, a.image, l.first, f.c, src, dstOrder, pad);
                    expectBlock(out, stride, ir, irStride, f.ch, b.image, l.second, f.c, src, dstOrder, pad);
                }
}

} // namespace
