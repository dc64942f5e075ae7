/*
 * character_rules.h - the rule lists of the character recogniser: which
 * profile shapes admit which template, upright and turned.
 */
#ifndef LUMIVEX_ORIENTATION_CHARACTER_RULES_H
#define LUMIVEX_ORIENTATION_CHARACTER_RULES_H

#include <cstdint>

#include "orientation/character_recogniser.h"

using AOGate = bool (*)(const AOProfiles &p, const AOOutline &dense);

/* A direct row: two templates (sans, serif) tried in that order. */
struct AODirectRule {
    int32_t sansTemplate;
    int32_t serifTemplate;
    AOGate upright;
    AOGate turned;
};

/* A magnetic-ink row: one template. */
struct AOMicrRule {
    int32_t microTemplate;
    AOGate upright;
    AOGate turned;
};

struct AODirectList {
    const AODirectRule *rules;
    int32_t count;
};
struct AOMicrList {
    const AOMicrRule *rules;
    int32_t count;
};

/* The lists for a number of holes (0, 1, 2); empty lists above. */
AODirectList AODirectRulesFor(int32_t holes);
AOMicrList AOMicrRulesFor(int32_t holes);

#endif /* LUMIVEX_ORIENTATION_CHARACTER_RULES_H */
