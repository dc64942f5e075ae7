/*
 * lumivex.h - exported functions of the image library libLumivex.
 *
 * Lifecycle and settings
 *   InitializeLib, InitializeLibEx, InitializeLibEx2, TerminateLib,
 *   GetLibInitializeCount, SetDebugMode, IdentifyProductSetting,
 *   SetLumivexINIPath, SetAndroidAssetManager
 * Version
 *   GetLumivexVersion, GetLibVersion, CompareVersion
 * Memory and diagnostics
 *   FreeMemory, Tovrel_UploadData_Interface
 * JPEG
 *   JpegDecoder, JpegDecoderEXIF, JpegEncoder, JpegEncoderEXIF
 *
 * Clients load the library with dlopen and look the functions up by
 * name; every export has C linkage and never lets an exception escape.
 * Image operations return a result code and write a status code
 * through their last argument (lvcodes.h).
 */
#ifndef LUMIVEX_LUMIVEX_H
#define LUMIVEX_LUMIVEX_H

#include <stdint.h>

#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"

#define LUMIVEX_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Reference-counted initialisation. The key carries no behaviour; the
 * device string is "vid_%04X&pid_%04X" of the scanner or NULL; the out
 * word, when given, receives 0xFFFFFFFF on success. Always returns 0. */
LUMIVEX_API long InitializeLibEx2(const char* key, const char* deviceString,
                                  void* reserved1, void* reserved2, uint32_t* out);
LUMIVEX_API long InitializeLib(const char* key);
LUMIVEX_API long InitializeLibEx(const char* key, uint32_t* out);
/* Lowers the count; at 0 releases everything. Always returns 0. */
LUMIVEX_API long TerminateLib(void);
LUMIVEX_API int GetLibInitializeCount(void);

/* Sets the debug word and folder (folder may be NULL). Returns 0. */
LUMIVEX_API long SetDebugMode(uint32_t debugWord, const char* folder);
/* Resets the product-setting record; stores status 0. Returns 0. */
LUMIVEX_API long IdentifyProductSetting(const char* identifier, const char* dataFile,
                                        long* pStatus);
/* Folder (or full path) of Lumivex.ini; NULL or "" forgets it. */
LUMIVEX_API void SetLumivexINIPath(const char* path);
LUMIVEX_API void SetAndroidAssetManager(void);

/* Version text "1.3.8.0": characters written; -4003 for a NULL buffer
 * or a length below 1 (GetLumivexVersion), 0 (GetLibVersion). */
LUMIVEX_API long GetLumivexVersion(long length, char* buffer);
LUMIVEX_API int GetLibVersion(int length, char* buffer);
/* 1 when the library is the same or newer than a.b.c.d, 0 when older. */
LUMIVEX_API int CompareVersion(int major, int minor, int build, int revision);

/* Releases a buffer the library handed out. NULL does nothing. Returns 0. */
LUMIVEX_API long FreeMemory(void* block);

/* Uploads one buffer to the diagnostics server when the installation's
 * settings switch uploading on. Fire and forget: always returns 0. */
LUMIVEX_API long Tovrel_UploadData_Interface(const void* body, long bodyLength,
                                             const char* logType, const char* fileName,
                                             const char* ipAddress, int port);

/* JPEG decoding and encoding of whole images or strips. */
LUMIVEX_API long JpegDecoder(void* pSrc, void** pDes, pLNIDATA pNi,
                             unsigned long* pulJpegSize, long* pStatus);
LUMIVEX_API long JpegDecoderEXIF(void* pSrc, void** pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long* pulJpegSize, long* pStatus);
LUMIVEX_API long JpegEncoder(void* pSrc, void** pDes, pLNIDATA pNi,
                             unsigned long* pulJFIFSize, long* pStatus);
LUMIVEX_API long JpegEncoderEXIF(void* pSrc, void** pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long* pulJFIFSize, long* pStatus);

#ifdef __cplusplus
}
#endif

#endif /* LUMIVEX_LUMIVEX_H */
