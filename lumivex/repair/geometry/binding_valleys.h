/*
 * binding_valleys.h - the binding-line finder by valleys (no entry point
 * reaches it) and its candidate record.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_BINDING_VALLEYS_H
#define LUMIVEX_REPAIR_GEOMETRY_BINDING_VALLEYS_H

#include <cstdint>

#include "book_scan.h"

struct BSCCandidate {
    int32_t x, y; /* column samples: (x, row); row samples: (row, x) */
    int32_t strength;
    uint8_t kind; /* 1 end of a longest run, 2 valley or ridge, 3 chain of runs */
};

/* 0 with the line written, -1 when no line holds more than 27 candidates
 * or both directions hold as many. */
int32_t BSCDetectBindingLineByValleys(const uint8_t *gray, int32_t w, int32_t h, BSCLine *line);
/* Strongest first for a standard sort: 1 when the first is weaker. */
int32_t BSCCompareStrength(const void *first, const void *second);

#endif /* LUMIVEX_REPAIR_GEOMETRY_BINDING_VALLEYS_H */
