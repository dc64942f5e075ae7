/*
 * templates.cpp - the ring and disk templates of diameters 20 to 90 as
 * offset lists, so that every ring or disk test is a walk over offsets.
 */
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "repair/holes/punch_holes.h"

namespace lv::phr {

namespace {

/* Doubled squared distance of pixel k from the centre of a d-wide box. */
inline int32_t doubledSquare(int32_t k, int32_t d) { return (2 * k - d + 1) * (2 * k - d + 1); }

bool inShape(int32_t x, int32_t y, int32_t d, bool ring)
{
    const int32_t s = doubledSquare(x, d) + doubledSquare(y, d);
    return s <= d * d && (!ring || (d - 6) * (d - 6) < s);
}

bool inHalf(int32_t x, int32_t y, int32_t d, int half)
{
    switch (half) {
    case 1: return 2 * y <= d - 1;
    case 2: return 2 * y >= d - 1;
    case 3: return 2 * x <= d - 1;
    case 4: return 2 * x >= d - 1;
    default: return true;
    }
}

/* Walks the list's pixels in its order; emit(x, y) with box coordinates. */
template <typename Emit>
void walkList(int32_t d, int kind, Emit &&emit)
{
    const bool ring = kind < kDiskFull;
    const int half = kind % 5; /* 0 full, 1 top, 2 bottom, 3 left, 4 right */
    const bool byColumns = half >= 3;
    for (int32_t a = 0; a < d; ++a)
        for (int32_t b = 0; b < d; ++b) {
            const int32_t x = byColumns ? a : b, y = byColumns ? b : a;
            if (inShape(x, y, d, ring) && inHalf(x, y, d, half))
                emit(x, y);
        }
}

/* The templates' pixels, list after list, with each list's start: the
 * same for every call, so made once. */
struct TemplateShapes {
    std::vector<TemplatePoint> points;
    int32_t start[kMaxDiameter + 1][kTemplateKinds] = {};
    int32_t count[kMaxDiameter + 1][kTemplateKinds] = {};
    TemplateShapes()
    {
        for (int32_t d = kMinDiameter; d <= kMaxDiameter; ++d)
            for (int k = 0; k < kTemplateKinds; ++k) {
                start[d][k] = static_cast<int32_t>(points.size());
                const int half = k % 5;
                const int32_t shift = half == 2 || half == 4 ? d - 1 : 0; /* bottom-right anchored */
                walkList(d, k, [&](int32_t x, int32_t y) { points.push_back({x - shift, y - shift}); });
                count[d][k] = static_cast<int32_t>(points.size()) - start[d][k];
            }
    }
};

const TemplateShapes &templateShapes()
{
    static const TemplateShapes shapes;
    return shapes;
}

} // namespace

const PHRTemplateList &PHRTemplateTable::get(int32_t d, TemplateKind kind) const
{
    static const PHRTemplateList empty{};
    if (d < kMinDiameter || d > kMaxDiameter)
        return empty;
    PHRTemplateList &list = lists[d][kind];
    if (list.offsets == nullptr) {
        // First use of the list in this table: its offsets for the stride.
        int32_t *offsets = offsetBlock + templateShapes().start[d][kind];
        for (int32_t i = 0; i < list.count; ++i)
            offsets[i] = list.points[i].x + list.points[i].y * stride;
        list.offsets = offsets;
    }
    return list;
}

int64_t templateEntryCount() { return static_cast<int64_t>(templateShapes().points.size()); }

int PHRBuildTemplates(PHRTemplateTable *table, int32_t stride)
{
    const TemplateShapes &shapes = templateShapes();
    const int64_t total = static_cast<int64_t>(shapes.points.size());
    std::memset(table->lists, 0, sizeof table->lists);
    table->stride = stride;
    table->offsetBlock = static_cast<int32_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(total * 4), 0));
    if (table->offsetBlock == nullptr)
        return -4001;
    for (int32_t d = kMinDiameter; d <= kMaxDiameter; ++d)
        for (int k = 0; k < kTemplateKinds; ++k) {
            PHRTemplateList &list = table->lists[d][k];
            list.points = shapes.points.data() + shapes.start[d][k];
            list.count = shapes.count[d][k];
        }
    return 0;
}

void PHRFreeTemplates(PHRTemplateTable *table)
{
    FreeMemory(table->offsetBlock);
    table->offsetBlock = nullptr;
}

int32_t countSet(const HoleMask &m, const PHRTemplateList &list, int32_t x, int32_t y)
{
    const uint8_t *base = m.mask + static_cast<int64_t>(y) * m.stride + x;
    int32_t n = 0;
    for (int32_t i = 0; i < list.count; ++i)
        n += base[list.offsets[i]] & kMaskEdge;
    return n;
}

} // namespace lv::phr
