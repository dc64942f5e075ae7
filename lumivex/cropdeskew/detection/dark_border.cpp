// Dark borders of a cropped page: the page's threshold, the side limits,
// the side-strip colour test and the erosion of the four sides.
#include "cropdeskew/detection/dark_border.h"
#include "cropdeskew/detection/dark_border_side.h"
#include "cropdeskew/detection/fixed_size.h"
#include "cropdeskew/detection/one_channel.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "colour/colour_detection.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000004;
constexpr uint32_t kLogDetail = 0x80000005;
constexpr uint32_t kDumpIn = 7;
constexpr uint32_t kDumpIR = 8;

using lv::cdc::rnd;

// The weights add up to 1024, so the shift by 10 leaves a grey as it is (200, 200, 200 gives 200).
// Inputs outside 0..255 are not caught here, which is why judgeColours clamps the result.
int lumaOf(int r, int g, int b) { return (306 * r + 601 * g + 117 * b) >> 10; }

// The scanner-background correction: a threshold that lands near a
// bright backing moves just above it.
int correctForBacking(int threshold, int y1, int lDoGetScannerBg, int byScannerBg)
{
    // The move needs a backing of at least 96, a page brightness y1 at least 32 above it, and a
    // threshold within 17 of it. With y1 = 200 and a backing of 120, a threshold of 130 becomes
    // 138. The result is higher than the threshold passed in, by 1 to 35.
    if (byScannerBg > 95 && lDoGetScannerBg != 0 && y1 - byScannerBg > 31 && std::abs(threshold - byScannerBg) <= 17)
        return byScannerBg + 18;
    return threshold;
}

struct SideStrip {
    // Used for the log lines of findDarkSides, which also print its first letter by itself, so it
    // must not be empty.
    const char *name;
    const uint8_t *origin;
    int32_t width, height;
};

} // namespace

namespace lv::cdc {

// Gives two verdicts from one list of colour records: whether the texture is mixed, and a
// background threshold taken from the first record. The threshold counts only when thresholdSet is
// true; judgePageColours keeps its earlier value otherwise.
ColourVerdict judgeColours(const ColourRecordSummary *records, int count, bool small, double factor,
                           int lDoGetScannerBg, int byScannerBg, bool useGiven)
{
    ColourVerdict v;
    int darkCount = 0, darkSum = 0, ndCount = 0, ndSum = 0, brightCount = 0, brightSum = 0, chromCount = 0,
        chromSum = 0;
    // The groups overlap. A neutral record with y at most 63 enters both the dark and the
    // neutral-dark sums, and with c1 or c2 at 144 or more also the chromatic one, so sums of two
    // groups can count a record's ratio twice.
    for (int i = 0; i < count; ++i) {
        const ColourRecordSummary &c = records[i];
        const int y = std::clamp(lumaOf(c.r, c.g, c.b), 0, 255);
        const bool neutral = c.c1c2 >= 89 && c.c1c2 <= 111;
        if (y <= 95) {
            ++darkCount;
            darkSum += c.ratio;
            if (y <= 63 && neutral) {
                ++ndCount;
                ndSum += c.ratio;
            }
        }
        if (y >= 192) {
            ++brightCount;
            brightSum += c.ratio;
        }
        // Dark records with c1 or c2 of 144 or more count as chromatic even when their c1c2 is in
        // the neutral range 89..111.
        if (!neutral || (y <= 95 && (c.c1 >= 144 || c.c2 >= 144))) {
            ++chromCount;
            chromSum += c.ratio;
        }
    }
    // Four or more dark records that together reach 50 lower the neutral-dark share needed for a
    // mixed verdict from 40 to 30. The later tests cover chromatic records, with smaller limits
    // for a small page, and then five or more records that are neither bright nor neutral dark.
    const int t = darkSum >= 50 && darkCount >= 4 ? 30 : 40;
    if (ndSum >= t)
        v.mixed = true;
    else if (chromCount >= (small ? 3 : 6) && chromSum >= (small ? 15 : 25))
        v.mixed = true;
    else if (chromCount >= (small ? 2 : 4) && darkSum + chromSum >= (small ? 25 : 60))
        v.mixed = true;
    else if (count - brightCount - ndCount >= 5 && ndSum + brightSum <= 65)
        v.mixed = true;
    else
        v.mixed = chromSum + ndSum >= 60;
    // With a caller's threshold the function ends after the mixed verdict, leaving thresholdSet
    // alone so that the given value survives. The count test protects the read of records[0]; an
    // empty list has all sums at zero and comes out as not mixed.
    if (useGiven || count < 1)
        return v;
    const ColourRecordSummary &first = records[0];
    const int y1 = std::clamp(lumaOf(first.r, first.g, first.b), 0, 255);
    const int dc1 = first.lowC1 - 128, dc2 = first.lowC2 - 128;
    // Turns the low end of the first record's range back into red, green and blue around lowL.
    // With lowL 150, dc1 6 and dc2 -3 this gives 158, 146, 146 and a luma of 149. The results can
    // leave 0..255, hence the clamp on y2.
    const int r = first.lowL + dc1 - 2 * dc2 / 3, g = first.lowL + 4 * dc2 / 3, b = first.lowL - dc1 - 2 * dc2 / 3;
    const int y2 = std::clamp(lumaOf(r, g, b), 0, 255);
    // Two candidates: 65 percent of the record's own brightness, scaled by the factor, and 95
    // percent of its low end. A record too dark for a candidate (y1 under 96, y2 under 64) does
    // not supply it, and without either no threshold is set.
    const bool hasT1 = y1 >= 96, hasT2 = y2 > 63;
    const int t1 = hasT1 ? rnd(0.65 * factor * y1) : 0, t2 = hasT2 ? rnd(0.95 * y2) : 0;
    if (!hasT1 && !hasT2)
        return v;
    // The lower candidate wins, so the threshold stays under the paper's darker tones. With y1 =
    // 200, factor 1 and y2 = 149 the candidates are 130 and 142, and 130 is taken.
    int thr = hasT1 && hasT2 ? std::min(t1, t2) : (hasT1 ? t1 : t2);
    // The backing correction compares the backing with y1, so it applies only where y1 was bright
    // enough to give a candidate.
    if (hasT1)
        thr = correctForBacking(thr, y1, lDoGetScannerBg, byScannerBg);
    // The ceiling matters for very bright paper: 95 percent of 255 would be 242.
    v.threshold = std::min(thr, 192);
    v.thresholdSet = true;
    return v;
}

} // namespace lv::cdc

