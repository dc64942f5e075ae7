// Strip-wise crop figures: runs of documents drawn from seeds, cut into
// images where a caller may cut them, through DeskewCropCont and
// GetDeskewCropContImage as the calling protocol asks; each image's answer
// judged against what it holds, and the counts printed (sheet_stream.h
// draws the runs and judges them).
//
//   cropdeskew_cont_figures [--seeds FIRST COUNT] [--dpi 200,300]
//       [--backing LEVEL] [--cut KIND | --page DOCUMENTS] [--band LEVEL]
//       [--library PATH] [--quiet]
//
// A seed draws two documents and where the images end (sheetstream::drawRun):
//   inside  the first image ends 5 to 95 % down the first document
//   gap     it ends in the backing between the two documents
//   corner  it ends between the first document's two bottom corners
//   pair    it holds both documents
// then the next after the second document, and a leftover of backing alone.
// --page 1 or 2 draws whole pages of that many documents instead
// (sheetstream::drawPage) and gives each to DeskewCrop (sheet-fed) and to
// DeskewCropOnlyDetectAngle.
// --band draws a dark band of that level across each document from side
// to side (sheetstream::Design::bandLevel). --library loads another build
// of libLumivex (a before/after pair).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "figure_options.h"
#include "library_loader.h"
#include "sheet_stream.h"

namespace {

struct Args {
    uint32_t first = 1;
    int count = 20;
    std::vector<int> dpis{200, 300};
    int backing = 30;
    int band = -1;
    std::string cut = "inside";
    int page = 0; // documents per whole page; 0 for the strip-wise runs
    std::string library = lvtest::kLumivexPath;
    bool quiet = false;
};

bool parse(int argc, char **argv, Args *a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        const bool more = i + 1 < argc;
        if (k == "--seeds") {
            if (!figopt::seeds(argc, argv, i, a->first, a->count))
                return false;
        } else if (k == "--dpi" && more) {
            if (!figopt::numberList(argv[++i], 100, 600, a->dpis))
                return false;
        } else if (k == "--backing" && more) {
            a->backing = std::atoi(argv[++i]);
        } else if (k == "--band" && more) {
            a->band = std::atoi(argv[++i]);
        } else if (k == "--page" && more) {
            a->page = std::atoi(argv[++i]);
        } else if (k == "--cut" && more) {
            a->cut = argv[++i];
        } else if (k == "--library" && more) {
            a->library = argv[++i];
        } else if (k == "--quiet") {
            a->quiet = true;
        } else {
            return false;
        }
    }
    return a->count > 0 && !a->dpis.empty() && a->page >= 0 && a->page <= 2 &&
           (a->cut == "inside" || a->cut == "gap" || a->cut == "corner" || a->cut == "pair");
}

sheetstream::Cut cutOf(const std::string &name)
{
    return name == "gap"      ? sheetstream::Cut::Gap
           : name == "corner" ? sheetstream::Cut::Corner
           : name == "pair"   ? sheetstream::Cut::Pair
                              : sheetstream::Cut::Inside;
}

