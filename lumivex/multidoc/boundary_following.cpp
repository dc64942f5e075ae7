// Document labelling by boundary following: Moore tracing of every blob
// of the closed marked area, boxes, filters, the edge partition of each
// document, merges and the final size filter.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "multidoc/detection.h"
#include "multidoc/doc_arrays.h"
#include "multidoc/edge_partition.h"
#include "multidoc/merges.h"

namespace lv::mcd {

namespace {

constexpr int kMaxAreas = 254;
constexpr uint8_t kUnlabelled = 255;
// Clockwise on screen, y down: E, SE, S, SW, W, NW, N, NE.
constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Moore-neighbour tracing from (sx, sy); true when the trace closed on its
// start below the cap with more than minLen steps. Every newly met boundary
// pixel gets the label; a rejected trace gives them back.
bool trace(const uint8_t *img, uint8_t *label, int64_t w, int64_t h, int64_t sx, int64_t sy, uint8_t value,
           int64_t minLen, std::vector<int64_t> &buffer)
{
    auto on = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < w && y < h && img[y * w + x] == 255; };
    const int64_t cap = (w + h) * 12;
    buffer.clear();
    label[sy * w + sx] = value;
    buffer.push_back(sy * w + sx);
    int64_t cx = sx, cy = sy;
    int back = 4; // the backtrack pixel is the left neighbour
    int64_t steps = 0;
    bool closed = false;
    while (steps < cap) {
        int found = -1;
        for (int i = 0; i < 8; ++i) {
            const int d = (back + i) % 8;
            if (on(cx + kDx[d], cy + kDy[d])) {
                found = d;
                break;
            }
        }
        if (found < 0)
            break; // a single pixel: no move
        const int prev = (found + 7) % 8;
        const int64_t bx = cx + kDx[prev], by = cy + kDy[prev];
        cx += kDx[found];
        cy += kDy[found];
        ++steps;
        // The backtrack, seen from the new current pixel.
        for (int d = 0; d < 8; ++d)
            if (cx + kDx[d] == bx && cy + kDy[d] == by) {
                back = d;
                break;
            }
        if (label[cy * w + cx] == kUnlabelled) {
            label[cy * w + cx] = value;
            buffer.push_back(cy * w + cx);
        }
        if (cx == sx && cy == sy) {
            closed = true;
            break;
        }
    }
    if (closed && steps < cap && steps > minLen)
        return true;
    for (int64_t idx : buffer)
        label[idx] = kUnlabelled;
    return false;
}

// Boxes from the labels, each started at its area's start point.
void buildBoxes(DocArrays &d, const std::vector<TracedArea> &areas, const uint8_t *label, int64_t w, int64_t h)
{
    for (size_t k = 0; k < areas.size(); ++k) {
        d.area_color[k] = areas[k].label;
        d.min_x[k] = d.max_x[k] = areas[k].x;
        d.min_y[k] = d.max_y[k] = areas[k].y;
    }
    // Labels lie on the areas' outlines only: the rest of the image is
    // passed over eight unlabelled pixels at a time.
    constexpr uint64_t kUnlabelledWord = ~uint64_t(0);
    static_assert(kUnlabelled == 255);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            if (x + 8 <= w) {
                uint64_t word = 0;
                std::memcpy(&word, label + y * w + x, 8);
                if (word == kUnlabelledWord) {
                    x += 7;
                    continue;
                }
            }
            const uint8_t v = label[y * w + x];
            if (v == kUnlabelled || v == 0 || v > areas.size())
                continue;
            const size_t k = v - 1;
            d.min_x[k] = std::min(d.min_x[k], int32_t(x));
            d.max_x[k] = std::max(d.max_x[k], int32_t(x));
            d.min_y[k] = std::min(d.min_y[k], int32_t(y));
            d.max_y[k] = std::max(d.max_y[k], int32_t(y));
        }
}

// Areas lying wholly in a 7-mm border strip and dark along their middle
// lines in the scale image are scanner edges, not documents.
void dropBorderStrips(Page &pg, int64_t w, int64_t h)
{
    DocArrays &d = pg.docs;
    const WorkingImages &wi = pg.wi;
    const int32_t mx = int32_t(wi.workResX * 7 / 25.4 / wi.scaleRatioX);
    const int32_t my = int32_t(wi.workResY * 7 / 25.4 / wi.scaleRatioY);
    auto scaleAt = [&](int64_t x, int64_t y) {
        const int64_t sx = std::clamp<int64_t>(x + int64_t(wi.cutLeft) - 1, 0, wi.scaleWidth - 1);
        const int64_t sy = std::clamp<int64_t>(y + int64_t(wi.cutTop) - 1, 0, wi.scaleHeight - 1);
        return wi.scale[uint64_t(sy * wi.scaleWidth + sx)];
    };
    for (int32_t k = 0; k < d.count;) {
        const int32_t x0 = d.min_x[k], x1 = d.max_x[k], y0 = d.min_y[k], y1 = d.max_y[k];
        const bool strip = (x0 < mx && x1 < mx) || (x0 > w - 1 - mx && x1 > w - 1 - mx) || (y0 < my && y1 < my) ||
                           (y0 > h - 1 - my && y1 > h - 1 - my);
        bool dark = strip;
        for (int32_t x = x0; dark && x < x1; ++x)
            dark = scaleAt(x, (y0 + y1) / 2) < 41;
        for (int32_t y = y0; dark && y < y1; ++y)
            dark = scaleAt((x0 + x1) / 2, y) < 41;
        if (dark)
            removeBox(d, k);
        else
            ++k;
    }
}

