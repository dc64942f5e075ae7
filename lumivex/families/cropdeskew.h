/*
 * cropdeskew.h - what the lifecycle and the JPEG crop pipeline call in the
 * crop/deskew engine.
 *
 * The engine's module lock, its reset, the page-in-progress marks of the
 * two sides (0 front, 1 rear), the single-runner flag and the one-shot
 * modes; and its internal
 * entries: whole-image crop and deskew, the two halves of the strip-wise
 * crop and deskew of continuous scans, and the edge clean-up of a cropped
 * image. Each entry writes its output into *pDes (allocated with
 * AllocateMemory when null), its size into OutImage.ImageWidth and
 * ImageHeight, and answers -4001 when memory runs short. It may change
 * OutImage.InternalUse; callers that keep an id there save and restore it.
 */
#ifndef LUMIVEX_FAMILIES_CROPDESKEW_H
#define LUMIVEX_FAMILIES_CROPDESKEW_H

#include "lumivex/nidata.h"

void cdcInitialize();
void cdcTerminate();
/* Frees the engine's process records (runner flag, side records); only at
 * the library's unload, when no call runs. */
void cdcReleaseProcessState();
void cdcResetCDC();
void cdcResetPageInProgress(int side);
void cdcRun();
void cdcStop();
/* One-shot modes of the next strip call, which clears both: the strip is a
 * whole page, and the scanner backing is switched to the pad colour. */
void cdcSetPageMode(int on);
void cdcSetSwitchBgMode(int on);

/* Crop and deskew (with rotation and edge clean-up as pNi asks) of a whole
 * raw image; the skew angle goes to pDocInfo when given. */
long INT_DeskewCrop(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus);
/* The flatbed crop of a scan taken with the cover open: the lamp-off scan
 * (8 bits, Pixel x Line) is taken from the lamp-on one before the
 * documents are searched for. reserved is not read. */
long INT_DeskewCrop_FB_NoUpperCover(void *pSrc, void *pSrcLightOff, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo,
                                    void *reserved, long *pStatus);
/* First half of the strip-wise crop: analyses one strip and tells in
 * *plSrcRequestLines how many lines of the same side's next strip it
 * still needs (0 none). */
long INT_DeskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                        long *plSrcRequestLines);
/* Second half: writes the strip's document from the strip and
 * lSrcRequestLines rows of look-ahead at pSrcRequest. */
long INT_GetDeskewCropContImage(void *pSrc, void **pDes, NIDATA *pNi, void *pSrcRequest, long *pStatus,
                                long lSrcRequestLines);
/* Cleans the edges of the raw image *pDes in place (pSrc is that image) as
 * OutImage.EdgeCleanup and Edge ask; a changed size is reported in
 * ImageWidth/ImageHeight (0: unchanged). reserved is null. */
long INT_EdgeCleanup(void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus);

namespace lv::cdc {

/* Holds the engine's runner flag for its lifetime (every exit releases it),
 * so that several entry calls run as one engine operation. */
class EngineRun {
public:
    EngineRun() { cdcRun(); }
    ~EngineRun() { cdcStop(); }
    EngineRun(const EngineRun &) = delete;
    EngineRun &operator=(const EngineRun &) = delete;
};

} // namespace lv::cdc

#endif /* LUMIVEX_FAMILIES_CROPDESKEW_H */
