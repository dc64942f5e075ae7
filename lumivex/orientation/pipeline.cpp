// The orientation pipeline: tiles in their search order, two passes of
// bands, the optional threshold sweep, and the decision of all votes.
#include <memory>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "orientation/entry_rules.h"
#include "orientation/page_scale.h"
#include "orientation/pipeline.h"
#include "orientation/tile_mask.h"
#include "orientation/votes.h"

namespace {

constexpr uint32_t kErrorLevel = 1u | 0x80000000u;

// The detection's work buffers, zero-filled, all released on every path.
class WorkBuffers {
public:
    ~WorkBuffers()
    {
        for (void *b : blocks_)
            FreeMemory(b);
        FreeMemory(tiles);
    }
    template <typename T> bool get(T *&out, uint32_t bytes)
    {
        out = static_cast<T *>(AllocateMemory(nullptr, bytes, 0x40));
        if (out != nullptr)
            blocks_[used_++] = out;
        return out != nullptr;
    }
    AOPTile *tiles = nullptr;

private:
    void *blocks_[16] = {};
    int used_ = 0;
};

void logFailure(int32_t line) { MDBG(kErrorLevel, "", "", "[%s:%d] Allocate memory failed.\n", "AOPreprocess", line); }

bool firstBuffers(AOPContext &c, WorkBuffers &w)
{
    return w.get(c.mask, AOP_MASK_CELLS) && w.get(c.visited, AOP_MASK_CELLS) &&
           w.get(c.store.points, AOP_POINT_STORE_CAPACITY * sizeof(QYPoint)) &&
           w.get(c.outer.records, AOP_COMPONENT_CAPACITY * sizeof(AOPComponent)) &&
           w.get(c.inner.records, AOP_COMPONENT_CAPACITY * sizeof(AOPComponent)) &&
           w.get(c.projection.projections, AOP_COMPONENT_CAPACITY * 4) &&
           w.get(c.projection.profile, AOP_PROFILE_BINS * 4);
}

bool recogniserBuffers(AOPContext &c, WorkBuffers &w)
{
    return c.templateTable != nullptr && w.get(c.candidates, AOP_COMPONENT_CAPACITY * sizeof(AOPCandidate)) &&
           w.get(c.denseX, AOP_DENSE_POINTS * 4) && w.get(c.denseY, AOP_DENSE_POINTS * 4) &&
           w.get(c.rotatedX, AOP_ROTATED_POINTS * 4) && w.get(c.rotatedY, AOP_ROTATED_POINTS * 4);
}

bool runTiles(AOPContext &c, AOPBand band, bool invert)
{
    for (c.tile = 0; c.tile < c.tiles.count; ++c.tile) {
        c.band = band;
        c.invert = invert;
        if (AOP_ProcessTile(c) == 0)
            return true;
    }
    return false;
}

// A page whose first pass already decides, as the votes of the whole page
// would at the end, has its turn from text of the polarity its tiles
// chose; the inverted pass would read the counters of the same letters.
// Reading every tile (no early stop) goes on through all passes.
bool decidedByFirstPass(AOPContext &c)
{
    int32_t angle = -1;
    if (c.limit != AOP_EARLY_STOP || AOP_DecidePage(c.votes, &angle) == 0)
        return false;
    c.degree = angle;
    return true;
}

// Pass 0 finds each tile's band, pass 1 reads the same bands inverted
// unless pass 0's votes decide, the sweep tries fixed bands on every tile.
bool search(AOPContext &c, int32_t mode)
{
    for (c.tile = 0; c.tile < c.tiles.count; ++c.tile) {
        AOPTile &t = c.tiles.tiles[c.tile];
        AOPBand band{};
        c.page->prepare(t.rect);
        if (AOP_TileThresholds(c.source, c.scale, t.rect, t.histogram, &band) == 0) {
            t.bandLower = band.lower;
            t.bandUpper = band.upper;
        }
        c.band = {t.bandLower, t.bandUpper};
        c.invert = false;
        if (AOP_ProcessTile(c) == 0)
            return true;
    }
    if (decidedByFirstPass(c))
        return true;
    for (c.tile = 0; c.tile < c.tiles.count; ++c.tile) {
        const AOPTile &t = c.tiles.tiles[c.tile];
        c.band = {t.bandLower, t.bandUpper};
        c.invert = true;
        if (AOP_ProcessTile(c) == 0)
            return true;
    }
    if ((mode & AOP_MODE_SWEEP) != 0 && c.source.format != AOP_FORMAT_BILEVEL)
        for (const AOPBand band : AOP_SweepBands(c.resolution))
            if (runTiles(c, band, false))
                return true;
    return false;
}

int32_t prepare(AOPContext &c, WorkBuffers &w, const AOPRequest &q)
{
    if (!firstBuffers(c, w)) {
        logFailure(2671);
        return ERR_LOWMEMORY;
    }
    const bool overlap = (q.mode & (AOP_MODE_NO_EARLY_STOP | AOP_MODE_SWEEP)) != 0;
    const AOPTilePage page{q.source.width, q.source.height, q.resolution, c.inclusion, c.exclusion};
    if ((overlap ? AOP_MakeOverlapTiles(page, &c.tiles) : AOP_MakeGridTiles(page, &c.tiles)) != 0) {
        logFailure(overlap ? 2686 : 2695);
        return ERR_LOWMEMORY;
    }
    w.tiles = c.tiles.tiles;
    c.scale = c.tiles.scale;
    c.templateTable = c.recognisers->templateTable();
    if (!recogniserBuffers(c, w)) {
        logFailure(2710);
        return ERR_LOWMEMORY;
    }
    if (!w.get(c.groups, AOP_COMPONENT_CAPACITY * sizeof(AOPShapeGroup))) {
        logFailure(2735);
        return ERR_LOWMEMORY;
    }
    c.recognisers->scriptGroups(c.scripts);
    AOResetModelResults(c.scripts);
    c.limit = (q.mode & AOP_MODE_NO_EARLY_STOP) != 0 ? AOP_NO_EARLY_STOP : AOP_EARLY_STOP;
    c.pixelsPerMm = int32_t(q.resolution / 25.4);
    c.pixelsPer15Mm = int32_t(q.resolution * 15 / 25.4);
    return 0;
}

} // namespace

