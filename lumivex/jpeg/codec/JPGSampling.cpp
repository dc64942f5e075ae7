// JPGSampling.cpp - the encoder's input side: padding of rows to whole
// MCUs and the fetch of one MCU's blocks with colour conversion.
//
//   jpgSetBuffer, jpgCreateRGBToYCbCr, jpgSampling_C3, jpgSampling_C1,
//   jpgSelectSampler_C3
#include <cstring>

#if defined(__x86_64__)
#define JPG_SAMPLE_AVX2 1
#endif

#include "JPGCodec.h"
#include "primitives/pixel_pairs.h"
#include "primitives/processor_kernels.h"
#include "JPGLanes.h"

/*!
 *  jpgSetBuffer()
 *    Input:  source            rows of width pixels
 *            samplesPerPixel   bytes per pixel
 *            width, rows       the source part
 *            paddedWidth, paddedRows   size of the destination
 *    Output: destination       the rows with whole pixels replicated to the
 *                              right and the last row replicated downwards
 */
void jpgSetBuffer(const uint8_t *source, uint8_t *destination, int samplesPerPixel, int width, int rows,
                  int64_t sourceStride, int paddedWidth, int paddedRows, int64_t destStride)
{
    const int64_t rowBytes = int64_t{width} * samplesPerPixel;
    for (int y = 0; y < rows; ++y) {
        uint8_t *d = destination + y * destStride;
        std::memcpy(d, source + y * sourceStride, rowBytes);
        const uint8_t *last = d + rowBytes - samplesPerPixel;
        for (int x = width; x < paddedWidth; ++x)
            std::memcpy(d + int64_t{x} * samplesPerPixel, last, samplesPerPixel);
    }
    for (int y = rows; y < paddedRows; ++y)
        std::memcpy(destination + y * destStride, destination + (y - 1) * destStride, destStride);
}

void jpgCreateRGBToYCbCr(JPGRGBTABLES *red, JPGRGBTABLES *green, JPGRGBTABLES *blue, int fractionBits)
{
    const double one = static_cast<double>(1 << fractionBits);
    auto fixed = [one](double k) { return static_cast<int32_t>(k * one + 0.5); };
    const int32_t half = 128 << fractionBits;
    struct Row {
        JPGRGBTABLES *table;
        double y, cb, cr;
        int32_t cbStart, crStart;
    };
    const Row rows[3] = {{red, 0.299, -0.16876, 0.5, 0, 0},
                         {green, 0.587, -0.33124, -0.41868, 0, 0},
                         {blue, 0.114, 0.5, -0.08132, half, half}};
    for (const Row &row : rows) {
        const int32_t ky = fixed(row.y), kcb = fixed(row.cb), kcr = fixed(row.cr);
        for (int i = 0; i < 256; ++i) {
            row.table->toY[i] = i * ky;
            row.table->toCb[i] = row.cbStart + i * kcb;
            row.table->toCr[i] = row.crStart + i * kcr;
        }
    }
}

namespace {
// Calls fetch(block, x, y) for the up to four blocks of a component: the
// second block 8 steps to the right, the second row 8 steps down, when
// the MCU has room for them.
template <typename Fetch>
void forEachBlock(const JPGCODEC *r, int c, Fetch fetch)
{
    const int hs = r->cHRepeat[c], vs = r->cVRepeat[c];
    int b = 0;
    for (int by = 0; by * 8 * vs < r->nMCUHeight; ++by)
        for (int bx = 0; bx * 8 * hs < r->nMCUWidth; ++bx)
            fetch(b++, bx * 8 * hs, by * 8 * vs, hs, vs);
}
} // namespace

/*!
 *  jpgSampling_C3()
 *    Input:  plain      1: the components are the R, G, B bytes as they are
 *            origin     top-left pixel of the MCU
 *            positions  byte of R, G and B in a pixel
 *            tables     colour tables of jpgCreateRGBToYCbCr
 *    Output: areas      level-shifted samples of every block
 *    Notes:
 *      (1) A halved chroma direction takes every second pixel.
 */
