// The dynamic-threshold benchmark's page, drawn from a fixed seed.
#include "threshold_page.h"

#include <random>

namespace thpage {

namespace {

// A rectangle of the page with its ground (negative: the paper shows) and
// the gray of its strokes.
struct Zone {
    int top, bottom, left, right, ground, ink;
};

// Lines of three-stroke glyphs 45 rows apart inside the zone. A stroke is
// 3 pixels wide; the ring of pixels round it is half ink, half what lay
// there, as a scanner's optics soften an edge.
void drawStrokes(std::vector<uint8_t> &page, const Zone &z, std::mt19937 &rng)
{
    for (int line = z.top + 20; line + 40 < z.bottom; line += 45)
        for (int x = z.left + 20; x + 40 < z.right;) {
            const int glyph = 10 + static_cast<int>(rng() % 14);
            for (int s = 0; s < 3; ++s) {
                const int x0 = x + static_cast<int>(rng() % glyph), y0 = line + static_cast<int>(rng() % 24);
                const bool vertical = rng() & 1;
                const int len = 6 + static_cast<int>(rng() % 18);
                for (int t = -1; t <= len; ++t)
                    for (int u = -1; u <= 3; ++u) {
                        const int px = vertical ? x0 + u : x0 + t, py = vertical ? y0 + t : y0 + u;
                        uint8_t &p = page[static_cast<size_t>(py) * kWidth + px];
                        const bool edge = t < 0 || t == len || u < 0 || u == 3;
                        p = static_cast<uint8_t>(edge ? (p + z.ink) / 2 : z.ink);
                    }
            }
            x += glyph + 4 + (rng() % 7 == 0 ? 20 : 0);
        }
}

} // namespace

std::vector<uint8_t> thresholdPage()
{
    std::vector<uint8_t> page(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 rng(7);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = (x - kWidth / 2.0) / kWidth, dy = (y - kHeight / 2.0) / kHeight;
            const int lit = 232 - static_cast<int>(40 * (dx * dx + dy * dy));
            page[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(lit - 6 + static_cast<int>(rng() % 12));
        }
    const int middle = kWidth / 2, right = kWidth - 150;
    const Zone zones[] = {
        {150, 1150, 150, right, -1, 30},           // body text
        {1200, 1500, 150, right, 165, 25},         // a shaded band
        {1550, 2250, 150, middle - 50, 200, 40},   // a light box
        {1550, 2250, middle + 50, right, -1, 150}, // faint pencil strokes
        {2300, 2650, 150, right, 70, 230},         // light strokes on a dark band
        {2700, kHeight - 150, 150, right, -1, 60}, // a lighter print
    };
    for (const Zone &z : zones) {
        if (z.ground >= 0)
            for (int y = z.top; y < z.bottom; ++y)
                for (int x = z.left; x < z.right; ++x)
                    page[static_cast<size_t>(y) * kWidth + x] =
                        static_cast<uint8_t>(z.ground - 5 + static_cast<int>(rng() % 10));
        drawStrokes(page, z, rng);
    }
    return page;
}

NIDATA thresholdRecord(uint8_t mode)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    ni.InImage.BytesPerLine = kWidth;
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.DyThreshold = 20;
    ni.OutImage.BW.Mode = mode;
    return ni;
}

} // namespace thpage
