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

/*
 * InitializeLibEx2
 *   key           carries no behaviour
 *   deviceString  "vid_%04X&pid_%04X" of the scanner, or NULL
 *   reserved1/2   not used
 *   out           NULL, or receives 0xFFFFFFFF on success
 * Return: 0
 * Notes
 *   1. Reference-counted: the first call reads the debug settings, binds
 *      libjpeg-turbo and resets every family; every call identifies the
 *      scanner again.
 *   2. InitializeLib(key) and InitializeLibEx(key, out) forward to it.
 */
LUMIVEX_API long InitializeLibEx2(const char* key, const char* deviceString,
                                  void* reserved1, void* reserved2, uint32_t* out);
LUMIVEX_API long InitializeLib(const char* key);
LUMIVEX_API long InitializeLibEx(const char* key, uint32_t* out);

/*
 * TerminateLib
 * Return: 0
 * Notes
 *   1. Lowers the count; the call that brings it to 0 releases everything,
 *      data shared by all clients included. A call at count 0 is logged
 *      as a warning and still releases.
 */
LUMIVEX_API long TerminateLib(void);
/* The current initialisation count. */
LUMIVEX_API int GetLibInitializeCount(void);

/*
 * SetDebugMode
 *   debugWord  low 28 bits the level (1 and 2 mean 3; above 4 adds
 *              allocation tracking); 0x40000000 image dumps
 *   folder     debug folder, or NULL to keep it; "" means the library's
 *              own folder; created 0700 when missing
 * Return: 0
 */
LUMIVEX_API long SetDebugMode(uint32_t debugWord, const char* folder);
/* Resets the product-setting record; stores status 0. Returns 0. */
LUMIVEX_API long IdentifyProductSetting(const char* identifier, const char* dataFile,
                                        long* pStatus);
/* Folder (or full path) of Lumivex.ini; NULL or "" forgets it. */
LUMIVEX_API void SetLumivexINIPath(const char* path);
/* Does nothing on this platform. */
LUMIVEX_API void SetAndroidAssetManager(void);

/*
 * GetLibVersion, GetLumivexVersion
 *   length, buffer  the buffer and its size
 * Return: characters written of "1.3.8.0", always terminated; for a NULL
 *         buffer or a length below 1: 0 (GetLibVersion), -4003
 *         (GetLumivexVersion)
 */
LUMIVEX_API long GetLumivexVersion(long length, char* buffer);
LUMIVEX_API int GetLibVersion(int length, char* buffer);
/* 1 when the library is the same as major.minor.build.revision or newer,
 * 0 when it is older. */
LUMIVEX_API int CompareVersion(int major, int minor, int build, int revision);

/* Releases a buffer the library handed out. NULL does nothing. Returns 0. */
LUMIVEX_API long FreeMemory(void* block);

/*
 * Tovrel_UploadData_Interface
 *   body, bodyLength   bytes to upload unchanged
 *   logType, fileName  names in the request (only "-._0-9A-Za-z" kept)
 *   ipAddress, port    dotted IPv4 address and port, or NULL for the
 *                      configured server
 * Return: 0 (fire and forget; failures are only logged)
 * Notes
 *   1. Uploads only when the installation's own Lumivex.ini, beside the
 *      library, sets UploadEnable=1.
 */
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