// Measures, for nCount positions along an edge, how many samples of 176 or more follow one another
// from the edge inwards. Samples 200, 180, 90 give a run of 2. Negative steps let the same loop
// walk up from the bottom or in from the right.
int cdcDetectOutOfIRImage(int32_t *pnRun, const uint8_t *pIR, int32_t nCount, int32_t nDepth, ptrdiff_t nStepAlong,
                          ptrdiff_t nStepAcross)
{
    // Empty input is a success and is tested before the pointers, so null pointers are accepted
    // when there is nothing to measure.
    if (nCount <= 0 || nDepth <= 0)
        return 1;
    if (pIR == nullptr || pnRun == nullptr) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    for (int32_t i = 0; i < nCount; ++i) {
        const uint8_t *p = pIR + i * nStepAlong;
        int32_t run = 0;
        while (run < nDepth && p[run * nStepAcross] >= 176)
            ++run;
        // The longer run is kept, so the caller must fill pnRun before the first call. findLimits
        // hands in zeroed arrays.
        pnRun[i] = std::max(pnRun[i], run);
    }
    return 1;
}

// Judges one strip of the page: it is scaled to a small picture, its colours are detected, and the
// shares of the dark ones decide the flag. A result of 2 (strip too small) or an early 1 leaves
// the flag at 0.
int cdcDetectDarkBorder(int *pnIsDarkBorder, const uint8_t *pImage, int nBitsPerChannel, int nChannels, int nChannelSeq,
                        int32_t nWidth, int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX,
                        int32_t nResolutionY)
{
    LVLOG(kLogStep, "In\n");
    // Cleared ahead of the checks, so every return before the verdict leaves a defined 0 when the
    // pointer is valid.
    if (pnIsDarkBorder != nullptr)
        *pnIsDarkBorder = 0;
    if (pnIsDarkBorder == nullptr || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq < 0 ||
        nChannelSeq > 5) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    if (nBitsPerChannel == 1) {
        LVLOG(kLogError, "Warning!! Don't support BW image.\n");
        return 1;
    }
    if (nBitsPerChannel != 8) {
        LVLOG(kLogError, "Error!! Not support bits per channel=%d.\n", nBitsPerChannel);
        return kCdcNotSupported;
    }
    if (nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Wrong resolution, RGBDetectResolution=%d. Continue.\n", 50);
        return kCdcNotSupported;
    }
    // The strip needs 0.16 inch both ways, 32 pixels at 200 dpi. findDarkSides adds the same 0.16
    // inch to the band width when it cuts its strips.
    if (pImage == nullptr || nWidth < rnd(0.16 * nResolutionX) || nHeight < rnd(0.16 * nResolutionY) || nWidth < 1 ||
        nHeight < 1) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    // The product is formed in 64 bits so that a large width cannot overflow and slip past the
    // test.
    if (nBytesPerLine < int64_t(nWidth) * nChannels) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    // Scale the strip so that the colour detection sees a few square
    // inches at 50 dpi: the long side in units of 50 pixels, the short one
    // in inches.
    const double ux = nWidth >= nHeight ? 50.0 : double(nResolutionX);
    const double uy = nHeight >= nWidth ? 50.0 : double(nResolutionY);
    double a = nWidth / ux, b = nHeight / uy;
    // Both lengths are brought below 6 independently, so the strip's proportions are not kept. For
    // a strip of 1700 x 77 pixels at 200 dpi, a falls from 34 to 4.54 while b stays at 0.385.
    while (a >= 6)
        a *= 0.75;
    while (b >= 6)
        b *= 0.75;
    // Very thin sides grow until they reach one unit or two fiftieths of their scale. In the
    // example b goes from 0.385 to 0.60.
    while (a < 1 && a * ux / 50 < 2)
        a *= 1.25;
    while (b < 1 && b * uy / 50 < 2)
        b *= 1.25;
    // The smaller factor grows until the product is at least 4. In the example b reaches 0.94, so
    // the scaled strip is 227 x 188 pixels.
    while (a * b < 4) {
        if (a < b)
            a *= 1.25;
        else
            b *= 1.25;
    }
    const int32_t sw = rnd(a * ux), sh = rnd(b * uy);
    LVLOG(kLogDetail, "Run LVBGPColorDetection with nScaledWidth=%d, nScaledHeight=%d.\n", sw, sh);
    // Grey stays at one channel; three and four channel strips both become three, and the line
    // length and depth passed below follow from this.
    const int outChannels = nChannels == 1 ? 1 : 3;
    std::vector<uint8_t> scaled;
    try {
        scaled.resize(size_t(outChannels) * size_t(sw) * size_t(sh));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. Continue. AllocatedSize=%u\n",
              unsigned(size_t(outChannels) * size_t(sw) * size_t(sh)));
        return kCdcLowMemory;
    }
    int r = comScaleRGB({pImage, nWidth, nHeight, nBytesPerLine, 8 * nChannels, nChannelSeq, 0, 0},
                        {scaled.data(), sw, sh, outChannels * sw, 8 * outChannels, outChannels == 1 ? 0 : 1, 0, 0}, 8);
    if (r != 1)
        return r;
    BGPSettings settings{};
    settings.lMode = 3;
    settings.lPerformanceMode = 2;
    settings.lRegionSize100In2 = 10;
    int32_t count = 0;
    BGPColorItem records[10] = {};
    // Declared as 50 dpi in both directions, whatever the two scale factors were; the region sizes
    // are judged on that footing.
    const lv::ImageView view{
        scaled.data(), sw, sh, outChannels * sw, 8 * outChannels, outChannels == 1 ? 0 : 1, 50, 50};
    r = LVBGPColorDetection(&settings, &count, 10, records, view, {50, 0, nullptr, 0, 0, nullptr, 0});
    if (r < 1)
        return r;
    // Finding no colour is no failure: the flag stays 0 and the side is treated as having no dark
    // print.
    if (r == 2 || count < 1) {
        LVLOG(kLogDetail, "Detect no color. Continue.\n");
        return 1;
    }
    int n = 0, total = 0, sum = 0;
    for (int i = 0; i < std::min(count, 10); ++i) {
        const int y = lumaOf(records[i].RGB[0], records[i].RGB[1], records[i].RGB[2]);
        // Records under 96 are counted and summed, and those under 64 are summed again. With four
        // or more dark records totalling 60, a share of 30 under 64 is enough; otherwise 70 is
        // needed. Shares of 20, 15, 15 and 12 with the first two under 64 (35 in all) set the
        // flag, while three records with the same sums would not.
        if (y < 96) {
            ++n;
            total += records[i].lRegionSizeRatio;
        }
        if (y < 64)
            sum += records[i].lRegionSizeRatio;
    }
    *pnIsDarkBorder = total >= 60 && n >= 4 ? (sum >= 30) : (sum >= 70);
    LVLOG(kLogDetail, "pnIsDarkBorder[0]=%d\n", *pnIsDarkBorder);
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

