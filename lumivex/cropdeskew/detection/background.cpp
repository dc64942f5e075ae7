// The scanner background of a side's page: clean lines, levels and steps.
#include "cropdeskew/detection/background.h"
#include "cropdeskew/detection/block_changes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cropdeskew/detection/edge_detectors.h"
#include "cropdeskew/detection/line_pairs.h"
#include "cropdeskew/detection/resize.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/view_fields.h"
#include "cropdeskew/detection/zeroed_buffer.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace lv::cdc {
namespace {

// Measures the scanner backing around a page so that the edge detectors can tell it from paper.
// One path copies the clean lines at the top of an image and evens them out. The other, driven by
// cdcFindBackgroundColor, takes such lines, finds their white-balance steps, then their grey level
// and the smallest luminance and chroma differences at which the backing shows almost no edges. It
// refines the sides or falls back to a black test, and hands the outcome to cdcSetBackgroundInfo.
// Results pass through parameters: 1 is success, 103 means no usable background, and callers stop
// on values below 1.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 4;
constexpr uint32_t kLogDetail = 5;
// Levels are taken at 100 dpi, with scale factors of resolution / 100, so 300 dpi gives 3.0. Fixed
// sample counts further down are therefore lengths: 20 columns are 0.2 inch and 44 columns are
// 0.44 inch.
constexpr int32_t kSampleResolution = 100;

// Writes the channel order for colour pixels but leaves it untouched for grey ones, so callers
// preset it to 0, 1, 2, 3 before asking.
bool supported(int bits, int channels, int seq, int *order)
{
    if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || seq < 0 || seq > 5)
        return false;
    if (channels == 1)
        return true;
    return cdcGetRGBChannelSequence(channels, unsigned(seq), order) >= 1;
}

// Luminance (77 R + 150 G + 29 B) >> 8, or the sample of a grey pixel.
struct Lum77 {
    int channels;
    // Borrowed, not copied: the caller's order array has to outlive this object.
    const int *o;
    int operator()(const uint8_t *p) const
    {
        // The weights add up to 256, so the shift by 8 keeps the result within 0 to 255 and an
        // even grey of 200 comes out as 200.
        return channels == 1 ? p[0] : (77 * p[o[0]] + 150 * p[o[1]] + 29 * p[o[2]]) >> 8;
    }
};

// Rounded mean in single precision, as the 100-dpi levels are taken.
int32_t roundedMean(int64_t sum, int64_t count) { return int32_t(float(sum) / float(count) + 0.5f); }

// The five-bin moving-mean peak of a histogram; 128 when it is empty.
int histogramPeak(const uint32_t *bins)
{
    // Starting at 128 makes an empty histogram yield a white-balance step of 128 - 128 = 0, that
    // is, no correction.
    int peak = 128;
    uint32_t best = 0;
    for (int c = 0; c < 256; ++c) {
        uint32_t sum = 0, n = 0;
        // The window is cut off at both ends and the sum is divided by the bins really used, three
        // at bin 0 and five in the middle, so peaks near the ends are not held down.
        for (int k = std::max(0, c - 2); k <= std::min(255, c + 2); ++k) {
            sum += bins[k];
            ++n;
        }
        // The strict comparison keeps the lowest bin on a tie. The division is whole-number, so a
        // window holding 4 counts in five bins averages 0 and cannot become the peak.
        if (sum / n > best) {
            best = sum / n;
            peak = c;
        }
    }
    return peak;
}

// Edge bytes of 16 or more outside the middle 44 columns.
int64_t countOutsideMiddle(const std::vector<uint8_t> &edge, int32_t W, int32_t H)
{
    // For W = 850 the columns 403 to 446 are left out. At 44 columns or fewer nothing remains on
    // either side and the count is 0.
    const int32_t a = std::max(0, W / 2 - 22), b = std::min(W, W / 2 + 22);
    int64_t n = 0;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t *e = edge.data() + size_t(y) * size_t(W);
        for (int32_t x = 0; x < a; ++x)
            n += e[x] >= 16;
        for (int32_t x = b; x < W; ++x)
            n += e[x] >= 16;
    }
    return n;
}

// Adds a margin to the step at which the backing went quiet, and a larger one the darker the
// backing is. With horizontal edges in use, step 10 becomes 16 at level 50 but 11 at level 200;
// without them it is 13 at every level.
int32_t lumStepFor(int h, int32_t bgVal, int32_t step)
{
    if (h == 0)
        return step + 3;
    return bgVal < 65 ? step + 6 : bgVal <= 96 ? step + 5 : bgVal <= 160 ? step + 3 : step + 1;
}

} // namespace

Background documentTest(const CDCBackgroundInfo &bg, int side)
{
    Background t;
    t.found = bg.nDoGetBackground[side] != 0;
    t.lum = bg.backgroundVal[side];
    t.lumDiff = bg.backgroundLumDiff[side];
    t.chrDiff = bg.backgroundChrDiff[side];
    // The white-balance steps are measured as 128 minus the peak, so negating them gives back the
    // signed chroma offset of the backing itself.
    t.chroma = chromaMagnitude(-bg.backgroundWBCbStep[side], -bg.backgroundWBCrStep[side]);
    return t;
}

} // namespace lv::cdc

using namespace lv::cdc;

