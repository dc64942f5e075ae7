// LVCropPlacement.h - the driver's stand-ins for the image library's
// crop/deskew engine entries that the JPEG crop pipeline calls. The driver
// detects nothing: a page is placed centred into the fixed size it asks
// for (or kept at its own size), on the background colour, and edges are
// never cleaned.
#pragma once

#include "lumivex/nidata.h"

namespace zvlld {

long INT_DeskewCropCont(void *pSrc, void **ppDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *plStatus);
long INT_GetDeskewCropContImage(void *pSrc, void **ppDes, NIDATA *pNi, void *pBuffer, long *plStatus, long lLines);
long INT_DeskewCrop(void *pSrc, void **ppDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *plStatus);
long INT_EdgeCleanup(void *pSrc, void **ppDes, NIDATA *pNi, void *reserved, long *plStatus);

} // namespace zvlld