namespace {

// One cdcErodeDarkBorder call after its checks: the page's threshold, the
// side limits, the sides that keep their band, then the erosion.
class PageEroder {
public:
    PageEroder(const lv::MutableImageView &image, const DarkBorderRequest &req, int channels, const int *order,
               int32_t resX, int32_t resY)
        : req_(req), image_(image.pixels), nChannels_(channels), nChannelSeq_(image.channelOrder),
          nWidth_(int32_t(image.width)), nHeight_(int32_t(image.height)), bpl_(int32_t(image.stride)), resX_(resX),
          resY_(resY), order_(order), tables_(buildDarkBorderTables(channels != 1))
    {}

    int run();

private:
    int chooseThreshold();
    int judgePageColours(bool small, double factor, int &adaptiveMode);
    void paperThreshold(double factor);
    int findLimits();
    int cleanInfrared(const uint8_t *&limit, int32_t &limitStride, std::vector<uint8_t> &irPlanes) const;
    void capLimitsByWidth();
    void findDarkSides();
    int erodeSides();
    void erode(int i);

    // Held by reference, as order_ is held by pointer: both must outlive the object.
    // cdcErodeDarkBorder keeps them alive across run().
    const DarkBorderRequest &req_;
    uint8_t *image_;
    const int nChannels_, nChannelSeq_;
    const int32_t nWidth_, nHeight_, bpl_, resX_, resY_;
    const int *order_;
    const DarkBorderTables tables_;
    int threshold_ = 104;
    bool thresholdSet_ = false, mixed_ = false;
    // Owns the storage that the four pointers below point into, so it must not be resized once
    // findLimits has set them. They stay null when no limits apply, and erode passes that null on.
    std::vector<int32_t> limits_;
    int32_t *limT_ = nullptr, *limB_ = nullptr, *limL_ = nullptr, *limR_ = nullptr;
    // disabled_ and results_ share this side order, which differs from that of pnDoErodeSide; see
    // flagIndex in erode.
    int disabled_[4] = {0, 0, 0, 0}; // top, bottom, left, right
    // Starting at 1 makes a side that was not requested count as done.
    int results_[4] = {1, 1, 1, 1};
};

// The order matters. findLimits compares the scanner background with threshold_, so the threshold
// comes first, and findDarkSides has to see the strips before erodeSides works on the image. Any
// result other than 1, including the 2 for pages left alone, ends the run before the erosion.
int PageEroder::run()
{
    int r = chooseThreshold();
    if (r != 1)
        return r;
    r = findLimits();
    if (r != 1)
        return r;
    findDarkSides();
    return erodeSides();
}

// The page's threshold (and whether its texture is mixed): from its
// colours in adaptive mode, else from the paper threshold of the colour
// family, else 104. 2 for a small page of mixed texture, left alone.
int PageEroder::chooseThreshold()
{
    const double L = double(nWidth_) / resX_, N = double(nHeight_) / resY_;
    // Sizes are in inches, and all three conditions must hold: 3.4 x 2.1 is a card, but 3.9 x 3.9
    // is not, its area being over 12.
    if (L < 4 && N < 4 && L * N < 12) {
        LVLOG(kLogError, "Warning!!Don't process card size docs, finish. nIsCardDoc=%d\n", 1);
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    const bool small = L < 6 || N < 6 || L * N < 40;
    threshold_ = req_.nDoUseGivenThreshold != 0 ? req_.byGivenThreshold : 104;
    const double factor = GetBrightnessStepFactor();
    int adaptiveMode = req_.nAdaptiveMode;
    // A small page gets the colour check even if the caller turned adaptive mode off, because that
    // check also decides whether the page is left alone.
    if (small && adaptiveMode == 0) {
        LVLOG(kLogError, "Warning!!Enable adaptive mode on the small doc, nIsSmallDoc=%d. Set nAdaptiveMode=%d\n", 1,
              1);
        adaptiveMode = 1;
    }
    if (adaptiveMode != 0) {
        const int r = judgePageColours(small, factor, adaptiveMode);
        if (r != 1)
            return r;
    }
    // Reached without a colour threshold when detection was off, failed or found nothing usable. A
    // caller's threshold is never replaced, since judgeColours does not set one in that case.
    if (!thresholdSet_ && req_.nDoUseGivenThreshold == 0)
        paperThreshold(factor);
    return 1;
}

// Adaptive mode: the colour detection at a resolution that shows the page
// as a few dozen square inches.
int PageEroder::judgePageColours(bool small, double factor, int &adaptiveMode)
{
    int32_t rx = resX_, ry = resY_, area;
    if (small) {
        double l = double(nWidth_) / resX_, nn = double(nHeight_) / resY_;
        // Only the resolution told to the detection changes, not the pixels: a lower one makes the
        // page look larger. A 5 x 7 inch page at 200 dpi is declared as 150 dpi and so counts as
        // 6.67 x 9.33. The loop stops before either resolution would drop below 50.
        while (l < 6 || nn < 6 || l * nn < 40) {
            const int32_t nx = rnd(0.75 * rx), ny = rnd(0.75 * ry);
            if (nx <= 49 || ny <= 49)
                break;
            rx = nx;
            ry = ny;
            l = double(nWidth_) / rx;
            nn = double(nHeight_) / ry;
        }
        area = 10;
    } else {
        // The reverse for large pages: 11 x 17 inches at 300 dpi goes through 375 to 469 dpi and
        // then counts as about 7 x 10.9. A page with one side under 8.6 inches, such as 8.5 x 11,
        // keeps its resolution.
        while (double(nWidth_) / rx >= 8.6 && double(nHeight_) / ry >= 8.6) {
            rx = rnd(1.25 * rx);
            ry = rnd(1.25 * ry);
        }
        area = 40;
    }
    LVLOG(kLogDetail, "nAdaptiveMode=%d. Run LVBGPColorDetection with nBGPResolutionX=%d, nBGPResolutionY=%d.\n",
          adaptiveMode, rx, ry);
    BGPSettings settings{};
    settings.lMode = 3;
    settings.lPerformanceMode = 2;
    settings.lRegionSize100In2 = area;
    int32_t count = 0;
    BGPColorItem records[10] = {};
    const lv::ImageView view{image_, nWidth_, nHeight_, bpl_, 8 * nChannels_, nChannelSeq_, rx, ry};
    const int r = LVBGPColorDetection(&settings, &count, 10, records, view, {50, 0, nullptr, 0, 0, nullptr, 0});
    if (r < 1)
        LVLOG(kLogError, "Warning!! LVBGPColorDetection failed!! Using the fixed threshold, Msg=%d.\n", r);
    // A failed or empty detection is not passed on. The page then counts as not mixed, and
    // chooseThreshold falls back to the paper threshold or the given one.
    if (r < 1 || r == 2 || count <= 0)
        return 1;
    lv::cdc::ColourRecordSummary sums[10];
    const int used = std::min(count, 10);
    for (int i = 0; i < used; ++i) {
        const BGPColorItem &c = records[i];
        // Filled by position, so this list must follow the field order of ColourRecordSummary.
        sums[i] = {c.RGB[0], c.RGB[1], c.RGB[2],        c.lRegionSizeRatio, c.lC1C2Ratio,   c.LCC[0],
                   c.LCC[1], c.LCC[2], c.lLCCRangeL[0], c.lLCCRangeL[1],    c.lLCCRangeL[2]};
    }
    const lv::cdc::ColourVerdict v = lv::cdc::judgeColours(sums, used, small, factor, req_.lDoGetScannerBg,
                                                           req_.byScannerBg, req_.nDoUseGivenThreshold != 0);
    mixed_ = v.mixed;
    LVLOG(kLogDetail, "nAdaptiveMode=%d. Check if it is mixed doc. nIsMixedDoc=%d.\n", adaptiveMode, int(mixed_));
    if (v.thresholdSet) {
        threshold_ = v.threshold;
        thresholdSet_ = true;
        LVLOG(kLogDetail, "nAdaptiveMode=%d. Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n",
              adaptiveMode, threshold_);
    }
    // A small mixed page goes on only with a colour threshold above 141. With a caller's threshold
    // thresholdSet_ stays false, so such a page ends here with 2.
    if (small && mixed_ && !(thresholdSet_ && threshold_ > 141)) {
        LVLOG(kLogError,
              "Warning!!Don't process small size docs with mixed texture, finish. nIsSmallDoc=%d, "
              "nIsMixedDoc=%d\n",
              1, 1);
        LVLOG(kLogError, "Warning!! Small document with mixed texture.\n");
        return 2;
    }
    return 1;
}

// The colour family's paper threshold: first above a floor of 64, then
// without.
void PageEroder::paperThreshold(double factor)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t found = 0, x = 127;
        const lv::ImageView view{image_, nWidth_, nHeight_, bpl_, 8 * nChannels_, nChannelSeq_, resX_, resY_};
        const int r = LVBGPAutoThreshold(view, attempt == 0 ? 1 : 0, attempt == 0 ? 64 : 0, &found, &x);
        // A failure ends the search without a second attempt, and threshold_ keeps its 104.
        if (r < 1) {
            LVLOG(kLogError, "Warning!! LVBGPAutoThreshold failed!! Using the fixed threshold, Msg=%d.\n", r);
            return;
        }
        // A value outside 91..162 is ignored and leads to the next attempt. An accepted x is
        // raised by 20 to stand for the paper's brightness: x = 140 with factor 1 gives 0.65 * 160
        // = 104, which a backing of 110 would move to 128.
        if (r == 1 && found != 0 && x >= 91 && x <= 162) {
            const int t =
                correctForBacking(rnd(0.65 * factor * (x + 20)), x + 20, req_.lDoGetScannerBg, req_.byScannerBg);
            threshold_ = std::min(t, 192);
            LVLOG(kLogDetail, "LVBGPAutoThreshold. Set background threshold of cdcErodeDarkBorder, BGThreshold=%d.\n",
                  threshold_);
            return;
        }
    }
}

