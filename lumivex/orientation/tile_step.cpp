// One tile with one band: binarise, extract, recognise, vote.
#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "orientation/character_recogniser.h"
#include "orientation/page_scale.h"
#include "orientation/pipeline.h"
#include "orientation/tile_mask.h"
#include "orientation/votes.h"

namespace {

constexpr uint32_t kErrorLevel = 1u | 0x80000000u;

bool touchesBorder(const AOPComponent &c)
{
    return c.minX == 1 || c.maxX == AOP_MASK_SIDE - 2 || c.minY == 1 || c.maxY == AOP_MASK_SIDE - 2;
}

// Overlapping tiles share their components: each tile takes those that
// cross its own centre lines, so no component is counted by every tile.
bool meetsPhase(const AOPComponent &c, const AOPTile &tile)
{
    const int32_t hx = tile.centreX - tile.rect.left, hy = tile.centreY - tile.rect.top;
    switch (tile.phase) {
    case 1:
        return c.minX <= hx + 2 && c.maxX >= hx - 2;
    case 2:
        return c.minY <= hy + 2 && c.maxY >= hy - 2;
    case 3:
        return c.minY <= hy && hy <= c.maxY && c.minX <= hx && hx <= c.maxX;
    default:
        return true;
    }
}

bool holeOf(const AOPComponent &hole, const AOPComponent &c)
{
    return hole.minX >= c.minX && hole.maxX <= c.maxX && hole.minY >= c.minY && hole.maxY <= c.maxY;
}

// The inner outlines that may be holes of c, in their order. Outlines are
// listed as the row-by-row scan meets their first point, so the rows of
// those first points never fall down the list; a hole inside c's box has
// its first point on one of c's rows, and the outlines starting on those
// rows are one stretch of the list.
struct HoleRange {
    const AOPComponent *begin, *end;
};

HoleRange possibleHoles(const AOPContext &ctx, const AOPComponent &c)
{
    const AOPComponent *all = ctx.inner.records, *last = all + ctx.inner.count;
    const AOPComponent *begin =
        std::partition_point(all, last, [&](const AOPComponent &h) { return h.points[0].y < c.minY; });
    return {begin, std::partition_point(begin, last, [&](const AOPComponent &h) { return h.points[0].y <= c.maxY; })};
}

int32_t countHoles(const AOPContext &ctx, const AOPComponent &c)
{
    int32_t n = 0;
    const HoleRange range = possibleHoles(ctx, c);
    for (const AOPComponent *h = range.begin; h != range.end; ++h)
        n += holeOf(*h, c) ? 1 : 0;
    return n;
}

int32_t collectCandidates(AOPContext &ctx, const AOPTile &tile)
{
    int32_t n = 0;
    for (int32_t i = 0; i < ctx.outer.count && n < AOP_COMPONENT_CAPACITY; ++i) {
        const AOPComponent &c = ctx.outer.records[i];
        const auto sized = [&](int32_t v) { return v >= ctx.pixelsPerMm && v <= ctx.pixelsPer15Mm; };
        if (!sized(c.width) || !sized(c.height) || touchesBorder(c) || !meetsPhase(c, tile))
            continue;
        const int32_t holes = countHoles(ctx, c);
        if (holes > AOP_MAX_HOLES)
            continue;
        ctx.candidates[n++] = {&c, {0, 0}, holes, c.width, c.height, c.minX, c.maxX, c.minY, c.maxY, c.centreX,
                               c.centreY};
    }
    return n;
}

int32_t collectGroups(AOPContext &ctx, const AOPTile &tile)
{
    int32_t n = 0;
    for (int32_t i = 0; i < ctx.outer.count && n < AOP_COMPONENT_CAPACITY; ++i) {
        const AOPComponent &c = ctx.outer.records[i];
        if (touchesBorder(c) || !meetsPhase(c, tile))
            continue;
        AOPShapeGroup &g = ctx.groups[n];
        g = {&c, 0, {}};
        const HoleRange range = possibleHoles(ctx, c);
        for (const AOPComponent *h = range.begin; h != range.end && g.holes < AOP_MAX_HOLES; ++h)
            if (holeOf(*h, c))
                g.hole[g.holes++] = h;
        if (g.holes < AOP_MAX_HOLES) // 20 holes or more: not a character
            ++n;
    }
    return n;
}

bool extract(AOPContext &ctx, const AOPTile &tile)
{
    if (ctx.page != nullptr)
        ctx.page->prepare(tile.rect);
    const AOPBinarizeRequest binarize{ctx.source, ctx.scale, tile.rect, ctx.band, tile.histogram, ctx.invert};
    if (AOP_BinarizeTile(binarize, ctx.mask) != 0)
        return false;
    ctx.store.count = ctx.outer.count = ctx.inner.count = 0;
    std::memset(ctx.visited, 0, AOP_MASK_CELLS);
    const AOPExtraction work{ctx.mask, ctx.visited, &ctx.store, &ctx.outer, &ctx.inner};
    if (tile.tileClass == AOP_TILE_INNER)
        AOP_ExtractComponents(work);
    else
        AOP_ExtractComponentsClipped(work, {tile.rect.left, tile.rect.top, ctx.scale, ctx.inclusion, ctx.exclusion});
    return true;
}

bool settles(AOPContext &ctx, int32_t angle, const char *tag, int32_t line)
{
    int32_t decided = -1;
    AOP_DecideVote(ctx.votes, &decided);
    if (ctx.votes[angle] <= ctx.limit || decided != angle)
        return false;
    MDBG(kErrorLevel, "", "", "[%s:%d] Recognition success. #%s\n", "AOPreprocess", line, tag);
    ctx.degree = angle;
    ctx.success = 1;
    return true;
}

// First way: character templates along the text lines. The readings go
// into a copy of the votes, which they join only when they read text.
bool byCharacters(AOPContext &ctx, const AOPTile &tile)
{
    ctx.lineDirection = -1;
    if (ctx.outer.count == 0)
        return false;
    const int32_t n = collectCandidates(ctx, tile);
    AOP_LineDirection(ctx.candidates, n, ctx.projection, &ctx.lineDirection);
    if (n < 1 || ctx.lineDirection < 0)
        return false;
    const int32_t a = (360 - ctx.lineDirection) % 360, b = (a + 180) % 360;
    int32_t votes[AO_VOTE_ANGLES];
    std::memcpy(votes, ctx.votes, sizeof votes);
    AOPReadings read{};
    const AOPCharacterRun run{ctx.lineDirection, a,           b,          (a + 270) % 360, (a + 90) % 360,
                              ctx.candidates,    n,           ctx.limit,  ctx.denseX,      ctx.denseY,
                              ctx.rotatedX,      ctx.rotatedY, ctx.templateTable, votes, &read};
    const int32_t result = ctx.recognisers->recogniseCharacters(run);
    if (!AOReadsText(read)) {
        if (ctx.pageReadings && !ctx.invert)
            AOAddPageReadings(ctx.readings, read, a, b);
        return false;
    }
    std::memcpy(ctx.votes, votes, sizeof votes);
    return result == 0 &&
           (settles(ctx, a, "QGDSUJNYYGPZODJE", 2168) || settles(ctx, b, "EOJDKSNJUGXPLWUF", 2183));
}

// Second way: the shape classifier over every usable component.
bool byShapes(AOPContext &ctx, const AOPTile &tile)
{
    const int32_t n = collectGroups(ctx, tile);
    const AOPGroupRun run{tile.rect.left / ctx.scale, tile.rect.top / ctx.scale, ctx.groups, n, ctx.votes, ctx.limit,
                          double(ctx.lineDirection), ctx.scripts};
    if (ctx.recognisers->classifyGroups != nullptr)
        ctx.recognisers->classifyGroups(run);
    int32_t angle = -1;
    if (AOP_DecideVote(ctx.votes, &angle) <= ctx.limit)
        return false;
    MDBG(kErrorLevel, "", "", "[%s:%d] Recognition success. #FTJHSKMUHSTRKSBVKSPK\n", "AOPreprocess", 2308);
    ctx.degree = angle;
    ctx.success = 2;
    return true;
}

} // namespace

int32_t AOP_ProcessTile(AOPContext &ctx)
{
    const AOPTile &tile = ctx.tiles.tiles[ctx.tile];
    if (tile.tileClass == AOP_TILE_OUTER || !extract(ctx, tile))
        return ERR_FAIL;
    if (byCharacters(ctx, tile) || byShapes(ctx, tile))
        return 0;
    return ERR_FAIL;
}
