// The per-document arrays: one index per document in every array, four
// entries per document for corners and side lines.
#include "multidoc/doc_arrays.h"

#include <algorithm>

namespace lv::mcd {

namespace {

// Closes the gap at document r by moving the later entries down, per values for each document.
// count is the number before the removal; the block keeps its size, so stale values remain past
// the new end.
template <typename T>
void shiftDown(Block<T> &a, int32_t r, int32_t count, int per = 1)
{
    if (!a)
        return;
    // With r = 1, count = 4 and per = 4, entries 8 to 15 move to 4 to 11. The forward copy suits
    // this overlap, and the last document gives an empty range.
    std::copy(a.get() + (r + 1) * per, a.get() + count * per, a.get() + r * per);
}

} // namespace

bool allocateBoxes(DocArrays &d, int32_t n)
{
    // The first failure ends the chain, leaving the earlier arrays allocated.
    return d.area_color.allocate(uint64_t(n)) && d.min_x.allocate(uint64_t(n)) && d.max_x.allocate(uint64_t(n)) &&
           d.min_y.allocate(uint64_t(n)) && d.max_y.allocate(uint64_t(n));
}

bool allocateGeometry(DocArrays &d, int32_t n)
{
    return d.angle.allocate(uint64_t(n)) && d.slope.allocate(4 * uint64_t(n)) &&
           d.intercept.allocate(4 * uint64_t(n)) && d.point_x.allocate(4 * uint64_t(n)) &&
           d.point_y.allocate(4 * uint64_t(n)) && d.str_x.allocate(uint64_t(n)) && d.str_y.allocate(uint64_t(n)) &&
           d.end_x.allocate(uint64_t(n)) && d.end_y.allocate(uint64_t(n));
}

void removeBox(DocArrays &d, int32_t r)
{
    for (Block<int32_t> *a : {&d.max_x, &d.max_y, &d.min_x, &d.min_y, &d.area_color})
        shiftDown(*a, r, d.count);
    // Lowered last, since every shift needs the old count.
    --d.count;
}

void removeDocument(DocArrays &d, int32_t r)
{
    for (Block<int32_t> *a : {&d.str_x, &d.str_y, &d.end_x, &d.end_y, &d.min_x, &d.min_y, &d.max_x, &d.max_y})
        shiftDown(*a, r, d.count);
    shiftDown(d.point_x, r, d.count, 4);
    shiftDown(d.point_y, r, d.count, 4);
    shiftDown(d.angle, r, d.count);
    --d.count;
}

} // namespace lv::mcd
