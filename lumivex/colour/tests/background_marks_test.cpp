// BackgroundProcess on pages drawn from seeds: paper of a tint, black
// text, a highlighter stroke, a pencil note 0.35 mm wide 60 to 100 levels
// darker than the paper, and a band of light table shading. Every kind and
// sensitivity, each page once in colour and once as its gray: the marks
// stay in every mode and in both, and the shading fares the same in both.
// MRZ_TEST_SEEDS=FIRST:COUNT runs fresh pages.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "tests/test_seeds.h"

namespace {

// Paints a page as a map of kinds, one per pixel, and turns that map into colour and gray pixels.
// The same map later grades the output of BackgroundProcess, so every score rests on what was
// drawn and not on a search for marks. One page serves the whole loop over modes, once as gray and
// once as colour, and the two scores are then compared. All random choices of a page come from one
// generator in a fixed order, so an added or moved draw changes the page that a seed gives.
enum Kind : uint8_t { kPaper, kText, kHighlight, kPencil, kShading };

// rgb holds three bytes per pixel, gray and kind one, all without row padding and indexed by y *
// width + x. The levels are luminances before noise.
struct MarkedPage {
    uint32_t width = 0, height = 0;
    uint16_t dpi = 200;
    std::vector<uint8_t> rgb, gray, kind;
    int paperLevel = 0, pencilLevel = 0, shadingLevel = 0;
    std::string what;
};

// The weights add up to 10, so white gives 2550 / 10 = 255 and the result always fits a byte.
uint8_t luminance(const uint8_t *p) { return static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10); }

