// Line-pair backgrounds: the test, the per-column line and its refresh.
#include "cropdeskew/detection/line_pairs.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

namespace lv::cdc {
namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 4;

// For one channel the order array is left as the caller set it, yet the sequence code must still
// lie in 0..5.
bool formatOk(int bits, int channels, int seq, int *order)
{
    if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || seq < 0 || seq > 5)
        return false;
    return channels == 1 || cdcGetRGBChannelSequence(channels, unsigned(seq), order) >= 1;
}

// (77 R + 150 G + 29 B + 128) >> 8 of every pixel of a line.
void lineLuminance(const uint8_t *row, int channels, const int *o, int32_t width, int32_t *out)
{
    // A single channel already is the luminance and is copied unweighted.
    if (channels == 1) {
        for (int32_t x = 0; x < width; ++x)
            out[x] = row[x];
        return;
    }
    // The weights add up to 256, so white gives (255 * 256 + 128) >> 8 = 255 and the result stays
    // within a byte's range.
    for (int32_t x = 0; x < width; ++x, row += channels)
        out[x] = (77 * row[o[0]] + 150 * row[o[1]] + 29 * row[o[2]] + 128) >> 8;
}

} // namespace
} // namespace lv::cdc

using namespace lv::cdc;

// Sums, per column, the differences to the left neighbour (H) and to the line above (V), then lets
// the columns vote: a line-pair backing changes strongly across the width but hardly from line to
// line.
int32_t cdcIsLinePairsBGImage(const uint8_t *const *ppLines, int nBitsPerChannel, int nChannels, int nChannelSeq,
                              int32_t nWidth, int32_t nLines, int32_t nBytesPerLine, int32_t /*nResolutionX*/,
                              int32_t nResolutionY, int32_t *pnIsLinePairs)
{
    LVLOG(kLogStep, "In\n");
    int order[4] = {0, 1, 2, 3};
    if (!formatOk(nBitsPerChannel, nChannels, nChannelSeq, order)) {
        LVLOG(kLogError, "Error!! Unsopported mode.\n");
        return kCdcNotSupported;
    }
    if (nWidth < 2 || ppLines == nullptr || pnIsLinePairs == nullptr ||
        int64_t(nBytesPerLine) < int64_t(nChannels) * nWidth) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    *pnIsLinePairs = 0;
    // At 300 dpi 12 lines are needed. The minimum of 2 also keeps the division by nLines - 1 below
    // from dividing by zero.
    if (nLines < std::max(2, rnd(0.04 * nResolutionY))) {
        LVLOG(kLogError, "Warning!! No background.\n");
        return 103;
    }
    // All row pointers are checked before the sums start, since each line is also read as the one
    // above its successor.
    for (int32_t i = 0; i < nLines; ++i)
        if (ppLines[i] == nullptr) {
            LVLOG(kLogError, "Error!! Wrong parameters.\n");
            return kCdcBadValue;
        }
    std::vector<int64_t> H, V;
    try {
        H.assign(size_t(nWidth), 0);
        V.assign(size_t(nWidth), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(nWidth) * 8u);
        return kCdcLowMemory;
    }
    // Colour differences are those of R + 2 G + B, shifted right by 2.
    const auto value = [&](const uint8_t *p) {
        return nChannels == 1 ? int(p[0]) : p[order[0]] + 2 * p[order[1]] + p[order[2]];
    };
    const int shift = nChannels == 1 ? 0 : 2;
    for (int32_t i = 0; i < nLines; ++i) {
        const uint8_t *row = ppLines[i];
        // Column 0 has no left neighbour, so its H stays 0 and it can never count as striped. The
        // shift comes before abs, so in colour a drop of 5 counts 2 and a rise of 5 counts 1.
        for (int32_t x = 1; x < nWidth; ++x)
            H[size_t(x)] += std::abs((value(row + x * nChannels) - value(row + (x - 1) * nChannels)) >> shift);
        // The first line has no line above; V therefore holds nLines - 1 differences, H nLines.
        if (i == 0)
            continue;
        const uint8_t *above = ppLines[i - 1];
        for (int32_t x = 0; x < nWidth; ++x)
            V[size_t(x)] += std::abs((value(row + x * nChannels) - value(above + x * nChannels)) >> shift);
    }
    // A column is steady with a mean vertical change of at most 10 and striped with a mean
    // horizontal change of at least 14. For 1000 columns the verdict needs 900 steady and 400
    // striped ones; one column may be both.
    int32_t steady = 0, striped = 0;
    for (int32_t x = 0; x < nWidth; ++x) {
        const int64_t h = (H[size_t(x)] + nLines / 2) / nLines;
        const int64_t v = (V[size_t(x)] + nLines / 2) / (nLines - 1);
        steady += v < 11;
        striped += h > 13;
    }
    *pnIsLinePairs = steady >= rnd(0.9 * nWidth) && striped >= rnd(0.4 * nWidth) ? 1 : 0;
    LVLOG(kLogStep, "Out: pnIsLinePairs[0]=%d\n", *pnIsLinePairs);
    return 1;
}

