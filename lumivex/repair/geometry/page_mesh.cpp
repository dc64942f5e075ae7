/*
 * page_mesh.cpp - the pages of a book scan turned upright: each page's
 * angle from its text contours, its mesh from its content's extent in its
 * own frame, and the re-sampling of the output through the meshes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "page_mesh.h"
#include "primitives/geometry.h"
#include "work_block.h"

namespace {

// Straightens the two pages on either side of a binding line. Contour points are turned through
// whole degrees to find each page's skew, then turned into a frame where the binding line lies at
// the large-u end for both pages. There the content's extent and the line bound a quadrilateral,
// which is cut into 16 by 16 cells and turned back to image coordinates as a mesh. Both frames
// must exist before their stretches of the line are merged, and the merge must come before the
// meshes are filled. The dewarp then places the pages against each other and samples the source
// through the meshes.
constexpr double kPi = 3.14159265358979323846;

// At 45 degrees both factors are 724, cut from 724.07. Truncation toward zero makes the factors of
// -d mirror those of d, so a turn and its reverse differ in the sign of the sine alone.
struct Trig {
    int32_t sn, cs; // x 1024, truncated
};

Trig trigOf(int32_t degrees)
{
    const double r = degrees * kPi / 180.0;
    return Trig{int32_t(std::sin(r) * 1024.0), int32_t(std::cos(r) * 1024.0)};
}

struct Pt {
    int64_t x, y;
};

// The shift floors negative sums too, so turning a point and turning it back need not return the
// exact start. With sn 1024 and cs 0, a quarter turn, (x, y) becomes (-y, x).
Pt rotate(const Trig &t, int64_t x, int64_t y) { return Pt{(t.cs * x - t.sn * y) >> 10, (t.sn * x + t.cs * y) >> 10}; }

// The sign tells the side of the line, and the size is the distance in pixels times the length of
// (a, b). At the origin the value is c.
int64_t lineValue(const BSCLine &l, int64_t x, int64_t y) { return int64_t(l.a) * x + int64_t(l.b) * y + l.c; }

// Page 0 lies left of a vertical line or above a horizontal one. The added 180, -90 or 90 degrees
// turn each page so that its binding side points towards larger u, which lets buildFrame treat all
// four cases alike. At -90 degrees, for example, u is the image's y and v is -x.
int32_t pageAngleOf(const BSCLine &line, int page, const int32_t angles[2])
{
    if (line.vertical)
        return page == 0 ? angles[0] : angles[1] + 180;
    return page == 0 ? angles[0] - 90 : angles[1] + 90;
}

// One page's quadrilateral in its own frame.
struct PageFrame {
    Trig to, back;
    LineEquation line{};
    int64_t umin = 0, vmin = 0, vmax = 0;
    Pt p[4]{}; // P0, P1, P2, P3
    // Solves a * u + b * v + c = 0 for u. It divides by a, which is why buildFrame refuses a line
    // whose a is 0 in the page's frame.
    int64_t uOnLine(int64_t v) const { return (-int64_t(line.b) * v - line.c) / line.a; }
};

// The lowest bit of a mark names the page. Coordinates are clamped first, so a contour point on or
// past the border reads the nearest mark instead of memory outside the map.
bool onPage(const uint8_t *marks, int32_t w, int32_t h, int64_t x, int64_t y, int page)
{
    x = std::clamp<int64_t>(x, 0, w - 1);
    y = std::clamp<int64_t>(y, 0, h - 1);
    return (marks[y * w + x] & 1) == page;
}

bool buildFrame(const uint8_t *marks, int32_t w, int32_t h, const ContourStore &contours, const Pt ends[2], int page,
                int32_t angle, PageFrame &f)
{
    f.to = trigOf(angle);
    f.back = trigOf(-angle);
    const Pt e0 = rotate(f.to, ends[0].x, ends[0].y), e1 = rotate(f.to, ends[1].x, ends[1].y);
    if (LineThroughPoints(int32_t(e0.x), int32_t(e0.y), int32_t(e1.x), int32_t(e1.y), &f.line) != 0 || f.line.a == 0)
        return false;
    // Start values beyond what a point of the image can reach when turned, so that real content
    // replaces them.
    f.umin = f.vmin = w + h;
    f.vmax = -(w + h);
    for (int64_t k = 0; k < contours.OuterCount; ++k) {
        const ContourRecord &c = contours.Outer[k];
        // A contour with no box corner on this page is skipped whole, without testing its points.
        // One that reaches over the line passes and is then filtered point by point.
        if (!onPage(marks, w, h, c.Left, c.Top, page) && !onPage(marks, w, h, c.Right, c.Top, page) &&
            !onPage(marks, w, h, c.Left, c.Bottom, page) && !onPage(marks, w, h, c.Right, c.Bottom, page))
            continue;
        for (int64_t i = 0; i < c.PointCount; ++i) {
            if (!onPage(marks, w, h, c.Points[i].x, c.Points[i].y, page))
                continue;
            const Pt q = rotate(f.to, c.Points[i].x, c.Points[i].y);
            f.umin = std::min(f.umin, q.x);
            if (q.y < f.vmin)
                f.vmin = q.y;
            else if (q.y > f.vmax)
                f.vmax = q.y;
        }
    }
    if (f.vmin > f.vmax)
        return false; // no content on this page
    // The corners go round the quadrilateral: P0 and P3 on the outer side at umin, P1 and P2 on
    // the binding line at the same v as their partners.
    f.p[0] = {f.umin, f.vmin};
    f.p[3] = {f.umin, f.vmax};
    f.p[1] = {f.uOnLine(f.vmin), f.vmin};
    f.p[2] = {f.uOnLine(f.vmax), f.vmax};
    return true;
}

// The union of both pages' stretches of the binding line.
void shareStretch(PageFrame (&f)[2], bool vertical)
{
    // The frames of the two pages point in opposite directions, so their points can be compared in
    // image coordinates alone.
    auto image = [&](int page, int k) {
        const Pt &p = f[page].p[k];
        return rotate(f[page].back, p.x, p.y);
    };
    const Pt p01 = image(0, 1), p02 = image(0, 2), p11 = image(1, 1), p12 = image(1, 2);
    Pt A, B;
    if (vertical) {
        // Page 1 is turned by 180 degrees, so its P2 is the upper end of its stretch and is paired
        // with page 0's P1. A becomes the topmost and B the lowest point of the two stretches.
        A = p01.y < p12.y ? p01 : p12;
        B = p02.y > p11.y ? p02 : p11;
    } else {
        // With a horizontal line, v runs against x on page 0 and along x on page 1. Here A is the
        // rightmost and B the leftmost end.
        A = p01.x > p12.x ? p01 : p12;
        B = p02.x < p11.x ? p02 : p11;
    }
    for (int page = 0; page < 2; ++page) {
        PageFrame &pf = f[page];
        const int64_t va = rotate(pf.to, A.x, A.y).y, vb = rotate(pf.to, B.x, B.y).y;
        // A has the smaller v on page 0 but the larger one on page 1, hence the swap that keeps P0
        // and P1 at the start of each frame. The outer side keeps its umin, while the points on
        // the line are computed anew for the new v.
        const int64_t first = page == 0 ? va : vb, last = page == 0 ? vb : va;
        pf.p[0].y = pf.p[1].y = first;
        pf.p[2].y = pf.p[3].y = last;
        pf.p[1].x = pf.uOnLine(first);
        pf.p[2].x = pf.uOnLine(last);
    }
}

// Builds the mesh in the page's own frame relative to P0, then reads it in the order of the
// upright output and turns each point back into the image. It relies on P0 to P3 as shareStretch
// left them, not on vmin and vmax.
void fillMesh(const PageFrame &f, bool vertical, int page, BSCMesh &mesh, int32_t &across, int32_t &along)
{
    const int64_t wt = f.p[1].x - f.umin, wb = f.p[2].x - f.umin, H = f.p[3].y - f.p[0].y;
    // Both ends count as pixels, hence the 1: a page from u = 10 to u = 109 is 100 across.
    across = int32_t(std::max(wt, wb) + 1);
    along = int32_t(H + 1);
    BSCMesh grid{};
    auto set = [&](int j, int i, int64_t x, int64_t y) {
        grid.at(j, i)[0] = int32_t(x);
        grid.at(j, i)[1] = int32_t(y);
    };
    set(0, 0, 0, 0);
    set(16, 0, wt, f.p[1].y - f.p[0].y);
    set(16, 16, wb, f.p[2].y - f.p[0].y);
    set(0, 16, f.p[3].x - f.umin, H);
    // The two edge rows come first because the next loop interpolates each column between them. An
    // edge of length 100 gets its points at 6, 12, 18 and so on, 1500 >> 4 = 93 being the last
    // before the corner.
    for (int k = 1; k <= 15; ++k)
        for (int row : {0, 16})
            for (int c = 0; c < 2; ++c)
                grid.at(k, row)[c] = ((16 - k) * grid.at(0, row)[c] + k * grid.at(16, row)[c]) >> 4;
    for (int j = 0; j <= 16; ++j)
        for (int r = 1; r <= 15; ++r)
            for (int c = 0; c < 2; ++c)
                grid.at(j, r)[c] = ((16 - r) * grid.at(j, 0)[c] + r * grid.at(j, 16)[c]) >> 4;
    for (int j = 0; j <= 16; ++j) {
        for (int i = 0; i <= 16; ++i) {
            int oj = j, oi = i;
            // Undoes the half or quarter turn of pageAngleOf in the indices, so that j runs along
            // the output's columns and i along its rows. Page 0 beside a vertical line needs no
            // change.
            if (vertical && page == 1) {
                oj = 16 - j;
                oi = 16 - i;
            } else if (!vertical && page == 0) {
                oj = i;
                oi = 16 - j;
            } else if (!vertical && page == 1) {
                oj = 16 - i;
                oi = j;
            }
            const int32_t *o = grid.at(oj, oi);
            const Pt q = rotate(f.back, o[0] + f.umin, o[1] + f.p[0].y);
            mesh.at(j, i)[0] = int32_t(q.x);
            mesh.at(j, i)[1] = int32_t(q.y);
        }
    }
}

int bytesOfMode(int32_t mode) { return int(lv::modePixelBytes(uint32_t(mode))); }

// One channel's bilinear sample at (sx, sy) in 1/128 pixel; 0 outside.
int32_t sample(const BSCDewarpRequest &rq, int64_t sx, int64_t sy, int channel)
{
    // In a tap that is ok the two weights add up to 128.
    struct Tap {
        int64_t i0, i1;
        int64_t w0, w1; // weights of 128ths
        bool ok;
    };
    auto taps = [](int64_t s, int64_t n) {
        const int64_t i = s >> 7, frac = s & 127;
        // Up to one pixel before the first column or row takes it; anything
        // else outside, the far side included, is black.
        if (s < 0)
            return s >= -128 ? Tap{0, 0, 128, 0, true} : Tap{0, 0, 0, 0, false};
        if (i >= n)
            return Tap{0, 0, 0, 0, false};
        if (i == n - 1)
            return Tap{i, i, 128, 0, true};
        // For s = 200 the pixel is 1 and frac is 72, so pixel 1 weighs 56 and pixel 2 weighs 72.
        return Tap{i, i + 1, 128 - frac, frac, true};
    };
    const Tap tx = taps(sx, rq.width), ty = taps(sy, rq.height);
    if (!tx.ok || !ty.ok)
        return 0;
    const int bpp = bytesOfMode(rq.srcMode);
    const int off = rq.srcMode == 2 ? 0 : lv::modeFirstColourByte(uint32_t(rq.srcMode)) + channel;
    auto row = [&](int64_t y) {
        // Source rows follow each other without padding.
        const uint8_t *r = rq.src + y * rq.width * bpp + off;
        return tx.w0 * r[tx.i0 * bpp] + tx.w1 * r[tx.i1 * bpp];
    };
    if (ty.w1 == 0)
        return int32_t(row(ty.i0) >> 7);
    // Two weights of 128 have been multiplied in by now, hence 14 bits. The single-row case above
    // carries one of them and drops 7.
    return int32_t((ty.w1 * row(ty.i1) + ty.w0 * row(ty.i0)) >> 14);
}

void writePixel(const BSCDewarpRequest &rq, int64_t sx, int64_t sy, uint8_t *out)
{
    if (rq.srcMode == 2) {
        out[0] = uint8_t(sample(rq, sx, sy, 0));
        return;
    }
    const int32_t r = sample(rq, sx, sy, 0), g = sample(rq, sx, sy, 1), b = sample(rq, sx, sy, 2);
    if (rq.desMode == 2) {
        // The weights add up to 32, so white stays white: 255 * 32 >> 5 = 255.
        out[0] = uint8_t((10 * r + 19 * g + 3 * b) >> 5);
        return;
    }
    uint8_t *c = out + lv::modeFirstColourByte(uint32_t(rq.desMode));
    c[0] = uint8_t(r);
    c[1] = uint8_t(g);
    c[2] = uint8_t(b);
}

} // namespace

// Tries each whole degree and keeps the one at which a page's contour points pile up most in one
// column and one row, as the edges of straight text lines and margins do. A page without a usable
// contour keeps angle 0.
int32_t BSCDetectPageAngles(int32_t w, int32_t h, const BSCLine &line, const ContourStore &contours, int32_t angles[2])
{
    angles[0] = angles[1] = 0;
    const double norm = std::sqrt(double(line.a) * line.a + double(line.b) * line.b);
    // Line values are scaled by norm, so this threshold means an eighth of w + h in pixels: 300
    // for an image of 1000 by 1400.
    const int64_t Q = int64_t((w + h) * norm * 0.125);
    // A turned point stays within the image diagonal of the origin, so 2 * m bins with an offset
    // of m cover both signs. Two pages with a U and a V histogram each make 8 * m.
    const int64_t m = int64_t(std::sqrt(double(w) * w + double(h) * h)) + 1;
    lvgeo::WorkBlock<int32_t> histograms(uint64_t(8 * m), false);
    if (!histograms) {
        MDBG(0x80000001, "", "", "[%s:%d] Error! Allocate memory fail.\n", "BSCBookScanCorrection", __LINE__);
        return -4001;
    }
    // The line's value at the origin is c, so page 0 is the side that holds the top left corner of
    // the image.
    const int64_t s = line.c > 0 ? 1 : -1;
    std::vector<std::pair<const ContourRecord *, int>> selected;
    for (int64_t k = 0; k < contours.OuterCount; ++k) {
        const ContourRecord &c = contours.Outer[k];
        // Contours reaching into the outer 64th of the image are left out. At w = 640 that means
        // Left below 10 or Right above 630.
        if (c.Left < (w >> 6) || c.Right > ((63 * int64_t(w)) >> 6) || c.Top < (h >> 6) ||
            c.Bottom > ((63 * int64_t(h)) >> 6))
            continue;
        bool far = true;
        for (int64_t x : {c.Left, c.Right})
            for (int64_t y : {c.Top, c.Bottom})
                far = far && std::llabs(lineValue(line, x, y)) >= Q;
        if (far)
            selected.emplace_back(&c, lineValue(line, c.CentreX, c.CentreY) * s > 0 ? 0 : 1);
    }
    int32_t best[2] = {0, 0};
    // Ninety steps are enough: a further quarter turn would merely swap the roles of U and V,
    // whose peaks are added.
    for (int32_t theta = -45; theta <= 44; ++theta) {
        const Trig t = trigOf(theta);
        std::fill(histograms.get(), histograms.get() + 8 * m, 0);
        for (const auto &[c, page] : selected) {
            int32_t *U = histograms.get() + int64_t(page) * 4 * m, *V = U + 2 * m;
            for (int64_t i = 0; i < c->PointCount; ++i) {
                const Pt q = rotate(t, c->Points[i].x, c->Points[i].y);
                ++U[std::clamp<int64_t>(m + q.x, 0, 2 * m - 1)];
                ++V[std::clamp<int64_t>(m + q.y, 0, 2 * m - 1)];
            }
        }
        for (int page = 0; page < 2; ++page) {
            const int32_t *U = histograms.get() + int64_t(page) * 4 * m, *V = U + 2 * m;
            const int32_t score = *std::max_element(U, U + 2 * m) + *std::max_element(V, V + 2 * m);
            // The strict comparison keeps the smallest of several angles with equal scores.
            if (score > best[page]) {
                best[page] = score;
                angles[page] = theta;
            }
        }
    }
    return 0;
}

int32_t BSCBuildPageMeshes(const uint8_t *marks, int32_t w, int32_t h, const ContourStore &contours,
                           const BSCLine &line, const int32_t angles[2], BSCMesh meshes[2], int32_t across[2],
                           int32_t along[2])
{
    // Two points of the binding line at opposite image borders, which buildFrame turns into each
    // page's frame.
    Pt ends[2];
    if (line.vertical)
        ends[0] = {BSCLineColumnAt(line, 0), 0}, ends[1] = {BSCLineColumnAt(line, h - 1), h - 1};
    else
        ends[0] = {0, BSCLineRowAt(line, 0)}, ends[1] = {w - 1, BSCLineRowAt(line, w - 1)};
    PageFrame frames[2];
    for (int page = 0; page < 2; ++page)
        if (!buildFrame(marks, w, h, contours, ends, page, pageAngleOf(line, page, angles), frames[page]))
            return -1;
    shareStretch(frames, line.vertical != 0);
    for (int page = 0; page < 2; ++page)
        fillMesh(frames[page], line.vertical != 0, page, meshes[page], across[page], along[page]);
    return 0;
}

// Each of the 16 by 16 cells is filled by bilinear interpolation between its four mesh points. The
// region must lie inside the destination, since no pixel position is checked here.
void BSCWarpPageByMesh(const BSCDewarpRequest &rq, const BSCRegion &region, const BSCMesh &mesh, int32_t desWidth,
                       uint8_t *des)
{
    const int outBytes = bytesOfMode(rq.desMode);
    for (int i = 1; i <= 16; ++i) {
        // Cell borders come from the whole height, so neighbours meet without gap or overlap: a
        // height of 100 gives rows 0 to 5, then 6 to 11, and 93 to 99 at the end.
        const int64_t y0 = region.top + ((int64_t(region.height) * (i - 1)) >> 4);
        const int64_t y1 = region.top + ((int64_t(region.height) * i) >> 4);
        for (int j = 1; j <= 16; ++j) {
            const int64_t x0 = region.left + ((int64_t(region.width) * (j - 1)) >> 4);
            const int64_t x1 = region.left + ((int64_t(region.width) * j) >> 4);
            const int32_t *TL = mesh.at(j - 1, i - 1), *BL = mesh.at(j - 1, i), *TR = mesh.at(j, i - 1),
                          *BR = mesh.at(j, i);
            // A cell one pixel high or wide takes its first row or column's ends.
            const double n = double(std::max<int64_t>(y1 - y0 - 1, 1));
            const double nx = double(std::max<int64_t>(x1 - x0 - 1, 1));
            for (int64_t y = y0; y < y1; ++y) {
                // The weights add up to n, so a cell's first row lies exactly on its upper mesh
                // points and its last row on the lower ones.
                const double wt = (y1 - y0 - 1) > 0 ? double(y1 - 1 - y) : 1.0;
                const double ws = (y1 - y0 - 1) > 0 ? double(y - y0) : 0.0;
                const double lx = (wt * TL[0] + ws * BL[0]) / n, ly = (wt * TL[1] + ws * BL[1]) / n;
                const double rx = (wt * TR[0] + ws * BR[0]) / n, ry = (wt * TR[1] + ws * BR[1]) / n;
                for (int64_t x = x0; x < x1; ++x) {
                    const double a = (x1 - x0 - 1) > 0 ? double(x1 - 1 - x) : 1.0;
                    const double b = (x1 - x0 - 1) > 0 ? double(x - x0) : 0.0;
                    // Scaling by 128 before the cut to an integer keeps the fraction that sample
                    // needs.
                    const int64_t sx = int64_t((a * lx + b * rx) * 128.0 / nx);
                    const int64_t sy = int64_t((a * ly + b * ry) * 128.0 / nx);
                    writePixel(rq, sx, sy, des + (y * desWidth + x) * outBytes);
                }
            }
        }
    }
}

int32_t BSCDewarpPages(const BSCDewarpRequest &rq, uint8_t **des, uint32_t *outWidth, uint32_t *outHeight)
{
    *des = nullptr;
    const BSCMesh *m = rq.meshes;
    auto length = [](const int32_t *p, const int32_t *q) {
        return int64_t(std::hypot(double(q[0]) - p[0], double(q[1]) - p[1]));
    };
    BSCRegion r0{}, r1{};
    int64_t outW = 0, outH = 0;
    if (rq.vertical) {
        // The offset between the pages is taken at the end where page 0 is wider, between the two
        // corners that touch the binding line.
        const bool top = length(m[0].at(0, 0), m[0].at(16, 0)) > length(m[0].at(0, 16), m[0].at(16, 16));
        const int32_t *from = top ? m[0].at(16, 0) : m[0].at(16, 16), *to = top ? m[1].at(0, 0) : m[1].at(0, 16);
        const int64_t D = to[1] - from[1] < 0 ? -length(from, to) : length(from, to);
        // A negative D means page 1 starts higher, so page 0 moves down instead. With lengths 1000
        // and 980 and D = -30, page 0 starts at row 30 and the output is 1030 high.
        r0 = {rq.across[0], rq.along[0], 0, int32_t(D < 0 ? -D : 0)};
        r1 = {rq.across[1], rq.along[1], rq.across[0], int32_t(D < 0 ? 0 : D)};
        outW = int64_t(rq.across[0]) + rq.across[1];
        outH =
            D < 0 ? std::max<int64_t>(rq.along[0] - D, rq.along[1]) : std::max<int64_t>(rq.along[0], rq.along[1] + D);
    } else {
        const bool left = length(m[0].at(0, 0), m[0].at(0, 16)) <= length(m[0].at(16, 0), m[0].at(16, 16));
        const int32_t *from = left ? m[0].at(16, 16) : m[0].at(0, 16), *to = left ? m[1].at(16, 0) : m[1].at(0, 0);
        const int64_t D = to[0] - from[0] < 0 ? -length(from, to) : length(from, to);
        // Beside a horizontal line the extent across the page is its height in the output, so the
        // two extents change places.
        r0 = {rq.along[0], rq.across[0], int32_t(D < 0 ? -D : 0), 0};
        r1 = {rq.along[1], rq.across[1], int32_t(D < 0 ? 0 : D), rq.across[0]};
        outH = int64_t(rq.across[0]) + rq.across[1];
        outW =
            D < 0 ? std::max<int64_t>(rq.along[0] - D, rq.along[1]) : std::max<int64_t>(rq.along[0], rq.along[1] + D);
    }
    const int bytes = bytesOfMode(rq.desMode);
    lvgeo::WorkBlock<uint8_t> out;
    // The buffer starts zeroed, so areas that neither page covers come out black.
    if (bytes == 0 || outW <= 0 || outH <= 0 || !out.allocate(uint64_t(outW) * uint64_t(outH) * bytes, true)) {
        MDBG(0x80000001, "", "", "[%s:%d] Error! Allocate memory fail.\n", "BSCBookScanCorrection", __LINE__);
        return -4001;
    }
    BSCWarpPageByMesh(rq, r0, m[0], int32_t(outW), out.get());
    BSCWarpPageByMesh(rq, r1, m[1], int32_t(outW), out.get());
    *des = out.release();
    *outWidth = uint32_t(outW);
    *outHeight = uint32_t(outH);
    return 0;
}
