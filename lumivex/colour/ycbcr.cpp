/*
 * ycbcr.cpp - the filters' whole-image RGB <-> YCbCr conversions and the
 * luma row of the smoothing's source.
 *
 * The arithmetic is the pixel forms of ycbcr_rows.h: products computed
 * directly rather than through 256-entry tables give the same results,
 * and with the byte positions and the pixel size fixed at compile time
 * (one instance per channel sequence and pixel size) the row loops
 * vectorise. Each loop also has an AVX2 instance, taken where the
 * processor has it, whose interleaved loads and stores run in vector
 * lanes: integer arithmetic, the same bytes.
 */
#include "colour/ycbcr_rows.h"

#include <array>
#include <cstring>

#include "colour/channel_sequence.h"
#include "colour/filters.h"
#include "frame/logger.h"
#include "primitives/processor_kernels.h"

#if defined(__x86_64__)
#define LV_FILTER_AVX2 1
#endif

namespace {

using lvcolour::channelLayout;

constexpr long kCoefficientShift = 16;

// The loops are written once and instantiated twice: plain, and inside
// AVX2 functions where the compiler turns the interleaved bytes into
// vector lanes (the arithmetic is integer, so both give the same bytes).
#define LV_ROW_BODY __attribute__((always_inline)) inline

template <int Seq, int Ch>
LV_ROW_BODY void toYCbCrRow(const uint8_t *s, uint8_t *d, long width)
{
    constexpr auto L = channelLayout(Seq);
    for (long x = 0; x < width; ++x, s += Ch, d += Ch) {
        const lvcolour::YCbCrPixel p = lvcolour::pixelToYCbCr(s[L.r], s[L.g], s[L.b]);
        d[0] = p.y;
        d[1] = p.cb;
        d[2] = p.cr;
    }
}

template <int Seq, int Ch>
LV_ROW_BODY void toLumaRow(const uint8_t *s, uint8_t *y, long width)
{
    constexpr auto L = channelLayout(Seq);
    for (long x = 0; x < width; ++x, s += Ch)
        y[x] = lvcolour::pixelToLuma(s[L.r], s[L.g], s[L.b]);
}

template <int Seq, int Ch>
LV_ROW_BODY void toRGBRow(const uint8_t *s, uint8_t *d, long width)
{
    constexpr auto L = channelLayout(Seq);
    // A zero byte outside the pixel (three-byte pixels) is not written.
    constexpr int zero = L.zero < Ch ? L.zero : -1;
    for (long x = 0; x < width; ++x, s += Ch, d += Ch) {
        const lvcolour::RGBPixel p = lvcolour::pixelToRGB(s[0], s[1], s[2]);
        if constexpr (zero >= 0)
            d[zero] = 0;
        d[L.r] = p.r;
        d[L.g] = p.g;
        d[L.b] = p.b;
    }
}

template <int Seq, int Ch> void toYCbCr(const uint8_t *s, uint8_t *d, long width) { toYCbCrRow<Seq, Ch>(s, d, width); }
template <int Seq, int Ch> void toLuma(const uint8_t *s, uint8_t *y, long width) { toLumaRow<Seq, Ch>(s, y, width); }
template <int Seq, int Ch> void toRGB(const uint8_t *s, uint8_t *d, long width) { toRGBRow<Seq, Ch>(s, d, width); }

#ifdef LV_FILTER_AVX2
template <int Seq, int Ch>
LV_AVX2 void toYCbCrAvx2(const uint8_t *s, uint8_t *d, long width)
{
    toYCbCrRow<Seq, Ch>(s, d, width);
}
template <int Seq, int Ch>
LV_AVX2 void toLumaAvx2(const uint8_t *s, uint8_t *y, long width)
{
    toLumaRow<Seq, Ch>(s, y, width);
}
template <int Seq, int Ch>
LV_AVX2 void toRGBAvx2(const uint8_t *s, uint8_t *d, long width)
{
    toRGBRow<Seq, Ch>(s, d, width);
}
#endif

using RowFn = void (*)(const uint8_t *, uint8_t *, long);
using RowTable = std::array<std::array<RowFn, 2>, 6>;

/* One instance per sequence and pixel size (3 or 4 bytes); sequence 5
 * does not fit three-byte pixels and has none. */
#define LV_ROW_TABLE(fn)                                                                                               \
    RowTable                                                                                                           \
    {                                                                                                                  \
        {                                                                                                              \
            {fn<0, 3>, fn<0, 4>}, {fn<1, 3>, fn<1, 4>}, {fn<2, 3>, fn<2, 4>}, {fn<3, 3>, fn<3, 4>},                    \
                {fn<4, 3>, fn<4, 4>},                                                                                  \
            {                                                                                                          \
                nullptr, fn<5, 4>                                                                                      \
            }                                                                                                          \
        }                                                                                                              \
    }

/* The plain and the AVX2 instances of one conversion. */
struct RowTables {
    RowTable plain, avx2;
    const RowTable &chosen() const { return lvprim::runsKernels(lvprim::InstructionSet::Avx2) ? avx2 : plain; }
};

#ifdef LV_FILTER_AVX2
const RowTables kToYCbCr{LV_ROW_TABLE(toYCbCr), LV_ROW_TABLE(toYCbCrAvx2)};
const RowTables kToRGB{LV_ROW_TABLE(toRGB), LV_ROW_TABLE(toRGBAvx2)};
const RowTables kToLuma{LV_ROW_TABLE(toLuma), LV_ROW_TABLE(toLumaAvx2)};
#else
const RowTables kToYCbCr{LV_ROW_TABLE(toYCbCr), LV_ROW_TABLE(toYCbCr)};
const RowTables kToRGB{LV_ROW_TABLE(toRGB), LV_ROW_TABLE(toRGB)};
const RowTables kToLuma{LV_ROW_TABLE(toLuma), LV_ROW_TABLE(toLuma)};
#endif

#undef LV_ROW_TABLE
#undef LV_ROW_BODY

RowFn rowFunction(const RowTables &tables, long seq, long channels)
{
    if (channels != 3 && channels != 4)
        return nullptr;
    return tables.chosen()[seq >= 0 && seq <= 5 ? seq : 0][channels - 3];
}

/* The arguments of one conversion, as the library forms take them. */
struct Conversion {
    const uint8_t *pSrc;
    uint8_t *pDst;
    long seq, bits, channels, width, height, srcBpl, dstBpl, shift;
};

/* The common checks; 0 when the conversion should run, else the code to
 * return (1 for nothing to do or rows copied). */
int prepare(const Conversion &c, RowFn fn)
{
    const uint8_t *pSrc = c.pSrc;
    uint8_t *pDst = c.pDst;
    const long bits = c.bits, channels = c.channels, width = c.width, height = c.height;
    const long srcBpl = c.srcBpl, dstBpl = c.dstBpl, shift = c.shift;
    if (pSrc == nullptr || pDst == nullptr)
        return -10;
    if (bits != 8 || channels < 1 || shift != kCoefficientShift ||
        (width > 0 && (srcBpl < channels * width || dstBpl < channels * width)) || (channels != 1 && fn == nullptr)) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", __FILE_NAME__, __LINE__, __func__);
        return -2;
    }
    if (width <= 0 || height <= 0)
        return 1;
    if (channels == 1) {
        if (pSrc != pDst)
            for (long y = 0; y < height; ++y)
                std::memmove(pDst + y * dstBpl, pSrc + y * srcBpl, width);
        return 1;
    }
    return 0;
}

