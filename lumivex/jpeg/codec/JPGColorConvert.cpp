// JPGColorConvert.cpp - from decoded component samples to the caller's
// pixel layout.
//
//   jpgGetRGBChannelSequence   byte position of R, G, B and a fourth byte
//   jpgConvertYCbCrToRGB       YCbCr (or untransformed) samples to pixels
//   jpgSetUpPixelWriter, jpgPutMCU, jpgFillPixels
//                              decoded MCUs straight into the pixel layout
#include <algorithm>
#include <cstring>
#include <mutex>

#include "JPGCodec.h"
#include "JPGHost.h"

namespace {
const char kSource[] = "JPGDecoder";

// Contributions of Cr and Cb, built once per process.
struct YccTables {
    int32_t crR[256], crG[256], cbG[256], cbB[256];
    int fractionBits;
};
YccTables gYcc;
std::once_flag gYccOnce;

void buildYccTables(int f)
{
    auto fixed = [f](double k) { return static_cast<int32_t>(k * static_cast<double>(1 << f) + 0.5); };
    // Negative constants: the product is formed first, then truncated.
    const int32_t kCrR = fixed(1.402), kCbB = fixed(1.772);
    const auto kCrG = static_cast<int32_t>(-0.71414 * static_cast<double>(1 << f) + 0.5);
    const auto kCbG = static_cast<int32_t>(-0.34414 * static_cast<double>(1 << f) + 0.5);
    for (int i = 0; i < 256; ++i) {
        gYcc.crR[i] = (i - 128) * kCrR;
        gYcc.crG[i] = (i - 128) * kCrG;
        gYcc.cbG[i] = (i - 128) * kCbG;
        gYcc.cbB[i] = (i - 128) * kCbB;
    }
    gYcc.fractionBits = f;
}

// Limits -256..511 to 0..255 without a branch: a sample plus the largest
// Cr or Cb contribution (|1.772 x 128| < 227) stays inside that range.
struct ClampTable {
    uint8_t values[768];
    constexpr ClampTable() : values()
    {
        for (int i = 0; i < 768; ++i)
            values[i] = static_cast<uint8_t>(i < 256 ? 0 : i > 511 ? 255 : i - 256);
    }
};
constexpr ClampTable kClamp;
inline uint8_t clamp255(int32_t v) { return kClamp.values[v + 256]; }

// One row of pixels; the layout is fixed at compile time: N bytes per
// pixel, R, G and B at PR, PG and PB, the byte without colour at PAD
// (set to 0), Plain for untransformed components. The components are
// read Step bytes apart (3 interleaved, 1 from planes); with Pair the
// chroma rows hold one sample for two pixels, whose Cb and Cr terms are
// formed once. Backwards walks from the last pixel for an in-place
// widening.
template <int N, int PR, int PG, int PB, int PAD, bool Plain, int Step, bool Backwards, bool Pair = false>
void convertRow(const uint8_t *ys, const uint8_t *cbs, const uint8_t *crs, uint8_t *d, int width, int f)
{
    struct Terms {
        int32_t r, g, b;
    };
    auto terms = [=](int cb, int cr) {
        if (Plain)
            return Terms{0, cb, cr};
        return Terms{gYcc.crR[cr] >> f, (gYcc.crG[cr] + gYcc.cbG[cb]) >> f, gYcc.cbB[cb] >> f};
    };
    auto put = [=](int x, int y, const Terms &t) {
        uint8_t *dp = d + N * x;
        if (N == 4)
            dp[PAD] = 0;
        if (Plain) {
            dp[PR] = static_cast<uint8_t>(y);
            dp[PG] = static_cast<uint8_t>(t.g);
            dp[PB] = static_cast<uint8_t>(t.b);
        } else {
            dp[PR] = clamp255(y + t.r);
            dp[PG] = clamp255(y + t.g);
            dp[PB] = clamp255(y + t.b);
        }
    };
    if (Pair) {
        int x = 0;
        for (; x + 1 < width; x += 2) {
            const Terms t = terms(cbs[x >> 1], crs[x >> 1]);
            put(x, ys[x], t);
            put(x + 1, ys[x + 1], t);
        }
        if (x < width)
            put(x, ys[x], terms(cbs[x >> 1], crs[x >> 1]));
        return;
    }
    auto one = [=](int x) { put(x, ys[Step * x], terms(cbs[Step * x], crs[Step * x])); };
    if (!Backwards) {
        for (int x = 0; x < width; ++x)
            one(x);
    } else {
        for (int x = width - 1; x >= 0; --x)
            one(x);
    }
}

using RowConverter = void (*)(const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, int, int);

template <int N, int PR, int PG, int PB, int PAD, int Step, bool Backwards, bool Pair>
RowConverter pick(bool plain)
{
    return plain ? convertRow<N, PR, PG, PB, PAD, true, Step, Backwards, Pair>
                 : convertRow<N, PR, PG, PB, PAD, false, Step, Backwards, Pair>;
}

// The converter of a layout (positions as jpgGetRGBChannelSequence gives
// them).
template <int Step, bool Backwards, bool Pair = false>
RowConverter rowConverter(int n, const int pos[4], bool plain)
{
    const bool rgb = pos[0] == 0 && pos[1] == 1 && pos[2] == 2;
    const bool bgr = pos[0] == 2 && pos[1] == 1 && pos[2] == 0;
    if (n == 3)
        return rgb ? pick<3, 0, 1, 2, 0, Step, Backwards, Pair>(plain)
                   : pick<3, 2, 1, 0, 0, Step, Backwards, Pair>(plain);
    if (rgb)
        return pick<4, 0, 1, 2, 3, Step, Backwards, Pair>(plain);
    if (bgr)
        return pick<4, 2, 1, 0, 3, Step, Backwards, Pair>(plain);
    return pick<4, 1, 2, 3, 0, Step, Backwards, Pair>(plain);
}

// Both chroma components halved across and luma not: the writer's row
// converter pairs pixels and takes the chroma rows as decoded (the same
// rule in jpgSetUpPixelWriter and jpgPutMCU).
bool pairsChroma(const JPGPIXELWRITER *w) { return w->hShift[1] && w->hShift[2] && !w->hShift[0]; }

void copyRows(const uint8_t *source, uint8_t *destination, int rows, int64_t sourceStride, int64_t destStride,
              int64_t rowBytes)
{
    if (source == destination && sourceStride == destStride)
        return;
    for (int y = 0; y < rows; ++y)
        std::memmove(destination + y * destStride, source + y * sourceStride, rowBytes);
}
} // namespace

