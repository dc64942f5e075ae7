// The OMR template readers on an arbitrary file: the key scanner of the
// correction (with and without its lists), the descriptor reader, and a
// correction of a small page against the file.
#include "recognition/omr.h"

#include "lumivex/lumivex.h"
#include "scratch_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One folder per process, removed at its exit (libFuzzer ends a run, and
// the replay of single inputs, through exit()).
const lvtest::TempDir &scratch()
{
    static const lvtest::TempDir folder("fuzz-omr");
    return folder;
}

std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (scratch().path().empty())
        std::abort();
    g_path = scratch().file("template.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (const bool lists : {false, true}) {
        lv::recog::OmrTemplate t;
        OMRReadTemplate(g_path.c_str(), lists, &t);
    }
    lv::recog::OmrTemplate d;
    OMRReadTemplateDescriptor(g_path.c_str(), &d);
    // A page with two marks; the template decides the output's size,
    // which the correction checks before it allocates.
    std::vector<uint8_t> page(64 * 48, 250);
    for (const int at : {10 * 64 + 10, 30 * 64 + 50})
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                page[size_t(at + y * 64 + x)] = 10;
    lv::recog::OmrPage p;
    p.pixels = page.data();
    p.width = 64;
    p.height = 48;
    p.bytesPerLine = 64;
    uint8_t *out = nullptr;
    uint32_t w = 0, h = 0;
    long status = 0;
    OMRCorrectionMain(p, 200, &out, &w, &h, g_path.c_str(), &status);
    FreeMemory(out);
    return 0;
}
