/*
 * filter_forms.cpp - the library forms of blur, sharpen and unsharp mask.
 *
 * Each form smooths a copy of the image with a fixed kernel and computes
 * every output pixel from the source value s and the smoothed value b with
 * a gain G = amount * 4096 / 100:
 *   blur     min((G b + (4096 - G) s + 2048) >> 12, 255)
 *   sharpen  clamp(s + ((G (s - b) + 2048) >> 12))
 *   unsharp  s where |s - b| is below the threshold, else as sharpen
 * Colour images are filtered per channel (sequence 0) or on luma only.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "colour/channel_sequence.h"
#include "colour/convolution_rows.h"
#include "colour/filters.h"
#include "colour/work_buffer.h"
#include "colour/ycbcr_rows.h"
#include "frame/logger.h"
#include "primitives/processor_kernels.h"

using lvcolour::WorkBuffer;

namespace {

enum class Rule {
    Blur,
    Sharpen,
    Unsharp
};

struct FormArgs {
    const uint8_t *src;
    uint8_t *dst;
    long seq, bits, channels, width, height, srcBpl, dstBpl, kernelType, radius, threshold, amount;
};

FormArgs formArgs(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &f, long threshold)
{
    const long bits = src.bitsPerPixel % 8 == 0 ? 8 : src.bitsPerPixel;
    return {src.pixels, dst.pixels, src.channelOrder, bits,       src.bitsPerPixel / 8,
            src.width,  src.height, src.stride,       dst.stride, f.lKernelType,
            f.lRadius,  threshold,  f.lAmount};
}

inline int32_t clampByte(int32_t v) { return std::clamp(v, 0, 255); }

/* One filtered value from the source s and the smoothed b. */
template <Rule R>
inline uint8_t filtered(int32_t s, int32_t b, int32_t gain)
{
    if constexpr (R == Rule::Blur)
        return static_cast<uint8_t>(std::min((gain * b + (4096 - gain) * s + 2048) >> 12, 255));
    else
        return static_cast<uint8_t>(clampByte(s + ((gain * (s - b) + 2048) >> 12)));
}

long maxAmount(Rule rule) { return rule == Rule::Blur ? 100 : 400; }

int checkArgs(Rule rule, const FormArgs &a, bool colour)
{
    if (a.src == nullptr || a.dst == nullptr)
        return -10;
    const bool channelsOk = colour ? (a.channels == 3 || a.channels == 4) : a.channels == 1;
    const bool bad =
        !channelsOk || a.bits != 8 || a.height <= 0 || a.width <= 0 || a.srcBpl <= 0 || a.dstBpl <= 0 ||
        a.srcBpl < a.width * a.channels || a.dstBpl < a.width * a.channels || (colour && (a.seq < 0 || a.seq > 5)) ||
        (colour && a.seq != 0 && !lvcolour::channelLayout(a.seq).fits(static_cast<int>(a.channels))) ||
        (a.kernelType != LVF_KERNEL_BOX && a.kernelType != LVF_KERNEL_SMOOTH) || a.radius < 1 || a.radius > 7 ||
        a.amount < 0 || a.amount > maxAmount(rule) || (rule == Rule::Unsharp && (a.threshold < 0 || a.threshold > 256));
    return bad ? -2 : 0;
}

void copyRows(const FormArgs &a)
{
    if (a.src == a.dst)
        return;
    for (long y = 0; y < a.height; ++y)
        std::memmove(a.dst + y * a.dstBpl, a.src + y * a.srcBpl, static_cast<size_t>(a.width * a.channels));
}

/* One gray row from its source row s and smoothed row b; written once,
 * with a plain and an AVX2 instance (integer arithmetic, the same bytes). */
template <Rule R>
__attribute__((always_inline)) inline void grayRowBody(const uint8_t *s, const uint8_t *b, uint8_t *d, long width,
                                                       int32_t threshold, int32_t gain)
{
    for (long x = 0; x < width; ++x) {
        const int32_t sv = s[x], bv = b[x];
        if constexpr (R == Rule::Unsharp)
            d[x] = std::abs(sv - bv) < threshold ? static_cast<uint8_t>(sv) : filtered<R>(sv, bv, gain);
        else
            d[x] = filtered<R>(sv, bv, gain);
    }
}

using GrayRowFn = void (*)(const uint8_t *, const uint8_t *, uint8_t *, long, int32_t, int32_t);

template <Rule R>
void grayRowPlain(const uint8_t *s, const uint8_t *b, uint8_t *d, long width, int32_t threshold, int32_t gain)
{
    grayRowBody<R>(s, b, d, width, threshold, gain);
}

#if defined(__x86_64__)
template <Rule R>
LV_AVX2 void grayRowAvx2(const uint8_t *s, const uint8_t *b, uint8_t *d, long width, int32_t threshold, int32_t gain)
{
    grayRowBody<R>(s, b, d, width, threshold, gain);
}
#endif

template <Rule R>
GrayRowFn grayRowFor()
{
#if defined(__x86_64__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2))
        return grayRowAvx2<R>;
#endif
    return grayRowPlain<R>;
}

