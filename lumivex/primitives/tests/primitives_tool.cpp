// primitives_tool - runs one primitive on a raw plane read from a file and
// writes the result, so that Python tests can compare it with numpy and
// OpenCV.
//
//   primitives_tool scale IN OUT sw sh sbpl scanMode ow oh obpl outMode bpp method
//   primitives_tool workgray IN OUT w h        ColorToGrayPlane
//   primitives_tool packedgray IN OUT w h      RGBToGray
//   primitives_tool erode|dilate IN OUT w h hx hy pattern
//   primitives_tool label IN OUT w h value     map as int32, records in OUT.txt
//   primitives_tool --batch FILE               one such command (without the
//                                              program name) per line
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "primitives/labelling.h"
#include "primitives/packed_pixels.h"
#include "primitives/rect_morphology.h"
#include "primitives/sampling.h"
#include "primitives/scaling.h"

namespace {

std::vector<uint8_t> readAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeAll(const char *path, const void *data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

int arg(char **argv, int k) { return std::atoi(argv[k]); }

int fail(const char *what, int code)
{
    std::fprintf(stderr, "%s failed: %d\n", what, code);
    return 1;
}

} // namespace

int runOne(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: primitives_tool OP IN OUT ARGS... | --batch FILE\n");
        return 2;
    }
    const std::string op = argv[1];
    std::vector<uint8_t> in = readAll(argv[2]);
    const char *outPath = argv[3];
    if (op == "scale" && argc == 14) {
        uint8_t *out = nullptr;
        const int r = LVScaling(in.data(), arg(argv, 4), arg(argv, 5), arg(argv, 6), arg(argv, 7), &out, arg(argv, 8),
                                arg(argv, 9), arg(argv, 10), arg(argv, 11), arg(argv, 12), arg(argv, 13));
        if (r != 0)
            return fail("LVScaling", r);
        const bool ok = writeAll(outPath, out, static_cast<size_t>(arg(argv, 9)) * arg(argv, 10));
        FreeMemory(out);
        return ok ? 0 : 1;
    }
    if ((op == "workgray" || op == "packedgray") && argc == 6) {
        const int w = arg(argv, 4), h = arg(argv, 5);
        uint8_t *out = nullptr;
        const int r = op == "workgray" ? (ColorToGrayPlane(in.data(), &out, w, h) == 1 ? 0 : -1)
                                       : RGBToGray(in.data(), w, h, &out);
        if (r != 0)
            return fail(op.c_str(), r);
        const bool ok = writeAll(outPath, out, static_cast<size_t>(w) * h);
        FreeMemory(out);
        return ok ? 0 : 1;
    }
    if ((op == "erode" || op == "dilate") && argc == 9) {
        const int w = arg(argv, 4), h = arg(argv, 5);
        auto run = op == "erode" ? ErodeRectBit : DilateRectBit;
        const int r = run(in.data(), w, h, arg(argv, 6), arg(argv, 7), static_cast<uint8_t>(arg(argv, 8)), nullptr);
        if (r != 0)
            return fail(op.c_str(), r);
        return writeAll(outPath, in.data(), in.size()) ? 0 : 1;
    }
    if (op == "label" && argc == 7) {
        const int w = arg(argv, 4), h = arg(argv, 5);
        LabelRegionStore store{};
        const int r = LabelRegions(in.data(), w, h, static_cast<uint8_t>(arg(argv, 6)), &store);
        if (r != 0)
            return fail("LabelRegions", r);
        bool ok = writeAll(outPath, store.map, static_cast<size_t>(w) * h * sizeof(int32_t));
        std::ofstream records(std::string(outPath) + ".txt");
        for (int k = 1; k <= store.regionCount; ++k) {
            const LabelRegion &g = store.regions[k];
            records << g.label << ' ' << g.left << ' ' << g.top << ' ' << g.width << ' ' << g.height << ' '
                    << g.pixelCount << ' ' << g.firstX << ' ' << g.firstY << '\n';
        }
        ok = ok && static_cast<bool>(records);
        RegionListFree(&store);
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "unknown operation or argument count: %s\n", op.c_str());
    return 2;
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--batch") {
        std::ifstream script(argv[2]);
        std::string line;
        while (std::getline(script, line)) {
            std::istringstream words(line);
            std::vector<std::string> parts{"primitives_tool"};
            for (std::string word; words >> word;)
                parts.push_back(word);
            std::vector<char *> args;
            for (std::string &part : parts)
                args.push_back(part.data());
            args.push_back(nullptr);
            if (const int r = runOne(static_cast<int>(parts.size()), args.data()); r != 0)
                return r;
        }
        return 0;
    }
    return runOne(argc, argv);
}
