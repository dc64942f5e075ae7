/*
 * fast_removal.cpp - a lighter punch-hole removal: holes are compact dark
 * spots of a 100 dpi map near the page edges, painted with the dominant
 * colour of a thin frame around them plus a little noise.
 *
 *   FPHRMain        the whole removal
 *   FPHRCheckHole   the hole tests at one dark working pixel
 *   FPHRHoleRepair  paints one box
 *   FPHRDrawRect    a rectangle outline (a debugging aid)
 */
#include "repair/holes/fast_removal.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "repair/holes/working_buffer.h"

namespace lv::phr {

namespace {

// Finds compact dark spots near the page edges on a small two-level map of the page and paints
// them over in the output image. FPHRMain copies the page to the output and buildDarkMap samples
// the map; searchBand then hands dark pixels of the edge band to FPHRCheckHole, which appends
// boxes to three lists. If no list overflowed, FPHRMain scales the boxes back to page pixels and
// FPHRHoleRepair paints them. The pixel tests read close neighbours without bounds checks, so they
// rely on the margins searchBand keeps.
constexpr const char *kSource = "FPHRMain";

/* The points of a disc of radius below sqrt(limit) in the (2r+1)^2
 * square, as working-map offsets, inside and outside it. */
void fillDisc(FPHRDisc *disc, int32_t r, int32_t limit, int32_t w)
{
    // The comparison is strict: limit 145 with r 12 still takes in distance 12 (144), giving 441
    // points inside and 184 of the 625 outside. The offsets hold for this map width alone, and a
    // centre nearer than r to an edge would wrap into other rows or leave the map.
    disc->inside.clear();
    disc->outside.clear();
    for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx)
            (dx * dx + dy * dy < limit ? disc->inside : disc->outside).push_back(dy * w + dx);
}

int32_t countDark(const uint8_t *m, int64_t centre, const std::vector<int32_t> &offsets)
{
    int32_t n = 0;
    for (int32_t o : offsets)
        n += m[centre + o] != 0;
    return n;
}

bool appendHole(FPHRHoleList *list, const FPHR_HOLE &h)
{
    // A full list refuses the box and stays as it was; FPHRCheckHole turns that into -1, which
    // ends the search.
    if (list->count >= kFastListCapacity)
        return false;
    list->holes[list->count++] = h;
    return true;
}

bool generalSize(int32_t W, int32_t H)
{
    auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    const int32_t d = W - H;
    // Near-square sizes may differ by at most 2: 15 by 17 passes, 15 by 18 does not. The oblong
    // sizes have no such limit, so 22 by 36 passes either way round.
    return (d >= -2 && d <= 2 && ((in(W, 14, 19) && in(H, 14, 19)) || (in(W, 22, 27) && in(H, 22, 27)))) ||
           (in(W, 22, 27) && in(H, 31, 36)) || (in(W, 31, 36) && in(H, 22, 27));
}

} // namespace

