/*
 * cropdeskew.h - what the frame calls in the crop/deskew engine.
 *
 * The engine's module lock, its reset, the page-in-progress marks of the
 * two sides (0 front, 1 rear) and the single-runner flag.
 */
#ifndef LUMIVEX_FAMILIES_CROPDESKEW_H
#define LUMIVEX_FAMILIES_CROPDESKEW_H

void cdcInitialize();
void cdcTerminate();
void cdcResetCDC();
void cdcResetPageInProgress(int side);
void cdcStop();

#endif /* LUMIVEX_FAMILIES_CROPDESKEW_H */
