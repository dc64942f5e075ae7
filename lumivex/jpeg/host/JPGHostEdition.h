// JPGHostEdition.h - what a host of the JPEG component supplies to the one
// implementation of its host services (JPGHost.cpp): the calls of its own
// frame, as a table. The image library (lumivex/jpeghost) and the driver
// (zvlld/lvjpeg) each define kJpgHostEdition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumivex/nidata.h"

struct JPGHostEdition {
    // The host's debug word: a log line passes when its level is within
    // the word's level, or when both carry the tick bit.
    uint32_t (*debugWord)();
    // The host's logger; the JPEG code hands it one finished line.
    void (*log)(uint32_t level, const char *fileName, const char *prefix, const char *format, ...);
    // The host's logger does not end a line by itself.
    bool endLines;

    // The host's allocators (AllocateMemory, AllocateMemoryInternal,
    // FreeMemoryInternal of its frame) and the flag that clears a buffer.
    void *(*allocate)(void *block, uint32_t size, uint32_t flags);
    void *(*allocateInternal)(void *block, uint32_t size, uint32_t flags);
    void *(*freeInternal)(void *block);
    uint32_t zeroFlag;
    // Releases a buffer of allocate (the host's FreeMemory).
    void (*free)(void *block);

    // Integer setting of the host's settings file; null: the host reads none.
    bool (*readSettingInt)(const char *key, long *value);
    // Writes the host library's folder, ending with "/"; above 0 when found.
    long (*currentPath)(size_t capacity, char *text);

    // The whole-image entries the crop pipeline calls (see JPGHost.h).
    long (*jpegDecoder)(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *pStatus);
    long (*jpegEncoder)(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *pStatus);
    long (*deskewCrop)(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus);
    long (*deskewCropCont)(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                           long *plSrcRequestLines);
    long (*getDeskewCropContImage)(void *pSrc, void **pDes, NIDATA *pNi, void *pSrcRequest, long *pStatus,
                                   long lSrcRequestLines);
    long (*edgeCleanup)(void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus);
};

// The edition of the host the component is linked into.
extern const JPGHostEdition kJpgHostEdition;
