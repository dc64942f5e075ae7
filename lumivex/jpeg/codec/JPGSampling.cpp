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
JPG_AVX2 void grayBlockAvx2(const uint8_t *origin, int64_t stride, int32_t *out)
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
    if (bytesPerPixel == 1 && record->cH[0] == 1 && record->cV[0] == 1 && jpgAvx2Kernels()) {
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
// Byte shuffles that gather one colour byte (at `at` in an N-byte pixel)
// of count (8 or 16) pixels (first, first + step, ...) of an MCU line of
// T bytes from the 16-byte loads at kLoadAt: for each load the bytes it
// supplies, 0x80 for the others.
template <int N, int HS>
struct Gather {
    static constexpr int T = N * 8 * HS;
    static constexpr int kLoads = (T + 15) / 16;
    static constexpr int loadAt(int j) { return 16 * j + 16 <= T ? 16 * j : T - 16; }
    alignas(16) uint8_t mask[kLoads][16];
    constexpr Gather(int at, int first, int step, int count = 8) : mask()
    {
        for (int i = 0; i < 16; ++i) {
            const int source = (first + i * step) * N + at;
            bool taken = false;
            for (int j = 0; j < kLoads; ++j) {
                const bool here = i < count && !taken && source >= loadAt(j) && source < loadAt(j) + 16;
                mask[j][i] = static_cast<uint8_t>(here ? source - loadAt(j) : 0x80);
                taken = taken || here;
            }
        }
    }
};

// The samples of a colour, as bytes.
template <int N, int HS>
JPG_AVX2 inline __m128i gatherBytes(const __m128i *loads, const Gather<N, HS> &g)
{
    __m128i v = _mm_shuffle_epi8(loads[0], _mm_load_si128(reinterpret_cast<const __m128i *>(g.mask[0])));
    for (int j = 1; j < Gather<N, HS>::kLoads; ++j)
        v = _mm_or_si128(v, _mm_shuffle_epi8(loads[j], _mm_load_si128(reinterpret_cast<const __m128i *>(g.mask[j]))));
    return v;
}

// Eight samples of a colour, as 16-bit values.
template <int N, int HS>
JPG_AVX2 inline __m128i gather(const __m128i *loads, const Gather<N, HS> &g)
{
    return _mm_cvtepu8_epi16(gatherBytes(loads, g));
}

// The three tables of one output component are start + i x factor; their
// factors as 16-bit pairs for multiply-adds and their summed start.
struct Factors {
    __m128i rg, b;
    __m128i start;
};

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

JPG_AVX2 inline Factors lanesOf(const int32_t k[4])
{
    auto pair = [](int32_t low, int32_t high) {
        return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
    };
    return {_mm_set1_epi32(pair(k[0], k[1])), _mm_set1_epi32(pair(k[2], 0)), _mm_set1_epi32(k[3])};
}

// ((R x kr + G x kg + B x kb + start) >> f) - 128 for eight pixels, the
// table sums exactly; stored as eight 32-bit values.
JPG_AVX2 inline void convert8(__m128i r, __m128i g, __m128i b, const Factors &k, __m128i shift, int32_t *out)
{
    const __m128i bias = _mm_set1_epi32(128), zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), k.rg),
                                                   _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), k.b)),
                                     k.start);
    const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), k.rg),
                                                   _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), k.b)),
                                     k.start);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_sub_epi32(_mm_sra_epi32(lo, shift), bias));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_sub_epi32(_mm_sra_epi32(hi, shift), bias));
}

// convert8 for sixteen pixels (bytes) at once: the first eight to out0,
// the others to out1.
JPG_AVX2 inline void convert16(__m128i r8, __m128i g8, __m128i b8, const Factors &k, __m128i shift, int32_t *out0,
                               int32_t *out1)
{
    const __m256i r = _mm256_cvtepu8_epi16(r8), g = _mm256_cvtepu8_epi16(g8), b = _mm256_cvtepu8_epi16(b8);
    const __m256i rg = _mm256_broadcastsi128_si256(k.rg), kb = _mm256_broadcastsi128_si256(k.b);
    const __m256i start = _mm256_broadcastsi128_si256(k.start), bias = _mm256_set1_epi32(128);
    const __m256i zero = _mm256_setzero_si256();
    // Within each 128-bit half: pixels 0-3 and 8-11 low, 4-7 and 12-15 high.
    __m256i lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), rg),
                                                   _mm256_madd_epi16(_mm256_unpacklo_epi16(b, zero), kb)),
                                  start);
    __m256i hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), rg),
                                                   _mm256_madd_epi16(_mm256_unpackhi_epi16(b, zero), kb)),
                                  start);
    lo = _mm256_sub_epi32(_mm256_sra_epi32(lo, shift), bias);
    hi = _mm256_sub_epi32(_mm256_sra_epi32(hi, shift), bias);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out0), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out1), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// sampleMCU with every line's samples gathered by shuffles and converted
