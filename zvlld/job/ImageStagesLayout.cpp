// ImageStagesLayout.cpp - depth, channel and layout stages: 8 to 16 bits,
// colour to gray, planar and interleaved colour, software gamma, mirror,
// padding and width changes.
//
// Lines are whole divisions of the block; bytes beyond the last whole line
// of a block are passed on unchanged by the stages whose output is as long
// as their input.

#include "job/ImageStages.h"

#include <algorithm>
#include <cstring>

namespace zvlld::stages {

namespace {

struct ColorToGrayState : ImageStageState {
    int channel = -1;        // 0..2 take one channel; -1 weighted sum
    uint32_t weight[3] = {}; // coefficients x 10000
};

// Sizes the output and copies the bytes the stage leaves alone.
bool SameSizeOutput(CImageProcess_StageInformation &s)
{
    if (!CImageProcess::ResizeStageBuffer(s, s.InputSize))
        return false;
    // Only the size is settled here. Callers write the bytes themselves and hand whatever follows
    // the last whole line to CopyTail.
    s.OutputSize = s.InputSize;
    return true;
}

// Copies the input from offset processed to the end of the block. When processed equals InputSize
// nothing is left and the copy is skipped.
void CopyTail(CImageProcess_StageInformation &s, uint64_t processed)
{
    if (processed < s.InputSize)
        std::memcpy(s.Output + processed, s.Input + processed, s.InputSize - processed);
}

// Planar colour lines (all red, all green, all blue) to interleaved ones
// (red, green, blue per pixel), or back.
void ReorderColourLines(CImageProcess_StageInformation &s, bool toInterleaved)
{
    const uint32_t pixels = s.Param<CImageProcess_Parameter_Pixel>().Pixel;
    if (!SameSizeOutput(s))
        return;
    const uint64_t lineBytes = uint64_t{pixels} * 3;
    // Pixel must not be 0 here, because the line length is the divisor; InitPixel makes that
    // check.
    const uint64_t lines = s.InputSize / lineBytes;
    for (uint64_t l = 0; l < lines; ++l) {
        const uint8_t *in = s.Input + l * lineBytes;
        uint8_t *out = s.Output + l * lineBytes;
        for (uint32_t j = 0; j < pixels; ++j)
            for (uint32_t c = 0; c < 3; ++c) {
                // With 4 pixels per line, byte c = 1 of pixel j = 2 lies at 1 * 4 + 2 = 6 in the
                // planar line and at 3 * 2 + 1 = 7 in the interleaved one. Swapping the two
                // indexes reverses the direction.
                const uint64_t planar = uint64_t{c} * pixels + j, interleaved = 3 * uint64_t{j} + c;
                out[toInterleaved ? interleaved : planar] = in[toInterleaved ? planar : interleaved];
            }
    }
    CopyTail(s, lines * lineBytes);
}

template <bool Sixteen>
void ColorToGray(CImageProcess_StageInformation &s)
{
    const auto &st = s.StateAs<ColorToGrayState>();
    // One or two bytes after the last whole pixel are dropped, as the output length differs from
    // the input and no tail is copied.
    const uint32_t pixels = s.InputSize / 3;
    if (!CImageProcess::ResizeStageBuffer(s, uint64_t{pixels} * (Sixteen ? 2 : 1)))
        return;
    const uint8_t *in = s.Input;
    uint8_t *out = s.Output;
    for (uint32_t i = 0; i < pixels; ++i, in += 3) {
        // Weights 0.25, 0.5 and 0.25 are stored as 2500, 5000 and 2500, so the pixel 100, 200, 40
        // gives 1350000 / 10000 = 135. The division cuts off any fraction.
        uint8_t gray =
            st.channel >= 0
                ? in[st.channel]
                : static_cast<uint8_t>((in[0] * st.weight[0] + in[1] * st.weight[1] + in[2] * st.weight[2]) / 10000u);
        *out++ = gray;
        // The 16-bit sample is the gray byte written twice: 0x80 becomes 0x8080 and 0xFF the full
        // 0xFFFF. Both halves are equal, so the byte order of the sample does not matter.
        if (Sixteen)
            *out++ = gray;
    }
    s.OutputSize = pixels * (Sixteen ? 2 : 1);
}

} // namespace

void DoC24ToC48(CImageProcess_StageInformation &s)
{
    // Widened before doubling, so that ResizeStageBuffer is asked for the true size and not for
    // one wrapped at 32 bits.
    if (!CImageProcess::ResizeStageBuffer(s, uint64_t{s.InputSize} * 2))
        return;
    for (uint32_t i = 0; i < s.InputSize; ++i)
        s.Output[2 * i] = s.Output[2 * i + 1] = s.Input[i];
    s.OutputSize = s.InputSize * 2;
}

void InitColorToGray(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_ColorToGray>();
    auto state = std::make_unique<ColorToGrayState>();
    if (p.ColorFilter >= 1 && p.ColorFilter <= 3) {
        // Filters 1 to 3 become byte offsets 0 to 2 within the pixel. Any other filter value
        // selects the weighted sum.
        state->channel = p.ColorFilter - 1;
    } else {
        const double coefficient[3] = {p.CofficientR, p.CofficientG, p.CofficientB};
        for (int c = 0; c < 3; ++c) {
            // Weights that could overflow the 32-bit sum are no weights.
            if (!RequireStageRecord(s, coefficient[c] >= 0.0 && coefficient[c] <= 100.0))
                return;
            // At the limit of 100 a weight is 1000000, and three samples of 255 add up to
            // 765000000, which fits in 32 bits. A NaN coefficient fails the comparisons above and
            // is rejected too.
            state->weight[c] = static_cast<uint32_t>(coefficient[c] * 10000);
        }
    }
    // Stored only after the weights have passed, so a rejected record leaves no half-filled state
    // behind.
    s.State = std::move(state);
}

void DoC24ToG8(CImageProcess_StageInformation &s) { ColorToGray<false>(s); }
void DoC24ToG16(CImageProcess_StageInformation &s) { ColorToGray<true>(s); }

void InitPixel(CImageProcess_StageInformation &s)
{
    RequireStageRecord(s, s.Param<CImageProcess_Parameter_Pixel>().Pixel != 0);
}

void DoBitternColorPack(CImageProcess_StageInformation &s) { ReorderColourLines(s, true); }
void DoBackgroundColorUnpack(CImageProcess_StageInformation &s) { ReorderColourLines(s, false); }

void InitSWGamma(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_SWGamma>();
    // The limit keeps c, the first index into bGammaTable in DoSWGamma, within 0 to 2. dwPixels is
    // not checked here, since DoSWGamma copes with 0.
    RequireStageRecord(s, p.dwBytesPerPixel >= 1 && p.dwBytesPerPixel <= 3);
}

void DoSWGamma(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_SWGamma>();
    if (!SameSizeOutput(s))
        return;
    const uint64_t lineBytes = uint64_t{p.dwPixels} * p.dwBytesPerPixel;
    // A line length of 0 means no byte is mapped and CopyTail passes the whole block on. With 10
    // pixels of 3 bytes and 65 input bytes, 60 go through the tables and 5 are copied.
    const uint64_t bytes = lineBytes == 0 ? 0 : s.InputSize / lineBytes * lineBytes;
    for (uint64_t i = 0; i < bytes; i += p.dwBytesPerPixel)
        for (uint32_t c = 0; c < p.dwBytesPerPixel; ++c)
            s.Output[i + c] = p.bGammaTable[c][s.Input[i + c]];
    CopyTail(s, bytes);
}

void InitHorizontalMirror(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_HorizontalMirror>();
    // Both values are factors of the line length that DoHorizontalMirror divides by.
    RequireStageRecord(s, p.dwPixelPerLine != 0 && p.dwBytePerPixel != 0);
}

void DoHorizontalMirror(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_HorizontalMirror>();
    if (!SameSizeOutput(s))
        return;
    const uint64_t lineBytes = uint64_t{p.dwPixelPerLine} * p.dwBytePerPixel;
    const uint64_t lines = s.InputSize / lineBytes;
    for (uint64_t l = 0; l < lines; ++l) {
        const uint8_t *in = s.Input + l * lineBytes;
        uint8_t *out = s.Output + l * lineBytes;
        // Pixels move as whole units, so the bytes inside a pixel keep their order and colours are
        // not swapped. In a line of 4 pixels, output pixel 0 takes input pixel 3.
        for (uint32_t j = 0; j < p.dwPixelPerLine; ++j)
            std::memcpy(out + uint64_t{j} * p.dwBytePerPixel,
                        in + uint64_t{p.dwPixelPerLine - 1 - j} * p.dwBytePerPixel, p.dwBytePerPixel);
    }
    CopyTail(s, lines * lineBytes);
}

void InitLeftRightPadding(CImageProcess_StageInformation &s)
{
    RequireStageRecord(s, s.Param<CImageProcess_Parameter_LeftRightPadding>().dwSourceBytesPerLine != 0);
}

void DoLeftRightPadding(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_LeftRightPadding>();
    // Bytes after the last whole source line are dropped. With 100 source bytes, padding of 4 and
    // 8, and 250 input bytes, 2 lines of 112 bytes come out.
    const uint64_t lines = s.InputSize / p.dwSourceBytesPerLine;
    const uint64_t outLine = uint64_t{p.dwLeftPaddingBytes} + p.dwSourceBytesPerLine + p.dwRightPaddingBytes;
    if (!CImageProcess::ResizeStageBuffer(s, lines * outLine))
        return;
    for (uint64_t l = 0; l < lines; ++l) {
        uint8_t *out = s.Output + l * outLine;
        std::memset(out, p.bPaddingValue, p.dwLeftPaddingBytes);
        std::memcpy(out + p.dwLeftPaddingBytes, s.Input + l * p.dwSourceBytesPerLine, p.dwSourceBytesPerLine);
        std::memset(out + p.dwLeftPaddingBytes + p.dwSourceBytesPerLine, p.bPaddingValue, p.dwRightPaddingBytes);
    }
    s.OutputSize = static_cast<uint32_t>(lines * outLine);
}

void InitModifyWidth(CImageProcess_StageInformation &s)
{
    // Only the source length is a divisor, so only it is checked.
    RequireStageRecord(s, s.Param<CImageProcess_Parameter_ModifyWidth>().dwSrcBytesPerLine != 0);
}

void DoModifyWidth(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_ModifyWidth>();
    const uint64_t lines = s.InputSize / p.dwSrcBytesPerLine;
    if (!CImageProcess::ResizeStageBuffer(s, lines * p.dwDstBytesPerLine))
        return;
    // Lines are cut or padded at their right end. From 100 to 80 bytes the last 20 are lost; from
    // 100 to 120 all 100 are kept and 20 padding bytes follow.
    const uint32_t kept = std::min(p.dwSrcBytesPerLine, p.dwDstBytesPerLine);
    for (uint64_t l = 0; l < lines; ++l) {
        uint8_t *out = s.Output + l * p.dwDstBytesPerLine;
        std::memcpy(out, s.Input + l * p.dwSrcBytesPerLine, kept);
        std::memset(out + kept, p.bPaddingValue, p.dwDstBytesPerLine - kept);
    }
    s.OutputSize = static_cast<uint32_t>(lines * p.dwDstBytesPerLine);
}

void DoNoProcessing(CImageProcess_StageInformation &s)
{
    if (!SameSizeOutput(s))
        return;
    // Zero bytes count as processed, so the tail is the whole block.
    CopyTail(s, 0);
}

} // namespace zvlld::stages