// Returns 0 both for a rejected pixel and for an appended box; the caller tells them apart by the
// list counts. The position must be at least 5 pixels away from the map edges.
int FPHRCheckHole(int32_t x, int32_t y, const FPHRMap &map, const FPHRDisc &disc25, const FPHRDisc &disc17,
                  FPHRHoleList lists[3])
{
    const uint8_t *m = map.dark;
    const int32_t w = map.w, h = map.h;
    auto dark = [&](int32_t px, int32_t py) { return m[int64_t{py} * w + px] != 0; };
    for (int32_t k = 1; k <= 5; ++k)
        if (!dark(x, y - k) || !dark(x, y + k) || !dark(x - k, y) || !dark(x + k, y))
            return 0;
    // Up to three of the 11 columns around the pixel may hold light pixels, so a few specks inside
    // a spot do not reject it.
    int32_t lightColumns = 0;
    for (int32_t dx = -5; dx <= 5; ++dx) {
        bool light = false;
        for (int32_t dy = -5; dy <= 5 && !light; ++dy)
            light = !dark(x + dx, y + dy);
        lightColumns += light;
    }
    if (lightColumns > 3)
        return 0;
    // Reach: the first light pixel 6..40 away in each direction.
    auto reach = [&](int32_t sx, int32_t sy) {
        // Starts at 6 because the cross above has already shown 1..5 to be dark. The result 0
        // means that no light pixel was found, and the tests below read it as a missing side.
        for (int32_t k = 6; k <= 40; ++k) {
            const int32_t px = x + sx * k, py = y + sy * k;
            if (px < 0 || py < 0 || px >= w || py >= h)
                return 0;
            if (!dark(px, py))
                return k;
        }
        return 0;
    };
    const int32_t up = reach(0, -1), down = reach(0, 1), left = reach(-1, 0), right = reach(1, 0);
    // The map's border is cleared to light, so a dark run that reaches the page edge ends exactly
    // on a border pixel. Such a spot is dropped.
    if ((up && y - up == 0) || (down && y + down == h - 1) || (left && x - left == 0) || (right && x + right == w - 1))
        return 0;

    if (up && down && left && right) {
        // The box takes in the light pixels that ended the runs: reaches of 8 on both sides give W
        // = 17, of which 15 are dark.
        const int32_t W = left + right + 1, H = up + down + 1, L = x - left, T = y - up, R = x + right, B = y + down;
        if (W <= 60 && H <= 60) {
            int32_t ring = 0;
            auto countRow = [&](int32_t row) {
                if (row >= 0 && row < h)
                    for (int32_t c = L; c <= R; ++c)
                        ring += dark(c, row);
            };
            auto countColumn = [&](int32_t col) {
                if (col >= 0 && col < w)
                    for (int32_t r = T; r <= B; ++r)
                        ring += dark(col, r);
            };
            countRow(T), countRow(B), countColumn(L), countColumn(R);
            countRow(T - 1), countRow(B + 1), countColumn(L - 1), countColumn(R + 1);
            // The eight lines counted hold 4 * (W + H) pixels, so the limit is a tenth of them: at
            // 20 by 20, 15 dark pixels of 160 pass and 16 do not.
            if (ring < 0.4 * (W + H)) {
                int32_t filled = 0;
                for (int32_t r = T + 1; r <= B - 1; ++r)
                    for (int32_t c = L + 1; c <= R - 1; ++c)
                        filled += dark(c, r);
                const double area = double(W - 2) * (H - 2);
                // At 17 by 17 the inside has 225 pixels. More than 202.5 dark ones would pass at
                // any size; here more than 180 are enough, because generalSize accepts 17 by 17.
                if ((filled > 0.9 * area || (filled > 0.8 * area && generalSize(W, H))) &&
                    !appendHole(&lists[0], {L, T, R, B, W, H}))
                    return -1;
            }
        }
    }
    // The disc tests run whatever the general test decided, so one pixel can add boxes to several
    // lists.
    const int64_t centre = int64_t{y} * w + x;
    auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    // The position checks must stand before countDark, as they keep the 17 by 17 square on the
    // map. The limits are shares of the disc's points: 18.4 is 0.2 of the 92 outside, 157.6 is 0.8
    // of the 197 inside.
    if (in(up, 7, 9) && in(down, 7, 9) && in(left, 7, 9) && in(right, 7, 9) && x > 7 && y > 7 && x <= w - 9 &&
        y <= h - 9 && countDark(m, centre, disc17.outside) < 18.4 && countDark(m, centre, disc17.inside) > 157.6 &&
        !appendHole(&lists[1], {x - 8, y - 8, x + 8, y + 8, 17, 17}))
        return -1;
    // Taken together, the cases on V and Z ask for at least two of the four reaches in 11..13,
    // whichever two they are.
    const int V = in(up, 11, 13) + in(down, 11, 13), Z = in(left, 11, 13) + in(right, 11, 13);
    if ((V == 2 || (V == 1 && Z >= 1) || (V == 0 && Z == 2)) && x > 11 && y > 11 && x <= w - 13 && y <= h - 13 &&
        countDark(m, centre, disc25.outside) < 55.2 && countDark(m, centre, disc25.inside) > 396.9 &&
        !appendHole(&lists[2], {x - 12, y - 12, x + 12, y + 12, 25, 25}))
        return -1;
    return 0;
}