// Finds for each column how many lines from the top stay free of changes, takes the smallest
// usable count as the common height and copies that many lines. Columns that end early on their
// own count as dust and are painted over instead of shortening the result. Returns 1 with the
// height in pnBgHeight, or 103 with a height of 0.
int32_t cdcGetBackground(const lv::ImageView &image, int nBitsPerChannel, uint8_t *pBgImage, int32_t nBgMemHeight,
                         int32_t nBgBytesPerLine, int32_t nLumDiff, int32_t nChrDiff, int32_t *pnBgHeight,
                         int32_t *pnIsBlackDoc)
{
    const auto [pImage, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY] =
        lv::cdc::viewFields(image, nBitsPerChannel);
    LVLOG(kLogStep, "In\n");
    // Four hundredths of an inch, which is 12 lines at 300 dpi. pBgImage must have room for this
    // many lines whatever height was passed, because a smaller height is raised to it.
    const int32_t minLines = rnd(0.04 * nResolutionY);
    if (nBgMemHeight < minLines) {
        LVLOG(kLogError, "Warning!! - Set nBgMemHeight with MinBackgroundLines. Original nBgMemHeight=%d\n",
              nBgMemHeight);
        nBgMemHeight = minLines;
    }
    // n is the block size used in the change test and t the number of lines given up before a
    // change. Both grow at 300 dpi and above to cover a similar length on paper.
    const int n = nResolutionY < 300 ? 2 : 4, t = nResolutionY < 300 ? 3 : 6;
    const int removeLines = std::max(n, t);
    if (nHeight - removeLines < nBgMemHeight) {
        LVLOG(kLogError,
              "Warning!! - nBgMemHeight > nHeight - BackgroundRemoveLines, limit the nBgMemHeight value. "
              "Original=%d, new=%d\n",
              nBgMemHeight, nHeight - removeLines);
        nBgMemHeight = nHeight - removeLines;
    }
    // Tested apart from the other arguments because the height is cleared next; any later refusal
    // then leaves the caller with a height of 0.
    if (pnBgHeight == nullptr) {
        LVLOG(kLogError, "Error!! Wrong arugments.\n");
        return kCdcBadValue;
    }
    *pnBgHeight = 0;
    if (pnIsBlackDoc != nullptr)
        *pnIsBlackDoc = 0;
    // A missing image or lines shorter than their pixels are refused rather
    // than read past.
    if (pImage == nullptr || pBgImage == nullptr || nWidth < 1 || nBgBytesPerLine < 1 ||
        int64_t(std::abs(nBytesPerLine)) < int64_t(nWidth) * nChannels) {
        LVLOG(kLogError, "Error!! Wrong arugments.\n");
        return kCdcBadValue;
    }
    int order[4] = {0, 1, 2, 3};
    // Common exit for success as well as failure: it keeps the given code unless fewer than
    // minLines lines were delivered, and then clears the height and answers 103.
    const auto noBackground = [&](int32_t code) {
        if (*pnBgHeight < minLines) {
            *pnBgHeight = 0;
            LVLOG(kLogError, "Warning!! No background.\n");
            code = 103;
        }
        LVLOG(kLogDetail, "Out: pnBgHeight[0] = %d\n", *pnBgHeight);
        if (pnIsBlackDoc != nullptr)
            LVLOG(kLogDetail, "Out: pnIsBlackDoc[0] = %d\n", *pnIsBlackDoc);
        return code;
    };
    // An unsupported format counts as having no background here, while cdcFindBackgroundColor
    // reports it as kCdcNotSupported.
    if (!supported(nBitsPerChannel, nChannels, nChannelSeq, order)) {
        LVLOG(kLogError, "Error!! Unsopported mode.\n");
        return noBackground(103);
    }
    // Still possible after the raise above, since the limit set by the image height is applied
    // last: a very short image cannot supply the least number of lines.
    if (nBgMemHeight < minLines)
        return noBackground(103);
    std::vector<uint8_t> roi;
    std::vector<int32_t> pos, avg;
    if (!allocateZeroed(roi, size_t(nWidth)) || !allocateZeroed(pos, size_t(nWidth)) ||
        !allocateZeroed(avg, size_t(nWidth)))
        return noBackground(103);
    // In roi 255 marks a usable column and 0 a dusty one. In pos the full height doubles as the
    // mark for a column in which no change has been seen yet.
    std::fill(roi.begin(), roi.end(), uint8_t(255));
    std::fill(pos.begin(), pos.end(), nBgMemHeight);

    // Clean lines per column: the first block pair that differs ends them.
    // The test runs over whole rows, on the luminance, red and blue planes
    // of the rows it reads.
    const int32_t R = std::min(nBgMemHeight + t, nHeight - 2 * n);
    // The test looks t rows past the wanted height because each end is moved back by t. With
    // height 12 and t = 6, R is 18 and a change in the last row, 17, gives 11, still below the
    // mark of 12 that means no change.
    if (R > 0) {
        const bool colour = nChannels != 1;
        // Testing row y needs the 2n rows from y on, two blocks one above the other, so the last
        // of R tests reaches 2n - 1 rows further.
        const int32_t planeRows = R + 2 * n - 1;
        std::vector<uint8_t> planes, changed;
        if (!allocateZeroed(planes, colour ? 3 * size_t(planeRows) * size_t(nWidth) : 0) ||
            !allocateZeroed(changed, size_t(nWidth)))
            return noBackground(103);
        // Tables of row pointers let the test for row y start at entry y. Grey rows point straight
        // into the image; colour rows point into planes, so planes must stay alive until the loop
        // below is done.
        std::vector<const uint8_t *> lumRows(static_cast<size_t>(planeRows)), redRows, blueRows;
        if (colour) {
            redRows.resize(size_t(planeRows));
            blueRows.resize(size_t(planeRows));
        }
        const Lum77 lum{nChannels, order};
        for (int32_t y = 0; y < planeRows; ++y) {
            const uint8_t *row = pImage + int64_t(y) * nBytesPerLine;
            if (!colour) {
                lumRows[size_t(y)] = row;
                continue;
            }
            // The three planes are interleaved by line: luminance, red and blue of one row lie
            // next to each other, each nWidth bytes long.
            uint8_t *const l = planes.data() + size_t(y) * size_t(nWidth) * 3;
            uint8_t *const r = l + nWidth, *const b = r + nWidth;
            for (int32_t x = 0; x < nWidth; ++x) {
                const uint8_t *p = row + int64_t(x) * nChannels;
                l[x] = uint8_t(lum(p));
                r[x] = p[order[0]];
                b[x] = p[order[2]];
            }
            lumRows[size_t(y)] = l;
            redRows[size_t(y)] = r;
            blueRows[size_t(y)] = b;
        }
        // Counts the columns without a recorded change, so the scan can stop as soon as the last
        // one has ended.
        int32_t open = nWidth;
        for (int32_t y = 0; y < R && open > 0; ++y) {
            blockChangesRow({lumRows.data() + y, colour ? redRows.data() + y : nullptr,
                             colour ? blueRows.data() + y : nullptr},
                            n, nWidth, nLumDiff + 12, nChrDiff + 6, changed.data());
            // The first change in a column is the one that counts; later ones find pos already
            // lowered and are skipped.
            for (int32_t x = 0; x < nWidth; ++x)
                if (changed[size_t(x)] != 0 && pos[size_t(x)] == nBgMemHeight) {
                    // Moves the end back t rows from the change, so a change at row 30 with t = 6
                    // leaves 24 clean lines. A change within the first t rows leaves 0.
                    pos[size_t(x)] = std::max(0, y - t);
                    --open;
                }
        }
    }

    // Neighbour means, outliers (early ends their neighbours do not share)
    // and the usable height.
    const int m = nResolutionX < 300 ? 2 : 4;
    // The mean covers up to m columns on each side and leaves out the column itself, so a single
    // short column stands out against it. An image one column wide has no neighbours and uses its
    // own value.
    for (int32_t x = 0; x < nWidth; ++x) {
        int64_t sum = 0;
        int cnt = 0;
        for (int k = 1; k <= m; ++k) {
            if (x - k >= 0) {
                sum += pos[size_t(x - k)];
                ++cnt;
            }
            if (x + k < nWidth) {
                sum += pos[size_t(x + k)];
                ++cnt;
            }
        }
        avg[size_t(x)] = cnt > 0 ? int32_t(sum / cnt) : pos[size_t(x)];
    }
    const int32_t d = rnd(0.1 * nResolutionY);
    int32_t outliers = 0, minY = 0;
    bool started = false;
    for (int32_t x = 0; x < nWidth; ++x) {
        const int32_t p = pos[size_t(x)];
        const bool outlier = p < minLines && avg[size_t(x)] - p > d;
        if (outlier) {
            roi[size_t(x)] = 0;
            ++outliers;
        }
        // Short columns at the left edge are passed over until one reaches minLines. From there on
        // every column that is not dust can lower the height. If none gets that far, minY stays 0
        // and the image is refused below.
        if (!started) {
            if (p >= minLines) {
                started = true;
                minY = p;
            }
        } else if (!outlier && p < minY) {
            minY = p;
        }
    }
    // The floor is lower than minLines: at 300 dpi 6 clean lines are enough, and mirroring fills
    // them up to 12. More than three dusty columns in ten also end the attempt.
    if (minY < std::max(6, rnd(0.02 * nResolutionY)) || outliers > rnd(0.3 * nWidth)) {
        // The black test is made on this failing path, when some clean lines exist but the
        // background is refused. It averages those lines over the full width, dusty columns
        // included, and calls a mean below 64 black.
        if (minY > 0 && pnIsBlackDoc != nullptr) {
            const Lum77 lum{nChannels, order};
            int64_t sum = 0, cnt = 0;
            for (int32_t y = 0; y < minY; ++y) {
                const uint8_t *row = pImage + int64_t(y) * nBytesPerLine;
                for (int32_t x = 0; x < nWidth; ++x)
                    sum += lum(row + int64_t(x) * nChannels);
                cnt += nWidth;
            }
            *pnIsBlackDoc = (sum + cnt / 2) / cnt < 64 ? 1 : 0;
        }
        return noBackground(103);
    }

    // The background image, mirrored up to the least height, dusty columns
    // taken from their left neighbour.
    const int32_t copied = std::min(minY, nBgMemHeight);
    // The source stride may be negative, for rows stored bottom to top, so its magnitude limits
    // the copy. Taking the smallest of the three lengths keeps each copy inside both the source
    // and the target line.
    const int32_t lineBytes = std::min({nChannels * nWidth, std::abs(nBytesPerLine), nBgBytesPerLine});
    for (int32_t y = 0; y < copied; ++y)
        std::memcpy(pBgImage + int64_t(y) * nBgBytesPerLine, pImage + int64_t(y) * nBytesPerLine, size_t(lineBytes));
    int32_t lines = copied;
    for (int32_t i = 0; lines < minLines; ++i, ++lines) {
        const int32_t from = i < copied ? copied - 1 - i : 0;
        std::memcpy(pBgImage + int64_t(lines) * nBgBytesPerLine, pBgImage + int64_t(from) * nBgBytesPerLine,
                    size_t(lineBytes));
    }
    // At most three bytes are replaced, so the fourth byte of a four-channel pixel keeps its
    // copied value.
    const int32_t px = std::min(nChannels, 3);
    const int32_t usableWidth = lineBytes / nChannels;
    int32_t firstGood = -1;
    for (int32_t x = 0; x < usableWidth && firstGood < 0; ++x)
        if (roi[size_t(x)] != 0)
            firstGood = x;
    for (int32_t y = 0; y < lines; ++y) {
        uint8_t *row = pBgImage + int64_t(y) * nBgBytesPerLine;
        // Column 0 has no left neighbour and borrows from the first good column. This has to come
        // before the loop below, which passes values from left to right and would otherwise spread
        // the dust across a dusty run at the start.
        if (roi[0] == 0 && firstGood > 0)
            std::memcpy(row, row + int64_t(firstGood) * nChannels, size_t(px));
        for (int32_t x = 1; x < usableWidth; ++x)
            if (roi[size_t(x)] == 0)
                std::memcpy(row + int64_t(x) * nChannels, row + int64_t(x - 1) * nChannels, size_t(px));
    }
    *pnBgHeight = lines;
    return noBackground(1);
}

