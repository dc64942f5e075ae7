/*
 * carrier.h - what the lifecycle calls in the carrier-sheet, two-side merge
 * and continuous form paper code.
 *
 *   cfpInitialize, cfpTerminate  the form-paper runner lives as long as
 *                                the process: nothing to create or destroy
 *   cfpReset     frees the document a side holds (0 front, 1 rear);
 *                0 with status 0, -4003 with -1013 for another side
 *   cfpStop      releases the form-paper runner flag, only on the thread
 *                that holds it (a run in progress elsewhere keeps it)
 *   m2sResetM2S  the carrier-sheet engine and its crop record set back to
 *                a job's start; it takes no lock (the library's
 *                initialisation may run while another thread holds the
 *                crop engine)
 *   cdcsInstallCropEntry  gives the crop engine the family's functions it
 *                calls from below (the library's load installs them)
 */
#ifndef LUMIVEX_FAMILIES_CARRIER_H
#define LUMIVEX_FAMILIES_CARRIER_H

void cfpInitialize();
void cfpTerminate();
/* Frees the image held for the side (0 front, 1 rear); status may be NULL. */
long cfpReset(long side, long *pStatus);
void cfpStop();
void m2sResetM2S();
void cdcsInstallCropEntry();

#endif /* LUMIVEX_FAMILIES_CARRIER_H */
