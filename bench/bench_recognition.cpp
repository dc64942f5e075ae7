// bench_recognition: the recognition family per page on one core, each
// beside OpenCV doing comparable work on the same page in the same run
// (see bench_recognition_opencv.py for what OpenCV does):
//   OMR detection    OMRAutoDetectionMain on a 200-dpi form (1200 x 1600)
//   OMR correction   OMRCorrectionMain of the same form onto its template
//   patch reader     pcrPatchCodeReader on a 300-dpi patch sheet (2550 x
//                    3300), turned by 2 degrees with noise
// The zone reader (machine-readable zones) has its own program,
// bench_zone_reader, beside tesseract.
// The six runs take turns in rounds (the odd rounds in the reverse order);
// each figure is the median of the rounds with the lowest and the
// highest, in CPU time of the thread, and the ratio the median of the
// rounds' ratios. Both sides' pages lie in mappings of their own advised
// for huge pages, placed the same way (HugePageCopy and the peer's
// huge_page_copy). The first result of each of ours is hashed.
//
// With --against PATH it runs the three through the exports of the tree's
// libLumivex.so and of an earlier one instead (OMRAutoDetection,
// OMRCorrection, PatchCode reading; bench_against.h).
//
// Usage: bench_recognition [rounds] [--against PATH]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_against.h"
#include "bench_support.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "omr_form.h"
#include "recognition/omr.h"
#include "recognition/patch_code.h"
#include "scratch_dir.h"
#include "skewed_page.h"