// With a card-sized area on the page, dots of up to 26 label pixels go.
void dropDotsBesideCards(DocArrays &d)
{
    bool card = false;
    for (int32_t k = 0; k < d.count && !card; ++k) {
        const int32_t dx = std::abs(d.max_x[k] - d.min_x[k]), dy = std::abs(d.max_y[k] - d.min_y[k]);
        const int32_t per = 2 * (dx + dy);
        card = per < 1614 && per > 976 && dx <= 432 && dy <= 432 && dx > 181 && (dy > 307 || (dx > 307 && dy > 181));
    }
    if (!card)
        return;
    for (int32_t k = 0; k < d.count;) {
        if (std::abs(d.max_x[k] - d.min_x[k]) <= 26 && std::abs(d.max_y[k] - d.min_y[k]) <= 26)
            removeBox(d, k);
        else
            ++k;
    }
}

// Corner 0 becomes the corner of smallest x + y, truncated.
void topLeftFirst(DocArrays &d, int32_t k)
{
    double *px = d.point_x.get() + 4 * k, *py = d.point_y.get() + 4 * k;
    int best = 0;
    for (int c = 1; c < 4; ++c)
        if (int32_t(px[c] + py[c]) < int32_t(px[best] + py[best]))
            best = c;
    const double ox = px[0], oy = py[0];
    px[0] = std::trunc(px[best]);
    py[0] = std::trunc(py[best]);
    if (best != 0)
        px[best] = ox, py[best] = oy;
}

// Crop adjustments inside the rotated gray frame, then the size
// filter of 10 mm.
void adjustAndFilter(Page &pg)
{
    DocArrays &d = pg.docs;
    const MCDRequest &rq = pg.rq;
    const WorkingImages &wi = pg.wi;
    const int resX = wi.workResX, resY = wi.workResY;
    int top = rq.adjTop, bottom = rq.adjBottom, left = rq.adjLeft, right = rq.adjRight;
    if (top != 0 || bottom != 0 || left != 0 || right != 0) {
        if (wi.at300 && wi.ratio300X != 0 && wi.ratio300Y != 0) {
            left = int(left / wi.ratio300X), right = int(right / wi.ratio300X);
            top = int(top / wi.ratio300Y), bottom = int(bottom / wi.ratio300Y);
        }
        const double gw = double(wi.grayWidth), gh = double(wi.grayHeight);
        for (int32_t k = 0; k < d.count; ++k) {
            const int32_t sx = d.str_x[k] - left, sy = d.str_y[k] - top, ex = d.end_x[k] + right,
                          ey = d.end_y[k] + bottom;
            if (ex - sx <= int32_t(resX * 10 / 25.4) || ey - sy <= int32_t(resY * 10 / 25.4))
                continue;
            const double c = std::cos(d.angle[k]), s = std::sin(d.angle[k]);
            const int32_t xs[4] = {0, int32_t(gw * c), int32_t(gw * c + gh * s), int32_t(gh * s)};
            const int32_t ys[4] = {0, int32_t(-gw * s), int32_t(gh * c - gw * s), int32_t(gh * c)};
            const auto [xl, xh] = std::minmax_element(xs, xs + 4);
            const auto [yl, yh] = std::minmax_element(ys, ys + 4);
            d.str_x[k] = std::clamp(sx, *xl, *xh);
            d.end_x[k] = std::clamp(ex, *xl, *xh);
            d.str_y[k] = std::clamp(sy, *yl, *yh);
            d.end_y[k] = std::clamp(ey, *yl, *yh);
        }
    }
    for (int32_t k = 0; k < d.count;) {
        if (d.end_x[k] - d.str_x[k] <= int32_t(resX * 10 / 25.4) ||
            d.end_y[k] - d.str_y[k] <= int32_t(resY * 10 / 25.4))
            removeDocument(d, k);
        else
            ++k;
    }
}

} // namespace

int64_t minimumBoundaryLength(const Page &pg)
{
    if (pg.passportScanner == 1)
        return 700;
    if (pg.singleDoc)
        return 30;
    return pg.wi.scaleRatioX != 1.0 ? 500 : 5 * int64_t(pg.wi.workResX);
}

