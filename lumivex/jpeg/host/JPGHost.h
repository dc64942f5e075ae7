// JPGHost.h - the few services the JPEG component takes from its host.
//
// The JPEG component is linked into the image library and into the
// driver; JPGHost.cpp implements these functions once, over the table of
// its own frame's calls (logger, allocators, settings, own folder) that
// each of them defines (JPGHostEdition.h). Nothing else of the host is
// called by the JPEG code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jfif/JFIFWriter.h"
#include "lumivex/nidata.h"

// Level words of the JPEG code's log lines (bit 31 set: written whenever
// the host's debug word also has bit 31).
inline constexpr uint32_t kJpgLogError = 0x80000001u;
inline constexpr uint32_t kJpgLogEntry = 0x80000003u;
inline constexpr uint32_t kJpgLogDetail = 0x80000004u;

// jpgHostLog writes one formatted line to the host's default log;
// jpgHostAllocateInternal and jpgHostFreeInternal serve the stream, row and
// work buffers of the JPEG code itself (AllocateMemoryInternal and
// FreeMemoryInternal of the host). The JFIF writer declares them, as every
// host of the writer supplies them.

// Buffers that may reach a caller of the library (AllocateMemory and
// FreeMemory of the host). Sizes above what the host allocator takes
// (32 bits) give null. zeroFill clears the buffer.
void *jpgHostAllocate(uint64_t size, bool zeroFill);
void jpgHostFree(void *block);
// Enlarges a buffer of jpgHostAllocate to size bytes keeping its contents
// (a larger buffer may come back as it is). Null when memory is short or
// the size is above the allocator's limit; the block then stays valid and
// with the caller.
void *jpgHostGrow(void *block, uint64_t size);

// Integer setting of the host's settings file for the matched scanner;
// true when a value was found.
bool jpgHostReadSettingInt(const char *key, long *value);

// Folder that holds the host library's own file, ending with "/";
// false (and an empty text) when it cannot be found.
bool jpgHostLibraryFolder(char *text, size_t capacity);

// Log line with the JPEG code's prefix: source name, line, function.
#define JPG_LOG(level, source, format, ...)                                                                            \
    jpgHostLog((level), "[%s:%d] %s " format, (source), __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

// The host's debug level (low 16 bits of its debug word); above 8 the
// crop pipeline clears its destinations first.
uint32_t jpgHostDebugLevel();

// Whole-image entries of the host that the crop pipeline calls: its JPEG
// decoder and encoder entry points (JpegDecoder, JpegEncoder) and the
// crop/deskew engine's internal entries (INT_DeskewCrop,
// INT_DeskewCropCont, INT_GetDeskewCropContImage, INT_EdgeCleanup), with
// their arguments and results as the host defines them.
long jpgHostJpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *pStatus);
long jpgHostJpegEncoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *pStatus);
long jpgHostDeskewCrop(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus);
long jpgHostDeskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                           long *plSrcRequestLines);
long jpgHostGetDeskewCropContImage(void *pSrc, void **pDes, NIDATA *pNi, void *pSrcRequest, long *pStatus,
                                   long lSrcRequestLines);
long jpgHostEdgeCleanup(void *pSrc, void **pDes, NIDATA *pNi, void *reserved, long *pStatus);
