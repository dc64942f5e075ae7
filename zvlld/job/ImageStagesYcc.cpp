// ImageStagesYcc.cpp - luma/chroma stages: the R2 2 x 2 block format to and
// from interleaved colour, and the Pipit line-pair format (two luma planes
// sharing one Cb and one Cr plane) to colour or to gray.
//
// The inverse conversion runs in integers with the coefficients scaled by
// 2000; the weights Kr, Kg, Kb come from the record.

#include "job/ImageStages.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zvlld::stages {

namespace {

constexpr int kScale = 2000;

// Factors of Cr and Cb for each output colour, multiplied by kScale; crG and cbG are zero or
// negative.
struct YccCoefficients {
    int crR = 0, crG = 0, cbG = 0, cbB = 0;
};

// Weights that make a coefficient infinite are no weights.
bool MakeCoefficients(CImageProcess_StageInformation &s, double kr, double kg, double kb, YccCoefficients *c)
{
    // Keeps the division by kg below finite. A NaN weight fails every comparison and is refused as
    // well.
    if (!RequireStageRecord(s, kr >= 0.0 && kr < 1.0 && kb >= 0.0 && kb < 1.0 && kg > 0.001 && kg <= 1.0))
        return false;
    // For kr = kb = 0.25 and kg = 0.5 the results are crR 3000, crG -1500, cbG -1500 and cbB 3000.
    c->crR = static_cast<int>((2 - 2 * kr) * kScale);
    c->crG = static_cast<int>(-2 * kr * (1 - kr) / kg * kScale);
    c->cbG = static_cast<int>(-2 * kb * (1 - kb) / kg * kScale);
    c->cbB = static_cast<int>((2 - 2 * kb) * kScale);
    return true;
}

struct Rgb {
    int r, g, b;
};

// Expects cr and cb with the 128 offset already removed. With the factors 3000 and -1500, y 100,
// cr 20 and cb 0 give r 130, g 85 and b 100. Results may leave 0..255, so callers must clamp them.
inline Rgb InverseYcc(const YccCoefficients &c, int y, int cr, int cb)
{
    return {(c.crR * cr + kScale * y) / kScale, (kScale * y + c.crG * cr + c.cbG * cb) / kScale,
            (kScale * y + c.cbB * cb) / kScale};
}

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct R2State : ImageStageState {
    YccCoefficients c;
};

// Lookup from -384..639 to a clamped (and gamma-mapped) byte, per channel.
constexpr int kLutLow = -384;
constexpr int kLutSize = 1024;

// Gamma is built into the tables by the init function, so the conversion loop needs just one
// lookup per sample.
struct PipitState : ImageStageState {
    YccCoefficients c;
    std::array<std::array<uint8_t, kLutSize>, 3> lut{};
};

} // namespace

void InitR2YCCToC24(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_YCCToC24>();
    // Pixel divides the input size in DoR2YCCToC24 and so must not be zero.
    if (!RequireStageRecord(s, p.Pixel != 0))
        return;
    auto state = std::make_unique<R2State>();
    // On refused weights the local state is dropped and s.State is left as it was.
    if (!MakeCoefficients(s, p.fYCCRPart, p.fYCCGPart, p.fYCCBPart, &state->c))
        return;
    s.State = std::move(state);
}

void DoR2YCCToC24(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_YCCToC24>();
    const auto &c = s.StateAs<R2State>().c;
    // A block of 6 bytes, four luma and then Cr and Cb, covers 2 x 2 pixels. A pair of lines with
    // an even Pixel thus takes 3 bytes per column, half of its size as colour.
    const uint64_t pairBytes = uint64_t{p.Pixel} * 3;
    const uint64_t pairs = s.InputSize / pairBytes;
    const uint64_t outLine = uint64_t{p.Pixel} * 3;
    if (!CImageProcess::ResizeStageBuffer(s, pairs * 2 * outLine))
        return;
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        const uint8_t *block = s.Input + pair * pairBytes;
        uint8_t *lineA = s.Output + pair * 2 * outLine;
        uint8_t *lineB = lineA + outLine;
        for (uint32_t x = 0; x + 1 < p.Pixel; x += 2, block += 6) {
            const int cr = block[4] - 128, cb = block[5] - 128;
            const uint8_t luma[4] = {block[0], block[1], block[2], block[3]};
            // Luma runs down the columns: top left, bottom left, top right, bottom right.
            // DoC24ToR2YCC writes the same order, and the two must stay in step.
            uint8_t *target[4] = {lineA + 3 * x, lineB + 3 * x, lineA + 3 * (x + 1), lineB + 3 * (x + 1)};
            for (int k = 0; k < 4; ++k) {
                const Rgb v = InverseYcc(c, luma[k], cr, cb);
                const uint8_t rgb[3] = {Clamp255(v.r), Clamp255(v.g), Clamp255(v.b)};
                // The clamped value is the table index, so clamping has to come first. The colour
                // tables start at index 1.
                for (int ch = 0; ch < 3; ++ch)
                    target[k][ch] = p.blApplyGamma ? p.bGammaTable[ch + 1][rgb[ch]] : rgb[ch];
            }
        }
    }
    s.OutputSize = static_cast<uint32_t>(pairs * 2 * outLine);
}

void InitC24ToR2YCC(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_C24ToR2YCC>();
    // DoC24ToR2YCC divides by 2 - 2 * weight, which would be zero for a weight of 1. No state is
    // set up, as that stage reads all it needs from the record.
    RequireStageRecord(s, p.Pixel != 0 && p.fYCCRPart < 1.0 && p.fYCCBPart < 1.0);
}

