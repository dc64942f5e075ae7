// Document mask, boundary edges and the rough box.
#include "cropdeskew/detection/edge_map.h"

namespace lv::cdc {

// Classifies each sample once into the mask, then derives the edge bytes and the box from it; the
// edge pass needs the finished mask, as it looks right and down too.
void buildEdgeMap(const SampleImage &s, const Background &bg, EdgeMap *out)
{
    const int32_t w = s.width, h = s.height;
    out->width = w;
    out->height = h;
    out->mask.assign(size_t(w) * h, 0);
    out->edge.assign(size_t(w) * h, 0);
    std::vector<int32_t> rowCount(h, 0), colCount(w, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (bg.isDocument(s.lumAt(x, y), s.chromaAt(x, y))) {
                out->mask[size_t(y) * w + x] = 1;
                ++rowCount[y];
                ++colCount[x];
            }
    auto doc = [&](int32_t x, int32_t y) { return out->mask[size_t(y) * w + x] != 0; };
    // A document pixel is an edge if a direct neighbour inside the strip is background, so a
    // document running off the strip draws no edge there.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (doc(x, y) && ((x > 0 && !doc(x - 1, y)) || (x + 1 < w && !doc(x + 1, y)) || (y > 0 && !doc(x, y - 1)) ||
                              (y + 1 < h && !doc(x, y + 1))))
                out->edge[size_t(y) * w + x] = kEdgeByte;
    out->top = out->left = 0;
    out->bottom = out->right = 0;
    // Sparse outer rows and columns are trimmed so that specks do not stretch the box; if the
    // trims meet, it stays all zeros, which empty() reports.
    int32_t t = 0, b = h, l = 0, r = w;
    while (t < h && rowCount[t] < kBoxMinPixels)
        ++t;
    while (b > t && rowCount[b - 1] < kBoxMinPixels)
        --b;
    while (l < w && colCount[l] < kBoxMinPixels)
        ++l;
    while (r > l && colCount[r - 1] < kBoxMinPixels)
        --r;
    if (t < b && l < r) {
        out->top = t;
        out->bottom = b;
        out->left = l;
        out->right = r;
    }
}

} // namespace lv::cdc
