// OMR correction: the page's solid marks found at half size, the four
// corner marks mapped onto the template's first sort points, a grid of
// page cells from the sort points a mark confirms, and every cell warped
// from the scan onto the template's page.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/geometry.h"
#include "recognition/omr.h"

namespace {

constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "OMRCorrect.c";
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
// Marks closer than this in x and y are one mark.
constexpr int64_t kSame = 15;

struct Region {
    int32_t parent = 0, count = 0;
    int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

int32_t rootOf(std::vector<Region> &r, int32_t k)
{
    while (r[size_t(k)].parent != k)
        k = r[size_t(k)].parent = r[size_t(r[size_t(k)].parent)].parent;
    return k;
}

// The regions of pixels below threshold, 8-connected, one pass over the
// rows with equivalences; totals on each region's smallest label,
// coordinates shifted to full size. Regions touching the left or top
// edge are dropped. Index 0 is unused.
std::vector<Region> labelDarkRegions(const uint8_t *image, int64_t w, int64_t h, int shift, uint8_t threshold)
{
    std::vector<Region> r(1);
    std::vector<int32_t> prev(size_t(w + 2), 0), cur(size_t(w + 2), 0);
    for (int64_t y = 0; y < h; ++y) {
        std::fill(cur.begin(), cur.end(), 0);
        for (int64_t x = 0; x < w; ++x) {
            if (image[y * w + x] >= threshold)
                continue;
            const int32_t n[4] = {cur[size_t(x)], prev[size_t(x)], prev[size_t(x + 1)], prev[size_t(x + 2)]};
            int32_t label = 0;
            for (const int32_t v : n)
                if (v != 0)
                    label = label == 0 ? rootOf(r, v) : std::min(label, rootOf(r, v));
            if (label == 0) {
                label = int32_t(r.size());
                r.push_back({label, 0, x, y, x, y});
            }
            for (const int32_t v : n)
                if (v != 0) {
                    const int32_t root = rootOf(r, v);
                    if (root != label)
                        r[size_t(std::max(root, label))].parent = std::min(root, label);
                }
            Region &g = r[size_t(label)];
            ++g.count;
            g.minX = std::min(g.minX, x);
            g.maxX = std::max(g.maxX, x);
            g.minY = std::min(g.minY, y);
            g.maxY = std::max(g.maxY, y);
            cur[size_t(x + 1)] = label;
        }
        std::swap(prev, cur);
    }
    for (size_t k = r.size(); k-- > 1;) {
        const int32_t root = rootOf(r, int32_t(k));
        if (size_t(root) == k)
            continue;
        Region &a = r[size_t(root)], &b = r[k];
        a.count += b.count;
        a.minX = std::min(a.minX, b.minX);
        a.minY = std::min(a.minY, b.minY);
        a.maxX = std::max(a.maxX, b.maxX);
        a.maxY = std::max(a.maxY, b.maxY);
        b.count = 0;
    }
    for (size_t k = 1; k < r.size(); ++k) {
        Region &g = r[k];
        if (g.count != 0 && (g.minX == 0 || g.minY == 0))
            g.count = 0;
        g.minX <<= shift;
        g.minY <<= shift;
        g.maxX <<= shift;
        g.maxY <<= shift;
    }
    return r;
}

// Drops the small regions: below the template's smallest number, or
// below half the mean of the middle third when it gives none. Returns the
// least count kept.
int64_t filterRegions(std::vector<Region> &r, int32_t smallest)
{
    if (smallest > 0) {
        for (size_t k = 1; k < r.size(); ++k)
            if (r[k].count < smallest)
                r[k].count = 0;
        return smallest;
    }
    std::vector<int32_t> counts;
    for (size_t k = 1; k < r.size(); ++k)
        if (r[k].count > 0)
            counts.push_back(r[k].count);
    std::sort(counts.begin(), counts.end(), std::greater<>());
    const size_t i = counts.size() / 3;
    if (i == 0)
        return 0;
    int64_t sum = 0;
    for (size_t k = i; k < 2 * i; ++k)
        sum += counts[k];
    const int64_t half = (sum / int64_t(i)) >> 1;
    for (size_t k = 1; k < r.size(); ++k)
        if (r[k].count < half)
            r[k].count = 0;
    return half;
}

struct MarkPoint {
    uint32_t x = kEmpty, y = kEmpty;
};

// The distinct mark centres in row order (from slot 4) and the corner
// marks in slots 0..3 (top-left, top-right, bottom-left, bottom-right).
std::vector<MarkPoint> cornerMarks(const std::vector<MarkPoint> &centres)
{
    std::vector<MarkPoint> marks;
    for (const MarkPoint &c : centres) {
        size_t at = 0;
        while (at < marks.size() && marks[at].y + kSame < c.y)
            ++at;
        if (at < marks.size() && marks[at].x + kSame < c.x && marks[at].y < c.y + kSame)
            while (at < marks.size() && !(c.x <= marks[at].x + kSame || marks[at].y >= c.y + kSame))
                ++at;
        if (at < marks.size() && std::llabs(int64_t(marks[at].x) - c.x) <= kSame &&
            std::llabs(int64_t(marks[at].y) - c.y) <= kSame)
            continue;
        marks.insert(marks.begin() + std::ptrdiff_t(at), c);
    }
    std::vector<MarkPoint> out(4);
    if (marks.empty())
        return out;
    uint32_t left = marks[0].x, top = marks[0].y, right = marks[0].x, bottom = marks[0].y;
    for (const MarkPoint &m : marks) {
        left = std::min(left, m.x);
        top = std::min(top, m.y);
        right = std::max(right, m.x);
        bottom = std::max(bottom, m.y);
    }
    const int64_t cx[4] = {left, right, left, right}, cy[4] = {top, top, bottom, bottom};
    for (int k = 0; k < 4; ++k) {
        uint64_t best = std::numeric_limits<uint64_t>::max();
        for (const MarkPoint &m : marks) {
            const int64_t dx = int64_t(m.x) - cx[k], dy = int64_t(m.y) - cy[k];
            const uint64_t d = uint64_t(dx * dx + dy * dy);
            if (d < best) {
                best = d;
                out[size_t(k)] = m;
            }
        }
    }
    out.insert(out.end(), marks.begin(), marks.end());
    return out;
}

struct Mapped {
    double x, y;
};

bool projectiveFromCorners(const OMRPOINT from[4], const OMRPOINT to[4], ProjectiveCoefficients *c)
{
    QuadCorners a, b;
    for (int k = 0; k < 4; ++k) {
        a[size_t(k)] = {from[k].x, from[k].y};
        b[size_t(k)] = {to[k].x, to[k].y};
    }
    return ProjectiveFromFourPoints(a, b, c) == 0;
}

Mapped mapPoint(const ProjectiveCoefficients &c, double x, double y)
{
    const double d = c.h[6] * x + c.h[7] * y + c.h[8];
    return {(c.h[0] * x + c.h[1] * y + c.h[2]) / d, (c.h[3] * x + c.h[4] * y + c.h[5]) / d};
}

// Whether the four corner marks lie as the template's first four sort
// points do. A scan turns, shifts and scales the page alike everywhere,
// so the corner that three of them predict through that mapping must be
// the fourth: a mark taken for a corner it is not (the corner's own mark
// missing or not found) lies a mark spacing away from it. The distance
// is measured in the template's pixels, against the reach within which
// two marks count as one.
bool cornersAgree(const OMRPOINT scan[4], const OMRPOINT page[4])
{
    // The affine map of the template's top-left, top-right and
    // bottom-left points onto the scan's.
    const double ux = page[1].x - page[0].x, uy = page[1].y - page[0].y;
    const double vx = page[2].x - page[0].x, vy = page[2].y - page[0].y;
    const double det = ux * vy - uy * vx;
    if (det == 0)
        return false;
    const double ax = scan[1].x - scan[0].x, ay = scan[1].y - scan[0].y;
    const double bx = scan[2].x - scan[0].x, by = scan[2].y - scan[0].y;
    // page[3] in the frame of the template's two sides, then on the scan.
    const double wx = page[3].x - page[0].x, wy = page[3].y - page[0].y;
    const double s = (wx * vy - wy * vx) / det, t = (ux * wy - uy * wx) / det;
    const double px = scan[0].x + s * ax + t * bx, py = scan[0].y + s * ay + t * by;
    const double scanArea = std::fabs(ax * by - ay * bx);
    if (scanArea == 0)
        return false;
    // Scan pixels to template pixels.
    const double scale = std::sqrt(std::fabs(det) / scanArea);
    return std::hypot(px - scan[3].x, py - scan[3].y) * scale <= double(kSame);
}

// One value into the column or row list (the merge rule of the grid).
void addLine(std::vector<int64_t> &list, int64_t v)
{
    for (size_t n = 1; n < list.size(); ++n)
        if (list[n] > v + kSame) {
            if (!(list[n - 1] == 0 && v <= kSame))
                list.insert(list.begin() + std::ptrdiff_t(n), v);
            return;
        }
    if (list.back() == 0 && v >= kSame)
        list.push_back(v);
    else
        list.back() = (list.back() + v) >> 1;
}

// Whether a mapped mark lies on the sort point: within kSame in x and y,
// the differences truncated to whole pixels. A mark the map sends to
// infinity (or nowhere) confirms nothing.
bool confirms(const std::vector<Mapped> &marks, const OMRPOINT &p)
{
    return std::any_of(marks.begin(), marks.end(), [&](const Mapped &m) {
        return std::fabs(m.x - p.x) < double(kSame + 1) && std::fabs(m.y - p.y) < double(kSame + 1);
    });
}

// The grid of page points from the sort points a mapped mark confirms.
std::vector<OMRPOINT> matchMarks(int64_t width, int64_t height, const std::vector<Mapped> &marks,
                                 const std::vector<OMRPOINT> &sort)
{
    std::vector<int64_t> X{0}, Y{0};
    for (const OMRPOINT &p : sort) {
        if (!confirms(marks, p))
            continue;
        addLine(X, p.x);
        addLine(Y, p.y);
    }
    X.push_back(width);
    Y.push_back(height);
    std::vector<OMRPOINT> grid;
    for (const int64_t y : Y)
        for (const int64_t x : X)
            grid.push_back({int32_t(x), int32_t(y)});
    return grid;
}

struct Failure {
    long result, status;
};

constexpr Failure kNoMarks{ERR_FAIL, SS_NODATA};

// What the correction works from: the template's page, the centres of
// the marks found on the scan, and the centres of every solid region of
// at least a quarter of a mark's least size: the evidence that the page
// matches its template. The size filter keeps the larger marks only
// (filled answers can outweigh timing marks), while the check needs
// every registration mark that is there.
struct Marks {
    lv::recog::OmrTemplate tpl;
    std::vector<MarkPoint> centres;
    std::vector<MarkPoint> evidence;
};

// The page reduced for the mark search: half size above 200 dpi.
struct ReducedPage {
    std::vector<uint8_t> pixels;
    lv::recog::OmrReduced info;
    int shift = 0;
};

ReducedPage reducePage(const lv::recog::OmrPage &page, int64_t resolution)
{
    ReducedPage r;
    r.shift = resolution > 200 ? 1 : 0;
    r.pixels.resize(size_t((page.width >> r.shift) * (page.height >> r.shift)));
    OMRGrayReduce(page, 0, r.shift, r.pixels.data(), &r.info);
    return r;
}

constexpr Failure kFormatError{-1, 0};

// Whether a template can correct a page of `channels` bytes a pixel: a
// page size and at least the four corner points, every point on the page
// (a format error otherwise), corners that do not share a side, and a
// page the library can hold. Checked before the scan is read, so a
// template claiming a huge page costs nothing.
bool templateUsable(const lv::recog::OmrTemplate &tpl, int64_t channels, Failure *failure)
{
    const bool onPage = std::all_of(tpl.sort.begin(), tpl.sort.end(), [&](const OMRPOINT &q) {
        return q.x >= 0 && q.y >= 0 && q.x < tpl.width && q.y < tpl.height;
    });
    if (tpl.width <= 0 || tpl.height <= 0 || tpl.sort.size() < 4 || !onPage) {
        MDBG(kLog, "", "", "%d:[%s:%d] template without a page or its four corners on it.\n", 0, kSource, __LINE__);
        *failure = kFormatError;
        return false;
    }
    const OMRPOINT *p = tpl.sort.data();
    if (p[0].x == p[1].x || p[2].x == p[3].x || p[0].y == p[2].y || p[1].y == p[3].y) {
        *failure = {ERR_NOTSUPPORT, -1024};
        return false;
    }
    if (uint64_t(tpl.width) * uint64_t(tpl.height) * uint64_t(channels) > lv::kMaxRecordBytes) {
        *failure = {ERR_BADVALUE, SS_ILLEGALDATA};
        return false;
    }
    return true;
}

// The template read from its file and the marks that pass its smallest
// number (or, without one, the size filter).
long marksFromFile(const lv::recog::OmrPage &page, int64_t resolution, const char *templatePath, Marks *m,
                   Failure *failure)
{
    const int read = OMRReadTemplate(templatePath, false, &m->tpl);
    if (read == ERR_FILEERROR)
        *failure = {ERR_FILEERROR, SS_FILEERROR};
    else if (read == ERR_LOWMEMORY)
        *failure = {ERR_LOWMEMORY, SS_LOWMEMORY};
    else if (read != 0)
        *failure = kFormatError;
    if (read != 0)
        return read;
    if (!templateUsable(m->tpl, page.bytesPerPixel > 1 ? 3 : 1, failure))
        return failure->result;
    ReducedPage red = reducePage(page, resolution);
    lv::recog::omrDarkCoreMask(red.pixels.data(), red.info.width, red.info.height, red.info.threshold);
    std::vector<Region> regions = labelDarkRegions(red.pixels.data(), red.info.width, red.info.height, red.shift, 128);
    const std::vector<Region> unfiltered = regions;
    const int64_t least = filterRegions(regions, m->tpl.smallest);
    auto centre = [](const Region &g) {
        return MarkPoint{uint32_t((g.minX + g.maxX) >> 1), uint32_t((g.minY + g.maxY) >> 1)};
    };
    for (size_t k = 1; k < regions.size(); ++k) {
        if (regions[k].count != 0)
            m->centres.push_back(centre(regions[k]));
        if (unfiltered[k].count != 0 && 4 * int64_t(unfiltered[k].count) >= least)
            m->evidence.push_back(centre(unfiltered[k]));
    }
    MDBG(kLog, "", "", "%d:[%s:%d] find count size:%d.\n", 0, kSource, __LINE__, int(m->tpl.smallest));
    return 0;
}

// The loaded template that best fits the page's sketch, and the page's
// solid marks that lie near one of its sort points. Each mark is taken
// at most once, for the sort point nearest to it; a page on which none
// of this succeeds cannot be corrected.
long marksFromLoadedSet(const lv::recog::OmrPage &page, int64_t resolution, Marks *m, Failure *failure)
{
    const std::vector<lv::recog::OmrTemplate> &loaded = lv::recog::omrLoadedTemplates();
    ReducedPage red = reducePage(page, resolution);
    int32_t index = -1;
    const int detected =
        OMRTemplateDetection(red.pixels.data(), red.info.width, red.info.height, nullptr, nullptr, 1, &index);
    if (detected != 0 || index < 0 || size_t(index) >= loaded.size()) {
        MDBG(kLog, "", "", "%d:[%s:%d] detection template fail.\n", 0, kSource, __LINE__);
        *failure = detected == ERR_LOWMEMORY ? Failure{ERR_LOWMEMORY, SS_LOWMEMORY} : kNoMarks;
        return failure->result;
    }
    lv::recog::omrDarkCoreMask(red.pixels.data(), red.info.width, red.info.height, red.info.threshold);
    const std::vector<Region> regions =
        labelDarkRegions(red.pixels.data(), red.info.width, red.info.height, red.shift, 128);
    struct Box {
        int64_t x0, y0, x1, y1, cx, cy;
        int32_t count;
    };
    std::vector<Box> boxes;
    for (size_t k = 1; k < regions.size(); ++k) {
        const Region &g = regions[k];
        if (g.count != 0)
            boxes.push_back({g.minX - 7, g.minY - 7, g.maxX + 7, g.maxY + 7, (g.minX + g.maxX) >> 1,
                             (g.minY + g.maxY) >> 1, g.count});
    }
    if (boxes.empty()) {
        MDBG(kLog, "", "", "%d:[%s:%d] use size fail.\n", 0, kSource, __LINE__);
        *failure = kNoMarks;
        return failure->result;
    }
    MDBG(kLog, "", "", "%d:[%s:%d] mark json point.\n", 0, kSource, __LINE__);
    const lv::recog::OmrTemplate &chosen = loaded[size_t(index)];
    if (!templateUsable(chosen, page.bytesPerPixel > 1 ? 3 : 1, failure))
        return failure->result;
    m->tpl.sort = chosen.sort;
    m->tpl.width = chosen.width;
    m->tpl.height = chosen.height;
    m->tpl.smallest = chosen.smallest;
    // The scan is taken as centred on the template's page.
    const int64_t offsetX = (int64_t(chosen.width) - page.width) >> 1;
    const int64_t offsetY = (int64_t(chosen.height) - page.height) >> 1;
    const int64_t reach = resolution * resolution / 4;
    for (const Box &b : boxes) {
        if (b.count < chosen.smallest)
            continue;
        int64_t best = std::numeric_limits<int64_t>::max();
        bool found = false;
        for (const OMRPOINT &p : chosen.sort) {
            const int64_t dx = int64_t(p.x) - offsetX - b.cx, dy = int64_t(p.y) - offsetY - b.cy;
            const int64_t sum = std::llabs(dx) + std::llabs(dy);
            if (dx * dx + dy * dy < reach && sum < best) {
                best = sum;
                found = true;
            }
        }
        if (!found)
            continue;
        m->centres.push_back({uint32_t(b.cx), uint32_t(b.cy)});
        m->evidence.push_back(m->centres.back());
        MDBG(kLog, "", "", "%d:[%s:%d] point:(%d, %d, %d, %d, %d, %d)\n", 0, kSource, __LINE__, int(b.x0), int(b.y0),
             int(b.x1), int(b.y1), int(b.cx), int(b.cy));
    }
    return 0;
}

} // namespace

long OMRCorrectionMain(const lv::recog::OmrPage &page, int64_t resolution, uint8_t **out, uint32_t *outWidth,
                       uint32_t *outHeight, const char *templatePath, long *status)
{
    MDBG(kLog, "", "", "%d:[%s:%d] In \n", 0, kSource, __LINE__);
    const bool fromFile = lv::recog::omrLoadedTemplates().empty();
    MDBG(kLog, "", "", "%d:[%s:%d] json size:%d\n", 0, kSource, __LINE__, int(lv::recog::omrLoadedTemplates().size()));
    // *out may hold a block of this library, an earlier output: it becomes
    // the output, grown to the template's page, once the marks match the
    // template. A failure leaves it as the caller gave it.
    if (page.bytesPerLine < page.width) {
        *status = ERR_BADVALUE;
        return ERR_NOTSUPPORT;
    }
    *status = 0;
    auto refuse = [&](Failure f) {
        *status = f.status;
        return f.result;
    };
    Marks found;
    Failure failure{};
    if ((fromFile ? marksFromFile(page, resolution, templatePath, &found, &failure)
                  : marksFromLoadedSet(page, resolution, &found, &failure)) != 0)
        return refuse(failure);
    const lv::recog::OmrTemplate &tpl = found.tpl;
    *outWidth = uint32_t(tpl.width);
    *outHeight = uint32_t(tpl.height);
    const OMRPOINT p[4] = {tpl.sort[0], tpl.sort[1], tpl.sort[2], tpl.sort[3]};
    const int64_t channels = page.bytesPerPixel > 1 ? 3 : 1;

    MDBG(kLog, "", "", "%d:[%s:%d] correct image\n", 0, kSource, __LINE__);
    const std::vector<MarkPoint> marks = cornerMarks(found.centres);
    // Without two distinct marks the corners give no transform.
    if (marks.size() < 6)
        return refuse(kNoMarks);
    OMRPOINT corner[4];
    for (int k = 0; k < 4; ++k)
        corner[k] = {int32_t(marks[size_t(k)].x), int32_t(marks[size_t(k)].y)};
    ProjectiveCoefficients toPage{}, toImage{};
    if (!projectiveFromCorners(corner, p, &toPage) || !projectiveFromCorners(p, corner, &toImage))
        return refuse(kNoMarks);
    auto mapped = [&](auto first, auto last) {
        std::vector<Mapped> v;
        for (auto q = first; q != last; ++q)
            v.push_back(mapPoint(toPage, q->x, q->y));
        return v;
    };
    const std::vector<Mapped> onPage = mapped(marks.begin() + 4, marks.end());
    const std::vector<OMRPOINT> grid = matchMarks(tpl.width, tpl.height, onPage, tpl.sort);
    const size_t g = grid.size();
    // The page must match its template: corner marks placed as the
    // template's corners are, and at least half of the other sort points
    // confirmed. Otherwise the marks taken as corners are not the corners
    // (one missing, another mark nearest that corner) and a page warped on
    // them would come out sheared or blank.
    const std::vector<Mapped> evidence = mapped(found.evidence.begin(), found.evidence.end());
    const size_t others = tpl.sort.size() - 4;
    const size_t confirmed = size_t(
        std::count_if(tpl.sort.begin() + 4, tpl.sort.end(), [&](const OMRPOINT &q) { return confirms(evidence, q); }));
    if (g < 4 || !cornersAgree(corner, p) || 2 * confirmed < others) {
        MDBG(kLog, "", "", "%d:[%s:%d] marks do not match the template: %d of %d sort points beyond the corners.\n",
             0, kSource, __LINE__, int(confirmed), int(others));
        return refuse(kNoMarks);
    }
    // Only a page that matches its template costs a page of the template's
    // size: the output is made once the marks agree. The scan is read
    // while the output is written: named as *out too, it is left alone and
    // the output comes in a new block. A block that cannot be grown stays
    // the caller's.
    const uint64_t outBytes = uint64_t(tpl.width) * uint64_t(tpl.height) * uint64_t(channels);
    uint8_t *held = *out == page.pixels ? nullptr : *out;
    auto *block = static_cast<uint8_t *>(AllocateMemory(held, uint32_t(outBytes), 0));
    if (block == nullptr)
        return refuse({ERR_LOWMEMORY, SS_LOWMEMORY});
    *out = block;
    // Pixels that no cell reaches stay white.
    std::memset(*out, 255, size_t(outBytes));
    std::vector<OMRPOINT> onImage;
    for (const OMRPOINT &q : grid) {
        const Mapped m = mapPoint(toImage, q.x, q.y);
        onImage.push_back({int32_t(std::clamp(m.x, -1e9, 1e9)), int32_t(std::clamp(m.y, -1e9, 1e9))});
    }
    size_t rowLength = 1;
    if (!(uint32_t(grid[1].y - grid[0].y) > kSame)) {
        while (rowLength < g && uint32_t(grid[rowLength].y - grid[rowLength - 1].y) <= kSame)
            ++rowLength;
    }
    const int type = channels == 3 ? 4 : 2;
    for (size_t c = 0; c + 1 < rowLength; ++c)
        for (size_t q = c; q + rowLength < g; q += rowLength) {
            OmrCell cell;
            const size_t corners[4] = {q, q + 1, q + rowLength, q + rowLength + 1};
            for (int k = 0; k < 4; ++k) {
                cell.src[k] = onImage[corners[k]];
                cell.dst[k] = grid[corners[k]];
            }
            OMRWarpCell(page, type, cell, *out, tpl.width, tpl.height);
        }
    MDBG(kLog, "", "", "%d:[%s:%d] out\n", 0, kSource, __LINE__);
    return 0;
}
