/* repair.h - what the frame calls in page repair and magnification. */
#ifndef LUMIVEX_FAMILIES_REPAIR_H
#define LUMIVEX_FAMILIES_REPAIR_H

/* Loads the magnification data; the frame ignores the result. */
long IM_Initialize();
/* Frees the magnification data. */
void IM_Terminate();

#endif /* LUMIVEX_FAMILIES_REPAIR_H */
