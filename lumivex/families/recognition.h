/* recognition.h - what the lifecycle calls in the patch-code reader. */
#ifndef LUMIVEX_FAMILIES_RECOGNITION_H
#define LUMIVEX_FAMILIES_RECOGNITION_H

void pcrInitialize();
void pcrTerminate();
void pcrStop();

#endif /* LUMIVEX_FAMILIES_RECOGNITION_H */
