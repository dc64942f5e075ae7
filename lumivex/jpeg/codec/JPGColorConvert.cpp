// JPGColorConvert.cpp - from decoded component samples to the caller's
// pixel layout.
//
//   jpgGetRGBChannelSequence   byte position of R, G, B and a fourth byte
//   jpgConvertYCbCrToRGB       YCbCr (or untransformed) samples to pixels
//   jpgSetUpPixelWriter, jpgPutMCURow, jpgFillPixels
//                              decoded MCUs straight into the pixel layout
#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#define JPG_CONVERT_AVX2 1
#endif

#include "JPGCodec.h"
#include "primitives/processor_kernels.h"
#include "JPGHost.h"
#include "JPGLanes.h"

namespace {
const char kSource[] = "JPGDecoder";

// Contributions of Cr and Cb, built once per process.
struct YccTables {
    int32_t crR[256], crG[256], cbG[256], cbB[256];
    int32_t kCrR, kCrG, kCbG, kCbB; // the factors the tables step by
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
    gYcc.kCrR = kCrR;
    gYcc.kCrG = kCrG;
    gYcc.kCbG = kCbG;
    gYcc.kCbB = kCbB;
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

#ifdef JPG_CONVERT_AVX2
// The table rule in lanes: a table entry is (i - 128) x its factor, so
// pairs of 16-bit (Cr - 128, Cb - 128) multiplied and summed by pairs of
// factors give each term, and the green sum, exactly in 32 bits before
// the same arithmetic shift. Saturating packs limit to 0..255 as the
// clamp table does. Needs factors that fit 16 bits (12 fraction bits
// give at most 7258).
bool factorsFitLanes()
{
    auto fits = [](int32_t k) { return k >= -32768 && k <= 32767; };
    return fits(gYcc.kCrR) && fits(gYcc.kCrG) && fits(gYcc.kCbG) && fits(gYcc.kCbB);
}

LV_AVX2 inline __m256i pairOf(int32_t crFactor, int32_t cbFactor)
{
    return _mm256_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(cbFactor) << 16) | (static_cast<uint32_t>(crFactor) & 0xFFFF)));
}

// Byte shuffles that spread 16 samples of one colour over the 48 bytes of
// 16 three-byte pixels, the colour at byte `at` of each pixel; 0x80 marks
// bytes of the other colours.
struct Spread3 {
    alignas(16) uint8_t mask[3][16];
    constexpr explicit Spread3(int at) : mask()
    {
        for (int part = 0; part < 3; ++part)
            for (int k = 0; k < 16; ++k) {
                const int i = part * 16 + k;
                mask[part][k] = static_cast<uint8_t>(i % 3 == at ? i / 3 : 0x80);
            }
    }
};
constexpr Spread3 kSpread3[3] = {Spread3(0), Spread3(1), Spread3(2)};

LV_AVX2 inline __m128i spread(__m128i v, int at, int part)
{
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i *>(kSpread3[at].mask[part])));
}

// One colour's term of 16 pixels from their (Cr - 128, Cb - 128) pairs.
LV_AVX2 inline __m256i termOf(__m256i lo, __m256i hi, __m256i factors, __m128i shift)
{
    return _mm256_packs_epi32(_mm256_sra_epi32(_mm256_madd_epi16(lo, factors), shift),
                              _mm256_sra_epi32(_mm256_madd_epi16(hi, factors), shift));
}

LV_AVX2 inline __m128i limitedBytes(__m256i v)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Sixteen pixels per step, the rest by the portable converter; the same
// pixels as convertRow<N, PR, PG, PB, PAD, false, 1, false, Pair>.
template <int N, int PR, int PG, int PB, int PAD, bool Pair>
LV_AVX2 void convertRowAvx2(const uint8_t *ys, const uint8_t *cbs, const uint8_t *crs, uint8_t *d, int width, int f)
{
    const __m256i kR = pairOf(gYcc.kCrR, 0), kG = pairOf(gYcc.kCrG, gYcc.kCbG), kB = pairOf(0, gYcc.kCbB);
    const __m128i shift = _mm_cvtsi32_si128(f);
    const __m256i mid = _mm256_set1_epi16(128);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i cb8, cr8;
        if (Pair) {
            const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cbs + x / 2));
            const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(crs + x / 2));
            cb8 = _mm_unpacklo_epi8(cb, cb);
            cr8 = _mm_unpacklo_epi8(cr, cr);
        } else {
            cb8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cbs + x));
            cr8 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(crs + x));
        }
        const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(ys + x)));
        const __m256i cb = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cb8), mid);
        const __m256i cr = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cr8), mid);
        // In-lane interleave and in-lane pack undo each other's order.
        const __m256i lo = _mm256_unpacklo_epi16(cr, cb), hi = _mm256_unpackhi_epi16(cr, cb);
        const __m128i r = limitedBytes(_mm256_add_epi16(y, termOf(lo, hi, kR, shift)));
        const __m128i g = limitedBytes(_mm256_add_epi16(y, termOf(lo, hi, kG, shift)));
        const __m128i b = limitedBytes(_mm256_add_epi16(y, termOf(lo, hi, kB, shift)));
        uint8_t *dp = d + N * x;
        if (N == 3) {
            for (int part = 0; part < 3; ++part) {
                const __m128i v =
                    _mm_or_si128(_mm_or_si128(spread(r, PR, part), spread(g, PG, part)), spread(b, PB, part));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dp + 16 * part), v);
            }
        } else {
            __m128i at[4];
            at[PR] = r;
            at[PG] = g;
            at[PB] = b;
            at[PAD] = _mm_setzero_si128();
            const __m128i t0 = _mm_unpacklo_epi8(at[0], at[1]), t1 = _mm_unpackhi_epi8(at[0], at[1]);
            const __m128i t2 = _mm_unpacklo_epi8(at[2], at[3]), t3 = _mm_unpackhi_epi8(at[2], at[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dp), _mm_unpacklo_epi16(t0, t2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dp + 16), _mm_unpackhi_epi16(t0, t2));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dp + 32), _mm_unpacklo_epi16(t1, t3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dp + 48), _mm_unpackhi_epi16(t1, t3));
        }
    }
    if (x < width)
        convertRow<N, PR, PG, PB, PAD, false, 1, false, Pair>(ys + x, cbs + (Pair ? x / 2 : x),
                                                              crs + (Pair ? x / 2 : x), d + N * x, width - x, f);
}

