// The automatic red dropout of AdvColorDrop2 and AdvColorDrop2_IR (no
// infrared plane) on documents laid on a scanner's backing, drawn from
// seeds: cream paper of any shade, red rules, black text, backings from
// black to a level of 60 and white, with and without noise. The red rules
// go and the black text stays, on every backing.
// MRZ_TEST_SEEDS=FIRST:COUNT runs fresh documents.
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

enum Kind : uint8_t { kBacking, kPaper, kRule, kText };

struct Document {
    uint32_t width = 0, height = 0;
    uint16_t dpi = 200;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> kind;
    std::string what;
};

/* What a document looks like and where it lies on the bed. */
struct Layout {
    uint16_t dpi;
    uint32_t width, height;              // the bed
    uint32_t x0, y0, docWidth, docHeight; // the document on it
    int backing, paper[3], rule[3], text, noise;
    uint32_t pitch, ruleWidth, stroke;
    uint32_t seed; // of the letters' gaps and the noise
};

Layout layoutOf(uint32_t seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Layout l{};
    l.dpi = pick(0, 1) == 0 ? 150 : 200;
    l.width = static_cast<uint32_t>(pick(6, 8) * l.dpi);
    l.height = static_cast<uint32_t>(l.width * pick(11, 14) / 10);
    l.backing = pick(0, 5) == 0 ? 255 : pick(0, 60);
    l.paper[0] = pick(235, 252), l.paper[1] = pick(225, 245), l.paper[2] = pick(190, 235);
    l.rule[0] = pick(190, 235), l.rule[1] = pick(20, 70), l.rule[2] = pick(20, 70);
    l.text = pick(0, 60);
    l.noise = pick(0, 4);
    // The document covers 45 to 90 % of each side, anywhere on the bed.
    l.docWidth = l.width * static_cast<uint32_t>(pick(45, 90)) / 100;
    l.docHeight = l.height * static_cast<uint32_t>(pick(45, 90)) / 100;
    l.x0 = static_cast<uint32_t>(pick(0, static_cast<int>(l.width - l.docWidth)));
    l.y0 = static_cast<uint32_t>(pick(0, static_cast<int>(l.height - l.docHeight)));
    l.pitch = l.dpi / 4 + static_cast<uint32_t>(pick(0, 10));
    l.ruleWidth = static_cast<uint32_t>(pick(1, 3));
    l.stroke = static_cast<uint32_t>(pick(2, 4));
    l.seed = seed;
    return l;
}

