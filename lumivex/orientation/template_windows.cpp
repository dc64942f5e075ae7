// Window rows of a character template from its outline points.
#include "orientation/template_windows.h"

#include <algorithm>

// Derives a template's window rows from its outline points; the upright rows must be complete,
// closing column included, before the turned rows are computed from them.
void AOTemplateWindows(const AOTemplatePoint *p, int32_t (*rows)[AO_WINDOW_COLUMNS])
{
    for (int32_t j = 0; j < AO_TEMPLATE_POINTS; ++j) {
        rows[0][j] = p[j].x - 10;
        rows[1][j] = p[j].x + 10;
        rows[2][j] = p[j].y - 10;
        rows[3][j] = p[j].y + 10;
        if (j == 0) {
            // No step leads to point 0, so its segment bounds admit the whole box.
            rows[4][0] = rows[6][0] = -1;
            rows[5][0] = rows[7][0] = 101;
        } else {
            rows[4][j] = std::min(p[j - 1].x, p[j].x) - 20;
            rows[5][j] = std::max(p[j - 1].x, p[j].x) + 20;
            rows[6][j] = std::min(p[j - 1].y, p[j].y) - 20;
            rows[7][j] = std::max(p[j - 1].y, p[j].y) + 20;
        }
    }
    const int32_t last = AO_WINDOW_COLUMNS - 1;
    for (int32_t r = 0; r < 8; ++r)
        rows[r][last] = r == 5 || r == 7 ? 101 : -1;
    // The turned character: bounds mirrored through 99, low and high swapped.
    constexpr int32_t kMirror[8] = {1, 0, 3, 2, 5, 4, 7, 6};
    // An x of 30 has bounds 20 and 40; turned, they become 99 - 40 = 59 and 99 - 20 = 79.
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t j = 0; j < AO_WINDOW_COLUMNS; ++j)
            rows[8 + r][j] = 99 - rows[kMirror[r]][j];
}
