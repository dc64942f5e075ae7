// background_level.cpp - background level and band of a page from the first
// and last rows of its reduced page.
#include "threshold/background_level.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "frame/scan_modes.h"
#include "threshold/trace.h"

namespace lv::threshold {
namespace {

// The middle runs (2 and 7) are left out: paper usually reaches them.
constexpr std::array<int, 8> kUsedSegments = {0, 1, 3, 4, 5, 6, 8, 9};

// Compares all three pairs, so the channel order does not matter. Levels 100, 100, 115 still count
// as gray; 100, 100, 116 do not.
bool isColouredPixel(const uint8_t *p)
{
    return std::abs(p[0] - p[1]) > 15 || std::abs(p[0] - p[2]) > 15 || std::abs(p[1] - p[2]) > 15;
}

// More than five coloured pixels in the run the band was taken from: the
// "background" is a coloured document edge, not the backing.
bool colouredBackground(const uint8_t *src, const LVINIMAGE &in, int segment, int64_t e, int border)
{
    // Only modes with one of the bits 0x04, 0x08 or 0x10 are tested; 0x04 means three bytes per
    // pixel, the others four. Runs under four samples are too short to judge.
    const int mode = in.ScanMode;
    if ((mode & 0x1C) == 0 || e / 4 < 1 || src == nullptr)
        return false;
    const int pixelBytes = (mode & 0x04) != 0 ? 3 : 4;
    const int first = lv::colourStartByte(uint32_t(mode), uint32_t(pixelBytes));
    const uint64_t bpl = in.BytesPerLine;
    uint64_t start;
    int64_t line;
    if (segment <= 4) {
        start = (static_cast<uint64_t>(segment + 1) * bpl) / 5 + e / 2;
        line = 0;
    } else {
        start = (static_cast<uint64_t>(segment - 4) * bpl) / 5 + e / 2;
        line = static_cast<int64_t>(in.Line) - 2 * border - 1;
    }
    // A page with too few lines for its border has no such row and counts as not coloured.
    if (line < 0)
        return false;
    int count = 0;
    const uint8_t *row = src + static_cast<uint64_t>(line) * bpl;
    for (int64_t i = 0; i < e / 4; ++i) {
        const uint64_t at = start + static_cast<uint64_t>(i) * pixelBytes + first;
        if (at + 3 > bpl) // never past the line
            break;
        if (isColouredPixel(row + at))
            ++count;
    }
    return count > 5;
}

} // namespace

// Measures the darkest and lightest sample of each run, lets the runs vote on a common pair,
// builds the band from it and finally reconciles the band with the level the caller passed in.
void DetectBackgroundColor(const uint8_t *src, const uint8_t *reduced, pLNIDATA pNi, int64_t W, int64_t H, int border,
                           PageState &state)
{
    LVTHLOG("DetectBackgroundColor in\n");
    state.bkmin = 0;
    state.bkmax = 0;
    const int64_t e = W / 5;
    std::array<int, 10> minbk{}, maxbk{};
    for (const int seg : kUsedSegments) {
        // With nothing to sample all extremes stay 0, so the black test below ends the call with
        // level 0.
        if (e <= 0 || H <= 0)
            break;
        // Segments 0 to 4 lie in the first row and 5 to 9 in the last: segment 8 starts at 3 * e
        // in the last row.
        const uint8_t *row = reduced + (seg < 5 ? 0 : (H - 1) * W) + (seg % 5) * e;
        int lo = 255, hi = 0;
        for (int64_t i = 0; i < e; ++i) {
            lo = std::min<int>(lo, row[i]);
            hi = std::max<int>(hi, row[i]);
        }
        minbk[seg] = lo;
        maxbk[seg] = hi;
    }
    uint8_t &background = pNi->InImage.BackgroundColor;
    // One fully black run is enough. This comes before the white test, so a page with both kinds
    // gets 0.
    for (const int seg : kUsedSegments)
        if (maxbk[seg] == 0 && minbk[seg] == 0) {
            background = 0;
            LVTHLOG("DetectBackgroundColor out - ((maxbk[0] != 0) || (minbk[0] != 0))\n");
            return;
        }
    for (const int seg : kUsedSegments)
        if (maxbk[seg] == 255 && minbk[seg] == 255) {
            background = 255;
            LVTHLOG("DetectBackgroundColor out - ((maxbk[255] != 0) || (minbk[255] != 0))\n");
            return;
        }
    // The segment whose extremes agree with most other segments.
    int jmax = -1, jmin = -1, bestMax = 0, bestMin = 0;
    // Maxima and minima are voted on separately, a vote being another run within 4 levels. The
    // strict comparison lets the lower segment win a tie.
    for (const int j : kUsedSegments) {
        int cmax = 0, cmin = 0;
        for (const int o : kUsedSegments) {
            if (o == j)
                continue;
            cmax += std::abs(maxbk[o] - maxbk[j]) <= 4;
            cmin += std::abs(minbk[o] - minbk[j]) <= 4;
        }
        if (cmax > bestMax) {
            bestMax = cmax;
            jmax = j;
        }
        if (cmin > bestMin) {
            bestMin = cmin;
            jmin = j;
        }
    }
    // Gives up when no two runs agree, or when the two winners lie in different rows.
    if (jmax < 0 || jmin < 0 || (jmax <= 4) != (jmin <= 4)) {
        background = 0;
        LVTHLOG("DetectBackgroundColor out - array[2]=7\n");
        return;
    }
    const int mx = maxbk[jmax];
    const int mn = minbk[jmin];
    const int step = state.contrastStep;
    // Too wide a spread for one even backing, so the incoming level decides which end to trust.
    // With step 20, half step 10 and extremes 150 and 230, a light level gives the band 210 to
    // 240.
    if (mx - mn > 2 * step) {
        if (background >= 128) {
            state.bkmin = std::max(mx - step, 127);
            state.bkmax = std::max(0, step + state.halfContrastStep + state.bkmin);
        } else {
            state.bkmax = std::min(step + mn, 127);
            state.bkmin = std::max(0, state.bkmax - step - state.halfContrastStep);
        }
    } else {
        // Takes a run that is close to both winning extremes. If none is, the band stays 0, 0,
        // which the code below handles.
        for (const int k : kUsedSegments)
            if (std::abs(maxbk[k] - mx) <= 4 && std::abs(minbk[k] - mn) <= 4) {
                state.bkmax = std::max(mx, maxbk[k]);
                state.bkmin = std::min(mn, minbk[k]);
            }
    }
    // Both winners are in the same row by now, so the larger index still names a run of that row.
    if (colouredBackground(src, pNi->InImage, std::max(jmax, jmin), e, border)) {
        background = 0;
        LVTHLOG("DetectBackgroundColor out - (count > 5)\n");
        return;
    }
    int g = background;
    // A narrow band is taken as the measurement, unless it strays more than 29 from a usable
    // incoming level. Level 200 with band 150 to 160 keeps 200 and gets 195 to 205; with band 198
    // to 206 the level becomes 202.
    if (state.bkmax != 0 && state.bkmax - state.bkmin <= 29) {
        if (g >= 1 && g <= 254 && (state.bkmax > g + 29 || state.bkmin < g - 29)) {
            state.bkmax = g + 5;
            state.bkmin = g - 5;
        } else {
            g = (state.bkmin + state.bkmax) >> 1;
        }
        // Very dark levels are raised to 16 with the upper limit at 26; the lower limit is kept.
        if (g <= 16) {
            g = 16;
            state.bkmax = 26;
        }
    } else if (g < 128) {
        g = 0;
    } else if (g != 255) {
        // Widens the band to at least 5 levels either side of g: for 200 and a band of 170 to 202
        // only the top moves, to 205. A missing band is filled in the same way.
        if (state.bkmax <= g + 4 || state.bkmax == 0)
            state.bkmax = g >= 251 ? 255 : g + 5;
        if (state.bkmin >= g - 4 || state.bkmin == 0)
            state.bkmin = g < 5 ? 0 : g - 5;
    }
    background = static_cast<uint8_t>(g);
    LVTHLOG("DetectBackgroundColor out, Background=%d, bkmax=%d, bkmin=%d\n", g, state.bkmax, state.bkmin);
}

} // namespace lv::threshold