// Clean the infrared plane at 100 dpi: dust and small holes would
// otherwise cut the band. Without memory the plane is used as it is.
int PageEroder::cleanInfrared(const uint8_t *&limit, int32_t &limitStride, std::vector<uint8_t> &irPlanes) const
{
    // Working at 100 dpi gives the 3x3 filters the same physical reach at any scan resolution. The
    // floor of 1 keeps the small plane from being empty.
    const int32_t w100 = std::max(rnd(nWidth_ * 100.0f / float(resX_)), 1);
    const int32_t h100 = std::max(rnd(nHeight_ * 100.0f / float(resY_)), 1);
    const size_t bytes = size_t(nWidth_) * size_t(nHeight_) + size_t(w100) * size_t(h100);
    try {
        irPlanes.resize(bytes);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError,
              "Warning!! - Memory allocated failed, use the original IR mask, disable noises removal. "
              "AllocatedSize=%u\n",
              unsigned(bytes));
        return 1;
    }
    // One buffer holds both planes, the full-size result first. The caller owns it, because limit
    // points into it after the return.
    uint8_t *full = irPlanes.data(), *low = full + size_t(nWidth_) * size_t(nHeight_);
    int r = comScaleRGB({req_.pLimitImage, nWidth_, nHeight_, req_.nLimitBytesPerLine, 8, 0, resX_, resY_},
                        {low, w100, h100, w100, 8, 0, 100, 100}, 8);
    // The filters run in place on the small plane, and a step runs only if the one before it
    // returned 1. The caller's own plane is read but not written, and limit and limitStride change
    // only after the last step.
    if (r == 1)
        r = comGaussianFilter3x3_C1M(low, low, nullptr, w100, h100, w100, w100, 0);
    if (r == 1)
        r = comClose3x3_C1M(low, low, nullptr, w100, h100, w100, w100, 0, 1);
    if (r == 1)
        r = comDilate3x3_C1M(low, low, nullptr, w100, h100, w100, w100, 0, 1);
    if (r == 1)
        r = comScaleRGB({low, w100, h100, w100, 8, 0, 100, 100}, {full, nWidth_, nHeight_, nWidth_, 8, 0, resX_, resY_},
                        8);
    if (r != 1)
        return r;
    MDBG_IMG(kDumpIR, full, nWidth_, nHeight_, nWidth_, 2, resX_, resY_, "LVCDC_EC_IRImagePreprocess.tif");
    limit = full;
    limitStride = nWidth_;
    return 1;
}

