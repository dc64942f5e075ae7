/*
 * jpeg.h - what the lifecycle calls in the JPEG module.
 *
 * Lifecycle: jpgInitialize/jpgTerminate create and destroy the module's
 * locks; the Stop functions clear the running flags; jpgReset releases
 * image ids 1..64 of both codecs, jpgLVReset crop ids of the JPEG crop
 * pipeline. Binding: the lifecycle decides where libjpeg-turbo is looked
 * for (lv::bindLibJpeg in lumivex/lifecycle/libjpeg_switch.cpp) and hands
 * each candidate path to jpgLibJPEGLoadLibrary, which binds all 18
 * functions or nothing.
 */
#ifndef LUMIVEX_FAMILIES_JPEG_H
#define LUMIVEX_FAMILIES_JPEG_H

#include <cstdint>

void jpgInitialize();
void jpgTerminate();
void jpgEncoderStop();
void jpgDecoderStop();
void jpgCropStop();
/* Releases the image named by *imageId (or every id with resetAll != 0)
 * and writes 0 into *imageId when given. */
void jpgReset(uint8_t *imageId, long resetAll);
/* The same for crop ids 1..32 of the JPEG crop pipeline. */
void jpgLVReset(uint8_t *cropId, long resetAll);

/* Loads and binds libjpeg from exactly this path (dlopen, lazy). Always
 * returns 0 and writes status 0; success shows in jpgLVIsLibJPEGLoaded. */
long jpgLibJPEGLoadLibrary(const char *path, long *pStatus);
/* Unloads libjpeg and clears every bound function. */
void jpgLibJPEGFreeLibrary();
/* Writes "libjpeg.so.62" and answers 1; 0 when it does not fit. */
int jpgLibJPEGGetLibraryFileName(char *buffer, long capacity);
int jpgLVIsLibJPEGLoaded();
/* 1 while libjpeg is to be used, 0 once it has been turned off. */
int jpgLibJPEGEnabled();
/* Turns libjpeg off for the rest of the process. */
void jpgTurnOffLibJPEG();

#endif /* LUMIVEX_FAMILIES_JPEG_H */
