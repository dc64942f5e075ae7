// OwnCodec.cpp - whole-image and strip-wise calls of the own codec.
#include "OwnCodec.h"

#include <algorithm>

#include "JPGJpegLib.h"

namespace owncodec {

Decoded decode(const std::vector<uint8_t> &stream, int stripLines, int bitsPerPixel, int channelSeq)
{
    Decoded out;
    int id = 0;
    JPGJFIFINFO info{};
    // A whole image is read in place, as the library's decoder export
    // does; strips from the copy, so the tests that compare the two cover
    // both readers.
    const int use = stripLines == 0 ? kJpgDecodeInPlace : 0;
    out.result = LVJPGWriteJFIF(&id, stream.data(), stream.size(), use, &info);
    if (out.result < 1) {
        out.idAfter = id;
        return out;
    }
    long bits = info.bitsPerPixel;
    const long width = info.width, height = info.height;
    corpus::Image &img = out.image;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    if (bitsPerPixel != 0 && bits != 8)
        bits = bitsPerPixel;
    img.channels = static_cast<int>(bits / 8);
    const long stride = width * img.channels;
    img.pixels.assign(size_t(stride) * height, 0);
    if (stripLines == 0) {
        out.result = LVJPGJpegDecoder(&id, img.pixels.data(), bits, channelSeq, stride);
    } else {
        for (long y = 0; y < height; y += stripLines) {
            // A strip never asks for more lines than the image has.
            const long lines = std::min<long>(stripLines, height);
            out.result = LVJPGJpegDecoderStrip(&id, img.pixels.data() + y * stride, bits, channelSeq, y, lines, stride);
            if (out.result < 1)
                break;
        }
    }
    out.idAfter = id;
    return out;
}

Encoded encode(const corpus::Image &image, int quality, int sampling, int channelSeq, int stripLines, long xRes,
               long yRes)
{
    Encoded out;
    int id = 0;
    const long bits = image.channels * 8;
    const long stride = long{image.width} * image.channels;
    out.result = LVJPGJpegEncoder(&id, {0, sampling, quality, bits, channelSeq, image.width, image.height, xRes, yRes});
    if (out.result < 1)
        return out;
    unsigned long size = 0;
    if (stripLines == 0) {
        out.result = LVJPGWriteImage(&id, image.pixels.data(), stride, &size);
    } else {
        for (long y = 0; y < image.height && out.result >= 1; y += stripLines)
            out.result = LVJPGWriteStrip(&id, image.pixels.data() + y * stride, y,
                                         std::min<long>(stripLines, image.height), stride, &size);
    }
    if (out.result < 1)
        return out;
    out.stream.resize(size);
    out.result = LVJPGReadJFIF(&id, out.stream.data(), size);
    return out;
}

} // namespace owncodec
