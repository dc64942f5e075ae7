/*
 * paper_threshold.cpp - the paper threshold: the gray level below which a
 * pixel no longer belongs to the page's paper or another large flat area,
 * read off the smoothed lightness histogram of a 100-dpi sample grid. The
 * largest peaks are taken away one by one; the darkest foot of those that
 * qualify is the threshold.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "colour/bgp_common.h"
#include "colour/colour_detection.h"
#include "colour/histogram_peaks.h"
#include "colour/work_buffer.h"
#include "frame/logger.h"

namespace {

constexpr long kBins = 256;
constexpr long kMargin = 32;
constexpr long kMaxSide = 65535;

// The number of samples in a share of a square inch: s is the sampling resolution, so s * s
// samples cover one square inch. At s = 100 a share of 0.03 gives 300 and 0.005 gives 50.
int32_t roundedShare(double share, long s) { return static_cast<int32_t>(std::floor(share * s * s + 0.5)); }

// A depth that is no multiple of 8 comes back as it is, so a 1-bit page yields 1 and fails the
// callers' test for 8 bits a channel.
long bitsPerChannelOf(const lv::ImageView &v) { return v.bitsPerPixel % 8 == 0 ? 8 : v.bitsPerPixel; }

} // namespace

// Returns 1 once the search has run, even if no peak qualified: *found is then 0 and *threshold
// the default. A negative return leaves both outputs untouched.
int bgpDetectDocThreshold(const lv::ImageView &page, const BGPPaperPeaks &peaks, int32_t *found, uint8_t *threshold)
{
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    const uint8_t *image = page.pixels;
    const long bitsPerChannel = bitsPerChannelOf(page), channels = page.bitsPerPixel / 8;
    const long sequence = page.channelOrder, width = page.width, height = page.height, bytesPerLine = page.stride;
    const long xResolution = page.xResolution, yResolution = page.yResolution;
    const long s = peaks.samplingResolution;
    const long upper = peaks.upper, lower = peaks.lower, lowestFoot1 = peaks.lowestFoot1;
    const long lowestFoot2 = peaks.lowestFoot2, defaultThreshold = peaks.defaultThreshold;
    if (found == nullptr || threshold == nullptr || image == nullptr || bitsPerChannel != 8 ||
        (channels != 1 && channels != 3 && channels != 4) || sequence < 0 || sequence > 5 || height < 1 || width < 1 ||
        bytesPerLine < 1 || xResolution < 50 || yResolution < 50 || s < 50) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, __func__);
        return -2;
    }
    std::array<int32_t, 4> order{};
    int code = bgpGetRGBChannelSequence(channels, sequence, order.data());
    if (code < 0)
        return code;
    // The grid is cut to whole samples: 2480 pixels at 300 dpi and s = 100 give 826. A very short
    // side can give 0, hence the clamps and the test for zero samples below.
    const long ws = static_cast<long>(static_cast<double>(width) * s / xResolution);
    const long hs = static_cast<long>(static_cast<double>(height) * s / yResolution);
    // One block holds the column positions, row positions, histogram and smoothed histogram in
    // that order. Two runs of 256 bins and four margins of 32 take 640 of the 672 extra words,
    // which leaves 32 for the guards at both ends of the two position lists. A larger guard,
    // margin or bin count needs a larger constant here.
    const uint64_t words = static_cast<uint64_t>(std::max(ws, 0L)) + std::max(hs, 0L) + 672;
    lvcolour::WorkBuffer scratch(words, sizeof(int32_t), true);
    if (!scratch) {
        MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, __LINE__, __func__,
             static_cast<unsigned>(words * 4));
        return -9;
    }
    int32_t *columns = scratch.as<int32_t>();
    int32_t *rows = columns + std::max(ws, 0L) + 2 * BGP_POSITION_GUARDS;
    int32_t *counts = rows + std::max(hs, 0L) + 2 * BGP_POSITION_GUARDS + kMargin;
    int32_t *smoothed = counts + kBins + 2 * kMargin;
    code = bgpGetPosition(columns, s, xResolution, ws, width, BGP_POSITION_GUARDS, BGP_POSITION_SHIFT);
    if (code > 0)
        code = bgpGetPosition(rows, s, yResolution, hs, height, BGP_POSITION_GUARDS, BGP_POSITION_SHIFT);
    if (code < 0)
        return code;
    const int32_t *col = columns + BGP_POSITION_GUARDS;
    const int32_t *row = rows + BGP_POSITION_GUARDS;
    // With -1 even lightness 0 is counted; with a floor value, samples at that level or darker
    // stay out of the histogram.
    const int32_t floor = peaks.floorFlag != 0 ? peaks.floorValue : -1;
    for (long j = 0; j < hs; ++j) {
        const uint8_t *line = image + static_cast<int64_t>(row[j]) * bytesPerLine;
        for (long i = 0; i < ws; ++i) {
            const uint8_t *p = line + static_cast<int64_t>(col[i]) * channels;
            const int32_t lightness = channels == 1 ? p[0] : (p[order[0]] + 2 * p[order[1]] + p[order[2]]) >> 2;
            if (lightness > floor)
                ++counts[lightness];
        }
    }
    code = bgpGaussianBlur(counts, smoothed, kBins, kMargin, 8, 1, 0);
    if (code < 0)
        return code;
    // These limits grow with the square of the sampling resolution, so they stand for the same
    // paper area at any s.
    const int32_t peakHeight = roundedShare(0.03, s), baseLevel = roundedShare(0.005, s),
                  minimumArea = roundedShare(peaks.areaFactor, s);
    const int64_t samples = static_cast<int64_t>(ws) * hs;
    long candidate = 1;
    int64_t removed = 0, share = 0;
    long best = defaultThreshold;
    bool haveThreshold = false;
    // Each round takes one peak out of the smoothed histogram, so that the next call finds
    // another. The search ends when no peak is left or 60 percent of the samples are gone. A peak
    // that lifts the share above 89 is not judged once another has qualified: after a qualifying
    // peak of 55 percent, one of 36 makes 91 and cannot lower the threshold.
    do {
        int32_t peakFound = 0, peaks = 0, linked = 0, position = 0, spanL = 0, spanR = 0;
        code = bgpGetCOIInfo(smoothed, kBins, {peakHeight, baseLevel, minimumArea, 15}, 0, 0, 0,
                             {nullptr, nullptr, &peakFound, &peaks, &linked, &position, &spanL, &spanR, {}});
        if (code < 0)
            return code;
        if (peakFound == 0)
            break;
        // The right end is exclusive and both ends are held inside the histogram: position 240
        // with spans 20 and 30 clears bins 220 to 255.
        for (long bin = std::max(0L, static_cast<long>(position - spanL)); bin < std::min(position + spanR, 256);
             ++bin) {
            removed += smoothed[bin];
            smoothed[bin] = 0;
        }
        // The share is taken of the whole grid, including samples the floor kept out of the
        // histogram.
        share = samples > 0 ? 100 * removed / samples : 0;
        if (share > 89 && candidate != 1)
            break;
        const long foot = position - spanL;
        // A peak outside these limits is still removed and still counts in the share; it just sets
        // no threshold. The first qualifying foot replaces the default even if it is higher, after
        // which only a lower one wins: feet of 210, 190 and 205 give 190.
        if (lower <= position && position < upper && foot >= lowestFoot1 && foot >= lowestFoot2) {
            const long level = std::clamp(foot, 0L, 255L);
            if (level < best || candidate == 1) {
                best = level;
                haveThreshold = true;
            }
            ++candidate;
        }
    } while (share < 60);
    *found = haveThreshold ? 1 : 0;
    MDBG(5, "", "", "[%s:%d] %s Do get threshold: %d\n", __FILE_NAME__, __LINE__, __func__, *found);
    *threshold = static_cast<uint8_t>(haveThreshold ? best : defaultThreshold);
    MDBG(5, "", "", "[%s:%d] %s Threshold: %d\n", __FILE_NAME__, __LINE__, __func__, *threshold);
    MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

// Returns 1 with both outputs set, 2 for a page whose size is out of range, -2 for bad parameters,
// -4 for an unsupported format, or the detection's own negative code. The outputs are written only
// with 1.
int LVBGPAutoThreshold(const lv::ImageView &page, long floorFlag, int32_t floorValue, int32_t *found,
                       int32_t *threshold)
{
    MDBG(3, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    const uint8_t *image = page.pixels;
    const long bitsPerChannel = bitsPerChannelOf(page), channels = page.bitsPerPixel / 8;
    const long sequence = page.channelOrder, width = page.width, height = page.height, bytesPerLine = page.stride;
    const long xResolution = page.xResolution, yResolution = page.yResolution;
    int code = 1;
    if (threshold == nullptr || found == nullptr || image == nullptr || xResolution < 1 || yResolution < 1) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, __func__);
        code = -2;
    } else if (bitsPerChannel != 8 || (channels != 1 && channels != 3 && channels != 4) || xResolution < 50 ||
               yResolution < 50 || sequence < 0 || sequence > 5) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Not support mode.\n", __FILE_NAME__, __LINE__, __func__);
        code = -4;
    } else if (height < 1 || width < 1 || bytesPerLine < channels * width ||
               (floorFlag != 0 && (floorValue < 0 || floorValue > 255))) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, __func__);
        code = -2;
    } else if (width < xResolution || height < yResolution || width > kMaxSide || height > kMaxSide) {
        // Reached when a side is shorter than one inch, such as 250 pixels at 300 dpi, and also
        // when one exceeds kMaxSide. The code is positive, so a caller testing only for negative
        // values takes it for success.
        MDBG(1, "", "", "[%s:%d] %s Too small document.\n", __FILE_NAME__, __LINE__, __func__);
        code = 2;
    } else {
        int32_t pageFound = 0;
        uint8_t level = 0;
        // Only the floor is set here; the other limits keep the values the struct starts with.
        BGPPaperPeaks peaks;
        peaks.floorFlag = floorFlag;
        peaks.floorValue = floorValue;
        code = bgpDetectDocThreshold(page, peaks, &pageFound, &level);
        if (code == 1) {
            *found = pageFound;
            MDBG(4, "", "", "[%s:%d] %s Do get threshold: %d\n", __FILE_NAME__, __LINE__, __func__, *found);
            *threshold = level;
            MDBG(4, "", "", "[%s:%d] %s Threshold: %d\n", __FILE_NAME__, __LINE__, __func__, *threshold);
        }
    }
    MDBG(3, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, code);
    return code;
}
