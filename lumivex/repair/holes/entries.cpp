/*
 * entries.cpp - the punch-hole repair and removal entries: a copy of the
 * page with the holes of a PUNCHHOLEINFO record (PHRRepairHoleBoxes) or
 * of a fresh detection (PHRRemovePunchHoles) filled. The source is never
 * changed.
 */
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "repair/holes/punch_holes.h"
#include "repair/holes/working_buffer.h"

namespace lv::phr {

namespace {

// Produces a page image with its punch holes filled, from boxes the caller already has or from
// boxes detected on the spot. Both entries validate first, then let copyToOutput provide the
// image, and finally pass boxes in page coordinates to PHRRepairHoles, which works on that image.
// The given boxes are taken as page coordinates already, whereas detected ones go through
// pageScaleOf and toPage first. An error found before the copy leaves the caller's output pointer
// alone.
constexpr const char *kSource = "PHRMain";

void log(int line, const char *text) { MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s\n", kSource, line, text); }

/* The output image holding a copy of the source: allocated when *out is
 * null, a block of this library grown to the page, the source itself
 * repaired in place (the output buffer rule); -4001 with *out unchanged
 * when it cannot be had. */
int copyToOutput(const DetectRequest &req, uint8_t **out)
{
    // Widened before multiplying, so large pages do not wrap at 32 bits. The callers have ruled
    // out a mode with 0 bytes a pixel.
    const uint64_t bytes = uint64_t{req.width} * req.height * uint64_t(bytesPerPixelOf(req.colourMode));
    const lv::PreparedOutput prepared = lv::prepareOutput(*out, bytes, 0, lv::CallerBuffer::WrittenInto);
    if (prepared.outcome.failed()) {
        log(__LINE__, "Error! Allocate memory fail.");
        return -4001;
    }
    *out = static_cast<uint8_t *>(prepared.block);
    // When the output is the source itself there is nothing to copy, and memcpy must not be given
    // overlapping blocks.
    if (bytes > 0 && *out != req.source)
        std::memcpy(*out, req.source, static_cast<size_t>(bytes));
    return 0;
}

RepairImage repairImageOf(const DetectRequest &req, uint8_t *pixels)
{
    return {pixels, static_cast<int32_t>(req.width), static_cast<int32_t>(req.height), req.dpi, req.colourMode};
}

} // namespace

void logDetectRequest(const DetectRequest &req)
{
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] ImageWidth = %u\n", kSource, __LINE__, req.width);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] ImageHeight = %u\n", kSource, __LINE__, req.height);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] Resolution = %d\n", kSource, __LINE__, req.dpi);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] SrcColorMode = %d\n", kSource, __LINE__, req.colourMode);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] BGColorR = %d\n", kSource, __LINE__, req.r);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] BGColorG = %d\n", kSource, __LINE__, req.g);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] BGColorB = %d\n", kSource, __LINE__, req.b);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] SensitiveLevel = %d\n", kSource, __LINE__, req.level);
}

