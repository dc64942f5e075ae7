/*
 * multi_image_export.cpp - the export GetMultipleImage: the images waiting
 * in the library, handed out one per call.
 */
#include "frame/boundary.h"
#include "families/multi_image.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"

extern "C" LUMIVEX_API long GetMultipleImage(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo,
                                             long *pStatus)
{
    return lv::guarded("GetMultipleImage", lv::operationAnswer(pStatus), [&] {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", "Interface", __LINE__, "GetMultipleImage");
        const long result = INT_GetMultipleImage(pSrc, pDes, pNi, pDocInfo, pStatus);
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out\n", "Interface", __LINE__, "GetMultipleImage");
        return result;
    });
}
