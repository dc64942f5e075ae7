// drawn_pages.h - test pages of drawn digits and letters, upright or turned.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orienttest {

// Outlines of the sans-serif "2" (the published one), "3", "C" and "h" of
// the character templates, 0-99 both ways: text reads as several different
// characters, which a page of one repeated shape does not.
inline const int kOutlines[4][21][2] = {
    {{38, 0}, {66, 1}, {93, 15}, {90, 42}, {66, 60}, {38, 77}, {37, 87}, {65, 87}, {93, 87}, {89, 99}, {61, 99},
     {33, 99}, {5, 99}, {9, 80}, {36, 62}, {64, 46}, {76, 21}, {50, 10}, {23, 19}, {2, 25}, {38, 0}},
    {{42, 0}, {71, 2}, {94, 21}, {79, 44}, {81, 52}, {99, 74}, {79, 95}, {50, 99}, {21, 94}, {0, 73}, {24, 83},
     {53, 90}, {80, 76}, {63, 56}, {35, 53}, {55, 43}, {77, 26}, {54, 9}, {25, 16}, {3, 23}, {42, 0}},
    {{46, 0}, {69, 2}, {91, 14}, {85, 27}, {65, 11}, {42, 11}, {20, 26}, {14, 49}, {20, 72}, {41, 88}, {64, 88},
     {85, 74}, {95, 80}, {76, 94}, {53, 99}, {30, 95}, {9, 80}, {1, 57}, {2, 34}, {16, 11}, {46, 0}},
    {{0, 0}, {19, 6}, {19, 31}, {36, 29}, {61, 26}, {86, 30}, {99, 52}, {99, 77}, {96, 99}, {79, 91}, {79, 66},
     {76, 41}, {51, 34}, {26, 42}, {19, 67}, {19, 92}, {1, 99}, {0, 75}, {0, 50}, {0, 25}, {0, 0}},
};

// Fills an outline scaled to w x h at (left, top), even-odd by rows.
inline void drawOutline(std::vector<uint8_t> &page, int pageWidth, const int (&outline)[21][2], int left, int top,
                        int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const double v = (y + 0.5) * 99.0 / h;
        std::vector<double> xs;
        for (int i = 0; i < 20; ++i) {
            const double y0 = outline[i][1], y1 = outline[i + 1][1];
            if ((y0 <= v) != (y1 <= v))
                xs.push_back(outline[i][0] + (v - y0) * (outline[i + 1][0] - outline[i][0]) / (y1 - y0));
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

// A 1200 x 1200 gray page at 300 dpi: twelve lines of twelve characters
// (the four above in turn), or that page turned a half turn.
inline std::vector<uint8_t> digitPage(bool turned)
{
    std::vector<uint8_t> page(1200 * 1200, 240);
    for (int line = 0; line < 12; ++line)
        for (int k = 0; k < 12; ++k)
            drawOutline(page, 1200, kOutlines[(line + k) % 4], 60 + 90 * k, 60 + 90 * line, 40, 60);
    if (turned)
        std::reverse(page.begin(), page.end());
    return page;
}

} // namespace orienttest