std::vector<TracedArea> traceAreas(const uint8_t *img, uint8_t *label, int64_t w, int64_t h, int64_t minLen)
{
    std::memset(label, kUnlabelled, size_t(w * h));
    std::vector<TracedArea> areas;
    std::vector<int64_t> buffer;
    // A start pixel is a 255 right after a 0: the search goes from one 255
    // to the next (memchr) and then past the run it begins, where no pixel
    // follows a 0. Tracing writes labels only, never the image.
    for (int64_t y = 0; y < h && areas.size() < size_t(kMaxAreas); ++y) {
        const uint8_t *row = img + y * w;
        for (int64_t x = 1; x <= w - 4 && areas.size() < size_t(kMaxAreas);) {
            const void *hit = std::memchr(row + x, 255, size_t(w - 3 - x));
            if (hit == nullptr)
                break;
            x = static_cast<const uint8_t *>(hit) - row;
            if (row[x - 1] == 0 && label[y * w + x] == kUnlabelled) {
                const uint8_t value = uint8_t(areas.size() + 1);
                if (trace(img, label, w, h, x, y, value, minLen, buffer))
                    areas.push_back({value, int32_t(x), int32_t(y)});
            }
            while (x <= w - 4 && row[x] == 255)
                ++x;
        }
    }
    return areas;
}

void dropThinAreas(Page &pg)
{
    if (pg.thinAreaFilter != 1 || pg.ni.InImage.ScanMode != 4)
        return;
    DocArrays &d = pg.docs;
    for (int32_t k = 0; k < d.count;) {
        if (std::abs(d.max_x[k] - d.min_x[k]) <= 26 || std::abs(d.max_y[k] - d.min_y[k]) <= 26)
            removeBox(d, k);
        else
            ++k;
    }
}

int boundaryFollowing(Page &pg)
{
    MDBG(2, "", "", "\n =>In %s <MCDBFA> \n [%s:%d]  \n", "MCDBoundaryFollowingAlgorithm", __FILE_NAME__, __LINE__);
    const int64_t w = pg.wi.reduceWidth + 2, h = pg.wi.reduceHeight + 2;
    uint8_t *label = pg.wi.testArea.get();
    DocArrays &d = pg.docs;
    pg.addMemory(uint64_t((w + h) * 12 + 10) * 4);
    const std::vector<TracedArea> areas = traceAreas(pg.wi.erosion.get(), label, w, h, minimumBoundaryLength(pg));
    MDBG(2, "", "", "\n [%s:%d] \n (*area_num): %d\n", "MCDBoundaryFollowingAlgorithm", __LINE__, int(areas.size()));
    auto none = [&]() {
        d.reset();
        MDBG(2, "", "", "\n [%s:%d] \n %s \n ", "MCDBoundaryFollowingAlgorithm", __LINE__, "Didn't find out any doc!:");
        return 1;
    };
    if (areas.empty())
        return none();
    d.count = int32_t(areas.size());
    if (!allocateBoxes(d, d.count))
        return kNoMemory;
    buildBoxes(d, areas, label, w, h);
    firstContainmentMerge(d);
    if (d.count == 0)
        return none();
    if (!allocateGeometry(d, d.count))
        return kNoMemory;
    dropBorderStrips(pg, w, h);
    if (pg.rq.option == 20)
        dropDotsBesideCards(d);
    dropThinAreas(pg);
    if (d.count == 0)
        return none();
    if (pg.singleDoc) {
        singleDocumentMerge(d, pg.rq.isIDCard != 0);
        if (d.count == 0)
            return none();
    }
    const int mode = pg.singleDoc ? 1 : d.count == 1 ? 2 : 0;
    for (int32_t k = 0; k < d.count; ++k) {
        edgePartition(pg, k, mode);
        topLeftFirst(d, k);
    }
    for (int32_t k = 0; k < d.count;) {
        if (d.str_x[k] > d.end_x[k] || d.str_y[k] > d.end_y[k])
            removeDocument(d, k);
        else
            ++k;
    }
    if (pg.rq.betweenDocMm != 0 && d.count > 1)
        pg.store.joinInDoubt |= sameDocumentMerge(d, pg.rq.betweenDocMm, pg.wi.workResX, pg.wi.workResY,
                                                  {pg.wi.gray, pg.wi.grayWidth, pg.wi.grayHeight});
    secondContainmentMerge(d);
    adjustAndFilter(pg);
    for (int32_t k = 0; k < d.count; ++k) {
        d.min_x[k] = std::max(d.min_x[k], 0);
        d.min_y[k] = std::max(d.min_y[k], 0);
        d.max_x[k] = std::min(d.max_x[k], int32_t(pg.wi.grayWidth - 1));
        d.max_y[k] = std::min(d.max_y[k], int32_t(pg.wi.grayHeight - 1));
    }
    if (d.count == 0)
        return none();
    MDBG(2, "", "", "\n <=Out %s <MCDBFA> \n [%s:%d]  \n", "MCDBoundaryFollowingAlgorithm", __FILE_NAME__, __LINE__);
    return kOk;
}

} // namespace lv::mcd