// Averages the luminance of the chosen lines per column. The sums are added onto what pnBgLine
// already holds, so the caller must pass it zeroed; every early return leaves it untouched.
int32_t cdcGetLinePairsBackground(int32_t *pnBgLine, const LineRows &source, int32_t nStartLine, int32_t nLineCount)
{
    const uint8_t *const *ppLines = source.ppLines;
    const int nBitsPerChannel = source.nBitsPerChannel, nChannels = source.nChannels;
    const int nChannelSeq = source.nChannelSeq;
    const int32_t nWidth = source.nWidth, nLines = source.nLines, nBytesPerLine = source.nBytesPerLine;
    const int32_t nResolutionY = source.nResolutionY;
    LVLOG(kLogStep, "In\n");
    int order[4] = {0, 1, 2, 3};
    if (!formatOk(nBitsPerChannel, nChannels, nChannelSeq, order)) {
        LVLOG(kLogError, "Error!! Unsopported mode.\n");
        return kCdcNotSupported;
    }
    if (nWidth < 1 || pnBgLine == nullptr || ppLines == nullptr || nLines < 1 || nResolutionY < 50 ||
        int64_t(nBytesPerLine) < int64_t(nChannels) * nWidth || nStartLine < 0) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // The end is computed in 64 bits so that a large start plus count cannot overflow, then cut to
    // the lines present.
    const int32_t e = int32_t(std::min<int64_t>(nLines, int64_t(nStartLine) + nLineCount));
    const int32_t N = e - nStartLine;
    // N < 1 also catches a start past the last line or a count of zero or less, which would
    // otherwise reach the division by N.
    if (N < rnd(0.04 * nResolutionY) || N < 1) {
        LVLOG(kLogError, "Warning!! No background.\n");
        return 103;
    }
    std::vector<int32_t> lum;
    try {
        lum.resize(size_t(nWidth));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(nWidth) * 4u);
        return kCdcLowMemory;
    }
    for (int32_t y = nStartLine; y < e; ++y) {
        lineLuminance(ppLines[y], nChannels, order, nWidth, lum.data());
        for (int32_t x = 0; x < nWidth; ++x)
            pnBgLine[x] += lum[size_t(x)];
    }
    // Adding N / 2 rounds to nearest: 20 lines summing to 3990 give 200.
    for (int32_t x = 0; x < nWidth; ++x)
        pnBgLine[x] = std::clamp((pnBgLine[x] + N / 2) / N, 0, 255);
    return 1;
}

