// JPGRangeHistogram.cpp: document range histograms of the JPEG crop.
#include "crop/JPGRangeHistogram.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "JPGHost.h"
#include "codec/JPGCodec.h"
#include "codec/JPGCodecCodes.h"

namespace {

constexpr const char *kSrc = "JPGInfoSettings";

constexpr double kBackgroundInch = 0.05; // page top that shows the scanner background
constexpr double kBandOffsetInch = 0.8;  // side bands start this far from the edges
constexpr double kBandMiddleInch = 0.6;  // and end this far from the middle
constexpr int64_t kNoisyVariance = 139;
constexpr int kBandAgreement = 23; // bands this close average; entries farther are untrusted
constexpr int kBackgroundDifference = 39;
constexpr int kStepDifference = 19;

// Reads one pixel as gray. Colour is weighted 1:2:1 and divided by 4, so white gives 1020 >> 2 =
// 255 and the result stays in 0..255. The channel positions are not used for one-byte pixels.
struct GrayReader {
    const uint8_t *pixels;
    int64_t stride;
    int bytesPerPixel;
    int r, g, b;
    int at(int64_t x, int64_t y) const
    {
        const uint8_t *p = pixels + y * stride + x * bytesPerPixel;
        if (bytesPerPixel == 1)
            return p[0];
        return (p[r] + 2 * p[g] + p[b]) >> 2;
    }
};

// Sums the first lines into profile, divides to get a rounded mean per column, then marks columns
// that stray from the side bands' level with -1. The sums are added to what profile holds, so it
// must start at zero, and lines must be positive because it is the divisor.
void buildBackground(const GrayReader &gray, int32_t width, int32_t xRes, int64_t lines, int32_t *profile)
{
    for (int64_t y = 0; y < lines; ++y)
        for (int32_t x = 0; x < width; ++x)
            profile[x] += gray.at(x, y);
    for (int32_t x = 0; x < width; ++x)
        profile[x] = static_cast<int32_t>((profile[x] + lines / 2) / lines);
    const int64_t m8 = static_cast<int64_t>(xRes * kBandOffsetInch + 0.5);
    const int64_t m6 = static_cast<int64_t>(xRes * kBandMiddleInch + 0.5);
    // Narrow pages keep every column. At 200 dpi m8 is 160 and m6 is 120, so a page needs more
    // than 880 columns to go on. Passing this test also leaves each band at least m8 columns wide,
    // so measure never divides by zero.
    if ((m6 + 2 * m8) * 2 >= width)
        return;
    struct Band {
        int64_t mean = 0;
        bool noisy = false;
    };
    auto measure = [&](int64_t from, int64_t to) {
        Band band;
        const int64_t count = to - from;
        int64_t sum = 0;
        for (int64_t x = from; x < to; ++x)
            sum += profile[x];
        band.mean = (sum + count / 2) / count;
        int64_t squares = 0;
        for (int64_t x = from; x < to; ++x)
            squares += (profile[x] - band.mean) * (profile[x] - band.mean);
        // Rounded variance of the column means; a band above the limit cannot supply the
        // reference.
        band.noisy = (squares + count / 2) / count > kNoisyVariance;
        return band;
    };
    const Band left = measure(m8, width / 2 - m6);
    const Band right = measure(width / 2 + m6, width - m8);
    int64_t reference = -1;
    // Clean bands of 200 and 210 give 205; at 200 and 230 they disagree and the left one decides.
    // With both bands noisy the reference stays -1 and no column is marked.
    if (!left.noisy && !right.noisy)
        reference = std::llabs(left.mean - right.mean) <= kBandAgreement ? (left.mean + right.mean) >> 1 : left.mean;
    else if (left.noisy && !right.noisy)
        reference = right.mean;
    else if (!left.noisy && right.noisy)
        reference = left.mean;
    if (reference < 0)
        return;
    for (int32_t x = 0; x < width; ++x)
        if (std::llabs(profile[x] - reference) > kBandAgreement)
            profile[x] = -1;
}

} // namespace