// eight at a time (sixteen luma samples at once where chroma is halved
// across, the chroma samples being every second of them); tables whose
// factors do not fit 16 bits go to it.
template <int N, int PR, int PG, int PB, int HS, int VS>
JPG_AVX2 void sampleMCUAvx2(const uint8_t *origin, int64_t stride, JPGBLOCKAREA *areas, const JPGRGBTABLES *tables,
                            int fractionBits)
{
    int32_t ky[4], kcb[4], kcr[4];
    if (!factorsOf(tables, &JPGRGBTABLES::toY, ky) || !factorsOf(tables, &JPGRGBTABLES::toCb, kcb) ||
        !factorsOf(tables, &JPGRGBTABLES::toCr, kcr)) {
        sampleMCU<N, PR, PG, PB, HS, VS>(origin, stride, areas, tables, fractionBits);
        return;
    }
    using G = Gather<N, HS>;
    // Luma: pixels 8h..8h+7 of each luma block h; chroma: every HS-th pixel.
    static constexpr G kLuma[2][3] = {{G(PR, 0, 1), G(PG, 0, 1), G(PB, 0, 1)},
                                      {G(PR, 8, 1), G(PG, 8, 1), G(PB, 8, 1)}};
    static constexpr G kChroma[3] = {G(PR, 0, HS), G(PG, 0, HS), G(PB, 0, HS)};
    const Factors fy = lanesOf(ky), fcb = lanesOf(kcb), fcr = lanesOf(kcr);
    const __m128i shift = _mm_cvtsi32_si128(fractionBits);
    for (int y = 0; y < 8 * VS; ++y) {
        const uint8_t *row = origin + int64_t{y} * stride;
        __m128i loads[G::kLoads];
        for (int j = 0; j < G::kLoads; ++j)
            loads[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + G::loadAt(j)));
        if constexpr (HS == 2) {
            static constexpr G kLine[3] = {G(PR, 0, 1, 16), G(PG, 0, 1, 16), G(PB, 0, 1, 16)};
            const __m128i r8 = gatherBytes(loads, kLine[0]), g8 = gatherBytes(loads, kLine[1]);
            const __m128i b8 = gatherBytes(loads, kLine[2]);
            int32_t *yOut = areas[0].blocks[(y >> 3) * HS] + (y & 7) * 8;
            convert16(r8, g8, b8, fy, shift, yOut, yOut + 64);
            if (y % VS != 0)
                continue;
            const __m128i even = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -128, -128, -128, -128, -128, -128, -128, -128);
            const __m128i r = _mm_cvtepu8_epi16(_mm_shuffle_epi8(r8, even));
            const __m128i g = _mm_cvtepu8_epi16(_mm_shuffle_epi8(g8, even));
            const __m128i b = _mm_cvtepu8_epi16(_mm_shuffle_epi8(b8, even));
            convert8(r, g, b, fcb, shift, areas[1].blocks[0] + (y / VS) * 8);
            convert8(r, g, b, fcr, shift, areas[2].blocks[0] + (y / VS) * 8);
            continue;
        }
        for (int h = 0; h < HS; ++h) {
            int32_t *yOut = areas[0].blocks[(y >> 3) * HS + h] + (y & 7) * 8;
            convert8(gather(loads, kLuma[h][0]), gather(loads, kLuma[h][1]), gather(loads, kLuma[h][2]), fy, shift,
                     yOut);
        }
        if (y % VS != 0)
            continue;
        const __m128i r = gather(loads, kChroma[0]), g = gather(loads, kChroma[1]), b = gather(loads, kChroma[2]);
        convert8(r, g, b, fcb, shift, areas[1].blocks[0] + (y / VS) * 8);
        convert8(r, g, b, fcr, shift, areas[2].blocks[0] + (y / VS) * 8);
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
            return e.wide && jpgAvx2Kernels() ? e.wide : e.sampler;
    return nullptr;
}
