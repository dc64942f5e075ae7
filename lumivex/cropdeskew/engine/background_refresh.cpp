// The backing level refreshed from the band above a continued document.
#include "cropdeskew/engine/background_refresh.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cstdlib>

#include "cropdeskew/engine/engine_state.h"
#include "frame/logger.h"

namespace {

// Measures the brightness of a band above the document's top border and blends it into the stored
// backing levels of the strip's side. cdcBgCompensation first decides whether a refresh applies
// and returns 1 with the levels unchanged if not. It then checks the pixel layout, places the band
// across the kept rows and the strip, and averages the pixels close to the current level.
// noBackground logs and supplies the result for input or a band that cannot be used.
constexpr uint32_t kLogWarn = 0x80000001;
constexpr uint32_t kLogDetail = 5;

int32_t noBackground()
{
    LVLOG(kLogWarn, "Warning!! No background.\n");
    return lv::cdc::kCdcNoBackground;
}

} // namespace

int32_t cdcBgCompensation(CDCBackgroundInfo *pBg, const CDCInputInfo *pIn, const CDCInfo *pInfo,
                          const uint8_t *const *ppSrc, int nBits, int nSrcChannels, int nSrcChannelSeq,
                          int32_t nSrcWidth, int32_t nSrcHeight, int32_t nSrcBytesPerLine)
{
    if (pBg == nullptr || pIn == nullptr || pInfo == nullptr)
        return noBackground();
    const int side = pIn->nIsRearSide != 0 ? 1 : 0;
    // Never zero, as it divides below.
    const double yres = pIn->nYResolution > 0 ? pIn->nYResolution : 1;
    if (pBg->nIsLinePair[side] != 0 || pIn->nIsFirstStrip != 0 || pIn->nIsPageMode != 0 || pIn->dSzEOPGap <= 0.35 ||
        pInfo->nBorderPos_T_Y / yres + pIn->dSzEOPGap <= 0.7)
        return 1;
    if ((nSrcChannels != 1 && nSrcChannels != 3 && nSrcChannels != 4) || nBits != 8 || nSrcWidth < 1 ||
        int64_t(nSrcBytesPerLine) < int64_t(nSrcWidth) * nSrcChannels || (nSrcHeight > 0 && ppSrc == nullptr))
        return noBackground();
    int order[4] = {0, 0, 0, 0};
    if (nSrcChannels != 1) {
        if (const int r = cdcGetRGBChannelSequence(nSrcChannels, unsigned(nSrcChannelSeq), order); r != 1)
            return r;
    }
    // Rows kept above the strip come first; they count only when laid out
    // like the strip's.
    const lv::cdc::KeptLines &kept = pIn->topEx[side];
    // From here on y counts from the first kept row, so strip row 0 is y = top.
    const int32_t top = !kept.empty() && kept.bytesPerLine == nSrcBytesPerLine ? kept.lines : 0;
    const auto rowAt = [&](int32_t y) {
        return y < top ? kept.image.data() + size_t(y) * size_t(kept.bytesPerLine) : ppSrc[y - top];
    };
    // Skips the margin so that the map is indexed by strip column. A map narrower than the strip
    // is dropped, since usable[x] would run past its end.
    const uint8_t *usable = pIn->poi.usable.empty() ? nullptr : pIn->poi.usable.data() + pIn->poi.margin;
    if (pIn->poi.width < nSrcWidth)
        usable = nullptr;

    // The band: D rows ending a quarter inch (plus the crop adjustment)
    // above the top border point, hw columns either side of it.
    const double S = pInfo->SampleResolution, fx = pInfo->fSmpScaleX, fy = pInfo->fSmpScaleY;
    // With S = 100 and both scales 1, the band is 15 rows high and reaches 80 columns to either
    // side.
    int32_t D = int32_t(0.15 * fy * S + 0.5), hw = int32_t(0.8 * fx * S + 0.5);
    if (D < 1 || hw < 1)
        return noBackground();
    int32_t x0 = pInfo->nBorderPos_T_X - hw;
    // Shrinks both halves alike: a border point at column 50 gives columns 0 to 99, still centred.
    if (x0 < 0) {
        x0 = 0;
        hw = pInfo->nBorderPos_T_X;
    }
    // On the right only the far end gives way: width 200 with x0 = 70 and hw = 80 leaves hw = 65,
    // columns 70 to 199.
    if (nSrcWidth < x0 + 2 * hw)
        hw = (nSrcWidth - x0) / 2;
    int32_t y0 = pInfo->nBorderPos_T_Y + top - int32_t((0.25 + pInfo->dCropHeightAdjust) * fy * S + 0.5) - D;
    // Rows above the first available one are cut off the height: y0 = -10 with D = 15 leaves 5
    // rows from 0.
    if (y0 < 0) {
        D += y0;
        y0 = 0;
    }
    const int32_t rows = std::max(0, std::min(D, nSrcHeight + top - y0));
    if (rows < 1 || hw < 1)
        return noBackground();
    // A stretch around the middle of the strip is left out: width 850 and w = 50 skip columns 400
    // to 449.
    const int32_t w = int32_t(0.5 * fx * S + 0.5), skipFrom = nSrcWidth / 2 - w / 2, skipTo = skipFrom + w;

    // Pixels far from the present level do not count. Level 200 with a difference of 4 accepts 191
    // to 209.
    const int32_t level = pBg->backgroundVal[side], near = pBg->backgroundLumDiff[side] + 6;
    int64_t sum = 0, count = 0;
    for (int32_t y = y0; y < y0 + rows; ++y) {
        const uint8_t *line = rowAt(y);
        for (int32_t x = x0; x < x0 + 2 * hw; ++x) {
            if ((x >= skipFrom && x < skipTo) || (usable != nullptr && usable[x] == 0))
                continue;
            const uint8_t *p = line + int64_t(x) * nSrcChannels;
            // Integer luminance with weights adding up to 1023 of 1024, so full white gives 254.
            const int v = nSrcChannels == 1
                              ? p[0]
                              : std::min(255, (306 * p[order[0]] + 601 * p[order[1]] + 116 * p[order[2]]) >> 10);
            if (std::abs(v - level) < near) {
                sum += v;
                ++count;
            }
        }
    }
    // With no pixel accepted the levels stay as they are.
    if (count > 0) {
        // The new mean weighs 0.6, the old level 0.4: 200 and a mean of 190 give 194. Left and
        // right move towards the same mean, each from its own value.
        const double a = double(sum / count) * 0.6;
        pBg->backgroundVal[side] = int32_t(pBg->backgroundVal[side] * 0.4 + a + 0.5);
        pBg->backgroundValL[side] = int32_t(pBg->backgroundValL[side] * 0.4 + a + 0.5);
        pBg->backgroundValR[side] = int32_t(pBg->backgroundValR[side] * 0.4 + a + 0.5);
    }
    LVLOG(kLogDetail, "Out: pBg->backgroundVal=%d\n", int(pBg->backgroundVal[side]));
    LVLOG(kLogDetail, "Out: pBg->backgroundValL=%d\n", int(pBg->backgroundValL[side]));
    LVLOG(kLogDetail, "Out: pBg->backgroundValR=%d\n", int(pBg->backgroundValR[side]));
    return 1;
}
