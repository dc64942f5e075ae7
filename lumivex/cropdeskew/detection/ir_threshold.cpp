// Infrared edge threshold from the image's bright colour clusters.
#include "cropdeskew/detection/ir_threshold.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/view_fields.h"

#include <algorithm>
#include <array>

#include "colour/colour_detection.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;

namespace lv::cdc {

// Repeatedly picks the brightest qualifying cluster not yet taken and lets it move the low end if
// its range connects. With lum/low/high of 240/225/250, 210/195/222 and 170/160/185, the low end
// goes from 225 to 195, since 222 reaches 221, and stays there, since 185 misses 191; the
// threshold is 195.
bool pickIRThreshold(const LumCluster *clusters, int count, int32_t *threshold)
{
    *threshold = kFixedIRThreshold;
    std::array<bool, 16> taken{};
    // The taken flags hold 16 entries, so further clusters are ignored and a negative count
    // becomes 0.
    count = std::clamp(count, 0, int(taken.size()));
    bool any = false;
    int32_t low = 0;
    for (;;) {
        int best = -1;
        // The strict comparison makes the earlier cluster win among equal luminances.
        for (int i = 0; i < count; ++i)
            if (!taken[size_t(i)] && clusters[i].lum <= 251 && clusters[i].low >= 160 &&
                (best < 0 || clusters[i].lum > clusters[best].lum))
                best = i;
        if (best < 0)
            break;
        // Marked even when its range does not connect; otherwise the same cluster would be picked
        // again without end.
        taken[size_t(best)] = true;
        if (!any || clusters[best].high >= low - 4)
            low = clusters[best].low;
        any = true;
    }
    // Only the upper bound can act here, because qualifying clusters start at 160 or more: a low
    // end of 225 becomes 208.
    if (any)
        *threshold = std::clamp(low, 160, 208);
    return any;
}

} // namespace lv::cdc

// Both outputs get the fixed settings before any return, and only a completed clustering
// overwrites them. A result of 1 therefore does not mean a threshold was measured; the flag tells
// that.
int32_t cdcGetIRThreshold(const lv::ImageView &image, int nBitsPerChannel, int32_t *pnDoGetIRThreshold,
                          int32_t *pnIRThreshold)
{
    const auto [pImage, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY] =
        lv::cdc::viewFields(image, nBitsPerChannel);
    constexpr uint32_t kLogWarn = 0x80000001, kLogDetail = 0x80000005;
    // Checks each pointer itself because it also runs on the path where one of them is null.
    const auto fixed = [&] {
        if (pnIRThreshold != nullptr)
            *pnIRThreshold = lv::cdc::kFixedIRThreshold;
        if (pnDoGetIRThreshold != nullptr)
            *pnDoGetIRThreshold = 0;
    };
    if (nWidth < 1 || nBytesPerLine < 1 || nHeight < 1 || pImage == nullptr || nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogWarn, "Error!! Wrong parameters.\n");
        fixed();
        return kCdcBadValue;
    }
    if (pnDoGetIRThreshold == nullptr || pnIRThreshold == nullptr) {
        LVLOG(kLogWarn, "Error!! Wrong parameters - Null pointers.\n");
        fixed();
        return kCdcBadValue;
    }
    fixed();
    // An unsupported format is no failure: the caller gets 1 with threshold 176 and flag 0.
    if (nBitsPerChannel != 8 || nChannels != 1) {
        LVLOG(kLogWarn, "Warning!! Not support image. Use the default settings.\n");
        return 1;
    }
    BGPSettings settings{};
    settings.lMode = 3;
    settings.lPerformanceMode = 2;
    settings.lRegionSize100In2 = 5;
    std::array<BGPColorItem, 16> records{};
    int32_t found = 0;
    const lv::ImageView view{pImage, nWidth, nHeight, nBytesPerLine, 8, nChannelSeq, nResolutionX, nResolutionY};
    const int r = LVBGPColorDetection(&settings, &found, int32_t(records.size()), records.data(), view,
                                      {std::min(nResolutionX, nResolutionY), 0, nullptr, 0, 0, nullptr, 0});
    // The detection's own code is passed on, while the outputs still hold the fixed settings.
    if (r < 1) {
        LVLOG(kLogWarn, "Warning!! LVBGPColorDetection failed!! Using the fixed threshold, Msg=%d.\n", r);
        return r;
    }
    if (found < 1) {
        LVLOG(kLogDetail, "LVBGPColorDetection detected no color. Using the fixed threshold, Msg=%d, nColorCount=%d.\n",
              r, found);
        return 1;
    }
    std::array<lv::cdc::LumCluster, 16> clusters{};
    const int n = std::min<int>(found, int(clusters.size()));
    // The image has one channel at this point, so entry 0 of each record's centre and range is the
    // luminance.
    for (int i = 0; i < n; ++i)
        clusters[size_t(i)] = {records[size_t(i)].LCC[0], records[size_t(i)].lLCCRangeL[0],
                               records[size_t(i)].lLCCRangeH[0]};
    int32_t threshold = lv::cdc::kFixedIRThreshold;
    *pnDoGetIRThreshold = lv::cdc::pickIRThreshold(clusters.data(), n, &threshold) ? 1 : 0;
    *pnIRThreshold = threshold;
    LVLOG(kLogDetail, "pnDoGetIRThreshold[0]=%d, pnIRThreshold[0]=%d\n", *pnDoGetIRThreshold, *pnIRThreshold);
    return 1;
}
