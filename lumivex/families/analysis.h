/* analysis.h - what the frame calls in the analysis sub-library. */
#ifndef LUMIVEX_FAMILIES_ANALYSIS_H
#define LUMIVEX_FAMILIES_ANALYSIS_H

/* Frees every pool (they are created again on demand). */
long QYFreeAllPools();

#endif /* LUMIVEX_FAMILIES_ANALYSIS_H */