std::vector<AOPBand> AOP_SweepBands(int32_t resolution)
{
    std::vector<AOPBand> bands;
    const bool fine = resolution < 300;
    const int32_t step = fine ? 5 : 8;
    for (int32_t m = fine ? 6 : 8; m <= (fine ? 256 : 208); m += step)
        bands.push_back({-1, m});
    for (int32_t m = fine ? 247 : 212; m >= (fine ? 2 : 12); m -= step)
        bands.push_back({m, 256});
    return bands;
}

int32_t AOP_Run(const AOPRequest &given, const AOPRecognisers &recognisers, double *degree)
{
    MDBG(kErrorLevel, "", "", "[%s:%d] AOP Start.\n", "AOPreprocess", 2572);
    MDBG(kErrorLevel, "", "", "[%s:%d] AOP mode: %d\n", "AOPreprocess", 2573, given.mode);
    AOPPageAt300 page(given);
    const AOPRequest &q = page.request();
    *degree = 0;
    auto context = std::make_unique<AOPContext>();
    AOPContext &c = *context;
    c.source = q.source;
    c.page = &page;
    c.resolution = q.resolution;
    c.recognisers = &recognisers;
    c.inclusion = AOP_RepairInclusion(q.mode, q.inclusion, q.source.width, q.source.height);
    c.exclusion = AOP_RepairExclusion(q.mode, q.exclusion);
    c.lineDirection = -1;
    int32_t result = 0;
    {
        WorkBuffers buffers;
        result = prepare(c, buffers, q);
        if (result == 0 && search(c, q.mode)) {
            *degree = c.degree;
        } else if (result == 0) {
            MDBG(kErrorLevel, "", "", "[%s:%d] All process done. #NEIFJSOFKUEJFHDL\n", "AOPreprocess", 2917);
            int32_t angle = -1;
            *degree = AOP_DecidePage(c.votes, &angle) != 0 ? double(angle) : -1.0;
        }
    }
    MDBG(kErrorLevel, "", "", "[%s:%d] AODegree = %f\n", "AOPreprocess", 2991, *degree);
    MDBG(kErrorLevel, "", "", "[%s:%d] AOP End.\n\n", "AOPreprocess", 2992);
    return result;
}
