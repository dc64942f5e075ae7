// JpegDecodeRun.h - one fuzz input through the image library's JPEG decoder
// exports, as a scanner application calls them.
//
// The first byte picks the call: bit 0 JpegDecoderEXIF instead of
// JpegDecoder, bit 1 strips instead of the whole image, bits 2-3 the output
// layout, bits 4-5 the strip height (16, 32, 48 or 64 lines). The rest is
// the JPEG stream. The geometry is read first (no output); images above
// kMaxOutputBytes are left out so the run measures the decoder, not the
// allocator.
#pragma once

#include "lumivex/lumivex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzjpeg {

inline constexpr uint64_t kMaxOutputBytes = 64ull << 20;

inline long call(bool exif, std::vector<uint8_t> &stream, void **out, NIDATA &ni, long *status)
{
    unsigned long size = static_cast<unsigned long>(stream.size());
    EXIFINFO info;
    std::memset(&info, 0, sizeof info);
    return exif ? JpegDecoderEXIF(stream.data(), out, &ni, &info, &size, status)
                : JpegDecoder(stream.data(), out, &ni, &size, status);
}

inline void run(const uint8_t *data, size_t size)
{
    if (size < 2)
        return;
    const uint8_t mode = data[0];
    const bool exif = (mode & 1) != 0;
    const bool strips = (mode & 2) != 0;
    static const uint16_t kLayouts[] = {0, 4, 8, 16};
    const uint16_t stripLines = static_cast<uint16_t>(16 * (1 + ((mode >> 4) & 3)));
    std::vector<uint8_t> stream(data + 1, data + size);

    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.OutImage.OutMode = kLayouts[(mode >> 2) & 3];
    long status = 0;
    if (call(exif, stream, nullptr, ni, &status) != 0)
        return;
    const uint64_t bytes = static_cast<uint64_t>(ni.InImage.BytesPerLine) * ni.InImage.Line;
    if (bytes == 0 || bytes > kMaxOutputBytes)
        return;

    if (!strips) {
        void *out = nullptr;
        call(exif, stream, &out, ni, &status);
        FreeMemory(out);
        return;
    }
    const uint32_t height = ni.InImage.Line;
    for (uint32_t y = 0; y < height; y += stripLines) {
        ni.OutImage.Jpeg.JPEGDecodePosY = static_cast<uint16_t>(y);
        ni.OutImage.Jpeg.JPEGDecodeLines = stripLines;
        void *out = nullptr;
        const long r = call(exif, stream, &out, ni, &status);
        FreeMemory(out);
        if (r != 0)
            break;
    }
    // Drops a strip decode a failure left open.
    JpegDecoder(nullptr, nullptr, &ni, nullptr, &status);
}

} // namespace fuzzjpeg