// Groups the colours of a 5-pixel frame around the box and paints with the mean of the largest
// group. It reads and paints the same image, so the colour left by one box can enter the frame of
// a later one.
int FPHRHoleRepair(const FPHR_HOLE &box, const FPHRPage &page, std::minstd_rand *noise)
{
    if (page.bitsPerPixel != 8 && page.bitsPerPixel != 24)
        return -1; // a bilevel page is not painted
    const int channels = page.bitsPerPixel / 8;
    const int64_t stride = int64_t{page.width} * channels;
    struct Cluster {
        int64_t count = 0, sum[3] = {0, 0, 0};
        // ref stays the colour of the group's first pixel, so the group's range does not drift as
        // pixels join.
        int ref[3] = {0, 0, 0};
    };
    std::vector<Cluster> clusters;
    clusters.reserve(100);
    auto visit = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= page.width || y >= page.height)
            return;
        const uint8_t *p = page.pixels + int64_t{y} * stride + int64_t{x} * channels;
        for (Cluster &c : clusters) {
            bool near = true;
            // With ref 250 a gray of 243 joins and 240 opens a new group. The first group that
            // fits takes the pixel, so the order of the visits matters.
            for (int k = 0; k < channels; ++k)
                near = near && p[k] - c.ref[k] >= -9 && p[k] - c.ref[k] <= 9;
            if (near) {
                ++c.count;
                for (int k = 0; k < channels; ++k)
                    c.sum[k] += p[k];
                return;
            }
        }
        // Once there are 100 groups, a pixel that fits none of them is left out of the vote.
        if (clusters.size() < 100) {
            Cluster c;
            c.count = 1;
            for (int k = 0; k < channels; ++k)
                c.sum[k] = c.ref[k] = p[k];
            clusters.push_back(c);
        }
    };
    // The strips above and below include the corners and the side strips do not, so no frame pixel
    // is counted twice.
    for (int32_t y = box.Top - 5; y <= box.Top - 1; ++y)
        for (int32_t x = box.Left - 5; x <= box.Right + 5; ++x)
            visit(x, y);
    for (int32_t y = box.Bottom + 1; y <= box.Bottom + 5; ++y)
        for (int32_t x = box.Left - 5; x <= box.Right + 5; ++x)
            visit(x, y);
    for (int32_t y = box.Top; y <= box.Bottom; ++y)
        for (int32_t x = box.Left - 5; x <= box.Left - 1; ++x)
            visit(x, y);
    for (int32_t y = box.Top; y <= box.Bottom; ++y)
        for (int32_t x = box.Right + 1; x <= box.Right + 5; ++x)
            visit(x, y);
    const Cluster *dominant = nullptr;
    for (const Cluster &c : clusters)
        if (dominant == nullptr || c.count > dominant->count)
            dominant = &c;
    // No group exists when the whole frame lies off the page; leaving here also protects the
    // division by count.
    if (dominant == nullptr) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Divide 0.\n", kSource, __LINE__, "FPHRHoleRepair");
        return -1;
    }
    int mean[3] = {0, 0, 0};
    for (int k = 0; k < channels; ++k)
        mean[k] = static_cast<int>(dominant->sum[k] / dominant->count);
    for (int32_t y = std::max(box.Top, 0); y <= std::min(box.Bottom, page.height - 1); ++y)
        for (int32_t x = std::max(box.Left, 0); x <= std::min(box.Right, page.width - 1); ++x) {
            // One offset serves all channels of a pixel, which shifts its brightness evenly. A
            // mean of 253 with offset 5 gives 258 and is clamped to 255.
            const int n = static_cast<int>((*noise)() % 11) - 5;
            uint8_t *p = page.pixels + int64_t{y} * stride + int64_t{x} * channels;
            for (int k = 0; k < channels; ++k)
                p[k] = static_cast<uint8_t>(std::clamp(mean[k] + n, 0, 255));
        }
    return 0;
}

int FPHRDrawRect(const FPHRRect &r, const uint8_t colour[3], uint8_t *image, int32_t pixelsPerRow, int32_t rows)
{
    auto put = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= pixelsPerRow || y >= rows)
            return; // the outline is cut at the image's edges
        std::memcpy(image + (int64_t{y} * pixelsPerRow + x) * 3, colour, 3);
    };
    // across and down are used as given, not worked out from the corners; across must be right -
    // left + 1 for the rows to end on the right column.
    for (int32_t i = 0; i < r.across; ++i)
        put(r.left + i, r.top), put(r.left + i, r.bottom);
    for (int32_t i = 0; i < r.down; ++i)
        put(r.left, r.top + i), put(r.right, r.top + i);
    return 0;
}