void DoC24ToR2YCC(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_C24ToR2YCC>();
    const double kr = p.fYCCRPart, kg = p.fYCCGPart, kb = p.fYCCBPart;
    const uint64_t lineBytes = uint64_t{p.Pixel} * 3;
    const uint64_t pairs = s.InputSize / lineBytes / 2;
    if (!CImageProcess::ResizeStageBuffer(s, s.InputSize / 2))
        return;
    // OutputSize below counts half of the input even when an unpaired last line fills no block;
    // such bytes go out as zero.
    std::memset(s.Output, 0, s.InputSize / 2);
    uint8_t *out = s.Output;
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        const uint8_t *lineA = s.Input + pair * 2 * lineBytes;
        const uint8_t *lineB = lineA + lineBytes;
        for (uint32_t x = 0; x + 1 < p.Pixel; x += 2) {
            const uint8_t *px[4] = {lineA + 3 * x, lineB + 3 * x, lineA + 3 * (x + 1), lineB + 3 * (x + 1)};
            int crSum = 0, cbSum = 0;
            for (int k = 0; k < 4; ++k) {
                const double y = kr * px[k][0] + kg * px[k][1] + kb * px[k][2];
                *out++ = y > 255 ? 255 : y < 0 ? 0 : static_cast<uint8_t>(static_cast<int>(y));
                // The 128 is subtracted here and the wrap to a byte turns it into the usual
                // offset. Four pixels with no colour difference sum to -512, the mean is -128, and
                // the cast stores 128.
                crSum += static_cast<int>((px[k][0] - y) / (2 - 2 * kr) - 128);
                cbSum += static_cast<int>((px[k][2] - y) / (2 - 2 * kb) - 128);
            }
            *out++ = static_cast<uint8_t>(crSum / 4);
            *out++ = static_cast<uint8_t>(cbSum / 4);
        }
    }
    s.OutputSize = s.InputSize / 2;
}

void InitPipitYCC422ToC24(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_YCCToC24>();
    if (!RequireStageRecord(s, p.Pixel != 0))
        return;
    auto state = std::make_unique<PipitState>();
    if (!MakeCoefficients(s, p.fYCCRPart, p.fYCCGPart, p.fYCCBPart, &state->c))
        return;
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < kLutSize; ++i) {
            // The index is shifted by 384: entry 0 stands for -384 and holds what 0 gives, entry
            // 384 stands for 0, and entry 639 for 255.
            const uint8_t v = Clamp255(i + kLutLow);
            state->lut[ch][i] = p.blApplyGamma ? p.bGammaTable[ch + 1][v] : v;
        }
    s.State = std::move(state);
}

void DoPipitYCC422ToC24(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_YCCToC24>();
    const auto &st = s.StateAs<PipitState>();
    const uint32_t n = p.Pixel;
    // A line pair is four rows of n bytes: luma, luma, Cb, Cr.
    const uint64_t pairs = s.InputSize / (uint64_t{n} * 4);
    const uint64_t outLine = uint64_t{n} * 3;
    if (!CImageProcess::ResizeStageBuffer(s, pairs * 2 * outLine))
        return;
    // Values beyond the table take its end entries, which equal those for 0 and 255, so the result
    // is the same as clamping first.
    auto lookup = [&](int ch, int v) { return st.lut[ch][std::clamp(v - kLutLow, 0, kLutSize - 1)]; };
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        const uint8_t *yA = s.Input + pair * 4 * n;
        const uint8_t *yB = yA + n;
        // Cb comes before Cr here, the reverse of the R2 block.
        const uint8_t *cbPlane = yB + n;
        const uint8_t *crPlane = cbPlane + n;
        uint8_t *outA = s.Output + pair * 2 * outLine;
        uint8_t *outB = outA + outLine;
        for (uint32_t j = 0; j < n; ++j) {
            // Chroma has a sample for each column, and the two lines of the pair share it.
            const int cb = cbPlane[j] - 128, cr = crPlane[j] - 128;
            const Rgb a = InverseYcc(st.c, yA[j], cr, cb);
            const Rgb b = InverseYcc(st.c, yB[j], cr, cb);
            outA[3 * j] = lookup(0, a.r);
            outA[3 * j + 1] = lookup(1, a.g);
            outA[3 * j + 2] = lookup(2, a.b);
            outB[3 * j] = lookup(0, b.r);
            outB[3 * j + 1] = lookup(1, b.g);
            outB[3 * j + 2] = lookup(2, b.b);
        }
    }
    s.OutputSize = static_cast<uint32_t>(pairs * 2 * outLine);
}

void DoPipitYCC422ToTrueGray(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_PipitYCC422ToTrueGray>();
    // No state is used; the record alone drives this stage.
    const uint64_t pairs = s.InputSize / (uint64_t{p.Pixel} * 4);
    const uint64_t lumaBytes = uint64_t{p.Pixel} * 2;
    if (!CImageProcess::ResizeStageBuffer(s, pairs * lumaBytes))
        return;
    for (uint64_t pair = 0; pair < pairs; ++pair) {
        // The input advances by 4 * Pixel bytes per pair and the output by 2 * Pixel, so the
        // chroma rows are passed over. At 100 pixels, 400 bytes in give 200 out.
        const uint8_t *in = s.Input + pair * 2 * lumaBytes;
        uint8_t *out = s.Output + pair * lumaBytes;
        if (p.blApplyGamma) {
            // The record holds a single table here, indexed directly by the luma byte.
            for (uint64_t i = 0; i < lumaBytes; ++i)
                out[i] = p.bGammaTable[in[i]];
        } else {
            std::memcpy(out, in, lumaBytes);
        }
    }
    s.OutputSize = static_cast<uint32_t>(pairs * lumaBytes);
}

} // namespace zvlld::stages
