// JPGJFIFInfo.h: what a stream's header tells of its image, as the own
// codec (LVJPGWriteJFIF, LVJPGGetJFIFInfo) and the module
// (jpgGetJFIFImageInfo) give it.
#pragma once

struct JPGJFIFINFO {
    long bitsPerPixel; // 8 or 24
    long width;
    long height;
    long xResolution; // dpi
    long yResolution;
    long lMCUCount;      // MCUs of the image
    long lStripCount;    // restart segments
    long lStripMCUCount; // MCUs per restart interval
    long lMCUWidth;
    long lMCUHeight;
};
