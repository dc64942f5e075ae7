// JPGSampling.cpp - the encoder's input side: padding of rows to whole
// MCUs and the fetch of one MCU's blocks with colour conversion.
//
//   jpgSetBuffer, jpgCreateRGBToYCbCr, jpgSampling_C3, jpgSampling_C1,
//   jpgSelectSampler_C3
#include <cstring>

#include "JPGCodec.h"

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

void jpgSampling_C1(const uint8_t *origin, JPGBLOCKAREA *area, int bytesPerPixel, int64_t stride,
                    const JPGCODEC *record)
{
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

struct SamplerEntry {
    int bytesPerPixel, r, g, b, h, v;
    JPGSAMPLER sampler;
};

template <int N, int PR, int PG, int PB>
constexpr SamplerEntry entry(int h, int v, JPGSAMPLER s)
{
    return {N, PR, PG, PB, h, v, s};
}

// Every layout of jpgGetRGBChannelSequence (RGB, BGR; four bytes with the
// fourth byte last or first) with every luma size.
#define MRZ_SAMPLERS(N, R, G, B)                                                                                       \
    entry<N, R, G, B>(1, 1, sampleMCU<N, R, G, B, 1, 1>), entry<N, R, G, B>(2, 1, sampleMCU<N, R, G, B, 2, 1>),        \
        entry<N, R, G, B>(1, 2, sampleMCU<N, R, G, B, 1, 2>), entry<N, R, G, B>(2, 2, sampleMCU<N, R, G, B, 2, 2>)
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
            return e.sampler;
    return nullptr;
}
