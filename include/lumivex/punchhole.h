/*
 * punchhole.h - the record of the punch-hole exports (lumivex.h).
 *
 *   PUNCHHOLE_RECT   one hole box, 16 bytes
 *   PUNCHHOLE_PAIR   one double punch (two overlapping circles), 32 bytes
 *   PUNCHHOLEINFO    the four hole lists PunchHoleDetection fills and
 *                    PunchHoleRepair consumes, 48 bytes (PunchHoleBoxes)
 *
 * Boxes are in pixels of the page as passed in, both edges inclusive,
 * widened by a margin on every side and not clipped to the page (Left
 * and Top can be negative).
 */
#ifndef LUMIVEX_PUNCHHOLE_H
#define LUMIVEX_PUNCHHOLE_H

#include <stddef.h>
#include <stdint.h>

typedef struct PUNCHHOLE_RECT {
    int32_t Left, Top, Right, Bottom;
} PUNCHHOLE_RECT;

typedef struct PUNCHHOLE_PAIR {
    PUNCHHOLE_RECT First, Second;
} PUNCHHOLE_PAIR;

/* Each list has room for PUNCHHOLE_LIST_CAPACITY entries. The lists come
 * from the library's allocator; release them with FreeMemory or hand the
 * record to PunchHoleRepair, which releases them. */
typedef struct PUNCHHOLEINFO {
    PUNCHHOLE_RECT *pSquareHole;
    PUNCHHOLE_RECT *pCircleHole;
    PUNCHHOLE_RECT *pEllipseHole;
    PUNCHHOLE_PAIR *pDoublePunchHole;
    int32_t nSquareHole;
    int32_t nCircleHole;
    int32_t nEllipseHole;
    int32_t nDoublePunchHole;
} PUNCHHOLEINFO, PunchHoleBoxes;

#define PUNCHHOLE_LIST_CAPACITY 384

#ifdef __cplusplus
static_assert(sizeof(PUNCHHOLE_RECT) == 16, "PUNCHHOLE_RECT is 16 bytes");
static_assert(sizeof(PUNCHHOLE_PAIR) == 32, "PUNCHHOLE_PAIR is 32 bytes");
static_assert(sizeof(void *) != 8 || sizeof(PUNCHHOLEINFO) == 48, "PUNCHHOLEINFO is 48 bytes");
static_assert(sizeof(void *) != 8 || offsetof(PUNCHHOLEINFO, nSquareHole) == 32, "nSquareHole");
#endif

#endif /* LUMIVEX_PUNCHHOLE_H */
