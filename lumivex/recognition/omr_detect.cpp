// OMR automatic detection: the solid dark boxes of a page at half size,
// refined on the page, split into marks (aligned across and down with
// boxes of their size) and labels; the mark centres sorted with the four
// corners first; the printed frames from the sketch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/labelling.h"
#include "recognition/omr.h"

namespace {

// Finds the marks and labels of a form page and hands them back as lists the caller receives in
// its result record. OMRAutoDetectionMain reduces the page, masks and labels the dark regions, and
// solidBoxes keeps the well filled ones in page coordinates. refine then fixes edges, centres and
// sizes on the full page; markTest compares exactly those values, so it must run afterwards. Its
// kind field decides which list a box joins, and mode 0 adds corner ordering and a frame search.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "OMRCorrect.c";
// The alignment and mark tests compare every pair: beyond this many
// regions a page is no OMR form and the rest are not looked at.
constexpr size_t kMostRegions = 20000;

// Null means either an empty vector or a failed allocation; the caller tells them apart by asking
// whether the vector was empty.
template <typename T>
T *copyOut(const std::vector<T> &v)
{
    if (v.empty())
        return nullptr;
    auto *p = static_cast<T *>(AllocateMemory(nullptr, uint32_t(v.size() * sizeof(T)), LV_ALLOC_ZERO));
    if (p != nullptr)
        std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

// The accepted regions of the mask as boxes in page pixels.
std::vector<OMRBOX> solidBoxes(const LabelRegionStore &store, bool everyBox)
{
    const int32_t n = std::min<int32_t>(store.regionCount, int32_t(kMostRegions));
    std::vector<OMRBOX> boxes;
    // Region entries count from 1, so n itself is included.
    for (int32_t i = 1; i <= n; ++i) {
        const LabelRegion &r = store.regions[i];
        const double cx = (r.left + r.right) * 0.5, cy = (r.top + r.bottom) * 0.5;
        bool aligned = everyBox;
        for (int32_t m = 1; m <= n && !aligned; ++m) {
            const LabelRegion &o = store.regions[m];
            // One other region whose span strictly holds this centre, in either direction, is
            // enough here. The stricter test on size and on both directions follows in markTest.
            aligned = m != i && ((o.left < cx && cx < o.right) || (o.top < cy && cy < o.bottom));
        }
        // More than 90 percent of the box must be filled: a 20 x 10 region with 180 pixels gives
        // 1800 <= 1800 and is dropped, one with 181 stays. The products are 64-bit so large
        // regions cannot overflow.
        if (!aligned || int64_t(r.pixelCount) * 10 <= int64_t(r.width) * r.height * 9)
            continue;
        OMRBOX b{};
        b.x0 = 2 * r.left;
        b.y0 = 2 * r.top;
        b.x1 = 2 * r.right;
        b.y1 = 2 * r.bottom;
        // Scales the count by 53/64, so 200 pixels give 10600 >> 6 = 165. refine leaves this value
        // alone.
        b.weight = (r.pixelCount * 53) >> 6;
        b.width = 2 * r.right - 2 * r.left + 1;
        b.height = 2 * r.bottom - 2 * r.top + 1;
        boxes.push_back(b);
    }
    return boxes;
}

bool darkAt(const lv::recog::OmrPage &p, int64_t x, int64_t y)
{
    // Only the first byte of a pixel is tested, and x and y must lie on the page; refine clamps
    // its window for that reason.
    return p.pixels[y * p.bytesPerLine + x * p.bytesPerPixel] < 64;
}

// The box refined on the page: the first rows and columns in from a
// window 9 pixels wider that are more than half dark.
void refine(const lv::recog::OmrPage &p, OMRBOX &b)
{
    const int64_t X0 = std::max<int64_t>(b.x0 - 9, 0), Y0 = std::max<int64_t>(b.y0 - 9, 0);
    const int64_t X1 = std::min<int64_t>(b.x1 + 9, p.width - 1), Y1 = std::min<int64_t>(b.y1 + 9, p.height - 1);
    const int64_t W = X1 - X0 + 1, H = Y1 - Y0 + 1;
    auto rowDark = [&](int64_t y) {
        int64_t n = 0;
        for (int64_t x = X0; x <= X1; ++x)
            n += darkAt(p, x, y);
        // Exactly half is not enough: a window 36 wide needs 19 dark pixels, not 18.
        return 2 * n > W;
    };
    auto colDark = [&](int64_t x) {
        int64_t n = 0;
        for (int64_t y = Y0; y <= Y1; ++y)
            n += darkAt(p, x, y);
        return 2 * n > H;
    };
    // These defaults hold when no row or column passes, so the box then takes the whole window. If
    // one passes, the scan from the other side finds it too, which keeps top <= bottom and left <=
    // right.
    int64_t top = Y0, bottom = Y1, left = X0, right = X1;
    for (int64_t y = Y0; y <= Y1; ++y)
        if (rowDark(y)) {
            top = y;
            break;
        }
    for (int64_t y = Y1; y >= Y0; --y)
        if (rowDark(y)) {
            bottom = y;
            break;
        }
    for (int64_t x = X0; x <= X1; ++x)
        if (colDark(x)) {
            left = x;
            break;
        }
    for (int64_t x = X1; x >= X0; --x)
        if (colDark(x)) {
            right = x;
            break;
        }
    b.x0 = int32_t(left);
    b.y0 = int32_t(top);
    b.x1 = int32_t(right);
    b.y1 = int32_t(bottom);
    b.cx = int32_t((left + right) >> 1);
    b.cy = int32_t((top + bottom) >> 1);
    b.width = int32_t(right - left + 1);
    b.height = int32_t(bottom - top + 1);
    b.kind = 0;
}

// Both ends are excluded, so a value equal to an edge does not count: 10 is not in 10..30, but 20
// is.
bool strictlyIn(int32_t v, int32_t lo, int32_t hi) { return uint32_t(lo) < uint32_t(v) && uint32_t(v) < uint32_t(hi); }
// A zero b is refused before the division. 19 against 20 gives 0.95 and passes, 17 against 20
// gives 0.85 and fails.
bool similar(int32_t a, int32_t b) { return b != 0 && double(a) / b >= 0.9 && double(a) / b <= 1.11111; }

// The two directions may be proved by different neighbours, say one box above and one to the left.
// Equal boxes in a straight column share their edges, so it is the centre test that matches them.
// A lone box becomes a label unless everyBox is set.
void markTest(std::vector<OMRBOX> &boxes, bool everyBox)
{
    for (size_t i = 0; i < boxes.size(); ++i) {
        OMRBOX &a = boxes[i];
        bool across = everyBox, down = everyBox;
        for (size_t j = 0; j < boxes.size() && !(across && down); ++j) {
            if (j == i)
                continue;
            const OMRBOX &o = boxes[j];
            if (!across &&
                (strictlyIn(a.cx, o.x0, o.x1) || strictlyIn(a.x0, o.x0, o.x1) || strictlyIn(a.x1, o.x0, o.x1)) &&
                similar(a.width, o.width))
                across = true;
            if (!down &&
                (strictlyIn(a.cy, o.y0, o.y1) || strictlyIn(a.y0, o.y0, o.y1) || strictlyIn(a.y1, o.y0, o.y1)) &&
                similar(a.height, o.height))
                down = true;
        }
        a.kind = across && down ? 1 : 0;
    }
}

// Slots 0..3 get the points nearest the page's corners.
void cornersFirst(std::vector<OMRPOINT> &pts, int64_t width, int64_t height)
{
    // Corner order is top left, top right, bottom left, bottom right.
    const double cx[4] = {0, double(width), 0, double(width)}, cy[4] = {0, 0, double(height), double(height)};
    for (size_t k = 0; k < 4; ++k) {
        // Width plus height exceeds the diagonal, so a point on the page always beats it: 180
        // against about 128 for 100 x 80.
        double best = double(width + height);
        size_t at = k;
        bool found = false;
        for (size_t i = 0; i < pts.size(); ++i) {
            const double d = std::hypot(pts[i].x - cx[k], pts[i].y - cy[k]);
            if (d < best) {
                best = d;
                at = i;
                found = true;
            }
        }
        if (found)
            std::swap(pts[k], pts[at]);
    }
}

// Frees nothing, so the callers release the three lists first. boxes and boxCount are not touched.
void releaseLists(OMRRESULT *r)
{
    r->points = static_cast<OMRPOINT *>(nullptr);
    r->marks = r->labels = nullptr;
    r->pointCount = r->markCount = r->labelCount = 0;
}

} // namespace

// result->mode is read as input: 0 orders the corners and searches for frames, 1 makes each solid
// box a mark. resolution is only logged.
long OMRAutoDetectionMain(const lv::recog::OmrPage &page, int64_t resolution, long *status, OMRRESULT *result)
{
    MDBG(kLog, "", "", "%d:[%s:%d] In \n", 0, kSource, __LINE__);
    MDBG(kLog, "", "", "%d:[%s:%d] pixel:%d, line:%d, bytesperline:%d, resolution:%d\n", 0, kSource, __LINE__,
         int(page.width), int(page.height), int(page.bytesPerLine), int(resolution));
    if (page.bytesPerLine < page.width) {
        *status = ERR_BADVALUE;
        return ERR_NOTSUPPORT;
    }
    *status = 0;
    const uint64_t w = uint64_t(page.width >> 1), h = uint64_t(page.height >> 1);
    std::vector<uint8_t> reduced(w * h), copy;
    lv::recog::OmrReduced red;
    OMRGrayReduce(page, 0, 1, reduced.data(), &red);
    // The mask is written over the reduced image, so the grey copy for OMRTemplateDetection has to
    // be taken before it.
    copy = reduced;
    lv::recog::omrDarkCoreMask(reduced.data(), red.width, red.height, red.threshold);
    LabelRegionStore store{};
    if (RegionListAlloc(&store, int32_t(w), int32_t(h)) != 0) {
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        *status = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    if (const int r = LabelRegions(reduced.data(), int32_t(w), int32_t(h), 0, &store); r != 0) {
        MDBG(kLog, "", "", "[%s:%d] FloodFill fail.\n", kSource, __LINE__);
        RegionListFree(&store);
        return r;
    }
    const bool everyBox = result->mode == 1;
    std::vector<OMRBOX> boxes;
    if (store.regionCount > 0) {
        boxes = solidBoxes(store, everyBox);
        // solidBoxes has copied what it needs, so the store can go before the early return below.
        RegionListFree(&store);
        if (boxes.empty()) {
            MDBG(kLog, "", "", "[%s:%d] No Info.\n", kSource, __LINE__);
            return ERR_NOTSUPPORT;
        }
        for (OMRBOX &b : boxes)
            refine(page, b);
        markTest(boxes, everyBox);
    } else {
        // A page without regions is no error: it goes on with empty lists, and mode 0 still looks
        // for frames.
        RegionListFree(&store);
    }
    std::vector<OMRPOINT> points;
    std::vector<OMRBOXINFO> marks, labels;
    for (const OMRBOX &b : boxes) {
        const OMRBOXINFO info{b.x0, b.y0, b.x1, b.y1, b.cx, b.cy, b.width, b.height};
        if (b.kind == 1) {
            points.push_back({b.cx, b.cy});
            marks.push_back(info);
        } else {
            labels.push_back(info);
        }
    }
    MDBG(kLog, "", "", "[%s:%d] Point Info Size %d, Mark Info Size %d, Label Info Size %d\n", kSource, __LINE__,
         int(points.size()), int(marks.size()), int(labels.size()));
    // Only the points are sorted; marks keep region order, so the same index in both lists need
    // not mean the same box. Rows compare by exact y: (50,100) comes before (10,101).
    std::stable_sort(points.begin(), points.end(),
                     [](const OMRPOINT &a, const OMRPOINT &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    // cornersFirst swaps into slots 0 to 3 and so needs at least four points.
    if (result->mode == 0 && points.size() > 3) {
        MDBG(kLog, "", "", "[%s:%d] Sort Point\n", kSource, __LINE__);
        cornersFirst(points, page.width, page.height);
    }
    result->boxes = copyOut(boxes);
    result->boxCount = int32_t(boxes.size());
    result->points = copyOut(points);
    result->marks = copyOut(marks);
    result->labels = copyOut(labels);
    if ((!boxes.empty() && result->boxes == nullptr) || (!points.empty() && result->points == nullptr) ||
        (!marks.empty() && result->marks == nullptr) || (!labels.empty() && result->labels == nullptr)) {
        FreeMemory(result->points);
        FreeMemory(result->marks);
        FreeMemory(result->labels);
        releaseLists(result);
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        *status = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    // Counts are set only once all the copies have succeeded.
    result->pointCount = int32_t(points.size());
    result->markCount = int32_t(marks.size());
    result->labelCount = int32_t(labels.size());
    if (result->mode != 0)
        return 0;
    // The record is packed: its fields are written, never pointed at.
    OMRBOX *frames = nullptr;
    int32_t frameCount = 0;
    const int r = OMRTemplateDetection(copy.data(), int64_t(w), int64_t(h), &frames, &frameCount, 0, nullptr);
    if (r == 0) {
        result->sketchBoxes = frames;
        result->sketchBoxCount = frameCount;
    }
    // A failed frame search also withdraws the points, marks and labels already stored.
    if (r != 0) {
        MDBG(kLog, "", "", "%d:[%s:%d] detect template failed code is %d.\n", 0, kSource, __LINE__, r);
        FreeMemory(result->points);
        FreeMemory(result->marks);
        FreeMemory(result->labels);
        releaseLists(result);
        return r;
    }
    return 0;
}
