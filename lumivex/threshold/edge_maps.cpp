// edge_maps.cpp - gradients of the thumbnail at two scales, their levels and
// the edge-class map.
#include "threshold/edge_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frame/logger.h"

namespace lv::threshold {

// Smooths the histogram, finds its peak among bins 3 to 127, then walks right to the first low bin
// where the counts stop falling clearly. The mean of the counted values may raise that valley but
// never lowers it.
int32_t EdgeLevel(uint32_t *H, uint64_t count, uint64_t sum, EdgeScale scale)
{
    const uint64_t c = static_cast<uint64_t>(std::floor(static_cast<double>(count) * 0.007));
    int start = 0;
    for (int i = 1; i <= 127 && start == 0; ++i)
        if (H[i] > c && H[i + 1] > c)
            start = i;
    // The passes equal the number of local peaks and dips in the populated stretch, held to 1..9:
    // none still gives one pass, 12 give 9.
    int k = 1;
    if (start != 0) {
        int extrema = 0;
        for (int j = start + 1; j - 1 <= 127; ++j) {
            if (H[j - 1] < c && H[j] < c)
                break;
            if (j - 2 >= 0 && ((H[j - 2] > H[j - 1] && H[j - 1] < H[j]) || (H[j - 2] < H[j - 1] && H[j - 1] > H[j])))
                ++extrema;
        }
        k = extrema > 8 ? 9 : extrema == 0 ? 1 : extrema;
    }
    // Works in place from left to right, so H[b - 2] and H[b - 1] already hold this pass's
    // results; a separate output array would change the levels.
    for (int r = 0; r < k; ++r)
        for (int b = 3; b <= 124; ++b)
            H[b] = (H[b - 2] + H[b - 1] + H[b] + H[b + 1] + H[b + 2]) / 5;
    int p = 3;
    for (int b = 4; b <= 127; ++b)
        if (H[b] > H[p])
            p = b;
    uint64_t a, d;
    // The 3x3 limits follow the cell count, the 5x5 limits the smoothed peak: a peak of 2000 gives
    // a = 200 and d = 10.
    if (scale == EdgeScale::k3x3) {
        a = static_cast<uint64_t>(std::floor(static_cast<double>(count) * 0.006));
        d = static_cast<uint64_t>(std::floor(static_cast<double>(count) * 0.0003));
    } else {
        a = static_cast<uint64_t>(std::floor(H[p] * 0.1));
        d = static_cast<uint64_t>(std::floor(H[p] * 0.005));
    }
    int32_t v = 254;
    // A small further fall is tolerated: with d = 10, a low bin of 50 followed by 41 ends the
    // walk, one followed by 40 does not.
    for (int j = p + 1; j <= 253; ++j)
        if (H[j] < a && H[j] < H[j + 1] + d) {
            v = j;
            break;
        }
    if (count == 0)
        return v;
    // q is the mean plus one. With v = 40, a mean of 60 gives (40 + 61) / 2 = 50, while a mean of
    // 30 leaves 40.
    const int32_t q = static_cast<int32_t>((sum / count + 1) % 256);
    return q < v ? v : (v + q) / 2;
}

void DecideEdgeMethod(EdgeStepResult &r, int32_t D, int32_t valley1, int32_t valley9, uint32_t *processMethod)
{
    // Must precede the choice of global: the value stored here has a nonzero low byte, which meets
    // the condition there although its top bit is set.
    if (static_cast<uint8_t>(r.level3) > 39 && valley9 <= 63 && valley1 > 127) {
        MDBG(1, "", "",
             "####################################### processmethod = 0x0x80000001 "
             "#######################################\n");
        *processMethod = 0x80000001u;
    }
    // Sums below 20 give a threshold of 0. A level3 of 50 with D = 10 gives e3 = 40, enough for
    // global, which needs more than 20.
    const int32_t s3 = r.level3 + D, s5 = r.level5 + D;
    r.e3 = s3 > 19 ? (s3 - 20) & 255 : 0;
    r.e5 = s5 > 19 ? (s5 - 20) & 255 : 0;
    r.global = s3 > 19 && ((*processMethod & 0xFF) != 0 || (*processMethod & 0x80000000u) == 0) && r.e3 > 20;
}

namespace {

// Adds a gradient component to the darkest cell of a triple: the centre,
// the neighbour along one axis and the diagonal one.
void toDarkest(uint16_t *e5, const uint8_t *T, int64_t at, int64_t along, int64_t diag, uint16_t value)
{
    // Ties leave the centre and prefer the diagonal: centre 90, neighbour 40 and diagonal 60 pick
    // the neighbour, three equal cells the diagonal.
    const int c = T[at], n = T[at + along], d = T[at + diag];
    int64_t to;
    if (n < d)
        to = c < n ? at : at + along;
    else
        to = c < d ? at : at + diag;
    e5[to] = static_cast<uint16_t>(e5[to] + value);
}

} // namespace

EdgeStepResult ClassifyEdges(const EdgeMaps &maps, const ThumbBox &box, int32_t D, int32_t valley1, int32_t valley9,
                             uint32_t *processMethod)
{
    const uint8_t *T = maps.thumb;
    uint8_t *N5 = maps.map5, *N3 = maps.classMap;
    uint16_t *E3 = maps.e3, *E5 = maps.e5;
    const int64_t tw = maps.tw, th = maps.th;
    const size_t cells = static_cast<size_t>(tw * th);
    // Cells receive shares before they are visited, and some shares land just outside the box, so
    // both sums must start at zero.
    std::memset(E3, 0, cells * 2);
    std::memset(E5, 0, cells * 2);
    std::memset(N3, 0, cells);
    std::memset(N5, 0, cells);
    const int64_t x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    // Starting at 255 rules out a division by zero and keeps a faint page from being stretched: if
    // no value exceeds 255, scaling changes nothing.
    uint32_t m3 = 255, m5 = 255;
    int64_t yEnd = y0;
    if (y0 < th && y0 <= y1) {
        // Row y1 lies outside the box but is included when the map has it, so it can still push
        // shares up into the last box row.
        for (int64_t y = y0; y < th && y <= y1; ++y, yEnd = y)
            for (int64_t x = x0; x < x1; ++x) {
                const int64_t at = y * tw + x;
                auto t = [&](int64_t dx, int64_t dy) { return static_cast<int>(T[at + dy * tw + dx]); };
                const int a = t(-1, -1), b = t(0, -1), c = t(1, -1), d = t(-1, 0), e = t(0, 0), f = t(1, 0);
                const int g = t(-1, 1), h = t(0, 1), i = t(1, 1);
                const int Sl = a + g + 2 * d, Sc = b + h + 2 * e, Sr = c + i + 2 * f;
                const int St = a + c + 2 * b, Sm = d + f + 2 * e, Sb = g + i + 2 * h;
                const int gx = Sr - Sl, gy = Sb - St;
                // Each share goes to the darker side: a negative gy means that the row below is
                // darker.
                int64_t ty = gy < 0 ? at + tw : at - tw;
                E3[ty] = static_cast<uint16_t>(E3[ty] + std::abs(gy));
                int64_t tx = gx < 0 ? at + 1 : at - 1;
                E3[tx] = static_cast<uint16_t>(E3[tx] + std::abs(gx));
                // Assigns instead of adding: shares from the left and above are replaced, while
                // those from the right and below arrive later and stay. The scan order is part of
                // the result.
                E3[at] = static_cast<uint16_t>(std::abs(gx) + std::abs(gy) + std::abs(Sc - Sl) + std::abs(Sm - St));
                m3 = std::max({m3, uint32_t{E3[ty]}, uint32_t{E3[tx]}, uint32_t{E3[at]}});

                const int R5 = t(2, -2) + t(2, 2) + 2 * t(2, 0), L5 = t(-2, -2) + t(-2, 2) + 2 * t(-2, 0);
                const int B5 = t(-2, 2) + t(2, 2) + 2 * t(0, 2), U5 = t(-2, -2) + t(2, -2) + 2 * t(0, -2);
                const int gx5 = R5 - L5, gy5 = B5 - U5;
                const int64_t sy = gy5 < 0 ? 2 : -2, sx = gx5 < 0 ? 2 : -2;
                // A cell collects at most 14 shares of up to 1020, 14280 in all, so 16 bits
                // suffice.
                toDarkest(E5, T, at, sy * tw, sy * tw + sx, static_cast<uint16_t>(std::abs(gy5)));
                toDarkest(E5, T, at, sx, sy * tw + sx, static_cast<uint16_t>(std::abs(gx5)));
                m5 = std::max({m5, uint32_t{E5[at]}, uint32_t{E5[at + sy * tw]}, uint32_t{E5[at + sx]},
                               uint32_t{E5[at + sy * tw + sx]}});
            }
    }
    uint32_t H3[256] = {}, H5[256] = {};
    uint64_t S3 = 1, S5 = 1;
    for (int64_t y = y0; y < yEnd; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t at = y * tw + x;
            const uint32_t z3 = E3[at] * 255u / m3, z5 = E5[at] * 255u / m5;
            N3[at] = static_cast<uint8_t>(z3);
            N5[at] = static_cast<uint8_t>(z5);
            ++H3[z3];
            ++H5[z5];
            S3 += z3;
            S5 += z5;
            E3[at] = E5[at] = 0;
        }
    const uint64_t count = static_cast<uint64_t>(yEnd > y0 ? yEnd : 0) * static_cast<uint64_t>(std::max(x1, x0));
    EdgeStepResult r;
    r.level3 = EdgeLevel(H3, count, S3, EdgeScale::k3x3);
    r.level5 = EdgeLevel(H5, count, S5, EdgeScale::k5x5);
    DecideEdgeMethod(r, D, valley1, valley9, processMethod);
    const int e3 = r.e3, e5 = r.e5;

    // Classes, each followed by the isolated-edge test of the 5x5 window
    // whose last cell it completes.
    auto inBox = [&](int64_t x, int64_t y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t at = y * tw + x;
            const int z3 = N3[at], z5 = N5[at];
            uint8_t code;
            // A light cell must pass e3 by more than 4: with e3 = 40 it is a strong edge from 45,
            // a dark cell from 40.
            if (z3 < e3)
                code = z5 < e5 ? kNoEdge : kEdge5x5;
            else
                code = T[at] >= 128 && z3 <= e3 + 4 ? kNoEdge : kEdge3x3;
            N3[at] = code;
            // This cell completes the window centred two columns left and two rows up. The centre
            // is written even outside the box, so the box must start at least two cells in. The
            // box's last two rows and columns never become centres and keep their classes.
            const int64_t cx = x - 2, cy = y - 2;
            uint8_t &centre = N3[cy * tw + cx];
            if (!inBox(cx, cy) || (centre & 1) == 0) {
                centre = kNoEdge;
                continue;
            }
            int others = 0;
            for (int64_t wy = cy - 2; wy <= cy + 2; ++wy)
                for (int64_t wx = cx - 2; wx <= cx + 2; ++wx) {
                    if ((wx == cx && wy == cy) || !inBox(wx, wy))
                        continue;
                    if (x == x0 && wx == cx - 2 && wy == cy - 1)
                        continue;
                    // Both edge codes are odd and kNoEdge is even, so the low bit counts edges.
                    others += N3[wy * tw + wx] & 1;
                }
            // Clearing in place affects later windows: of an isolated pair, the first cell goes
            // for having one companion, the second for then having none.
            if (others <= 1)
                centre = kNoEdge;
        }
    return r;
}

void MarkEdgeNeighbours(uint8_t *map, uint8_t *scratch, int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return;
    // Decisions read map and go to scratch, so new marks cannot spread further in the same call;
    // the copy also preserves the outermost cells, which the loops skip.
    std::memcpy(scratch, map, static_cast<size_t>(width * height));
    auto isEdge = [](uint8_t v) { return v == kEdge5x5 || v == kEdge3x3; };
    struct Near {
        int64_t dx, dy;
        uint8_t code;
    };
    // Straight neighbours come before diagonals and the first hit wins: edges at the left and
    // upper left give 128, not 8.
    static constexpr Near order[] = {{-1, 0, 128}, {1, 0, 64}, {0, -1, 32}, {0, 1, 16},
                                     {-1, -1, 8},  {1, -1, 4}, {-1, 1, 2},  {1, 1, 1}};
    for (int64_t y = 1; y + 1 < height; ++y)
        for (int64_t x = 1; x + 1 < width; ++x) {
            const int64_t at = y * width + x;
            if (map[at] != kNoEdge)
                continue;
            for (const Near &n : order)
                if (isEdge(map[at + n.dy * width + n.dx])) {
                    scratch[at] = n.code;
                    break;
                }
        }
    std::memcpy(map, scratch, static_cast<size_t>(width * height));
}

} // namespace lv::threshold