// Finds how far the backing's commonest Cb and Cr lie from neutral. A Cb peak at bin 131 gives a
// step of -3, the amount to add to reach 128.
int32_t cdcGetWBPoint(const lv::ImageView &image, int nBitsPerChannel, int32_t *pnCbStep, int32_t *pnCrStep)
{
    const auto [pImage, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY] =
        lv::cdc::viewFields(image, nBitsPerChannel);
    LVLOG(kLogStep, "In\n");
    if (nHeight < 1 || nWidth < 1 || nResolutionX < 1 || nBytesPerLine < 1 || nResolutionY < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (pImage == nullptr || pnCbStep == nullptr || pnCrStep == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    *pnCbStep = *pnCrStep = 0;
    int order[4] = {0, 1, 2, 3};
    // Grey and unsupported images are not an error: they leave with 1 and both steps at 0.
    if (nChannels == 1 || !supported(nBitsPerChannel, nChannels, nChannelSeq, order))
        return 1;
    if (int64_t(nBytesPerLine) < int64_t(nWidth) * nChannels) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    std::vector<uint32_t> hist;
    if (!allocateZeroed(hist, 2 * 256))
        return kCdcLowMemory;
    uint32_t *cbHist = hist.data(), *crHist = hist.data() + 256;
    // Leaves out a half-inch strip in the middle: at 300 dpi and 2550 columns these are columns
    // 1200 to 1349. An image no wider than the strip fills no bins and ends with steps of 0.
    const int32_t half = rnd(0.5 * nResolutionX), c0 = nWidth / 2 - half / 2;
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *row = pImage + int64_t(y) * nBytesPerLine;
        for (int32_t x = 0; x < nWidth; ++x) {
            if (x >= c0 && x < c0 + half)
                continue;
            const uint8_t *p = row + int64_t(x) * nChannels;
            const int r = p[order[0]], g = p[order[1]], b = p[order[2]];
            // Chroma is signed, so 128 moves neutral to the middle bin, and the clamp keeps
            // extreme values inside the 256 bins.
            ++cbHist[std::clamp(chromaCb(r, g, b) + 128, 0, 255)];
            ++crHist[std::clamp(chromaCr(r, g, b) + 128, 0, 255)];
        }
    }
    *pnCbStep = 128 - histogramPeak(cbHist);
    *pnCrStep = 128 - histogramPeak(crHist);
    LVLOG(kLogDetail, "backgroundWB: CbStep=%d, CrStep=%d\n", *pnCbStep, *pnCrStep);
    return 1;
}

// Samples the background lines at 100 dpi, takes their mean level, then raises a luminance step
// and after it a chroma step until the edge detectors find next to nothing on the backing.
// nDoGetBackground turns 1 once the level is accepted, before the steps are searched, so it can be
// set although the result is 103.
int32_t cdcGetBackgroundValue(int nDoUseBackgroundLum, int nDoUseBackgroundChr, int nDoDetectSide, int32_t nCbStep,
                              int32_t nCrStep, const BackgroundLines &source, BackgroundValues *values)
{
    const uint8_t *pImage = source.pImage, *pBgImage = source.pBgImage;
    const int nBitsPerChannel = source.nBitsPerChannel, nChannels = source.nChannels, nChannelSeq = source.nChannelSeq;
    const int32_t nWidth = source.nWidth, nBytesPerLine = source.nBytesPerLine, nLineSize = source.nLineSize;
    const int32_t nBgBytesPerLine = source.nBgBytesPerLine, nBgHeight = source.nBgHeight;
    const int32_t nResolutionX = source.nResolutionX, nResolutionY = source.nResolutionY;
    // Gives the reference below something to bind to when values is null, since the output
    // pointers are formed before the null check.
    BackgroundValues unused;
    BackgroundValues &out = values != nullptr ? *values : unused;
    int32_t *pnDoDetectHorizontal = &out.nDoDetectHorizontal, *pnDoGetBackground = &out.nDoGetBackground;
    int32_t *pnBackgroundVal = &out.nBackgroundVal, *pnBackgroundValL = &out.nBackgroundValL;
    int32_t *pnBackgroundValR = &out.nBackgroundValR, *pnBackgroundLumDiff = &out.nBackgroundLumDiff;
    int32_t *pnBackgroundLumVDiff = &out.nBackgroundLumVDiff, *pnBackgroundChrDiff = &out.nBackgroundChrDiff;
    LVLOG(kLogStep, "In\n");
    if (values == nullptr || pBgImage == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    int32_t userDefined = 0;
    // The defaults are stored before anything is measured, so a refusal for lack of a background
    // leaves the caller with these levels, nDoGetBackground at 0 and a chroma difference of 128.
    const int32_t defColor = cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, &userDefined, nullptr);
    const int32_t defDiff = cdcDefaultBackgroundLumDiff(0, 8, 0, 0);
    *pnDoDetectHorizontal = 1;
    *pnDoGetBackground = 0;
    *pnBackgroundVal = *pnBackgroundValL = *pnBackgroundValR = defColor;
    *pnBackgroundLumDiff = *pnBackgroundLumVDiff = defDiff;
    *pnBackgroundChrDiff = 128;

    // The background image at 100 dpi.
    const float sx = float(nResolutionX) / 100.0f, sy = float(nResolutionY) / 100.0f;
    int32_t W = 0, H = 0, H2 = 0, lines = 0;
    int32_t r = cdcGetResizeInfo(nLineSize, nBgHeight, nBgHeight, 0, &W, &H, sx, sy, &H2, &lines);
    if (r < 1)
        return r;
    std::vector<uint8_t> scaled, edge;
    if (!allocateZeroed(scaled, size_t(W) * size_t(H)) || !allocateZeroed(edge, size_t(W) * size_t(H)))
        return kCdcLowMemory;
    LVLOG(kLogStep, "cdcResize\n");
    r = cdcResize({pBgImage, nLineSize, nBgHeight, nBgBytesPerLine, nBitsPerChannel * nChannels, nChannelSeq},
                  nBitsPerChannel, {nullptr, sx, sy, kSampleResolution}, {scaled.data(), W, H, W});
    if (r < 1)
        return r;

    const int64_t area = int64_t(W) * H;
    // Edge counts that still pass as quiet, as shares of the sampled area with a floor for small
    // ones. For 850 by 4 samples T1 would be 5, so the floor of 20 applies; for 850 by 20 it is
    // 27.
    const int64_t T1 = std::max<int64_t>(20, rnd(0.0016 * double(area)));
    const int64_t T2 = std::max<int64_t>(40, rnd(0.0028 * double(area)));
    const int64_t T3 = std::max<int64_t>(4, rnd(0.0005 * double(area)));
    // Width of the strips at the left and right ends; 0 switches side levels off, and both then
    // take the overall value.
    const int32_t s = nDoDetectSide != 0 ? std::min(20, W) : 0;
    int64_t sum = 0, sumL = 0, sumR = 0;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t *row = scaled.data() + size_t(y) * size_t(W);
        for (int32_t x = 0; x < W; ++x)
            sum += row[x];
        for (int32_t x = 0; x < s; ++x) {
            sumL += row[x];
            sumR += row[W - s + x];
        }
    }
    int32_t val = roundedMean(sum, area);
    if (val <= 160) {
        // A dark backing: bright paper already in view must not lift it.
        int64_t kept = 0, cnt = 0;
        // Averages again over the samples within 38 of the first mean: a mean of 60 keeps levels
        // 22 to 98.
        for (uint8_t v : scaled)
            if (std::abs(int(v) - val) <= 38) {
                kept += v;
                ++cnt;
            }
        // Happens when the samples split into two distant groups: half at 0 and half at 200
        // average 100, and none lies within 38 of that.
        if (cnt == 0) {
            LVLOG(kLogError, "Warning!! No background!\n");
            return 103;
        }
        val = roundedMean(kept, cnt);
    }
    // A background colour set by the user has to agree with the measured level: with 30 set, 61 is
    // accepted and 62 is refused.
    if (userDefined != 0 && std::abs(val - defColor) >= 32) {
        LVLOG(kLogError, "Warning!! No background! BackgroundVal=%d, UserDefinedBGColor=%d, InitBackgroundVal=%d\n",
              val, defColor, defColor);
        return 103;
    }
    *pnDoGetBackground = 1;
    *pnBackgroundVal = val;
    *pnBackgroundValL = s > 0 ? roundedMean(sumL, int64_t(s) * H) : val;
    *pnBackgroundValR = s > 0 ? roundedMean(sumR, int64_t(s) * H) : val;

    // The least luminance step at which the backing shows (almost) no edge,
    // and whether horizontal edges can be used on it.
    const int64_t Hh = std::max(1, H - 4);
    // T4 and T5 are 8 and 5 percent of the area less a margin, again at least 20. For 850 by 20
    // samples, 842 * 16 = 13472 gives about 1078 and 674.
    const int64_t T4 = std::max<int64_t>(20, rnd(double(W - 8) * 0.08 * double(Hh)));
    const int64_t T5 = std::max<int64_t>(20, rnd(double(W - 8) * 0.05 * double(Hh)));
    // Clears the edge image before each run so that marks from an earlier step cannot be counted
    // again. A failed detector run gives -1, which no real count can be.
    const auto count = [&](int horizontal, int32_t step) -> int64_t {
        std::fill(edge.begin(), edge.end(), uint8_t(0));
        if (cdcGetEdges(nDoUseBackgroundLum, horizontal, scaled.data(), edge.data(), W, H, W, W, step,
                        *pnBackgroundValL, *pnBackgroundValR) != 1)
            return -1;
        return countOutsideMiddle(edge, W, H);
    };
    // Steps normally rise from 8 by 2 up to 32. h starts at 1, horizontal edges in use, and once
    // it drops to 0 it stays there, so only the second count is taken from then on.
    int32_t step = 8, h = 1, pass = 0;
    bool lowered = false, found = false;
    int64_t pA = 0, pB = 0;
    int32_t result = 1;
    for (;;) {
        int64_t cA = 0;
        if (h == 1 && (cA = count(1, step)) < 0)
            return kCdcBadValue;
        const int64_t cB = count(0, step);
        if (cB < 0)
            return kCdcBadValue;
        int64_t c = cB, p = pB;
        if (h == 1) {
            // On a dark backing horizontal edges are given up when they add too many marks: more
            // than T4, or more than T5 if the backing is otherwise almost free of edges. c and p
            // then stay with the count made without them.
            if (val <= 96 && (cA - cB > T4 || (cB <= T3 && cA - cB > T5))) {
                h = 0;
            } else if (pass == 0 && !lowered && cB == 0 && cA <= T5) {
                // A backing this quiet at the first step gets one try at 7. The flag prevents a
                // second lowering, and pass stays 0 because no earlier count exists yet to compare
                // with.
                lowered = true;
                --step;
                continue;
            } else {
                c = cA;
                p = pA;
            }
        }
        // Accepts a count within T1, or one that fell by fewer than 5 since the last step, as a
        // larger step would gain little. The second test waits for pass > 0 because p is still 0
        // on the first pass.
        if (c <= T1 || (pass > 0 && p - c < 5)) {
            const int32_t D = lumStepFor(h, val, step);
            // A difference above 32 is too coarse with horizontal edges, so the search goes on in
            // case they are dropped at a later step. Without them the limit is 30, and passing it
            // ends the search as failed.
            if (!(h == 1 && D > 32)) {
                *pnDoDetectHorizontal = h;
                // At level 200 and step 8 D is 9: with side detection the difference stays 9,
                // without it becomes 11, and the V difference is 12 either way.
                if (!(h == 0 && D > 30)) {
                    *pnBackgroundLumDiff = nDoDetectSide != 0 ? D : std::min(D + 2, 32);
                    *pnBackgroundLumVDiff = D + 3;
                    found = true;
                }
                break;
            }
        }
        if (h == 1)
            pA = cA;
        pB = cB;
        step += 2;
        ++pass;
        if (step > 32) {
            *pnDoDetectHorizontal = h;
            break;
        }
    }
    if (!found) {
        LVLOG(kLogError, "Warning!! Detect Lum background difference failed!\n");
        result = 103;
    }

    // The least chrominance step at which the backing shows no edge.
    if (nDoUseBackgroundChr == 0 || nChannels == 1 || pImage == nullptr)
        return result;
    int32_t W2 = 0, Hc = 0;
    // Chroma is measured on the lines of pImage, which have their own width and stride, so the
    // sample size is worked out anew instead of reusing W and H.
    r = cdcGetResizeInfo(nWidth, nBgHeight, nBgHeight, 0, &W2, &Hc, sx, sy, &H2, &lines);
    if (r < 1)
        return r;
    std::vector<uint8_t> chr, chrEdge;
    if (!allocateZeroed(chr, size_t(W2) * size_t(Hc)) || !allocateZeroed(chrEdge, size_t(W2) * size_t(Hc)))
        return kCdcLowMemory;
    r = cdcResizeChrominance({pImage, nWidth, nBgHeight, nBytesPerLine, nBitsPerChannel * nChannels, nChannelSeq},
                             nBitsPerChannel, {nullptr, sx, sy, kSampleResolution}, {chr.data(), W2, Hc, W2}, nCbStep,
                             nCrStep);
    if (r < 1)
        return r;
    int64_t prev = 0;
    // The first round, k = 6, only supplies a count to compare with, so 7 is the smallest step
    // that can be accepted.
    for (int k = 6; k <= 21; ++k) {
        std::fill(chrEdge.begin(), chrEdge.end(), uint8_t(0));
        r = cdcGetEdgesChrominance(chr.data(), chrEdge.data(), W2, Hc, W2, W2, k);
        if (r < 1)
            return r;
        int64_t cnt = 0;
        for (uint8_t e : chrEdge)
            cnt += e >= 16;
        // Both conditions must hold: few marks, and a count that has levelled off. Darker backings
        // get a larger margin: k = 7 gives 18 below level 65, 14 up to 96 and 10 above.
        if (k > 6 && cnt <= T2 && prev - cnt < 5) {
            *pnBackgroundChrDiff = val < 65 ? k + 11 : val <= 96 ? k + 7 : k + 3;
            return 1;
        }
        prev = cnt;
    }
    LVLOG(kLogError, "Warning!! Detect Chr background difference failed!\n");
    return 103;
}

