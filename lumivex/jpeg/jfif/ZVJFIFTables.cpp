// ZVJFIFTables.cpp - quantisation tables, restart interval and codes of the
// driver's edition of the JFIF writer (see jfif/JFIFWriter.h).

#include "jfif/JFIFWriter.h"

#include "codec/JPGQuantBases.h"
#include "zvlld/zvstatus.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zvlld {

namespace {

// Largest luminance value per position of the level tables.
constexpr std::array<uint8_t, 64> kLumaCap = {
    48,  50,  54,  60,  68, 76,  84,  96,  50,  54,  60,  68,  76, 84,  96,  104, 54,  60,  68,  76, 84,  104,
    104, 104, 60,  68,  76, 84,  104, 112, 112, 112, 68,  76,  84, 104, 120, 120, 120, 120, 76,  84, 104, 120,
    120, 120, 128, 128, 84, 104, 104, 112, 120, 128, 128, 128, 96, 104, 104, 112, 120, 128, 128, 128};

// GetVersion copies exactly six characters, so a longer text here needs its count and return value
// changed too.
constexpr char kVersion[] = "1.48.0";

// One scaled value: trunc((offset + base) / factor) within 4..255.
uint8_t Scaled(float offset, uint8_t base, float factor)
{
    // With an offset of trunc(factor) - 1 the division rounds up for whole factors: base 99,
    // factor 5 gives (4 + 99) / 5 = 20.6, kept as 20. Both limits are tested on the float, before
    // the narrowing cast could wrap.
    const float v = (offset + static_cast<float>(base)) / factor;
    if (v > 255.0f)
        return 255;
    if (v < 4.0f)
        return 4;
    return static_cast<uint8_t>(static_cast<int>(v));
}

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

} // namespace

// Returns 6 even when size cut the copy short. The text is zero-terminated only from size 7
// upwards.
int ZVJFIFGetVersion(int size, char *text)
{
    if (text == nullptr || size < 1)
        return 0;
    std::memset(text, 0, static_cast<size_t>(size));
    std::memcpy(text, kVersion, std::min<size_t>(static_cast<size_t>(size), 6));
    return 6;
}

// A higher level raises the factor and so lowers the table values; a page of more blocks does the
// opposite. With one channel the sampling code is not checked.
int ZVJFIFGetQuantTb(int level, int channels, int sampling, int docWidth, int docHeight, uint8_t *luma, uint8_t *chroma)
{
    if (luma == nullptr || chroma == nullptr || (channels != 1 && channels != 3))
        return kJFIFWrongArg;
    float base;
    if (channels == 1 || sampling == 0)
        base = 1215000.0f;
    else if (sampling == 1 || sampling == 2)
        base = 1944000.1f;
    else if (sampling == 3)
        base = 3645000.0f;
    else
        return kJFIFWrongArg;
    const int64_t blocks = int64_t{CeilDiv(std::max(docHeight, 0), 8)} * CeilDiv(std::max(docWidth, 0), 8);
    // Pages below 40000 blocks, such as 1600 x 1600 pixels, count as that many, which also keeps
    // an empty page from dividing by zero.
    const float divisor = static_cast<float>(std::max<int64_t>(blocks, 40000));
    float factor = base / divisor * static_cast<float>(std::max(level, 1)) / 6.0f;
    bool offsetFlag;
    if (factor > 255.0f) {
        factor = 255.0f;
        offsetFlag = true;
    } else if (factor < 1.0f) {
        factor = 1.0f;
        offsetFlag = false;
    } else {
        offsetFlag = factor > 1.0f;
    }
    const float offset = offsetFlag ? static_cast<float>(static_cast<int>(factor) - 1) : 0.0f;
    for (int i = 0; i < 64; ++i) {
        // Only luminance is capped per position; chrominance can reach 255.
        luma[i] = std::min(Scaled(offset, kJpgBaseLuminance[i], factor), kLumaCap[i]);
        chroma[i] = Scaled(offset, kJpgBaseChrominance[i], factor);
    }
    return kJFIFOk;
}

