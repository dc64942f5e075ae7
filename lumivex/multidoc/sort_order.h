/*
 * sort_order.h - three-way comparators for std::qsort.
 *
 *   compareInt32Ascending  32-bit integers, smallest first (no caller)
 */
#ifndef LUMIVEX_MULTIDOC_SORT_ORDER_H
#define LUMIVEX_MULTIDOC_SORT_ORDER_H

namespace lv::mcd {

/* a and b point at int32_t values: -1, 0 or 1. The values are compared,
 * never subtracted, so the extremes of the type order right. */
int compareInt32Ascending(const void *a, const void *b);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_SORT_ORDER_H */