// Measures the strips at the left and right ends of the image at 100 dpi, giving for each its mean
// and how much it varies. Until that succeeds the outputs hold nInitVal and differences of 0.
int32_t cdcGetBackgroundValueSide(const lv::ImageView &image, int nBitsPerChannel, int32_t nInitVal,
                                  int32_t *pnDoGetSide, int32_t *pnSideValL, int32_t *pnSideDiffL, int32_t *pnSideValR,
                                  int32_t *pnSideDiffR)
{
    const auto [pImage, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY] =
        lv::cdc::viewFields(image, nBitsPerChannel);
    LVLOG(kLogStep, "In\n");
    if (pnDoGetSide == nullptr || pnSideValL == nullptr || pnSideDiffL == nullptr || pnSideValR == nullptr ||
        pnSideDiffR == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    *pnDoGetSide = 0;
    *pnSideValL = *pnSideValR = nInitVal;
    *pnSideDiffL = *pnSideDiffR = 0;
    const float sx = float(nResolutionX) / 100.0f, sy = float(nResolutionY) / 100.0f;
    int32_t W = 0, H = 0, H2 = 0, lines = 0;
    int32_t r = cdcGetResizeInfo(nWidth, nHeight, nHeight, 0, &W, &H, sx, sy, &H2, &lines);
    if (r < 1)
        return r;
    std::vector<uint8_t> scaled;
    if (!allocateZeroed(scaled, size_t(W) * size_t(H)))
        return kCdcLowMemory;
    LVLOG(kLogStep, "cdcResize\n");
    r = cdcResize({pImage, nWidth, nHeight, nBytesPerLine, nBitsPerChannel * nChannels, nChannelSeq}, nBitsPerChannel,
                  {nullptr, sx, sy, kSampleResolution}, {scaled.data(), W, H, W});
    if (r < 1)
        return r;
    // Strips are 20 columns wide, or the whole width if that is less; below 40 columns they
    // overlap.
    const int32_t n = std::min(20, W);
    // Returns 1 although nothing was measured, so callers have to look at pnDoGetSide as well as
    // the result.
    if (n <= 0 || H <= 0)
        return 1;
    const int64_t cnt = int64_t(H) * n;
    int64_t sumL = 0, sumR = 0;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t *row = scaled.data() + size_t(y) * size_t(W);
        for (int32_t x = 0; x < n; ++x) {
            sumL += row[x];
            sumR += row[W - n + x];
        }
    }
    const float meanL = float(sumL) / float(cnt), meanR = float(sumR) / float(cnt);
    // The spread is the mean absolute distance from the mean, which is why a second pass over the
    // samples is needed. A strip half at 90 and half at 110 has mean 100 and spread 10.
    float devL = 0, devR = 0;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t *row = scaled.data() + size_t(y) * size_t(W);
        for (int32_t x = 0; x < n; ++x) {
            devL += std::fabs(meanL - float(row[x]));
            devR += std::fabs(meanR - float(row[W - n + x]));
        }
    }
    *pnDoGetSide = 1;
    *pnSideValL = int32_t(meanL + 0.5f);
    *pnSideValR = int32_t(meanR + 0.5f);
    *pnSideDiffL = int32_t(devL / float(cnt) + 0.5f);
    *pnSideDiffR = int32_t(devR / float(cnt) + 0.5f);
    return 1;
}

