/*
 * ycbcr.cpp - fixed-point RGB <-> YCbCr of the filters' luma mode.
 *
 * Coefficients are scaled by 1 << 16 and cut towards zero; the chroma
 * offset 128 << 16 and the rounding addend 1 << 15 are added before the
 * arithmetic shift. Products are computed directly rather than through
 * 256-entry tables: the results are the same, and with the byte positions
 * and the pixel size fixed at compile time (one instance per channel
 * sequence and pixel size) the row loops vectorise.
 */
#include "colour/ycbcr_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "colour/channel_sequence.h"
#include "colour/filters.h"
#include "frame/logger.h"

namespace {

using lvcolour::channelLayout;

constexpr long kCoefficientShift = 16;
constexpr int32_t kHalf = 32768;
constexpr int32_t kChromaOffset = 128 * 65536;

inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

template <int Seq, int Ch>
void toYCbCr(const uint8_t *s, uint8_t *d, long width)
{
    constexpr auto L = channelLayout(Seq);
    for (long x = 0; x < width; ++x, s += Ch, d += Ch) {
        const int32_t R = s[L.r], G = s[L.g], B = s[L.b];
        d[0] = clampByte((19595 * R + 38469 * G + 7471 * B + kHalf) >> 16);
        d[1] = clampByte((-11058 * R - 21709 * G + 32768 * B + kChromaOffset + kHalf) >> 16);
        d[2] = clampByte((32768 * R - 27439 * G - 5328 * B + kChromaOffset + kHalf) >> 16);
    }
}

template <int Seq, int Ch>
void toLuma(const uint8_t *s, uint8_t *y, long width)
{
    constexpr auto L = channelLayout(Seq);
    for (long x = 0; x < width; ++x, s += Ch)
        y[x] = clampByte((19595 * s[L.r] + 38469 * s[L.g] + 7471 * s[L.b] + kHalf) >> 16);
}

template <int Seq, int Ch>
void toRGB(const uint8_t *s, uint8_t *d, long width)
{
    constexpr auto L = channelLayout(Seq);
    // A zero byte outside the pixel (three-byte pixels) is not written.
    constexpr int zero = L.zero < Ch ? L.zero : -1;
    for (long x = 0; x < width; ++x, s += Ch, d += Ch) {
        const int32_t Y = s[0] * 65536, Cb = s[1] - 128, Cr = s[2] - 128;
        const uint8_t R = clampByte((Y + 91881 * Cr + kHalf) >> 16);
        const uint8_t G = clampByte((Y - 22553 * Cb - 46801 * Cr + kHalf) >> 16);
        const uint8_t B = clampByte((Y + 116129 * Cb + kHalf) >> 16);
        if constexpr (zero >= 0)
            d[zero] = 0;
        d[L.r] = R;
        d[L.g] = G;
        d[L.b] = B;
    }
}

using RowFn = void (*)(const uint8_t *, uint8_t *, long);

/* One instance per sequence and pixel size (3 or 4 bytes); sequence 5
 * does not fit three-byte pixels and has none. */
#define LV_ROW_TABLE(fn)                                                                                               \
    std::array<std::array<RowFn, 2>, 6>                                                                                \
    {                                                                                                                  \
        {                                                                                                              \
            {fn<0, 3>, fn<0, 4>}, {fn<1, 3>, fn<1, 4>}, {fn<2, 3>, fn<2, 4>}, {fn<3, 3>, fn<3, 4>},                    \
                {fn<4, 3>, fn<4, 4>},                                                                                  \
            {                                                                                                          \
                nullptr, fn<5, 4>                                                                                      \
            }                                                                                                          \
        }                                                                                                              \
    }

const auto kToYCbCr = LV_ROW_TABLE(toYCbCr);
const auto kToRGB = LV_ROW_TABLE(toRGB);
const auto kToLuma = LV_ROW_TABLE(toLuma);

#undef LV_ROW_TABLE

RowFn rowFunction(const std::array<std::array<RowFn, 2>, 6> &table, long seq, long channels)
{
    if (channels != 3 && channels != 4)
        return nullptr;
    return table[seq >= 0 && seq <= 5 ? seq : 0][channels - 3];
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

int convert(const char *function, const std::array<std::array<RowFn, 2>, 6> &table, const Conversion &c)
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

bool rgbRowToYCbCr(const uint8_t *src, uint8_t *dst, long width, long seq, long channels)
{
    const RowFn fn = rowFunction(kToYCbCr, seq, channels);
    if (fn != nullptr)
        fn(src, dst, width);
    return fn != nullptr;
}

bool yCbCrRowToRGB(const uint8_t *src, uint8_t *dst, long width, long seq, long channels)
{
    const RowFn fn = rowFunction(kToRGB, seq, channels);
    if (fn != nullptr)
        fn(src, dst, width);
    return fn != nullptr;
}

bool rgbRowToLuma(const uint8_t *src, uint8_t *luma, long width, long seq, long channels)
{
    const RowFn fn = rowFunction(kToLuma, seq, channels);
    if (fn != nullptr)
        fn(src, luma, width);
    return fn != nullptr;
}

} // namespace lvcolour
