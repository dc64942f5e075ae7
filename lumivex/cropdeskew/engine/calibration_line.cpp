// Calibration band: find it in the backing line, exclude its columns, and
// measure how much it lifts the paper that covers it.
#include "cropdeskew/engine/calibration_line.h"
#include "cropdeskew/detection/rounding.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "cropdeskew/detection/resize.h"
#include "cropdeskew/engine/bad_pixels.h"
#include "cropdeskew/engine/engine_state.h"
#include "frame/logger.h"

namespace {

// Looks for a bright band near the middle of the backing and redirects its columns to good ones
// beside it. On request it also measures how much brighter the paper over the band is, and turns
// that into darkening shifts. The entry averages Y012 strip lines into one luminance row, searches
// outward from the middle for a peak, widens it to both edges and writes the column maps. Only
// then does markBand go through the saved lines and the strip together, keeping lines of uniform
// paper, and write the line and column marks. Nothing is kept between calls.
constexpr uint32_t kLogDetail = 0x80000005;

using lv::cdc::rnd;

// Both ends belong to the band, so its width is R - L + 1.
struct Band {
    int32_t L, R;
};

// Darkening marks from the lines where uniform paper covers the band.
void markBand(const std::vector<const uint8_t *> &src, const lv::cdc::CalibrationLines &lines, const int *order,
              const Band &b, int32_t x001, int32_t x012, uint8_t *lineMark, uint8_t *colMark)
{
    // The tests that can end this function early all come before the first write to lineMark or
    // colMark, so a band that fails one leaves the caller's values in both arrays.
    const int channels = lines.nChannels, bits = lines.nBitsPerChannel;
    const int32_t width = lines.nWidth, resX = lines.nResolutionX, resY = lines.nResolutionY;
    // The window [a0, a1) is the band plus x012 columns on each side, which serve as the reference
    // for paper without the band. At 300 dpi x012 is 36, so a band of 100..120 gives the window
    // 64..156, with n = 93.
    const int32_t a0 = b.L - x012, a1 = b.R + 1 + x012, total = int32_t(src.size());
    const int32_t w = b.R - b.L + 1;
    if (w < rnd(0.02 * resX) || a0 < 0 || a1 >= width || total < rnd(1.6 * resY))
        return;
    const int32_t n = a1 - a0;
    const int s8 = std::max(1, bits >> 3);
    std::vector<int32_t> ys(static_cast<size_t>(n)), cbs(static_cast<size_t>(n)), crs(static_cast<size_t>(n)),
        colSum(static_cast<size_t>(width), 0);
    std::vector<uint8_t> uniform(static_cast<size_t>(total), 0);
    int32_t u = 0;
    for (int32_t l = 0; l < total; ++l) {
        int64_t sy = 0, scb = 0, scr = 0;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t *p = src[size_t(l)] + int64_t(a0 + i) * channels;
            if (channels == 1) {
                ys[size_t(i)] = p[0];
                cbs[size_t(i)] = crs[size_t(i)] = 0;
            } else {
                const int r = p[order[0]], g = p[order[1]], bl = p[order[2]];
                ys[size_t(i)] = (306 * r + 601 * g + 116 * bl) >> 10;
                cbs[size_t(i)] = lv::cdc::chromaCb(r, g, bl);
                crs[size_t(i)] = lv::cdc::chromaCr(r, g, bl);
            }
            sy += ys[size_t(i)];
            scb += cbs[size_t(i)];
            scr += crs[size_t(i)];
        }
        const int64_t my = (sy + n / 2) / n, mcb = (scb + n / 2) / n, mcr = (scr + n / 2) / n;
        if (my < 80 || my > 223 || std::abs(mcb) > 47 || std::abs(mcr) > 47)
            continue;
        int32_t close = 0;
        for (int32_t i = 0; i < n; ++i)
            if (std::abs(ys[size_t(i)] - my) <= 31 && std::abs(cbs[size_t(i)] - mcb) <= 15 &&
                std::abs(crs[size_t(i)] - mcr) <= 15)
                ++close;
        // A line counts as uniform paper when 85% of the window lies close to the line's own mean
        // in luminance and chroma. For n = 93 that takes 79 columns, so a little print or dirt
        // does not rule the line out.
        if (close < rnd(0.85 * n))
            continue;
        uniform[size_t(l)] = 1;
        ++u;
        for (int32_t i = 0; i < n; ++i)
            colSum[size_t(a0 + i)] += ys[size_t(i)];
    }
    // The marks need evidence from at least 30% of the lines and from more than 1.6 inches of
    // them, which is over 480 lines at 300 dpi. This also keeps u above zero for the division
    // below.
    const int32_t p = u * 100 / total;
    if (p < 30 || u <= rnd(1.6 * resY))
        return;
    // The column sums become column means over the uniform lines only, so print and bare backing
    // in the other lines do not shift the comparison.
    for (int32_t x = a0; x < a1; ++x)
        colSum[size_t(x)] = (colSum[size_t(x)] + u / 2) / u;
    const auto mean = [&](int32_t from, int32_t to, int32_t *out) { // [from, to]
        if (to < from)
            return false;
        int64_t s = 0;
        for (int32_t x = from; x <= to; ++x)
            s += colSum[size_t(x)];
        const int32_t cnt = to - from + 1;
        *out = int32_t((s + cnt / 2) / cnt);
        return true;
    };
    int32_t inner, lm, rm;
    // The band's edges, x001 columns on each side, stay out of the inner mean. An empty range or
    // two sides more than 19 levels apart end the work, since uneven paper gives no dependable
    // reference.
    if (!mean(b.L + x001, b.R - x001, &inner) || !mean(a0, b.L - 1, &lm) || !mean(b.R + 1, a1 - 1, &rm) ||
        std::abs(lm - rm) > 19)
        return;
    // The lift is measured against the brighter side, which gives the smaller figure and so avoids
    // darkening too much. Below 8 levels nothing is marked.
    const int32_t m = std::min(inner - lm, inner - rm);
    if (m < 8)
        return;
    // A smaller shift darkens more, because v loses v >> s. For 8 bits a lift of 10 gives shift 5,
    // 15 gives 4 and 25 gives 3, which take 6, 12 and 25 off a value of 200.
    const int code = m <= 11 ? 4 + s8 : m <= 19 ? 4 : 4 - s8;
    int mark = code;
    // When at least 80% of the lines are uniform, every line is darkened with no extra shift.
    // Otherwise only the uniform lines and those close to them are, and the column shift is one
    // step weaker.
    if (p >= 80) {
        std::fill(lineMark, lineMark + total, uint8_t(0x80));
    } else {
        mark = std::min(code + s8, bits);
        for (int32_t l = 0; l < total; ++l)
            lineMark[l] = uniform[size_t(l)] != 0 ? 0x80 : 0;
        std::vector<uint8_t> before(static_cast<size_t>(total));
        const int32_t y01 = rnd(0.01 * resY), y004 = std::max(1, rnd(0.004 * resY));
        for (int32_t pass = 0; pass < y01; ++pass) {
            // Each pass reads the copy, so the marks grow by exactly one line per pass at each
            // end. Reading lineMark itself would let one mark run down the whole strip in a single
            // pass.
            std::copy(lineMark, lineMark + total, before.begin());
            for (int32_t l = 0; l < total; ++l)
                if (before[size_t(l)] == 0 && ((l > 0 && (before[size_t(l - 1)] & 0x80) != 0) ||
                                               (l + 1 < total && (before[size_t(l + 1)] & 0x80) != 0)))
                    lineMark[l] = 0x80;
        }
        for (int32_t pass = 0; pass < y004; ++pass) {
            std::copy(lineMark, lineMark + total, before.begin());
            const auto low = [&](int32_t l) { return (before[size_t(l)] & 0x80) != 0 ? before[size_t(l)] & 0x7F : 0; };
            for (int32_t l = 0; l < total; ++l) {
                if (before[size_t(l)] != 0)
                    continue;
                const bool up = l > 0 && (before[size_t(l - 1)] & 0x80) != 0;
                const bool down = l + 1 < total && (before[size_t(l + 1)] & 0x80) != 0;
                if (!up && !down)
                    continue;
                // The extra shift grows away from the marked lines, so the darkening fades out. A
                // neighbour without bit 7 counts as 0: next to a full mark the result is (0 + 0 +
                // 1) / 2 + 1 = 1, and next to a mark of 1 it is (1 + 0 + 1) / 2 + 1 = 2.
                int k;
                if (l == 0)
                    k = low(1) + s8;
                else if (l == total - 1)
                    k = low(l - 1) + s8;
                else
                    k = (low(l - 1) + low(l + 1) + 1) / 2 + s8;
                // A shift of the bit depth would take nothing off, so such a line stays unmarked.
                if (k < bits)
                    lineMark[l] = uint8_t(k | 0x80);
            }
        }
    }
    for (int32_t x = b.L + x001; x <= b.R - x001; ++x)
        colMark[x] = uint8_t(mark);