int convert(const char *function, const RowTables &table, const Conversion &c)
{
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, function);
    const RowFn fn = rowFunction(table, c.seq, c.channels);
    int code = prepare(c, fn);
    if (code == 0) {
        for (long y = 0; y < c.height; ++y)
            fn(c.pSrc + y * c.srcBpl, c.pDst + y * c.dstBpl, c.width);
        code = 1;
    }
    MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, function, code);
    return code;
}

} // namespace

int fConvertRGBToYCbCr_8u_C3(const uint8_t *pSrc, uint8_t *pDst, long lChannelSeq, long lBitsPerChannel, long lChannels,
                             long lWidth, long lHeight, long lSrcBytesPerLine, long lDstBytesPerLine, long lShift)
{
    return convert(__func__, kToYCbCr,
                   {pSrc, pDst, lChannelSeq, lBitsPerChannel, lChannels, lWidth, lHeight, lSrcBytesPerLine,
                    lDstBytesPerLine, lShift});
}

int fConvertYCbCrToRGB_8u_C3(const uint8_t *pSrc, uint8_t *pDst, long lChannelSeq, long lBitsPerChannel, long lChannels,
                             long lWidth, long lHeight, long lSrcBytesPerLine, long lDstBytesPerLine, long lShift)
{
    return convert(__func__, kToRGB,
                   {pSrc, pDst, lChannelSeq, lBitsPerChannel, lChannels, lWidth, lHeight, lSrcBytesPerLine,
                    lDstBytesPerLine, lShift});
}

namespace lvcolour {

bool rgbRowToLuma(const uint8_t *src, uint8_t *luma, long width, long seq, long channels)
{
    const RowFn fn = rowFunction(kToLuma, seq, channels);
    if (fn != nullptr)
        fn(src, luma, width);
    return fn != nullptr;
}

} // namespace lvcolour
