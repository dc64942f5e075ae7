// bench_recognition: the recognition family per page on one core, each
// beside OpenCV doing comparable work on the same page in the same run
// (see bench_recognition_opencv.py for what OpenCV does):
//   OMR detection    OMRAutoDetectionMain on a 200-dpi form (1200 x 1600)
//   OMR correction   OMRCorrectionMain of the same form onto its template
//   patch reader     pcrPatchCodeReader on a 300-dpi patch sheet (2550 x
//                    3300), turned by 2 degrees with noise
// The zone reader (machine-readable zones) has its own program,
// bench_zone_reader, beside tesseract.
#include <algorithm>
#include <cstdint>
#include <cstdio>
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

double best(int runs, const std::function<void()> &work)
{
    double b = 1e30;
    for (int k = 0; k < runs; ++k)
        b = std::min(b, bench::millisecondsOf(work));
    return b;
}

double bestPeer(int runs, bench::OpenCVPeer &peer, const std::string &name)
{
    double b = 1e30;
    for (int k = 0; k < runs; ++k)
        b = std::min(b, peer.time(name));
    return b;
}

void line(const char *what, double ours, double theirs)
{
    std::printf("%-16s %8.2f ms   OpenCV %8.2f ms   ratio %.2f\n", what, ours, theirs,
                theirs > 0 ? ours / theirs : 0.0);
}

} // namespace

int main()
{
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
    const int runs = 5;
    int32_t marks = 0, frames = 0;
    long detected = 0, corrected = 0;
    const double detect = best(runs, [&] {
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
    });
    const double correct = best(runs, [&] {
        uint8_t *out = nullptr;
        uint32_t w = 0, h = 0;
        long st = 0;
        corrected = OMRCorrectionMain(page, 200, &out, &w, &h, tpl.c_str(), &st);
        FreeMemory(out);
    });
    int64_t found = 0;
    const double reader = best(runs, [&] { pcrPatchCodeReader(patch.data(), 8, 0, pw, ph, pw, 300, 300, &found); });
    std::printf("per page, best of %d, one core\n", runs);
    std::printf("(detection %ld: %d marks of %zu, %d frames; correction %ld; patch type read %lld)\n", detected,
                int(marks), form.marks.size(), int(frames), corrected, static_cast<long long>(found));
    line("OMR detection", detect, bestPeer(runs, peer, "omr_detect"));
    line("OMR correction", correct, bestPeer(runs, peer, "omr_correct"));
    line("patch reader", reader, bestPeer(runs, peer, "patch"));
    std::remove(tpl.c_str());
    return 0;
}