void jpgSampling_C3(int plain, const uint8_t *origin, JPGBLOCKAREA *areas, int bytesPerPixel, const int positions[4],
                    int64_t stride, const JPGCODEC *record, const JPGRGBTABLES *tables, int fractionBits)
{
    const int pr = positions[0], pg = positions[1], pb = positions[2];
    for (int c = 0; c < 3; ++c) {
        forEachBlock(record, c, [&](int b, int x0, int y0, int hs, int vs) {
            int32_t *out = areas[c].blocks[b];
            for (int y = 0; y < 8; ++y) {
                const uint8_t *p = origin + int64_t{y0 + y * vs} * stride + int64_t{x0} * bytesPerPixel;
                const int step = hs * bytesPerPixel;
                if (plain) {
                    const int at = positions[c];
                    for (int x = 0; x < 8; ++x, p += step)
                        out[y * 8 + x] = p[at] - 128;
                    continue;
                }
                const JPGRGBTABLES &tr = tables[0], &tg = tables[1], &tb = tables[2];
                for (int x = 0; x < 8; ++x, p += step) {
                    int32_t v;
                    if (c == 0)
                        v = tr.toY[p[pr]] + tg.toY[p[pg]] + tb.toY[p[pb]];
                    else if (c == 1)
                        v = tr.toCb[p[pr]] + tg.toCb[p[pg]] + tb.toCb[p[pb]];
                    else
                        v = tr.toCr[p[pr]] + tg.toCr[p[pg]] + tb.toCr[p[pb]];
                    out[y * 8 + x] = (v >> fractionBits) - 128;
                }
            }
        });
    }
}

#ifdef JPG_SAMPLE_AVX2
namespace {
// One block of one-byte pixels: each line's eight bytes widened at once.
LV_AVX2 void grayBlockAvx2(const uint8_t *origin, int64_t stride, int32_t *out)
{
    const __m256i bias = _mm256_set1_epi32(128);
    for (int y = 0; y < 8; ++y) {
        const __m128i line = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(origin + y * stride));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + y * 8),
                            _mm256_sub_epi32(_mm256_cvtepu8_epi32(line), bias));
    }
}
} // namespace
#endif

void jpgSampling_C1(const uint8_t *origin, JPGBLOCKAREA *area, int bytesPerPixel, int64_t stride,
                    const JPGCODEC *record)
{
#ifdef JPG_SAMPLE_AVX2
    if (bytesPerPixel == 1 && record->cH[0] == 1 && record->cV[0] == 1 &&
        lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        grayBlockAvx2(origin, stride, area->blocks[0]);
        return;
    }
#endif
    forEachBlock(record, 0, [&](int b, int x0, int y0, int, int) {
        int32_t *out = area->blocks[b];
        for (int y = 0; y < 8; ++y) {
            const uint8_t *p = origin + int64_t{y0 + y} * stride + int64_t{x0} * bytesPerPixel;
            for (int x = 0; x < 8; ++x)
                out[y * 8 + x] = p[x * bytesPerPixel] - 128;
        }
    });
}