// Looks for a black backing along all four borders: enough of the border pixels must be dark, and
// the mean of those dark pixels must not exceed nBlackThreshold. That mean then serves as the
// overall, left and right level.
int32_t cdcCheckBlackBackground(const lv::ImageView &image, int nBitsPerChannel, double dBorder, double dRatio,
                                int32_t nBlackThreshold, int32_t nBlackMargin, int32_t *pnDoGetBackground,
                                int32_t *pnBackgroundVal, int32_t *pnBackgroundValL, int32_t *pnBackgroundValR)
{
    const auto [pImage, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY] =
        lv::cdc::viewFields(image, nBitsPerChannel);
    LVLOG(kLogStep, "In\n");
    int32_t userDefined = 0;
    const int32_t defColor = cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, &userDefined, nullptr);
    if (nHeight < 1 || nWidth < 1 || nBytesPerLine < 1 || nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (pImage == nullptr || pnDoGetBackground == nullptr || pnBackgroundVal == nullptr ||
        pnBackgroundValL == nullptr || pnBackgroundValR == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters - Null pointers.\n");
        return kCdcBadValue;
    }
    int order[4] = {0, 1, 2, 3};
    // Leaves with 1 before pnDoGetBackground is written, so the caller must have set it to 0
    // beforehand, as cdcFindBackgroundColor does.
    if (!supported(nBitsPerChannel, nChannels, nChannelSeq, order))
        return 1;
    if (int64_t(nBytesPerLine) < int64_t(nWidth) * nChannels) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    // Luminance (306 R + 601 G + 116 B) >> 10.
    std::array<int32_t, 256> tr{}, tg{}, tb{};
    // The weights add up to 1023, not 1024, so in a colour image white comes out as 254, while a
    // grey image returns its sample unchanged.
    for (int v = 0; v < 256; ++v) {
        tr[size_t(v)] = 306 * v;
        tg[size_t(v)] = 601 * v;
        tb[size_t(v)] = 116 * v;
    }
    // The names bound from viewFields are structured bindings, which a C++17 lambda cannot capture
    // directly; the init-capture makes a copy under the same name.
    const auto lum = [&, nChannels = nChannels](const uint8_t *p) {
        return nChannels == 1 ? int(p[0]) : (tr[p[order[0]]] + tg[p[order[1]]] + tb[p[order[2]]]) >> 10;
    };
    // With dBorder 0.02 at 300 dpi the border is 6 pixels wide. The cap keeps it inside images
    // smaller than that.
    const int32_t bx = std::min(nWidth, rnd(nResolutionX * dBorder));
    const int32_t by = std::min(nHeight, rnd(nResolutionY * dBorder));
    // Pixels may lie up to the margin above the threshold and still count as dark. With 24 and 6,
    // levels up to 30 are gathered, but their mean must come out at 24 or less.
    const int limit = nBlackThreshold + nBlackMargin;
    int64_t sum = 0, cnt = 0;
    const auto visit = [&, pImage = pImage, nBytesPerLine = nBytesPerLine, nChannels = nChannels](int32_t y, int32_t x0,
                                                                                                  int32_t x1) {
        const uint8_t *row = pImage + int64_t(y) * nBytesPerLine;
        for (int32_t x = x0; x < x1; ++x) {
            const int l = lum(row + int64_t(x) * nChannels);
            if (l <= limit) {
                sum += l;
                ++cnt;
            }
        }
    };
    for (int32_t y = 0; y < by; ++y) {
        visit(y, 0, nWidth);
        visit(nHeight - 1 - y, 0, nWidth);
    }
    // The corners are visited a second time here. The border area in the test below counts them
    // twice as well, so the ratio stays consistent.
    for (int32_t y = 0; y < nHeight; ++y) {
        visit(y, 0, bx);
        visit(y, nWidth - bx, nWidth);
    }
    int32_t result = 1;
    *pnDoGetBackground = 0;
    // For 2550 by 12 pixels, a border of 6 and a ratio of 0.6, more than 18446 of the 30744 visits
    // must be dark. Because the test is strict, cnt is above 0 when the mean is taken.
    if (cnt > rnd(2.0 * (double(bx) * nHeight + double(by) * nWidth) * dRatio)) {
        const int32_t mean = int32_t(std::clamp<int64_t>((sum + cnt / 2) / cnt, 0, 255));
        if (mean <= nBlackThreshold) {
            if (userDefined != 0 && std::abs(mean - defColor) >= 32) {
                LVLOG(kLogError, "Warning!! No background!\n");
                result = 103;
            } else {
                *pnDoGetBackground = 1;
                *pnBackgroundVal = *pnBackgroundValL = *pnBackgroundValR = mean;
            }
        }
    }
    LVLOG(kLogDetail, "pnDoGetBackground[0]=%d\n", *pnDoGetBackground);
    if (*pnDoGetBackground != 0)
        LVLOG(kLogDetail, "pnBackgroundVal[0]=%d, pnBackgroundValL[0]=%d, pnBackgroundValR[0]=%d\n", *pnBackgroundVal,
              *pnBackgroundValL, *pnBackgroundValR);
    return result;
}

