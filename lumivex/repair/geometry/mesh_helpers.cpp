/*
 * mesh_helpers.cpp - drawing aids of the page meshes: a quadratic curve
 * tabulated by column and a mesh drawn into a colour image.
 *
 *   BSCBuildCurveTable, BSCDrawMesh, BSCBuildCurvedMesh
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "page_mesh.h"

void BSCBuildCurveTable(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t *table)
{
    if (table == nullptr || e < 0)
        return;
    // Entries 0 to e exist; every write stays in that range.
    auto put = [&](int64_t x, int64_t y) {
        if (x >= 0 && x <= e)
            table[x] = int32_t(y);
    };
    for (int64_t k = 0; k <= a && k <= e; ++k)
        put(k, b);
    int64_t px = a, py = b;
    int64_t hx = 32 * int64_t(a), mx = 32 * int64_t(c), hy = 32 * int64_t(b), my = 32 * int64_t(d);
    for (int i = 1; i <= 32; ++i) {
        const int g = 32 - i;
        hx += c - a;
        mx += e - c;
        hy += d - b;
        my += f - d;
        const int64_t x = (g * (hx >> 5) + i * (mx >> 5)) >> 5;
        const int64_t y = (g * (hy >> 5) + i * (my >> 5)) >> 5;
        put(x, y);
        for (int64_t k = px + 1; k < x; ++k)
            put(k, ((x - k) * py + (k - px) * y) / (x - px));
        px = x;
        py = y;
    }
}

void BSCDrawMesh(uint8_t *rgb, int32_t width, int32_t height, const BSCMesh &mesh, uint8_t r, uint8_t g, uint8_t b)
{
    auto segment = [&](const int32_t *p, const int32_t *q) {
        const int64_t dx = int64_t(q[0]) - p[0], dy = int64_t(q[1]) - p[1];
        const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
        for (int64_t k = 0; k < n; ++k) {
            const int64_t x = p[0] + (k * dx) / n, y = p[1] + (k * dy) / n;
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            uint8_t *px = rgb + (y * width + x) * 3;
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
    };
    for (int i = 0; i <= 16; ++i)
        for (int j = 1; j <= 16; ++j)
            segment(mesh.at(j - 1, i), mesh.at(j, i));
    for (int j = 0; j <= 16; ++j)
        for (int i = 0; i < 16; ++i)
            segment(mesh.at(j, i), mesh.at(j, i + 1));
}

namespace {

// An edge of the curved mesh: flat at `flat` left of (p, q), then the
// cubic q + u (x - p)^3 up to its end.
struct CubicEdge {
    double p, q, u;
    int32_t flat;
    int32_t yAt(int64_t x) const { return x < p ? flat : int32_t(q + u * std::pow(double(x) - p, 3)); }
};

int32_t depth(int64_t v) { return int32_t((std::llabs(v) * 1985) >> 10); }

/*
 * Places the points from column 15 down to column `first` of the row that
 * follows the evenly spaced one: each at an even share of what is left of
 * the row, moved along the edge until its three-dimensional distance to
 * the point on its right equals that share.
 */
void followRow(BSCMesh *mesh, int row, int first, const CubicEdge &edge, int32_t reference)
{
    int64_t E = 16 - first;
    for (int j = 15; j >= first; --j, --E) {
        const int64_t F = mesh->at(j + 1, row)[0];
        const int64_t yRight = mesh->at(j + 1, row)[1];
        const int64_t G = (E * F + mesh->at(j - 1, row)[0]) / (E + 1);
        int64_t lo = int64_t(edge.p), hi = F;
        while (lo < hi) {
            const int64_t mid = (lo + hi) / 2;
            const int64_t ym = edge.yAt(mid);
            const int64_t z = depth(reference - yRight) - depth(reference - ym);
            const int64_t dist = int64_t(std::sqrt(double(F - mid) * double(F - mid) +
                                                   double(yRight - ym) * double(yRight - ym) + double(z) * double(z)));
            if (F - G < dist)
                lo = std::max(mid, lo + 1);
            else
                hi = mid;
        }
        const int64_t x = std::max(G, lo);
        mesh->at(j, row)[0] = int32_t(x);
        mesh->at(j, row)[1] = edge.yAt(x);
    }
}

} // namespace

void BSCBuildCurvedMesh(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
                        int32_t l, BSCMesh *mesh)
{
    // A curve without length has no cubic: it stays flat at its start.
    const double ut = c != a ? double(d - b) / std::pow(double(c - a), 3) : 0.0;
    const double ub = g != e ? double(h - f) / std::pow(double(g - e), 3) : 0.0;
    const CubicEdge top{double(a), double(b), ut, 0}, bottom{double(e), double(f), ub, l - 1};
    auto set = [&](int j, int i, int64_t x, int64_t y) {
        mesh->at(j, i)[0] = int32_t(x);
        mesh->at(j, i)[1] = int32_t(y);
    };
    set(0, 0, 0, 0);
    set(16, 0, c, d);
    set(0, 16, 0, l - 1);
    set(16, 16, g, h);
    for (int r = 1; r <= 15; ++r)
        set(0, r, 0, (int64_t(r) * (l - 1)) >> 4);
    if (c < g) {
        for (int k = 1; k <= 15; ++k) {
            const int64_t x = (int64_t(k) * g) >> 4;
            set(k, 16, x, bottom.yAt(x));
        }
        int j = 1;
        while (j <= 15 && mesh->at(j, 16)[0] < a) {
            set(j, 0, mesh->at(j, 16)[0], 0);
            ++j;
        }
        if (j > 1 && j <= 15)
            followRow(mesh, 0, j, top, 0);
    } else {
        for (int k = 1; k <= 15; ++k) {
            const int64_t x = (int64_t(k) * c) >> 4;
            set(k, 0, x, top.yAt(x));
        }
        int j = 1;
        while (j <= 15 && mesh->at(j, 0)[0] < e) {
            set(j, 16, mesh->at(j, 0)[0], l - 1);
            ++j;
        }
        if (j <= 15)
            followRow(mesh, 16, j, bottom, l - 1);
    }
    if (f < h || d < b) {
        for (int j = 1; j <= 16; ++j)
            for (int r = 1; r <= 15; ++r)
                for (int k = 0; k < 2; ++k)
                    mesh->at(j, r)[k] =
                        int32_t(((16 - r) * int64_t(mesh->at(j, 0)[k]) + r * int64_t(mesh->at(j, 16)[k])) >> 4);
        return;
    }
    for (int j = 1; j <= 16; ++j) {
        const int32_t *t = mesh->at(j, 0), *bt = mesh->at(j, 16);
        set(j, 8, (int64_t(t[0]) + bt[0]) / 2, mesh->at(0, 8)[1]);
        const int32_t *m = mesh->at(j, 8);
        for (int r = 1; r <= 7; ++r)
            for (int k = 0; k < 2; ++k)
                mesh->at(j, r)[k] = int32_t(((8 - r) * int64_t(t[k]) + r * int64_t(m[k])) / 8);
        for (int r = 9; r <= 15; ++r)
            for (int k = 0; k < 2; ++k)
                mesh->at(j, r)[k] = int32_t(((16 - r) * int64_t(m[k]) + (r - 8) * int64_t(bt[k])) / 8);
    }
}