// Limits per side: pixels from the edge that lie outside the document.
int PageEroder::findLimits()
{
    if (req_.pLimitImage == nullptr || (req_.nHasIR == 0 && req_.nDoLimitByMask == 0))
        return 1;
    // Every side's array has 0.02 inch of zero entries before and after it, so small offsets past
    // either end stay inside the buffer.
    const int32_t pad = rnd(0.02 * std::max(resX_, resY_));
    // Four arrays with two pads each, counted in 64 bits. For 1700 x 2200 at 200 dpi the pad is 4
    // and the total 7832; the sides start at 4, 1712, 3420 and 5628, and the last one ends with
    // its pad exactly at 7832.
    const uint64_t entries = (uint64_t(nWidth_) + uint64_t(nHeight_) + 4 * uint64_t(pad)) * 2;
    try {
        limits_.assign(size_t(entries), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(entries * 4));
        return kCdcLowMemory;
    }
    limT_ = limits_.data() + pad;
    limB_ = limT_ + nWidth_ + 2 * pad;
    limL_ = limB_ + nWidth_ + 2 * pad;
    limR_ = limL_ + nHeight_ + 2 * pad;
    const uint8_t *limit = req_.pLimitImage;
    int32_t limitStride = req_.nLimitBytesPerLine;
    std::vector<uint8_t> irPlanes;
    // Infrared takes precedence: with nHasIR set the plane is read as infrared even if
    // nDoLimitByMask is set too, and the cap by band width still follows.
    if (req_.nHasIR != 0) {
        const int r = cleanInfrared(limit, limitStride, irPlanes);
        if (r != 1)
            return r;
        const uint8_t *last = limit + ptrdiff_t(nHeight_ - 1) * limitStride;
        cdcDetectOutOfIRImage(limT_, limit, nWidth_, nHeight_, 1, limitStride);
        cdcDetectOutOfIRImage(limB_, last, nWidth_, nHeight_, 1, -limitStride);
        cdcDetectOutOfIRImage(limL_, limit, nHeight_, nWidth_, limitStride, 1);
        cdcDetectOutOfIRImage(limR_, limit + nWidth_ - 1, nHeight_, nWidth_, limitStride, -1);
    } else {
        const uint8_t *last = limit + ptrdiff_t(nHeight_ - 1) * limitStride;
        // The pass with code 1 needs strong detection and a scanner background darker than the
        // page's threshold. It works on the same four arrays, after the pass with code 0.
        const bool second = req_.nDoStrongDetect != 0 && req_.lDoGetScannerBg != 0 && req_.byScannerBg < threshold_;
        for (uint8_t code : {uint8_t(0), uint8_t(1)}) {
            if (code == 1 && !second)
                break;
            cdcDetectOutOfImage(limT_, limit, nWidth_, nHeight_, 1, limitStride, code);
            cdcDetectOutOfImage(limB_, last, nWidth_, nHeight_, 1, -limitStride, code);
            cdcDetectOutOfImage(limL_, limit, nHeight_, nWidth_, limitStride, 1, code);
            cdcDetectOutOfImage(limR_, limit + nWidth_ - 1, nHeight_, nWidth_, limitStride, -1, code);
        }
    }
    if (req_.nDoLimitByMask != 0)
        capLimitsByWidth();
    return 1;
}