    // Fading outward: +1 every x001 columns while the shift still changes a value.
    const int32_t innerL = b.L + x001, innerR = b.R - x001;
    for (int32_t step = 1; x001 > 0 && mark + step < bits; ++step)
        for (int32_t k = 1; k <= x001; ++k) {
            // The first step still lies inside the band and the later ones outside it. With L =
            // 100, x001 = 3 and mark 4, columns 102..100 get 5, 99..97 get 6 and 96..94 get 7.
            const int32_t l = innerL - (step - 1) * x001 - k, r = innerR + (step - 1) * x001 + k;
            if (l >= 0)
                colMark[l] = uint8_t(mark + step);
            if (r < width)
                colMark[r] = uint8_t(mark + step);
        }
}

} // namespace

// Every return passes through finish, so a caller that gave a result pointer gets 0 or 1 even when
// the parameters are refused.
void cdcDetectBGCalibrationLine(int nIsTopLines, int nDoFillCalibrationLine, const lv::cdc::CalibrationLines &lines,
                                const lv::cdc::CalibrationMaps &maps, int32_t nBackgroundVal, int32_t nLumDiff,
                                int32_t *pnDoGetCalibrationLine)
{
    const uint8_t *pTopExLines = lines.pTopExLines;
    const uint8_t *const *ppLines = lines.ppLines;
    const int nBitsPerChannel = lines.nBitsPerChannel, nChannels = lines.nChannels, nChannelSeq = lines.nChannelSeq;
    const int32_t nWidth = lines.nWidth, nLines = lines.nLines, nTopExLines = lines.nTopExLines;
    const int32_t nBytesPerLine = lines.nBytesPerLine;
    const int32_t nResolutionX = lines.nResolutionX, nResolutionY = lines.nResolutionY;
    uint8_t *pbyPOI = maps.pbyPOI;
    int16_t *pnPOIPos = maps.pnPOIPos;
    int32_t found = 0;
    const auto finish = [&] {
        if (pnDoGetCalibrationLine != nullptr)
            *pnDoGetCalibrationLine = found;
        LVLOG(kLogDetail, "Out: nDoGetCalibrationLine=%d\n", found);
    };
    const double rx = nResolutionX, ry = nResolutionY;
    // Two thresholds are used: D for accepting the peak and the lower M8 for ending the band. With
    // a background of 30 and nLumDiff 20 the peak must reach 66, and the band runs on until a
    // column falls below 46.
    const int32_t W = nWidth, D = nLumDiff + 16, M8 = rnd(0.8 * nLumDiff);
    const int32_t X001 = rnd(0.01 * rx), X004 = rnd(0.04 * rx), X012 = rnd(0.12 * rx), X02 = rnd(0.2 * rx),
                  X04 = rnd(0.4 * rx);
    const int32_t Y012 = rnd(0.12 * ry), half = W / 2, S = X004 + X012;
    int order[4] = {0, 0, 0, 0};
    if (pbyPOI == nullptr || ppLines == nullptr || pnPOIPos == nullptr || W < 1 || nLines < 1 || nBytesPerLine < 1 ||
        nBitsPerChannel != 8 || D < 8 || half <= X012 || half <= X04 + X004 + X02 || nLines <= Y012 ||
        W < rnd(0.8 * rx) || nLines < rnd(0.8 * ry) || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
        cdcGetRGBChannelSequence(nChannels, unsigned(nChannelSeq), order) < 1) {
        finish();
        return;
    }
    try {
        const int32_t ext = pTopExLines != nullptr ? std::max(nTopExLines, 0) : 0;
        std::vector<const uint8_t *> src;
        src.reserve(size_t(ext) + size_t(nLines));
        for (int32_t l = 0; l < ext; ++l)
            src.push_back(pTopExLines + int64_t(l) * nBytesPerLine);
        for (int32_t l = 0; l < nLines; ++l)
            src.push_back(ppLines[l]);
        const auto lumAt = [&](const uint8_t *row, int32_t x) -> int32_t {
            const uint8_t *p = row + int64_t(x) * nChannels;
            return nChannels == 1 ? p[0] : (306 * p[order[0]] + 601 * p[order[1]] + 116 * p[order[2]]) >> 10;
        };
        // Backing line: mean luminance of the first (or last) Y012 lines.
        std::vector<int32_t> bg(static_cast<size_t>(W));
        const int32_t first = nIsTopLines != 0 ? 0 : nLines - Y012;
        for (int32_t x = 0; x < W; ++x) {
            int32_t sum = 0;
            for (int32_t l = first; l < first + Y012; ++l)
                sum += lumAt(ppLines[l], x);
            bg[size_t(x)] = (sum + Y012 / 2) / Y012;
        }
        const auto bgAt = [&](int32_t x) { return bg[size_t(std::clamp(x, 0, W - 1))]; };
        int32_t c = -1;
        // A drop of D on one side is enough, X004 columns away, so a peak near one edge of a wide
        // band still counts.
        const auto isCentre = [&](int32_t x) {
            const int32_t v = bgAt(x);
            return v >= nBackgroundVal + D && (std::abs(v - bgAt(x + X004)) >= D || std::abs(v - bgAt(x - X004)) >= D);
        };
        // The search moves out from the middle column by column, so the candidate nearest the
        // middle wins, and the left one at equal distance.
        for (int32_t i = 0; i < X04 && c < 0; ++i) {
            if (isCentre(half - i))
                c = half - i;
            else if (isCentre(half + i))
                c = half + i;
        }
        const int32_t margin = X004 + X012 + X001;
        if (c < 0 || c < margin || c >= W - margin) {
            finish();
            return;
        }
        int32_t L = -1, R = -1;
        for (int32_t k = 1; k <= X02 && c - k >= 0; ++k)
            if (bg[size_t(c - k)] < nBackgroundVal + M8) {
                L = c - k + 1;
                break;
            }
        for (int32_t k = 1; k <= X02 && c + k < W; ++k)
            if (bg[size_t(c + k)] < nBackgroundVal + M8) {
                R = c + k - 1;
                break;
            }
        // An edge still at -1 means the luminance did not fall within X02 columns of the peak, so
        // this is no narrow band. The width must also stay below 2 * X012, which is 72 columns at
        // 300 dpi.
        if (L < 0 || L < half - X02 || R < 0 || R >= half + X02 || R - L + 1 >= 2 * X012) {
            finish();
            return;
        }
        const int32_t from = std::max(L - X001, 0), to = std::min(R + X001, W - 1);
        for (int32_t x = from; x <= to; ++x)
            pbyPOI[x] = 0;
        // Replacements are looked up only after the whole range is marked bad, otherwise a band
        // column not yet marked could be chosen as good. Where none is found, the column takes
        // over its left neighbour's replacement.
        for (int32_t x = from; x <= to; ++x) {
            if (pbyPOI[x] != 0)
                continue;
            const int32_t g = lv::cdc::nearestGoodColumn(pbyPOI, W, x, S, 0, W - 1);
            if (g >= 0)
                pnPOIPos[x] = int16_t(g);
            else if (x > 0)
                pnPOIPos[x] = pnPOIPos[x - 1];
        }
        // Set before the darkening marks are worked out, so a band that markBand rejects, or a
        // failed allocation there, still reports the band as found.
        found = 1;
        if (nDoFillCalibrationLine != 0 && maps.pbyLineMark != nullptr && maps.pbyColMark != nullptr)
            markBand(src, lines, order, Band{L, R}, X001, X012, maps.pbyLineMark, maps.pbyColMark);
    } catch (const std::bad_alloc &) {
        // Quietly not found beyond what was written.
    }
    finish();
}
