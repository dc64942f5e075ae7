/*
 * character_templates.h - the character template table of the recogniser.
 *
 *   AOTemplateSource        one template's weight, name and outline points
 *   kAOTemplateSources      the 61 sources, generated (see
 *                           tools/orientation/character_templates.py)
 *   AOBuildTemplateTable    the table in memory, windows from the points
 *   AOGetTemplateTable      (families/orientation.h) build once, free at
 *                           termination
 *
 * A source without an outline (magnetic-ink digits whose geometry is not
 * available here) gets empty point windows: its template never matches.
 */
#ifndef LUMIVEX_ORIENTATION_CHARACTER_TEMPLATES_H
#define LUMIVEX_ORIENTATION_CHARACTER_TEMPLATES_H

#include <cstdint>

#include "orientation/template_windows.h"

struct AOTemplateSource {
    int32_t weight;
    const char *name;
    bool hasOutline;
    AOTemplatePoint points[AO_TEMPLATE_POINTS];
};

extern const AOTemplateSource kAOTemplateSources[AO_TEMPLATE_COUNT];

/* Allocates the 61 records (AllocateMemoryInternal, zero-filled), stores
 * the block through table first, fills it; 0, or -4001 with *table null. */
int32_t AOBuildTemplateTable(AOTemplate **table);

#endif /* LUMIVEX_ORIENTATION_CHARACTER_TEMPLATES_H */
