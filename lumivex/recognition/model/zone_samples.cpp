// Training aid: the character samples the zone reader itself would
// classify on rendered pages. Each page runs through the reader's own
// scaling, preparation, strip and line boxes; every box of a line whose
// box count matches the page's truth line is sampled as the networks see
// it (the 16 x 16 square sample of the gray strip) and written with its
// true character. The line cut reads the zone's first letter, so a model
// is loaded for it.
//
//   lumivex_zone_samples [--dpi N] MODEL OUTPUT PAGE.pgm...
//
// Each PAGE.pgm (8-bit, N dpi, 300 by default) has its zone's lines in
// PAGE.txt. The output holds per sample one byte, the character, and its
// 256 bytes.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "recognition/mrd_network.h"
#include "recognition/mrd_prepare.h"
#include "recognition/mrd_reader.h"
#include "recognition/mrd_records.h"

using namespace lv::recog::mrd;

namespace {

struct Page {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::string> lines;
};

bool readPage(const std::string &pgm, Page &p)
{
    FILE *f = std::fopen(pgm.c_str(), "rb");
    if (f == nullptr)
        return false;
    int maxval = 0;
    bool ok = std::fscanf(f, "P5 %d %d %d", &p.width, &p.height, &maxval) == 3 && maxval == 255 &&
              std::fgetc(f) != EOF && p.width > 0 && p.height > 0 && p.width <= 20000 && p.height <= 20000;
    if (ok) {
        p.pixels.resize(size_t(p.width) * size_t(p.height));
        ok = std::fread(p.pixels.data(), 1, p.pixels.size(), f) == p.pixels.size();
    }
    std::fclose(f);
    const std::string txt = pgm.substr(0, pgm.size() - 4) + ".txt";
    f = ok ? std::fopen(txt.c_str(), "r") : nullptr;
    char buf[128];
    while (f != nullptr && std::fgets(buf, sizeof buf, f) != nullptr) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        p.lines.push_back(line);
    }
    if (f != nullptr)
        std::fclose(f);
    return ok && !p.lines.empty();
}

// The reader's own steps up to the located lines; the samples of every
// line whose box count is its truth line's length. Returns the count.
int samplePage(const Page &page, int dpi, FILE *out)
{
    auto work = std::make_unique<MRDWORKDATA>();
    MRDClearWorkData(work.get());
    uint8_t *scaled = nullptr;
    int32_t w = 0, h = 0;
    MRDPrepared prepared;
    int written = 0;
    if (MRDScaleImage(page.pixels.data(), page.width, page.height, dpi, 2, &scaled, &w, &h) == 0 &&
        MRDPreprocessImage(scaled, w, h, 2, work.get(), MRDIsThreeLineSize(w, h), &prepared) == 0) {
        for (size_t l = 0; l < page.lines.size() && l < 3; ++l) {
            const MRDLine &line = work->lines[l];
            const std::string &truth = page.lines[l];
            if (line.first < 0 || line.last >= line.boxCount || line.last + 1 - line.first != int32_t(truth.size()))
                continue;
            for (size_t k = 0; k < truth.size(); ++k) {
                const MRDCharBox &b = line.boxes[size_t(line.first) + k];
                uint8_t bytes[256];
                MRDSampleSquare16(prepared.grayStrip, prepared.stripWidth, prepared.stripHeight, b.left, b.top,
                                  b.right, b.bottom, bytes);
                std::fputc(truth[k], out);
                std::fwrite(bytes, 1, sizeof bytes, out);
                ++written;
            }
        }
    }
    FreeMemory(scaled);
    FreeMemory(prepared.bilevelStrip);
    FreeMemory(prepared.grayStrip);
    FreeMemory(prepared.rotatedGray);
    MRDFreeWorkData(work.get());
    return written;
}

} // namespace

int main(int argc, char **argv)
{
    int dpi = 300, at = 1;
    if (argc > 2 && std::string(argv[1]) == "--dpi") {
        dpi = std::atoi(argv[2]);
        at = 3;
    }
    if (argc < at + 3 || dpi < 100 || dpi > 600) {
        std::fprintf(stderr, "usage: %s [--dpi 100-600] MODEL OUTPUT PAGE.pgm...\n", argv[0]);
        return 2;
    }
    if (MRDInitialize(argv[at]) != 0) {
        std::fprintf(stderr, "%s: not a zone model\n", argv[at]);
        return 1;
    }
    FILE *out = std::fopen(argv[at + 1], "wb");
    if (out == nullptr) {
        std::perror(argv[at + 1]);
        return 1;
    }
    int pages = 0, used = 0, samples = 0;
    for (int i = at + 2; i < argc; ++i) {
        Page page;
        if (!readPage(argv[i], page)) {
            std::fprintf(stderr, "%s: not an 8-bit page with its truth lines\n", argv[i]);
            continue;
        }
        ++pages;
        const int n = samplePage(page, dpi, out);
        used += n > 0;
        samples += n;
    }
    const bool ok = std::fclose(out) == 0;
    std::fprintf(stderr, "%d pages, %d with matching lines, %d samples\n", pages, used, samples);
    return ok ? 0 : 1;
}
