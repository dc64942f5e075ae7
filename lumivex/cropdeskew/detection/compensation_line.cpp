// Per-column compensation of the backing toward a target level.
#include "cropdeskew/detection/compensation_line.h"

#include <algorithm>
#include <limits>

#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/view_fields.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"
#include "frame/memory.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 4;

int32_t finish(int32_t result)
{
    LVLOG(kLogStep, "MSGOut: %d\n", result);
    return result;
}

// Needed as a target near the lower 32-bit limit less a mean of up to 255 leaves the range; the
// result is then held at that limit.
int32_t saturated(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Column sums of the luminance, in the library's allocator, given back on
// every way out.
struct ColumnSums {
    // Owned by this struct. Copying is deleted because two owners would give the same block back
    // twice.
    int64_t *sum = nullptr;
    ColumnSums() = default;
    ColumnSums(const ColumnSums &) = delete;
    ColumnSums &operator=(const ColumnSums &) = delete;
    ~ColumnSums() { FreeMemoryInternal(sum); }
};

} // namespace

// Sums the luminance of three column ranges over the rows, turns each sum into target less mean,
// then softens the inner ends of the outer two. Format errors are reported before parameter
// errors, and pnLine is not written until the checks and the allocation have passed.
int32_t cdcGetBgCompensatedLine(const lv::ImageView &image, int nBitsPerChannel, int32_t *pnLine, int32_t nTarget)
{
    const auto [pImage, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY] =
        lv::cdc::viewFields(image, nBitsPerChannel);
    LVLOG(kLogStep, "In\n");
    int order[4] = {0, 1, 2, 3};
    if (nBitsPerChannel != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nChannelSeq < 0 ||
        nChannelSeq > 5 || (nChannels != 1 && cdcGetRGBChannelSequence(nChannels, unsigned(nChannelSeq), order) < 1)) {
        LVLOG(kLogError, "Error!! Unsopported mode.\n");
        return finish(kCdcNotSupported);
    }
    if (nWidth < 1 || pnLine == nullptr || pImage == nullptr || nHeight < 1 || nResolutionX < 50 || nResolutionY < 50 ||
        int64_t(nBytesPerLine) < int64_t(nChannels) * nWidth) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return finish(kCdcBadValue);
    }
    ColumnSums sums;
    const uint64_t bytes = uint64_t(nWidth) * sizeof(int64_t);
    // The allocator takes a 32-bit size; a larger need leaves the pointer null and ends as low
    // memory.
    if (bytes <= UINT32_MAX)
        sums.sum = static_cast<int64_t *>(AllocateMemoryInternal(nullptr, uint32_t(bytes), LV_ALLOC_ZERO));
    if (sums.sum == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              unsigned(std::min<uint64_t>(bytes, UINT32_MAX)));
        return finish(kCdcLowMemory);
    }
    // Columns in the gaps are not visited again, so this is where their 0 comes from.
    std::fill(pnLine, pnLine + nWidth, 0);

    // The three parts; a narrow image splits into halves without a middle.
    const int64_t m = lv::cdc::rnd(0.7 * nResolutionX), half = nWidth / 2;
    const bool meet = m >= int64_t(nWidth) - m;
    const int64_t leftEnd = meet ? half : m;
    const int64_t rightStart = meet ? half : int64_t(nWidth) - m;
    const int64_t middle = lv::cdc::rnd(0.5 * nResolutionX);
    const int64_t midStart = std::clamp(half - middle / 2, leftEnd, rightStart);
    const int64_t midEnd = std::clamp(half - middle / 2 + middle, midStart, rightStart);
    const int64_t parts[3][2] = {{0, leftEnd}, {midStart, midEnd}, {rightStart, nWidth}};

    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *row = pImage + ptrdiff_t(y) * nBytesPerLine;
        for (const auto &part : parts)
            for (int64_t x = part[0]; x < part[1]; ++x) {
                const uint8_t *p = row + x * nChannels;
                sums.sum[x] +=
                    nChannels == 1 ? p[0] : (77 * p[order[0]] + 150 * p[order[1]] + 29 * p[order[2]] + 128) >> 8;
            }
    }
    for (const auto &part : parts)
        for (int64_t x = part[0]; x < part[1]; ++x) {
            // Adding half the height rounds the mean: a sum of 1005 over 10 rows gives 101.
            const int64_t mean = std::clamp<int64_t>((sums.sum[x] + nHeight / 2) / nHeight, 0, 255);
            pnLine[x] = saturated(int64_t(nTarget) - mean);
        }
    // Soft steps into the gaps: 1/64 next to the gap, 63/64 farthest off.
    constexpr int64_t kFade = 63;
    // With a value of 100, the column beside the gap keeps 100 >> 6 = 1 and the one 32 places from
    // it 50. The index test matters at low resolution: at 50 dpi the part has just 35 columns.
    if (leftEnd < midStart)
        for (int64_t k = 1; k <= kFade && leftEnd - k >= 0; ++k)
            pnLine[leftEnd - k] = int32_t((int64_t(pnLine[leftEnd - k]) * k) >> 6);
    if (midEnd < rightStart)
        for (int64_t k = 1; k <= kFade && rightStart + k - 1 < nWidth; ++k)
            pnLine[rightStart + k - 1] = int32_t((int64_t(pnLine[rightStart + k - 1]) * k) >> 6);
    return finish(1);
}