// Runs the measurements in the order they depend on each other: the white-balance steps feed the
// chroma search, and the luminance difference found there sets the limits for the side test. pBg
// and pIn are handed on for storing when the final result is 1; otherwise they are left alone.
int32_t cdcFindBackgroundColor(CDCBackgroundInfo *pBg, CDCInputInfo *pIn, const BackgroundRequest &req,
                               const BackgroundLines &source, int32_t *pnDoUseBackgroundLumFinal)
{
    const int nIsFullWidth = req.nIsFullWidth, nDoUseBackgroundLum = req.nDoUseBackgroundLum;
    const int nIsLinePair = req.nIsLinePair;
    const uint8_t *pImage = source.pImage, *pBgImage = source.pBgImage;
    const int nBitsPerChannel = source.nBitsPerChannel, nChannels = source.nChannels, nChannelSeq = source.nChannelSeq;
    const int32_t nWidth = source.nWidth, nBytesPerLine = source.nBytesPerLine, nLineSize = source.nLineSize;
    const int32_t nBgBytesPerLine = source.nBgBytesPerLine, nBgHeight = source.nBgHeight;
    const int32_t nResolutionX = source.nResolutionX, nResolutionY = source.nResolutionY;
    LVLOG(kLogStep, "In\n");
    int32_t horizontal = 1, getBackground = 0;
    int32_t val = cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    int32_t valL = val, valR = val;
    int32_t lumDiff = cdcDefaultBackgroundLumDiff(0, 8, 0, 0), lumVDiff = lumDiff;
    int32_t cbStep = 0, crStep = 0, chrDiff = 128;
    int32_t useLumFinal = nDoUseBackgroundLum != 0 ? 1 : 0;
    // Every return goes through here, so pnDoUseBackgroundLumFinal is filled in on failures too.
    const auto finish = [&](int32_t code) {
        if (pnDoUseBackgroundLumFinal != nullptr)
            *pnDoUseBackgroundLumFinal = useLumFinal;
        LVLOG(kLogDetail, "Out: nDoUseBackgroundLum=%d, nDoUseBackgroundLumFinal=%d\n", nDoUseBackgroundLum,
              useLumFinal);
        LVLOG(kLogStep, "MSGOut: %d\n", code);
        return code;
    };
    if (pImage == nullptr || pBgImage == nullptr || nWidth < 1 || nLineSize < 1 || nBgHeight < 1 ||
        int64_t(nBytesPerLine) < int64_t(nChannels) * nWidth ||
        int64_t(nBgBytesPerLine) < int64_t(nChannels) * nLineSize || pBg == nullptr || pIn == nullptr ||
        req.pnPaddedColor == nullptr) {
        LVLOG(kLogError, "Warning!! No background.\n");
        return finish(103);
    }
    if (nBitsPerChannel != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq < 0 ||
        nChannelSeq > 5) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return finish(kCdcNotSupported);
    }
    // Side detection is considered for full-width requests; this local copy may be changed below
    // by what the strips show.
    int32_t side = nIsFullWidth != 0 ? req.nDoDetectSide : 0;

    int32_t r = cdcGetWBPoint({pImage, nWidth, nBgHeight, nBytesPerLine, nBitsPerChannel * nChannels, nChannelSeq,
                               nResolutionX, nResolutionY},
                              nBitsPerChannel, &cbStep, &crStep);
    if (r < 1)
        return finish(r);
    // Filled by position, and the values are all plain integers, so swapping two of them would
    // still compile. The order has to follow the declaration of the struct.
    BackgroundValues measured{horizontal, getBackground, val, valL, valR, lumDiff, lumVDiff, chrDiff};
    r = cdcGetBackgroundValue(nDoUseBackgroundLum, req.nDoUseBackgroundChr, side, cbStep, crStep, source, &measured);
    horizontal = measured.nDoDetectHorizontal;
    getBackground = measured.nDoGetBackground;
    val = measured.nBackgroundVal;
    valL = measured.nBackgroundValL;
    valR = measured.nBackgroundValR;
    lumDiff = measured.nBackgroundLumDiff;
    lumVDiff = measured.nBackgroundLumVDiff;
    chrDiff = measured.nBackgroundChrDiff;
    // Only results below 1 stop here. A 103 goes on, since the level may have been accepted
    // without a luminance step, or the backing may still pass the black test.
    if (r < 1)
        return finish(r);
    int32_t result = r;

    if (getBackground != 0) {
        int32_t doSide = 0, mL = 0, dL = 0, mR = 0, dR = 0;
        result = cdcGetBackgroundValueSide({pImage, nWidth, nBgHeight, nBytesPerLine, nBitsPerChannel * nChannels,
                                            nChannelSeq, nResolutionX, nResolutionY},
                                           nBitsPerChannel, val, &doSide, &mL, &dL, &mR, &dR);
        if (result == 1 && doSide != 0) {
            // Without side detection both side levels were simply copies of val, so the strip
            // means replace them.
            if (side == 0) {
                valL = mL;
                valR = mR;
            }
            // How far a side may differ from the overall level: a luminance difference of 11
            // allows 7, and the limit never exceeds 28.
            const int32_t B = std::min(28, rnd(0.6 * lumDiff));
            // A strip that varies more than the luminance difference is no even backing, so side
            // detection goes off. If both strips are close to the overall level it goes on. In
            // between, the requested setting stands.
            if (dL > lumDiff || dR > lumDiff) {
                side = 0;
            } else if (std::abs(mL - val) <= B && std::abs(mR - val) <= B) {
                side = 1;
                if (nDoUseBackgroundLum == 0 && nIsFullWidth != 0)
                    useLumFinal = 1;
            }
        }
    } else {
        // Tests a border of 0.02 inch of which more than 60 percent must be dark. A failure is
        // logged and the search continues, with getBackground still 0.
        const int32_t b =
            cdcCheckBlackBackground({pImage, nWidth, nBgHeight, nBytesPerLine, nBitsPerChannel * nChannels, nChannelSeq,
                                     nResolutionX, nResolutionY},
                                    nBitsPerChannel, 0.02, 0.6, 24, 6, &getBackground, &val, &valL, &valR);
        if (b < 1)
            LVLOG(kLogError, "Warning!!Check black BG failed!!, MSGOut: %d\n", b);
        if (getBackground != 0 && val <= 24 && valL <= 24 && valR <= 24 && nDoUseBackgroundLum == 0 &&
            nIsFullWidth != 0)
            useLumFinal = 1;
    }

    // compLine has an entry per image column, bgLine one per background column. bgLine stays empty
    // without line pairs and is then passed on as null.
    std::vector<int32_t> compLine, bgLine;
    if (!allocateZeroed(compLine, size_t(nWidth)))
        return finish(kCdcLowMemory);
    if (nIsLinePair != 0) {
        if (!allocateZeroed(bgLine, size_t(nLineSize)))
            return finish(kCdcLowMemory);
        // The line-pair search takes a table of row pointers. Its allocation can throw, so the
        // exception is turned into the same low-memory code the other buffers use.
        std::vector<const uint8_t *> rows;
        try {
            rows.resize(size_t(nBgHeight));
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(nBgHeight * sizeof(void *)));
            return finish(kCdcLowMemory);
        }
        for (int32_t y = 0; y < nBgHeight; ++y)
            rows[size_t(y)] = pBgImage + int64_t(y) * nBgBytesPerLine;
        // This result replaces the earlier one and so decides whether anything is stored. Success
        // turns horizontal edges off and luminance on; 103 turns luminance off. Any other value
        // leaves both as they were.
        result = cdcGetLinePairsBackground(bgLine.data(),
                                           {rows.data(), nBitsPerChannel, nChannels, nChannelSeq, nLineSize, nBgHeight,
                                            nBgBytesPerLine, nResolutionX, nResolutionY},
                                           0, nBgHeight);
        if (result == 1) {
            horizontal = 0;
            useLumFinal = 1;
        } else if (result == 103) {
            useLumFinal = 0;
        }
    }
    if (result == 1) {
        CDCBackgroundSettings s;
        s.nIsRearSide = req.nIsRearSide;
        s.DoDetectSide = side;
        s.DoDetectHorizontal = horizontal;
        s.nDoGetBackground = getBackground;
        // This pointer and pBgLine refer to local buffers that are freed when this function
        // returns, so they must not be kept beyond the call below.
        s.pBgCompLine = compLine.data();
        s.nWidth = nWidth;
        s.IsLinePair = nIsLinePair;
        s.pBgLine = bgLine.empty() ? nullptr : bgLine.data();
        s.LineSize = nLineSize;
        s.BackgroundVal = val;
        s.BackgroundLumDiff = lumDiff;
        s.BackgroundLumVDiff = lumVDiff;
        s.backgroundWBCbStep = cbStep;
        s.backgroundWBCrStep = crStep;
        s.BackgroundChrDiff = chrDiff;
        s.BackgroundValL = valL;
        s.BackgroundValR = valR;
        s.DoPadColor = req.nDoPadColor;
        // pnPaddedColor needs at least three entries in the order red, green, blue. The cast keeps
        // the low 8 bits, so 256 would become 0.
        s.PaddedColorR = uint8_t(req.pnPaddedColor[0]);
        s.PaddedColorG = uint8_t(req.pnPaddedColor[1]);
        s.PaddedColorB = uint8_t(req.pnPaddedColor[2]);
        result = cdcSetBackgroundInfo(s, pBg, pIn);
    }
    return finish(result);
}
