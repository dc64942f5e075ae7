/*
 * flood_fill.cpp - hole removal for a caller that already knows which
 * pixels are holes: the connected areas of a hole mask, found on a
 * 200 dpi copy, traced back to the page's pixels, grown a little and
 * filled by the labelled repair. Areas touching the page border stay.
 */
#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "primitives/labelling.h"
#include "primitives/resize_rotate.h"
#include "repair/holes/punch_holes.h"
#include "repair/holes/working_buffer.h"

namespace lv::phr {

namespace {

// Turns a caller's page-sized hole mask into labelled areas and has them painted in the output
// image. PHRRemoveHolesByFloodFill checks the request, and floodFill shrinks the mask to
// kWorkingDpi, labels its connected areas and copies the source to the output. collectAreas then
// writes the labels back at page resolution with one box per area, and growAreas marks the
// enlarged areas in a second map and widens the boxes. FloodBuffers carries these maps between the
// steps, so their order is fixed: the repair needs labels, grown and boxes complete.
constexpr const char *kSource = "PHRMain";

// The line number is passed in because __LINE__ in here would name this helper and not the caller.
void log(int line, const char *text) { MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s\n", kSource, line, text); }

// Frees the region list on every way out of floodFill, the return after a failed RegionListAlloc
// included.
struct RegionStore {
    LabelRegionStore store{};
    ~RegionStore() { RegionListFree(&store); }
};

/* The working copy of the mask and the page-sized label and grown maps. */
struct FloodBuffers {
    int32_t w = 0, h = 0;
    WorkingBuffer<uint8_t> workMask, holeMap;
    WorkingBuffer<int32_t> labels, grown;
    WorkingBuffer<PUNCHHOLE_BOX> boxes;
};

/* Each inner area's pixels at page resolution and its box. */
int32_t collectAreas(const DetectRequest &req, const uint8_t *holeMask, const LabelRegionStore &store, FloodBuffers *b)
{
    // Page pixels per working pixel times 1024: with a kWorkingDpi of 200, 300 dpi gives 1536 and
    // working column 10 maps to page column 15. The margin is half a millimetre, 5 pixels at 300
    // dpi.
    const int32_t scale = req.dpi * 1024 / kWorkingDpi;
    const int32_t margin = static_cast<int32_t>(req.dpi * 0.5 / 25.4);
    const int32_t width = static_cast<int32_t>(req.width), height = static_cast<int32_t>(req.height);
    int32_t count = 0;
    for (int32_t k = 1; k <= store.regionCount; ++k) {
        const LabelRegion &r = store.regions[k];
        // floodFill counts the inner areas with this same test before it allocates the boxes; the
        // two must stay alike, or more boxes could be written than were checked for.
        if (r.left == 0 || r.top == 0 || r.right == b->w - 1 || r.bottom == b->h - 1)
            continue; // cut off by the page edge
        auto up = [&](int32_t v) { return static_cast<int32_t>((int64_t{scale} * v) >> 10); };
        // The Score field carries the area's label from here on, and growAreas compares it with
        // the label map.
        const PUNCHHOLE_BOX box{std::max(0, up(r.left) - margin), std::max(0, up(r.top) - margin),
                                std::min(width - 1, up(r.right) + margin), std::min(height - 1, up(r.bottom) + margin),
                                r.label};
        for (int32_t y = box.Top; y <= box.Bottom; ++y) {
            // The cap is needed because the working size was rounded down: 100 rows at 300 dpi
            // make 66 working rows at 200, but page row 99 maps to row 66, one past the last.
            const int32_t wy = std::min(static_cast<int32_t>(int64_t{y} * kWorkingDpi / req.dpi), b->h - 1);
            for (int32_t x = box.Left; x <= box.Right; ++x) {
                const int64_t at = int64_t{y} * width + x;
                const int32_t wx = std::min(static_cast<int32_t>(int64_t{x} * kWorkingDpi / req.dpi), b->w - 1);
                // The full-size mask decides the exact outline and the working map just tells
                // which area a pixel belongs to, so the coarse steps of the working copy do not
                // show.
                if (holeMask[at] != 0 && store.map[int64_t{wy} * b->w + wx] == r.label)
                    b->labels.get()[at] = r.label;
            }
        }
        b->boxes.get()[count++] = box;
    }
    return count;
}

/* Each area grown by the radius; its box takes in the growth. */
void growAreas(const DetectRequest &req, FloodBuffers *b, int32_t count)
{
    // The radius is a fortieth of an inch, 7 pixels at 300 dpi.
    const int32_t g = req.dpi / 40, margin = static_cast<int32_t>(req.dpi * 0.5 / 25.4);
    const int32_t width = static_cast<int32_t>(req.width), height = static_cast<int32_t>(req.height);
    for (int32_t i = 0; i < count; ++i) {
        PUNCHHOLE_BOX &box = b->boxes.get()[i];
        Box bound{box.Left, box.Top, box.Right, box.Bottom};
        for (int32_t y = box.Top; y <= box.Bottom; ++y)
            for (int32_t x = box.Left; x <= box.Right; ++x) {
                // Boxes of neighbouring areas may overlap, so pixels with another area's label are
                // passed over.
                if (b->labels.get()[int64_t{y} * width + x] != box.Score)
                    continue;
                const Box square{std::max(x - g, 0), std::max(y - g, 0), std::min(x + g, width - 1),
                                 std::min(y + g, height - 1)};
                // Growth goes into its own map while labels is read; writing it to labels would
                // let new pixels grow again. The value is 255 whatever the area, so areas that
                // meet are not told apart here.
                for (int32_t yy = square.top; yy <= square.bottom; ++yy)
                    std::fill_n(b->grown.get() + int64_t{yy} * width + square.left, square.width(), 255);
                bound = {std::min(bound.left, square.left), std::min(bound.top, square.top),
                         std::max(bound.right, square.right), std::max(bound.bottom, square.bottom)};
            }
        // bound started from a box that already had a margin, so the margin is added a second time
        // around the grown area.
        box = {std::max(0, bound.left - margin), std::max(0, bound.top - margin),
               std::min(width - 1, bound.right + margin), std::min(height - 1, bound.bottom + margin), box.Score};
    }
}

int allocateBuffers(const DetectRequest &req, FloodBuffers *b)
{
    const uint64_t w = uint64_t{req.width} * kWorkingDpi / req.dpi, h = uint64_t{req.height} * kWorkingDpi / req.dpi;
    const uint64_t pagePixels = uint64_t{req.width} * req.height;
    // The label maps take 4 bytes per pixel and their size must fit 32 bits, which limits a page
    // to 1073741823 pixels. The division by dpi above relies on the caller having refused 0.
    if (w == 0 || h == 0 || pagePixels * 4 > 0xFFFFFFFFull)
        return -4001;
    b->w = static_cast<int32_t>(w);
    b->h = static_cast<int32_t>(h);
    const auto workBytes = static_cast<uint32_t>(w * h), pageBytes = static_cast<uint32_t>(pagePixels * 4);
    // labels and grown have to start at zero, since the later steps write hole pixels and leave
    // the rest alone.
    return b->workMask.allocate(workBytes, false) && b->holeMap.allocate(workBytes, true) &&
                   b->labels.allocate(pageBytes, true) && b->grown.allocate(pageBytes, true)
               ? 0
               : -4001;
}

int floodFill(const DetectRequest &req, const uint8_t *holeMask, uint8_t **out)
{
    log(__LINE__, "Preprocess start.");
    FloodBuffers b;
    if (allocateBuffers(req, &b) != 0) {
        log(__LINE__, "Error! Allocate memory fail.");
        return -4001;
    }
    uint8_t *workMask = b.workMask.get();
    if (ResizeNearest(holeMask, static_cast<int32_t>(req.width), static_cast<int32_t>(req.height), 2, b.w, b.h, 2,
                      &workMask) != 0) {
        log(__LINE__, "Error! Allocate memory fail.");
        return -4001;
    }
    for (int64_t i = 0; i < int64_t{b.w} * b.h; ++i)
        b.holeMap.get()[i] = workMask[i] > 128 ? 1 : 0;
    log(__LINE__, "Preprocess end");
    RegionStore regions;
    if (RegionListAlloc(&regions.store, b.w, b.h) != 0) {
        log(__LINE__, "Error! Allocate memory fail.");
        return -4001;
    }
    if (int r = LabelRegions(b.holeMap.get(), b.w, b.h, 1, &regions.store); r != 0) {
        log(__LINE__, "FloodFill fail.");
        return r;
    }
    log(__LINE__, "Create buffer start.");
    int32_t inner = 0;
    for (int32_t k = 1; k <= regions.store.regionCount; ++k) {
        const LabelRegion &r = regions.store.regions[k];
        inner += !(r.left == 0 || r.top == 0 || r.right == b.w - 1 || r.bottom == b.h - 1);
    }
    // The box list holds kListCapacity areas; more would run past it.
    if (inner > kListCapacity || !b.boxes.allocate(kListCapacity * sizeof(PUNCHHOLE_BOX), false)) {
        log(__LINE__, "Error! Allocate memory fail.");
        return -4001;
    }
    log(__LINE__, "Create buffer end.");
    log(__LINE__, "Hole repair start.");
    const uint64_t bytes = uint64_t{req.width} * req.height * uint64_t(bytesPerPixelOf(req.colourMode));
    if (*out == nullptr) {
        // Not cleared, because the copy below fills it whole. The failing returns all come before
        // *out is changed, so a caller's pointer and image are left as they were on error.
        auto *image = static_cast<uint8_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(bytes), 0));
        if (image == nullptr) {
            log(__LINE__, "Error! Allocate memory fail.");
            return -4001;
        }
        *out = image;
    }
    if (*out != req.source)
        std::memcpy(*out, req.source, static_cast<size_t>(bytes));
    const int32_t count = collectAreas(req, holeMask, regions.store, &b);
    growAreas(req, &b, count);
    const RepairImage img{*out, static_cast<int32_t>(req.width), static_cast<int32_t>(req.height), req.dpi,
                          req.colourMode};
    PHRRepairLabelledHoles(img, b.labels.get(), b.grown.get(), b.boxes.get(), count);
    log(__LINE__, "Hole repair end.");
    return 0;
}

} // namespace

int PHRRemoveHolesByFloodFill(const DetectRequest &req, const uint8_t *holeMask, uint8_t **out)
{
    log(__LINE__, "Punch Hole Removel start.");
    logDetectRequest(req);
    if (bytesPerPixelOf(req.colourMode) == 0) {
        log(__LINE__, "Error! Bad value of source image color mode.");
        return -4003;
    }
    // A dpi of 0 is refused here because the working size is found by dividing by it.
    const int result = req.dpi == 0 ? -4003 : floodFill(req, holeMask, out);
    log(__LINE__, "Punch Hole Removal End.");
    return result;
}

} // namespace lv::phr
