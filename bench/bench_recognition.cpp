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
// rounds' ratios.
//
// Usage: bench_recognition [rounds]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "omr_form.h"
#include "recognition/omr.h"
#include "recognition/patch_code.h"
#include "skewed_page.h"

namespace {

void line(const char *what, const std::vector<double> &ours, const std::vector<double> &theirs)
{
    std::printf("%-16s %-24s OpenCV %-24s ratio %s\n", what, bench::shown(bench::spreadOf(ours)).c_str(),
                bench::shown(bench::spreadOf(theirs)).c_str(), bench::shown(bench::ratioOf(ours, theirs), 3).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::printLoad();
    const recogtest::Form form = recogtest::drawForm();
    const std::vector<uint8_t> scan = recogtest::skewedGray(form.px, form.width, form.height, 0.8, 6.0, 1, 8, -5);
    const std::string tpl = "/tmp/bench_recognition_template.json";
    recogtest::writeFile(tpl, recogtest::templateText(form));

    const int64_t pw = 2550, ph = 3300;
    std::vector<uint8_t> sheet(size_t(pw * ph));
    void *p = sheet.data();
    int64_t bpl = 0, status = 0;
    pcrPatchCodeCreator(-1027, &p, &bpl, 8, 0, pw, ph, 300, 300, &status);
    const std::vector<uint8_t> patch = recogtest::skewedGray(sheet, int(pw), int(ph), 2.0, 6.0, 2);

    bench::OpenCVPeer peer(
        "bench_recognition", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"form.raw", &scan}, {"patch.raw", &patch}},
        {std::to_string(form.width), std::to_string(form.height), std::to_string(pw), std::to_string(ph)});

    lv::recog::OmrPage page;
    page.pixels = scan.data();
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
        FreeMemory(out);
    };
    int64_t found = 0;
    const auto reader = [&] { pcrPatchCodeReader(patch.data(), 8, 0, pw, ph, pw, 300, 300, &found); };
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
                "    and the dark runs of eight columns (no decoding)\n");
    std::printf("(detection %ld: %d marks of %zu, %d frames; correction %ld; patch type read %lld)\n", detected,
                int(marks), form.marks.size(), int(frames), corrected, static_cast<long long>(found));
    line("OMR detection", samples[0], samples[1]);
    line("OMR correction", samples[2], samples[3]);
    line("patch reader", samples[4], samples[5]);
    std::remove(tpl.c_str());
    return 0;
}
