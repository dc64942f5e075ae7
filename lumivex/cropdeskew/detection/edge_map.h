/*
 * edge_map.h - the document mask and edge map of the 100-dpi samples.
 *
 * A sample pixel is document when it differs from the background; an
 * edge byte of 0xC0 marks a document pixel with a background pixel among
 * its four neighbours (0 elsewhere). The rough document box spans the rows
 * and columns holding at least kBoxMinPixels document pixels, which keeps
 * lone flecks of dust out of it.
 */
#ifndef LUMIVEX_CROPDESKEW_EDGE_MAP_H
#define LUMIVEX_CROPDESKEW_EDGE_MAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cropdeskew/detection/background.h"
#include "cropdeskew/detection/sample_image.h"

namespace lv::cdc {

inline constexpr uint8_t kEdgeByte = 0xC0;
inline constexpr int kBoxMinPixels = 3;

struct EdgeMap {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> mask; // 1 document, 0 background
    std::vector<uint8_t> edge; // kEdgeByte on the document's boundary
    // Rough document box (inclusive top/left, exclusive bottom/right); empty
    // when no document was found.
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool empty() const { return bottom <= top || right <= left; }
    uint8_t edgeAt(int32_t x, int32_t y) const { return edge[size_t(y) * width + x]; }
};

void buildEdgeMap(const SampleImage &s, const Background &bg, EdgeMap *out);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_EDGE_MAP_H */
