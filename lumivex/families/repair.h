/* repair.h - what the lifecycle calls in page repair and magnification. */
#ifndef LUMIVEX_FAMILIES_REPAIR_H
#define LUMIVEX_FAMILIES_REPAIR_H

/* Loads the magnification data; the lifecycle ignores the result. */
long IM_Initialize();
/* Frees the magnification data. */
void IM_Terminate();

#endif /* LUMIVEX_FAMILIES_REPAIR_H */
