/*
 * edge_map.h - a strip's edge bytes at 100 dpi and its rough document box,
 * as the skew angle reads them: one byte per sample pixel without the edge
 * plane's frame (codes of edge_detectors.h; a byte of 16 or more is an
 * edge).
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_MAP_H
#define LUMIVEX_CROPDESKEW_EDGE_MAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::cdc {

inline constexpr uint8_t kEdgeByte = 0xC0;

struct EdgeMap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> edge;
    // Rough document box (inclusive top/left, exclusive bottom/right); empty
    // when no document was found.
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool empty() const { return bottom <= top || right <= left; }
    uint8_t edgeAt(int32_t x, int32_t y) const { return edge[size_t(y) * width + x]; }
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_EDGE_MAP_H */