// A mask limit reaches no deeper than the side's band, a little more near
// the corners.
void PageEroder::capLimitsByWidth()
{
    auto cap = [](int32_t *lim, int32_t count, int32_t edge, double width, int32_t res) {
        // The depth uses the resolution across the side, while edge was computed with the one
        // along it. At 200 dpi and a width of 0.1 inch, entries are cut to 20 pixels, or to 52
        // within 24 entries of either end.
        const int32_t inner = rnd(width * res), outer = rnd((width + 0.16) * res);
        for (int32_t i = 0; i < count; ++i)
            lim[i] = std::min(lim[i], i >= edge && i < count - edge ? inner : outer);
    };
    cap(limT_, nWidth_, rnd(0.12 * resX_), req_.dWidthT, resY_);
    cap(limB_, nWidth_, rnd(0.12 * resX_), req_.dWidthB, resY_);
    cap(limL_, nHeight_, rnd(0.12 * resY_), req_.dWidthL, resX_);
    cap(limR_, nHeight_, rnd(0.12 * resY_), req_.dWidthR, resX_);
}

// Sides whose outer strip holds dark colours of their own keep their band:
// it is print, not backing.
void PageEroder::findDarkSides()
{
    // The strip reaches 0.16 inch further in than the band, but never past the page.
    const int32_t rowsT = std::min(rnd((0.16 + req_.dWidthT) * resY_), nHeight_);
    const int32_t rowsB = std::min(rnd((0.16 + req_.dWidthB) * resY_), nHeight_);
    const int32_t colsL = std::min(rnd((0.16 + req_.dWidthL) * resX_), nWidth_);
    const int32_t colsR = std::min(rnd((0.16 + req_.dWidthR) * resX_), nWidth_);
    const SideStrip strips[4] = {
        {"Top", image_, nWidth_, rowsT},
        {"Bottom", image_ + ptrdiff_t(nHeight_ - rowsB) * bpl_, nWidth_, rowsB},
        {"Left", image_, colsL, nHeight_},
        {"Right", image_ + ptrdiff_t(nWidth_ - colsR) * nChannels_, colsR, nHeight_},
    };
    for (int s = 0; s < 4; ++s) {
        const int r = cdcDetectDarkBorder(&disabled_[s], strips[s].origin, 8, nChannels_, nChannelSeq_, strips[s].width,
                                          strips[s].height, bpl_, resX_, resY_);
        // A failed check does not stop the page: the side is treated as having no dark print.
        // Results 1 and 2 both count as done.
        if (r < 1) {
            disabled_[s] = 0;
            LVLOG(kLogError, "Warning!! %s: cdcDetectDarkBorder failed!! Continue. Msg=%d.\n", strips[s].name, r);
        } else {
            LVLOG(kLogDetail, "%s: cdcDetectDarkBorder detected, nDisableBorderDetect%c=%d.\n", strips[s].name,
                  strips[s].name[0], disabled_[s]);
        }
    }
}

