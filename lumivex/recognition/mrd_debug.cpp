// Zone reader developer aids, kept out of normal runs: the glyph template
// writer and the patch cutter, and the debug file every writing aid
// appends to (only with the debug word set, in the private debug folder,
// mode 0600).
#include "recognition/mrd_debug.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/library_files.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_regions.h"

using namespace lv::recog::mrd;

namespace {

// Pads the head with dashes to 153 characters, so every rule has one width whatever its caption.
// The leading newline is needed because the statements before it may stop in the middle of a row.
std::string separator(const char *head)
{
    std::string s = head;
    s.resize(153, '-');
    return "\n" + s + "\n";
}

// One block of template pixels (character or background).
void writeBlock(std::string &out, int s, int index, const char *kind, const std::vector<std::pair<int, int>> &pts,
                int boxSize)
{
    // Each put() formats one statement here and appends it. snprintf cuts at 511 characters
    // without an error, so a longer statement needs a larger buffer or the generated source loses
    // its end.
    char line[512];
    auto put = [&](const char *fmt, auto... args) {
        std::snprintf(line, sizeof line, fmt, args...);
        out += line;
    };
    const int n = int(pts.size());
    put("pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundSize = %d;\n", s, index, kind, n);
    put("pTemplateDATA->pTemplateBuffer[%d][%d].%sBoxSize = %d;\n", s, index, kind, boxSize);
    put("pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundPoint = NULL;\n", s, index, kind);
    put("pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundAddress = NULL;\n\n", s, index, kind);
    // An empty list keeps the two NULL pointers just written and gets no allocation, so the
    // generated code never asks for zero bytes.
    if (n == 0)
        return;
    put("pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundPoint = (POINT *)AllocateMemory(NULL, "
        "sizeof(POINT)*pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundSize, 0);\n",
        s, index, kind, s, index, kind);
    put("pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundAddress = (int *)AllocateMemory(NULL, "
        "sizeof(int)*pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundSize, 0);\n",
        s, index, kind, s, index, kind);
    put("if (pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundPoint == NULL || "
        "pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundAddress == NULL) return ERR_LOWMEMORY;\n",
        s, index, kind, s, index, kind);
    out += separator("//------Point");
    for (int k = 0; k < n; ++k) {
        put("pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundPoint[%d].x = %d; "
            "pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundPoint[%d].y = %d; ",
            s, index, kind, k, pts[size_t(k)].first, s, index, kind, k, pts[size_t(k)].second);
        // Ten statements to a row: the breaks fall after k = 9, 19, 29.
        if ((k + 1) % 10 == 0)
            out += "\n";
    }
    out += separator("//------Address");
    for (int k = 0; k < n; ++k) {
        // The offset is written as an expression in iWidth, not as a number, so it is worked out
        // when the generated code runs, with the row width in force there.
        put("pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundAddress[%d] = iWidth*pTemplateDATA->pTemplateBuffer[%d][%d]."
            "%sRoundPoint[%d].y + pTemplateDATA->pTemplateBuffer[%d][%d].%sRoundPoint[%d].x; ",
            s, index, kind, k, s, index, kind, k, s, index, kind, k);
        if ((k + 1) % 10 == 0)
            out += "\n";
    }
    out += separator("//") + "\n";
}

// Bilinear sample of the glyph; the last row and column step back one.
uint8_t sample(const uint8_t *g, int32_t w, int32_t h, double x, double y)
{
    // Keeps the 2 x 2 neighbourhood inside the glyph. With w = 20 and x = 19.2, x0 steps back from
    // 19 to 18 and x1 is 19, so fx becomes 1.2 and the weights are -0.2 and 1.2. A glyph one pixel
    // wide uses that column twice.
    int32_t x0 = int32_t(x), y0 = int32_t(y);
    x0 = x0 >= w - 1 ? (w > 1 ? w - 2 : 0) : x0;
    y0 = y0 >= h - 1 ? (h > 1 ? h - 2 : 0) : y0;
    const int32_t x1 = w > 1 ? x0 + 1 : x0, y1 = h > 1 ? y0 + 1 : y0;
    const double fx = x - x0, fy = y - y0;
    const double v = (1 - fx) * (1 - fy) * g[y0 * w + x0] + fx * (1 - fy) * g[y0 * w + x1] +
                     (1 - fx) * fy * g[y1 * w + x0] + fx * fy * g[y1 * w + x1];
    // A weight above 1 can leave the byte range: neighbours 0 and 255 at fx = 1.2 give 306, held
    // at 255. Without the clamp the conversion to uint8_t would be undefined.
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

bool lv::recog::mrd::appendToDebugFile(const char *name, const std::string &text)
{
    // Tested before the folder is looked up or made, so a clear debug word leaves no trace on
    // disk.
    if (lv::debugWord() == 0)
        return false;
    const std::string folder = lv::debugFolder();
    if (folder.empty() || !lv::makeFolder(folder))
        return false;
    const std::string path = folder + "/" + name;
    const lv::UniqueFd fd = lv::openLibraryFileForWriting(path, mrz::FileWriting::Append, "Debug file");
    return fd.valid() && lv::writeAll(fd.get(), text.data(), text.size());
}

int32_t MRDWriteTemplateCode(const uint8_t *glyph, int32_t width, int32_t height, int32_t index)
{
    // A clear debug word, an unusable glyph and a failed append below share one code; the caller
    // cannot tell them apart.
    if (lv::debugWord() == 0 || glyph == nullptr || width <= 0 || height <= 0)
        return ERR_NOTSUPPORT;
    // All twelve sizes are gathered here and go out in one append.
    std::string out;
    for (int s = 15; s <= 26; ++s) {
        std::vector<std::pair<int, int>> ink, paper;
        const double step = double(width) / s;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                (sample(glyph, width, height, step * x, step * y) < 180 ? ink : paper).push_back({x, y});
        // Each cell lands in exactly one list, so a list's box size is the length of the other: at
        // s = 15, 40 ink cells of 225 give the ink a box size of 185 and the paper one of 40.
        writeBlock(out, s, index, "Char", ink, s * s - int(ink.size()));
        writeBlock(out, s, index, "NoChar", paper, s * s - int(paper.size()));
    }
    return appendToDebugFile("Template.txt", out) ? 0 : ERR_NOTSUPPORT;
}

int32_t MRDCutPatches(const uint8_t *gray, int32_t width, int32_t height, int32_t *patches)
{
    // Cleared before any check, so every early return reports zero patches.
    if (patches != nullptr)
        *patches = 0;
    if (gray == nullptr || width <= 0 || height <= 0)
        return 0;
    // The product is taken in 64 bits, since two int32_t sides can overflow 32. The mask marks
    // gray values up to 199 as 255, the value the labelling is then given.
    std::vector<uint8_t> mask(size_t(int64_t(width) * height));
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = gray[i] <= 199 ? 255 : 0;
    MRDRegionStore store;
    const int32_t rc = MRDCreateRegionStore(&store, width, height);
    if (rc != 0)
        return rc;
    MRDLabelRegions(&store, mask.data(), width, height, 255);
    std::vector<uint8_t> scratch;
    // Regions are counted from 1: entry 0 is skipped and entry store.count is included.
    for (int32_t k = 1; k <= store.count; ++k) {
        const MRDRegion &r = store.regions[k];
        if (r.height < 16 || r.height > 29)
            continue;
        // The patch has a fixed size around the region's centre and is not scaled. Left 100 and
        // right 115 give centre 107 and columns 97 to 118; a region 29 rows high loses its outer
        // rows.
        const int32_t left = (r.left + r.right) / 2 - 10, top = (r.top + r.bottom) / 2 - 10;
        // Positions outside the page are filled with white, so each patch adds exactly 484 bytes,
        // even at an edge.
        for (int32_t y = top; y < top + 22; ++y)
            for (int32_t x = left; x < left + 22; ++x)
                scratch.push_back(x >= 0 && y >= 0 && x < width && y < height ? gray[int64_t(y) * width + x] : 255);
        if (patches != nullptr)
            ++*patches;
    }
    MRDFreeRegionStore(&store);
    return 0;
}
