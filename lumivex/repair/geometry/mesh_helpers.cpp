/*
 * mesh_helpers.cpp - drawing aids of the page meshes: a quadratic curve
 * tabulated by column and a mesh drawn into a colour image.
 *
 *   BSCBuildCurveTable, BSCDrawMesh
 */
#include <algorithm>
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
