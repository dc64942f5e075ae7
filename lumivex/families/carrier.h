/*
 * carrier.h - what the frame calls in the carrier-sheet, two-side merge
 * and continuous form paper code.
 */
#ifndef LUMIVEX_FAMILIES_CARRIER_H
#define LUMIVEX_FAMILIES_CARRIER_H

void cfpInitialize();
void cfpTerminate();
/* Frees the image held for the side (0 front, 1 rear); status may be NULL. */
long cfpReset(long side, long *pStatus);
void cfpStop();
void m2sResetM2S();

#endif /* LUMIVEX_FAMILIES_CARRIER_H */
