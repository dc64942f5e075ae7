// OwnCodec.h - whole-image and strip-wise calls of the own codec for the
// tests.
#pragma once

#include <cstdint>
#include <vector>

#include "CorpusTools.h"

namespace owncodec {

struct Decoded {
    int result = 0; // message code of the last call
    corpus::Image image;
    int idAfter = -1; // the id variable after the last call
};

// Decodes a stream whole (stripLines 0) or in strips of stripLines lines
// into gray or RGB (channel order 1) pixels, or into the given pixel
// layout (bitsPerPixel 24 or 32 with a channel order; 0: 8 or 24 as the
// stream has).
Decoded decode(const std::vector<uint8_t> &stream, int stripLines = 0, int bitsPerPixel = 0, int channelSeq = 1);

struct Encoded {
    int result = 0;
    std::vector<uint8_t> stream;
};

// Encodes an image (1 or 3 channels, or 4 with the given channel order)
// whole (stripLines 0) or strip by strip.
Encoded encode(const corpus::Image &image, int quality, int sampling, int channelSeq = 1, int stripLines = 0,
               long xRes = 300, long yRes = 300);

} // namespace owncodec