Document drawDocument(const Layout &l)
{
    std::mt19937 rng(l.seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Document d;
    d.dpi = l.dpi;
    d.width = l.width;
    d.height = l.height;
    d.kind.assign(static_cast<size_t>(d.width) * d.height, kBacking);
    auto at = [&](uint32_t x, uint32_t y) -> uint8_t & { return d.kind[static_cast<size_t>(y) * d.width + x]; };
    const uint32_t x1 = l.x0 + l.docWidth, y1 = l.y0 + l.docHeight;
    for (uint32_t y = l.y0; y < y1; ++y)
        for (uint32_t x = l.x0; x < x1; ++x)
            at(x, y) = kPaper;
    const uint32_t margin = d.dpi / 5, letter = d.dpi / 10;
    for (uint32_t y = l.y0 + margin; y + l.pitch < y1 - margin; y += l.pitch) {
        for (uint32_t x = l.x0 + margin; x < x1 - margin; ++x)
            for (uint32_t t = 0; t < l.ruleWidth; ++t)
                at(x, y + t) = kRule;
        // A line of letter-like marks above the rule.
        const uint32_t base = y + l.pitch - letter / 2;
        for (uint32_t x = l.x0 + margin; x + letter < x1 - margin; x += letter + letter / 2) {
            if (pick(0, 4) == 0)
                continue;
            for (uint32_t yy = base - letter; yy < base; ++yy)
                for (uint32_t s = 0; s < l.stroke; ++s)
                    at(x + s, yy) = kText;
            for (uint32_t s = 0; s < l.stroke; ++s)
                for (uint32_t xx = x; xx < x + letter; ++xx)
                    at(xx, base - 1 - s) = kText;
        }
    }
    std::normal_distribution<double> jitter(0, l.noise);
    d.rgb.resize(d.kind.size() * 3);
    for (size_t i = 0; i < d.kind.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const int level = d.kind[i] == kBacking ? l.backing
                              : d.kind[i] == kPaper  ? l.paper[c]
                              : d.kind[i] == kRule   ? l.rule[c]
                                                     : l.text;
            d.rgb[3 * i + c] = static_cast<uint8_t>(std::clamp<double>(level + jitter(rng), 0, 255));
        }
    d.what = std::to_string(d.width) + " x " + std::to_string(d.height) + " at " + std::to_string(d.dpi) +
             " dpi, document " + std::to_string(l.docWidth) + " x " + std::to_string(l.docHeight) + " at " +
             std::to_string(l.x0) + "," + std::to_string(l.y0) + ", backing " + std::to_string(l.backing) +
             ", paper " + std::to_string(l.paper[0]) + "/" + std::to_string(l.paper[1]) + "/" +
             std::to_string(l.paper[2]) + ", rules " + std::to_string(l.rule[0]) + "/" + std::to_string(l.rule[1]) +
             "/" + std::to_string(l.rule[2]) + ", text " + std::to_string(l.text) + ", noise " +
             std::to_string(l.noise);
    return d;
}

struct Shares {
    double textKept = 0, rulesGone = 0, paperLight = 0;
};

Shares dropRed(const Document &d, uint8_t advDrop, bool infraredEntry)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = d.width;
    ni.InImage.Line = d.height;
    ni.InImage.BytesPerLine = 3 * d.width;
    ni.InImage.XRes = ni.InImage.YRes = d.dpi;
    ni.OutImage.OutMode = 2;
    ni.OutImage.Gray.ColorFilter = 1; // red
    ni.OutImage.Gray.AdvDrop = advDrop;
    uint8_t list[3] = {255, 255, 255};
    void *out = nullptr;
    long status = 0;
    auto *src = const_cast<uint8_t *>(d.rgb.data());
    const long r = infraredEntry ? AdvColorDrop2_IR(src, nullptr, &out, &ni, list, nullptr, &status)
                                 : AdvColorDrop2(src, &out, &ni, list, &status);
    EXPECT_EQ(r, 0);
    Shares s;
    if (r != 0 || out == nullptr)
        return s;
    const auto *gray = static_cast<const uint8_t *>(out);
    uint64_t n[4] = {}, hit[4] = {};
    for (size_t i = 0; i < d.kind.size(); ++i) {
        ++n[d.kind[i]];
        // Text stays dark; rules go to a light gray at least; paper goes
        // (nearly) white.
        const int cut = d.kind[i] == kRule ? 180 : 200;
        hit[d.kind[i]] += d.kind[i] == kText ? gray[i] < 128 : gray[i] >= cut;
    }
    FreeMemory(out);
    s.textKept = static_cast<double>(hit[kText]) / std::max<uint64_t>(n[kText], 1);
    s.rulesGone = static_cast<double>(hit[kRule]) / std::max<uint64_t>(n[kRule], 1);
    s.paperLight = static_cast<double>(hit[kPaper]) / std::max<uint64_t>(n[kPaper], 1);
    return s;
}

// Quality mode through AdvColorDrop2, fast mode through AdvColorDrop2_IR
// without a plane (the two exports share the automatic dropout).
void expectTextKept(const Document &d, const std::string &name)
{
    for (const bool infraredEntry : {false, true}) {
        const uint8_t advDrop = infraredEntry ? 0x41 : 0x81;
        SCOPED_TRACE(name + ": " + d.what + ", AdvDrop " + std::to_string(advDrop) +
                     (infraredEntry ? ", AdvColorDrop2_IR" : ", AdvColorDrop2"));
        const Shares s = dropRed(d, advDrop, infraredEntry);
        EXPECT_GE(s.textKept, 0.99);
        EXPECT_GE(s.rulesGone, 0.95);
        EXPECT_GE(s.paperLight, 0.99);
    }
}

} // namespace

// The reported page: a cream document on a backing of 40 whose channels
// each have one level, with black text of 60.
TEST(RedDropoutOnABacking, TheReportedPage)
{
    const Layout l{200, 1600, 2000, 120, 100, 1350, 1810, 40, {245, 238, 215}, {210, 40, 45}, 60, 0, 50, 2, 3, 1};
    expectTextKept(drawDocument(l), "cream on 40");
}

TEST(RedDropoutOnABacking, BlackTextStaysRedRulesGo)
{
    for (const uint32_t seed : lvtest::testSeeds({110, 113, 468}))
        expectTextKept(drawDocument(layoutOf(seed)), "seed " + std::to_string(seed));
}