// Validates the strip, resolves the channel positions, prepares the background if this is the
// first strip, then adds each active pixel to its column and to its page line. Nothing is cleared
// here, so the caller zeroes both histograms before a page.
int jpgPositionHistogram(const JpgHistogramStrip &strip, const JpgHistograms &hist)
{
    const uint8_t *pPixels = strip.pPixels;
    const int32_t nBytesPerPixel = strip.nBytesPerPixel;
    const int32_t nWidth = strip.nWidth;
    const int32_t nPageHeight = strip.nPageHeight;
    const int64_t lStride = strip.lStride;
    const int32_t nXRes = strip.nXRes;
    const int32_t nYRes = strip.nYRes;
    const int32_t nFirstLine = strip.nFirstLine;
    const int32_t nLines = strip.nLines;
    const int32_t nStep = strip.nStep;
    uint32_t *pColumnHist = hist.pColumnHist;
    uint32_t *pLineHist = hist.pLineHist;
    int32_t *pBackground = hist.pBackground;
    // A strip starting within the last nStep page lines has nothing to compare with and succeeds
    // without counting. This comes before the parameter checks, so such a call is not validated.
    if (static_cast<int64_t>(nPageHeight) - nStep <= nFirstLine)
        return jpgcode::kMsgSuccess;
    if (strip.nBitsPerSample != 8 || pPixels == nullptr ||
        (nBytesPerPixel != 1 && nBytesPerPixel != 3 && nBytesPerPixel != 4) || nPageHeight <= 0 || nWidth <= 0 ||
        nXRes <= 0 || nYRes <= 0 || nLines <= 0 || nStep <= 0 || nFirstLine < 0 ||
        static_cast<int64_t>(nWidth) * nBytesPerPixel > lStride || nStep >= nLines || pColumnHist == nullptr ||
        pLineHist == nullptr)
        return jpgcode::kMsgWrongParameters;
    GrayReader gray{pPixels, lStride, nBytesPerPixel, 0, 0, 0};
    if (nBytesPerPixel > 1) {
        int positions[4] = {};
        const int msg = jpgGetRGBChannelSequence(nBytesPerPixel, strip.nChannelSeq, positions);
        if (msg < 0)
            return msg;
        gray.r = positions[0];
        gray.g = positions[1];
        gray.b = positions[2];
    }
    // The strip may claim more rows than the page has left; only those on the page are read.
    const int64_t n = std::min<int64_t>(nLines, static_cast<int64_t>(nPageHeight) - nFirstLine);
    const int64_t backgroundLines = static_cast<int64_t>(nYRes * kBackgroundInch + 0.5);
    const bool useProfile = pBackground != nullptr && backgroundLines > 0;
    if (useProfile && nFirstLine == 0)
        buildBackground(gray, nWidth, nXRes, std::min<int64_t>(backgroundLines, n), pBackground);
    for (int64_t y = 0; y < n; ++y) {
        // The last nStep rows have no partner inside this strip, so only the background can make
        // them active. With 128 rows and a step of 4, rows 0 to 123 are compared with the row
        // below.
        const bool compareBelow = y < n - nStep;
        if (!compareBelow && !useProfile)
            continue;
        uint32_t lineCount = 0;
        for (int32_t x = 0; x < nWidth; ++x) {
            const int v = gray.at(x, y);
            // The -1 test must come first: a distrusted column would otherwise differ from nearly
            // every gray value and count as active.
            bool active = useProfile && pBackground[x] != -1 && std::abs(pBackground[x] - v) > kBackgroundDifference;
            if (!active && compareBelow)
                active = std::abs(gray.at(x, y + nStep) - v) > kStepDifference;
            if (active) {
                ++pColumnHist[x];
                ++lineCount;
            }
        }
        pLineHist[nFirstLine + y] += lineCount;
    }
    return jpgcode::kMsgSuccess;
}

// Slides a window along the histogram and keeps the first and last centre whose sum reaches the
// threshold; quiet gaps between them stay in the range. With radius 2 and threshold 5, a lone
// count of 9 at index 10 qualifies at centres 8 to 12 and gives [8, 13), so the range can reach a
// radius beyond the activity.
int jpgGetPosition(const uint32_t *pHist, int32_t nCount, int32_t nRadius, int32_t nThreshold, int32_t nMinLength,
                   int32_t *pnFirst, int32_t *pnLast)
{
    int msg = jpgcode::kMsgSuccess;
    int32_t first = 0, last = nCount;
    if (nCount < 1 || pHist == nullptr || pnFirst == nullptr || pnLast == nullptr || nThreshold < 0 || nRadius < 0 ||
        nMinLength < 1) {
        msg = jpgcode::kMsgWrongParameters;
    } else {
        // Running window sum over [j - radius, j + radius].
        int64_t window = 0;
        // The window for centre 0 has no left half and is cut at the end of a short histogram.
        for (int64_t k = 0; k <= std::min<int64_t>(nRadius, nCount - 1); ++k)
            window += pHist[k];
        int64_t found = -1, lastFound = -1;
        for (int64_t j = 0; j < nCount; ++j) {
            if (window >= nThreshold) {
                if (found < 0)
                    found = j;
                lastFound = j;
            }
            // Moves the window to centre j + 1 by one subtraction and one addition, skipping
            // positions outside the histogram, so the cost does not grow with the radius.
            const int64_t leaving = j - nRadius, entering = j + nRadius + 1;
            if (leaving >= 0)
                window -= pHist[leaving];
            if (entering < nCount)
                window += pHist[entering];
        }
        if (found >= 0) {
            first = static_cast<int32_t>(found);
            last = static_cast<int32_t>(lastFound + 1);
        }
        // A range that is too short falls back to the full extent: in the example above, a minimum
        // length of 6 returns 0 and nCount.
        if (last - first < nMinLength) {
            first = 0;
            last = nCount;
        }
        JPG_LOG(kJpgLogDetail, kSrc, "nPos1=%d, nPos2=%d", first, last);
    }
    if (pnFirst != nullptr)
        *pnFirst = first;
    if (pnLast != nullptr)
        *pnLast = last;
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", msg);
    return msg;
}