// Whole pages of a.page documents through both whole-page calls.
void pageFigures(const Args &a, const lvtest::Library &library)
{
    sheetstream::PageCalls lib;
    library.bind(lib.deskewCrop, "DeskewCrop");
    library.bind(lib.detect, "DeskewCropOnlyDetectAngle");
    library.bind(lib.freeMemory, "FreeMemory");
    if (lib.deskewCrop == nullptr || lib.detect == nullptr || lib.freeMemory == nullptr) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        std::exit(1);
    }
    std::printf("whole page: %d document(s), backing %d, band %d, seeds %u to %u, %s\n", a.page, a.backing, a.band,
                a.first, a.first + uint32_t(a.count) - 1, a.library.c_str());
    const char *roles[2] = {"DeskewCrop", "DetectAngle"};
    for (int dpi : a.dpis) {
        std::map<std::string, int> table[2];
        for (int n = 0; n < a.count; ++n) {
            const uint32_t seed = a.first + uint32_t(n);
            const sheetstream::Stream s = sheetstream::drawPage(seed, dpi, a.backing, a.page, a.band);
            const sheetstream::PageAnswers p = sheetstream::runPage(lib, s);
            const std::vector<sheetstream::Judgement> verdicts = sheetstream::judgeImages(s, {p.crop, p.detect});
            for (size_t k = 0; k < 2; ++k) {
                ++table[k][sheetstream::verdictName(verdicts[k].verdict)];
                if (!a.quiet && verdicts[k].verdict != sheetstream::Verdict::Right &&
                    verdicts[k].verdict != sheetstream::Verdict::Told)
                    std::printf("  seed %u, %d dpi, %s: %s: %s\n", seed, dpi, roles[k],
                                sheetstream::verdictName(verdicts[k].verdict), verdicts[k].why.c_str());
            }
        }
        for (int k = 0; k < 2; ++k)
            std::printf("%d dpi, %-12s right %3d, told %3d, missed %3d, wrong %3d\n", dpi, roles[k], table[k]["right"],
                        table[k]["told"], table[k]["missed"], table[k]["wrong"]);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Args a;
    if (!parse(argc, argv, &a)) {
        std::fprintf(
            stderr,
            "usage: %s [--seeds FIRST COUNT] [--dpi 200,300] [--backing LEVEL] [--cut inside|gap|corner|pair | --page 1|2] "
            "[--band LEVEL] [--library PATH] [--quiet]\n",
            argv[0]);
        return 2;
    }
    const lvtest::Library library(a.library);
    if (a.page > 0) {
        lvtest::initialise(library);
        pageFigures(a, library);
        return 0;
    }
    sheetstream::Library lib;
    library.bind(lib.cont, "DeskewCropCont");
    library.bind(lib.get, "GetDeskewCropContImage");
    library.bind(lib.freeMemory, "FreeMemory");
    if (lib.cont == nullptr || lib.get == nullptr || lib.freeMemory == nullptr) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    lvtest::initialise(library);
    std::printf("strip-wise crop: cut %s, backing %d, band %d, seeds %u to %u, %s\n", a.cut.c_str(), a.backing, a.band,
                a.first, a.first + uint32_t(a.count) - 1, a.library.c_str());
    const char *roles[3] = {"first image", "second image", "leftover"};
    for (int dpi : a.dpis) {
        std::map<std::string, int> table[3];
        for (int n = 0; n < a.count; ++n) {
            const uint32_t seed = a.first + uint32_t(n);
            const sheetstream::Run run = sheetstream::drawRun(seed, dpi, a.backing, cutOf(a.cut), a.band);
            // Every run starts a job: the reset call, then its images.
            long status = 0, request = 0;
            NIDATA reset{};
            lib.cont(nullptr, nullptr, &reset, nullptr, &status, &request);
            const sheetstream::Stream &s = run.stream;
            const std::vector<sheetstream::ImageAnswer> answers = sheetstream::runImages(lib, s, run.ends);
            const std::vector<sheetstream::Judgement> verdicts = sheetstream::judgeImages(s, answers);
            for (size_t k = 0; k < verdicts.size() && k < 3; ++k) {
                // A pair's leftover is the third image's.
                const size_t role = a.cut == "pair" && k == 1 ? 2 : k;
                ++table[role][sheetstream::verdictName(verdicts[k].verdict)];
                if (!a.quiet && verdicts[k].verdict != sheetstream::Verdict::Right &&
                    verdicts[k].verdict != sheetstream::Verdict::Told)
                    std::printf("  seed %u, %d dpi, %s (rows %d to %d): %s: %s\n", seed, dpi, roles[role],
                                answers[k].first, answers[k].end, sheetstream::verdictName(verdicts[k].verdict),
                                verdicts[k].why.c_str());
            }
        }
        for (int k = 0; k < 3; ++k)
            std::printf("%d dpi, %-12s right %3d, told %3d, missed %3d, wrong %3d\n", dpi, roles[k], table[k]["right"],
                        table[k]["told"], table[k]["missed"], table[k]["wrong"]);
    }
    return 0;
}