// Side i of top, bottom, left, right.
void PageEroder::erode(int i)
{
    struct Geometry {
        // Index into pnDoErodeSide, whose order is top, left, right, bottom. The table below is in
        // the order top, bottom, left, right, so bottom has 3 here and left has 1.
        int flagIndex;
        uint8_t *start;
        int32_t count;
        ptrdiff_t along;
        // The sign of the walk is kept apart from the step: across stays positive and -1 marks the
        // sides walked from the far edge. The walks in findLimits use negative steps instead.
        int direction;
        ptrdiff_t across;
        int32_t depth;
        double width;
        int32_t resAlong, resAcross;
        const int32_t *limit;
        bool horizontal;
    };
    const int32_t bpl = bpl_;
    const Geometry sides[4] = {
        {0, image_, nWidth_, nChannels_, 1, bpl, nHeight_, req_.dWidthT, resX_, resY_, limT_, true},
        {3, image_ + ptrdiff_t(nHeight_ - 1) * bpl, nWidth_, nChannels_, -1, bpl, nHeight_, req_.dWidthB, resX_, resY_,
         limB_, true},
        {1, image_, nHeight_, bpl, 1, nChannels_, nWidth_, req_.dWidthL, resY_, resX_, limL_, false},
        {2, image_ + ptrdiff_t(nWidth_ - 1) * nChannels_, nHeight_, bpl, -1, nChannels_, nWidth_, req_.dWidthR, resY_,
         resX_, limR_, false},
    };
    const Geometry &g = sides[i];
    if (req_.pnDoErodeSide[g.flagIndex] == 0)
        return;
    DarkBorderSide side;
    side.nDoStrongDetect = req_.nDoStrongDetect;
    side.nDoFixedColor = req_.nDoFixedColor;
    side.pnFillColor = req_.pnFillColor;
    side.nIsHorizontalSide = g.horizontal ? 1 : 0;
    // The infrared flag is passed on only with a plane behind it; without one findLimits has left
    // the limit pointers null.
    side.nHasIR = req_.pLimitImage != nullptr ? req_.nHasIR : 0;
    side.pnBorderLimit = g.limit;
    side.nIsMixedDoc = mixed_ ? 1 : 0;
    side.nDisableBorderDetect = disabled_[i];
    side.pImage = g.start;
    side.nChannels = nChannels_;
    side.pnChannelOrder = order_;
    side.nCount = g.count;
    side.nStepAlong = g.along;
    side.nDirection = g.direction;
    side.nStepAcross = g.across;
    side.nDepthLimit = g.depth;
    // The clamp comes before the narrowing to a byte, where a value outside 0..255 would otherwise
    // wrap round.
    results_[i] = cdcErodeDarkBorderIndep(side, darkBorderLengths(g.width, g.resAlong, g.resAcross), &tables_,
                                          uint8_t(std::clamp(threshold_, 0, 255)));
}

