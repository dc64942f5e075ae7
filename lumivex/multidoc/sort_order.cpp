// Three-way comparators for std::qsort.
#include "multidoc/sort_order.h"

#include <cstdint>
#include <cstring>

namespace lv::mcd {

int compareInt32Ascending(const void *a, const void *b)
{
    int32_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return (x > y) - (x < y);
}

} // namespace lv::mcd
