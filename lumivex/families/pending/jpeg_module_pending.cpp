// The JPEG module and its libjpeg-turbo binding are not built yet: these
// do nothing, bind nothing and report libjpeg as unavailable.
#include "families/jpeg.h"

void jpgInitialize() {}
void jpgTerminate() {}
void jpgEncoderStop() {}
void jpgDecoderStop() {}
void jpgCropStop() {}
void jpgReset(uint8_t* imageId, long)
{
    if (imageId != nullptr)
        *imageId = 0;
}
long jpgLibJPEGLoadLibrary(const char*, long* pStatus)
{
    if (pStatus != nullptr)
        *pStatus = 0;
    return 0;
}
void jpgLibJPEGFreeLibrary() {}
int jpgLibJPEGGetLibraryFileName(char*, long) { return 0; }
int jpgLVIsLibJPEGLoaded() { return 0; }
int jpgDoRunLibJPEG(int) { return 0; }
