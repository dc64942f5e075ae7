// OMR sketch detection: the page as a 200 x 200 grid of white and dark
// cells; mode 0 finds the closed rectangular frames of the grid, mode 1
// names the loaded template that best matches it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/contour_store.h"
#include "recognition/omr.h"

namespace {

// Shrinks a gray page to a fixed grid of dark and white cells, so that frames can be compared
// whatever the scan size. OMRTemplateDetection checks the page, lets sketch fill a Grid, and then
// follows one of two paths by mode. One traces contours on the grid and keeps those whose border
// cells are dark; the other scores the rectangles of each loaded template against the same cells.
// Coordinates on both paths are grid cells, not page pixels.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "OMRCorrect.c";
constexpr int kCells = 200;

// A cell is 255 for white or 0 for dark. Positions outside the grid read as white, so callers may
// probe one cell past an edge without a bounds check.
struct Grid {
    std::vector<uint8_t> cells = std::vector<uint8_t>(kCells * kCells, 255);
    uint8_t at(int64_t x, int64_t y) const
    {
        return x < 0 || y < 0 || x >= kCells || y >= kCells ? 255 : cells[size_t(y * kCells + x)];
    }
    bool dark(int64_t x, int64_t y) const { return at(x, y) == 0; }
};

// The grid from a summed-area table of the page.
void sketch(const uint8_t *gray, int64_t w, int64_t h, Grid &g)
{
    // The 32-bit sums may wrap on large pages. Unsigned subtraction of the four corners cancels
    // the wrap, because a single cell's own sum stays below 2^32 for the page sizes the caller
    // admits.
    std::vector<uint32_t> sat(size_t(w * h), 0);
    for (int64_t y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int64_t x = 0; x < w; ++x) {
            row += gray[y * w + x];
            sat[size_t(y * w + x)] = row + (y > 0 ? sat[size_t((y - 1) * w + x)] : 0);
        }
    }
    auto S = [&](int64_t y, int64_t x) { return sat[size_t(y * w + x)]; };
    int64_t X[kCells + 1], Y[kCells + 1];
    for (int k = 0; k <= kCells; ++k) {
        // The corners run from 0 to at most w - 1, so they index the table directly. For w = 1001
        // they lie 5 apart.
        X[k] = int64_t(k * (double(w - 1) / kCells));
        Y[k] = int64_t(k * (double(h - 1) / kCells));
    }
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            // The corners are inclusive sums, so cell i covers the pixels after X[i] up to and
            // including X[i + 1]; the first row and column of the page belong to no cell.
            const uint32_t sum = S(Y[j], X[i]) + S(Y[j + 1], X[i + 1]) - S(Y[j], X[i + 1]) - S(Y[j + 1], X[i]);
            const int64_t area = (X[i + 1] - X[i]) * (Y[j + 1] - Y[j]);
            // A cell without pixels (pages under 201 pixels) is white.
            const int64_t mean = area > 0 ? int64_t(sum) / area : 255;
            // The limit is close to white so that a thin line still darkens its cell. In a 5 x 5
            // cell of 255, one black pixel gives 6120 / 25 = 244, which is dark.
            g.cells[size_t(j * kCells + i)] = mean >= 250 ? 255 : 0;
        }
}

// The frame of an outer contour (grown by one) or an inner one (shrunk by
// one), when its ring of cells is dark.
bool frameOf(const Grid &g, const ContourRecord &c, bool outer, OMRBOX *box)
{
    const int64_t l = c.Left, t = c.Top, r = c.Right, b = c.Bottom;
    const int64_t d = outer ? -1 : 1;
    // A contour touching the grid edge gives x0 = -1 here. Those cells read as white, so the cell
    // one step further in has to be dark.
    const int64_t x0 = l + d, y0 = t + d, x1 = r - d, y1 = b - d;
    const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    // Sides of 14 cells or fewer are rejected, measured after the shift: an outer contour from 10
    // to 21 becomes 9 to 22, which is 14 and fails. An outer box covering the whole grid is
    // dropped too.
    if (w <= 14 || h <= 14 || (outer && w == kCells && h == kCells))
        return false;
    const int64_t in = 1; // the ring is two cells deep, inwards
    // Each position along a side needs one dark cell of its two, so a line may wander by a cell,
    // but a single gap rejects the frame.
    for (int64_t x = x0; x <= x1; ++x)
        if (!(g.dark(x, y0) || g.dark(x, y0 + in)) || !(g.dark(x, y1) || g.dark(x, y1 - in)))
            return false;
    for (int64_t y = y0; y <= y1; ++y)
        if (!(g.dark(x0, y) || g.dark(x0 + in, y)) || !(g.dark(x1, y) || g.dark(x1 - in, y)))
            return false;
    *box = OMRBOX{int32_t(x0),
                  int32_t(y0),
                  int32_t(x1),
                  int32_t(y1),
                  int32_t((x0 + x1) >> 1),
                  int32_t((y0 + y1) >> 1),
                  0,
                  int32_t(w),
                  int32_t(h),
                  2};
    return true;
}