/* Channel by channel (sequence 0): bytes 0..2 of every output pixel from
 * the source and its smoothed channels; the fourth byte of a new output is
 * the source's. */
template <Rule R>
void applyColour(const FormArgs &a, const uint8_t *smooth, int32_t gain)
{
    const long ch = a.channels;
    const int32_t threshold = static_cast<int32_t>(a.threshold);
    const bool copyFourth = ch == 4 && a.dst != a.src;
    for (long y = 0; y < a.height; ++y) {
        const uint8_t *s = a.src + y * a.srcBpl;
        const uint8_t *b = smooth + y * a.width * ch;
        uint8_t *d = a.dst + y * a.dstBpl;
        for (long x = 0; x < a.width; ++x, s += ch, b += ch, d += ch) {
            const int32_t s0 = s[0], s1 = s[1], s2 = s[2], s3 = ch == 4 ? s[3] : 0;
            bool change = true;
            if constexpr (R == Rule::Unsharp)
                change = std::abs(s0 - b[0]) + std::abs(s1 - b[1]) + std::abs(s2 - b[2]) >= threshold * ch;
            d[0] = change ? filtered<R>(s0, b[0], gain) : static_cast<uint8_t>(s0);
            d[1] = change ? filtered<R>(s1, b[1], gain) : static_cast<uint8_t>(s1);
            d[2] = change ? filtered<R>(s2, b[2], gain) : static_cast<uint8_t>(s2);
            if (copyFourth)
                d[3] = static_cast<uint8_t>(s3);
        }
    }
}

/* Luma mode, one row in one pass: each source pixel goes to Y, Cb and Cr,
 * Y takes the rule against the smoothed luma, and the pixel goes back to
 * RGB in the output: the sequence's zero byte cleared, a fourth byte the
 * layout does not use copied from the source. Every source byte of a pixel
 * is read before its output is written, so the row may be filtered in
 * place. Written once and instantiated plain and inside AVX2 functions,
 * where the interleaved bytes run in vector lanes (integer arithmetic, the
 * same bytes). */
template <Rule R, int Seq, int Ch>
__attribute__((always_inline)) inline void lumaRowBody(const uint8_t *s, const uint8_t *b, uint8_t *d, long width,
                                                       int32_t threshold, int32_t gain)
{
    constexpr auto L = lvcolour::channelLayout(Seq);
    constexpr int zero = L.zero < Ch ? L.zero : -1;
    constexpr bool copyFourth = Ch == 4 && zero != 3 && L.r != 3 && L.g != 3 && L.b != 3;
    for (long x = 0; x < width; ++x, s += Ch, d += Ch) {
        const lvcolour::YCbCrPixel p = lvcolour::pixelToYCbCr(s[L.r], s[L.g], s[L.b]);
        const uint8_t fourth = copyFourth ? s[3] : 0;
        const int32_t sv = p.y, bv = b[x];
        uint8_t y = filtered<R>(sv, bv, gain);
        if constexpr (R == Rule::Unsharp)
            y = std::abs(sv - bv) < threshold ? p.y : y;
        const lvcolour::RGBPixel out = lvcolour::pixelToRGB(y, p.cb, p.cr);
        if constexpr (zero >= 0)
            d[zero] = 0;
        d[L.r] = out.r;
        d[L.g] = out.g;
        d[L.b] = out.b;
        if constexpr (copyFourth)
            d[3] = fourth;
    }
}

using LumaRowFn = void (*)(const uint8_t *, const uint8_t *, uint8_t *, long, int32_t, int32_t);

template <Rule R, int Seq, int Ch>
void lumaRowPlain(const uint8_t *s, const uint8_t *b, uint8_t *d, long width, int32_t threshold, int32_t gain)
{
    lumaRowBody<R, Seq, Ch>(s, b, d, width, threshold, gain);
}

#if defined(__x86_64__)
template <Rule R, int Seq, int Ch>
LV_AVX2 void lumaRowAvx2(const uint8_t *s, const uint8_t *b, uint8_t *d, long width, int32_t threshold, int32_t gain)
{
    lumaRowBody<R, Seq, Ch>(s, b, d, width, threshold, gain);
}
#endif

/* The luma row of a sequence (1..5) and pixel size (3 or 4 bytes); null
 * where the sequence's bytes do not fit the pixel. */
template <Rule R>
LumaRowFn lumaRowFor(long seq, long channels)
{
    using Table = std::array<std::array<LumaRowFn, 2>, 6>;
#define LV_LUMA_TABLE(fn)                                                                                              \
    Table                                                                                                              \
    {                                                                                                                  \
        {                                                                                                              \
            {nullptr, nullptr}, {fn<R, 1, 3>, fn<R, 1, 4>}, {fn<R, 2, 3>, fn<R, 2, 4>}, {fn<R, 3, 3>, fn<R, 3, 4>},    \
                {fn<R, 4, 3>, fn<R, 4, 4>},                                                                            \
            {                                                                                                          \
                nullptr, fn<R, 5, 4>                                                                                   \
            }                                                                                                          \
        }                                                                                                              \
    }
    static constexpr Table plain = LV_LUMA_TABLE(lumaRowPlain);
#if defined(__x86_64__)
    static constexpr Table avx2 = LV_LUMA_TABLE(lumaRowAvx2);
#else
    static constexpr Table avx2 = plain;
#endif
#undef LV_LUMA_TABLE
    if (seq < 1 || seq > 5 || (channels != 3 && channels != 4))
        return nullptr;
    return (lvprim::runsKernels(lvprim::InstructionSet::Avx2) ? avx2 : plain)[size_t(seq)][size_t(channels - 3)];
}

