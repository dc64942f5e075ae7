/* analysis.h - what the lifecycle calls in the analysis sub-library. */
#ifndef LUMIVEX_FAMILIES_ANALYSIS_H
#define LUMIVEX_FAMILIES_ANALYSIS_H

/* Frees every pool of every thread (they are created again on demand);
 * only while no QY routine is at work: the last client's termination. */
long QYFreeAllPools();

/* Gives back the pools, their blocks and records when the library is
 * unloaded (no QY routine is at work by then). */
void QYReleaseProcessState();

#endif /* LUMIVEX_FAMILIES_ANALYSIS_H */
