// threshold_tool - raw gray pages in, 1-bit pages out, through lThreshold;
// the helper of the numpy reference checks (pages_reference.py). One process
// serves every page of a check: starting a sanitized process costs more
// than thresholding a page.
//
// Reads one job a line from standard input:
//   PAGE_IN WIDTH HEIGHT DPI BITS_OUT [COMPRESSION [MODE [CHANNELS]]]
// and answers each with one line, "done" or "failed: <why>". Writes Line
// rows of (WIDTH + 7) / 8 bytes, 1 = white; with COMPRESSION 1 or 2 what
// lThreshold delivers then (a G4 TIFF file or a bare G4 stream), with its
// size from the three G4 size bytes. MODE is the bilevel mode (0 by
// default, 10 the region threshold); CHANNELS 3 reads a 24-bit colour page
// (1 by default: 8-bit gray). Ends at the end of its input.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"

namespace {

// A job line's words.
std::vector<std::string> wordsOf(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

int number(const std::vector<std::string> &words, size_t i, int fallback)
{
    return i < words.size() ? std::atoi(words[i].c_str()) : fallback;
}

// Thresholds one page; "" when done, otherwise why not.
std::string runJob(const std::vector<std::string> &words)
{
    if (words.size() < 5 || words.size() > 8)
        return "PAGE_IN WIDTH HEIGHT DPI BITS_OUT [COMPRESSION [MODE [CHANNELS]]]";
    const uint32_t width = static_cast<uint32_t>(number(words, 1, 0));
    const uint32_t height = static_cast<uint32_t>(number(words, 2, 0));
    // Read in one piece: a character at a time costs more than the
    // threshold itself in a sanitizer build.
    std::ifstream in(words[0], std::ios::binary | std::ios::ate);
    const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::vector<uint8_t> page(static_cast<size_t>(std::max<std::streamoff>(length, 0)));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(page.data()), static_cast<std::streamsize>(page.size())))
        page.clear();
    const uint32_t channels = number(words, 7, 1) == 3 ? 3 : 1;
    if (page.size() != static_cast<size_t>(width) * height * channels)
        return "page size " + std::to_string(page.size()) + " does not match";
    NIDATA ni{};
    ni.InImage.ScanMode = channels == 3 ? 4 : 2;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * channels);
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(channels);
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = width * channels;
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(number(words, 3, 0));
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.DyThreshold = 20;
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((width + 7) / 8);
    ni.OutImage.BW.BackgroundColor = 255;
    ni.OutImage.BW.Compression = static_cast<uint8_t>(number(words, 5, 0));
    ni.OutImage.BW.Mode = static_cast<uint8_t>(number(words, 6, 0));
    void *out = nullptr;
    long status = 0;
    const long result = lThreshold(page.data(), &out, &ni, nullptr, &status);
    if (result != 0)
        return "lThreshold: " + std::to_string(result) + ", status " + std::to_string(status);
    const bool coded = ni.OutImage.BW.Compression == 1 || ni.OutImage.BW.Compression == 2;
    const std::streamsize size = coded ? (ni.OutImage.BW.G4SizeHighByte << 16) |
                                             (ni.OutImage.BW.G4SizeMedianByte << 8) | ni.OutImage.BW.G4SizeLowByte
                                       : static_cast<std::streamsize>(ni.OutImage.BW.BytesPerLine) * height;
    const bool written =
        static_cast<bool>(std::ofstream(words[4], std::ios::binary).write(static_cast<const char *>(out), size));
    FreeMemory(out);
    return written ? "" : "cannot write " + words[4];
}

} // namespace

int main()
{
    for (std::string line; std::getline(std::cin, line);) {
        const std::string why = runJob(wordsOf(line));
        std::cout << (why.empty() ? "done" : "failed: " + why) << std::endl;
    }
    return 0;
}