namespace {
// One MCU of a colour encode with full-size chroma blocks (4:4:4) or
// chroma halved across (HS 2) and/or down (VS 2), for one pixel layout:
// Y, Cb and Cr in one pass over the pixels, the same sums and shifts as
// jpgSampling_C3 (halved chroma takes the pixel at even positions).
template <int N, int PR, int PG, int PB, int HS, int VS>
void sampleMCU(const uint8_t *origin, int64_t stride, JPGBLOCKAREA *areas, const JPGRGBTABLES *tables, int fractionBits)
{
    const JPGRGBTABLES &tr = tables[0], &tg = tables[1], &tb = tables[2];
    auto luma = [&](const uint8_t *p) {
        return ((tr.toY[p[PR]] + tg.toY[p[PG]] + tb.toY[p[PB]]) >> fractionBits) - 128;
    };
    for (int y = 0; y < 8 * VS; ++y) {
        const uint8_t *row = origin + int64_t{y} * stride;
        // Luma blocks follow each other 64 values apart, left to right.
        int32_t *yOut = areas[0].blocks[(y >> 3) * HS] + (y & 7) * 8;
        if (y % VS != 0) {
            for (int x = 0; x < 8 * HS; ++x)
                yOut[(x >> 3) * 64 + (x & 7)] = luma(row + x * N);
            continue;
        }
        int32_t *cbOut = areas[1].blocks[0] + (y / VS) * 8;
        int32_t *crOut = areas[2].blocks[0] + (y / VS) * 8;
        for (int x = 0; x < 8; ++x) {
            // The chroma pixel, then the one beside it when chroma is halved.
            const uint8_t *p = row + x * HS * N;
            const int r = p[PR], g = p[PG], b = p[PB];
            const int at = ((x * HS) >> 3) * 64 + ((x * HS) & 7);
            yOut[at] = ((tr.toY[r] + tg.toY[g] + tb.toY[b]) >> fractionBits) - 128;
            cbOut[x] = ((tr.toCb[r] + tg.toCb[g] + tb.toCb[b]) >> fractionBits) - 128;
            crOut[x] = ((tr.toCr[r] + tg.toCr[g] + tb.toCr[b]) >> fractionBits) - 128;
            if (HS == 2)
                yOut[at + 1] = luma(p + N);
        }
    }
}

#ifdef JPG_SAMPLE_AVX2
// The three tables of one output component are start + i x factor; their
// factors and summed start, false where a factor does not fit 16 bits.
inline bool factorsOf(const JPGRGBTABLES *t, int32_t const (JPGRGBTABLES::*part)[256], int32_t out[4])
{
    const int32_t kr = (t[0].*part)[1] - (t[0].*part)[0], kg = (t[1].*part)[1] - (t[1].*part)[0];
    const int32_t kb = (t[2].*part)[1] - (t[2].*part)[0];
    out[0] = kr;
    out[1] = kg;
    out[2] = kb;
    out[3] = (t[0].*part)[0] + (t[1].*part)[0] + (t[2].*part)[0];
    auto fits = [](int32_t k) { return k >= -32768 && k <= 32767; };
    return fits(kr) && fits(kg) && fits(kb);
}

// One output component in lanes: the factors as 16-bit pairs for
// multiply-adds with (R, G) and (B, 0) pairs, and the start less 128 << f,
// which makes the shifted sum the level-shifted sample at once (128 << f
// is a whole multiple of the shift's step).
struct ComponentLanes {
    __m256i rg, b, start;
};

LV_AVX2 inline ComponentLanes lanesOf(const int32_t k[4], int fractionBits)
{
    return {_mm256_set1_epi32(lvprim::weightPair(k[0], k[1])), _mm256_set1_epi32(lvprim::weightPair(k[2], 0)),
            _mm256_set1_epi32(k[3] - (128 << fractionBits))};
}

// ((R x kr + G x kg + B x kb + start) >> f) - 128 of eight pixels, the
// table sums exactly, from their (R, G) and (B, 0) pairs.
LV_AVX2 inline __m256i componentOf(__m256i rg, __m256i b, const ComponentLanes &k, __m128i shift)
{
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, k.rg), _mm256_madd_epi16(b, k.b));
    return _mm256_sra_epi32(_mm256_add_epi32(sum, k.start), shift);
}

// Eight pixels of N bytes: four in each half. Three-byte pixels take two
// 16-byte loads, the second 8 bytes on (its pixels from byte 4), so that
// no byte past the eighth pixel is read.
template <int N>
LV_AVX2 inline __m256i loadEight(const uint8_t *p)
{
    if constexpr (N == 4)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)),
                                   1);
}

// The lanes of pixels 0, 2, 4, 6 of a and the same of b (pixels 8 to 15),
// in that order.
LV_AVX2 inline __m256i evenPixels(__m256i a, __m256i b)
{
    const __m256 picked = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(picked), 0xD8);
}

