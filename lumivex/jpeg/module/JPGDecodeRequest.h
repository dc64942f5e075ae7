// JPGDecodeRequest.h: one JPEG decode as it travels from the JpegDecoder
// export through the dispatcher to either codec, the way libjpeg carries
// one state record through its stages.
//
//   JpgDecodeRequest    what to decode: image id, stream, destination,
//                       lines and the channel sequence wanted
//   JpgDecodeGeometry   what the decode found: depth, size, stride and
//                       resolution of the output
#pragma once

#include <cstdint>

struct JpgDecodeRequest {
    uint8_t *pbyImageId = nullptr;  // id byte; 0 at the top of an image
    const uint8_t *pJFIF = nullptr; // the whole stream, the same on every strip
    uint64_t ulJFIFSize = 0;
    uint8_t **pImage = nullptr; // address of the destination (null
                                // destination: allocated with AllocateMemory)
    int64_t lPosY = 0;          // first line; continues the previous strip
    int64_t lStripLines = 0;    // lines; 0 the whole image (only at line 0)
    int64_t lRGBChannelSeq = 0; // channel sequence wanted (0..5)
};

struct JpgDecodeGeometry {
    int64_t bits = 0; // 8, 24 or 32 bits per output pixel
    int64_t width = 0;
    int64_t height = 0;
    int64_t bytesPerLine = 0;
    int64_t xRes = 0; // dpi, 0 without a density unit
    int64_t yRes = 0;
};