MarkedPage drawPage(uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    MarkedPage m;
    const uint16_t dpis[] = {150, 200, 300};
    m.dpi = dpis[pick(0, 2)];
    m.width = static_cast<uint32_t>(m.dpi * pick(15, 25) / 10);
    m.height = static_cast<uint32_t>(m.dpi * pick(15, 25) / 10);
    // Paper: white, gray, cream, light blue or light green.
    const int tints[5][3] = {{0, 0, 0}, {0, 0, 0}, {0, -6, -30}, {-25, -8, 0}, {-14, 0, -16}};
    // Tints 0 and 1 have the same zero offsets; only the extra 8 to 20 levels taken off here make
    // the second one gray.
    const int tint = pick(0, 4), top = pick(238, 252) - (tint == 1 ? pick(8, 20) : 0);
    int paper[3];
    for (int c = 0; c < 3; ++c)
        paper[c] = std::clamp(top + tints[tint][c], 0, 255);
    const int noise = pick(0, 3);
    m.kind.assign(static_cast<size_t>(m.width) * m.height, kPaper);
    // Overwrites whatever kind is there and clips at the right and bottom edges. Later calls win,
    // which is why the shading band goes in before the text.
    auto mark = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Kind k) {
        for (uint32_t y = y0; y < std::min(y0 + h, m.height); ++y)
            for (uint32_t x = x0; x < std::min(x0 + w, m.width); ++x)
                m.kind[static_cast<size_t>(y) * m.width + x] = k;
    };
    const uint32_t inch = m.dpi;
    // Table shading: a band of a third to two thirds of the page's width
    // and a quarter to a half of its height, lines of text on it.
    const uint32_t bandWidth = m.width * static_cast<uint32_t>(pick(33, 66)) / 100;
    const uint32_t bandHeight = m.height * static_cast<uint32_t>(pick(25, 50)) / 100;
    // The band takes at most half the height and the page is at least 1.5 inches high, so the
    // upper bound for bandY stays above its lower bound of a tenth of an inch.
    const uint32_t bandX = static_cast<uint32_t>(pick(0, static_cast<int>(m.width - bandWidth))),
                   bandY = static_cast<uint32_t>(pick(static_cast<int>(inch / 10), static_cast<int>(m.height - bandHeight)));
    mark(bandX, bandY, bandWidth, bandHeight, kShading);
    // Lines of black text everywhere but the pencil's corner.
    const uint32_t stroke = std::max<uint32_t>(2, inch / 100), letter = inch / 8;
    for (uint32_t y = inch / 10; y + letter < m.height - inch / 10; y += 2 * letter)
        for (uint32_t x = inch / 10; x + letter < m.width - inch / 10; x += letter + letter / 2) {
            // Leaves about one letter in four blank, so the lines have gaps.
            if (pick(0, 3) == 0)
                continue;
            // Each letter is an L, a stem and a foot. At 200 dpi it is 25 pixels high with strokes
            // 2 wide.
            mark(x, y, stroke, letter, kText);
            mark(x, y + letter - stroke, letter, stroke, kText);
        }
    // A highlighter stroke over one line.
    const uint32_t hy = static_cast<uint32_t>(pick(static_cast<int>(inch / 10), static_cast<int>(m.height) - 30));
    for (uint32_t y = hy; y < std::min(hy + letter, m.height); ++y)
        for (uint32_t x = m.width / 4; x < m.width / 2; ++x) {
            // Only bare paper takes the highlighter; text and shading under it keep their kind and
            // are graded as such.
            uint8_t &k = m.kind[static_cast<size_t>(y) * m.width + x];
            if (k == kPaper)
                k = kHighlight;
        }
    // A pencil note: strokes 0.35 mm wide across and down, over paper and
    // shading.
    const uint32_t pencil = std::max<uint32_t>(1, (35 * inch + 1270) / 2540);
    const uint32_t px = static_cast<uint32_t>(pick(0, static_cast<int>(m.width / 2)));
    const uint32_t py = static_cast<uint32_t>(pick(0, static_cast<int>(m.height / 2)));
    for (int i = 0; i < 6; ++i) {
        const uint32_t sx = px + static_cast<uint32_t>(pick(0, static_cast<int>(inch / 2)));
        const uint32_t sy = py + static_cast<uint32_t>(pick(0, static_cast<int>(inch / 2)));
        const bool across = pick(0, 1) == 0;
        const uint32_t length = static_cast<uint32_t>(pick(static_cast<int>(inch / 8), static_cast<int>(inch / 3)));
        for (uint32_t t = 0; t < length; ++t)
            for (uint32_t w = 0; w < pencil; ++w) {
                const uint32_t x = across ? sx + t : sx + w, y = across ? sy + w : sy + t;
                // Strokes can run off a small page. With a width of 300 at 200 dpi, sx can reach
                // 250 and the length 66, which ends past column 299.
                if (x >= m.width || y >= m.height)
                    continue;
                uint8_t &k = m.kind[static_cast<size_t>(y) * m.width + x];
                // Pencil never replaces text or highlighter, so each pencil pixel lies a known
                // depth below the paper.
                if (k == kPaper || k == kShading)
                    k = kPencil;
            }
    }
    const int paperLum = (3 * paper[0] + 6 * paper[1] + paper[2]) / 10;
    // The ranges do not meet: pencil is at least 10 levels darker than the shading.
    const int pencilDepth = pick(60, 100), shadingDepth = pick(40, 50);
    const int text = pick(15, 45);
    const int highlight[3] = {250, 240, 90};
    std::normal_distribution<double> jitter(0, noise);
    m.rgb.resize(m.kind.size() * 3);
    m.gray.resize(m.kind.size());
    for (size_t i = 0; i < m.kind.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            int level = paper[c];
            switch (m.kind[i]) {
            case kText: level = text; break;
            // Taking the darker value per channel means the marker can only darken: paper
            // 250/244/220 becomes 250/240/90.
            case kHighlight: level = std::min(paper[c], highlight[c]); break;
            case kPencil: level = paper[c] - pencilDepth; break;
            case kShading: level = paper[c] - shadingDepth; break;
            default: break;
            }
            // Noise can push light paper past 255, so the sum is clamped before it is narrowed to
            // a byte.
            m.rgb[3 * i + c] = static_cast<uint8_t>(std::clamp<double>(level + jitter(rng), 0, 255));
        }
        // Gray comes from the noisy colour pixel, so both runs see the same page, noise included.
        m.gray[i] = luminance(&m.rgb[3 * i]);
    }
    m.paperLevel = paperLum;
    // The depth is taken off all three channels alike and the weights add up to 10, so the
    // luminance falls by exactly that depth.
    m.pencilLevel = paperLum - pencilDepth;
    m.shadingLevel = paperLum - shadingDepth;
    const char *tintNames[5] = {"white", "gray", "cream", "light blue", "light green"};
    m.what = std::to_string(m.width) + " x " + std::to_string(m.height) + " at " + std::to_string(m.dpi) + " dpi, " +
             tintNames[tint] + " paper " + std::to_string(paper[0]) + "/" + std::to_string(paper[1]) + "/" +
             std::to_string(paper[2]) + ", pencil " + std::to_string(pencilDepth) + " darker, shading " +
             std::to_string(shadingDepth) + " darker, text " + std::to_string(text) + ", noise " +
             std::to_string(noise);
    return m;
}

// The three scores are shares from 0 to 1. They stay 0 when the call fails.
struct Outcome {
    long result = -1, status = 0;
    double pencilKept = 0, textKept = 0, shadingGone = 0;
};