// Outer frames come first in the result, then inner ones. The block in *boxes passes to the
// caller, who has to release it; without frames it is null with a count of 0 and the return is
// still 0. On an error neither output is written.
int findFrames(Grid &g, OMRBOX **boxes, int32_t *count)
{
    ContourStore store{};
    if (SCInitContourStore(&store, 40000, 1024, 1024) != 0) {
        MDBG(kLog, "", "", "[%s:%d] Error! Contour iniit fail.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    const lv::MutableImageView map{g.cells.data(), kCells, kCells, kCells, 8, 0, 0, 0};
    if (const int64_t r = SCTraceContoursEx(map, 1, &store); r != 0) {
        MDBG(kLog, "", "", "[%s:%d] Error! Contour sketch fail.\n", kSource, __LINE__);
        SCFreeContourStore(&store);
        return int(r);
    }
    std::vector<OMRBOX> found;
    OMRBOX box{};
    for (int64_t k = 0; k < store.OuterCount; ++k)
        if (frameOf(g, store.Outer[k], true, &box))
            found.push_back(box);
    for (int64_t k = 0; k < store.InnerCount; ++k)
        if (frameOf(g, store.Inner[k], false, &box))
            found.push_back(box);
    // The records in the store are no longer needed, since frameOf has copied the coordinates into
    // found.
    SCFreeContourStore(&store);
    MDBG(kLog, "", "", "%d:[%s:%d] detection template count %d\n", 0, kSource, __LINE__, int(found.size()));
    OMRBOX *out = nullptr;
    if (!found.empty()) {
        out = static_cast<OMRBOX *>(AllocateMemory(nullptr, uint32_t(found.size() * sizeof(OMRBOX)), LV_ALLOC_ZERO));
        if (out == nullptr) {
            MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
            return ERR_LOWMEMORY;
        }
        std::memcpy(out, found.data(), found.size() * sizeof(OMRBOX));
    }
    *boxes = out;
    *count = int32_t(found.size());
    return 0;
}

// The score of a template is the mean over its rectangles of the dark share of the outline. Equal
// scores keep the earlier template, and *index stays -1 when nothing scores above 0.
void scoreTemplates(const Grid &g, int32_t *index)
{
    const std::vector<lv::recog::OmrTemplate> &set = lv::recog::omrLoadedTemplates();
    MDBG(kLog, "", "", "%d:[%s:%d] detection size %d\n", 0, kSource, __LINE__, int(set.size()));
    *index = -1;
    double best = 0;
    for (size_t k = 0; k < set.size(); ++k) {
        double total = 0;
        for (const lv::recog::OmrTemplateRect &r : set[k].rects) {
            int64_t n = 0;
            for (int64_t y = r.y0; y <= r.y1; ++y)
                n +=
                    (g.dark(r.x0, y) || g.dark(r.x0 + 1, y) ? 1 : 0) + (g.dark(r.x1, y) || g.dark(r.x1 - 1, y) ? 1 : 0);
            for (int64_t x = r.x0; x <= r.x1; ++x)
                n +=
                    (g.dark(x, r.y0) || g.dark(x, r.y0 + 1) ? 1 : 0) + (g.dark(x, r.y1) || g.dark(x, r.y1 - 1) ? 1 : 0);
            // Corners count in both loops, just as they do in this perimeter, so a full outline
            // gives 1. A 20 x 10 rectangle has a perimeter of 60; without its top side, 20 + 20 +
            // 2 = 42 positions are dark and the share is 0.7.
            const double perimeter = double(r.width + r.height) * 2;
            total += perimeter > 0 ? double(n) / perimeter : 0;
        }
        const double ratio = set[k].rects.empty() ? 0 : total / double(set[k].rects.size());
        MDBG(kLog, "", "", "%d:[%s:%d] detection index %d, ratio is %f\n", 0, kSource, __LINE__, int(k), ratio);
        if (ratio > best) {
            best = ratio;
            *index = int32_t(k);
        }
    }
    if (*index >= 0)
        MDBG(kLog, "", "", "%d:[%s:%d] final detection index %d, %s\n", 0, kSource, __LINE__, int(*index),
             set[size_t(*index)].name.c_str());
}

} // namespace

// gray is read without row padding. A mode other than 0 or 1, or a null output for the chosen
// mode, returns 0 and leaves the outputs untouched.
int OMRTemplateDetection(const uint8_t *gray, int64_t width, int64_t height, OMRBOX **boxes, int32_t *count, int mode,
                         int32_t *index)
{
    MDBG(kLog, "", "", "%d:[%s:%d] Template detection start!\n", 0, kSource, __LINE__);
    int result = 0;
    if (gray == nullptr || width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > (uint64_t(1) << 31)) {
        result = ERR_BADVALUE;
    } else {
        Grid g;
        sketch(gray, width, height, g);
        if (mode == 0 && boxes != nullptr && count != nullptr)
            result = findFrames(g, boxes, count);
        else if (mode == 1 && index != nullptr)
            scoreTemplates(g, index);
    }
    if (result != 0)
        MDBG(kLog, "", "", "%d:[%s:%d] Template detection fail!\n", 0, kSource, __LINE__);
    MDBG(kLog, "", "", "%d:[%s:%d] Template detection end!\n", 0, kSource, __LINE__);
    return result;
}
