// threshold_tool - raw gray page in, 1-bit page out, through lThreshold; the
// helper of the numpy reference checks (pages_reference.py).
//
// Usage: threshold_tool PAGE_IN WIDTH HEIGHT DPI BITS_OUT [COMPRESSION [MODE [CHANNELS]]]
// Writes Line rows of (WIDTH + 7) / 8 bytes, 1 = white; with COMPRESSION 1
// or 2 what lThreshold delivers then (a G4 TIFF file or a bare G4 stream),
// with its size from the three G4 size bytes. MODE is the bilevel mode (0
// by default, 10 the region threshold); CHANNELS 3 reads a 24-bit colour
// page (1 by default: 8-bit gray).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "lumivex/lumivex.h"

int main(int argc, char **argv)
{
    if (argc < 6 || argc > 9) {
        std::fprintf(stderr,
                     "usage: threshold_tool PAGE_IN WIDTH HEIGHT DPI BITS_OUT [COMPRESSION [MODE [CHANNELS]]]\n");
        return 2;
    }
    const uint32_t width = static_cast<uint32_t>(std::atoi(argv[2]));
    const uint32_t height = static_cast<uint32_t>(std::atoi(argv[3]));
    // Read in one piece: a character at a time costs more than the
    // threshold itself in a sanitizer build.
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::vector<uint8_t> page(static_cast<size_t>(std::max<std::streamoff>(length, 0)));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(page.data()), static_cast<std::streamsize>(page.size())))
        page.clear();
    const uint32_t channels = argc >= 9 && std::atoi(argv[8]) == 3 ? 3 : 1;
    if (page.size() != static_cast<size_t>(width) * height * channels) {
        std::fprintf(stderr, "page size %zu does not match\n", page.size());
        return 2;
    }
    NIDATA ni{};
    ni.InImage.ScanMode = channels == 3 ? 4 : 2;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * channels);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(channels);
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = width * channels;
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(std::atoi(argv[4]));
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.DyThreshold = 20;
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((width + 7) / 8);
    ni.OutImage.BW.BackgroundColor = 255;
    ni.OutImage.BW.Compression = static_cast<uint8_t>(argc >= 7 ? std::atoi(argv[6]) : 0);
    ni.OutImage.BW.Mode = static_cast<uint8_t>(argc >= 8 ? std::atoi(argv[7]) : 0);
    void *out = nullptr;
    long status = 0;
    const long result = lThreshold(page.data(), &out, &ni, nullptr, &status);
    if (result != 0) {
        std::fprintf(stderr, "lThreshold: %ld, status %ld\n", result, status);
        return 1;
    }
    const bool coded = ni.OutImage.BW.Compression == 1 || ni.OutImage.BW.Compression == 2;
    const std::streamsize size = coded ? (ni.OutImage.BW.G4SizeHighByte << 16) |
                                             (ni.OutImage.BW.G4SizeMedianByte << 8) | ni.OutImage.BW.G4SizeLowByte
                                       : static_cast<std::streamsize>(ni.OutImage.BW.BytesPerLine) * height;
    std::ofstream(argv[5], std::ios::binary).write(static_cast<const char *>(out), size);
    FreeMemory(out);
    return 0;
}