// sampleMCU with each line's pixels eight at a time: the shuffles give
// (R, G) and (B, 0) pairs, and two multiply-adds per component give the
// table sums. Halved chroma takes the pairs of the even pixels. Tables
// whose factors do not fit 16 bits go to sampleMCU.
template <int N, int PR, int PG, int PB, int HS, int VS>
LV_AVX2 void sampleMCUAvx2(const uint8_t *origin, int64_t stride, JPGBLOCKAREA *areas, const JPGRGBTABLES *tables,
                           int fractionBits)
{
    int32_t ky[4], kcb[4], kcr[4];
    if (!factorsOf(tables, &JPGRGBTABLES::toY, ky) || !factorsOf(tables, &JPGRGBTABLES::toCb, kcb) ||
        !factorsOf(tables, &JPGRGBTABLES::toCr, kcr)) {
        sampleMCU<N, PR, PG, PB, HS, VS>(origin, stride, areas, tables, fractionBits);
        return;
    }
    static constexpr lvprim::PairShuffles kShuffles(N, PR, PG, PB, 0, N == 4 ? 0 : 4);
    const __m256i rgShuffle = _mm256_load_si256(reinterpret_cast<const __m256i *>(kShuffles.rg));
    const __m256i bShuffle = _mm256_load_si256(reinterpret_cast<const __m256i *>(kShuffles.b));
    const ComponentLanes y = lanesOf(ky, fractionBits), cb = lanesOf(kcb, fractionBits), cr = lanesOf(kcr, fractionBits);
    const __m128i shift = _mm_cvtsi32_si128(fractionBits);
    for (int line = 0; line < 8 * VS; ++line) {
        const uint8_t *row = origin + int64_t{line} * stride;
        __m256i rg[HS], b[HS];
        for (int h = 0; h < HS; ++h) {
            const __m256i pixels = loadEight<N>(row + 8 * N * h);
            rg[h] = _mm256_shuffle_epi8(pixels, rgShuffle);
            b[h] = _mm256_shuffle_epi8(pixels, bShuffle);
            // Luma blocks follow each other left to right.
            int32_t *yOut = areas[0].blocks[(line >> 3) * HS + h] + (line & 7) * 8;
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(yOut), componentOf(rg[h], b[h], y, shift));
        }
        if (line % VS != 0)
            continue;
        __m256i chromaRG = rg[0], chromaB = b[0];
        if constexpr (HS == 2) {
            chromaRG = evenPixels(rg[0], rg[1]);
            chromaB = evenPixels(b[0], b[1]);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(areas[1].blocks[0] + (line / VS) * 8),
                            componentOf(chromaRG, chromaB, cb, shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(areas[2].blocks[0] + (line / VS) * 8),
                            componentOf(chromaRG, chromaB, cr, shift));
    }
}
#endif

struct SamplerEntry {
    int bytesPerPixel, r, g, b, h, v;
    JPGSAMPLER sampler;
    JPGSAMPLER wide; // the AVX2 form, null without
};

template <int N, int PR, int PG, int PB, int H, int V>
constexpr SamplerEntry entry()
{
#ifdef JPG_SAMPLE_AVX2
    return {N, PR, PG, PB, H, V, sampleMCU<N, PR, PG, PB, H, V>, sampleMCUAvx2<N, PR, PG, PB, H, V>};
#else
    return {N, PR, PG, PB, H, V, sampleMCU<N, PR, PG, PB, H, V>, nullptr};
#endif
}

// Every layout of jpgGetRGBChannelSequence (RGB, BGR; four bytes with the
// fourth byte last or first) with every luma size.
#define MRZ_SAMPLERS(N, R, G, B)                                                                                       \
    entry<N, R, G, B, 1, 1>(), entry<N, R, G, B, 2, 1>(), entry<N, R, G, B, 1, 2>(), entry<N, R, G, B, 2, 2>()
constexpr SamplerEntry kSamplers[] = {MRZ_SAMPLERS(3, 0, 1, 2), MRZ_SAMPLERS(3, 2, 1, 0), MRZ_SAMPLERS(4, 0, 1, 2),
                                      MRZ_SAMPLERS(4, 2, 1, 0), MRZ_SAMPLERS(4, 1, 2, 3)};
#undef MRZ_SAMPLERS
} // namespace

/*!
 *  jpgSelectSampler_C3()
 *    Input:  record     a colour encode (its transform and sampling)
 *            bytesPerPixel, positions   the pixel layout
 *    Return: the one-pass sampler of the layout, or null where
 *            jpgSampling_C3 serves (untransformed RGB, chroma blocks other
 *            than one per MCU)
 */
JPGSAMPLER jpgSelectSampler_C3(const JPGCODEC *record, int bytesPerPixel, const int positions[4])
{
    if (record->nComponents != 3 || record->nEncoderColorTransform != 0)
        return nullptr;
    for (int c = 1; c < 3; ++c)
        if (record->cH[c] != 1 || record->cV[c] != 1)
            return nullptr;
    for (const SamplerEntry &e : kSamplers)
        if (e.bytesPerPixel == bytesPerPixel && e.r == positions[0] && e.g == positions[1] && e.b == positions[2] &&
            e.h == record->cH[0] && e.v == record->cV[0])
            return e.wide && lvprim::runsKernels(lvprim::InstructionSet::Avx2) ? e.wide : e.sampler;
    return nullptr;
}