// Maps quality to a factor without looking at page size. Unlike the level tables, no luminance cap
// applies, and unknown sampling codes share 0.43.
int ZVJFIFGetQuantTbQuality(int quality, int sampling, int channels, uint8_t *luma, uint8_t *chroma)
{
    if (luma == nullptr || chroma == nullptr)
        return kJFIFWrongArg;
    float k;
    if (channels == 3)
        k = sampling == 0 ? 0.25f : sampling == 3 ? 0.8f : 0.43f;
    else
        k = 0.6f;
    // Quality 50 gives q = 30, e = 20 * 0.4 + 12 = 20 and, for three channels at sampling 0,
    // factor 5 with offset 4. The pieces meet near 12, 22 and 30, so changing one slope means
    // moving the next constant.
    const int q = quality * 60 / 100;
    float e;
    if (q <= 10)
        e = static_cast<float>(static_cast<int>((q + 40) * 0.22f * 100)) / 100 + 1;
    else if (q <= 35)
        e = static_cast<float>(static_cast<int>((q - 10) * 0.4f * 100)) / 100 + 12;
    else if (q <= 50)
        e = static_cast<float>(static_cast<int>((q - 35) * 0.53333336f * 100)) / 100 + 22;
    else
        e = static_cast<float>(static_cast<int>((q - 50) * 0.7f)) + 30;
    const float factor = k * e;
    const float offset = factor > 1.0f ? static_cast<float>(static_cast<int>(factor) - 1) : 0.0f;
    for (int i = 0; i < 64; ++i) {
        luma[i] = Scaled(offset, kJpgBaseLuminance[i], factor);
        chroma[i] = Scaled(offset, kJpgBaseChrominance[i], factor);
    }
    return kJFIFOk;
}

int ZVJFIFGetDRI(int sampling, int bitsPerPixel, int width, int stripHeight, int32_t *dri)
{
    // Every refusal through here leaves 0 in the output, if there is one.
    auto fail = [&](int code) {
        if (dri != nullptr)
            *dri = 0;
        return code;
    };
    // Tested before the null check, so bi-level input reports "not supported" even without an
    // output pointer.
    if (bitsPerPixel == 1)
        return fail(kJFIFNotSupport);
    if (dri == nullptr || width < 1 || stripHeight < 1 || (bitsPerPixel != 8 && bitsPerPixel != 24))
        return fail(kJFIFWrongArg);
    int mcuWidth = 8, mcuHeight = 8;
    if (bitsPerPixel == 24) {
        switch (sampling) {
        case 0: break;
        case 1: mcuWidth = 16; break;
        case 2: mcuHeight = 16; break;
        case 3: mcuWidth = mcuHeight = 16; break;
        default: return fail(kJFIFWrongArg);
        }
    }
    if (stripHeight % mcuHeight != 0)
        return fail(kJFIFWrongArg);
    // For 24 bits, sampling 3, width 1700 and 64 lines: 4 rows of 107 MCUs, 428. A partial MCU at
    // the right edge counts as whole.
    const int64_t count = int64_t{CeilDiv(stripHeight, mcuHeight)} * CeilDiv(width, mcuWidth);
    *dri = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    // A count too large for the 16-bit restart interval is still stored, so callers must test the
    // result before using it.
    return count >= 65536 ? kJFIFInvalidMCUCount : kJFIFOk;
}

int32_t AnalyzeZVJFIFWriterErr(int error)
{
    // Writer results -8 .. -1, in that order.
    static constexpr int32_t kCodes[8] = {-UVAR_PARAMETER_CHECK_ERROR,  -UVAR_UNKNOW_ERROR,
                                          -UVAR_ALLOCATE_MEMORY_FAILED, -UVAR_ALLOCATE_MEMORY_FAILED,
                                          -UVAR_UNKNOW_ERROR,           -UVAR_PARAMETER_CHECK_ERROR,
                                          -UVAR_UNKNOW_ERROR,           -UVAR_PARAMETER_CHECK_ERROR};
    // -8 picks entry 0 and -1 entry 7; anything outside that range, success included, becomes 0.
    return error >= -8 && error <= -1 ? kCodes[error + 8] : 0;
}

} // namespace zvlld
