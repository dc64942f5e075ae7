/*
 * histogram_threshold.h - Otsu's threshold of a histogram of 32-bit
 * counts (no caller in the crop).
 */
#ifndef LUMIVEX_MULTIDOC_HISTOGRAM_THRESHOLD_H
#define LUMIVEX_MULTIDOC_HISTOGRAM_THRESHOLD_H

#include <cstdint>

namespace lv::mcd {

/*
 * otsuThreshold32
 *   histogram  bins counts
 * Return: the bin t of largest between-class variance, the lower class
 *   holding bins 0..t; the earliest on ties; 0 when no bin splits the
 *   counts into two classes, for a null histogram or fewer than one bin.
 * Notes
 *   1. A negative count is taken as an empty bin.
 */
int32_t otsuThreshold32(const int32_t *histogram, int32_t bins);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_HISTOGRAM_THRESHOLD_H */