Outcome process(const MarkedPage &m, bool colour, uint8_t smooth, uint8_t sensitivity)
{
    NIDATA ni{};
    ni.InImage.ScanMode = colour ? 4 : 2;
    ni.InImage.BitsPerPixel = colour ? 24 : 8;
    ni.InImage.SamplePerPixel = colour ? 3 : 1;
    ni.InImage.Pixel = m.width;
    ni.InImage.Line = m.height;
    ni.InImage.BytesPerLine = m.width * (colour ? 3 : 1);
    ni.InImage.XRes = ni.InImage.YRes = m.dpi;
    ni.OutImage.BackgroundSmooth = smooth;
    ni.OutImage.Mask = sensitivity;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    void *out = nullptr;
    Outcome o;
    const uint8_t *src = colour ? m.rgb.data() : m.gray.data();
    // The cast only satisfies the parameter type. The page's buffers are used again for the next
    // modes, so the comparison relies on the call leaving its input unchanged.
    o.result = BackgroundProcess(const_cast<uint8_t *>(src), &out, &ni, nullptr, &o.status);
    // A result of 0 without an output also returns here, and its zero scores then miss the test's
    // limits.
    if (o.result != 0 || out == nullptr)
        return o;
    const auto *px = static_cast<const uint8_t *>(out);
    uint64_t pencil = 0, pencilKept = 0, text = 0, textKept = 0, shading = 0, shadingGone = 0;
    // A mark is kept while it stays at least half its depth below the paper.
    const int pencilCut = (m.paperLevel + m.pencilLevel) / 2, shadingCut = m.paperLevel - 10;
    // With paper at 240 and pencil at 170, a pencil pixel counts as kept up to 205 and a shading
    // pixel as gone from 230. Text is drawn at 15 to 45 and may rise to 100.
    for (size_t i = 0; i < m.kind.size(); ++i) {
        const int level = colour ? luminance(px + 3 * i) : px[i];
        switch (m.kind[i]) {
        case kPencil:
            ++pencil;
            pencilKept += level <= pencilCut;
            break;
        case kText:
            ++text;
            textKept += level <= 100;
            break;
        case kShading:
            ++shading;
            shadingGone += level >= shadingCut;
            break;
        default: break;
        }
    }
    FreeMemory(out);
    // The divisor of at least 1 gives a kind without pixels a score of 0 instead of a division by
    // zero.
    o.pencilKept = static_cast<double>(pencilKept) / std::max<uint64_t>(pencil, 1);
    o.textKept = static_cast<double>(textKept) / std::max<uint64_t>(text, 1);
    o.shadingGone = static_cast<double>(shadingGone) / std::max<uint64_t>(shading, 1);
    return o;
}

} // namespace

TEST(BackgroundMarks, PencilAndTextStayInEveryModeInGrayAndColour)
{
    // The kinds: plain, smooth, remove, remove and pad; document types.
    const uint8_t smooths[] = {0x00, 0x01, 0x10, 0x40, 0x50, 0xC0, 0xD0, 0xC2, 0xE2, 0x34};
    for (const uint32_t seed : lvtest::testSeeds({2, 3, 4, 6, 700046})) {
        const MarkedPage m = drawPage(seed);
        // A generator of its own keeps the sensitivities for a seed the same when drawPage changes
        // its number of draws.
        std::mt19937 rng(seed);
        for (const uint8_t smooth : smooths) {
            // Drawn once per mode, outside the colour loop, so gray and colour run with the same
            // sensitivity.
            const uint8_t sensitivity = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 20)(rng));
            Outcome both[2];
            for (const bool colour : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ": " + m.what + "; BackgroundSmooth " +
                             std::to_string(smooth) + ", Mask " + std::to_string(sensitivity) +
                             (colour ? ", colour" : ", gray"));
                const Outcome o = process(m, colour, smooth, sensitivity);
                // Ends the whole test at the first failed call, while the score checks below let
                // the remaining modes run.
                ASSERT_EQ(o.result, 0);
                EXPECT_GE(o.pencilKept, 0.9);
                EXPECT_GE(o.textKept, 0.99);
                // The bool is the index: 0 holds gray, 1 colour.
                both[colour] = o;
            }
            SCOPED_TRACE("seed " + std::to_string(seed) + ": " + m.what + "; BackgroundSmooth " +
                         std::to_string(smooth) + ", Mask " + std::to_string(sensitivity));
            // No amount of shading removal is demanded, only agreement: 0.9 in gray against 0.3 in
            // colour fails, while 0 in both passes.
            EXPECT_NEAR(both[0].shadingGone, both[1].shadingGone, 0.5) << "shading in gray and in colour";
        }
    }
}
