/* multi_image.h - the multi-image result queue and the multi-document
 * store, read by GetMultipleImage and the JPEG crop exports. */
#ifndef LUMIVEX_FAMILIES_MULTI_IMAGE_H
#define LUMIVEX_FAMILIES_MULTI_IMAGE_H

#include "lumivex/nidata.h"

/* Frees every queued image and node and empties the queue. */
void MultiImageQueueFreeAll();

/* Frees the waiting images and the queue when the library is unloaded. */
void MultiImageQueueRelease();

/* Hands out the next waiting image into *pDes (the caller frees it with
 * FreeMemory), its size in OutImage.ImageWidth/ImageHeight and the number
 * still waiting in *pStatus; -4005 with status -1009 and *pDes null when
 * nothing waits. pSrc is not used. */
long INT_GetMultipleImage(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus);

/* Whether the multi-document store still holds a document of the last
 * flatbed page for INT_GetMultipleImage (what a page whose crop answered
 * -1023 in place of a count leaves waiting). */
bool MultiDocumentWaiting();

#endif /* LUMIVEX_FAMILIES_MULTI_IMAGE_H */