// The AVX2 converter of a layout, as rowConverter picks the portable one.
template <bool Pair>
RowConverter rowConverterAvx2(int n, const int pos[4])
{
    const bool rgb = pos[0] == 0 && pos[1] == 1 && pos[2] == 2;
    const bool bgr = pos[0] == 2 && pos[1] == 1 && pos[2] == 0;
    if (n == 3)
        return rgb ? convertRowAvx2<3, 0, 1, 2, 0, Pair> : convertRowAvx2<3, 2, 1, 0, 0, Pair>;
    if (rgb)
        return convertRowAvx2<4, 0, 1, 2, 3, Pair>;
    if (bgr)
        return convertRowAvx2<4, 2, 1, 0, 3, Pair>;
    return convertRowAvx2<4, 1, 2, 3, 0, Pair>;
}
#endif

// Both chroma components halved across and luma not: the writer's row
// converter pairs pixels and takes the chroma rows as decoded (the same
// rule in jpgSetUpPixelWriter and jpgPutMCURow).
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
 *    Input:  conversion         the sample layout in and the pixel layout
 *                               out (JPGROWCONVERSION)
 *            source, destination  may be the same buffer
 *    Return: 1; -2 missing buffer; -4 unsupported combination
 *    Notes:
 *      (1) In place, a conversion to a larger pixel walks backwards from
 *          the last pixel; otherwise it walks forwards, so no sample is
 *          overwritten before it is read.
 *      (2) The fourth byte of a pixel is set to 0, as the libjpeg path
 *          delivers it (in place it would hold a leftover sample).
 */
int jpgConvertYCbCrToRGB(const JPGROWCONVERSION &conversion, const uint8_t *source, uint8_t *destination)
{
    const int width = conversion.width;
    const int rows = conversion.rows;
    const int64_t sourceStride = conversion.sourceStride;
    const int64_t destStride = conversion.destStride;
    const int destBytesPerPixel = conversion.destBytesPerPixel;
    const int channelSeq = conversion.channelSeq;
    const int colorTransform = conversion.colorTransform;
    if (!source || !destination) {
        JPG_LOG(kJpgLogError, kSource, "Error (!pSrc || !pDst)!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    if (width <= 0 || rows <= 0)
        return jpgcode::kMsgSuccess;
    if (conversion.sourceComponents == 1) {
        if (destBytesPerPixel != 1) {
            JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", jpgcode::kMsgUnsupported);
            return jpgcode::kMsgUnsupported;
        }
        copyRows(source, destination, rows, sourceStride, destStride, width);
        return jpgcode::kMsgSuccess;
    }
    if (conversion.sourceComponents != 3 || conversion.bitsPerSample != 8 ||
        (destBytesPerPixel != 3 && destBytesPerPixel != 4)) {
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
    std::call_once(gYccOnce, buildYccTables, conversion.fractionBits);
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
#ifdef JPG_CONVERT_AVX2
    if (n > 1 && !plain && lvprim::runsKernels(lvprim::InstructionSet::Avx2) && factorsFitLanes())
        writer->row = pairsChroma(writer) ? rowConverterAvx2<true>(n, pos) : rowConverterAvx2<false>(n, pos);
#endif
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgPutMCURow()
 *    Input:  planes          samples of a decoded row of MCUs
 *            origin, stride  top-left pixel of the row in the output
 *            columns, rows   the part of the row to put
 *    Notes:
 *      (1) A doubled component gives each sample to two pixels (and two
 *          lines).
 */
void jpgPutMCURow(const JPGPIXELWRITER *writer, const JPGMCUPLANES *planes, uint8_t *origin, int64_t stride,
                  int columns, int rows)
{
    if (writer->components == 1) {
        for (int y = 0; y < rows; ++y)
            std::memcpy(origin + y * stride, planes->samples[0] + y * planes->stride, size_t(columns));
        return;
    }
    const bool paired = pairsChroma(writer);
    for (int y = 0; y < rows; ++y) {
        const uint8_t *rowOf[3];
        for (int c = 0; c < 3; ++c) {
            const uint8_t *p = planes->samples[c] + (y >> writer->vShift[c]) * planes->stride;
            if (writer->hShift[c] && !paired) {
                uint8_t *doubled = planes->scratch + c * planes->stride;
                for (int x = 0; x < columns; ++x)
                    doubled[x] = p[x >> 1];
                p = doubled;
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
