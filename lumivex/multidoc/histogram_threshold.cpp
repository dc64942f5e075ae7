// Otsu's threshold of a histogram of 32-bit counts, through the shared
// 64-bit one.
#include "multidoc/histogram_threshold.h"

#include <algorithm>
#include <vector>

#include "primitives/histogram.h"

namespace lv::mcd {

int32_t otsuThreshold32(const int32_t *histogram, int32_t bins)
{
    if (histogram == nullptr || bins < 1)
        return 0;
    std::vector<uint64_t> counts(static_cast<size_t>(bins));
    for (int32_t t = 0; t < bins; ++t)
        counts[size_t(t)] = uint64_t(std::max(histogram[t], 0));
    double lowerMean = 0, upperMean = 0;
    return OtsuThreshold(counts.data(), bins, &lowerMean, &upperMean);
}

} // namespace lv::mcd
