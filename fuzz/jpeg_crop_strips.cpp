// JpegCropEx and JpegCropContEx fed with JPEG strips: the crop input that
// decodes each strip as it comes, the gathering of a page from its strips,
// and the output (raw or JPEG) of a fixed-size crop.
//
// Input: byte 0 the call (bit 0 JpegCropContEx, bit 1 colour instead of
// gray, bit 2 JPEG output); bytes 1-2 and 3-4 the page's width and height
// (each taken modulo 2048, plus 1); then up to 8 strips, each a 16-bit
// little-endian length and that many bytes. Strips whose frame header
// announces more than 4096 x 4096 pixels leave the input out, so the run
// measures the readers, not the allocator.
#include "lumivex/lumivex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMaxStripSide = 4096;

// False when a frame header in the stream announces an oversized image.
bool modestFrames(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i + 8 < n; ++i) {
        if (p[i] != 0xFF || p[i + 1] < 0xC0 || p[i + 1] > 0xCF || p[i + 1] == 0xC4 || p[i + 1] == 0xC8 ||
            p[i + 1] == 0xCC)
            continue;
        const uint32_t height = (p[i + 5] << 8) | p[i + 6];
        const uint32_t width = (p[i + 7] << 8) | p[i + 8];
        if (height > kMaxStripSide || width > kMaxStripSide)
            return false;
    }
    return true;
}

long crop(bool cont, void *src, void **des, NIDATA &ni, unsigned long *size, long *status, unsigned long srcSize,
          long *lines)
{
    return cont ? JpegCropContEx(src, des, &ni, nullptr, size, status, srcSize, nullptr, 0, 0, lines)
                : JpegCropEx(src, des, &ni, nullptr, size, status, srcSize, lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5 || !modestFrames(data, size))
        return 0;
    const bool cont = (data[0] & 1) != 0;
    const bool colour = (data[0] & 2) != 0;
    NIDATA ni;
    std::memset(&ni, 0, sizeof ni);
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = colour ? 0x84 : 0x82;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.SamplePerPixel = colour ? 3 : 1;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = colour ? 4 : 2;
    ni.OutImage.AutoCrop = 0x05; // a fixed size, read strip-wise
    ni.OutImage.ImageWidth = 1 + ((data[1] | (data[2] << 8)) % 2048);
    ni.OutImage.ImageHeight = 1 + ((data[3] | (data[4] << 8)) % 2048);
    if ((data[0] & 4) != 0) {
        ni.OutImage.Gray.Compression = ni.OutImage.Color.Compression = 2;
        ni.OutImage.Gray.JPEGQuality = ni.OutImage.Color.JPEGQuality = 12;
    }

    size_t pos = 5;
    long status = 0;
    long lines = 0;
    unsigned long outSize = 0;
    for (int strip = 0; strip < 8 && size - pos >= 2; ++strip) {
        const size_t length = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
        pos += 2;
        std::vector<uint8_t> bytes(data + pos, data + pos + length);
        pos += length;
        if (crop(cont, bytes.empty() ? nullptr : bytes.data(), nullptr, ni, &outSize, &status,
                 static_cast<unsigned long>(bytes.size()), &lines) != 0)
            break;
    }
    void *out = nullptr;
    outSize = 0;
    crop(cont, nullptr, &out, ni, &outSize, &status, 0, &lines);
    FreeMemory(out);
    crop(cont, nullptr, nullptr, ni, &outSize, &status, 0, &lines); // drops what a failure left
    return 0;
}