template <Rule R>
int runForm(const char *function, const FormArgs &a, bool colour)
{
    MDBG(3, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, function);
    int code = checkArgs(R, a, colour);
    if (code < 0) {
        if (R == Rule::Blur && code == -2)
            MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", __FILE_NAME__, __LINE__, function);
        else
            MDBG(1, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, __LINE__, function);
    } else if (a.amount == 0) {
        copyRows(a);
        code = 1;
    } else {
        std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> kernel{};
        long kw = 0, kh = 0, ks = 0;
        code = fGetFixedFilter(kernel.data(), &kw, &kh, &ks, a.kernelType, a.radius, LVF_KERNEL_SHIFT);
        const int32_t gain = static_cast<int32_t>(a.amount * 4096 / 100);
        const bool luma = colour && a.seq != 0;
        const long ch = a.channels;
        // Gray and luma mode apply their rule to each row as soon as its
        // smoothed row is complete; channel by channel needs the three
        // smoothed channels of the whole pixel and smooths a full copy.
        WorkBuffer smooth;
        const bool perChannel = colour && !luma;
        if (code > 0 && perChannel) {
            smooth = WorkBuffer(static_cast<uint64_t>(a.width) * a.height, ch);
            if (!smooth)
                code = -9;
        }
        const int32_t threshold = static_cast<int32_t>(a.threshold);
        if (code > 0 && !colour) {
            const GrayRowFn grayRow = grayRowFor<R>();
            code = lvcolour::convolveRows(
                kernel.data(), static_cast<int>(kw), static_cast<int>(kh), LVF_KERNEL_SHIFT, a.width, a.height,
                [&](int64_t y, uint8_t *row) { std::memcpy(row, a.src + y * a.srcBpl, static_cast<size_t>(a.width)); },
                [&](int64_t y, const uint8_t *b) {
                    grayRow(a.src + y * a.srcBpl, b, a.dst + y * a.dstBpl, a.width, threshold, gain);
                });
        } else if (code > 0 && luma) {
            // checkArgs has refused the sequences whose bytes do not fit.
            const LumaRowFn lumaRow = lumaRowFor<R>(a.seq, ch);
            code = lvcolour::convolveRows(
                kernel.data(), static_cast<int>(kw), static_cast<int>(kh), LVF_KERNEL_SHIFT, a.width, a.height,
                [&](int64_t y, uint8_t *row) { lvcolour::rgbRowToLuma(a.src + y * a.srcBpl, row, a.width, a.seq, ch); },
                [&](int64_t y, const uint8_t *b) {
                    lumaRow(a.src + y * a.srcBpl, b, a.dst + y * a.dstBpl, a.width, threshold, gain);
                });
        } else if (code > 0) {
            for (long c = 0; c < 3 && code > 0; ++c)
                code = fConvolveAtCenter_8u(
                    {a.src + c, a.width, a.height, a.srcBpl, static_cast<int32_t>(8 * ch)},
                    {smooth.as() + c, a.width, a.height, a.width * ch, static_cast<int32_t>(8 * ch)},
                    {kernel.data(), kw, kh, ks, LVF_KERNEL_SHIFT});
            if (code > 0)
                applyColour<R>(a, smooth.as(), gain);
        }
        if (code == -9)
            MDBG(1, "", "",
                 R == Rule::Blur && colour ? "[%s:%d] %s Error!! Allocate memory failed!!\n" : "[%s:%d] %s Error!!\n",
                 __FILE_NAME__, __LINE__, function);
    }
    MDBG(3, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, function, code);
    return code;
}

} // namespace

int LVFBlur_8u_C1(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter)
{
    return runForm<Rule::Blur>(__func__, formArgs(src, dst, filter, 0), false);
}

int LVFBlur_8u_C3(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter)
{
    return runForm<Rule::Blur>(__func__, formArgs(src, dst, filter, 0), true);
}

int LVFSharpen_8u_C1(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter)
{
    return runForm<Rule::Sharpen>(__func__, formArgs(src, dst, filter, 0), false);
}

int LVFSharpen_8u_C3(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter)
{
    return runForm<Rule::Sharpen>(__func__, formArgs(src, dst, filter, 0), true);
}

int LVFUnsharpMask_8u_C1(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter)
{
    return runForm<Rule::Unsharp>(__func__, formArgs(src, dst, filter, filter.lDiffThreshold), false);
}

int LVFUnsharpMask_8u_C3(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter)
{
    return runForm<Rule::Unsharp>(__func__, formArgs(src, dst, filter, filter.lDiffThreshold), true);
}
