/*
 * edge_maps.h - edge analysis of the second-generation threshold's
 * thumbnail: 3x3 and 5x5 gradient maps, their edge levels, the choice
 * between one global threshold and region levels, and the edge classes.
 *
 *   EdgeClass           codes of the class map
 *   ThumbBox            the paper box in thumbnail cells
 *   EdgeLevel           edge level of a 256-bin gradient histogram
 *   ClassifyEdges       the whole edge step
 *   MarkEdgeNeighbours  widens the classes by one cell
 */
#ifndef LUMIVEX_THRESHOLD_EDGE_MAPS_H
#define LUMIVEX_THRESHOLD_EDGE_MAPS_H

#include <cstdint>

namespace lv::threshold {

enum EdgeClass : uint8_t {
    kNoEdge = 254,
    kEdge5x5 = 129, /* only the wider window saw an edge: a weak edge */
    kEdge3x3 = 77,  /* a strong edge */
};

struct ThumbBox {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; /* x1, y1 exclusive */
};

/* Which map a histogram came from: the valley rule differs. */
enum class EdgeScale {
    k3x3,
    k5x5
};

/*
 * EdgeLevel
 *   hist     256 counts, smoothed in place
 *   count    N, the cells the counts stand for (0: the level is 254)
 *   sum      sum of the counted values plus 1
 */
int32_t EdgeLevel(uint32_t *hist, uint64_t count, uint64_t sum, EdgeScale scale);

struct EdgeStepResult {
    int32_t level3 = 0, level5 = 0;
    int e3 = 0, e5 = 0;  /* the edge thresholds of the two maps */
    bool global = false; /* one threshold for the whole page */
};

/*
 * DecideEdgeMethod
 *   r            level3 and level5 in; e3, e5 and global out
 *   processMethod  in/out: bit 0 set for a page with a strong edge level,
 *                a dark split level and a light first valley
 */
void DecideEdgeMethod(EdgeStepResult &r, int32_t step, int32_t valley1, int32_t valley9, uint32_t *processMethod);

/*
 * The maps of the edge step, tw x th cells each.
 *   thumb        the thumbnail, the margin (at least 2) replicated
 *   map5         out: scaled 5x5 values
 *   classMap     out: EdgeClass codes inside the box (and up to two cells
 *                left of and above it), scaled 3x3 values on the box's
 *                last row, 0 elsewhere
 *   e3, e5       16-bit scratch cells
 */
struct EdgeMaps {
    const uint8_t *thumb = nullptr;
    uint8_t *map5 = nullptr;
    uint8_t *classMap = nullptr;
    uint16_t *e3 = nullptr, *e5 = nullptr;
    int64_t tw = 0, th = 0;
};

/*
 * ClassifyEdges
 *   maps         the thumbnail and the maps written from it
 *   step         the page's contrast step D
 *   valley1, valley9  levels of the paper histogram
 *   processMethod  in/out: bit 0 set when the page looks like one level
 */
EdgeStepResult ClassifyEdges(const EdgeMaps &maps, const ThumbBox &box, int32_t step, int32_t valley1, int32_t valley9,
                             uint32_t *processMethod);

/*
 * MarkEdgeNeighbours
 *   map      width x height class codes; a cell without an edge next to an
 *            edge takes the neighbour code 128 (left), 64 (right), 32 (up),
 *            16 (down), 8, 4, 2, 1 (diagonals) of the first such neighbour
 *   scratch  width x height bytes
 */
void MarkEdgeNeighbours(uint8_t *map, uint8_t *scratch, int64_t width, int64_t height);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_EDGE_MAPS_H */
