// JPGEncodeRequest.h: one whole-image JPEG encode as it goes from the
// JpegEncoder export and the crop pipeline to the own encoder (jpgEncoder)
// or to libjpeg-turbo's strip encoder.
//
//   JpgEncodeRequest    what to encode: the rows, their layout and the
//                       stream asked for
#pragma once

#include <cstdint>

struct JpgEncodeRequest {
    const uint8_t *pImage = nullptr; // source rows, lBytesPerLine apart
    int64_t lCompactMode = 0;        // non-zero: the compact stream
    int64_t lQuality = 0;            // quality word: level in bits 0-3,
                                     // sampling code in bits 4-6
    int64_t lBitsPerPixel = 0;       // 8, 24 or 32
    int64_t lChannelSeq = 0;         // 0..5
    int64_t lWidth = 0;
    int64_t lHeight = 0;
    int64_t lBytesPerLine = 0;
    int64_t lXResolution = 0; // dpi
    int64_t lYResolution = 0;
    // An allocated stream that is only copied on (a strip joined to a
    // page): the codec's block as it is, without room behind the stream.
    bool bareStream = false;
};
