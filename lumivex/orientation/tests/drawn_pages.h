// drawn_pages.h - test pages of drawn digits, upright or turned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orienttest {

// The published outline of the sans-serif "2", 0-99 both ways.
inline const int kTwo[21][2] = {{38, 0},  {66, 1},  {93, 15}, {90, 42}, {66, 60}, {38, 77}, {37, 87},
                         {65, 87}, {93, 87}, {89, 99}, {61, 99}, {33, 99}, {5, 99},  {9, 80},
                         {36, 62}, {64, 46}, {76, 21}, {50, 10}, {23, 19}, {2, 25},  {38, 0}};

// Fills the outline scaled to w x h at (left, top), even-odd by rows.
inline void drawTwo(std::vector<uint8_t> &page, int pageWidth, int left, int top, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const double v = (y + 0.5) * 99.0 / h;
        std::vector<double> xs;
        for (int i = 0; i < 20; ++i) {
            const double y0 = kTwo[i][1], y1 = kTwo[i + 1][1];
            if ((y0 <= v) != (y1 <= v))
                xs.push_back(kTwo[i][0] + (v - y0) * (kTwo[i + 1][0] - kTwo[i][0]) / (y1 - y0));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2)
            for (int x = 0; x < w; ++x) {
                const double u = (x + 0.5) * 99.0 / w;
                if (u >= xs[k] && u <= xs[k + 1]) {
                    page[size_t(top + y) * pageWidth + left + x] = 15;
                }
            }
    }
}

// A 1200 x 1200 gray page at 300 dpi: twelve lines of twelve digits,
// or that page turned a half turn.
inline std::vector<uint8_t> digitPage(bool turned)
{
    std::vector<uint8_t> page(1200 * 1200, 240);
    for (int line = 0; line < 12; ++line)
        for (int k = 0; k < 12; ++k)
            drawTwo(page, 1200, 60 + 90 * k, 60 + 90 * line, 40, 60);
    if (turned)
        std::reverse(page.begin(), page.end());
    return page;
}

} // namespace orienttest
