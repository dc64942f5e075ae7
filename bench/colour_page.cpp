// The colour benchmark's page, drawn from a fixed seed.
#include "colour_page.h"

#include <random>

namespace cpage {

namespace {

// Channels are int so that noise and averaging are worked out before narrowing to bytes.
struct Rgb {
    int r, g, b;
};

constexpr Rgb kRedInk{215, 60, 110};
constexpr Rgb kRedTint{236, 178, 168};

// The casts do not clamp, so colour plus noise must stay within 0 to 255; the brightest sum here
// is 240 + 8 = 248.
void put(uint8_t *q, Rgb c, int noise)
{
    q[0] = static_cast<uint8_t>(c.r + noise);
    q[1] = static_cast<uint8_t>(c.g + noise);
    q[2] = static_cast<uint8_t>(c.b + noise);
}

} // namespace

Page colourPage()
{
    Page p{std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 3),
           std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight),
           std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 3),
           std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight)};
    std::mt19937 rng(42);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *q = &p.rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            // One draw per pixel, in row order, shared by all channels and the infrared plane; an
            // extra draw would change every later pixel.
            const int n = static_cast<int>(rng() % 9);
            // Blocks of 300 x 400 pixels step diagonally: x 0-299 in the top row, x 1200-1499 in
            // the next (4 + 1 = 5).
            const bool block = (x / 300 + y / 400) % 5 == 0;
            const bool stroke = (y % 45) < 24 && (x % 17) < 3;
            const bool field = (x / 150) % 6 == 1 && (y / 90) % 4 == 2;
            // Rules take rows 30-33 of each 45, clear of the strokes in rows 0-23; only the column
            // lines can meet strokes.
            const bool rule = (y % 45) >= 30 && (y % 45) < 34, column = (x % 400) >= 200 && (x % 400) < 204;
            const bool ruleEdge = (y % 45) == 29 || (y % 45) == 34 || (x % 400) == 199 || (x % 400) == 204;
            put(q, stroke ? Rgb{30, 30, 60} : block ? Rgb{200, 120, 90} : Rgb{240, 236, 230}, n);
            if (!stroke && field)
                put(q, kRedTint, n - 4);
            // The dark strokes lie over the form: its lines stop at them,
            // and their soft edges are half ink.
            if (!stroke && (rule || column)) {
                put(q, kRedInk, n - 4);
            } else if (!stroke && ruleEdge) {
                // Blends with what is already drawn, noise included: a paper red of 244 becomes
                // (244 + 215) / 2 = 229.
                q[0] = static_cast<uint8_t>((q[0] + kRedInk.r) / 2);
                q[1] = static_cast<uint8_t>((q[1] + kRedInk.g) / 2);
                q[2] = static_cast<uint8_t>((q[2] + kRedInk.b) / 2);
            }
            // The weights add up to 256, so the shift keeps gray within a byte; it must follow all
            // drawing to match the final colour.
            const uint8_t g = static_cast<uint8_t>((q[0] * 77 + q[1] * 150 + q[2] * 29) >> 8);
            p.gray[static_cast<size_t>(y) * kWidth + x] = g;
            for (int c = 0; c < 3; ++c)
                p.grayRgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = g;
            const bool backing = x < kBacking || x >= kWidth - kBacking;
            p.infrared[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(backing ? 220 + n : 40 + n);
        }
    return p;
}

NIDATA colourRecord()
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = kWidth;
    ni.InImage.Line = kHeight;
    // Rows are packed without padding, as colourPage lays them out.
    ni.InImage.BytesPerLine = kWidth * 3;
    ni.InImage.XRes = ni.InImage.YRes = kResolution;
    return ni;
}

NIDATA autoDropoutRecord(uint8_t advDrop, uint8_t filter, bool bilevel)
{
    NIDATA ni = colourRecord();
    ni.OutImage.OutMode = bilevel ? 1 : 2;
    // Gray and BW get the same request, so it holds whichever OutMode is chosen.
    ni.OutImage.Gray.AdvDrop = ni.OutImage.BW.AdvDrop = advDrop;
    ni.OutImage.Gray.ColorFilter = ni.OutImage.BW.ColorFilter = filter;
    ni.OutImage.Gray.DropThreshold = ni.OutImage.BW.DropThreshold = 10;
    ni.OutImage.BW.BWThreshold = 128;
    return ni;
}

} // namespace cpage