// Looks for a stretch of lines where the backing is steady but differs from the reference, and has
// cdcGetLinePairsBackground average it into the output. Without such a stretch the output is a
// copy of the reference and the result is 1.
int32_t cdcCompensateLinePairsBg(const int32_t *pnBgLineRef, int32_t *pnBgLineOut, const LineRows &source,
                                 int32_t nMaxLines, int32_t nDiffThreshold)
{
    const uint8_t *const *ppLines = source.ppLines;
    const int nBitsPerChannel = source.nBitsPerChannel, nChannels = source.nChannels;
    const int nChannelSeq = source.nChannelSeq;
    const int32_t nWidth = source.nWidth, nLines = source.nLines, nBytesPerLine = source.nBytesPerLine;
    const int32_t nResolutionX = source.nResolutionX, nResolutionY = source.nResolutionY;
    LVLOG(kLogStep, "In\n");
    // This return and the next one come before the copy, so the output line is not written on
    // them.
    if (pnBgLineOut == nullptr || pnBgLineRef == nullptr || nLines < nMaxLines) {
        LVLOG(kLogError, "Warning!! No background.\n");
        return 103;
    }
    int order[4] = {0, 1, 2, 3};
    if (ppLines == nullptr || !formatOk(nBitsPerChannel, nChannels, nChannelSeq, order) || nWidth < 1 ||
        nResolutionX < 50 || nResolutionY < 50 || int64_t(nBytesPerLine) < int64_t(nChannels) * nWidth) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    std::copy(pnBgLineRef, pnBgLineRef + nWidth, pnBgLineOut);
    // At 200 dpi v and target are 40 lines, J is 80 columns, K 28 lines and o 12 lines; S0 is a
    // tenth of the width, 170 for 1700 columns.
    const int32_t v = int32_t(0.2 * nResolutionY), target = rnd(0.2 * nResolutionY);
    const int32_t J = rnd(0.4 * nResolutionX), S0 = rnd(0.1 * nWidth), K = rnd(0.14 * nResolutionY);
    const int32_t o = rnd(0.06 * nResolutionY);
    std::vector<int32_t> change, deviation, P, Q;
    try {
        change.assign(size_t(nWidth), 0);
        deviation.assign(size_t(std::max(nLines, 1)), 0);
        P.resize(size_t(nWidth));
        Q.resize(size_t(nWidth));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(nLines + 3 * nWidth) * 4u);
        return kCdcLowMemory;
    }
    // A window of lines before the document arrives: columns that stay put
    // from line to line but differ from the reference show the backing as
    // this strip sees it.
    int32_t start = -1, length = 0;
    int64_t S = 0;
    bool measure = false, stopped = false;
    if (nLines >= 1)
        lineLuminance(ppLines[0], nChannels, order, nWidth, Q.data());
    for (int32_t i = 0; i + 1 < nLines; ++i) {
        P.swap(Q);
        lineLuminance(ppLines[i + 1], nChannels, order, nWidth, Q.data());
        int32_t j = 0;
        for (int32_t x = 0; x < nWidth; ++x) {
            int32_t &c = change[size_t(x)];
            // The change count of a column is never reset. After three changes the column is left
            // out for good and adds no more deviations.
            if (c < 3) {
                const int32_t p = P[size_t(x)];
                // Only a column that held still between the two lines is compared with the
                // reference; a moving one says nothing about the backing.
                if (std::abs(Q[size_t(x)] - p) < nDiffThreshold) {
                    if (std::abs(pnBgLineRef[x] - p) >= nDiffThreshold)
                        ++deviation[size_t(i)];
                } else {
                    ++c;
                }
            }
            j += c > 0;
        }
        // j counts the columns that have changed at least once so far. Reaching J is taken as the
        // document's arrival and ends the scan; an open window is then used only if it has K lines
        // or more.
        if (j >= J) {
            measure = start >= 0 && length >= K;
            stopped = true;
            break;
        }
        // Once a window is open it only grows, up to target lines; the deviations are no longer
        // summed.
        if (start >= 0) {
            if (++length >= target) {
                measure = stopped = true;
                break;
            }
            continue;
        }
        // S is a running sum over the last v lines: the new line enters and line i - v leaves.
        S += deviation[size_t(i)] - (i - v >= 0 ? deviation[size_t(i - v)] : 0);
        if (S >= S0) {
            // Length is kept equal to i + 2 - start, the lines read since the start. In colour the
            // start lies o lines ahead, so with o = 12 the length begins at -10 and turns positive
            // only after 11 more lines.
            start = nChannels == 1 ? i : i + o;
            length = nChannels == 1 ? 2 : 2 - o;
            if (length >= target) {
                measure = stopped = true;
                break;
            }
        }
    }
    // The lines ran out inside a window: it is measured as far as it goes.
    if (!stopped)
        measure = start >= 0;
    // A colour window whose start was not reached has a length of 0 or less and also leaves the
    // reference in place.
    if (!measure || length <= 0)
        return 1;
    // Needed because cdcGetLinePairsBackground adds onto the line it is given.
    std::fill(pnBgLineOut, pnBgLineOut + nWidth, 0);
    const int32_t r = cdcGetLinePairsBackground(pnBgLineOut, source, start, std::min(nMaxLines, length));
    // A window too short to measure leaves the reference in place rather
    // than a line of zeros that would darken every compensated sample.
    if (r != 1)
        std::copy(pnBgLineRef, pnBgLineRef + nWidth, pnBgLineOut);
    // The code is passed on even when the reference was restored, so the caller can see 103
    // together with a usable line.
    return r;
}
