/*
 * dark_border_side.h - erosion of the dark border along one image side.
 *
 *   DarkBorderTables         luma and chroma tables of one call (11-bit
 *                            fixed point)
 *   darkBorderLengths        the side's lengths from its width and the
 *                            resolutions along and across it
 *   cdcErodeDarkBorderIndep  measures how deep the dark band reaches at
 *                            every position along the side, repairs that
 *                            profile and paints the band with the colour
 *                            found just inside the document (plus noise of
 *                            -6..+6) or with a given colour
 *
 * The side is a sequence of positions; pixel (k, m), m pixels in from the
 * edge at position k, lies at image + k * stepAlong + m * direction *
 * stepAcross. The call's parameters are grouped into DarkBorderSide (what
 * the side is) and DarkBorderLengths (the sixteen lengths in pixels); the
 * fields keep the names of the flat parameter list.
 *
 * Noise comes from a generator owned by the call, started as the C
 * library's unseeded rand() starts, so a side's result depends only on its
 * input and two threads never share a sequence.
 *
 * Result: 1 (also when the side is too short for the lengths), -2 wrong
 * arguments, -9 memory exhausted; on failure the image is untouched.
 */
#ifndef LUMIVEX_CROPDESKEW_DARK_BORDER_SIDE_H
#define LUMIVEX_CROPDESKEW_DARK_BORDER_SIDE_H

#include <array>
#include <cstddef>
#include <cstdint>

/* Luma tables indexed 0..255 and chroma tables indexed by a difference of
 * -256..255, each with three spare entries at both ends. */
struct DarkBorderTables {
    std::array<int32_t, 262> lumaR, lumaG, lumaB;
    std::array<int32_t, 518> cb, cr;

    int luma(int r, int g, int b) const { return (lumaR[r + 3] + lumaG[g + 3] + lumaB[b + 3] + 1024) >> 11; }
    int chromaB(int b, int y) const { return (cb[b - y + 259] + 1024) >> 11; }
    int chromaR(int r, int y) const { return (cr[r - y + 259] + 1024) >> 11; }
};

/* Colour tables (612 / 1202 / 233, Cb 1155, Cr 1460) or the one-channel
 * ones (681 each, Cb and Cr fixed at 128). */
DarkBorderTables buildDarkBorderTables(bool colour);

struct DarkBorderLengths {
    int32_t nMarginDepth, nMarginAlong, nRunLimit, nCornerZone, nSearchExtra;
    int32_t nMinSegment, nProbeStep, nDepthStep, nFlankSpan, nSmoothHalf, nMaxOverRun, nMinRun, nSampleGap,
        nSampleDepth, nRangeHalf, nHistory;
};

/* widthInches is clamped to [0.02, 0.5]; resAlong is the resolution along
 * the side, resAcross across it. */
DarkBorderLengths darkBorderLengths(double widthInches, int32_t resAlong, int32_t resAcross);

struct DarkBorderSide {
    int nDoStrongDetect = 0;
    int nDoFixedColor = 0;
    const int *pnFillColor = nullptr; /* R, G, B */
    int nIsHorizontalSide = 0;
    int nHasIR = 0;
    const int32_t *pnBorderLimit = nullptr; /* per position; may be null */
    int nIsMixedDoc = 0;
    int nDisableBorderDetect = 0;
    uint8_t *pImage = nullptr; /* first pixel of the side, at the edge */
    int nChannels = 1;
    const int *pnChannelOrder = nullptr; /* byte positions of R, G, B */
    int32_t nCount = 0;
    ptrdiff_t nStepAlong = 0;
    int nDirection = 1;
    ptrdiff_t nStepAcross = 0;
    int32_t nDepthLimit = 0;
};

int cdcErodeDarkBorderIndep(const DarkBorderSide &side, const DarkBorderLengths &len, const DarkBorderTables *tables,
                            uint8_t byThreshold);

#endif /* LUMIVEX_CROPDESKEW_DARK_BORDER_SIDE_H */