// On 0 the four lists of info have been released and the record must not be used again. On an
// error they still belong to the caller.
int PHRRepairHoleBoxes(const DetectRequest &req, PUNCHHOLEINFO *info, uint8_t **out)
{
    log(__LINE__, "Punch Hole Detection start.");
    logDetectRequest(req);
    // All four are required even where a count is 0; PHRDetectPunchHoles likewise allocates all
    // four on success.
    if (info->pSquareHole == nullptr || info->pCircleHole == nullptr || info->pEllipseHole == nullptr ||
        info->pDoublePunchHole == nullptr) {
        log(__LINE__, "Error! Box Buffer is NULL.");
        return -4005;
    }
    if (bytesPerPixelOf(req.colourMode) == 0) {
        log(__LINE__, "Error! Bad value of source image color mode.");
        return -4003;
    }
    // The lists hold kListCapacity entries; a record claiming more would
    // have the repair read past them.
    if (info->nSquareHole > kListCapacity || info->nCircleHole > kListCapacity || info->nEllipseHole > kListCapacity ||
        info->nDoublePunchHole > kListCapacity) {
        log(__LINE__, "Error! Hole detection memory no enough.");
        return -4001;
    }
    // One block holds circles, squares and ellipses in three equal parts; the capacity check above
    // keeps each list within its own part.
    WorkingBuffer<PUNCHHOLE_BOX> boxes;
    WorkingBuffer<PUNCHHOLE_BOXPAIR> pairs;
    if (!boxes.allocate(3 * kListCapacity * sizeof(PUNCHHOLE_BOX), false) ||
        !pairs.allocate(kListCapacity * sizeof(PUNCHHOLE_BOXPAIR), false)) {
        log(__LINE__, "Error! Allocate memory fail.");
        return -4001;
    }
    // Comes after every check and work buffer, so this is the last step that can fail.
    if (int r = copyToOutput(req, out); r != 0)
        return r;
    PUNCHHOLE_BOX *circles = boxes.get(), *squares = circles + kListCapacity, *ellipses = squares + kListCapacity;
    // The record carries no score, so 0 is filled in. A negative count copies nothing and is
    // passed on as 0.
    auto copy = [](const PUNCHHOLE_RECT *from, int32_t n, PUNCHHOLE_BOX *to) {
        for (int32_t i = 0; i < n; ++i)
            to[i] = {from[i].Left, from[i].Top, from[i].Right, from[i].Bottom, 0};
        return n > 0 ? n : 0;
    };
    const int32_t nc = copy(info->pCircleHole, info->nCircleHole, circles);
    const int32_t ns = copy(info->pSquareHole, info->nSquareHole, squares);
    const int32_t ne = copy(info->pEllipseHole, info->nEllipseHole, ellipses);
    const int32_t np = info->nDoublePunchHole > 0 ? info->nDoublePunchHole : 0;
    for (int32_t i = 0; i < np; ++i)
        pairs.get()[i] = {info->pDoublePunchHole[i].First, info->pDoublePunchHole[i].Second, 0};
    // A work area that cannot be had leaves the plain copy behind.
    PHRRepairHoles(repairImageOf(req, *out), circles, nc, squares, ns, pairs.get(), np, ellipses, ne);
    log(__LINE__, "Punch Hole Detection End.");
    // The lists must come from AllocateMemory, as those of PHRDetectPunchHoles do.
    FreeMemory(info->pSquareHole);
    FreeMemory(info->pCircleHole);
    FreeMemory(info->pEllipseHole);
    FreeMemory(info->pDoublePunchHole);
    return 0;
}

// The detection reads the source completely before the output is prepared, which matters when the
// page is repaired in place: filling must not disturb what is being detected. If the detection
// fails, the output is not touched.
int PHRRemovePunchHoles(const DetectRequest &req, uint8_t **out)
{
    log(__LINE__, "Punch Hole Removel start.");
    logDetectRequest(req);
    if (bytesPerPixelOf(req.colourMode) == 0) {
        log(__LINE__, "Error! Bad value of source image color mode.");
        return -4003;
    }
    HoleLists lists;
    uint8_t backgroundGray = 0;
    int result = detectWorkingHoles(req, &lists, &backgroundGray);
    if (result == 0) {
        log(__LINE__, "Hole repair start.");
        result = copyToOutput(req, out);
    }
    if (result == 0) {
        const PageScale s = pageScaleOf(req.dpi, backgroundGray);
        // Converts in place, since the lists belong to this call, and keeps the score for the
        // repair. It must run once only, or the boxes would be scaled and widened twice.
        auto convert = [&](PUNCHHOLE_BOX *list, int32_t n) {
            for (int32_t i = 0; i < n; ++i) {
                const PUNCHHOLE_RECT r = toPage(s, list[i].Left, list[i].Top, list[i].Right, list[i].Bottom);
                list[i] = {r.Left, r.Top, r.Right, r.Bottom, list[i].Score};
            }
        };
        convert(lists.circle, lists.nCircle);
        convert(lists.square, lists.nSquare);
        convert(lists.ellipse, lists.nEllipse);
        for (int32_t i = 0; i < lists.nPair; ++i) {
            PUNCHHOLE_BOXPAIR &p = lists.pair[i];
            p.First = toPage(s, p.First.Left, p.First.Top, p.First.Right, p.First.Bottom);
            p.Second = toPage(s, p.Second.Left, p.Second.Top, p.Second.Right, p.Second.Bottom);
        }
        // The answer is not read, so the entry reports 0 once the copy exists, however the filling
        // went.
        PHRRepairHoles(repairImageOf(req, *out), lists.circle, lists.nCircle, lists.square, lists.nSquare, lists.pair,
                       lists.nPair, lists.ellipse, lists.nEllipse);
        log(__LINE__, "Hole repair end.");
    }
    // Reached on failure as well; detectWorkingHoles leaves lists that can be freed in either
    // case.
    freeHoleLists(&lists);
    log(__LINE__, "Punch Hole Removal End.");
    return result;
}

} // namespace lv::phr
