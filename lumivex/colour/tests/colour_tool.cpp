// colour_tool - runs an export of libLumivex.so on raw pages for the
// Python reference tests, loading the library as clients do (dlopen), once
// for every page of a test: a sanitized process and its load of the library
// cost more than a page.
//
//   colour_tool LIBRARY
//
// Reads one job a line from standard input, until its end:
//   filter IN OUT BITS SCANMODE BPL X Y PIXEL LINE XRES YRES FILTER MASK
// IN holds the page (rows of BPL bytes); OUT receives LINE rows of the
// output stride. Answers each job with a line "result status width height"
// ("bad job" for a line it cannot read).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace {

template <typename F>
F bind(const lvtest::Library &library, const char *name)
{
    void *symbol = library.raw(name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(symbol);
}

void runFilter(const lvtest::Library &library, const std::vector<std::string> &words)
{
    std::vector<const char *> a;
    for (const std::string &w : words)
        a.push_back(w.c_str());
    std::ifstream in(a[0], std::ios::binary);
    std::vector<uint8_t> page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(std::atoi(a[2]));
    ni.InImage.ScanMode = static_cast<uint8_t>(std::atoi(a[3]));
    ni.InImage.BytesPerLine = static_cast<uint32_t>(std::atoi(a[4]));
    ni.InImage.x = static_cast<uint16_t>(std::atoi(a[5]));
    ni.InImage.y = static_cast<uint16_t>(std::atoi(a[6]));
    ni.InImage.Pixel = static_cast<uint32_t>(std::atoi(a[7]));
    ni.InImage.Line = static_cast<uint32_t>(std::atoi(a[8]));
    ni.InImage.XRes = static_cast<uint16_t>(std::atoi(a[9]));
    ni.InImage.YRes = static_cast<uint16_t>(std::atoi(a[10]));
    ni.OutImage.Filter = static_cast<uint8_t>(std::atoi(a[11]));
    ni.OutImage.Mask = static_cast<uint8_t>(std::atoi(a[12]));
    auto doFilter = bind<decltype(&DoFilter)>(library, "DoFilter");
    auto freeMemory = bind<decltype(&FreeMemory)>(library, "FreeMemory");
    void *out = nullptr;
    long status = 1;
    const long result = doFilter(page.data(), &out, &ni, nullptr, &status);
    if (out != nullptr) {
        const size_t packed = (static_cast<size_t>(ni.InImage.Pixel) * ni.InImage.BitsPerPixel + 7) / 8;
        const size_t stride = std::max<size_t>(ni.InImage.BytesPerLine, packed);
        std::ofstream(a[1], std::ios::binary)
            .write(static_cast<const char *>(out), static_cast<std::streamsize>(stride * ni.InImage.Line));
        freeMemory(out);
    }
    std::printf("%ld %ld %u %u\n", result, status, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: colour_tool LIBRARY (jobs on standard input)\n");
        return 2;
    }
    const lvtest::Library library(argv[1]);
    if (!library.loaded()) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 2;
    }
    auto init = bind<decltype(&InitializeLib)>(library, "InitializeLib");
    auto terminate = bind<decltype(&TerminateLib)>(library, "TerminateLib");
    init(nullptr);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string operation;
        std::vector<std::string> words;
        in >> operation;
        for (std::string w; in >> w;)
            words.push_back(w);
        if (operation == "filter" && words.size() == 13) {
            runFilter(library, words);
        } else {
            std::printf("bad job\n");
            std::fflush(stdout);
        }
    }
    terminate();
    // Not unloaded: the process ends here, and leak reports of an unloaded
    // library cannot name its frames.
    return 0;
}