namespace {

struct FastBuffers {
    WorkingBuffer<uint8_t> dark, visited;
    WorkingBuffer<int32_t> columnSteps, rowStarts;
};

/* The dark map, sampled from the page. */
void buildDarkMap(const FPHRPage &page, const FPHRMap &map, int32_t fx, int32_t fy, const FastBuffers &b)
{
    const int channels = page.bitsPerPixel / 8;
    const int64_t stride = int64_t{page.width} * channels;
    int32_t *steps = b.columnSteps.get(), *rows = b.rowStarts.get();
    int64_t previous = 0;
    for (int32_t c = 0; c < map.w; ++c) {
        // fx is page pixels per map pixel times 1024: at 300 dpi it is 3072, and map column 10
        // reads page column 30. The steps keep differences in bytes, so the row loop just adds
        // them up.
        const int64_t column = std::min<int64_t>((int64_t{c} * fx) >> 10, page.width - 1);
        steps[c] = static_cast<int32_t>((column - previous) * channels);
        previous = column;
    }
    for (int32_t r = 0; r < map.h; ++r)
        rows[r] = static_cast<int32_t>(std::min<int64_t>((int64_t{r} * fy) >> 10, page.height - 1));
    for (int32_t r = 0; r < map.h; ++r) {
        const uint8_t *p = page.pixels + rows[r] * stride;
        for (int32_t c = 0; c < map.w; ++c) {
            p += steps[c];
            // The weights add up to 32, hence the shift by 5: R 200, G 100, B 50 give 4050 >> 5 =
            // 126, which counts as dark.
            const int gray = channels == 1 ? p[0] : (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
            map.dark[int64_t{r} * map.w + c] = gray < 130 ? 255 : 0;
        }
    }
    // Must come after the sampling, which would overwrite it. FPHRCheckHole recognises spots
    // joined to the page edge by this light border.
    for (int32_t c = 0; c < map.w; ++c)
        map.dark[c] = map.dark[int64_t{map.h - 1} * map.w + c] = 0;
    for (int32_t r = 0; r < map.h; ++r)
        map.dark[int64_t{r} * map.w] = map.dark[int64_t{r} * map.w + map.w - 1] = 0;
}

/* The edge band searched for holes. */
int searchBand(const FPHRMap &map, uint8_t *visited, FPHRHoleList lists[3])
{
    FPHRDisc disc25, disc17;
    fillDisc(&disc25, 12, 145, map.w);
    fillDisc(&disc17, 8, 65, map.w);
    // Starting 6 in keeps the 5-pixel arms of FPHRCheckHole on the map and off the cleared border.
    for (int32_t y = 6; y <= map.h - 7; ++y)
        for (int32_t x = 6; x <= map.w - 7; ++x) {
            // Skips the middle of the page; a map up to 141 pixels wide or high has no middle and
            // is searched whole.
            if (!(x < 71 || x >= map.w - 70 || y < 71 || y >= map.h - 70))
                continue;
            const int64_t at = int64_t{y} * map.w + x;
            if (map.dark[at] == 0 || visited[at] != 0)
                continue;
            const int32_t before[3] = {lists[0].count, lists[1].count, lists[2].count};
            if (FPHRCheckHole(x, y, map, disc25, disc17, lists) != 0)
                return -1;
            // Blocks the new boxes so that their other dark pixels do not report the same hole
            // again. The marks have their own map because dark must stay intact for the tests at
            // later pixels.
            for (int k = 0; k < 3; ++k)
                for (int32_t i = before[k]; i < lists[k].count; ++i) {
                    const FPHR_HOLE &h = lists[k].holes[i];
                    for (int32_t r = std::max(h.Top, 0); r <= std::min(h.Top + h.Height - 1, map.h - 1); ++r)
                        for (int32_t c = std::max(h.Left, 0); c <= std::min(h.Left + h.Width - 1, map.w - 1); ++c)
                            visited[int64_t{r} * map.w + c] = 255;
                }
        }
    return 0;
}

} // namespace

int FPHRMain(const FPHRPage &page, int32_t xRes, int32_t yRes, int32_t scanMode, int32_t backgroundColour,
             uint8_t **out)
{
    MDBG(3, "", "", "[%s:%d] %s FPHR Start.\n", kSource, __LINE__, kSource);
    MDBG(3, "", "", "[%s:%d] %s ImageWidth=%d\n", kSource, __LINE__, kSource, page.width);
    MDBG(3, "", "", "[%s:%d] %s ImageHeight=%d\n", kSource, __LINE__, kSource, page.height);
    MDBG(3, "", "", "[%s:%d] %s XRes=%d, YRes=%d\n", kSource, __LINE__, kSource, xRes, yRes);
    MDBG(3, "", "", "[%s:%d] %s ScanMode=%d\n", kSource, __LINE__, kSource, scanMode);
    MDBG(3, "", "", "[%s:%d] %s BGColor=%d\n", kSource, __LINE__, kSource, backgroundColour);
    // The depth comes from scanMode here but from page.bitsPerPixel in buildDarkMap, so the caller
    // must pass values that agree.
    const int bits = scanMode == 1 ? 1 : scanMode == 2 ? 8 : 24;
    // A bilevel page's rows are whole bytes of bits.
    const int64_t stride = bits == 1 ? (int64_t{page.width} + 7) / 8 : int64_t{page.width} * bits / 8;
    const uint64_t bytes = uint64_t(stride) * uint64_t(std::max(page.height, 0));
    // The size limit is there because AllocateMemory is given the size as 32 bits; the resolutions
    // are checked before they divide below.
    if (xRes <= 0 || yRes <= 0 || page.width <= 0 || page.height <= 0 || bytes > 0xFFFFFFFFull)
        return -1;
    MDBG_IMG(0, page.pixels, page.width, page.height, static_cast<long>(stride), scanMode, xRes, yRes,
             "FPHRInputImg.tif");
    const int32_t w = static_cast<int32_t>(int64_t{page.width} * 100 / xRes);
    const int32_t h = static_cast<int32_t>(int64_t{page.height} * 100 / yRes);
    const int32_t fx = xRes * 1024 / 100, fy = yRes * 1024 / 100;
    FastBuffers b;
    const uint32_t cells = static_cast<uint32_t>(std::max<int64_t>(int64_t{w} * h, 1));
    bool ok = b.dark.allocate(cells, true) && b.visited.allocate(cells, true);
    if (ok && *out == nullptr) {
        *out = static_cast<uint8_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(bytes), LV_ALLOC_ZERO));
        ok = *out != nullptr;
    }
    // For an in-place call both pointers are the same, and memcpy does not allow overlapping
    // buffers.
    if (ok && *out != page.pixels)
        std::memcpy(*out, page.pixels, static_cast<size_t>(bytes));
    ok = ok && b.columnSteps.allocate(static_cast<uint32_t>(std::max(w, 1)) * 4u, true) &&
         b.rowStarts.allocate(static_cast<uint32_t>(std::max(h, 1)) * 4u, true);
    if (!ok) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Memory allocate failed.\n", kSource, __LINE__, kSource);
        return -1;
    }
    int result = 0;
    if (bits != 1 && w >= 13 && h >= 13) {
        const FPHRMap map{b.dark.get(), w, h};
        buildDarkMap(page, map, fx, fy, b);
        std::vector<FPHRHoleList> lists(3);
        result = searchBand(map, b.visited.get(), lists.data());
        if (result != 0)
            MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Hole list full.\n", kSource, __LINE__, kSource);
        // One generator per call: the process's own sequence is not touched.
        std::minstd_rand noise(static_cast<uint32_t>(std::time(nullptr)));
        // Painting begins after the map has been sampled and searched, so an in-place repair
        // cannot disturb the search.
        const FPHRPage output{*out, page.width, page.height, bits};
        for (int k = 0; k < 3 && result == 0; ++k)
            for (int32_t i = 0; i < lists[k].count; ++i) {
                const FPHR_HOLE &c = lists[k].holes[i];
                // The box is widened by one map pixel per side before scaling: at 300 dpi Left 100
                // becomes 297 and Right 116 becomes 351. Results beyond the page are clipped by
                // FPHRHoleRepair, which does not read Width and Height.
                const FPHR_HOLE box{static_cast<int32_t>((int64_t{c.Left - 1} * fx) >> 10),
                                    static_cast<int32_t>((int64_t{c.Top - 1} * fy) >> 10),
                                    static_cast<int32_t>((int64_t{c.Right + 1} * fx) >> 10),
                                    static_cast<int32_t>((int64_t{c.Bottom + 1} * fy) >> 10),
                                    0,
                                    0};
                FPHRHoleRepair(box, output, &noise);
            }
    }
    MDBG_IMG(0, *out, page.width, page.height, static_cast<long>(stride), scanMode, xRes, yRes, "FPHROutputImg.tif");
    MDBG(3, "", "", "[%s:%d] %s FPHR End.\n", kSource, __LINE__, kSource);
    return result;
}

} // namespace lv::phr
