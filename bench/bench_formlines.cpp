// Form-line removal of an A4 300-dpi form (ruled table, text touching and
// crossing the rules, a skew of one degree) through libLumivex's
// FormLinesRemoval, against an OpenCV morphological line removal (opening
// with 8 mm line elements, the shared OpenCV peer with Debian's
// python3-opencv), one core each. Both results are scored against the
// drawn masks: line pixels removed, text pixels off the lines kept.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "synthetic_form.h"

namespace {

using RemoveFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);

// The page one byte a pixel, 0 black, as the peer reads it.
std::vector<uint8_t> unpacked(const flrtest::Form &form)
{
    std::vector<uint8_t> bytes(size_t(form.width) * size_t(form.height));
    for (int y = 0; y < form.height; ++y)
        for (int x = 0; x < form.width; ++x)
            bytes[size_t(y) * form.width + size_t(x)] = form.black(x, y) ? 0 : 255;
    return bytes;
}

// The peer's page packed again, for the same scoring.
std::vector<uint8_t> packed(const std::vector<uint8_t> &bytes, const flrtest::Form &form)
{
    std::vector<uint8_t> bits(size_t(form.bytesPerRow) * size_t(form.height), 0xFF);
    for (int y = 0; y < form.height; ++y)
        for (int x = 0; x < form.width; ++x)
            if (bytes[size_t(y) * form.width + size_t(x)] == 0)
                bits[size_t(y) * form.bytesPerRow + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    return bits;
}

} // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    auto remove = bench::exportOf<RemoveFn>(BENCH_LUMIVEX_LIBRARY, "FormLinesRemoval");
    auto release = bench::exportOf<FreeFn>(BENCH_LUMIVEX_LIBRARY, "FreeMemory");
    flrtest::FormDesign design;
    design.skewDegrees = 1.0;
    const flrtest::Form form = flrtest::paintForm(design);
    const std::vector<uint8_t> page = unpacked(form);

    NIDATA ni{};
    ni.InImage.ScanMode = 1;
    ni.InImage.Pixel = uint32_t(form.width);
    ni.InImage.Line = uint32_t(form.height);
    ni.InImage.BytesPerLine = uint32_t(form.bytesPerRow);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(design.dpi);
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = 1;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = -1;

    double ours = 1e300, theirs = 1e300;
    flrtest::Scores ourScores, peerScores;
    {
        bench::OpenCVPeer peer("bench_formlines", BENCH_PYTHON3, BENCH_OPENCV_SCRIPT, {{"page.gray", &page}},
                               {std::to_string(form.width), std::to_string(form.height), std::to_string(design.dpi)});
        void *out = nullptr;
        for (int r = 0; r < repetitions; ++r) {
            long status = 0;
            ours = std::min(ours, bench::millisecondsOf([&] {
                                if (remove(const_cast<uint8_t *>(form.bits.data()), &out, &ni, nullptr, &status) != 0)
                                    std::fprintf(stderr, "FormLinesRemoval failed: %ld\n", status);
                            }));
            theirs = std::min(theirs, peer.time("remove"));
        }
        const uint16_t stride = ni.OutImage.BW.BytesPerLine;
        ourScores = flrtest::score(form, static_cast<uint8_t *>(out), stride);
        release(out);
        peer.time("save");
        std::vector<uint8_t> peerPage(page.size());
        // The peer writes beside its page, in the folder it was given.
        const auto folder = std::filesystem::temp_directory_path() / ("bench_formlines." + std::to_string(getpid()));
        std::ifstream(folder / "peer.out", std::ios::binary)
            .read(reinterpret_cast<char *>(peerPage.data()), std::streamsize(peerPage.size()));
        const std::vector<uint8_t> peerBits = packed(peerPage, form);
        peerScores = flrtest::score(form, peerBits.data(), form.bytesPerRow);
    }
    bench::printLoad();
    std::printf("form-line removal, A4 at 300 dpi (%d x %d), ruled table, skew 1 degree, best of %d, one core\n",
                form.width, form.height, repetitions);
    std::printf("  %-44s %9.2f ms  lines removed %6.2f %%  text kept %6.2f %%\n", "OpenCV opening, 8 mm line elements",
                theirs, 100 * peerScores.linesRemoved, 100 * peerScores.textKept);
    std::printf("  %-44s %9.2f ms  lines removed %6.2f %%  text kept %6.2f %%  time ratio %.2f\n", "FormLinesRemoval",
                ours, 100 * ourScores.linesRemoved, 100 * ourScores.textKept, ours / theirs);
    return 0;
}