// The four sides: top, bottom, then left and right once those held; the
// call's result.
int PageEroder::erodeSides()
{
    const int dumpMode = nChannels_ == 1 ? 2 : (nChannels_ == 3 ? 4 : 0);
    // Top and bottom are both attempted, even if the top fails. If both fail, the bottom's code is
    // returned.
    erode(0);
    erode(1);
    int result = 1;
    if (results_[1] < 1)
        result = results_[1];
    else if (results_[0] < 1)
        result = results_[0];
    // Left and right are skipped after a failure, so the image can be returned with just the top
    // or bottom worked on. Of these two, the right side's code takes precedence.
    if (result == 1) {
        MDBG_IMG(kDumpIn, image_, nWidth_, nHeight_, bpl_, dumpMode, resX_, resY_, "LVCDC_cdcErodeDarkBorder-TB.tif");
        erode(2);
        erode(3);
        result = results_[3] < 1 ? results_[3] : (results_[2] < 1 ? results_[2] : 1);
        if (result == 1)
            MDBG_IMG(kDumpIn, image_, nWidth_, nHeight_, bpl_, dumpMode, resX_, resY_,
                     "LVCDC_cdcErodeDarkBorder-Out.tif");
    }
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}

} // namespace

int cdcErodeDarkBorder(const lv::MutableImageView &image, const DarkBorderRequest &req)
{
    LVLOG(kLogStep, "In\n");
    const int nBitsPerChannel = req.nBitsPerChannel;
    // The channel count comes from the two depths, 24 / 8 = 3; the test keeps a zero depth from
    // being divided by.
    const int nChannels = nBitsPerChannel > 0 ? image.bitsPerPixel / nBitsPerChannel : 0;
    const int64_t nWidth = image.width, nHeight = image.height, nBytesPerLine = image.stride;
    int32_t nResolutionX = image.xResolution, nResolutionY = image.yResolution;
    // A black and white image counts as success and is left as it is, unlike other depths, which
    // return kCdcNotSupported.
    if (nBitsPerChannel == 1) {
        LVLOG(kLogError, "Warning!! Don't support BW image.\n");
        return 1;
    }
    if (nBitsPerChannel != 8) {
        LVLOG(kLogError, "Warning!! Not support bits per channel=%d.\n", nBitsPerChannel);
        return kCdcNotSupported;
    }
    if (req.pnDoErodeSide == nullptr || (req.nDoFixedColor != 0 && req.pnFillColor == nullptr)) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    // One bad resolution replaces both, since the inch-based lengths need a usable pair.
    if (nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError,
              "Warning!! Wrong resolution, nResolutionX=%d, nResolutionY=%d, set into the default value: 200\n",
              nResolutionX, nResolutionY);
        nResolutionX = nResolutionY = 200;
    }
    // The page needs 0.8 inch each way, 160 pixels at 200 dpi. A null image gives the same 2 as a
    // page that is too small.
    if (image.pixels == nullptr || nWidth < rnd(0.8f * float(nResolutionX)) ||
        nHeight < rnd(0.8f * float(nResolutionY))) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    int order[4] = {0, 0, 0, 0};
    const int rs = cdcGetRGBChannelSequence(nChannels, unsigned(image.channelOrder), order);
    if (rs != 1)
        return rs;
    // A row shorter than its pixels would be read past its end.
    if (nBytesPerLine < nWidth * nChannels ||
        (req.pLimitImage != nullptr && (req.nHasIR != 0 || req.nDoLimitByMask != 0) &&
         req.nLimitBytesPerLine < nWidth)) {
        LVLOG(kLogError, "Error!! Wrong arg.\n");
        return kCdcBadValue;
    }
    // With one channel the second and third positions point at the single sample, so reading by
    // position stays inside the pixel.
    if (nChannels == 1)
        order[1] = order[2] = 0;
    const int dumpMode = nChannels == 1 ? 2 : (nChannels == 3 ? 4 : 0);
    MDBG_IMG(kDumpIn, image.pixels, int32_t(nWidth), int32_t(nHeight), int32_t(nBytesPerLine), dumpMode, nResolutionX,
             nResolutionY, "LVCDC_cdcErodeDarkBorder-In.tif");
    PageEroder page(image, req, nChannels, order, nResolutionX, nResolutionY);
    return page.run();
}
