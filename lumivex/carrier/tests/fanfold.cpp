// Fan-fold runs: every pixel decided in inches from the paper's top-left.
#include "fanfold.h"

#include <cmath>

namespace lv::cfp::test {

namespace {

// The backing matches the background level of 40 that the tests hand to the carrier. Ink is darker
// than paper but still brighter than the backing, so text cannot pass for background.
constexpr uint8_t kBacking = 40, kPaper = 235, kInk = 60;

// A page-relative point (inches): text lines in a 0.6-inch margin.
bool ink(double u, double v, double pageLen, double paperWidth)
{
    // The side margins of 0.8 inch keep text clear of the sprocket holes, which reach 0.33 inch in
    // from each edge.
    if (v < 0.6 || v > pageLen - 0.6 || u < 0.8 || u > paperWidth - 0.8)
        return false;
    const double line = std::fmod(v - 0.6, 0.25);
    // Words repeat every 1/3.1 inch, and each line is shifted by 0.7 of a word so that the gaps do
    // not line up into blank columns.
    const double word = std::fmod(u * 3.1 + std::floor((v - 0.6) / 0.25) * 0.7, 1.0);
    return line < 0.09 && word < 0.8;
}

} // namespace

Fanfold drawFanfold(const FanfoldDrawing &d)
{
    Fanfold f;
    f.channels = d.channels;
    f.dpi = d.dpi;
    f.width = int32_t(std::lround(d.scanWidth * d.dpi));
    const double runInches = d.topBacking + d.pages * d.pageInches + d.bottomBacking;
    f.height = int32_t(std::lround(runInches * d.dpi));
    f.stride = f.width * d.channels;
    f.pixels.assign(size_t(f.stride) * f.height, kBacking);
    const double left = (d.scanWidth - d.paperWidth) / 2;
    const double pitch = d.holesPerPage > 0 ? d.pageInches / d.holesPerPage : 0;
    for (int p = 0; p < d.pages; ++p) {
        // Heights are differences of rounded boundaries, not rounded lengths, so rounding cannot
        // add up from page to page.
        const int32_t top = int32_t(std::lround((d.topBacking + p * d.pageInches) * d.dpi));
        const int32_t next = int32_t(std::lround((d.topBacking + (p + 1) * d.pageInches) * d.dpi));
        f.pageRows.push_back(next - top);
    }
    for (int32_t y = 0; y < f.height; ++y) {
        // Rows are sampled at their centres: at 150 dpi with 0.5 inch of backing, row 74 gives
        // -0.0033 and is backing, row 75 gives 0.0033 and is paper.
        const double v = (y + 0.5) / d.dpi - d.topBacking;
        if (v < 0 || v >= d.pages * d.pageInches)
            continue;
        const double pageV = std::fmod(v, d.pageInches);
        uint8_t *row = f.pixels.data() + int64_t(y) * f.stride;
        for (int32_t x = 0; x < f.width; ++x) {
            const double u = (x + 0.5) / d.dpi - left;
            if (u < 0 || u >= d.paperWidth)
                continue;
            uint8_t value = kPaper;
            uint8_t tint = 0;
            if (ink(u, pageV, d.pageInches, d.paperWidth)) {
                value = kInk;
                tint = 40;
            }
            // The perforation: dashes just below each page boundary.
            const double fromCut = v - std::round(v / d.pageInches) * d.pageInches;
            // Two rows at every dpi, since centres 0.5/dpi and 1.5/dpi pass. The test on v keeps
            // the paper's top edge free of a line.
            if (d.cutLines && v > 0.5 && fromCut >= 0 && fromCut < 2.0 / d.dpi && std::fmod(u, 0.2) < 0.18)
                value = 90;
            if (pitch > 0) {
                // Holes sit in the middle of their pitch and are painted last, over whatever was
                // there.
                const double hv = pageV - (std::floor(pageV / pitch) + 0.5) * pitch;
                for (double hu : {0.25, d.paperWidth - 0.25})
                    if ((u - hu) * (u - hu) + hv * hv < 0.08 * 0.08)
                        value = kBacking;
            }
            uint8_t *px = row + int64_t(x) * d.channels;
            if (d.channels == 1) {
                px[0] = value;
            } else {
                px[0] = value;
                // Ink becomes 60, 40, 20, so a swapped channel order shows; paper has no tint and
                // stays neutral.
                px[1] = uint8_t(value > tint ? value - tint / 2 : value);
                px[2] = uint8_t(value > tint ? value - tint : value);
            }
        }
    }
    return f;
}

} // namespace lv::cfp::test
