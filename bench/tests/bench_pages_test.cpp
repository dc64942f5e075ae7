// The benchmarks' pages against the pairs of modes they time side by side:
// each mode of a pair must make its own output on the page. A pair that
// gave the same bytes would time one piece of work twice under two names,
// and what differs between the modes would go unmeasured. The
// multi-document page must lay the same cards at each resolution.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "colour_page.h"
#include "lumivex/lumivex.h"
#include "multidoc_pages.h"
#include "threshold_page.h"

namespace {

// An output of the library as bytes, its buffer given back.
struct Made {
    long result = -1;
    std::vector<uint8_t> bytes;
};

Made keep(long result, void *out, size_t size)
{
    Made m{result, {}};
    if (result == 0 && out != nullptr)
        m.bytes.assign(static_cast<const uint8_t *>(out), static_cast<const uint8_t *>(out) + size);
    FreeMemory(out);
    return m;
}

// bench_threshold: lThreshold of its gray page in a bilevel mode.
Made threshold(uint8_t mode)
{
    static std::vector<uint8_t> page = thpage::thresholdPage();
    NIDATA ni = thpage::thresholdRecord(mode);
    void *out = nullptr;
    long status = 0;
    const long result = lThreshold(page.data(), &out, &ni, nullptr, &status);
    return keep(result, out, size_t{ni.OutImage.BW.BytesPerLine} * thpage::kHeight);
}

// bench_colour: AdvColorDrop2 of its colour page into gray.
Made autoDropout(uint8_t advDrop, uint8_t filter)
{
    static cpage::Page page = cpage::colourPage();
    NIDATA ni = cpage::autoDropoutRecord(advDrop, filter, false);
    void *out = nullptr;
    long status = 0;
    const long result = AdvColorDrop2(page.rgb.data(), &out, &ni, nullptr, &status);
    return keep(result, out, size_t{cpage::kWidth} * cpage::kHeight);
}

struct ModePair {
    const char *rows; // the benchmark's rows that the pair's outputs go under
    std::function<Made()> first, second;
};

TEST(BenchPages, EachModeOfAPairMakesItsOwnOutput)
{
    const ModePair pairs[] = {
        {"bench_threshold mode 0 (block) and mode 10 (region)", [] { return threshold(0); },
         [] { return threshold(10); }},
        {"bench_colour drop2 fast red and quality red", [] { return autoDropout(0x41, 1); },
         [] { return autoDropout(0x81, 1); }},
        {"bench_colour drop2 fast auto and quality auto", [] { return autoDropout(0x41, 5); },
         [] { return autoDropout(0x81, 5); }},
    };
    for (const ModePair &pair : pairs) {
        const Made a = pair.first(), b = pair.second();
        ASSERT_EQ(a.result, 0) << pair.rows;
        ASSERT_EQ(b.result, 0) << pair.rows;
        ASSERT_EQ(a.bytes.size(), b.bytes.size()) << pair.rows;
        size_t differing = 0;
        for (size_t i = 0; i < a.bytes.size(); ++i)
            differing += a.bytes[i] != b.bytes[i];
        // Not a stray pixel: a share of the page that each mode's own work
        // decides differently (a few per cent on these pages).
        EXPECT_GT(differing, a.bytes.size() / 100) << pair.rows << ": " << differing << " of " << a.bytes.size();
    }
}

} // namespace

// The multi-document benchmark's growth from 300 to 600 dpi compares the
// same work only when both pages carry the same cards in the same places.
TEST(BenchPages, TheCardsPageLaysTheSameCardsAtEveryResolution)
{
    const mdpages::CardsPage low = mdpages::cardsPage(mdpages::Layout::Quarters, 1, 3);
    const mdpages::CardsPage high = mdpages::cardsPage(mdpages::Layout::Quarters, 1, 3, 600);
    EXPECT_EQ(high.width, 2 * low.width);
    EXPECT_EQ(high.height, 2 * low.height);
    EXPECT_EQ(high.rgb.size(), size_t(high.width) * size_t(high.height) * 3);
    ASSERT_EQ(high.cards.size(), low.cards.size());
    for (size_t k = 0; k < low.cards.size(); ++k) {
        EXPECT_DOUBLE_EQ(high.cards[k].cx, 2 * low.cards[k].cx);
        EXPECT_DOUBLE_EQ(high.cards[k].cy, 2 * low.cards[k].cy);
        EXPECT_DOUBLE_EQ(high.cards[k].deg, low.cards[k].deg);
    }
}
