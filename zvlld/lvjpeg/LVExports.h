// LVExports.h - the image-library names the driver exports: its own,
// reduced edition of the library's lifetime calls and JPEG entry points.
//
// They are exported with protected visibility, so calls made inside the
// driver always reach the driver's edition even when the image library is
// loaded in the same process; every other name of the driver's JPEG code
// stays local to the driver (the builds' version scripts).
//
//   InitializeLib, InitializeLibEx, InitializeLibEx2, TerminateLib,
//   SetDebugMode, GetLumivexVersion, IdentifyProductSetting   (LVInterface)
//   JpegDecoder, JpegDecoderEXIF, JpegEncoder, JpegEncoderEXIF (LVJpegEntries)
//   JpegCrop, JpegCropEx, JpegCropCont, JpegCropContEx         (LVJpegCropEntries)
//   FreeMemory, SetLumivexINIPath, SetAndroidAssetManager      (LVInterface)
#pragma once

#include "lumivex/nidata.h"

#include <cstdint>

#define LV_DRIVER_EXPORT __attribute__((visibility("protected")))

extern "C" {

LV_DRIVER_EXPORT long InitializeLib(char *text);
LV_DRIVER_EXPORT long InitializeLibEx(char *text, unsigned int *out);
LV_DRIVER_EXPORT long InitializeLibEx2(char *text, void *device, void *reserved1, void *reserved2, unsigned int *out);
LV_DRIVER_EXPORT long TerminateLib();
LV_DRIVER_EXPORT long SetDebugMode(unsigned int debugWord, char *folder);
LV_DRIVER_EXPORT long GetLumivexVersion(long capacity, void *destination);
LV_DRIVER_EXPORT long IdentifyProductSetting(char *identifier, void *data, long *pStatus);

LV_DRIVER_EXPORT long FreeMemory(void *block);
LV_DRIVER_EXPORT long SetLumivexINIPath(char *path);
LV_DRIVER_EXPORT long SetAndroidAssetManager(void *manager);

LV_DRIVER_EXPORT long JpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *plStatus);
LV_DRIVER_EXPORT long JpegDecoderEXIF(void *pSrc, void **pDes, NIDATA *pNi, EXIFINFO *pInfo, unsigned long *pulJpegSize,
                                      long *plStatus);
LV_DRIVER_EXPORT long JpegEncoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *plStatus);
LV_DRIVER_EXPORT long JpegEncoderEXIF(void *pSrc, void **pDes, NIDATA *pNi, EXIFINFO *pInfo, unsigned long *pulJFIFSize,
                                      long *plStatus);

LV_DRIVER_EXPORT long JpegCropEx(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo,
                                 unsigned long *pulDesJFIFSize, long *plStatus, unsigned long ulSrcJFIFSize,
                                 long *plDesStripHeight);
LV_DRIVER_EXPORT long JpegCrop(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulDesJFIFSize, long *plStatus,
                               unsigned long ulSrcJFIFSize, long *plDesStripHeight);
LV_DRIVER_EXPORT long JpegCropContEx(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo,
                                     unsigned long *pulDesJFIFSize, long *plStatus, unsigned long ulSrcJFIFSize,
                                     void *pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                     long *plDesStripHeight);
LV_DRIVER_EXPORT long JpegCropCont(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulDesJFIFSize, long *plStatus,
                                   unsigned long ulSrcJFIFSize, void *pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                                   long lSrcRequestLines, long *plDesStripHeight);

} // extern "C"