/*!
 *  jpgGetRGBChannelSequence()
 *    Input:  bytesPerPixel  1, 3 or 4
 *            channelSeq     0..5
 *    Output: positions      byte of R, G, B and the fourth byte in a pixel
 *    Return: 1, or -2 for other arguments
 *    Notes:
 *      (1) Order 5 (a fourth byte first) is refused for three bytes per
 *          pixel, where its blue byte would be the next pixel's.
 */
int jpgGetRGBChannelSequence(int bytesPerPixel, int channelSeq, int positions[4])
{
    // Order 5 keeps its colour in bytes 1 to 3: it needs four bytes.
    if (!positions || (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) || channelSeq < 0 ||
        channelSeq > 5 || (bytesPerPixel == 3 && channelSeq == 5)) {
        JPG_LOG(kJpgLogError, kSource, "Error!! Wrong parameters.\n");
        return jpgcode::kMsgWrongParameters;
    }
    static constexpr int kOrders[6][4] = {{0, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 3},
                                          {2, 1, 0, 0}, {2, 1, 0, 3}, {1, 2, 3, 0}};
    if (bytesPerPixel == 1) {
        positions[0] = 0;
        return jpgcode::kMsgSuccess;
    }
    std::memcpy(positions, kOrders[channelSeq], sizeof(kOrders[0]));
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgConvertYCbCrToRGB()
 *    Input:  colorTransform     1: the components are stored untransformed
 *            source, destination  may be the same buffer
 *            bitsPerSample      8
 *            sourceComponents   1 or 3
 *            destBytesPerPixel  1 for one component, 3 or 4 for three
 *            channelSeq         0..5 (byte order of the pixel)
 *            width, rows        pixels per row and rows
 *            sourceStride, destStride
 *            fractionBits       precision of the conversion tables (12)
 *    Return: 1; -2 missing buffer; -4 unsupported combination
 *    Notes:
 *      (1) In place, a conversion to a larger pixel walks backwards from
 *          the last pixel; otherwise it walks forwards, so no sample is
 *          overwritten before it is read.
 *      (2) The fourth byte of a pixel is set to 0, as the libjpeg path
 *          delivers it (in place it would hold a leftover sample).
 */
int jpgConvertYCbCrToRGB(int colorTransform, const uint8_t *source, uint8_t *destination, int bitsPerSample,
                         int sourceComponents, int destBytesPerPixel, int channelSeq, int width, int rows,
                         int64_t sourceStride, int64_t destStride, int fractionBits)
{
    if (!source || !destination) {
        JPG_LOG(kJpgLogError, kSource, "Error (!pSrc || !pDst)!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    if (width <= 0 || rows <= 0)
        return jpgcode::kMsgSuccess;
    if (sourceComponents == 1) {
        if (destBytesPerPixel != 1) {
            JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", jpgcode::kMsgUnsupported);
            return jpgcode::kMsgUnsupported;
        }
        copyRows(source, destination, rows, sourceStride, destStride, width);
        return jpgcode::kMsgSuccess;
    }
    if (sourceComponents != 3 || bitsPerSample != 8 || (destBytesPerPixel != 3 && destBytesPerPixel != 4)) {
        JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", jpgcode::kMsgUnsupported);
        return jpgcode::kMsgUnsupported;
    }
    if (colorTransform == 1 && (channelSeq == 0 || channelSeq == 1) && destBytesPerPixel == 3) {
        copyRows(source, destination, rows, sourceStride, destStride, int64_t{width} * 3);
        return jpgcode::kMsgSuccess;
    }
    int pos[4];
    const int result = jpgGetRGBChannelSequence(destBytesPerPixel, channelSeq, pos);
    if (result < 1)
        return result;
    std::call_once(gYccOnce, buildYccTables, fractionBits);
    const int f = gYcc.fractionBits;
    const int n = destBytesPerPixel;
    const bool backwards = source == destination && n > 3;
    const bool plain = colorTransform == 1;
    const RowConverter convert =
        backwards ? rowConverter<3, true>(n, pos, plain) : rowConverter<3, false>(n, pos, plain);
    if (!backwards) {
        for (int row = 0; row < rows; ++row) {
            const uint8_t *s = source + row * sourceStride;
            convert(s, s + 1, s + 2, destination + row * destStride, width, f);
        }
    } else {
        for (int row = rows - 1; row >= 0; --row) {
            const uint8_t *s = source + row * sourceStride;
            convert(s, s + 1, s + 2, destination + row * destStride, width, f);
        }
    }
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgSetUpPixelWriter()
 *    Input:  record        stream geometry, nBytesPerPixel, nChannelSeq and
 *                          the colour transform
 *            fractionBits  precision of the conversion tables (12)
 *    Output: writer
 *    Return: 1, or -2 for a layout the stream cannot give
 */
int jpgSetUpPixelWriter(JPGPIXELWRITER *writer, const JPGCODEC *record, int fractionBits)
{
    const int n = record->nBytesPerPixel;
    int pos[4];
    if ((record->nComponents == 1) != (n == 1) || (record->nComponents != 1 && record->nComponents != 3) ||
        jpgGetRGBChannelSequence(n, record->nChannelSeq, pos) < 1)
        return jpgcode::kMsgWrongParameters;
    writer->bytesPerPixel = n;
    writer->components = record->nComponents;
    writer->row = nullptr;
    for (int c = 0; c < kJpgSlots; ++c) {
        writer->hShift[c] = c < record->nComponents && record->cHRepeat[c] == 2 ? 1 : 0;
        writer->vShift[c] = c < record->nComponents && record->cVRepeat[c] == 2 ? 1 : 0;
    }
    std::call_once(gYccOnce, buildYccTables, fractionBits);
    writer->fractionBits = gYcc.fractionBits;
    const bool plain = record->nEncoderColorTransform == 1;
    if (n > 1)
        writer->row =
            pairsChroma(writer) ? rowConverter<1, false, true>(n, pos, plain) : rowConverter<1, false>(n, pos, plain);
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgPutMCU()
 *    Input:  planes          samples of a decoded MCU
 *            origin, stride  top-left pixel of the MCU in the output
 *            columns, rows   the part of the MCU inside the image
 *    Notes:
 *      (1) A doubled component gives each sample to two pixels (and two
 *          lines).
 */
void jpgPutMCU(const JPGPIXELWRITER *writer, const JPGMCUPLANES *planes, uint8_t *origin, int64_t stride, int columns,
               int rows)
{
    if (writer->components == 1) {
        for (int y = 0; y < rows; ++y)
            std::memcpy(origin + y * stride, planes->samples[0] + y * kJpgPlaneStride, size_t(columns));
        return;
    }
    alignas(16) uint8_t doubled[3][kJpgPlaneStride];
    const bool paired = pairsChroma(writer);
    for (int y = 0; y < rows; ++y) {
        const uint8_t *rowOf[3];
        for (int c = 0; c < 3; ++c) {
            const uint8_t *p = planes->samples[c] + (y >> writer->vShift[c]) * kJpgPlaneStride;
            if (writer->hShift[c] && !paired) {
                for (int x = 0; x < columns; ++x)
                    doubled[c][x] = p[x >> 1];
                p = doubled[c];
            }
            rowOf[c] = p;
        }
        writer->row(rowOf[0], rowOf[1], rowOf[2], origin + y * stride, columns, writer->fractionBits);
    }
}

void jpgFillPixels(const JPGPIXELWRITER *writer, uint8_t *origin, int64_t stride, int columns, int rows)
{
    constexpr int kChunk = 64;
    static const struct Mid {
        uint8_t v[kChunk];
        Mid() { std::memset(v, 128, sizeof(v)); }
    } kMid;
    for (int y = 0; y < rows; ++y) {
        uint8_t *d = origin + y * stride;
        if (writer->components == 1) {
            std::memset(d, 128, size_t(columns));
            continue;
        }
        for (int x = 0; x < columns; x += kChunk)
            writer->row(kMid.v, kMid.v, kMid.v, d + int64_t{x} * writer->bytesPerPixel, std::min(kChunk, columns - x),
                        writer->fractionBits);
    }
}