namespace {

void line(const char *what, const std::vector<double> &ours, const std::vector<double> &theirs)
{
    std::printf("%-16s %-24s OpenCV %-24s ratio %s\n", what, bench::shown(bench::spreadOf(ours)).c_str(),
                bench::shown(bench::spreadOf(theirs)).c_str(), bench::shown(bench::ratioOf(ours, theirs), 3).c_str());
}

// Boxes field by field: the records end in padding.
void hashBoxes(bench::OutputHash &h, const OMRBOX *boxes, int32_t count)
{
    h.number(count);
    for (int32_t i = 0; boxes != nullptr && i < count; ++i) {
        const OMRBOX &b = boxes[i];
        for (int32_t v : {b.x0, b.y0, b.x1, b.y1, b.cx, b.cy, b.weight, b.width, b.height})
            h.number(v);
        h.number(b.kind);
    }
}

template <class Record>
void hashRecords(bench::OutputHash &h, const Record *records, int32_t count)
{
    h.number(count);
    if (records != nullptr && count > 0)
        h.bytes(records, sizeof(Record) * size_t(count));
}

/* The three through the exports of both libraries; every array and page
 * they give is freed with the side's FreeMemory outside the timed call. */
int compareAgainst(const std::string &older, int rounds, const bench::HugePageCopy &scan, int width, int height,
                   const std::string &tpl, const bench::HugePageCopy &patch, int64_t pw, int64_t ph)
{
    bench::Against against("bench_recognition", older, rounds);
    against.compare("OMRAutoDetection", [&](bench::AgainstSide &side) {
        const auto detect = side.exportOf<decltype(&OMRAutoDetection)>("OMRAutoDetection");
        const auto release = side.exportOf<decltype(&FreeMemory)>("FreeMemory");
        NIDATA ni = recogtest::grayRecord(width, height, 200);
        OMRRESULT r{};
        long status = 0, result = 0;
        side.timed([&] {
            result = detect(const_cast<uint8_t *>(scan.data()), nullptr, &ni, &r, nullptr, &status);
        });
        side.number("result", result);
        side.number("status", status);
        side.output("boxes", r.boxes, sizeof *r.boxes * size_t(std::max(0, r.boxCount)));
        side.output("frames", r.sketchBoxes, sizeof *r.sketchBoxes * size_t(std::max(0, r.sketchBoxCount)));
        side.output("marks", r.marks, sizeof *r.marks * size_t(std::max(0, r.markCount)));
        side.output("labels", r.labels, sizeof *r.labels * size_t(std::max(0, r.labelCount)));
        side.output("points", r.points, sizeof *r.points * size_t(std::max(0, r.pointCount)));
        for (void *array : {static_cast<void *>(r.boxes), static_cast<void *>(r.sketchBoxes),
                            static_cast<void *>(r.marks), static_cast<void *>(r.labels), static_cast<void *>(r.points)})
            release(array);
    });
    against.compare("OMRCorrection", [&](bench::AgainstSide &side) {
        const auto correct = side.exportOf<decltype(&OMRCorrection)>("OMRCorrection");
        NIDATA ni = recogtest::grayRecord(width, height, 200);
        void *out = nullptr;
        long status = 0, result = 0;
        side.timed([&] {
            result = correct(const_cast<uint8_t *>(scan.data()), &out, &ni, tpl.c_str(), &status);
        });
        side.number("result", result);
        side.number("status", status);
        side.output("record", &ni, sizeof ni);
        if (result == 0 && out != nullptr)
            side.output("page", out, size_t(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight *
                                         (ni.OutImage.OutMode == 4 ? 3 : 1));
        side.exportOf<decltype(&FreeMemory)>("FreeMemory")(out);
    });
    against.compare("PatchCode reading", [&](bench::AgainstSide &side) {
        const auto read = side.exportOf<decltype(&PatchCode)>("PatchCode");
        NIDATA ni = recogtest::grayRecord(int(pw), int(ph), 300);
        long status = 0, result = 0;
        side.timed([&] { result = read(const_cast<uint8_t *>(patch.data()), nullptr, &ni, nullptr, &status); });
        side.number("result", result);
        side.number("status", status);
    });
    against.print();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string older = bench::takeAgainst(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::printLoad();
    const recogtest::Form form = recogtest::drawForm();
    const std::vector<uint8_t> scan = recogtest::skewedGray(form.px, form.width, form.height, 0.8, 6.0, 1, 8, -5);
    const lvtest::TempDir folder("bench_recognition");
    const std::string tpl = folder.file("template.json");
    recogtest::writeFile(tpl, recogtest::templateText(form));

    const int64_t pw = 2550, ph = 3300;
    std::vector<uint8_t> sheet(size_t(pw * ph));
    void *p = sheet.data();
    int64_t bpl = 0, status = 0;
    pcrPatchCodeCreator(-1027, &p, &bpl, 8, 0, pw, ph, 300, 300, &status);
    const std::vector<uint8_t> patch = recogtest::skewedGray(sheet, int(pw), int(ph), 2.0, 6.0, 2);
    const bench::HugePageCopy scanCopy(scan), patchCopy(patch);
    if (!older.empty()) {
        const int status = compareAgainst(older, rounds, scanCopy, form.width, form.height, tpl, patchCopy, pw, ph);
        return status;
    }

    bench::OpenCVPeer peer(
        "bench_recognition", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"form.raw", &scan}, {"patch.raw", &patch}},
        {std::to_string(form.width), std::to_string(form.height), std::to_string(pw), std::to_string(ph)});

    bench::Outputs outputs;
    lv::recog::OmrPage page;
    page.pixels = scanCopy.data();
    page.width = form.width;
    page.height = form.height;
    page.bytesPerLine = form.width;
    int32_t marks = 0, frames = 0;
    long detected = 0, corrected = 0;
    const auto detect = [&] {
        OMRRESULT r{};
        long st = 0;
        detected = OMRAutoDetectionMain(page, 200, &st, &r);
        marks = r.pointCount;
        frames = r.sketchBoxCount;
        outputs.first("OMR detection", [&](bench::OutputHash &h) {
            h.number(detected).number(st);
            hashBoxes(h, r.boxes, r.boxCount);
            hashBoxes(h, r.sketchBoxes, r.sketchBoxCount);
            hashRecords(h, r.marks, r.markCount);
            hashRecords(h, r.labels, r.labelCount);
            hashRecords(h, r.points, r.pointCount);
        });
        FreeMemory(r.boxes);
        FreeMemory(r.sketchBoxes);
        FreeMemory(r.marks);
        FreeMemory(r.labels);
        FreeMemory(r.points);
    };
    const auto correct = [&] {
        uint8_t *out = nullptr;
        uint32_t w = 0, h = 0;
        long st = 0;
        corrected = OMRCorrectionMain(page, 200, &out, &w, &h, tpl.c_str(), &st);
        outputs.first("OMR correction", [&](bench::OutputHash &o) {
            o.number(corrected).number(st);
            if (corrected == 0 && out != nullptr)
                o.image(out, w, h, 8, w);
        });
        FreeMemory(out);
    };
    int64_t found = 0;
    const auto reader = [&] {
        const auto result = pcrPatchCodeReader(patchCopy.data(), 8, 0, pw, ph, pw, 300, 300, &found);
        outputs.first("patch reader", [&](bench::OutputHash &h) { h.number(result).number(found); });
    };
    const auto samples = bench::interleavedRounds(
        rounds, {[&] { return bench::millisecondsOf(detect); }, [&] { return peer.time("omr_detect"); },
                 [&] { return bench::millisecondsOf(correct); }, [&] { return peer.time("omr_correct"); },
                 [&] { return bench::millisecondsOf(reader); }, [&] { return peer.time("patch"); }});
    std::printf("per page, %d interleaved rounds, one core; median (lowest-highest) of thread CPU ms\n", rounds);
    std::printf("  OMR detection:  ours finds the marks and frames of the form and labels them; OpenCV: Otsu,\n"
                "    9 x 9 erosion, connected components with their boxes (no frames, no labels)\n"
                "  OMR correction: ours reads the template, finds and matches the page's marks and warps the page\n"
                "    cell by cell onto it; OpenCV: remap through a map worked out before timing (the resampling\n"
                "    alone)\n"
                "  patch reader:   ours reads the bar runs down columns and decodes the patch type; OpenCV: Otsu\n"
                "    and the dark runs of eight columns (no decoding)\n"
                "  both sides' pages: a copy each in a mapping of its own, on a 2 MB boundary and advised for huge\n"
                "    pages before it is written (the same way on both sides); working memory as each side's\n"
                "    allocator gives it\n");
    std::printf("  form page in huge pages: %s\n", scanCopy.hugePagesShown(peer.hugeKilobytes("form.raw")).c_str());
    std::printf("  patch page in huge pages: %s\n", patchCopy.hugePagesShown(peer.hugeKilobytes("patch.raw")).c_str());
    std::printf("(detection %ld: %d marks of %zu, %d frames; correction %ld; patch type read %lld)\n", detected,
                int(marks), form.marks.size(), int(frames), corrected, static_cast<long long>(found));
    line("OMR detection", samples[0], samples[1]);
    line("OMR correction", samples[2], samples[3]);
    line("patch reader", samples[4], samples[5]);
    outputs.print();
    return 0;
}
