/*
 * patch_code.h - the patch-code component: busy flag, reader and creator.
 *
 *   pcrRun, pcrBusy     the busy flag PatchCode holds while it runs
 *                       (pcrStop, pcrInitialize, pcrTerminate are the
 *                       seam's, families/recognition.h)
 */
#ifndef LUMIVEX_RECOGNITION_PATCH_CODE_H
#define LUMIVEX_RECOGNITION_PATCH_CODE_H

void pcrRun();
/* 1 between pcrRun and pcrStop. */
int pcrBusy();

#endif /* LUMIVEX_RECOGNITION_PATCH_CODE_H */
