/*
 * template_windows.h - the character template record and the windows a
 * template's outline points give.
 *
 *   AOTemplate           one character template: weight, name, windows
 *   AOTemplateWindows    rows 0-15 of a template from its 21 points
 *
 * Rows 0-7 hold the upright character's point windows (x_j +- 10,
 * y_j +- 10, open) and segment windows (the step from point j - 1 to j
 * widened by 20, closed); rows 8-15 the same for the character turned a
 * half turn, 99 minus the upright bounds. Column 21 closes every row: no
 * point enters it and its segment admits the whole box.
 */
#ifndef LUMIVEX_ORIENTATION_TEMPLATE_WINDOWS_H
#define LUMIVEX_ORIENTATION_TEMPLATE_WINDOWS_H

#include <cstdint>

#include "orientation/contour_tests.h"

inline constexpr int32_t AO_TEMPLATE_COUNT = 61;
inline constexpr int32_t AO_WINDOW_ROWS = 32;

struct AOTemplate {
    int32_t iVoteWeight;
    char szName[52];
    int32_t iWindow[AO_WINDOW_ROWS][AO_WINDOW_COLUMNS];
};
static_assert(sizeof(AOTemplate) == 718 * 4, "a template record is 718 words");

struct AOTemplatePoint {
    int32_t x; /* 0-99, right */
    int32_t y; /* 0-99, down */
};

/* Fills rows 0-15 from points 0-20 (point 20 repeats point 0); rows 16-31
 * are left as they are (zero in the table). */
void AOTemplateWindows(const AOTemplatePoint *points, int32_t (*rows)[AO_WINDOW_COLUMNS]);

#endif /* LUMIVEX_ORIENTATION_TEMPLATE_WINDOWS_H */
