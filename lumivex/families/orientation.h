/*
 * orientation.h - what the lifecycle calls in automatic orientation.
 *
 * The library's load points its orientation entry at
 * AODetectOrientation and its companion AOEngineReady; callers refuse to
 * orient while the entry is not set.
 */
#ifndef LUMIVEX_FAMILIES_ORIENTATION_H
#define LUMIVEX_FAMILIES_ORIENTATION_H

#include <cstdint>

/* Finds the orientation of an image; angle type 0 writes an angle code
 * in 1/128 degree, 1 whole degrees times 128. 0 on success. */
long AODetectOrientation(const uint8_t *pSrc, int64_t *angle, uint8_t bitsPerPixel, long width, long height,
                         long bytesPerLine, long xResolution, long *pResultWidth, long *pResultHeight, long angleType,
                         long aoMode, long areaLeft, long areaTop, long areaRight, long areaBottom);
/* Companion entry: answers 0; its presence marks the engine installed. */
long AOEngineReady();
/* op 0 builds (or returns) the character template table, op 1 frees it. */
void *AOGetTemplateTable(int op);

using AODetectOrientationFunc = decltype(&AODetectOrientation);
using AOEngineReadyFunc = decltype(&AOEngineReady);

#endif /* LUMIVEX_FAMILIES_ORIENTATION_H */
